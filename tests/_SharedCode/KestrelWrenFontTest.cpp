/*
 * Tests font lookup, the search for a font size that fits a box, and the framed and raised text
 * effects. The size search is checked both by fixed results and by measuring the text again at the
 * returned size and one point above it. The effects are drawn into bitmap contexts whose pixels
 * are then counted by kind, since exact glyph shapes depend on the installed fonts.
 */
#include "_SharedCode/KestrelWrenFont.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using platform::GraphicsContext;
using platform::Size;
using platform::TextDrawing;
using platform::UIColor;

TEST(KestrelWrenFont, BoldFaceOfAFamily) {
    auto bold = boldFontWithName("Helvetica", 15);
    ASSERT_TRUE(bold);
    EXPECT_TRUE(bold->isBold());
    EXPECT_EQ(bold->fontName(), "Helvetica-Bold");
    EXPECT_EQ(bold->pointSize(), 15);
    // An unknown family gives null; no substitute font is returned.
    EXPECT_FALSE(boldFontWithName("NoSuchFamily", 15));
    EXPECT_TRUE(myBoldSystemFontOfSize(10).isBold());
    EXPECT_EQ(mySystemFontOfSize(10).pointSize(), 10);
}

TEST(KestrelWrenFont, FittingSizeIsTheLargestThatFits) {
    const std::string tip = "Tap and hold a file to see what you can do with it, or swipe it to delete it.";
    struct Case {
        const char* what;
        std::string text;
        Size box;
        double max;
        double expected;  // 0: somewhere between, checked below
    };
    // The search does not go below 12 points: the long tip gets 12 even where that overflows the
    // box. A maximum already under 12 is returned as it is.
    const Case cases[] = {
        {"short text keeps the maximum", "OK", {200, 40}, 20, 20},
        {"a maximum below 12 is kept", tip, {50, 10}, 10, 10},
        {"nothing fits: 12", tip, {60, 12}, 24, 12},
        {"shrinks to fit", tip, {220, 70}, 30, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        double size = systemFontFittingSize(c.text, c.box, c.max).pointSize();
        if (c.expected > 0) {
            EXPECT_EQ(size, c.expected);
            continue;
        }
        // Both limits are strict, so a result that simply fell back to 12 or kept the maximum of
        // 30 would fail.
        EXPECT_GT(size, 12);
        EXPECT_LT(size, c.max);
        auto fits = [&](double points) {
            auto font = mySystemFontOfSize(points);
            // The text may take up to twice the height of the box, so that an overflow can show as
            // a height above the box instead of being cut off at it.
            return TextDrawing::sizeWithFont(c.text, font, {c.box.width, c.box.height * 2}).height <= c.box.height;
        };
        EXPECT_TRUE(fits(size));
        // One point more must already overflow, which makes the returned size the largest in steps
        // of one point.
        EXPECT_FALSE(fits(size + 1));
    }
}

TEST(KestrelWrenFont, FramedTextIsBlackInAWhiteHalo) {
    auto ctx = GraphicsContext::bitmapPixels(120, 40);
    // A red fill is set beforehand so that a leak of the caller's colour into the text would show
    // in the count below.
    ctx->setFillColor(UIColor::redColor());
    auto font = myBoldSystemFontOfSize(20);
    drawWhiteFramedInRect("IIII", *ctx, {10, 5, 100, 30}, font, platform::LineBreakMode::Clip,
                          platform::TextAlignment::Left);
    int black = 0, white = 0, red = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            uint32_t p = ctx->pixelAt(x, y);
            if (p == 0xFF000000u) ++black;
            // Counts nearly opaque white with premultiplied alpha, where the colour channels equal
            // the alpha: at alpha 0xD9 the pixel is 0xD9D9D9D9.
            if (p >> 24 >= 0xD9 && (p & 0xFFFFFF) == (p >> 24) * 0x010101u) ++white;
            if ((p >> 16 & 0xFF) > (p & 0xFF) + 20) ++red;
        }
    EXPECT_GT(black, 40);
    EXPECT_GT(white, 20);
    EXPECT_EQ(red, 0);  // the caller's colour is not used
    EXPECT_EQ(ctx->pixelAt(119, 39), 0u);
    EXPECT_EQ(ctx->fillColor(), UIColor::redColor());

    // The raised forms draw only light and shadow copies, never an opaque face.
    auto raised = GraphicsContext::bitmapPixels(120, 40);
    drawVery3dAtPoint("IIII", *raised, {10, 5}, font);
    drawLittle3dAtPoint("IIII", *raised, {10, 5}, font);
    int inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            uint32_t a = raised->pixelAt(x, y) >> 24;
            // Both effects are drawn on top of each other here, and even their overlap must not
            // reach full opacity.
            EXPECT_LT(a, 255u);
            if (a > 0) ++inked;
        }
    EXPECT_GT(inked, 40);
}

}  // namespace
}  // namespace tw
