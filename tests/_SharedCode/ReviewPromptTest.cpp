/*
 * Checks when a review prompt asks, what its buttons do to the stored run counter, and which
 * address it opens. Each check makes a new prompt, which resets the counter if the stored version
 * is lower than the given one, adds one run, and asks when the count equals the run number. The
 * counter lives in the user defaults and so carries over between prompts, which lets the table
 * stand in for earlier runs by storing strings there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "_SharedCode/MyReviewPrompt.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

using platform::UIAlertView;
using platform::UserDefaults;

class ReviewPromptTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        UIAlertView::dismissAllForTesting();
        platform::UIApplication::resetForTesting();
    }
    // Alerts are taken down and waiting main loop work is run before the sandbox goes.
    void TearDown() override {
        UIAlertView::dismissAllForTesting();
        pumpMain();
        SandboxTest::TearDown();
    }
    // One check of the connect screen: a new prompt, the reset for version 300, one counted run.
    bool run() {
        // This local pointer goes on return while the alert stays up, and the alert's buttons must
        // still work after that.
        auto prompt = MyReviewPrompt::make();
        prompt->resetRunCount(0, 300);
        prompt->maybeShowReviewPrompt("Tidewater PRO", kTidewaterStoreID, 6);
        pumpMain();
        return UIAlertView::frontAlert() != nullptr;
    }
    static int count() { return UserDefaults::standard().integerForKey(kReviewPromptCountKey); }
};

TEST_F(ReviewPromptTest, AsksOnTheSixthRunAndRemindMeLaterAsksFiveRunsLater) {
    // The first run resets to 0 and counts 1, so run 6 reaches 6. The reminder button takes off 5,
    // leaving 1, and five more runs reach 6 again at 11 and then at 16; the next would be 21, past
    // the loop.
    std::vector<int> askedOn;
    for (int i = 1; i <= 20; ++i) {
        if (!run()) continue;
        askedOn.push_back(i);
        auto alert = UIAlertView::frontAlert();
        EXPECT_EQ(alert->title(), "Enjoying Tidewater PRO?");
        EXPECT_EQ(alert->message(),
                  "If so, please rate with 5 stars in the App Store so we can keep the updates coming!");
        EXPECT_EQ(alert->buttonTitles(),
                  (std::vector<std::string>{"Don't Ask Again", "\u2605 Yes, Rate It \u2605", "Remind me Later"}));
        EXPECT_EQ(count(), 6);
        ASSERT_TRUE(alert->pressButton("Remind me Later"));
        EXPECT_EQ(count(), 1);
    }
    EXPECT_EQ(askedOn, (std::vector<int>{6, 11, 16}));
    EXPECT_EQ(UserDefaults::standard().stringForKey(kReviewResetKey), "300");
    EXPECT_EQ(UserDefaults::standard().stringForKey(kFBPromptCountKey), "0");
}

TEST_F(ReviewPromptTest, CounterTable) {
    struct Case {
        std::string storedReset;  // "" unset
        std::string storedCount;
        int resetCount, resetVersion, runNumber;
        // Otherwise the index of the button to press, in the order of the titles: 0 stops the
        // asking, 1 rates, 2 asks later.
        int answer;  // -1 none
        bool asks;
        int countAfter;
        // "1" after the first or second button; asking later leaves the key unset, which reads as
        // an empty string.
        std::string showAfter;
    };
    // In the last row 299 is below 300, so the counter becomes 4, this run makes it 5, which
    // equals the run number, and asking later leaves 5 - 5 = 0. With 2 stored and run number 3, 3
    // - 5 would be -2 and is held at 0.
    const std::vector<Case> cases = {
        {"", "", 0, 300, 6, -1, false, 1, ""},          // first run of the version resets to 0, then counts
        {"", "41", 0, 300, 6, -1, false, 1, ""},        // an old counter is reset
        {"300", "41", 0, 300, 6, -1, false, 42, ""},    // same version: left alone, still counted
        {"450", "2", 0, 300, 6, -1, false, 3, ""},      // a higher stored version: left alone
        {"300", "5", 0, 300, 6, 0, true, 6, "1"},       // "Don't Ask Again"
        {"300", "5", 0, 300, 6, 1, true, 6, "1"},       // rate it
        {"300", "5", 0, 300, 6, 2, true, 1, ""},        // remind me later: 6 - 5
        {"300", "2", 0, 300, 3, 2, true, 0, ""},        // remind me later below 5 stops at 0
        {"300", "6", 0, 300, 6, -1, false, 7, ""},      // past the run number: counted, not asked
        {"299", "9", 4, 300, 5, 2, true, 0, ""},        // reset to 4, fifth run asks, 5 - 5
    };
    for (const Case& c : cases) {
        auto& d = UserDefaults::standard();
        // The three keys are removed so that no row sees what the one before it stored; an empty
        // string in the table then leaves its key unset.
        d.removeObjectForKey(kReviewResetKey);
        d.removeObjectForKey(kReviewPromptCountKey);
        d.removeObjectForKey(kShowReviewPromptKey);
        if (!c.storedReset.empty()) d.setObject(c.storedReset, kReviewResetKey);
        if (!c.storedCount.empty()) d.setObject(c.storedCount, kReviewPromptCountKey);
        // Empties the list of opened addresses, so the count checked below belongs to this row.
        platform::UIApplication::resetForTesting();
        {
            auto prompt = MyReviewPrompt::make();
            prompt->resetRunCount(c.resetCount, c.resetVersion);
            prompt->maybeShowReviewPrompt("Tidewater PRO", 1234, c.runNumber);
        }
        pumpMain();
        auto alert = UIAlertView::frontAlert();
        EXPECT_EQ(alert != nullptr, c.asks) << c.storedReset << "/" << c.storedCount;
        if (alert && c.answer >= 0) {
            ASSERT_TRUE(alert->pressButton(c.answer));
        }
        pumpMain();
        EXPECT_EQ(d.stringForKey(kReviewPromptCountKey), std::to_string(c.countAfter)) << c.storedCount;
        EXPECT_EQ(d.stringForKey(kShowReviewPromptKey), c.showAfter) << c.storedCount;
        auto opened = platform::UIApplication::sharedApplication().openedURLs();
        EXPECT_EQ(opened.size(), c.answer == 1 ? 1u : 0u);
        if (c.answer == 1) {
            EXPECT_EQ(opened[0], "https://store.tidewater-app.example/app/id1234?action=write-review");
        }
        // An alert left up would be taken for the next row's.
        UIAlertView::dismissAllForTesting();
    }
}

}  // namespace
}  // namespace tw::test
