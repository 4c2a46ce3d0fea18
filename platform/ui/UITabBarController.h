#pragma once

#include <memory>
#include <vector>

#include "platform/ui/UIViewController.h"

namespace tw::platform {

class UITabBarController;

class UITabBarControllerDelegate {
public:
    virtual ~UITabBarControllerDelegate() = default;
    virtual bool shouldSelectViewController(UITabBarController* tabs, UIViewController* screen) { return true; }
    virtual void didSelectViewController(UITabBarController* tabs, UIViewController* screen) {}
};

// The bar at the bottom of a tab bar controller; its entries are the screens' tab bar items.
class UITabBar : public UIView {
public:
    using UIView::UIView;
};

// Tabs of screens; its children are the tabs in order, and only the selected one is shown.
class UITabBarController : public UIViewController {
public:
    UITabBarController() = default;

    std::vector<UIViewControllerPtr> viewControllers() const { return childViewControllers(); }
    // Keeps the selected screen when it stays; otherwise selects the same index, or the first.
    void setViewControllers(std::vector<UIViewControllerPtr> screens, bool animated = false);
    int selectedIndex() const { return selectedIndex_; }  // -1 when there are no tabs
    void setSelectedIndex(int index);
    UIViewController* selectedViewController() const;
    void setSelectedViewController(UIViewController* screen);

    UITabBar& tabBar();
    UITabBarControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(UITabBarControllerDelegate* delegate) { delegate_ = delegate; }

    // A person's tap on a tab: asks the delegate, selects, pops a navigation stack that was
    // already selected back to its root, and tells the delegate. False when refused.
    bool tapTab(int index);

    std::vector<UIViewController*> shownChildren() const override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    void loadView() override;

private:
    void select(int index);
    void showSelectedView();

    int selectedIndex_ = -1;
    std::shared_ptr<UITabBar> tabBar_;
    UITabBarControllerDelegate* delegate_ = nullptr;
};

using UITabBarControllerPtr = std::shared_ptr<UITabBarController>;

}  // namespace tw::platform
