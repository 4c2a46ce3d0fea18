/*
 * Draws a filled and outlined square with rounded corners into an off-screen bitmap and returns it
 * as an image, or null when no bitmap can be made.
 */
#include "_SharedCode/OverlaySquare.h"

#include "_SharedCode/Hardware.h"
#include "platform/Device.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/GraphicsPath.h"

namespace tw {

platform::UIImagePtr overlaySquareImage(double side, const platform::UIColor& fill, const platform::UIColor& outline) {
    using platform::Point;
    double scale = osVersionIsAtLeast(4.0f) ? platform::Device::current().screenScale : 1;
    auto ctx = platform::GraphicsContext::bitmap({side, side}, scale);
    if (!ctx) return nullptr;
    const double r = 12;
    platform::GraphicsPath path;
    // Starting halfway along the left edge leaves a straight run before each corner; each arc then
    // heads for the middle of the next edge. Two radii must fit on an edge, so side should be at
    // least 24.
    path.moveTo({0, side / 2});
    path.addArcToPoint({0, 0}, {side / 2, 0}, r);
    path.addArcToPoint({side, 0}, {side, side / 2}, r);
    path.addArcToPoint({side, side}, {side / 2, side}, r);
    path.addArcToPoint({0, side}, {0, side / 2}, r);
    path.closeSubpath();
    ctx->setFillColor(fill);
    ctx->setStrokeColor(outline);
    ctx->beginPath();
    ctx->addPath(path);
    ctx->fillAndStrokePath();
    return ctx->makeImage();
}

}  // namespace tw
