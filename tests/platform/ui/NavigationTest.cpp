/*
 * Checks how the navigation, tab bar and split controllers change screens: which appearance and
 * rotation callbacks reach which screen, in what order, and whose views are in the window. The
 * journal screens write their callbacks into one shared journal, so the order between different
 * screens can be compared as a single list. A test clears the journal, makes one change and
 * compares the result. Animated changes finish only when the main loop is run, so those tests run
 * it before they look at the end state.
 */
#include <gtest/gtest.h>

#include <functional>

#include "support/UiTest.h"
#include "platform/Device.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UISplitViewController.h"
#include "platform/ui/UITabBarController.h"

namespace tw::test {
namespace {

using platform::UINavigationController;
using Journal = std::vector<std::string>;

// Adds nothing of its own; the journal, the window and show() come from the base fixture.
class NavigationTest : public UiTest {};

TEST_F(NavigationTest, PushPopAndPopToRootSendAppearanceInPlatformOrder) {
    auto a = std::make_shared<JournalScreen>("A", &journal);
    auto nav = std::make_shared<UINavigationController>(a);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // The view is loaded before the first appearance call, and becoming visible without animation
    // completes in the same call.
    EXPECT_EQ(journal, (Journal{"A load", "A willAppear", "A didAppear"}));

    auto b = std::make_shared<JournalScreen>("B", &journal);
    auto c = std::make_shared<JournalScreen>("C", &journal);
    journal.clear();
    nav->pushViewController(b, false);
    // The calls interleave: both "will" calls come before both "did" calls, and the leaving screen
    // goes first in each pair.
    EXPECT_EQ(journal, (Journal{"B load", "A willDisappear", "B willAppear", "A didDisappear", "B didAppear"}));

    // An animated push ends on a later turn of the main loop.
    journal.clear();
    nav->pushViewController(c, true);
    // Only the first half has happened when the animated push returns. The journal is not cleared
    // before the next check, so that one proves that the "did" calls are added later and nothing
    // is repeated.
    EXPECT_EQ(journal, (Journal{"C load", "B willDisappear", "C willAppear"}));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(journal, (Journal{"C load", "B willDisappear", "C willAppear", "B didDisappear", "C didAppear"}));
    EXPECT_EQ(c->navigationController(), nav.get());

    journal.clear();
    auto popped = nav->popViewControllerAnimated(false);
    EXPECT_EQ(popped, c);
    // There is no "B load" here: B kept its view while it was covered.
    EXPECT_EQ(journal, (Journal{"C willDisappear", "B willAppear", "C didDisappear", "B didAppear"}));
    EXPECT_EQ(c->navigationController(), nullptr);

    nav->pushViewController(c, false);
    journal.clear();
    auto gone = nav->popToRootViewControllerAnimated(false);
    // The removed screens come back from the lowest to the highest, and the root is not among
    // them.
    EXPECT_EQ(gone, (std::vector<platform::UIViewControllerPtr>{b, c}));
    // Only the top screen leaves the screen; B was not showing.
    EXPECT_EQ(journal, (Journal{"C willDisappear", "A willAppear", "C didDisappear", "A didAppear"}));
    EXPECT_EQ(nav->topViewController(), a.get());
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);  // the root stays
}

// A screen taken off the stack takes its view out of the window, whichever way it leaves: a view
// left behind would keep its recognisers and controls reachable after the screen is gone. Pushed
// again, it shows.
TEST_F(NavigationTest, ScreensTakenOffTheStackTakeTheirViewsWithThemAndShowWhenPushedAgain) {
    using Stack = std::vector<platform::UIViewControllerPtr>;
    // One way of taking screens off a stack of A, B and C. The function performs the removal and
    // returns the screens that left, in stack order; the indexes say which ones these must be.
    struct Case {
        const char* name;
        std::function<Stack(UINavigationController&, const Stack&)> remove;
        std::vector<std::size_t> removed;  // indexes into A, B, C, D
    };
    const Case cases[] = {
        {"popViewController", [](UINavigationController& nav, const Stack&) { return Stack{nav.popViewControllerAnimated(true)}; }, {2}},
        {"popToViewController", [](UINavigationController& nav, const Stack& s) { return nav.popToViewController(s[1].get(), true); }, {2}},
        {"popToRootViewController", [](UINavigationController& nav, const Stack&) { return nav.popToRootViewControllerAnimated(true); }, {1, 2}},
        {"setViewControllers", [](UINavigationController& nav, const Stack& s) {
             // A stays, D becomes the new top, and B and C drop out. The removed screens are not
             // taken from the call but listed by hand, so for this case the checks on their views
             // are the ones that count.
             nav.setViewControllers({s[0], s[3]}, true);
             return Stack{s[1], s[2]};
         }, {1, 2}},
    };
    // Each case gets new screens and a new controller, so no view state carries over from the case
    // before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Stack s{std::make_shared<JournalScreen>("A", &journal), std::make_shared<JournalScreen>("B", &journal),
                      std::make_shared<JournalScreen>("C", &journal), std::make_shared<JournalScreen>("D", &journal)};
        auto nav = std::make_shared<UINavigationController>(s[0]);
        show(nav);
        nav->pushViewController(s[1], false);
        nav->pushViewController(s[2], false);
        // Makes sure that C really is in the window first; otherwise its absence after the removal
        // would prove nothing.
        ASSERT_TRUE(s[2]->view()->isDescendantOf(window.get()));

        Stack gone = c.remove(*nav, s);
        // All four removals are animated, so the leaving view may stay in place until the loop has
        // run.
        platform::RunLoop::main().runPending();
        // Stops the test on a mismatch, since the loop below uses the same index for both lists.
        ASSERT_EQ(gone.size(), c.removed.size());
        for (std::size_t i = 0; i < gone.size(); ++i) {
            EXPECT_EQ(gone[i], s[c.removed[i]]);
            EXPECT_EQ(gone[i]->view()->superview(), nullptr) << gone[i]->title();
            EXPECT_FALSE(gone[i]->view()->isDescendantOf(window.get())) << gone[i]->title();
        }
        // The new top is B, B, A and D for the four cases in turn. The plain pointer stays valid
        // after the push below because the list s still owns every screen.
        auto* top = nav->topViewController();
        EXPECT_TRUE(top->view()->isDescendantOf(window.get()));

        // C is among the removed screens in all four cases, so it can be pushed again in each.
        nav->pushViewController(s[2], false);
        EXPECT_EQ(nav->topViewController(), s[2].get());
        EXPECT_EQ(s[2]->view()->superview(), nav->view().get());
        EXPECT_TRUE(s[2]->view()->isDescendantOf(window.get()) && s[2]->view()->isVisibleOnScreen());
        // Only the top screen's view stays in the window: the screen just covered has left it,
        // though it is still on the stack.
        EXPECT_FALSE(top->view()->isDescendantOf(window.get()));
    }
}

TEST_F(NavigationTest, StackOffScreenChangesWithoutCallbacksAndShowsItsTopLater) {
    auto a = std::make_shared<JournalScreen>("A", &journal);
    auto b = std::make_shared<JournalScreen>("B", &journal);
    auto nav = std::make_shared<UINavigationController>(a);
    auto other = std::make_shared<JournalScreen>("Other", &journal);
    auto tabs = std::make_shared<platform::UITabBarController>();
    tabs->setViewControllers({other, nav});
    show(tabs);

    nav->pushViewController(b, false);
    // A push in a tab that is not selected does not even load B's view.
    EXPECT_EQ(journal, Journal{});
    EXPECT_TRUE(tabs->tapTab(1));
    // Selecting the tab shows the top of its stack directly. B loads now, and A, which lies below
    // it, has neither loaded nor appeared.
    EXPECT_EQ(journal, (Journal{"B load", "Other willDisappear", "B willAppear", "Other didDisappear", "B didAppear"}));
    // Tapping the selected tab again returns its stack to the root.
    journal.clear();
    EXPECT_TRUE(tabs->tapTab(1));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(nav->topViewController(), a.get());
    // A is loaded only here, since this is the first time that it is shown.
    EXPECT_EQ(journal, (Journal{"A load", "B willDisappear", "A willAppear", "B didDisappear", "A didAppear"}));
}

TEST_F(NavigationTest, ModalPresentAndDismissCoverTheScreenBelow) {
    auto a = std::make_shared<JournalScreen>("A", &journal);
    auto nav = std::make_shared<UINavigationController>(a);
    show(nav);
    auto m = std::make_shared<JournalScreen>("M", &journal);
    bool presented = false;
    EXPECT_TRUE(a->presentViewController(m, true, [&] { presented = true; }));
    // The covered screen gets the same calls as in a push, and the "did" half waits for the loop
    // in the same way, as does the completion block.
    EXPECT_EQ(journal, (Journal{"M load", "A willDisappear", "M willAppear"}));
    EXPECT_FALSE(presented);
    platform::RunLoop::main().runPending();
    EXPECT_TRUE(presented);
    // A asked for the presentation, but its container carries it out: the navigation controller is
    // the presenter and holds the presented screen.
    EXPECT_EQ(m->presentingViewController(), nav.get());
    EXPECT_EQ(nav->presentedViewController(), m);
    // A second presentation while one is up is refused.
    EXPECT_FALSE(a->presentViewController(std::make_shared<JournalScreen>("X", &journal), false));

    journal.clear();
    m->dismissModalViewControllerAnimated(false);  // the presented screen dismisses itself
    // A kept its view under the modal screen, so it reappears without a second load.
    EXPECT_EQ(journal, (Journal{"M willDisappear", "A willAppear", "M didDisappear", "A didAppear"}));
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

TEST_F(NavigationTest, RotationAskedOfTheTopScreenAndDeliveredToShownScreens) {
    auto a = std::make_shared<JournalScreen>("A", &journal);
    auto b = std::make_shared<JournalScreen>("B", &journal);
    auto nav = std::make_shared<UINavigationController>(a);
    show(nav);
    nav->pushViewController(b, false);
    journal.clear();

    b->allowRotation = false;
    // The refusal comes before any callback, so the journal stays empty and no screen has to undo
    // a rotation.
    EXPECT_FALSE(window->rotateTo(platform::UIInterfaceOrientationLandscapeLeft));
    EXPECT_EQ(journal, Journal{});
    b->allowRotation = true;
    a->allowRotation = false;  // not asked: only the top screen decides
    EXPECT_TRUE(window->rotateTo(platform::UIInterfaceOrientationLandscapeLeft));
    // "willRotate" logs the new orientation, 4 for landscape left, and "didRotate" the old one, 1
    // for portrait. A is covered by B and hears nothing.
    EXPECT_EQ(journal, (Journal{"B willRotate 4", "B didRotate 1"}));
    // The long side of the screen is now its width, and the navigation controller's view has
    // followed the window.
    EXPECT_EQ(window->bounds().width(), 568);
    EXPECT_EQ(nav->view()->bounds().width(), 568);
}

TEST_F(NavigationTest, SplitShowsBothPanesAndLaysThemOutOnRotation) {
    // The device is switched before the new window is made, and that window replaces the
    // fixture's; the frames below add up to the tablet's 768 by 1024.
    platform::Device::setCurrent(platform::DeviceInfo::tabletDevice());
    window = std::make_shared<platform::UIWindow>();
    auto master = std::make_shared<JournalScreen>("Master", &journal);
    auto detail = std::make_shared<JournalScreen>("Detail", &journal);
    auto split = std::make_shared<platform::UISplitViewController>();
    split->setViewControllers(master, detail);
    window->setRootViewController(split);
    window->makeKeyAndVisible();
    // Both panes are on screen together, so each step reaches the master and then the detail
    // before the next step begins.
    EXPECT_EQ(journal, (Journal{"Master load", "Detail load", "Master willAppear", "Detail willAppear", "Master didAppear",
                                "Detail didAppear"}));
    // The detail pane starts at 321 in both orientations and takes what is left: 768 - 321 = 447
    // in portrait, 1024 - 321 = 703 in landscape.
    EXPECT_EQ(detail->view()->frame(), (platform::Rect{321, 0, 447, 1024}));
    journal.clear();
    EXPECT_TRUE(window->rotateTo(platform::UIInterfaceOrientationLandscapeRight));
    EXPECT_EQ(detail->view()->frame(), (platform::Rect{321, 0, 703, 768}));
    EXPECT_EQ(journal, (Journal{"Master willRotate 3", "Detail willRotate 3", "Master didRotate 1", "Detail didRotate 1"}));
}

}  // namespace
}  // namespace tw::test
