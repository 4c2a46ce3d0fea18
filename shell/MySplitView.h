#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIViewController.h"

namespace tw {

// The tablet's two panes: the left tab bar 320 points wide, the right tab bar filling the rest,
// or the right pane alone at full width with the left one slid out to the left.
class MySplitView : public platform::UIViewController {
public:
    MySplitView();

    void addLeftView(const platform::UITabBarControllerPtr& left, const platform::UITabBarControllerPtr& right);
    void layoutViewsForInterfaceOrientation(int orientation);
    platform::Rect rightViewFrame();
    // Toggles the right pane between split and full width.
    void clickedResize();
    std::string getResizeImageName() const;
    platform::UIImagePtr getResizeImage() const;
    void splitViewScroller(bool canScroll) { canScrollTable = canScroll; }
    void splitViewScrollerRight(bool canScroll) { canScrollTableRight = canScroll; }

    // Reports the rotations the split view animates to (the application delegate listens).
    std::function<void(int orientation, double duration)> willAnimateRotation;

    platform::UITabBarController* leftView() const { return leftView_; }
    platform::UITabBarController* rightView() const { return rightView_; }
    const std::shared_ptr<platform::UIView>& leftStatus7() const { return leftStatus7_; }
    const std::shared_ptr<platform::UIView>& rightStatus7() const { return rightStatus7_; }

    int leftWidth = 320;
    int leftOffset = 0;  // -320: the right pane at full width
    int splitSpacePad = 1;
    int splitSpaceWidth = 0;
    bool splitV3 = true;
    int lastOrientation = 1;
    bool canScrollTable = false;
    bool canScrollTableRight = false;

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }
    void willAnimateRotationToInterfaceOrientation(int orientation, double duration) override;

private:
    void installPanes();

    platform::UITabBarController* leftView_ = nullptr;   // a child: owned through the children
    platform::UITabBarController* rightView_ = nullptr;  // a child: owned through the children
    std::shared_ptr<platform::UIView> leftStatus7_;
    std::shared_ptr<platform::UIView> rightStatus7_;
    std::shared_ptr<platform::UIImageView> flareTopCorners_;
};

}  // namespace tw
