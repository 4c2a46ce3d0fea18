/*
 * Exercises font lookup, text measuring, line breaking and drawing, mostly by comparing results
 * with each other instead of with fixed glyph sizes. The wrapping tests take their limits from
 * widthOf on the same font, so lines and sizeWithFont have to agree with it. Drawing goes to an
 * offscreen bitmap whose pixels are read back, and the last test repeats that on several threads
 * to show up state shared between calls.
 */
#include "platform/graphics/TextDrawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "platform/graphics/GraphicsContext.h"

namespace tw::platform {
namespace {

TEST(UIFont, FindsFacesByPlatformAndOwnNames) {
    struct Case {
        const char* name;
        bool found;
        bool bold;
    };
    const Case cases[] = {
        {"Helvetica", true, false}, {"Helvetica-Bold", true, true}, {"Courier-Bold", true, true},
        {"DejaVuSansMono", true, false}, {"Times-Roman", true, false}, {"Georgia-BoldItalic", true, true},
        {"Helvetica-Wide", false, false}, {"NoSuchFamily-Bold", false, false}, {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto font = UIFont::fontWithName(c.name, 14);
        ASSERT_EQ(font.has_value(), c.found);
        // The assertion above has already settled that a missing font is expected here, and the
        // checks below would read an empty optional.
        if (!font) continue;
        EXPECT_EQ(font->isBold(), c.bold);
        EXPECT_EQ(font->pointSize(), 14);
        // The font reports the name it was asked for, even if another face stands in for it.
        EXPECT_EQ(font->fontName(), c.name);
    }
    EXPECT_EQ(UIFont::fontWithName("Helvetica-Bold", 9)->familyName(), "Helvetica");
    EXPECT_TRUE(UIFont::boldSystemFontOfSize(12).isBold());
    EXPECT_FALSE(UIFont::systemFontOfSize(12).isBold());
}

TEST(TextDrawing, MeasuresGrowWithTextAndSize) {
    auto small = UIFont::systemFontOfSize(12), big = UIFont::systemFontOfSize(24);
    Size a = TextDrawing::sizeWithFont("Hello", small), b = TextDrawing::sizeWithFont("Hello", big);
    EXPECT_GT(a.width, 20);
    EXPECT_NEAR(b.width, 2 * a.width, 2);
    EXPECT_EQ(a.height, std::ceil(small.lineHeight()));
    EXPECT_GT(TextDrawing::sizeWithFont("Hello world", small).width, a.width);
    EXPECT_EQ(TextDrawing::sizeWithFont("", small), (Size{0, 0}));
    // Bold is wider than regular.
    EXPECT_GT(TextDrawing::widthOf("Hello", UIFont::boldSystemFontOfSize(12)), TextDrawing::widthOf("Hello", small));
}

TEST(TextDrawing, BreaksLinesAtWordsAndTruncates) {
    auto font = UIFont::systemFontOfSize(12);
    // The wider of the two expected lines sets the limit, so both pairs fit but a third word does
    // not.
    double word = std::max(TextDrawing::widthOf("alpha beta", font), TextDrawing::widthOf("gamma delta", font));
    auto wrapped = TextDrawing::lines("alpha beta gamma delta", font, word + 1, LineBreakMode::WordWrap);
    EXPECT_EQ(wrapped, (std::vector<std::string>{"alpha beta", "gamma delta"}));
    auto hard = TextDrawing::lines("one\ntwo", font, 500, LineBreakMode::WordWrap);
    EXPECT_EQ(hard, (std::vector<std::string>{"one", "two"}));
    // The limit is exactly five letters wide, so a text that just fills the line counts as
    // fitting, and a word too long for a line is split inside.
    auto longWord = TextDrawing::lines("abcdefghijklmnop", font, TextDrawing::widthOf("abcde", font), LineBreakMode::WordWrap);
    ASSERT_GT(longWord.size(), 2u);
    EXPECT_EQ(longWord[0], "abcde");

    double narrow = TextDrawing::widthOf("alpha b", font);
    // The three bytes are the UTF-8 ellipsis. Its own width counts towards the limit, so more text
    // has to go than the overflow alone.
    auto tail = TextDrawing::lines("alpha beta gamma", font, narrow, LineBreakMode::TailTruncation);
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_TRUE(tail[0].ends_with("\xE2\x80\xA6"));
    EXPECT_LE(TextDrawing::widthOf(tail[0], font), narrow);
    auto head = TextDrawing::lines("alpha beta gamma", font, TextDrawing::widthOf("alpha beta", font),
                                   LineBreakMode::HeadTruncation);
    EXPECT_TRUE(head[0].starts_with("\xE2\x80\xA6"));
    EXPECT_TRUE(head[0].ends_with("gamma")) << head[0];

    // Two lines of room: words wrap and the second line shown is cut short.
    Size box{word + 1, font.lineHeight() * 2};
    // The height stops at the two lines the box holds, although the text would need more.
    Size used = TextDrawing::sizeWithFont("alpha beta gamma delta epsilon zeta", font, box, LineBreakMode::WordWrap);
    EXPECT_EQ(used.height, std::ceil(font.lineHeight() * 2));
    EXPECT_LE(used.width, box.width);
}

TEST(TextDrawing, WrappedLinesKeepEveryCharacterAndStayInWidth) {
    auto font = UIFont::systemFontOfSize(11);
    std::string text;
    // Word i has 1 + i % 9 letters: i = 10 gives "kk ", i = 97 gives eight t's joined to "été ".
    // The accented letters take two bytes each, so bytes and characters do not line up.
    for (int i = 0; i < 3000; ++i) text += std::string(1 + i % 9, static_cast<char>('a' + i % 26)) + (i % 97 ? " " : "\u00e9t\u00e9 ");
    text += std::string(300, 'w');  // one word wider than any line
    const double width = 120;
    auto wrapped = TextDrawing::lines(text, font, width, LineBreakMode::WordWrap);
    std::string joined, original;
    for (const auto& line : wrapped) {
        EXPECT_LE(TextDrawing::widthOf(line, font), width + 1e-6) << line;
        // Spaces are left out on both sides because a break may swallow them. All other bytes must
        // come back in order, none lost or repeated.
        for (char ch : line)
            if (ch != ' ') joined += ch;
    }
    for (char ch : text)
        if (ch != ' ') original += ch;
    EXPECT_EQ(joined, original);
    EXPECT_GT(wrapped.size(), 100u);
}

TEST(TextDrawing, DrawsInFillColourWhereAligned) {
    auto font = UIFont::boldSystemFontOfSize(20);
    auto ctx = GraphicsContext::bitmapPixels(200, 40);
    ctx->setFillColor(UIColor::redColor());
    Size used = TextDrawing::drawInRect(*ctx, "MM", {0, 0, 200, 40}, font, LineBreakMode::WordWrap, TextAlignment::Right);
    auto inked = [&](int x0, int x1) {
        int n = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = x0; x < x1; ++x) {
                uint32_t p = ctx->pixelAt(x, y);
                // Glyph edges are only partly covered and hold blended values, so just the fully
                // opaque pixels are compared and counted.
                if (p >> 24 == 255) {
                    EXPECT_EQ(p, 0xFFFF0000u);
                    ++n;
                }
            }
        return n;
    };
    // The width is cut to a whole number, so one more column is left out as slack: a width of 34.6
    // checks columns 0 to 164 for ink.
    EXPECT_EQ(inked(0, 200 - static_cast<int>(used.width) - 1), 0);
    EXPECT_GT(inked(200 - static_cast<int>(used.width), 200), 50);
}

// Site icons are drawn on a worker while the main thread lays out text.
TEST(TextDrawing, SameResultsFromSeveralThreads) {
    // Each call makes its own context and looks the font up again, so threads can meet only in
    // what the font and drawing code share.
    auto render = [] {
        auto ctx = GraphicsContext::bitmapPixels(80, 20);
        TextDrawing::drawAtPoint(*ctx, "Tidewater", {2, 2}, UIFont::fontWithName("Courier-Bold", 13).value());
        return ctx->makeImage()->pixels();
    };
    const auto expected = render();
    std::vector<std::thread> threads;
    std::vector<int> same(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread adds to its own int, which needs no lock; the counts are read only after
            // every join.
            for (int i = 0; i < 25; ++i) same[t] += render() == expected;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(same, std::vector<int>(4, 25));
}

}  // namespace
}  // namespace tw::platform
