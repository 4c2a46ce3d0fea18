/*
 * Exercises the editor's extra key rows and the shake detector without an editor around them. Key
 * presses reach the test through the callback given to EditFileKeyboard, which reads the button's
 * tag: either a character code or one of the special tags. Row visibility is read back from the
 * four row views. The detector is fed timed samples, and its answers depend on the samples before
 * them.
 */
#include "editors/EditFileKeyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "editors/ShakeDetector.h"

namespace tw {
namespace {

using platform::UIButton;
using platform::UIView;

// Searches the row's direct subviews for an exact title and returns the first match, or nullptr.
// The row keeps ownership, so the pointer is good while the row holds the key.
UIButton* keyWithTitle(UIView& row, const std::string& title) {
    for (const auto& view : row.subviews())
        if (auto* key = dynamic_cast<UIButton*>(view.get()); key && key->titleForState(platform::UIControlStateNormal) == title)
            return key;
    return nullptr;
}

TEST(EditFileKeyboard, KeysReportTheirTagsAndTagsAreCharacters) {
    std::vector<int> pressed;
    EditFileKeyboard rows([&](UIButton* key) { pressed.push_back(key->tag()); });
    for (auto* row : {rows.keyboard1.get(), rows.keyboard2.get(), rows.keyboard1horiz.get(), rows.keyboard2horiz.get()}) {
        ASSERT_NE(keyWithTitle(*row, "tab"), nullptr);
        EXPECT_EQ(keyWithTitle(*row, "tab")->tag(), 9);
        EXPECT_EQ(keyWithTitle(*row, "shift")->tag(), EditFileKeyboard::kShiftTag);
        EXPECT_EQ(keyWithTitle(*row, "hide")->tag(), EditFileKeyboard::kHideTag);
    }
    // Shows keyboard1 first, so the keys tapped next are on a visible row.
    rows.showInitialRows(true, false);
    ASSERT_TRUE(keyWithTitle(*rows.keyboard1, "<")->tap());
    ASSERT_TRUE(keyWithTitle(*rows.keyboard1, "tab")->tap());
    ASSERT_TRUE(rows.reshowAccessory->tap());
    EXPECT_EQ(pressed, (std::vector<int>{'<', 9, EditFileKeyboard::kReshowTag}));
    EXPECT_EQ(EditFileKeyboard::characterForTag(9), u'\t');
    EXPECT_EQ(EditFileKeyboard::characterForTag(0x1F600 & 0xFFFF), u'\xF600') << "a tag is taken as 16 bits";
}

TEST(EditFileKeyboard, InitialRowsAndShift) {
    EditFileKeyboard rows([](UIButton*) {});
    // One mark per row, + for shown, in the order portrait normal, portrait shifted, landscape
    // normal, landscape shifted. "-+--" is thus the portrait shifted row alone.
    auto shown = [&] {
        std::string s;
        for (auto* row : {rows.keyboard1.get(), rows.keyboard2.get(), rows.keyboard1horiz.get(), rows.keyboard2horiz.get()})
            s += row->isHidden() ? '-' : '+';
        return s;
    };
    rows.showInitialRows(false, false);
    EXPECT_EQ(shown(), "---+") << "a phone starts on the landscape shifted row";
    rows.showInitialRows(true, true);
    EXPECT_EQ(shown(), "--+-");
    rows.showInitialRows(true, false);
    EXPECT_EQ(shown(), "+---");
    // The argument says whether the layout is landscape. Shifting twice in one orientation returns
    // to the row it started from.
    rows.shift(false);
    EXPECT_EQ(shown(), "-+--");
    rows.shift(false);
    EXPECT_EQ(shown(), "+---");
    rows.shift(true);
    EXPECT_EQ(shown(), "--+-") << "landscape: its normal row shows, the portrait rows hide";
    rows.shift(true);
    EXPECT_EQ(shown(), "---+");
}

TEST(ShakeDetector, OneActionPerShakeAndAtMostOnceIn0_4Seconds) {
    struct Sample {
        double x, y, z, time;
        bool acts;
    };
    // The action at 1.00 blocks the shake at 1.30, 0.30 s later, but not the one at 1.41, 0.41 s
    // later. The blocked shake does not restart the wait: 1.41 is just 0.11 s after it.
    const Sample samples[] = {
        {0, 0, -1, 0.00, false},   // rest
        {2.2, 2.0, -1, 1.00, true},  // a jolt
        {-2.2, -2.0, -1, 1.04, false},  // the jolt back, too soon
        {0, 0, -1, 1.08, false},
        {2.2, 2.0, -1, 1.30, false},  // a second shake within 0.4 s of the first action
        {0, 0, -1, 1.34, false},
        {2.5, 2.5, -1, 1.41, true},   // more than 0.4 s later
        {0.3, 0.2, -1, 3.00, false},  // a small movement
    };
    // One detector takes every row, so the samples must stay in time order and a changed row can
    // alter the answers after it.
    ShakeDetector detector;
    for (const auto& s : samples) {
        SCOPED_TRACE(s.time);
        EXPECT_EQ(detector.sample(s.x, s.y, s.z, s.time), s.acts);
    }
}

}  // namespace
}  // namespace tw
