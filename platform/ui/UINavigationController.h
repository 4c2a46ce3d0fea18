#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIViewController.h"

namespace tw::platform {

class UINavigationController;

class UINavigationControllerDelegate {
public:
    virtual ~UINavigationControllerDelegate() = default;
    virtual void willShowViewController(UINavigationController* nav, UIViewController* screen, bool animated) {}
    virtual void didShowViewController(UINavigationController* nav, UIViewController* screen, bool animated) {}
};

// A stack of screens; its children are the stack, bottom first. Only the top screen is shown, and a
// screen taken off the stack (a pop or setViewControllers) takes its view out of the window.
// Transition order: the leaving screen's will-disappear, the delegate's will-show, the coming
// screen's will-appear, then (at once, or on a later loop turn when animated) did-disappear,
// did-appear and the delegate's did-show.
class UINavigationController : public UIViewController {
public:
    explicit UINavigationController(UIViewControllerPtr root = nullptr);
    ~UINavigationController() override;

    std::vector<UIViewControllerPtr> viewControllers() const { return childViewControllers(); }
    void setViewControllers(std::vector<UIViewControllerPtr> screens, bool animated = false);
    UIViewController* topViewController() const;
    UIViewController* visibleViewController() const;
    UIViewController* rootViewController() const;  // the first screen of the stack, or none

    virtual void pushViewController(UIViewControllerPtr screen, bool animated);
    virtual UIViewControllerPtr popViewControllerAnimated(bool animated);
    virtual std::vector<UIViewControllerPtr> popToRootViewControllerAnimated(bool animated);
    std::vector<UIViewControllerPtr> popToViewController(UIViewController* screen, bool animated);

    UINavigationBar& navigationBar();
    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    // The bottom toolbar shows the top screen's toolbar items; hidden until asked.
    UIToolbar& toolbar();
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated = false);

    UINavigationControllerDelegate* delegate() const { return delegate_; }
    virtual void setDelegate(UINavigationControllerDelegate* delegate) { delegate_ = delegate; }

    // The back button of the top screen: its title, or empty when there is none.
    std::string backButtonTitle() const;
    // What the back button does: pops the top screen. False when there is nothing to pop.
    bool goBack();

    std::vector<UIViewController*> shownChildren() const override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    void loadView() override;
    void childToolbarItemsChanged(UIViewController* child, bool animated) override;

private:
    void transition(UIViewController* from, UIViewControllerPtr to, std::vector<UIViewControllerPtr> leaving,
                    bool animated);
    // Runs the transition still waiting for its animation. It may hold the last reference to this
    // controller: the caller keeps the returned one while it goes on.
    [[nodiscard]] std::shared_ptr<UINavigationController> finishPendingTransition();
    void showTopView();
    Rect contentFrame() const;

    std::shared_ptr<UINavigationBar> navigationBar_;
    std::shared_ptr<UIToolbar> toolbar_;
    bool navigationBarHidden_ = false;
    bool toolbarHidden_ = true;
    UINavigationControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<std::function<void()>> pending_;
};

using UINavigationControllerPtr = std::shared_ptr<UINavigationController>;

}  // namespace tw::platform
