/*
 * Decides which orientations the app accepts and, on the phone, moves the current screen between
 * its own stack and a full-screen landscape holder. After a turn,
 * didRotateFromInterfaceOrientation() schedules rotisary(), which reads the status bar orientation
 * and lifts the screen out or puts it back. oldSuperview_ marks a lifted screen and, with
 * oldSuperviewController_, oldFrame_ and liftedFromRoot_, holds what the way back needs. The
 * tablet skips that move; editors in its right-hand tabs are told the new orientation instead.
 */
#include "shell/TidewaterAppDelegate.h"

#include <algorithm>

#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "platform/ui/UIInterfaceOrientation.h"

namespace tw {

using platform::UIViewController;

namespace {

constexpr int kMaskPortrait = 2;
// The bits follow UIKit's orientation masks: 2 for portrait plus 8 and 16 for the two landscapes
// gives 26, and 4 more for upside down gives 30.
constexpr int kMaskAllButUpsideDown = 26;
constexpr int kMaskAll = 30;

// What a screen that changes holder is told about its new frame and orientation.
void tellResized(UIViewController* screen, platform::Rect frame, int orientation, bool toPortrait) {
    // A ShellScreen hears of both directions; a slide-out container that is no ShellScreen is told
    // only on the return to portrait.
    if (auto* shown = dynamic_cast<ShellScreen*>(screen)) {
        shown->resized(frame);
        if (shown->shellScreenKind() == ShellScreen::Kind::TextEditor) shown->newOrientation(orientation);
    } else if (auto* reveal = dynamic_cast<MyRevealViewController*>(screen); reveal && toPortrait) {
        reveal->newOrientation(orientation);
    }
}

}  // namespace

bool TidewaterAppDelegate::shouldAutorotateToInterfaceOrientation(int orientation) {
    if (iPAD || hasMoviePlayer()) return true;
    // Recorded before the decision, so a refused orientation is stored too.
    currentOrientation_ = orientation;
    if (getCurTabViewController()) return true;
    return allowLandscapeView() || orientation == platform::UIInterfaceOrientationPortrait;
}

int TidewaterAppDelegate::supportedInterfaceOrientationsForWindow() {
    if (iPAD) return kMaskAll;
    if (hasMoviePlayer() || allowLandscapeView()) return kMaskAllButUpsideDown;
    return kMaskPortrait;
}

void TidewaterAppDelegate::willAnimateRotationToInterfaceOrientation(int orientation, double) {
    lastInterfaceOrientation_ = orientation;
    if (!iPAD) return;
    for (auto& entry : splitRightControllers_) {
        UIViewController* screen = entry.get();
        if (auto* reveal = dynamic_cast<MyRevealViewController*>(screen)) screen = reveal->topViewController();
        if (auto* editor = dynamic_cast<TextEditorTab*>(screen)) editor->newOrientation(orientation);
        if (auto* inner = dynamic_cast<MyRevealViewController*>(screen)) inner->newOrientation(orientation);
    }
}

void TidewaterAppDelegate::didRotateFromInterfaceOrientation(int) {
    if (!iPAD) after(0.01, [this] { rotisary(); });
}

void TidewaterAppDelegate::rotisary() {
    // Moving a screen in or out of the holder would dismiss what the holder presents, the lock
    // too; the step runs again once the lock is opened.
    if (iPAD || lockOwedOrShown()) return;
    UIViewController* screen = getCurTabViewController();
    if (!screen) return;
    platform::UIApplication& app = platform::UIApplication::sharedApplication();
    currentOrientation_ = app.statusBarOrientation();
    bool modern = osVersionIsAtLeast(5.0f);
    // Taking the screen out of its stack or parent can drop its last owner, so this reference
    // keeps it alive until its new place holds it.
    auto keep = screen->sharedSelf();
    const auto& view = screen->view();

    // The move in or out of the holder cross-fades over 0.2 s.
    auto fade = [this] {
        window_->layer().animations["transitionRotateAnimation"] = {"fade", 0.2, "easeInEaseOut"};
    };
    if (platform::isPortrait(currentOrientation_)) {
        if (!oldSuperview_) return;
        fade();
        view->removeFromSuperview();
        landscapeView_->dismissViewController(false);
        if (modern) {
            // While the holder has a child, getCurTabViewController() answers with it; removing
            // the screen makes the tab's own stack the answer again.
            screen->removeFromParentViewController();
            if (auto* nav = dynamic_cast<platform::UINavigationController*>(oldSuperviewController_)) {
                if (liftedFromRoot_) nav->setViewControllers({keep}, false);
                else nav->pushViewController(keep, false);
            }
        } else {
            oldSuperview_->addSubview(view);
        }
        view->setFrame(oldFrame_);
        // Ends the lifted state, so the next landscape turn can lift again.
        oldSuperview_ = nullptr;
        liftedFromRoot_ = false;
        tellResized(screen, oldFrame_, currentOrientation_, true);
        return;
    }

    if (oldSuperview_) return;  // already lifted: a second callback of the same turn
    fade();
    // Read before the removals below, which clear the parent and the superview.
    oldSuperviewController_ = screen->parentViewController();
    oldSuperview_ = view->superview();
    oldFrame_ = view->frame();
    // Null would read as not lifted, and the turn back to portrait would then do nothing.
    if (!oldSuperview_) oldSuperview_ = window_.get();
    view->removeFromSuperview();
    platform::Rect bounds = platform::UIViewController::screenBounds();
    // Bounds of 320 x 480 and of 480 x 320 both give a 480 x 320 holder.
    double longSide = std::max(bounds.width(), bounds.height());
    double shortSide = std::min(bounds.width(), bounds.height());
    platform::Rect holderFrame(0, 0, longSide, shortSide);
    landscapeView_->view()->setFrame(holderFrame);
    if (modern) {
        auto* nav = screen->navigationController();
        // The root of a stack cannot be popped: a blank stand-in keeps its place until it returns.
        liftedFromRoot_ = nav && nav->rootViewController() == screen;
        if (liftedFromRoot_) nav->setViewControllers({std::make_shared<UIViewController>()}, false);
        else if (nav) nav->popViewControllerAnimated(false);
        screen->removeFromParentViewController();
        landscapeView_->addChildViewController(keep);
    }
    landscapeView_->view()->addSubview(view);
    view->setFrame(holderFrame);
    tabBarController_->presentViewController(landscapeView_, false);
    tellResized(screen, holderFrame, currentOrientation_, false);
}

}  // namespace tw
