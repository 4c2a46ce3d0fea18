#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/graphics/Geometry.h"

namespace tw {

// The image editor's arithmetic: sizes, the crop rectangle and its mapping onto the picture,
// the save name. No views, no pixels.

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

// Bytes of the picture drawn uncompressed (4 per pixel), 64-bit.
int64_t uncompressedBytes(int width, int height);
// Pictures above 8 MB uncompressed get the one-time notice.
bool isBigPicture(int width, int height);

// The size fields for a slider value v of a w x h picture: the width cut to tens from 100
// pixels up, else w x v as it is.
PixelSize resizeForSlider(int width, int height, double v);
// The height that keeps the picture's proportions for a typed width, cut to an integer. None
// when the picture has no width or the typed width is negative, and when the width or that
// height is past the size a picture may have (ImageCodec::sizeFits): no field shows a wrapped
// number.
std::optional<int> proportionalHeight(int newWidth, int width, int height);

// The zoom that shows a picture in the view: 1 when it fits, else the scale that fits it whole,
// but not below the smallest zoom.
constexpr double kMinimumZoom = 0.2;
constexpr double kMaximumZoom = 2.0;
double zoomToFit(platform::Size view, platform::Size picture);

// Where an image view that keeps the aspect shows a picture inside its area.
platform::Rect aspectFitRect(platform::Size area, platform::Size picture);
// The crop rectangle (in the area's points) as pixels of the picture, clipped to it; absent
// when it covers none of the picture.
std::optional<PixelRect> cropInPicture(const platform::Rect& crop, platform::Size area, int pictureWidth,
                                       int pictureHeight);

// The crop rectangle a finger edits: corners move their two edges, the centre moves the
// whole rectangle. A side that would become 30 points or shorter ends the drag.
class CropDrag {
public:
    enum class Handle { None, TopLeft, TopRight, BottomLeft, BottomRight, Centre };

    explicit CropDrag(platform::Rect rect = {}) : rect_(rect) {}
    const platform::Rect& rect() const { return rect_; }
    void setRect(platform::Rect rect) { rect_ = rect; }
    Handle handle() const { return handle_; }

    // A touch within 24 points of a handle takes it (corners first, then the centre).
    Handle touchDown(platform::Point at);
    void touchMove(platform::Point at, platform::Point previous);
    void touchUp() { handle_ = Handle::None; }

    static constexpr double kShortestSide = 30;

private:
    platform::Rect rect_;
    Handle handle_ = Handle::None;
};

// The file name a save writes: the stored name with ".jpg" (format 0, unless it already ends
// ".jpg", ".jpeg" or ".jpe" as written) or ".png" (format 1) appended. Absent when the name is
// not one plain path component. Any other format saves as JPG.
std::optional<std::string> savedImageName(const std::string& name, int format);
bool savesAsPNG(int format);

}  // namespace tw
