/*
 * Builds a form of two password fields and stores what they hold when the user leaves it.
 * viewDidLoad fills both fields from the keychain through secureField, and viewWillDisappear
 * writes the text back if the two agree. There is no save button, so leaving the screen is the
 * only point at which this code changes the keychain.
 */
#include "shell/SetupLockViewer.h"

#include "_SharedCode/Globals.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "platform/Localize.h"

namespace tw {

using namespace platform;

SetupLockViewer::SetupLockViewer() : UIViewController("SetupLockView") {}

SetupLockViewer::~SetupLockViewer() {
    // Callers can copy a field's shared_ptr through password1() and password2(), so a field may
    // outlive this screen. It was given a plain this as delegate, which has to be cleared first.
    if (password1_) password1_->setDelegate(nullptr);
    if (password2_) password2_->setDelegate(nullptr);
}

std::shared_ptr<UILabel> SetupLockViewer::label(Rect frame, const std::string& text, int lines) {
    auto l = std::make_shared<UILabel>(frame);
    l->setText(text);
    l->setNumberOfLines(lines);
    view()->addSubview(l);
    return l;
}

std::shared_ptr<UITextField> SetupLockViewer::secureField(Rect frame, const std::string& name) {
    auto f = std::make_shared<UITextField>(frame);
    f->setAccessibilityLabel(name);
    // The fields show the stored password: never in clear.
    f->setSecureTextEntry(true);
    f->setText(keychainWrapper_.objectForKey(kSecValueData));
    f->setBorderStyle(UITextBorderStyle::RoundedRect);
    if (myTextInputFont) f->setFont(*myTextInputFont);
    f->setDelegate(this);
    view()->addSubview(f);
    return f;
}

void SetupLockViewer::viewDidLoad() {
    view()->setBackgroundColor(myBackgroundColor());
    setTitle(L("Startup Lock"));
    lockMessage1_ = label({20, 10, 280, 60},
                          L("Tidewater can store important logins.  Set so a password will be required when starting."), 0);
    passwordLabel_ = label({20, 75, 280, 21}, L("Password:"));
    password1_ = secureField({20, 98, 280, 31}, L("Password"));
    confirmLabel_ = label({20, 135, 280, 21}, L("Confirm Password:"));
    password2_ = secureField({20, 158, 280, 31}, L("Confirm Password"));
    lockMessage2_ = label({20, 200, 280, 80},
                          L("Do not forget your password!  If you do, you will need to uninstall and reinstall Tidewater and "
                            "will lose all your bookmarked servers and settings."),
                          0);
    lockMessage3_ = label({20, 285, 280, 40}, L("Clear the Password boxes to remove password protection."), 0);
}

void SetupLockViewer::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    // Null when the screen goes without its view ever having loaded.
    if (!password1_) return;
    // Both fields began with the stored password, so leaving them untouched writes the same value
    // again. Changing only the first from "abc" to "abcd" lands in the else branch: an alert
    // appears and "abc" stays stored.
    if (password1_->text() == password2_->text()) {
        keychainWrapper_.setObject(password1_->text(), kSecValueData);
    } else {
        showOnMainThread(
            UIAlertView::make(L("Passwords Do Not Match"), L("The two passwords entered do not match!"), L("OK")));
    }
}

bool SetupLockViewer::textFieldShouldReturn(UITextField* field) {
    if (field == password1_.get()) {
        password2_->becomeFirstResponder();
        return true;
    }
    field->resignFirstResponder();
    return true;
}

}  // namespace tw
