/*
 * Places two tab bar controllers side by side and slides the left one away on request. addLeftView
 * supplies the panes and viewDidLoad builds the decorations; installPanes can be repeated, so
 * either may come first. Rotation, resizing and installation all end in
 * layoutViewsForInterfaceOrientation, which computes the frames from the public width, offset and
 * gap fields and remembers the orientation it used.
 */
#include "shell/MySplitView.h"

#include "_SharedCode/Hardware.h"
#include "_SharedCode/MyRevealViewController.h"
#include "_SharedCode/ShellScreen.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIInterfaceOrientation.h"
#include "platform/ui/UINavigationController.h"

namespace tw {

using platform::Rect;

MySplitView::MySplitView() : platform::UIViewController("MySplitView") {}

void MySplitView::viewDidLoad() {
    leftWidth = 320;
    view()->setBackgroundColor(platform::UIColor::blackColor());
    double width = view()->bounds().width();
    if (osVersionIsAtLeast(7.0f)) {
        platform::UIColor strip(0.96, 0.96, 0.96, 1);
        // These frames are only a start. Once the panes are in place, the layout moves both strips
        // according to leftOffset and the gap.
        leftStatus7_ = std::make_shared<platform::UIView>(Rect(0, 0, leftWidth, 20));
        leftStatus7_->setBackgroundColor(strip);
        rightStatus7_ = std::make_shared<platform::UIView>(Rect(leftWidth + 2, 0, width - leftWidth - 2, 20));
        rightStatus7_->setBackgroundColor(strip);
        view()->addSubview(leftStatus7_);
        view()->addSubview(rightStatus7_);
    } else {
        flareTopCorners_ = std::make_shared<platform::UIImageView>(
            platform::UIImage::imageNamed(splitV3 ? "round-corners-v3.png" : "round-corners.png"));
        flareTopCorners_->setFrame(Rect(0, 0, splitV3 ? 11 : 56, 12));
        view()->addSubview(flareTopCorners_);
    }
    view()->setAutoresizingMask(platform::UIViewAutoresizingFlexibleWidth | platform::UIViewAutoresizingFlexibleHeight);
    if (leftView_ && rightView_) {
        installPanes();
        layoutViewsForInterfaceOrientation(lastOrientation);
    }
}

// Both panes are children on every system version: the driver and the appearance calls reach
// them through the containment.
void MySplitView::installPanes() {
    for (platform::UITabBarController* pane : {leftView_, rightView_}) {
        if (!pane) continue;
        // The parent and superview tests make this repeatable: a pane already in place is not
        // added twice.
        if (pane->parentViewController() != this) addChildViewController(pane->sharedSelf());
        if (pane->view()->superview() != view().get()) view()->addSubview(pane->view());
    }
    // Panes added after the corner image would cover it, so it is raised again each time.
    if (flareTopCorners_) view()->bringSubviewToFront(flareTopCorners_.get());
}

void MySplitView::addLeftView(const platform::UITabBarControllerPtr& left, const platform::UITabBarControllerPtr& right) {
    for (const auto& pane : {left, right}) {
        if (!pane) continue;
        pane->view()->removeFromSuperview();
        pane->view()->setAutoresizesSubviews(true);
    }
    // These are plain pointers. Until installPanes makes the panes children, the caller's shared
    // pointers keep them alive.
    leftView_ = left.get();
    rightView_ = right.get();
    installPanes();
    int orientation = platform::UIApplication::sharedApplication().statusBarOrientation();
    // The sizes leave out a 20-point status bar: 768 - 20 = 748 in landscape and 1024 - 20 = 1004
    // in portrait.
    view()->setFrame(platform::isLandscape(orientation) ? Rect(0, 20, 1024, 748) : Rect(0, 20, 768, 1004));
    layoutViewsForInterfaceOrientation(orientation);
}

void MySplitView::layoutViewsForInterfaceOrientation(int orientation) {
    // On the platform 0, 5 and 6 mean unknown, face up and face down. They do not tell portrait
    // from landscape, so the last layout is kept.
    if (orientation == 0 || orientation == 5 || orientation == 6) orientation = lastOrientation;
    bool portrait = orientation == 1 || orientation == 2;
    double height = portrait ? 1004 : 748;
    double width = portrait ? 768 : 1024;
    double gap = splitSpacePad + splitSpaceWidth;
    double rightX = leftOffset + leftWidth + gap;
    // Landscape with the default gap of 1 puts the right pane at 0 + 320 + 1 = 321, with width
    // 1024 - 320 - 1 = 703. With leftOffset at -320 it starts at 1 and is 1023 wide.
    double rightWidth = width - leftWidth - gap - leftOffset;
    if (leftView_) leftView_->view()->setFrame(Rect(leftOffset, 20, leftWidth, height));
    if (rightView_) rightView_->view()->setFrame(Rect(rightX, 20, rightWidth, height));
    if (flareTopCorners_) flareTopCorners_->setFrame(Rect(leftWidth + leftOffset - 5, 20, 11, 12));
    view()->setNeedsLayout();
    if (rightView_) {
        rightView_->view()->setNeedsLayout();
        // Every tab's screen is resized, not just the selected one, in the pane's own coordinates.
        for (auto& screen : rightView_->viewControllers()) screen->view()->setFrame(Rect(0, 0, rightWidth, height));
    }
    if (leftView_) leftView_->view()->setNeedsLayout();
    if (leftStatus7_) leftStatus7_->setFrame(Rect(leftOffset, 0, leftWidth, 20));
    if (rightStatus7_) rightStatus7_->setFrame(Rect(rightX, 0, rightWidth, 20));
    lastOrientation = orientation;
}

Rect MySplitView::rightViewFrame() { return rightView_ ? rightView_->view()->frame() : Rect(); }

void MySplitView::clickedResize() {
    // Changed before the layout and the title bars run, since both the frames and
    // getResizeImageName depend on it.
    leftOffset = leftOffset == 0 ? -320 : 0;
    int orientation = platform::UIApplication::sharedApplication().statusBarOrientation();
    platform::UIView::animate(0.25, [this, orientation] { layoutViewsForInterfaceOrientation(orientation); });
    if (!rightView_) return;
    for (auto& entry : rightView_->viewControllers()) {
        platform::UIViewController* screen = entry.get();
        // Looks through a navigation or reveal container to the screen on top. An empty container
        // gives null, which the cast below turns into a skip.
        if (auto* nav = dynamic_cast<platform::UINavigationController*>(screen)) screen = nav->topViewController();
        else if (auto* reveal = dynamic_cast<MyRevealViewController*>(screen)) screen = reveal->topViewController();
        if (auto* shown = dynamic_cast<ShellScreen*>(screen)) shown->setupTitlebar();
    }
}

std::string MySplitView::getResizeImageName() const {
    bool full = leftOffset != 0;
    if (osVersionIsAtLeast(7.0f)) return full ? "ios7-resize-right.png" : "ios7-resize-left.png";
    return full ? "window-both-4.png" : "window-full-4.png";
}

platform::UIImagePtr MySplitView::getResizeImage() const { return platform::UIImage::imageNamed(getResizeImageName()); }

void MySplitView::willAnimateRotationToInterfaceOrientation(int orientation, double duration) {
    layoutViewsForInterfaceOrientation(orientation);
    // Called after the layout, so a listener that asks for rightViewFrame gets the frame for the
    // new orientation.
    if (willAnimateRotation) willAnimateRotation(orientation, duration);
}

}  // namespace tw
