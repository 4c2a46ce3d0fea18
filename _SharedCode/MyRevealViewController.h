#pragma once

#include <memory>
#include <vector>

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIViewController.h"

namespace tw {

// What a screen in a slide-out container may answer: the screen on top of the front stack
// hears when the back screen starts to show or hide; front and back hear of rotations.
class RevealClient {
public:
    virtual ~RevealClient() = default;
    virtual void showingBackView() {}
    virtual void hidingBackView() {}
    virtual void newOrientation(int orientation) {}
};

// The application's container: one front screen (as a rule a navigation stack) full size,
// which slides 260 points to the left to reveal a back screen at the right edge. Everyone
// else uses it as the navigation stack it holds: pushing, popping, the stack's screens, the
// toolbar and the navigation delegate all pass to the front stack.
class MyRevealViewController : public platform::UIViewController, public platform::UIGestureRecognizerDelegate {
public:
    static constexpr double kBackWidth = 260;
    static constexpr double kSlideSeconds = 0.2;

    explicit MyRevealViewController(platform::UIViewControllerPtr front);  // initWithFrontViewController

    const platform::UIViewControllerPtr& frontViewController() const { return front_; }
    const platform::UIViewControllerPtr& backViewController() const { return back_; }
    bool isShowingBackView() const { return isShowingBackView_; }
    platform::UIGestureRecognizer* tapped() const { return tapped_.get(); }
    platform::UIView* shadowView() const { return shadowView_.get(); }

    void addBackViewController(platform::UIViewControllerPtr back);
    void removeBackViewController();
    void showBackView();
    void hideBackView();
    void showOrHideBackView();
    bool showingBackView() const;  // the front has moved, or is about to
    void tappedOut(platform::UIGestureRecognizer* recognizer);
    bool shouldRecognizeSimultaneously(platform::UIGestureRecognizer*, platform::UIGestureRecognizer*) override {
        return static_cast<bool>(tapped_);
    }

    // The front stack's interface; a front that is not a navigation stack answers for itself
    // and ignores pushing and popping.
    platform::UINavigationController* frontNavigation() const;
    void setDelegate(platform::UINavigationControllerDelegate* delegate);
    platform::UIViewController* topViewController() const;
    platform::UIViewController* rootViewController() const;
    std::vector<platform::UIViewControllerPtr> viewControllers() const;
    void setViewControllers(std::vector<platform::UIViewControllerPtr> screens, bool animated);
    void pushViewController(platform::UIViewControllerPtr screen, bool animated);
    platform::UIViewControllerPtr popViewControllerAnimated(bool animated);
    std::vector<platform::UIViewControllerPtr> popToRootViewControllerAnimated(bool animated);
    std::vector<platform::UIViewControllerPtr> popToViewController(platform::UIViewController* screen, bool animated);
    void setToolbarHidden(bool hidden, bool animated);
    bool isToolbarHidden() const;
    platform::UIToolbar* toolbar() const;

    void newOrientation(int orientation);

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    std::vector<platform::UIViewController*> shownChildren() const override;
    std::vector<platform::UIViewController*> visibleChildren() const override;

private:
    void endEditingBoth();

    platform::UIViewControllerPtr front_;
    platform::UIViewControllerPtr back_;
    bool isShowingBackView_ = false;
    std::shared_ptr<platform::UIGestureRecognizer> tapped_;
    std::shared_ptr<platform::UIView> shadowView_;
};

}  // namespace tw
