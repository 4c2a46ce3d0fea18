#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/UIFont.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/RunStyle.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITextField.h"

namespace tw::platform {

class UITextView;

// A range of the text: in UTF-8 bytes for the view's plain calls, in UTF-16 units for the calls
// that say so (the styles' runs, the "16" selection calls).
struct NSRange {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const NSRange&) const = default;
};

class UITextViewDelegate : public UIScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(UITextView* view) { return true; }
    virtual void textViewDidBeginEditing(UITextView* view) {}
    virtual bool textViewShouldEndEditing(UITextView* view) { return true; }
    virtual void textViewDidEndEditing(UITextView* view) {}
    virtual bool shouldChangeTextInRange(UITextView* view, NSRange range, const std::string& replacement) { return true; }
    virtual void textViewDidChange(UITextView* view) {}
    virtual void textViewDidChangeSelection(UITextView* view) {}
};

// Editable text of many lines.
class UITextView : public UIScrollView {
public:
    using UIScrollView::UIScrollView;

    const std::string& text() const { return text_; }
    // Plain text drops the styles that described the old text.
    void setText(std::string text);
    // Runs are clipped to the text; empty ones are dropped. Typing inside or right after a run
    // extends it, as typed text takes the style before it.
    void setAttributedText(AttributedString attributed);
    AttributedString attributedText() const { return {text_, runs_}; }
    const std::vector<AttributedRun>& styleRuns() const { return runs_; }
    std::optional<UIFont> font() const { return font_; }
    void setFont(UIFont font) { font_ = std::move(font); }
    const std::optional<UIColor>& textColor() const { return textColor_; }
    void setTextColor(std::optional<UIColor> color) { textColor_ = color; }
    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    // In bytes; an end inside a character moves to that character's start.
    NSRange selectedRange() const { return selection_; }
    void setSelectedRange(NSRange range);
    void scrollRangeToVisible(NSRange range) { lastScrolled_ = range; }
    NSRange lastScrolledRange() const { return lastScrolled_; }
    // The same in UTF-16 units.
    NSRange selectedRange16() const { return toUTF16(selection_); }
    void setSelectedRange16(NSRange range) { setSelectedRange(toUTF8(range)); }
    void scrollRangeToVisible16(NSRange range) { scrollRangeToVisible(toUTF8(range)); }
    NSRange toUTF16(NSRange bytes) const;
    NSRange toUTF8(NSRange units) const;
    UITextInputTraits& traits() { return traits_; }
    UITextViewDelegate* delegate() const { return delegate_; }
    void setDelegate(UITextViewDelegate* delegate) {
        delegate_ = delegate;
        setScrollDelegate(delegate);
    }

    // A person's typing: replaces the selection with the text (when the delegate agrees) and
    // puts the cursor after it.
    bool insertText(const std::string& text);
    // The keyboard's delete key pressed `count` times: the selection goes, else the characters
    // before the cursor; the first press takes a selection, each other one a character.
    bool deleteBackward(std::size_t count);
    bool tap();
    // The style typed text takes, in a run of its own; none: it joins the run before it.
    void setTypingAttributes(std::optional<AttributedRun> style) { typingAttributes_ = std::move(style); }

    // The bar above the keyboard while this view is first responder; none by default.
    const UIViewPtr& inputAccessoryView() const { return inputAccessoryView_; }
    void setInputAccessoryView(UIViewPtr view) { inputAccessoryView_ = std::move(view); }
    // The keyboard takes the accessory view as it is now (will-show with the new frames).
    void reloadInputViews();

    bool canBecomeFirstResponder() const override { return editable_; }
    std::string accessibilityValue() const override { return text_; }

protected:
    void becameFirstResponder() override;
    void resignedFirstResponder() override;

private:
    void replaceRuns(NSRange replaced16, std::size_t insertedLength16);

    std::string text_;
    std::vector<AttributedRun> runs_;
    std::optional<AttributedRun> typingAttributes_;
    std::optional<UIFont> font_;
    std::optional<UIColor> textColor_;
    bool editable_ = true;
    NSRange selection_;
    NSRange lastScrolled_;
    UITextInputTraits traits_;
    UITextViewDelegate* delegate_ = nullptr;
    UIViewPtr inputAccessoryView_;
};

}  // namespace tw::platform
