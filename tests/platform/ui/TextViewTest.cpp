#include <gtest/gtest.h>

#include "support/UiTest.h"
#include "platform/ui/CommandInterpreter.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UTF16Offsets.h"

namespace tw::test {
namespace {

using platform::AttributedRun;
using platform::NSRange;
using platform::UIColor;
using platform::UITextView;

// "a", U+1F600 (4 bytes, 2 units), "e" + U+0301 + U+0323 (two combining marks: 1 + 2 + 2 bytes,
// 3 units), the French flag (two regional indicators: 8 bytes, 4 units), "é" (2 bytes, 1 unit).
const std::string kMixed = "a\xF0\x9F\x98\x80" "e\xCC\x81\xCC\xA3" "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7" "\xC3\xA9";

TEST(UTF16Offsets, IndexesConvertAtCharacterBoundaries) {
    EXPECT_EQ(platform::utf16Length(kMixed), 11u);
    struct Case {
        std::size_t units;
        std::size_t bytes;
    };
    // A second surrogate unit goes back to its pair's start; past the end, the end.
    const Case toBytes[] = {{0, 0}, {1, 1}, {2, 1}, {3, 5}, {4, 6}, {5, 8}, {6, 10}, {7, 10}, {8, 14},
                            {10, 18}, {11, 20}, {40, 20}};
    for (const auto& c : toBytes) EXPECT_EQ(platform::utf8OffsetOfUTF16(kMixed, c.units), c.bytes) << c.units;
    // A byte inside a sequence counts as the sequence's start.
    const Case toUnits[] = {{0, 0}, {1, 1}, {1, 4}, {3, 5}, {4, 6}, {4, 7}, {5, 8}, {6, 10}, {6, 13}, {8, 14},
                            {10, 18}, {10, 19}, {11, 20}, {11, 99}};
    for (const auto& c : toUnits) EXPECT_EQ(platform::utf16OffsetOfUTF8(kMixed, c.bytes), c.units) << c.bytes;
    // Broken bytes still count one unit each, so a damaged text never stalls the walk.
    EXPECT_EQ(platform::utf16Length("a\xFF\xC3"), 3u);
}

TEST(UTF16Offsets, ComposedCharactersHoldMarksPairsAndFlags) {
    struct Case {
        std::size_t index;
        NSRange range;
    };
    const Case cases[] = {{0, {0, 1}},  {1, {1, 2}},  {2, {1, 2}}, {3, {3, 3}}, {5, {3, 3}},
                          {6, {6, 4}},  {9, {6, 4}},  {10, {10, 1}}, {50, {10, 1}}};
    for (const auto& c : cases) EXPECT_EQ(platform::composedCharacterRange(kMixed, c.index), c.range) << c.index;
    EXPECT_EQ(platform::composedCharacterRange("", 0), (NSRange{0, 0}));
}

TEST(UITextView, ASelectionNeverSplitsACharacter) {
    struct Case {
        NSRange asked;  // bytes
        NSRange bytes;
        NSRange units;
    };
    // "a" U+1F600 "é" "b": bytes 0 | 1-4 | 5-6 | 7
    const Case cases[] = {
        {{2, 4}, {1, 4}, {1, 2}},   // both ends inside characters move to their starts
        {{6, 0}, {5, 0}, {3, 0}},
        {{0, 99}, {0, 8}, {0, 5}},  // clipped to the text
        {{99, 5}, {8, 0}, {5, 0}},
    };
    for (const auto& c : cases) {
        UITextView view;
        view.setText("a\xF0\x9F\x98\x80\xC3\xA9" "b");
        view.setSelectedRange(c.asked);
        EXPECT_EQ(view.selectedRange(), c.bytes) << c.asked.location << "," << c.asked.length;
        EXPECT_EQ(view.selectedRange16(), c.units) << c.asked.location << "," << c.asked.length;
    }
}

struct RunCase {
    const char* what;
    NSRange replace16;
    const char* typed;
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> runs;  // location, length in units
};

class TextViewOnScreen : public UiTest {
protected:
    // A text view on a shown screen, so that it takes typing.
    std::shared_ptr<UITextView> showTextView() {
        auto screen = std::make_shared<platform::UIViewController>();
        screen->setTitle("Editor");
        show(screen);
        auto view = std::make_shared<UITextView>(screen->view()->bounds());
        screen->view()->addSubview(view);
        return view;
    }
    // Types the case over "abc" red (0,3) and "def" blue (3,3); typed text in the typing style, if any.
    void expectRunsAfterTyping(const RunCase& c, const std::optional<AttributedRun>& typing) {
        SCOPED_TRACE(c.what);
        auto view = showTextView();
        view->setAttributedText({"abcdefgh", {{0, 3, UIColor::redColor(), std::nullopt, std::nullopt},
                                             {3, 3, UIColor::blueColor(), std::nullopt, std::nullopt}}});
        view->setTypingAttributes(typing);
        view->setSelectedRange16(c.replace16);
        ASSERT_TRUE(view->insertText(c.typed));
        EXPECT_EQ(view->text(), c.text);
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        for (const auto& r : view->styleRuns()) {
            runs.emplace_back(r.location, r.length);
            if (typing && *c.typed && r.location == c.replace16.location) { EXPECT_TRUE(r.color == typing->color); }
        }
        EXPECT_EQ(runs, c.runs);
    }
};

TEST_F(TextViewOnScreen, StyleRunsFollowTypingInUTF16Units) {
    // Before each case: "abc" red over 0,3 and "def" blue over 3,3, then a gap "gh" unstyled.
    const RunCase cases[] = {
        {"typed after a run takes its style", {3, 0}, "X", "abcXdefgh", {{0, 4}, {4, 3}}},
        {"typed inside a run widens it", {1, 0}, "XY", "aXYbcdefgh", {{0, 5}, {5, 3}}},
        {"typed at the start takes the first run's style", {0, 0}, "X", "Xabcdefgh", {{0, 4}, {4, 3}}},
        {"typed in the unstyled gap stays unstyled", {7, 0}, "X", "abcdefgXh", {{0, 3}, {3, 3}}},
        {"an emoji counts two units", {3, 0}, "\xF0\x9F\x98\x80", "abc\xF0\x9F\x98\x80" "defgh", {{0, 5}, {5, 3}}},
        {"a deletion across two runs shortens both", {2, 2}, "", "abefgh", {{0, 2}, {2, 2}}},
        {"a run deleted whole goes", {3, 3}, "", "abcgh", {{0, 3}}},
        {"a replacement over a boundary", {2, 3}, "XY", "abXYfgh", {{0, 4}, {4, 1}}},
    };
    for (const auto& c : cases) expectRunsAfterTyping(c, std::nullopt);
}

TEST_F(TextViewOnScreen, TypingAttributesGiveTypedTextARunOfItsOwn) {
    // Before each case: "abc" red over 0,3 and "def" blue over 3,3; typing is black.
    const RunCase cases[] = {
        {"typed after a run", {3, 0}, "X", "abcXdefgh", {{0, 3}, {3, 1}, {4, 3}}},
        {"typed inside a run splits it", {1, 0}, "XY", "aXYbcdefgh", {{0, 1}, {1, 2}, {3, 2}, {5, 3}}},
        {"typed at the start", {0, 0}, "X", "Xabcdefgh", {{0, 1}, {1, 3}, {4, 3}}},
        {"a replacement over a boundary", {2, 3}, "XY", "abXYfgh", {{0, 2}, {2, 2}, {4, 1}}},
        {"a deletion adds no run", {2, 2}, "", "abefgh", {{0, 2}, {2, 2}}},
    };
    for (const auto& c : cases)
        expectRunsAfterTyping(c, AttributedRun{0, 0, UIColor::blackColor(), std::nullopt, std::nullopt});
}

TEST(UITextView, AttributedRunsAreClippedToTheTextAndPlainTextDropsThem) {
    UITextView view;
    // "é" then U+1F600: 3 units. A run past the end goes, one over the end is cut.
    view.setAttributedText({"\xC3\xA9\xF0\x9F\x98\x80", {{1, 9, UIColor::redColor(), {}, {}}, {3, 2, {}, {}, {}}}});
    ASSERT_EQ(view.styleRuns().size(), 1u);
    EXPECT_EQ(view.styleRuns()[0].location, 1u);
    EXPECT_EQ(view.styleRuns()[0].length, 2u);
    EXPECT_EQ(view.attributedText().text, "\xC3\xA9\xF0\x9F\x98\x80");
    view.setText("plain");
    EXPECT_TRUE(view.styleRuns().empty());
}

// The keyboard's delete key at the console: a selection goes first, then whole characters before
// the cursor (an accent with its letter, a flag's two letters); nothing is edited when no text
// view is being edited.
TEST_F(TextViewOnScreen, BackspaceDeletesTheSelectionThenWholeCharactersBeforeTheCursor) {
    auto view = showTextView();
    // "ab", "e" with a combining acute, a flag (two regional indicators), "cd"
    const std::string accent = "e\xCC\x81", flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
    view->setText("ab" + accent + flag + "cd");
    platform::Driver driver(window.get());
    platform::CommandInterpreter console(driver);
    EXPECT_EQ(console.run("backspace").rfind("error: no field is being edited", 0), 0u);
    struct Case {
        const char* command;
        std::string text;
    };
    const Case cases[] = {
        {"select 8,1", "ab" + accent + flag + "d"},  // the selection alone
        {"backspace", "ab" + accent + "d"},         // the flag, whole
        {"backspace 2", "ad"},                      // the accented letter, then "b"
        {"backspace 5", "d"},                       // no more than there is
    };
    console.run("tap text 1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        if (std::string(c.command).rfind("select", 0) == 0) {
            console.run(c.command);
            console.run("backspace");
        } else {
            console.run(c.command);
        }
        EXPECT_EQ(view->text(), c.text);
    }
    EXPECT_EQ(view->selectedRange16(), (NSRange{0, 0}));
    EXPECT_EQ(console.run("backspace none").rfind("error: backspace takes a number of characters or \"all\"", 0), 0u);
    view->setText("typed");
    view->setSelectedRange16({5, 0});
    console.run("backspace all");
    EXPECT_EQ(view->text(), "");
}

TEST_F(TextViewOnScreen, TheConsoleShowsAndSetsTheSelectionWithTheRunsNearIt) {
    auto view = showTextView();
    // "<p>" blue in Courier, "Да" (two 2-byte letters) red on yellow, then 60 plain letters and
    // a green run far away from a selection at the start.
    const std::string text = "<p>\xD0\x94\xD0\xB0" + std::string(60, 'x') + "</p>";
    auto courier = platform::UIFont::fontWithName("Courier", 17);
    ASSERT_TRUE(courier);
    view->setAttributedText({text, {{0, 3, UIColor::blueColor(), courier, std::nullopt},
                                    {3, 2, UIColor::redColor(), std::nullopt, UIColor::yellowColor()},
                                    {65, 4, UIColor::greenColor(), std::nullopt, std::nullopt}}});
    platform::Driver driver(window.get());
    platform::CommandInterpreter console(driver);

    std::string shown = console.run("select 3,2");
    EXPECT_EQ(view->selectedRange(), (NSRange{3, 4}));
    EXPECT_NE(shown.find("selection 3,2 \"\xD0\x94\xD0\xB0\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("run 0,3 \"<p>\" colour #0000ff font Courier 17"), std::string::npos) << shown;
    EXPECT_NE(shown.find("run 3,2 \"\xD0\x94\xD0\xB0\" colour #ff0000 background #ffff00"), std::string::npos) << shown;
    // The green run lies over 32 units beyond the selection: not near it.
    EXPECT_EQ(shown.find("#00ff00"), std::string::npos) << shown;

    shown = console.run("select text 1 = 66");
    EXPECT_NE(shown.find("selection 66,0"), std::string::npos) << shown;
    EXPECT_NE(shown.find("run 65,4 \"</p>\" colour #00ff00"), std::string::npos) << shown;

    // Typing replaces the selection made from the console.
    console.run("select 3,2");
    console.run("type field 1 = Hi");
    EXPECT_EQ(view->text(), "<p>Hi" + std::string(60, 'x') + "</p>");

    for (const char* bad : {"select", "select two", "select 3 4", "select 1,2,3", "select nothing = 1"})
        EXPECT_EQ(console.run(bad).rfind("error:", 0), 0u) << bad;
}

}  // namespace
}  // namespace tw::test
