/*
 * Draws two images for the connect screen in bitmaps at the screen's scale: a small protocol badge
 * and a glossy button background. Both return null when no bitmap can be made.
 */
#include "remote/ConnectLook.h"

#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "_SharedCode/KestrelWrenDrawing.h"
#include "platform/Device.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIFont.h"

namespace tw {

using platform::GraphicsContext;
using platform::Rect;
using platform::Size;
using platform::TextDrawing;
using platform::UIColor;
using platform::UIImagePtr;

namespace {

std::unique_ptr<GraphicsContext> screenBitmap(Size size) {
    return GraphicsContext::bitmap(size, platform::Device::current().screenScale);
}

}  // namespace

UIImagePtr protocolBadge(const std::string& protocol) {
    // Before system version 7 the image is 4 points wider and everything moves right by 4.
    const double x = osVersionIsAtLeast(7.0f) ? 0 : 4;
    auto ctx = screenBitmap({x + 40, 40});
    if (!ctx) return nullptr;
    std::string text;
    UIColor fill = UIColor::blackColor();  // the drawing default
    if (protocol == "ftp") {
        text = "FTP";
        fill = UIColor::lightGrayColor();
    } else if (protocol == "ftps") {
        text = "FTPS";
        fill = darkBlueColor();
    } else if (protocol == "sftp") {
        text = "SFTP";
        fill = darkGreenColor();
    }
    ctx->setFillColor(fill);
    ctx->addPath(createRoundedRectForRect(Rect(x + 4, 9, 36, 22), 4));
    ctx->fillPath();
    if (!text.empty()) {
        const auto font = platform::UIFont::boldSystemFontOfSize(10);
        const Size t = TextDrawing::sizeWithFont(text, font);
        ctx->setFillColor(UIColor::whiteColor());
        // The + 2 centres the text on the badge, not on the 40-point area: the badge runs from x +
        // 4 to x + 40, so its middle is x + 22. Text 20 wide starts at x + 12 and leaves 8 on each
        // side.
        TextDrawing::drawAtPoint(*ctx, text, {x + (40 - t.width) / 2 + 2, (40 - t.height) / 2}, font);
    }
    return ctx->makeImage();
}

UIImagePtr imageForConnectButton(Size size, const UIColor& colour) {
    auto ctx = screenBitmap(size);
    if (!ctx) return nullptr;
    // The half-point inset keeps the 1-point border, drawn centred on the path, wholly inside the
    // bitmap.
    const Rect r(0.5, 0.5, size.width - 1, size.height - 1);
    const auto path = createRoundedRectForRect(r, 10);
    double hue, saturation, brightness, alpha;
    safeGetHue(colour, hue, saturation, brightness, alpha);
    ctx->setFillColor(colour);
    ctx->addPath(path);
    ctx->fillPath();
    // The clip keeps the gloss inside the rounded corners. It must be undone before the border is
    // drawn, or the outer half of the line would be cut off.
    ctx->saveGState();
    ctx->addPath(path);
    ctx->clip();
    // Only brightness changes between the two colours: 0.8 gives 0.72 and 0.56.
    drawGlossAndGradient(*ctx, r, UIColor::colorWithHue(hue, saturation, 0.9 * brightness, alpha),
                         UIColor::colorWithHue(hue, saturation, 0.7 * brightness, alpha));
    ctx->restoreGState();
    ctx->setStrokeColor(UIColor::blackColor());
    ctx->setLineWidth(1);
    ctx->addPath(path);
    ctx->strokePath();
    return ctx->makeImage();
}

}  // namespace tw
