#include "platform/ui/UITextView.h"

#include <algorithm>

#include "platform/ui/UIKeyboard.h"

namespace tw::platform {

void UITextView::setText(std::string text) {
    text_ = std::move(text);
    selection_ = {text_.size(), 0};
}

void UITextView::setSelectedRange(NSRange range) {
    range.location = std::min(range.location, text_.size());
    range.length = std::min(range.length, text_.size() - range.location);
    selection_ = range;
    if (delegate_) delegate_->textViewDidChangeSelection(this);
}

bool UITextView::tap() {
    if (!editable_ || !isVisibleOnScreen()) return false;
    if (isFirstResponder()) return true;
    if (delegate_ && !delegate_->textViewShouldBeginEditing(this)) return false;
    return becomeFirstResponder();
}

bool UITextView::insertText(const std::string& text) {
    if (!tap()) return false;
    if (delegate_ && !delegate_->shouldChangeTextInRange(this, selection_, text)) return false;
    text_.replace(selection_.location, selection_.length, text);
    selection_ = {selection_.location + text.size(), 0};
    if (delegate_) delegate_->textViewDidChange(this);
    return true;
}

namespace {
double accessoryHeight(const UIViewPtr& view) { return view && !view->isHidden() ? view->frame().size.height : 0; }
}  // namespace

void UITextView::becameFirstResponder() {
    if (delegate_) delegate_->textViewDidBeginEditing(this);
    UIKeyboard::shared().show(accessoryHeight(inputAccessoryView_));
}

void UITextView::resignedFirstResponder() {
    if (delegate_) delegate_->textViewDidEndEditing(this);
    UIKeyboard::shared().hide();
}

void UITextView::reloadInputViews() {
    if (isFirstResponder()) UIKeyboard::shared().show(accessoryHeight(inputAccessoryView_));
}

}  // namespace tw::platform
