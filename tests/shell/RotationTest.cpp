/*
 * Checks what a phone does with an editor when the device turns: the delegate takes it out of the
 * Files navigation stack, shows it in a landscape holder presented over the tab bar, and puts it
 * back on the return turn. The fixture launches the app and lets the clock run before each test,
 * and a simulated driver makes the turns. The second test checks that a tab without such a screen
 * refuses to rotate.
 */
#include <gtest/gtest.h>

#include "platform/ui/Driver.h"
#include "shell/ShellFixture.h"

namespace tw::test {
namespace {

class RotationTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        launch();
        advance(1.0);
        advance(1.0);
    }
};

TEST_F(RotationTest, PhoneLiftsAnEditorIntoTheLandscapeHolderOnceAndPutsItBack) {
    auto editor = std::make_shared<FakeEditor>("notes.txt");
    delegate->tabBarController()->setSelectedIndex(1);
    delegate->navigationControllerFilesReveal()->pushViewController(editor, false);
    pumpMain();
    auto* stack = delegate->navigationControllerFiles();
    EXPECT_TRUE(delegate->allowLandscapeView());
    // 26 is 2 + 8 + 16: UIKit's portrait bit, which is all the other test gets, plus its two
    // landscape bits.
    EXPECT_EQ(delegate->supportedInterfaceOrientationsForWindow(), 26);

    platform::Driver driver(delegate->window());
    ASSERT_TRUE(driver.rotate(platform::UIInterfaceOrientationLandscapeLeft)) << driver.lastError();
    // Read before the clock moves on, because the turn back must restore exactly this frame.
    platform::Rect before = editor->view()->frame();  // in its tab, laid out sideways
    delegate->didRotateFromInterfaceOrientation(1);  // a second callback of the same turn
    delegate->landscapeView()->didRotateFromInterfaceOrientation(1);
    advance(0.01);
    advance(0.01);
    EXPECT_EQ(editor->parentViewController(), delegate->landscapeView());
    EXPECT_EQ(delegate->landscapeView()->childViewControllers().size(), 1u);
    EXPECT_EQ(stack->viewControllers().size(), 1u);  // popped once, the root stays
    EXPECT_EQ(delegate->tabBarController()->presentedViewController().get(), delegate->landscapeView());
    EXPECT_EQ(editor->view()->frame(), platform::Rect(0, 0, 568, 320));
    auto& animations = delegate->window()->layer().animations;
    auto expectFade = [&] {
        auto fade = animations.find("transitionRotateAnimation");
        ASSERT_NE(fade, animations.end());
        EXPECT_EQ(fade->second.type, "fade");
        EXPECT_EQ(fade->second.duration, 0.2);
        EXPECT_EQ(fade->second.timingFunction, "easeInEaseOut");
    };
    expectFade();
    // Emptied so that the second expectFade can only find a fade added by the turn back.
    animations.clear();
    ASSERT_FALSE(editor->frames.empty());
    EXPECT_EQ(editor->frames.back(), platform::Rect(0, 0, 568, 320));

    ASSERT_TRUE(driver.rotate(platform::UIInterfaceOrientationPortrait)) << driver.lastError();
    advance(0.01);
    advance(0.01);
    EXPECT_EQ(delegate->tabBarController()->presentedViewController(), nullptr);
    EXPECT_EQ(stack->topViewController(), editor.get());
    EXPECT_EQ(stack->viewControllers().size(), 2u);
    EXPECT_EQ(editor->view()->frame(), before);
    EXPECT_EQ(editor->frames.back(), before);
    EXPECT_EQ(editor->orientations.back(), 1);
    expectFade();
}

TEST_F(RotationTest, PhoneStaysPortraitWithoutAWideScreenInFront) {
    delegate->tabBarController()->setSelectedIndex(3);  // Transfers
    EXPECT_EQ(delegate->getCurTabViewController(), nullptr);
    EXPECT_FALSE(delegate->shouldAutorotateToInterfaceOrientation(platform::UIInterfaceOrientationLandscapeLeft));
    EXPECT_EQ(delegate->supportedInterfaceOrientationsForWindow(), 2);
    // Called directly, past the refusal above, it must still present nothing.
    delegate->rotisary();
    EXPECT_EQ(delegate->tabBarController()->presentedViewController(), nullptr);
}

}  // namespace
}  // namespace tw::test
