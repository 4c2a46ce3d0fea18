/*
 * Makes bitmap contexts, gradients, rounded paths and upright scaled pictures, and words the
 * messages for pictures that are too large. The gradient helpers draw into the caller's context
 * and put its state back, so they can be used in the middle of other drawing. The picture
 * functions work in pixels and return a null pointer when there is nothing they can make, which
 * callers have to check.
 */
#include "_SharedCode/KestrelWrenDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Localize.h"
#include "platform/graphics/ImageCodec.h"

namespace tw {

using platform::GraphicsContext;
using platform::Point;
using platform::Rect;
using platform::UIColor;
using platform::UIImageOrientation;

std::string pictureSizeLimitText() {
    using platform::ImageCodec;
    char text[256];
    // A translation must keep the three conversions in this order and of these types, as the
    // arguments are matched by position. The last figure counts four bytes a pixel and a megabyte
    // as 1,000,000 bytes. Text beyond 255 bytes is cut off.
    std::snprintf(text, sizeof text,
                  L("A picture can be at most %d pixels wide or high and %lld million pixels in all (%lld MB "
                    "uncompressed).").c_str(),
                  ImageCodec::kMaxSide, static_cast<long long>(ImageCodec::kMaxPixels / 1'000'000),
                  static_cast<long long>(ImageCodec::kMaxPixels * 4 / 1'000'000));
    return text;
}

std::string pictureMemoryText() { return L("The picture is too large for the memory free."); }

std::unique_ptr<GraphicsContext> CreateARGBBitmapContextSized(int64_t width, int64_t height) {
    std::unique_ptr<GraphicsContext> ctx;
    // The range is checked before narrowing to int; otherwise a width of 4294967297 would turn
    // into 1 and yield a tiny bitmap.
    if (width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX)
        ctx = GraphicsContext::bitmapPixels(static_cast<int>(width), static_cast<int>(height));
    // One message covers both causes, a size out of range and a bitmap that could not be made.
    if (!ctx) std::fputs("Error allocating color space\n", stderr);
    return ctx;
}

void drawLinearGradient(GraphicsContext& ctx, const Rect& rect, const UIColor& startColor, const UIColor& endColor) {
    ctx.saveGState();
    // The clip confines the colour to the rectangle, and the restore lifts it again for the
    // caller's next drawing.
    ctx.clipToRect(rect);
    ctx.drawLinearGradient({rect.midX(), rect.minY()}, {rect.midX(), rect.maxY()}, startColor, endColor);
    ctx.restoreGState();
}

void drawGlossAndGradient(GraphicsContext& ctx, const Rect& rect, const UIColor& startColor, const UIColor& endColor) {
    drawLinearGradient(ctx, rect, startColor, endColor);
    Rect topHalf(rect.origin, {rect.width(), rect.height() / 2});
    // The white thins from 0.35 to 0.1 alpha on the way down, then stops sharply at half height,
    // which gives the glossy edge.
    drawLinearGradient(ctx, topHalf, UIColor(1, 1, 1, 0.35), UIColor(1, 1, 1, 0.1));
}

platform::GraphicsPath createRoundedRectForRect(const Rect& rect, double radius) {
    platform::GraphicsPath path;
    path.moveTo({rect.midX(), rect.minY()});
    // The first point is the corner to be rounded and the second the next corner, giving the
    // direction in which the arc leaves. The radius is used as passed, so it should not exceed
    // half the shorter side.
    path.addArcToPoint({rect.maxX(), rect.minY()}, {rect.maxX(), rect.maxY()}, radius);
    path.addArcToPoint({rect.maxX(), rect.maxY()}, {rect.minX(), rect.maxY()}, radius);
    path.addArcToPoint({rect.minX(), rect.maxY()}, {rect.minX(), rect.minY()}, radius);
    path.addArcToPoint({rect.minX(), rect.minY()}, {rect.maxX(), rect.minY()}, radius);
    path.closeSubpath();
    return path;
}

platform::UIImagePtr scaleAndRotateImage(const platform::UIImagePtr& image) {
    return scaleToSizeAndRotateImage(image, 3000);
}

// The picture is turned upright from its pixels rather than through a drawing transform: the
// transform for the two mirrored quarter turns drew them displaced, leaving an empty band.
platform::UIImagePtr scaleToSizeAndRotateImage(const platform::UIImagePtr& image, int maxSide) {
    if (!image) return nullptr;
    const double w = image->pixelWidth(), h = image->pixelHeight();
    const double bound = maxSide == -1 ? std::max(w, h) : maxSide;
    // Zero and negative limits other than -1 end here. Written as a negation, the test would also
    // catch a NaN.
    if (!(bound >= 1)) return nullptr;
    double targetW = w, targetH = h;
    // Pictures are shrunk but not enlarged. With a limit of 3000, 6000 x 4000 has ratio 1.5 and
    // becomes 3000 x 2000.
    if (w > bound || h > bound) {
        double ratio = w / h;
        if (ratio > 1) {
            targetW = bound;
            targetH = bound / ratio;
        } else {
            targetW = ratio * bound;
            targetH = bound;
        }
    }
    switch (image->imageOrientation()) {
        case UIImageOrientation::Up:
        case UIImageOrientation::Down:
        case UIImageOrientation::UpMirrored:
        case UIImageOrientation::DownMirrored: break;
        case UIImageOrientation::Left:
        case UIImageOrientation::Right:
        case UIImageOrientation::LeftMirrored:
        // The size so far is that of the stored pixels; a quarter turn exchanges the sides, so
        // 3000 x 2000 stored is 2000 x 3000 upright.
        case UIImageOrientation::RightMirrored: std::swap(targetW, targetH); break;
        default: return nullptr;  // not one of the eight orientations
    }
    // A very thin picture keeps at least one pixel: 10000 x 1 limited to 3000 would be 0.3 high
    // and round to 0.
    int pw = std::max(1, static_cast<int>(std::lround(targetW)));
    int ph = std::max(1, static_cast<int>(std::lround(targetH)));
    return image->scaledToPixels(pw, ph);
}

}  // namespace tw
