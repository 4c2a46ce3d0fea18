/*
 * Loads pictures by device-dependent names and draws button, outline and badge pictures in code.
 * Loading tries the sharper variants first and falls back to the plain name. Drawing follows one
 * course: screenBitmap makes a context at the screen's scale, shapes are drawn in points, and
 * makeImage takes the result. Drawing functions return null when that context can't be made, and
 * loaders pass on whatever the last lookup gave.
 */
#include "_SharedCode/KestrelWrenImage.h"

#include <algorithm>
#include <filesystem>

#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "_SharedCode/KestrelWrenDrawing.h"
#include "platform/Device.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIFont.h"

namespace tw {

using platform::GraphicsContext;
using platform::GraphicsPath;
using platform::Rect;
using platform::Size;
using platform::UIColor;
using platform::UIImage;
using platform::UIImagePtr;

namespace {

// "%@@<suffix>.%@" of the name without and with its extension.
std::string variantName(const std::string& name, const char* suffix) {
    std::filesystem::path p(name);
    std::string ext = p.extension().string();
    // extension() includes its dot, which is dropped because the join below adds one.
    if (!ext.empty()) ext.erase(0, 1);
    return (p.parent_path() / p.stem()).string() + "@" + suffix + "." + ext;
}

std::unique_ptr<GraphicsContext> screenBitmap(Size size) {
    // The size is in points and the bitmap has the screen's scale, so at scale 2 a 50 x 20 picture
    // has 100 x 40 pixels.
    return GraphicsContext::bitmap(size, platform::Device::current().screenScale);
}

// A rounded rectangle whose corners are rounded as the mask says (top left, top right, bottom
// right, bottom left), starting at the middle of the top edge.
GraphicsPath roundedPath(const Rect& r, double radius, bool tl, bool tr, bool br, bool bl) {
    // Half the shorter side is the largest radius at which neighbouring arcs don't overlap: a 40 x
    // 20 rectangle asked for 15 gets 10.
    radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    GraphicsPath path;
    path.moveTo({r.midX(), r.minY()});
    // With radius 0 the arc shrinks to the corner point, so square corners need no separate path
    // code.
    path.addArcToPoint({r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, tr ? radius : 0);
    path.addArcToPoint({r.maxX(), r.maxY()}, {r.minX(), r.maxY()}, br ? radius : 0);
    path.addArcToPoint({r.minX(), r.maxY()}, {r.minX(), r.minY()}, bl ? radius : 0);
    path.addArcToPoint({r.minX(), r.minY()}, {r.maxX(), r.minY()}, tl ? radius : 0);
    path.closeSubpath();
    return path;
}

void fillAndStroke(GraphicsContext& ctx, const GraphicsPath& path, const UIColor& fill, const UIColor& outline,
                   double lineWidth) {
    ctx.setFillColor(fill);
    ctx.setStrokeColor(outline);
    ctx.setLineWidth(lineWidth);
    // Starts from an empty path, so nothing added to the context earlier is painted along.
    ctx.beginPath();
    ctx.addPath(path);
    ctx.fillAndStrokePath();
}

UIImagePtr roundRect(Size size, double radius, const UIColor& fill, const UIColor& outline, double lw, bool top,
                     bool bottom) {
    auto ctx = screenBitmap(size);
    if (!ctx) return nullptr;
    // A stroke lies half on each side of its path. Drawing in by half the line width keeps it
    // whole: width 2 on 100 x 40 gives a path of 98 x 38 at (1, 1).
    Rect inner(lw / 2, lw / 2, size.width - lw, size.height - lw);
    fillAndStroke(*ctx, roundedPath(inner, radius, top, top, bottom, bottom), fill, outline, lw);
    return ctx->makeImage();
}

}  // namespace

UIImagePtr imageWithContentsOfFile2x(const std::string& path) {
    // This one depends on the display's density, while the two named loaders below depend on the
    // device being a tablet.
    if (isRetinaDisplay())
        if (auto image = UIImage::imageWithContentsOfFile(variantName(path, "2x"))) return image;
    return UIImage::imageWithContentsOfFile(path);
}

UIImagePtr imageNamediPad2x(const std::string& name) {
    if (isiPad())
        if (auto image = UIImage::imageNamed(variantName(name, "2x"))) return image;
    return UIImage::imageNamed(name);
}

UIImagePtr imageNamedForiPad(const std::string& name) {
    if (isiPad()) {
        // The "hd" picture wins over the "2x" one when both exist.
        if (auto image = UIImage::imageNamed(variantName(name, "hd"))) return image;
        if (auto image = UIImage::imageNamed(variantName(name, "2x"))) return image;
    }
    return UIImage::imageNamed(name);
}

UIImagePtr imageNamedMakeRetina(const std::string& name) { return UIImage::imageNamed(name); }

UIImagePtr imageNamed(const std::string& name, const std::string& accessibility) {
    auto image = UIImage::imageNamed(name);
    // The label is set on the loaded image itself; a failed lookup skips it and returns null.
    if (image) image->setAccessibilityLabel(accessibility);
    return image;
}

UIImagePtr myImageWithData(std::string_view data, double scale) { return UIImage::imageWithData(data, scale); }

// Hands back the same image on whatever version; no template is made.
UIImagePtr templateIf7(const UIImagePtr& image) { return image; }

UIImagePtr imageRoundRect(Size size, double radius, const UIColor& fill, const UIColor& outline, double lineWidth) {
    return roundRect(size, radius, fill, outline, lineWidth, true, true);
}

UIImagePtr imageRoundRect(Size size, int position, double radius, const UIColor& fill, const UIColor& outline,
                          double lineWidth) {
    // Position 5 rounds the top corners and 6 the bottom ones; other values leave the four corners
    // square.
    return roundRect(size, radius, fill, outline, lineWidth, position == 5, position == 6);
}

UIImagePtr imageDoubleRoundRect(Size size, double radius, const UIColor& fill, const UIColor& outline, double lw) {
    auto ctx = screenBitmap(size);
    if (!ctx) return nullptr;
    Rect outer(lw / 2, lw / 2, size.width - lw, size.height - lw);
    fillAndStroke(*ctx, roundedPath(outer, radius, true, true, true, true), fill, outline, lw);
    // The inner line has a quarter of the outline's opacity, so 0.8 becomes 0.2. A fully clear
    // outline would make it vanish, hence the fixed 0.25.
    double alpha = outline.alpha() / 4;
    if (alpha <= 0) alpha = 0.25;
    // With lw 2 the outer line covers 0 to 2 and the inner one, centred on 6, covers 5 to 7,
    // leaving a gap of 3. The line width set by fillAndStroke is still in force.
    Rect inner(3 * lw, 3 * lw, size.width - 6 * lw, size.height - 6 * lw);
    ctx->setStrokeColor(outline.colorWithAlphaComponent(alpha));
    ctx->beginPath();
    // The inner radius is a little smaller, to follow the outer curve from inside.
    ctx->addPath(roundedPath(inner, 0.9 * radius, true, true, true, true));
    ctx->strokePath();
    return ctx->makeImage();
}

UIImagePtr imageEllipseOutline(Size size, const UIColor& outline, double lineWidth) {
    auto ctx = screenBitmap(size);
    if (!ctx) return nullptr;
    GraphicsPath path;
    // Drawn in by half the line width, so the outline isn't cut at the edges of the bitmap.
    path.addEllipseInRect({lineWidth / 2, lineWidth / 2, size.width - lineWidth, size.height - lineWidth});
    ctx->setStrokeColor(outline);
    ctx->setLineWidth(lineWidth);
    ctx->addPath(path);
    ctx->strokePath();
    return ctx->makeImage();
}

UIImagePtr imageForButton(Size size, const UIColor& color) {
    // From 7.0 on a button is a plain white shape outlined in the colour; the glossy drawing below
    // is for earlier versions.
    if (osVersionIsAtLeast(7.0f)) return imageRoundRect(size, 8, UIColor::whiteColor(), color, 1);
    auto ctx = screenBitmap(size);
    if (!ctx) return nullptr;
    // The half point makes room for the one-point outline, and the inset leaves 4 more points free
    // above and below: a height of 44 puts the shape between 4.5 and 39.5.
    Rect outer = Rect(0.5, 0.5, size.width - 1, size.height - 1).insetBy(0, 4);
    Rect inner = outer.insetBy(2, 2);
    GraphicsPath outerPath = createRoundedRectForRect(outer, 8), innerPath = createRoundedRectForRect(inner, 8);
    double hue, saturation, brightness, alpha;
    safeGetHue(color, hue, saturation, brightness, alpha);
    // Both tints keep the button's hue and saturation but are darker and nearly transparent, so
    // they shade the solid fill rather than replace it.
    UIColor start = UIColor::colorWithHue(hue, saturation, 0.9 * brightness, 0.12);
    UIColor end = UIColor::colorWithHue(hue, saturation, 0.7 * brightness, 0.06);

    ctx->setFillColor(color);
    ctx->addPath(outerPath);
    ctx->fillPath();
    // The clip to the inner path must be lifted before the outline is stroked, since the outer
    // path lies outside it and would not show.
    ctx->saveGState();
    ctx->addPath(innerPath);
    ctx->clip();
    drawGlossAndGradient(*ctx, inner, start, end);
    ctx->restoreGState();
    ctx->setStrokeColor(UIColor::blackColor());
    ctx->setLineWidth(1);
    ctx->addPath(outerPath);
    ctx->strokePath();
    return ctx->makeImage();
}

// The normal and selected templates are the same light gray picture, and the overloads with an int
// ignore it, so changing one look means changing its function alone.
UIImagePtr imageTemplateForButton(Size size) { return imageForButton(size, UIColor::lightGrayColor()); }
UIImagePtr imageTemplateForButtonSelected(Size size) { return imageForButton(size, UIColor::lightGrayColor()); }
UIImagePtr imageTemplateForButton(Size size, int) { return imageForButton(size, UIColor::lightGrayColor()); }
UIImagePtr imageTemplateForButtonSelected(Size size, int) { return imageForButton(size, UIColor::lightGrayColor()); }

UIImagePtr imageWithBadge(const UIImage& image, const std::string& text) {
    Size own = image.size();
    auto ctx = screenBitmap(own);
    if (!ctx) return nullptr;
    ctx->drawImage(image, platform::Point{0, 0});
    auto font = platform::UIFont::boldSystemFontOfSize(12);
    Size t = platform::TextDrawing::sizeWithFont(text, font);
    // The plate is 6 points wider and higher than the text and sits in the top right corner. A
    // missing plate picture is skipped, and the text step still runs.
    if (auto back = UIImage::imageNamed("badge-back.png"))
        ctx->drawImage(*back->stretchableImage(9, 0), Rect(own.width - (t.width + 6), 0, t.width + 6, t.height + 6));
    ctx->setFillColor(UIColor::clearColor());
    // Source-out keeps the source where the destination is empty. With a clear source the result
    // is clear in either case, so the letters are cut out as holes and not painted.
    ctx->setBlendMode(platform::BlendMode::SourceOut);
    // Three points in from the plate's edges: text 20 wide on a picture 60 wide has its plate at
    // 34 and its letters at 37.
    platform::TextDrawing::drawAtPoint(*ctx, text, {own.width - (t.width + 3), 3}, font);
    return ctx->makeImage();
}

UIImagePtr centeredInWidth(const UIImage& image, double width) { return centeredInWidth(image, width, {0, 0}); }

UIImagePtr centeredInWidth(const UIImage& image, double width, platform::Point offset) {
    auto ctx = screenBitmap({width, image.height()});
    if (!ctx) return nullptr;
    // Half the spare width goes on either side: 40 in 100 starts at 30, or at 35 with an offset of
    // 5. A picture wider than the target starts at a negative x and loses the same amount left and
    // right when the offset is 0.
    ctx->drawImage(image, platform::Point{offset.x + (width - image.width()) / 2, offset.y});
    return ctx->makeImage();
}

}  // namespace tw
