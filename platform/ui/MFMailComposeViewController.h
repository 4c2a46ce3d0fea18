#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/UIViewController.h"

namespace tw::platform {

class MFMailComposeViewController;

enum class MFMailComposeResult { Cancelled, Saved, Sent, Failed };

class MFMailComposeViewControllerDelegate {
public:
    virtual ~MFMailComposeViewControllerDelegate() = default;
    virtual void mailComposeControllerDidFinish(MFMailComposeViewController* controller, MFMailComposeResult result,
                                                const std::string& error) {}
};

// The system mail composer. "Send" writes the message as an RFC 5322 file (text body and
// attachments, Base64 in a multipart message) into the sandbox's Outbox, then tells the
// delegate; "Cancel" only tells it. Closing the composer is the delegate's job.
class MFMailComposeViewController : public UIViewController {
public:
    MFMailComposeViewController();

    // Whether a mail account is set up; tests may say there is none.
    static bool canSendMail();
    static void setCanSendMailForTesting(std::optional<bool> can);
    static std::filesystem::path outbox();  // home/Outbox

    void setMailComposeDelegate(MFMailComposeViewControllerDelegate* delegate) { delegate_ = delegate; }
    void setToRecipients(std::vector<std::string> to) { to_ = std::move(to); }
    void setSubject(std::string subject) { subject_ = std::move(subject); }
    void setMessageBody(std::string body, bool isHTML) {
        body_ = std::move(body);
        isHTML_ = isHTML;
    }
    void addAttachmentData(std::string bytes, std::string mimeType, std::string fileName);

    const std::vector<std::string>& toRecipients() const { return to_; }
    const std::string& subject() const { return subject_; }
    const std::string& messageBody() const { return body_; }

    // The message as it would be sent.
    std::string rfc5322Message() const;
    // The file "Send" wrote, once it did.
    const std::optional<std::filesystem::path>& sentFile() const { return sentFile_; }

    void send();
    void cancel();
    void viewDidLoad() override;

private:
    struct Attachment {
        std::string bytes, mimeType, fileName;
    };
    void finish(MFMailComposeResult result, const std::string& error);

    MFMailComposeViewControllerDelegate* delegate_ = nullptr;
    std::vector<std::string> to_;
    std::string subject_, body_;
    bool isHTML_ = false;
    std::vector<Attachment> attachments_;
    std::optional<std::filesystem::path> sentFile_;
    bool finished_ = false;
};

}  // namespace tw::platform
