#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/UIFont.h"
#include "platform/ui/UIControl.h"

namespace tw::platform {

class UITextField;

class UITextFieldDelegate {
public:
    virtual ~UITextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(UITextField* field) { return true; }
    virtual void textFieldDidBeginEditing(UITextField* field) {}
    virtual bool textFieldShouldEndEditing(UITextField* field) { return true; }
    virtual void textFieldDidEndEditing(UITextField* field) {}
    // The range is in bytes of the UTF-8 text.
    virtual bool shouldChangeCharacters(UITextField* field, std::size_t location, std::size_t length,
                                        const std::string& replacement) {
        return true;
    }
    virtual bool textFieldShouldClear(UITextField* field) { return true; }
    virtual bool textFieldShouldReturn(UITextField* field) { return true; }
};

enum class UIKeyboardType { Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, EmailAddress };
enum class UIReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done };
enum class UITextAutocapitalization { None, Words, Sentences, AllCharacters };
enum class UITextBorderStyle { None, Line, Bezel, RoundedRect };
// When a field's side view or clear button shows.
enum class UITextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class UIControlContentVerticalAlignment { Top, Center, Bottom, Fill };

// Traits of a text input shared by fields, text views and search bars.
struct UITextInputTraits {
    UIKeyboardType keyboardType = UIKeyboardType::Default;
    UIReturnKeyType returnKeyType = UIReturnKeyType::Default;
    UITextAutocapitalization autocapitalization = UITextAutocapitalization::Sentences;
    bool autocorrection = true;
    bool secureTextEntry = false;
};

class UITextField : public UIControl {
public:
    using UIControl::UIControl;

    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder) { placeholder_ = std::move(placeholder); }
    std::optional<UIFont> font() const { return font_; }
    void setFont(UIFont font) { font_ = std::move(font); }
    const std::optional<UIColor>& textColor() const { return textColor_; }
    void setTextColor(std::optional<UIColor> color) { textColor_ = color; }
    UITextBorderStyle borderStyle() const { return border_; }
    void setBorderStyle(UITextBorderStyle style) { border_ = style; }
    bool clearsOnBeginEditing() const { return clearsOnBegin_; }
    void setClearsOnBeginEditing(bool clears) { clearsOnBegin_ = clears; }
    UITextInputTraits& traits() { return traits_; }
    const UITextInputTraits& traits() const { return traits_; }
    void setSecureTextEntry(bool secure) { traits_.secureTextEntry = secure; }
    bool isSecureTextEntry() const { return traits_.secureTextEntry; }
    void setKeyboardType(UIKeyboardType type) { traits_.keyboardType = type; }
    void setReturnKeyType(UIReturnKeyType type) { traits_.returnKeyType = type; }
    void setAutocapitalizationType(UITextAutocapitalization type) { traits_.autocapitalization = type; }
    void setAutocorrection(bool on) { traits_.autocorrection = on; }
    UITextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(UITextFieldDelegate* delegate) { delegate_ = delegate; }

    // Views inside the field's ends (a spinner, a button), each shown by its mode. The field
    // holds them; they are not its subviews.
    const std::shared_ptr<UIView>& leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<UIView> view) { leftView_ = std::move(view); }
    UITextFieldViewMode leftViewMode() const { return leftViewMode_; }
    void setLeftViewMode(UITextFieldViewMode mode) { leftViewMode_ = mode; }
    const std::shared_ptr<UIView>& rightView() const { return rightView_; }
    void setRightView(std::shared_ptr<UIView> view) { rightView_ = std::move(view); }
    UITextFieldViewMode rightViewMode() const { return rightViewMode_; }
    void setRightViewMode(UITextFieldViewMode mode) { rightViewMode_ = mode; }
    UITextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(UITextFieldViewMode mode) { clearButtonMode_ = mode; }
    // Where the text sits in a field taller than a line.
    UIControlContentVerticalAlignment contentVerticalAlignment() const { return verticalAlignment_; }
    void setContentVerticalAlignment(UIControlContentVerticalAlignment alignment) { verticalAlignment_ = alignment; }
    // What shows now, by the modes and whether the field is being edited; the clear button
    // only over some text.
    bool isLeftViewShown() const { return leftView_ && modeShows(leftViewMode_); }
    bool isRightViewShown() const { return rightView_ && modeShows(rightViewMode_); }
    bool isClearButtonShown() const { return !text_.empty() && modeShows(clearButtonMode_); }
    // A person's tap on the clear button: the delegate may refuse; else the text empties and
    // the change is reported. False when the button is not shown or the delegate refused.
    bool tapClearButton();

    // A person's typing: begins editing, replaces the whole text (when the delegate agrees)
    // and reports the change. False when the field refused.
    bool typeText(const std::string& text);
    // The keyboard's delete key pressed `count` times while the field is edited: the last
    // characters go (when the delegate agrees) and the change is reported.
    bool deleteBackward(std::size_t count);
    // The keyboard's return key: asks the delegate and sends "did end on exit".
    bool pressReturn();
    bool tap() override;

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    std::string accessibilityValue() const override;

protected:
    bool mayBecomeFirstResponder() override;
    bool mayResignFirstResponder() override;
    void becameFirstResponder() override;
    void resignedFirstResponder() override;

private:
    bool modeShows(UITextFieldViewMode mode) const;

    std::string text_;
    std::string placeholder_;
    std::optional<UIFont> font_;
    std::optional<UIColor> textColor_;
    UITextBorderStyle border_ = UITextBorderStyle::None;
    bool clearsOnBegin_ = false;
    std::shared_ptr<UIView> leftView_, rightView_;
    UITextFieldViewMode leftViewMode_ = UITextFieldViewMode::Never;
    UITextFieldViewMode rightViewMode_ = UITextFieldViewMode::Never;
    UITextFieldViewMode clearButtonMode_ = UITextFieldViewMode::Never;
    UIControlContentVerticalAlignment verticalAlignment_ = UIControlContentVerticalAlignment::Top;
    UITextInputTraits traits_;
    UITextFieldDelegate* delegate_ = nullptr;
};

}  // namespace tw::platform
