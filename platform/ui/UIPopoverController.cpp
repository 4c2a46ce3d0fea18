/*
 * Shows and closes popovers by keeping visible_ and a shared list in step: present adds to the
 * list, dismissal removes. Content gets both halves of each appearance change at once, without
 * waiting for an animation.
 */
#include "platform/ui/UIPopoverController.h"

#include <algorithm>

namespace tw::platform {
namespace {
// These references keep a shown popover alive after its creator lets go.
std::vector<std::shared_ptr<UIPopoverController>> gPopovers;  // oldest first; main thread only
}

UIPopoverController::UIPopoverController(UIViewControllerPtr content) : content_(std::move(content)) {
    // The size comes from the first content; replacing the content later leaves it as it is.
    if (content_) size_ = content_->contentSizeForViewInPopover();
}

UIPopoverController::~UIPopoverController() = default;

void UIPopoverController::setContentViewController(UIViewControllerPtr content, bool animated) {
    if (visible_ && content_) {
        content_->beginAppearance(false, animated);
        content_->endAppearance();
    }
    content_ = std::move(content);
    if (visible_ && content_) {
        content_->beginAppearance(true, animated);
        content_->endAppearance();
    }
}

void UIPopoverController::present() {
    // Presenting a shown popover again changes its anchor but neither its place in the list nor
    // its content's state.
    if (visible_) return;
    visible_ = true;
    gPopovers.push_back(shared_from_this());
    if (content_) {
        content_->beginAppearance(true, true);
        content_->endAppearance();
    }
}

void UIPopoverController::presentFromBarButtonItem(UIBarButtonItem* item, unsigned arrows, bool) {
    anchor_ = {item, nullptr, {}, arrows};
    present();
}
void UIPopoverController::presentFromRect(Rect rect, UIView* view, unsigned arrows, bool) {
    anchor_ = {nullptr, view, rect, arrows};
    present();
}

void UIPopoverController::dismissPopoverAnimated(bool animated) {
    if (!visible_) return;
    // The list may hold the last reference, so this one keeps the object alive through the
    // callbacks.
    auto self = shared_from_this();
    // Cleared first, so a dismissal made from a callback returns at once.
    visible_ = false;
    gPopovers.erase(std::remove(gPopovers.begin(), gPopovers.end(), self), gPopovers.end());
    if (content_) {
        content_->beginAppearance(false, animated);
        content_->endAppearance();
    }
}

bool UIPopoverController::tapOutside() {
    if (!visible_) return false;
    // Needed beyond the dismissal, since the delegate is still read and called afterwards.
    auto self = shared_from_this();
    if (delegate_ && !delegate_->popoverControllerShouldDismissPopover(this)) return false;
    dismissPopoverAnimated(true);
    if (delegate_) delegate_->popoverControllerDidDismissPopover(this);
    return true;
}

std::vector<std::shared_ptr<UIPopoverController>> UIPopoverController::shownPopovers() {
    // Reversed copy: A shown before B comes back as B, A.
    return {gPopovers.rbegin(), gPopovers.rend()};
}

void UIPopoverController::dismissAllForTesting() {
    // Resets state without appearance or delegate callbacks.
    for (auto& p : gPopovers) p->visible_ = false;
    gPopovers.clear();
}

}  // namespace tw::platform
