/*
 * A text field whose edits follow the path of a person's actions: focus first, then the delegate's
 * consent, then the change, then the control event. Each action returns false when it is refused,
 * leaving the text as the refusal found it. A missing delegate counts as consent.
 */
#include "platform/ui/UITextField.h"

#include "platform/ui/TouchReach.h"

#include "platform/ui/UTF16Offsets.h"

namespace tw::platform {

bool UITextField::tap() {
    if (!isEnabled() || !isVisibleOnScreen() || !takesTouches(*this)) return false;
    // A tap on the focused field succeeds without asking the delegate to begin editing again.
    if (isFirstResponder()) return true;
    return becomeFirstResponder();
}

bool UITextField::modeShows(UITextFieldViewMode mode) const {
    switch (mode) {
        case UITextFieldViewMode::Never: return false;
        case UITextFieldViewMode::WhileEditing: return isFirstResponder();
        case UITextFieldViewMode::UnlessEditing: return !isFirstResponder();
        case UITextFieldViewMode::Always: return true;
    }
    return false;
}

bool UITextField::tapClearButton() {
    if (!isEnabled() || !isClearButtonShown()) return false;
    // Holds a shared owner, if there is one, so the field outlives callbacks that drop it.
    auto keep = weak_from_this().lock();
    if (delegate_ && !delegate_->textFieldShouldClear(this)) return false;
    text_.clear();
    sendActionsForControlEvents(UIControlEventEditingChanged);
    return true;
}

bool UITextField::mayBecomeFirstResponder() { return !delegate_ || delegate_->textFieldShouldBeginEditing(this); }

bool UITextField::mayResignFirstResponder() { return !delegate_ || delegate_->textFieldShouldEndEditing(this); }

void UITextField::becameFirstResponder() {
    // Clearing comes first, so the delegate already sees the empty text; no EditingChanged is sent
    // for it.
    if (clearsOnBegin_) text_.clear();
    if (delegate_) delegate_->textFieldDidBeginEditing(this);
    sendActionsForControlEvents(UIControlEventEditingDidBegin);
}

void UITextField::resignedFirstResponder() {
    if (delegate_) delegate_->textFieldDidEndEditing(this);
    sendActionsForControlEvents(UIControlEventEditingDidEnd);
}

bool UITextField::typeText(const std::string& text) {
    if (!tap()) return false;
    // Typing replaces the whole text rather than appending, so the range offered runs from 0 to
    // the full byte length.
    if (delegate_ && !delegate_->shouldChangeCharacters(this, 0, text_.size(), text)) return false;
    text_ = text;
    sendActionsForControlEvents(UIControlEventEditingChanged);
    return true;
}

bool UITextField::deleteBackward(std::size_t count) {
    if (!isFirstResponder()) return false;
    // A byte offset: with 5 bytes of text and from at 3, the delegate is offered location 3,
    // length 2, and the erase drops that tail.
    const std::size_t from = utf8OffsetCharactersBefore(text_, text_.size(), count);
    if (delegate_ && !delegate_->shouldChangeCharacters(this, from, text_.size() - from, "")) return false;
    text_.erase(from);
    sendActionsForControlEvents(UIControlEventEditingChanged);
    return true;
}

bool UITextField::pressReturn() {
    if (!isFirstResponder()) return false;
    auto keep = weak_from_this().lock();
    if (delegate_ && !delegate_->textFieldShouldReturn(this)) return false;
    // Return neither alters the text nor resigns focus here; that is left to the delegate or the
    // event's handlers.
    sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
    return true;
}

std::string UITextField::accessibilityValue() const {
    // collectTexts reads a filled field through this value, so a secure field appears in row text
    // as asterisks.
    if (traits_.secureTextEntry) return std::string(text_.size(), '*');
    return text_;
}

}  // namespace tw::platform
