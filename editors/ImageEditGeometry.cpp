/*
 * Works out the image editor's numbers from plain values, touching neither views nor pixels. The
 * free functions keep no state: resizing and zooming turn picture sizes into new sizes or scales,
 * and cropInPicture() builds on aspectFitRect() to turn a rectangle on screen into pixels.
 * CropDrag holds the one piece of state, a rectangle and the handle being held, and expects
 * touchDown() before touchMove().
 */
#include "editors/ImageEditGeometry.h"

#include "platform/graphics/ImageCodec.h"

#include <algorithm>
#include <cmath>

namespace tw {

using platform::Point;
using platform::Rect;
using platform::Size;

// Both sides are widened before the multiplication, since 30000 x 30000 x 4 is 3.6 billion and
// would overflow an int.
int64_t uncompressedBytes(int width, int height) {
    return static_cast<int64_t>(width) * static_cast<int64_t>(height) * 4;
}

// The limit itself is not big: 2048 x 1024 x 4 is exactly 8388608 and gives false.
bool isBigPicture(int width, int height) { return uncompressedBytes(width, height) > 8388608; }

PixelSize resizeForSlider(int width, int height, double v) {
    if (width <= 0 || height <= 0) return {};
    // For 1234 pixels at v 0.5, 61.7 is floored to 61 and the width is 610. At v 0.05 the tens
    // give 60, below 100, so the plain cut of 61.7 to 61 is used.
    const int w10 = 10 * static_cast<int>(std::floor(width * v / 10));
    if (w10 > 99) return {w10, proportionalHeight(w10, width, height).value_or(0)};
    return {static_cast<int>(width * v), static_cast<int>(height * v)};
}

std::optional<int> proportionalHeight(int newWidth, int width, int height) {
    using platform::ImageCodec;
    if (width <= 0 || newWidth < 0) return std::nullopt;
    const double exact = static_cast<double>(newWidth) / width * height;
    // Compared before the cut: past the limit the number may not fit an int.
    if (!(exact < ImageCodec::kMaxSide + 1.0)) return std::nullopt;
    // Dropping the fraction brings a value below kMaxSide + 1 to kMaxSide at most.
    const int cut = static_cast<int>(exact);
    if (newWidth > ImageCodec::kMaxSide || static_cast<int64_t>(newWidth) * cut > ImageCodec::kMaxPixels)
        return std::nullopt;
    return cut;
}

double zoomToFit(Size view, Size picture) {
    if (picture.width <= view.width && picture.height <= view.height) return 1;
    // A 1000 x 500 picture in a 320 x 480 view gets the smaller of 0.32 and 0.96. One 3200 wide
    // would need 0.1, is held at 0.2 and has to be scrolled.
    return std::max(kMinimumZoom, std::min(view.width / picture.width, view.height / picture.height));
}

Rect aspectFitRect(Size area, Size picture) {
    if (picture.width <= 0 || picture.height <= 0 || area.width <= 0 || area.height <= 0) return {};
    // Unlike zoomToFit() this also enlarges: 200 x 100 in an area of 320 x 480 is shown at scale
    // 1.6, as 320 x 160 with 160 points free above and below.
    const double scale = std::min(area.width / picture.width, area.height / picture.height);
    const double w = picture.width * scale, h = picture.height * scale;
    return {(area.width - w) / 2, (area.height - h) / 2, w, h};
}

std::optional<PixelRect> cropInPicture(const Rect& crop, Size area, int pictureWidth, int pictureHeight) {
    const Rect shown = aspectFitRect(area, {static_cast<double>(pictureWidth), static_cast<double>(pictureHeight)});
    if (shown.size.width <= 0) return std::nullopt;
    // Continuing with 200 x 100 in 320 x 480, a point is 0.625 pixels, so a crop at (32, 176) of
    // 160 x 80 points becomes pixel (20, 10) and 100 x 50 pixels.
    const double perPoint = pictureWidth / shown.size.width;
    const double x0 = std::clamp((crop.minX() - shown.minX()) * perPoint, 0.0, static_cast<double>(pictureWidth));
    const double x1 = std::clamp((crop.maxX() - shown.minX()) * perPoint, 0.0, static_cast<double>(pictureWidth));
    const double y0 = std::clamp((crop.minY() - shown.minY()) * perPoint, 0.0, static_cast<double>(pictureHeight));
    const double y1 = std::clamp((crop.maxY() - shown.minY()) * perPoint, 0.0, static_cast<double>(pictureHeight));
    PixelRect r{static_cast<int>(x0), static_cast<int>(y0), 0, 0};
    // Measured from the cut left edge, not from x0, so x + width never passes x1 and stays inside
    // the picture.
    r.width = static_cast<int>(x1 - r.x);
    r.height = static_cast<int>(y1 - r.y);
    if (r.width <= 0 || r.height <= 0) return std::nullopt;
    return r;
}

CropDrag::Handle CropDrag::touchDown(Point at) {
    auto near = [&](double x, double y) {
        const double dx = at.x - x, dy = at.y - y;
        // 576 is 24 squared, which saves the square root; a touch at exactly 24 points misses.
        return dx * dx + dy * dy < 576;
    };
    const Rect& r = rect_;
    if (near(r.minX(), r.minY())) handle_ = Handle::TopLeft;
    else if (near(r.maxX(), r.minY())) handle_ = Handle::TopRight;
    else if (near(r.minX(), r.maxY())) handle_ = Handle::BottomLeft;
    else if (near(r.maxX(), r.maxY())) handle_ = Handle::BottomRight;
    else if (near(r.midX(), r.midY())) handle_ = Handle::Centre;
    else handle_ = Handle::None;
    return handle_;
}

// Corners follow the finger's movement since the last event, while the centre jumps to the finger
// itself. Nothing here keeps the rectangle inside the area; cropInPicture() clips it later.
void CropDrag::touchMove(Point at, Point previous) {
    const double dx = at.x - previous.x, dy = at.y - previous.y;
    double left = rect_.minX(), top = rect_.minY(), right = rect_.maxX(), bottom = rect_.maxY();
    switch (handle_) {
        case Handle::None: return;
        case Handle::Centre:
            rect_.origin = {at.x - rect_.size.width / 2, at.y - rect_.size.height / 2};
            return;
        case Handle::TopLeft: left += dx; top += dy; break;
        case Handle::TopRight: right += dx; top += dy; break;
        case Handle::BottomLeft: left += dx; bottom += dy; break;
        case Handle::BottomRight: right += dx; bottom += dy; break;
    }
    // The rectangle keeps its last accepted size, and with the handle dropped further moves do
    // nothing until the next touchDown().
    if (right - left <= kShortestSide || bottom - top <= kShortestSide) {
        handle_ = Handle::None;
        return;
    }
    rect_ = {left, top, right - left, bottom - top};
}

std::optional<std::string> savedImageName(const std::string& name, int format) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return std::nullopt;
    // The comparison is case-sensitive and looks at the chosen format's endings alone: "a.JPG"
    // saved as JPG becomes "a.JPG.jpg", and "a.jpg" saved as PNG becomes "a.jpg.png".
    auto endsWith = [&](const char* tail) {
        const std::string t(tail);
        return name.size() >= t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
    };
    if (savesAsPNG(format)) return endsWith(".png") ? name : name + ".png";
    return endsWith(".jpg") || endsWith(".jpeg") || endsWith(".jpe") ? name : name + ".jpg";
}

bool savesAsPNG(int format) { return format == 1; }

}  // namespace tw
