/*
 * Declares a search bar and the delegate that follows its editing. The bar holds the text and its
 * appearance settings; the action methods simulate a person and report to the delegate, while the
 * plain setters change values silently. Keyboard focus comes from the first responder handling in
 * UIView, which calls back here when it is lost.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/ui/UITextField.h"
#include "platform/ui/UIView.h"

namespace tw::platform {

class UISearchBar;

// The defaults allow editing to begin and ignore the other events, so an empty delegate behaves
// like none.
class UISearchBarDelegate {
public:
    virtual ~UISearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(UISearchBar* bar) { return true; }
    virtual void searchBarTextDidBeginEditing(UISearchBar* bar) {}
    virtual bool searchBarShouldEndEditing(UISearchBar* bar) { return true; }
    virtual void searchBarTextDidEndEditing(UISearchBar* bar) {}
    virtual void textDidChange(UISearchBar* bar, const std::string& text) {}
    virtual void searchBarSearchButtonClicked(UISearchBar* bar) {}
    virtual void searchBarCancelButtonClicked(UISearchBar* bar) {}
};

// A search field with an optional Cancel button.
class UISearchBar : public UIView {
public:
    using UIView::UIView;

    const std::string& text() const { return text_; }
    // Does not call textDidChange; that is kept for typing and deleting, so a delegate may set the
    // text from its own callback without looping.
    void setText(std::string text) { text_ = std::move(text); }
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder) { placeholder_ = std::move(placeholder); }
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool shows, bool animated = false) { showsCancel_ = shows; }
    const std::optional<UIColor>& tintColor() const { return tint_; }
    void setTintColor(std::optional<UIColor> color) { tint_ = color; }
    UITextInputTraits& traits() { return traits_; }
    UISearchBarDelegate* delegate() const { return delegate_; }
    void setDelegate(UISearchBarDelegate* delegate) { delegate_ = delegate; }

    // A person's actions: tap into it, type (the whole text), search key, Cancel.
    bool tap();
    bool typeText(const std::string& text);
    // The keyboard's delete key pressed `count` times while the bar is edited.
    bool deleteBackward(std::size_t count);
    // Reports the search key but keeps the focus; ending the editing is left to the delegate.
    bool pressSearch();
    // Needs the Cancel button to be shown, not the bar to be edited. The text and the focus stay
    // as they are.
    bool pressCancel();

    bool canBecomeFirstResponder() const override { return true; }
    std::string accessibilityValue() const override { return text_; }

protected:
    void resignedFirstResponder() override;

private:
    std::string text_;
    std::string placeholder_;
    bool showsCancel_ = false;
    std::optional<UIColor> tint_;
    UITextInputTraits traits_;
    // Not owned, and null means that no one is told.
    UISearchBarDelegate* delegate_ = nullptr;
};

}  // namespace tw::platform
