/*
 * Turns a person's actions on the search bar into focus changes, text edits and delegate calls.
 * Typing starts with a tap, so it passes the same checks, while deleting and the search key need
 * the bar to be first responder already.
 */
#include "platform/ui/UISearchBar.h"

#include "platform/ui/TouchReach.h"

#include "platform/ui/UTF16Offsets.h"

namespace tw::platform {

bool UISearchBar::tap() {
    if (!isVisibleOnScreen() || !takesTouches(*this)) return false;
    // A tap while already editing succeeds without telling the delegate a second time.
    if (isFirstResponder()) return true;
    if (delegate_ && !delegate_->searchBarShouldBeginEditing(this)) return false;
    if (!becomeFirstResponder()) return false;
    if (delegate_) delegate_->searchBarTextDidBeginEditing(this);
    return true;
}

bool UISearchBar::typeText(const std::string& text) {
    if (!tap()) return false;
    // The new text replaces the old one and is stored first, so the delegate reads the same value
    // from the bar.
    text_ = text;
    if (delegate_) delegate_->textDidChange(this, text_);
    return true;
}

bool UISearchBar::deleteBackward(std::size_t count) {
    if (!isFirstResponder()) return false;
    text_.erase(utf8OffsetCharactersBefore(text_, text_.size(), count));
    if (delegate_) delegate_->textDidChange(this, text_);
    return true;
}

bool UISearchBar::pressSearch() {
    if (!isFirstResponder()) return false;
    if (delegate_) delegate_->searchBarSearchButtonClicked(this);
    return true;
}

bool UISearchBar::pressCancel() {
    if (!showsCancel_) return false;
    if (delegate_) delegate_->searchBarCancelButtonClicked(this);
    return true;
}

void UISearchBar::resignedFirstResponder() {
    if (delegate_) {
        // The answer is not used: focus has already been given up here.
        delegate_->searchBarShouldEndEditing(this);
        delegate_->searchBarTextDidEndEditing(this);
    }
}

}  // namespace tw::platform
