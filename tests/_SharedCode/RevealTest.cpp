/*
 * Tests a container that holds a front screen, here mostly a navigation stack, and a back screen
 * uncovered by sliding the front aside. Screens write their load and appearance calls into one
 * shared journal, so a test can compare the exact order across screens. During a slide the will
 * calls come at once and the did calls after the clock has run for 0.2 s. Clearing the journal
 * between phases leaves just the calls of the phase being checked.
 */
#include <gtest/gtest.h>

#include "_SharedCode/MyRevealViewController.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"
#include "support/TestSupport.h"
#include "support/UiTest.h"

namespace tw::test {
namespace {

using platform::Driver;
using platform::UINavigationController;
using Journal = std::vector<std::string>;

// The reveal notices go to events rather than the journal, so the exact journal comparisons stay
// about loading and appearing.
class EditorScreen : public JournalScreen, public RevealClient {
public:
    using JournalScreen::JournalScreen;
    void showingBackView() override { events.push_back("showing"); }
    void hidingBackView() override { events.push_back("hiding"); }
    void newOrientation(int o) override { events.push_back("orientation " + std::to_string(o)); }
    Journal events;
};

class RevealTest : public UiTest {
protected:
    // The nesting is root in nav in reveal, so the effect of a call on reveal can be checked on
    // nav directly. Showing it is left to the tests, as one of them pushes a screen first.
    void SetUp() override {
        UiTest::SetUp();
        root = std::make_shared<JournalScreen>("Root", &journal);
        nav = std::make_shared<UINavigationController>(root);
        reveal = std::make_shared<MyRevealViewController>(nav);
    }
    std::shared_ptr<JournalScreen> root;
    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<MyRevealViewController> reveal;
};

TEST_F(RevealTest, StackCallsPassToTheFrontStack) {
    show(reveal);
    auto a = std::make_shared<JournalScreen>("A", &journal);
    auto b = std::make_shared<JournalScreen>("B", &journal);
    reveal->pushViewController(a, false);
    reveal->pushViewController(b, false);
    EXPECT_EQ(reveal->viewControllers(), (std::vector<platform::UIViewControllerPtr>{root, a, b}));
    EXPECT_EQ(reveal->topViewController(), b.get());
    EXPECT_EQ(reveal->rootViewController(), root.get());
    EXPECT_EQ(reveal->popViewControllerAnimated(false), b);
    // b goes back on so that popping to the root removes two screens, returned from the lower to
    // the upper.
    reveal->pushViewController(b, false);
    EXPECT_EQ(reveal->popToRootViewControllerAnimated(false), (std::vector<platform::UIViewControllerPtr>{a, b}));
    EXPECT_EQ(nav->topViewController(), root.get());

    EXPECT_TRUE(reveal->isToolbarHidden());
    reveal->setToolbarHidden(false, false);
    EXPECT_FALSE(nav->isToolbarHidden());
    // Compared by address: it is the front stack's own toolbar, not a copy.
    EXPECT_EQ(reveal->toolbar(), &nav->toolbar());

    struct Delegate : platform::UINavigationControllerDelegate {} delegate;
    reveal->setDelegate(&delegate);
    EXPECT_EQ(nav->delegate(), &delegate);

    // A plain front screen answers for itself.
    auto plain = std::make_shared<JournalScreen>("Plain", &journal);
    // With no navigation stack in front there is nothing to push onto, so a pop returns null even
    // right after a push.
    MyRevealViewController single(plain);
    EXPECT_EQ(single.topViewController(), plain.get());
    EXPECT_EQ(single.rootViewController(), plain.get());
    single.pushViewController(a, false);
    EXPECT_EQ(single.popViewControllerAnimated(false), nullptr);
}

TEST_F(RevealTest, BackScreenSlidesInOnceAndATapOnTheFrontHidesIt) {
    platform::Clock::useManual();
    auto editor = std::make_shared<EditorScreen>("Editor", &journal);
    nav->pushViewController(editor, false);
    show(reveal);
    auto options = std::make_shared<JournalScreen>("Options", &journal);
    reveal->addBackViewController(options);
    auto caption = std::make_shared<platform::UILabel>();
    caption->setText("Font size");
    options->view()->addSubview(caption);
    // Loading a view logs an entry of its own, which would upset the exact comparison below.
    journal.clear();

    reveal->showBackView();
    reveal->showBackView();  // already out: nothing more
    platform::UIView& front = *nav->view();
    // The front moves 260 to the left and the back takes the strip it frees: x is 320 - 260 = 60,
    // and the width 260. One recognizer, one notice and one willAppear show that the second call
    // added nothing.
    EXPECT_EQ(front.frame().origin.x, -260);
    EXPECT_EQ(front.gestureRecognizers().size(), 1u);
    EXPECT_EQ(options->view()->frame(), (platform::Rect{60, 0, 260, 568}));
    EXPECT_NE(reveal->shadowView(), nullptr);
    EXPECT_TRUE(reveal->showingBackView());
    // The editor is on top of nav, so the notice gets through the stack to the screen in view.
    EXPECT_EQ(editor->events, Journal{"showing"});
    EXPECT_EQ(journal, Journal{"Options willAppear"});
    Driver driver(window.get());
    driver.advance(0.2);
    EXPECT_EQ(journal, (Journal{"Options willAppear", "Options didAppear"}));
    EXPECT_NE(driver.render().find("Font size"), std::string::npos);

    journal.clear();
    // Performs the tap's action without a touch. The front's frame and its recognizer change at
    // once, while the did call follows when the clock has moved.
    front.gestureRecognizers().front()->perform();
    EXPECT_EQ(front.frame().origin.x, 0);
    EXPECT_TRUE(front.gestureRecognizers().empty());
    EXPECT_FALSE(reveal->isShowingBackView());
    driver.advance(0.2);
    EXPECT_EQ(journal, (Journal{"Options willDisappear", "Options didDisappear"}));
    EXPECT_EQ(reveal->shadowView(), nullptr);
    EXPECT_EQ(editor->events, (Journal{"showing", "hiding"}));
    EXPECT_EQ(driver.render().find("Font size"), std::string::npos);

    journal.clear();
    reveal->hideBackView();  // hidden already: the back screen hears nothing
    // Both toggles happen before the clock moves, so willDisappear comes ahead of didAppear, and
    // the two did calls follow at the end in the order the slides began.
    reveal->showOrHideBackView();
    reveal->showOrHideBackView();
    driver.advance(0.2);
    EXPECT_EQ(journal, (Journal{"Options willAppear", "Options willDisappear", "Options didAppear", "Options didDisappear"}));
}

TEST_F(RevealTest, AppearanceAndOrientationReachFrontAndBack) {
    auto editor = std::make_shared<EditorScreen>("Editor", &journal);
    auto backPanel = std::make_shared<EditorScreen>("Panel", &journal);
    MyRevealViewController* r = nullptr;
    auto wrapper = std::make_shared<MyRevealViewController>(editor);
    r = wrapper.get();
    r->addBackViewController(backPanel);
    journal.clear();
    window->setRootViewController(wrapper);
    window->makeKeyAndVisible();
    // The front comes before the back in both rounds, and the back screen is told even though
    // showBackView has not been called.
    EXPECT_EQ(journal, (Journal{"Editor willAppear", "Panel willAppear", "Editor didAppear", "Panel didAppear"}));
    r->newOrientation(3);
    EXPECT_EQ(editor->events, Journal{"orientation 3"});
    EXPECT_EQ(backPanel->events, Journal{"orientation 3"});
}

TEST_F(RevealTest, ABackScreenAddedOnScreenAppearsAndReplacesTheOneBefore) {
    show(reveal);
    auto first = std::make_shared<JournalScreen>("First", &journal);
    reveal->addBackViewController(first);
    auto panel = std::make_shared<JournalScreen>("Panel", &journal);
    auto panelStack = std::make_shared<UINavigationController>(panel);
    reveal->addBackViewController(panelStack);
    // The first screen goes through both disappear calls before the second one is loaded, so their
    // appearances do not overlap. Both are told they appear as soon as they are added, without a
    // slide.
    EXPECT_EQ(journal, (Journal{"First load", "First willAppear", "First didAppear", "First willDisappear",
                                "First didDisappear", "Panel load", "Panel willAppear", "Panel didAppear"}));
    EXPECT_EQ(first->parentViewController(), nullptr);
    EXPECT_EQ(first->view()->superview(), nullptr);
    // The stack inside the panel now knows it is shown: a screen pushed and popped there is told.
    journal.clear();
    auto chooser = std::make_shared<JournalScreen>("Chooser", &journal);
    panelStack->pushViewController(chooser, false);
    panelStack->popViewControllerAnimated(false);
    EXPECT_EQ(journal, (Journal{"Chooser load", "Panel willDisappear", "Chooser willAppear", "Panel didDisappear", "Chooser didAppear",
                                "Chooser willDisappear", "Panel willAppear", "Chooser didDisappear", "Panel didAppear"}));
}

}  // namespace
}  // namespace tw::test
