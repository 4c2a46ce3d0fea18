#include <gtest/gtest.h>

#include "_SharedCode/SettingsKeys.h"
#include "platform/ui/UIAlertView.h"
#include "shell/ShellFixture.h"

namespace tw::test {
namespace {

class ReviewPromptShellTest : public ShellTest {
protected:
    void backAndForth() {
        auto& app = platform::UIApplication::sharedApplication();
        app.enterBackground();
        advance(5);
        app.becomeActive();
    }
};

// Each return to the foreground counts a run 1 s later; the sixth asks for the rating.
TEST_F(ReviewPromptShellTest, SixthReturnToTheForegroundAsksAndEachReturnCounts) {
    launch();
    advance(2);
    EXPECT_EQ(setting(kReviewPromptCountKey), "");  // the launch itself counts nothing
    for (int run = 1; run <= 6; ++run) {
        SCOPED_TRACE(run);
        backAndForth();
        advance(0.9);
        EXPECT_FALSE(platform::UIAlertView::frontAlert());
        advance(0.1);
        EXPECT_EQ(setting(kReviewPromptCountKey), std::to_string(run));
        EXPECT_EQ(setting(kReviewResetKey), "300");
        auto alert = platform::UIAlertView::frontAlert();
        ASSERT_EQ(alert != nullptr, run == 6);
    }
    auto alert = platform::UIAlertView::frontAlert();
    EXPECT_EQ(alert->title(), "Enjoying Tidewater PRO?");
    ASSERT_TRUE(alert->pressButton("Remind me Later"));
    pumpMain();
    EXPECT_EQ(setting(kReviewPromptCountKey), "1");
    // Five returns later it asks again.
    for (int run = 2; run <= 6; ++run) {
        backAndForth();
        advance(1);
    }
    ASSERT_TRUE(platform::UIAlertView::frontAlert());
    EXPECT_EQ(platform::UIAlertView::frontAlert()->title(), "Enjoying Tidewater PRO?");
}

// Before system 4 there is no return to the foreground: the connect screen counts as it loads.
TEST_F(ReviewPromptShellTest, BeforeSystemFourTheConnectScreenCountsAtItsLoad) {
    launch(false, "3.1");
    advance(1);
    EXPECT_EQ(setting(kReviewPromptCountKey), "1");
    backAndForth();
    advance(1);
    EXPECT_EQ(setting(kReviewPromptCountKey), "1");
}

}  // namespace
}  // namespace tw::test
