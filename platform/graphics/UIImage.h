#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace tw::platform {

enum class DecodeFailure;  // ImageCodec.h

// How the stored bitmap is to be turned to show upright (the EXIF orientations 1..8 in the
// order 1, 3, 8, 6, 2, 4, 5, 7).
enum class UIImageOrientation { Up, Down, Left, Right, UpMirrored, DownMirrored, LeftMirrored, RightMirrored };

UIImageOrientation orientationFromExif(int exifOrientation);  // Up for values outside 1..8

// An immutable bitmap: premultiplied ARGB32 pixels in native byte order, rows of pixelWidth
// words (the layout cairo calls CAIRO_FORMAT_ARGB32), shown at a scale (pixels per point) and
// an orientation. Held by std::shared_ptr; absent images are null pointers.
class UIImage : public std::enable_shared_from_this<UIImage> {
public:
    UIImage(int pixelWidth, int pixelHeight, std::vector<uint32_t> pixels, double scale = 1,
            UIImageOrientation orientation = UIImageOrientation::Up);
    // Null when the sizes are not positive or the pixels do not match them.
    static std::shared_ptr<UIImage> make(int pixelWidth, int pixelHeight, std::vector<uint32_t> pixels,
                                         double scale = 1, UIImageOrientation orientation = UIImageOrientation::Up);

    // PNG or JPEG; a JPEG's EXIF orientation becomes the image's orientation. A file named
    // "name@2x.ext" has scale 2. Null for a missing or undecodable file.
    static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::filesystem::path& path);
    // failure, when given, says why there is no image (kOutOfMemory for memory running out).
    static std::shared_ptr<UIImage> imageWithData(std::string_view bytes, double scale = 1,
                                                  DecodeFailure* failure = nullptr);
    // An image of the bundle's resources folder; a name without extension means ".png". On a
    // screen of scale 2 "name@2x.ext" is preferred when it exists.
    static std::shared_ptr<UIImage> imageNamed(const std::string& name);

    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    double scale() const { return scale_; }
    UIImageOrientation imageOrientation() const { return orientation_; }
    // Size in points as shown: width and height swap for the left and right orientations.
    Size size() const;
    double width() const { return size().width; }
    double height() const { return size().height; }

    const std::vector<uint32_t>& pixels() const { return pixels_; }
    uint32_t pixelAt(int x, int y) const;  // of the stored bitmap; 0 outside

    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    // The bundle picture's name it was loaded by ("arrow_left.png"); "" for any other image.
    const std::string& name() const { return name_; }

    // Caps kept unstretched when the image is drawn into a larger rectangle (points).
    int leftCapWidth() const { return leftCap_; }
    int topCapHeight() const { return topCap_; }
    std::shared_ptr<UIImage> stretchableImage(int leftCapWidth, int topCapHeight) const;

    std::shared_ptr<UIImage> withScale(double scale) const;
    std::shared_ptr<UIImage> withOrientation(UIImageOrientation orientation) const;
    // The bitmap turned as the orientation says, orientation Up, same scale: the image itself
    // when it is upright already (held by a shared_ptr). Null when memory for the copy runs out.
    std::shared_ptr<UIImage> upright() const;
    // The upright image resampled to a size in pixels (bilinear), scale 1. Null when that
    // bitmap cannot be made: a size outside ImageCodec::sizeFits, or memory running out.
    std::shared_ptr<UIImage> scaledToPixels(int width, int height) const;
    // A part of the upright image, in pixels; clipped to the image, null when nothing is left or
    // memory runs out.
    std::shared_ptr<UIImage> cropped(int x, int y, int width, int height) const;

    // Encoded forms of the upright image; JPEG quality 0..1. Absent when the encoder fails, which
    // for a bitmap that exists means memory ran out.
    std::optional<std::string> pngData() const;
    std::optional<std::string> jpegData(double quality) const;

private:
    std::shared_ptr<UIImage> turnedUpright() const;  // throws std::bad_alloc

    int width_ = 0;
    int height_ = 0;
    double scale_ = 1;
    UIImageOrientation orientation_ = UIImageOrientation::Up;
    std::vector<uint32_t> pixels_;
    std::string accessibilityLabel_;
    std::string name_;
    int leftCap_ = 0;
    int topCap_ = 0;
};

// Convenience for code that must name the absent image.
using UIImagePtr = std::shared_ptr<UIImage>;

}  // namespace tw::platform
