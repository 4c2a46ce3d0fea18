/*
 * Runs action sheets from showing to dismissal and keeps the visible ones in a shared list. Each
 * show method records its anchor, then present lists the sheet; a button press or outside tap
 * reports the click first, then dismisses. The list shares ownership, so a sheet must already be
 * held by a shared_ptr when it is shown.
 */
#include "platform/ui/UIActionSheet.h"

#include <algorithm>

#include "platform/Device.h"

namespace tw::platform {
namespace {
std::vector<std::shared_ptr<UIActionSheet>> gSheets;  // oldest first; main thread only
}

UIActionSheet::UIActionSheet(std::string title, UIActionSheetDelegate* delegate, std::string cancelButtonTitle,
                             std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), delegate_(delegate) {
    // The order of adding fixes the indices: a destructive title, two others and a cancel title
    // get 0, 1, 2 and 3. An empty title adds no button and leaves its index at -1.
    if (!destructiveButtonTitle.empty()) destructiveIndex_ = addButtonWithTitle(std::move(destructiveButtonTitle));
    for (auto& t : otherButtonTitles) addButtonWithTitle(std::move(t));
    if (!cancelButtonTitle.empty()) cancelIndex_ = addButtonWithTitle(std::move(cancelButtonTitle));
}

int UIActionSheet::firstOtherButtonIndex() const {
    for (int i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_ && i != destructiveIndex_) return i;
    return -1;
}

void UIActionSheet::present(bool popover) {
    if (visible_) return;
    visible_ = true;
    inPopover_ = popover;
    gSheets.push_back(shared_from_this());
}

void UIActionSheet::showInView(UIView* view) {
    anchor_ = {nullptr, view, {}, 0};
    present(false);
}
void UIActionSheet::showFromBarButtonItem(UIBarButtonItem* item, bool) {
    anchor_ = {item, nullptr, {}, 0};
    present(Device::current().isTablet);
}
void UIActionSheet::showFromRect(Rect rect, UIView* view, bool) {
    anchor_ = {nullptr, view, rect, 0};
    present(Device::current().isTablet);
}

void UIActionSheet::dismissWithClickedButtonIndex(int index, bool animated) {
    if (!visible_) return;
    // Holds the sheet through the last delegate call, since erasing it from the list may drop the
    // final reference.
    auto self = shared_from_this();
    if (delegate_) delegate_->willDismissWithButtonIndex(this, index);
    visible_ = false;
    gSheets.erase(std::remove(gSheets.begin(), gSheets.end(), self), gSheets.end());
    if (delegate_) delegate_->didDismissWithButtonIndex(this, index);
}

bool UIActionSheet::pressButton(int index) {
    if (!visible_ || index < 0 || index >= numberOfButtons()) return false;
    auto self = shared_from_this();
    if (delegate_) delegate_->clickedButtonAtIndex(this, index);
    // If the delegate dismissed the sheet during the click call, visible_ is already false and
    // this does nothing, so the will and did calls are not repeated.
    dismissWithClickedButtonIndex(index, true);
    return true;
}

bool UIActionSheet::tapOutside() {
    if (!visible_ || !inPopover_) return false;
    auto self = shared_from_this();
    // Without a cancel button the delegate receives -1 here, so it must not use the index
    // unchecked.
    if (delegate_) delegate_->clickedButtonAtIndex(this, cancelIndex_);
    dismissWithClickedButtonIndex(cancelIndex_, true);
    return true;
}

std::vector<std::shared_ptr<UIActionSheet>> UIActionSheet::shownSheets() { return {gSheets.rbegin(), gSheets.rend()}; }

void UIActionSheet::dismissAllForTesting() {
    for (auto& s : gSheets) s->visible_ = false;
    gSheets.clear();
}

}  // namespace tw::platform
