#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ButtonTitles.h"
#include "platform/ui/UITextField.h"

namespace tw::platform {

class UIAlertView;

class UIAlertViewDelegate {
public:
    virtual ~UIAlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(UIAlertView* alert, int index) {}
    virtual void willDismissWithButtonIndex(UIAlertView* alert, int index) {}
    virtual void didDismissWithButtonIndex(UIAlertView* alert, int index) {}
};

enum class UIAlertViewStyle { Default, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

// An alert: shown alerts wait, newest in front, until a person (or a test, through the
// driver) presses one of the front alert's buttons. Nothing blocks while it waits.
// The cancel button, when given, has index 0; further buttons follow in order.
class UIAlertView : public std::enable_shared_from_this<UIAlertView> {
public:
    UIAlertView(std::string title, std::string message, UIAlertViewDelegate* delegate = nullptr,
                std::string cancelButtonTitle = {}, std::vector<std::string> otherButtonTitles = {});
    virtual ~UIAlertView() = default;
    static std::shared_ptr<UIAlertView> make(std::string title, std::string message, std::string cancelButtonTitle,
                                             std::vector<std::string> otherButtonTitles = {},
                                             UIAlertViewDelegate* delegate = nullptr);

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& message() const { return message_; }
    void setMessage(std::string message) { message_ = std::move(message); }
    UIAlertViewDelegate* delegate() const { return delegate_; }
    void setDelegate(UIAlertViewDelegate* delegate) { delegate_ = delegate; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    int addButtonWithTitle(std::string title) { return buttons_.add(std::move(title)); }
    int numberOfButtons() const { return buttons_.count(); }
    std::string buttonTitleAtIndex(int index) const { return buttons_.at(index); }
    const std::vector<std::string>& buttonTitles() const { return buttons_.titles; }
    int cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(int index) { cancelIndex_ = index; }
    int firstOtherButtonIndex() const;

    UIAlertViewStyle alertViewStyle() const { return style_; }
    void setAlertViewStyle(UIAlertViewStyle style);
    UITextField* textFieldAtIndex(int index) const;

    // Shows the alert; from another thread the show is handed to the main loop, not waited for.
    void show();
    bool isVisible() const;  // the front alert
    bool isShown() const { return shown_; }
    // Closes it as if the button had been pressed, without the pressed-button callback.
    void dismissWithClickedButtonIndex(int index, bool animated);
    // A person presses a button: the delegate hears of the press, then of the dismissal.
    bool pressButton(int index);
    bool pressButton(const std::string& title) { return pressButton(buttons_.indexOf(title)); }

    // Alerts shown and not yet dismissed, front (newest) first.
    static std::vector<std::shared_ptr<UIAlertView>> shownAlerts();
    static std::shared_ptr<UIAlertView> frontAlert();
    static void dismissAllForTesting();

private:
    void showOnMain();

    std::string title_;
    std::string message_;
    UIAlertViewDelegate* delegate_ = nullptr;
    ButtonTitles buttons_;
    int cancelIndex_ = -1;
    int tag_ = 0;
    UIAlertViewStyle style_ = UIAlertViewStyle::Default;
    std::vector<std::shared_ptr<UITextField>> fields_;
    bool shown_ = false;
};

using UIAlertViewPtr = std::shared_ptr<UIAlertView>;

}  // namespace tw::platform
