/*
 * Picks fonts and draws text effects by laying shifted, translucent copies of a text over one
 * another. The effects differ just in offsets, colours and order, and pass through copiesAt for a
 * point or copiesIn for a rectangle. Later copies cover earlier ones, so the order of calls is
 * part of the look.
 */
#include "_SharedCode/KestrelWrenFont.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace tw {

using platform::GraphicsContext;
using platform::Point;
using platform::Rect;
using platform::TextDrawing;
using platform::UIColor;
using platform::UIFont;

namespace {

using Offsets = std::initializer_list<std::pair<double, double>>;

// Draws copies of the text at the offsets in one colour; the context's state is kept.
void copiesAt(const std::string& text, GraphicsContext& ctx, Point point, const UIFont& font, Offsets offsets,
              const UIColor& colour) {
    // The fill colour is what the text is drawn in; saving and restoring leaves the caller's own
    // colour in force for the face it draws next.
    ctx.saveGState();
    ctx.setFillColor(colour);
    for (auto [dx, dy] : offsets) TextDrawing::drawAtPoint(ctx, text, {point.x + dx, point.y + dy}, font);
    ctx.restoreGState();
}

void copiesIn(const std::string& text, GraphicsContext& ctx, const Rect& rect, const UIFont& font,
              platform::LineBreakMode mode, platform::TextAlignment alignment, Offsets offsets, const UIColor& colour) {
    ctx.saveGState();
    ctx.setFillColor(colour);
    for (auto [dx, dy] : offsets) TextDrawing::drawInRect(ctx, text, rect.offsetBy(dx, dy), font, mode, alignment);
    ctx.restoreGState();
}

// Light copies go up and left by d, dark ones down and right, as if lit from the top left. The
// three copies on a side overlap, so the tint is strongest where they coincide.
void littleForm(const std::string& text, GraphicsContext& ctx, Point point, const UIFont& font, double d) {
    copiesAt(text, ctx, point, font, {{-d, -d}, {-d, 0}, {0, -d}}, UIColor(1, 1, 1, 0.33));
    copiesAt(text, ctx, point, font, {{d, d}, {d, 0}, {0, d}}, UIColor(0, 0, 0, 0.33));
}

}  // namespace

std::optional<UIFont> boldFontWithName(const std::string& family, double size) {
    // "Helvetica" asks for "Helvetica-Bold"; a family whose bold face is named otherwise isn't
    // found.
    return UIFont::fontWithName(family + "-Bold", size);
}

UIFont mySystemFontOfSize(double size) { return UIFont::systemFontOfSize(size); }
UIFont myBoldSystemFontOfSize(double size) { return UIFont::boldSystemFontOfSize(size); }

UIFont systemFontFittingSize(const std::string& text, platform::Size size, double maxFontSize) {
    double points = maxFontSize;
    while (points > 12) {
        auto font = UIFont::systemFontOfSize(points);
        // Measuring with twice the height leaves room for an overflow to show. Bounded by the real
        // height, the measured text could be cut to it and seem to fit.
        auto used = TextDrawing::sizeWithFont(text, font, {size.width, size.height * 2});
        if (used.height <= size.height) break;
        // The step is held at 12, so 12.5 goes to 12 and not 11.5. The loop then ends without
        // measuring 12, which is the answer whether it fits or not.
        points = std::max(12.0, points - 1);
    }
    return UIFont::systemFontOfSize(points);
}

void drawVery3dAtPoint(const std::string& text, GraphicsContext& ctx, Point point, const UIFont& font) {
    // The faint outer copies come first and the stronger inner ones after them, so each side fades
    // outwards.
    copiesAt(text, ctx, point, font, {{-3, -3}, {-3, 0}, {0, -3}}, UIColor(1, 1, 1, 0.1));
    copiesAt(text, ctx, point, font, {{-2, -2}, {-2, 0}, {0, -2}}, UIColor(1, 1, 1, 0.33));
    copiesAt(text, ctx, point, font, {{-1, 1}, {1, -1}, {3, 3}, {3, 0}, {0, 3}}, UIColor(0, 0, 0, 0.1));
    copiesAt(text, ctx, point, font, {{2, 2}, {2, 0}, {0, 2}}, UIColor(0, 0, 0, 0.33));
}

void drawLittle3dAtPoint(const std::string& text, GraphicsContext& ctx, Point point, const UIFont& font) {
    littleForm(text, ctx, point, font, 1);
}

void draw3dAtPoint(const std::string& text, GraphicsContext& ctx, Point point, const UIFont& font) {
    littleForm(text, ctx, point, font, 2);
}

void draw3dInsetInRect(const std::string& text, GraphicsContext& ctx, const Rect& rect, const UIFont& font,
                       platform::LineBreakMode mode, platform::TextAlignment alignment) {
    // Dark above and light below, the reverse of the raised forms, makes the text look sunken. The
    // face itself is left to the caller here too.
    copiesIn(text, ctx, rect, font, mode, alignment, {{-1, -1}, {-1, 0}, {0, -1}}, UIColor(0, 0, 0, 0.15));
    copiesIn(text, ctx, rect, font, mode, alignment, {{1, 1}, {1, 0}, {0, 1}}, UIColor(1, 1, 1, 0.15));
}

void drawWhiteFramedInRect(const std::string& text, GraphicsContext& ctx, const Rect& rect, const UIFont& font,
                           platform::LineBreakMode mode, platform::TextAlignment alignment) {
    // Goes from the widest ring inwards, with alpha 0.4, 0.55, 0.7 and 0.85, so the denser white
    // lands on top next to the letters.
    for (int k = 4; k >= 1; --k) {
        double d = k;
        copiesIn(text, ctx, rect, font, mode, alignment,
                 {{-d, -d}, {-d, 0}, {0, -d}, {d, d}, {d, 0}, {0, d}, {d, -d}, {-d, d}}, UIColor(1, 1, 1, 1 - 0.15 * k));
    }
    // The black text must come last, or the halo would cover it.
    copiesIn(text, ctx, rect, font, mode, alignment, {{0, 0}}, UIColor::blackColor());
}

}  // namespace tw
