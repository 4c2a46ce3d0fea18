#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"

namespace tw {

// The full-screen lock: stays until the stored lock password is typed. The connect screen's own
// lock restores the edit state once unlocked (afterUnlock); the delegate's has nothing to run.
class LockViewer : public platform::UIViewController, public platform::UITextFieldDelegate {
public:
    explicit LockViewer(std::function<void()> afterUnlock = {});
    ~LockViewer() override;

    // Told when the lock has left the screen.
    std::function<void()> leftTheScreen;

    // On screen, from about to appear until about to disappear; read from any thread.
    bool viewLocked() const { return viewLocked_; }
    const std::shared_ptr<platform::UITextField>& password() const { return password_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    bool textFieldShouldReturn(platform::UITextField* field) override;

private:
    std::function<void()> afterUnlock_;
    std::atomic<bool> viewLocked_{false};
    std::shared_ptr<platform::UITextField> password_;
    std::shared_ptr<platform::UILabel> passwordLocked_, passwordLockedMsg_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tw
