/*
 * Declares a form that is the delegate of its own two text fields, with a keychain wrapper that is
 * read when the form is built and written when it is left.
 */
#pragma once

#include <memory>

#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"
#include "shell/KeychainWrapper.h"

namespace tw {

// Sets, changes or removes (both fields cleared) the lock password; it is stored when the
// screen is left with both fields alike.
class SetupLockViewer : public platform::UIViewController, public platform::UITextFieldDelegate {
public:
    SetupLockViewer();
    ~SetupLockViewer() override;

    const std::shared_ptr<platform::UITextField>& password1() const { return password1_; }
    const std::shared_ptr<platform::UITextField>& password2() const { return password2_; }

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }
    bool textFieldShouldReturn(platform::UITextField* field) override;

private:
    // A lines value of 0 lets the text wrap over as many lines as it needs, as in UIKit.
    std::shared_ptr<platform::UILabel> label(platform::Rect frame, const std::string& text, int lines = 1);
    std::shared_ptr<platform::UITextField> secureField(platform::Rect frame, const std::string& name);

    KeychainWrapper keychainWrapper_;
    // Null until viewDidLoad, which makes both, so a test of password1_ alone covers the pair.
    std::shared_ptr<platform::UITextField> password1_, password2_;
    std::shared_ptr<platform::UILabel> lockMessage1_, passwordLabel_, confirmLabel_, lockMessage2_, lockMessage3_;
};

}  // namespace tw
