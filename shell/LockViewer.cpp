/*
 * Covers the screen with a password prompt and dismisses itself once the typed text equals the
 * password in the keychain. The appearance callbacks keep viewLocked_, which decides whether the
 * field may take the keyboard, and the return key starts the comparison.
 */
#include "shell/LockViewer.h"

#include "_SharedCode/BlocksAdditions.h"
#include "_SharedCode/Globals.h"
#include "platform/Localize.h"
#include "shell/KeychainWrapper.h"

namespace tw {

using namespace platform;

namespace {

// The platform's flipside colour: a dark grey behind the lock.
UIColor viewFlipsideBackgroundColor() { return UIColor(0.12, 0.12, 0.13); }

}  // namespace

LockViewer::LockViewer(std::function<void()> afterUnlock)
    : UIViewController("LockView"), afterUnlock_(std::move(afterUnlock)) {}

LockViewer::~LockViewer() {
    // password() hands out shared ownership of the field, so it can outlive this object and must
    // not keep a raw pointer to it.
    if (password_) password_->setDelegate(nullptr);
}

void LockViewer::viewDidLoad() {
    view()->setBackgroundColor(viewFlipsideBackgroundColor());
    setTitle(L("Password Locked!"));
    passwordLocked_ = std::make_shared<UILabel>(Rect{20, 40, 280, 30});
    passwordLocked_->setText(L("Password Locked!"));
    view()->addSubview(passwordLocked_);
    passwordLockedMsg_ = std::make_shared<UILabel>(Rect{20, 80, 280, 21});
    passwordLockedMsg_->setText(L("Enter Password to Unlock:"));
    view()->addSubview(passwordLockedMsg_);
    password_ = std::make_shared<UITextField>(Rect{20, 110, 280, 31});
    password_->setAccessibilityLabel(L("Password"));
    password_->setSecureTextEntry(true);
    password_->setBorderStyle(UITextBorderStyle::RoundedRect);
    if (myTextInputFont) password_->setFont(*myTextInputFont);
    password_->setDelegate(this);
    view()->addSubview(password_);
    std::weak_ptr<int> alive = alive_;
    performBlockAfterDelay(
        [this, alive] {
            // The block holds a plain this, so alive must be tested first: it expires together
            // with the object, before viewLocked_ could be read.
            if (alive.lock() && viewLocked_) password_->becomeFirstResponder();
        },
        0.1);
}

void LockViewer::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    viewLocked_ = true;
}

// Each time it shows, the keyboard is its own, whatever field was being edited beneath it.
void LockViewer::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    if (password_ && viewLocked_) password_->becomeFirstResponder();
}

void LockViewer::viewWillDisappear(bool animated) {
    viewLocked_ = false;
    UIViewController::viewWillDisappear(animated);
}

void LockViewer::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    if (leftTheScreen) leftTheScreen();
}

bool LockViewer::shouldAutorotateToInterfaceOrientation(int orientation) { return iPAD || orientation == 1; }

bool LockViewer::textFieldShouldReturn(UITextField* field) {
    // The stored password is read now, so a change made since the lock was made counts.
    std::string stored = KeychainWrapper().objectForKey(kSecValueData);
    // An empty stored value matches nothing, not even an empty field. After a mismatch the typed
    // text stays and only the keyboard goes.
    if (!stored.empty() && field->text() == stored) {
        // Holds a reference because the callback or the dismissal may drop the last other owner
        // while this method is still running.
        auto keep = sharedSelf();
        if (afterUnlock_) afterUnlock_();
        // Cleared before the dismissal starts, so a late focus request cannot bring the keyboard
        // back.
        viewLocked_ = false;
        dismissViewController(true);
        field->setText("");
    }
    field->resignFirstResponder();
    return true;
}

}  // namespace tw
