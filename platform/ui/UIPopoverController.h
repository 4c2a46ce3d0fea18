#pragma once

#include <memory>
#include <vector>

#include "platform/ui/PresentationAnchor.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIViewController.h"

namespace tw::platform {

class UIPopoverController;

class UIPopoverControllerDelegate {
public:
    virtual ~UIPopoverControllerDelegate() = default;
    // Asked only when a person taps outside the popover.
    virtual bool popoverControllerShouldDismissPopover(UIPopoverController* popover) { return true; }
    virtual void popoverControllerDidDismissPopover(UIPopoverController* popover) {}
};

enum UIPopoverArrowDirection : unsigned {
    UIPopoverArrowDirectionUp = 1,
    UIPopoverArrowDirectionDown = 2,
    UIPopoverArrowDirectionLeft = 4,
    UIPopoverArrowDirectionRight = 8,
    UIPopoverArrowDirectionAny = 15,
};

// A screen floating over the others (tablet). A shown popover is held until it is dismissed;
// its content gets the appearance callbacks.
class UIPopoverController : public std::enable_shared_from_this<UIPopoverController> {
public:
    explicit UIPopoverController(UIViewControllerPtr content);
    ~UIPopoverController();

    const UIViewControllerPtr& contentViewController() const { return content_; }
    void setContentViewController(UIViewControllerPtr content, bool animated = false);
    Size popoverContentSize() const { return size_; }
    void setPopoverContentSize(Size size, bool animated = false) { size_ = size; }
    UIPopoverControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(UIPopoverControllerDelegate* delegate) { delegate_ = delegate; }
    const std::vector<UIViewPtr>& passthroughViews() const { return passthrough_; }
    void setPassthroughViews(std::vector<UIViewPtr> views) { passthrough_ = std::move(views); }

    void presentFromBarButtonItem(UIBarButtonItem* item, unsigned arrows, bool animated);
    void presentFromRect(Rect rect, UIView* view, unsigned arrows, bool animated);
    // Closes it without asking or telling the delegate.
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const { return visible_; }
    const PresentationAnchor& anchor() const { return anchor_; }
    // A person taps outside: the delegate may keep it open; when it closes, the delegate hears so.
    bool tapOutside();

    static std::vector<std::shared_ptr<UIPopoverController>> shownPopovers();  // newest first
    static void dismissAllForTesting();

private:
    void present();

    UIViewControllerPtr content_;
    Size size_{320, 480};
    UIPopoverControllerDelegate* delegate_ = nullptr;
    std::vector<UIViewPtr> passthrough_;
    bool visible_ = false;
    PresentationAnchor anchor_;
};

using UIPopoverControllerPtr = std::shared_ptr<UIPopoverController>;

}  // namespace tw::platform
