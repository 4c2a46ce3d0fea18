#pragma once

#include <memory>
#include <string>

#include "platform/ui/MFMailComposeViewController.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIViewController.h"

namespace tw {

// The transfer logs: the live logs of the browser's and the queue's FTP connections, or, before
// any connection, the log files the previous run left; they can be mailed to support.
class LogViewController : public platform::UIViewController, public platform::MFMailComposeViewControllerDelegate {
public:
    LogViewController();

    const std::shared_ptr<platform::UITextView>& theText() const { return theText_; }
    bool emailEnabled() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    void didRotateFromInterfaceOrientation(int fromOrientation) override;
    void clickEmail();
    void mailComposeControllerDidFinish(platform::MFMailComposeViewController* controller,
                                        platform::MFMailComposeResult result, const std::string& error) override;

    // Invalid UTF-8 becomes U+FFFD, so a damaged log still shows.
    static std::string validUTF8(const std::string& bytes);
    // The text as it may leave the device: every PASS argument and the known passwords hidden.
    static std::string withoutPasswords(std::string text, const std::vector<std::string>& passwords);

private:
    std::shared_ptr<platform::UITextView> theText_;
    platform::UIBarButtonItemPtr emailButton_;
    std::shared_ptr<platform::MFMailComposeViewController> composer_;
};

}  // namespace tw
