#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIInterfaceOrientation.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UITabBarItem.h"
#include "platform/ui/UIView.h"

namespace tw::platform {

class UINavigationController;
class UITabBarController;
class UIViewController;
using UIViewControllerPtr = std::shared_ptr<UIViewController>;

// Runs done at once, or on a later turn of the main loop when animated.
void completeTransition(bool animated, std::function<void()> done);

enum class UIModalPresentationStyle { FullScreen, PageSheet, FormSheet, CurrentContext };
enum class UIModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };

// A screen: owns its view (loaded on first use), gets the lifecycle callbacks in the
// platform's order, and may hold child screens and present one screen modally.
//
// Appearance: containers call beginAppearance/endAppearance on the screens they show; each
// step is sent once per change (a second "will appear" while appearing is dropped) and passed
// on to the children that shownChildren() names.
class UIViewController : public std::enable_shared_from_this<UIViewController> {
public:
    explicit UIViewController(std::string nibName = {});
    virtual ~UIViewController();
    UIViewController(const UIViewController&) = delete;
    UIViewController& operator=(const UIViewController&) = delete;

    // View
    const UIViewPtr& view();  // loads it: loadView, then viewDidLoad
    bool isViewLoaded() const { return static_cast<bool>(view_); }
    void setView(UIViewPtr view);
    const std::string& nibName() const { return nibName_; }

    // Titles and bar contents
    const std::string& title() const { return title_; }
    void setTitle(std::string title);  // also the navigation item's title
    UINavigationItem& navigationItem() { return navigationItem_; }
    UITabBarItem& tabBarItem() { return tabBarItem_; }
    const std::vector<UIBarButtonItemPtr>& toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<UIBarButtonItemPtr> items, bool animated = false);
    bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
    void setHidesBottomBarWhenPushed(bool hides) { hidesBottomBar_ = hides; }
    Size contentSizeForViewInPopover() const { return popoverSize_; }
    void setContentSizeForViewInPopover(Size size) { popoverSize_ = size; }
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated);
    // A system Edit item that toggles editing and reads "Done" while editing.
    UIBarButtonItemPtr editButtonItem();

    // Containment
    UIViewController* parentViewController() const { return parent_; }
    const std::vector<UIViewControllerPtr>& childViewControllers() const { return children_; }
    void addChildViewController(UIViewControllerPtr child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(UIViewController* parent) {}
    virtual void didMoveToParentViewController(UIViewController* parent) {}
    UINavigationController* navigationController() const;
    UITabBarController* tabBarController() const;
    // The children on screen now; appearance and rotation pass to them. All children unless
    // the container says otherwise.
    virtual std::vector<UIViewController*> shownChildren() const;
    // The children a person sees now (what the driver shows); the shown ones unless a
    // container keeps one hidden while it still passes appearance to it.
    virtual std::vector<UIViewController*> visibleChildren() const { return shownChildren(); }
    UIViewControllerPtr sharedSelf() { return shared_from_this(); }

    // Modal presentation. Presenting while already presenting is refused (false).
    bool presentViewController(UIViewControllerPtr screen, bool animated, std::function<void()> completion = {});
    // Dismisses what this screen presents, or, when it presents nothing, the presentation it is part of.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    void presentModalViewController(UIViewControllerPtr screen, bool animated) { presentViewController(std::move(screen), animated); }
    void dismissModalViewControllerAnimated(bool animated) { dismissViewController(animated); }
    const UIViewControllerPtr& presentedViewController() const { return presented_; }
    UIViewController* presentingViewController() const;
    UIViewController* modalViewController() const { return presented_.get(); }
    UIModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(UIModalPresentationStyle style) { presentationStyle_ = style; }
    UIModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(UIModalTransitionStyle style) { transitionStyle_ = style; }

    // Appearance (see the class comment)
    void beginAppearance(bool appearing, bool animated);
    void endAppearance();
    bool isAppeared() const { return appearance_ == Appearance::Appeared; }
    bool isOnScreen() const { return appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared; }

    // Rotation
    int interfaceOrientation() const { return orientation_; }
    virtual bool shouldAutorotateToInterfaceOrientation(int orientation) { return orientation == 1; }
    // Asks, and when the screen agrees sends will-rotate, will-animate, and did-rotate; passed
    // on to the shown children and the presented screen.
    bool rotateTo(int orientation, double duration);
    virtual bool prefersStatusBarHidden() const { return false; }

    // Lifecycle callbacks for subclasses
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}
    virtual void willRotateToInterfaceOrientation(int orientation, double duration) {}
    virtual void willAnimateRotationToInterfaceOrientation(int orientation, double duration) {}
    virtual void didRotateFromInterfaceOrientation(int fromOrientation) {}
    // Called on a container when a child's toolbar items change.
    virtual void childToolbarItemsChanged(UIViewController* child, bool animated) {}

    // The whole screen in points for the current orientation.
    static Rect screenBounds(int orientation = 1);

private:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    void finishPresentation(bool presenting, std::function<void()> completion);
    UIViewController* root();

    std::string nibName_;
    UIViewPtr view_;
    bool loadingView_ = false;
    std::string title_;
    UINavigationItem navigationItem_;
    UITabBarItem tabBarItem_;
    std::vector<UIBarButtonItemPtr> toolbarItems_;
    bool hidesBottomBar_ = false;
    Size popoverSize_{320, 1100};
    bool editing_ = false;
    UIBarButtonItemPtr editItem_;
    UIViewController* parent_ = nullptr;
    std::vector<UIViewControllerPtr> children_;
    UIViewControllerPtr presented_;
    UIViewController* presenter_ = nullptr;
    UIModalPresentationStyle presentationStyle_ = UIModalPresentationStyle::FullScreen;
    UIModalTransitionStyle transitionStyle_ = UIModalTransitionStyle::CoverVertical;
    Appearance appearance_ = Appearance::Disappeared;
    bool appearingAnimated_ = false;
    int orientation_ = 1;
};

}  // namespace tw::platform
