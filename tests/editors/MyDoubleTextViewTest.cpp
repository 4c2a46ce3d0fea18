#include "editors/MyDoubleTextView.h"

#include <gtest/gtest.h>

#include <memory>

#include "_SharedCode/MyRevealViewController.h"
#include "platform/ui/UIViewController.h"

namespace tw {
namespace {

using platform::NSRange;

// "a", U+1F600 (4 bytes, 2 units), "e" + U+0301 combining acute (1 + 2 bytes, 2 units), "é" (2 bytes, 1 unit).
const std::string kText = "a\xF0\x9F\x98\x80" "e\xCC\x81" "\xC3\xA9";

TEST(MyDoubleTextView, IndexesConvertBetweenUTF16UnitsAndUTF8Bytes) {
    EXPECT_EQ(MyDoubleTextView::utf16Length(kText), 6u);
    struct Case {
        std::size_t units;
        std::size_t bytes;
    };
    // Index 2 is the emoji's second unit: it goes to the emoji's start. Past the end: the end.
    const Case toBytes[] = {{0, 0}, {1, 1}, {2, 1}, {3, 5}, {4, 6}, {5, 8}, {6, 10}, {99, 10}};
    for (const auto& c : toBytes) EXPECT_EQ(MyDoubleTextView::utf8Offset(kText, c.units), c.bytes) << c.units;
    // A byte inside a sequence counts as that sequence's start.
    const Case toUnits[] = {{0, 0}, {1, 1}, {1, 3}, {3, 5}, {4, 6}, {4, 7}, {5, 8}, {6, 10}};
    for (const auto& c : toUnits) EXPECT_EQ(MyDoubleTextView::utf16Offset(kText, c.bytes), c.units) << c.bytes;
}

TEST(MyDoubleTextView, ComposedCharactersHoldTheirMarksAndPairs) {
    struct Case {
        std::size_t index;
        NSRange range;
    };
    const Case cases[] = {{0, {0, 1}}, {1, {1, 2}}, {2, {1, 2}}, {3, {3, 2}}, {4, {3, 2}}, {5, {5, 1}}, {50, {5, 1}}};
    for (const auto& c : cases)
        EXPECT_EQ(MyDoubleTextView::composedCharacterRange(kText, c.index), c.range) << c.index;
    EXPECT_EQ(MyDoubleTextView::composedCharacterRange("", 3), (NSRange{0, 0}));
}

TEST(MyDoubleTextView, SelectionsAndStyleRunsAreInUTF16Units) {
    MyDoubleTextView view({{0, 0}, {320, 400}}, true);
    view.setAttributedText({kText, {{1, 2, platform::UIColor(1, 0, 0, 1), std::nullopt, std::nullopt}}});
    ASSERT_EQ(view.styleRuns().size(), 1u);
    view.setSelectedRange16({1, 4});
    EXPECT_EQ(view.selectedRange(), (NSRange{1, 7}));
    EXPECT_EQ(view.selectedRange16(), (NSRange{1, 4}));
    // Plain text drops the styles that described the old one.
    view.setText("plain");
    EXPECT_TRUE(view.styleRuns().empty());
}

TEST(MyDoubleTextView, ATapWhileTheToolsPanelIsOpenClosesItInstead) {
    auto front = std::make_shared<platform::UIViewController>();
    auto reveal = std::make_shared<MyRevealViewController>(front);
    reveal->addBackViewController(std::make_shared<platform::UIViewController>());
    MyDoubleTextView view({{0, 0}, {320, 400}}, false);
    view.setParentViewController(front.get());
    reveal->showBackView();
    ASSERT_TRUE(reveal->isShowingBackView());
    EXPECT_FALSE(view.canBecomeFirstResponder());
    EXPECT_FALSE(reveal->isShowingBackView());
    EXPECT_TRUE(view.canBecomeFirstResponder());
}

}  // namespace
}  // namespace tw
