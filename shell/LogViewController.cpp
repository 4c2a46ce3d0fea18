/*
 * Shows the FTP transfer logs as one text and mails that text with the passwords masked. Each
 * appearance rebuilds it from the live logs, else from the files of the previous run, else from a
 * hint, and the same choice decides whether the email button is enabled. clickEmail passes the
 * displayed text through withoutPasswords and holds the composer in composer_ until the finish
 * callback releases it.
 */
#include "shell/LogViewController.h"

#include <unicode/utf8.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/BarItems.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/Scrambler.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/FileIO.h"
#include "platform/Localize.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"
#include "protocols/ftp/FTPConnection.h"
#include "remote/BatchListView.h"
#include "shell/LaunchSettings.h"

namespace tw {

using namespace platform;
namespace fs = std::filesystem;

namespace {

constexpr size_t kShortestLog = 10;  // a log file of this many characters or fewer shows nothing

std::string replacedOnce(std::string text, const std::string& what, const std::string& with) {
    auto at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

std::string tempFile(const std::string& name) {
    fs::path tmp = globalTempPath.empty() ? Sandbox::tmp() : fs::path(globalTempPath);
    // The bytes are repaired here, so both the character count and the text view work on valid
    // UTF-8.
    return LogViewController::validUTF8(fileBytes(tmp / name));
}

size_t characters(const std::string& utf8) {
    size_t n = 0;
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "é" is C3 A9: C3 counts,
    // A9 does not, which gives one character.
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

// The queue's own FTP connection; none before its first FTP job.
FTPConnection* queueConnection() {
    BatchListView* queue = appServices().batchView();
    return queue ? queue->ftp() : nullptr;
}

}  // namespace

LogViewController::LogViewController() : UIViewController("LogView") {}

std::string LogViewController::validUTF8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    int32_t length = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        // U8_NEXT moves i past the sequence it read and makes c negative when that sequence is
        // malformed. "A", FF, "B" therefore gives "A", U+FFFD, "B", and the loop always advances.
        U8_NEXT(s, i, length, c);
        if (c < 0) out += "\xEF\xBF\xBD";
        else out.append(bytes, static_cast<size_t>(start), static_cast<size_t>(i - start));
    }
    return out;
}

std::string LogViewController::withoutPasswords(std::string text, const std::vector<std::string>& passwords) {
    std::string out;
    std::istringstream lines(text);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        if (!first) out += '\n';
        first = false;
        auto at = line.find("PASS ");
        // Only '>' and spaces may stand before the command. In "> PASS abc" both positions are 2,
        // so it counts; in "the PASS word" the first other character is at 0, before 4, so the
        // line stays.
        bool command = at != std::string::npos && line.find_first_not_of("> ") >= at;
        if (command && line.compare(at + 5, 8, "[hidden]") != 0) {
            // getline removes the line feed but leaves a carriage return, which is put back so
            // that CR+LF endings survive the masking.
            bool cr = !line.empty() && line.back() == '\r';
            line = line.substr(0, at) + "PASS [hidden]" + (cr ? "\r" : "");
        }
        out += line;
    }
    // getline does not tell whether the last line was terminated, so the final line feed is
    // restored from the original text.
    if (!text.empty() && text.back() == '\n') out += '\n';
    for (const auto& password : passwords) {
        // The length test also rejects an empty password, which find would match at every
        // position.
        if (password.size() < 3) continue;  // a shorter one would blot out ordinary words
        // The search resumes 8 characters on, just past "[hidden]". Without that, a password such
        // as "hidden" would be found inside its own replacement and the loop would not end.
        for (auto at = out.find(password); at != std::string::npos; at = out.find(password, at + 8))
            out.replace(at, password.size(), "[hidden]");
    }
    return out;
}

void LogViewController::viewDidLoad() {
    setTitle("Transfer Log");
    theText_ = std::make_shared<UITextView>(view()->bounds());
    theText_->setEditable(false);
    theText_->setAccessibilityLabel("Transfer Log");
    view()->addSubview(theText_);
    auto email = [this](UIBarButtonItem*) { clickEmail(); };
    if (osVersionIsAtLeast(7.0f)) {
        emailButton_ = UIBarButtonItem::withImage(UIImage::imageNamed("action7-email.png"), UIBarButtonItemStyle::Plain,
                                                  email);
        // The item shows only a picture, so VoiceOver needs a spoken name for it.
        emailButton_->setAccessibilityLabel(L("Email"));
    } else {
        emailButton_ = barButtonSystemItem(UIBarButtonSystemItemCompose, email);
    }
    navigationItem().setRightBarButtonItem(emailButton_);
}

void LogViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    FTPConnection* browser = appServices().ftpConnection();
    FTPConnection* queue = queueConnection();
    std::string live1 = browser ? browser->transferLog() : "";
    std::string live2 = queue ? queue->transferLog() : "";
    std::string text = "%@\r\n\r\n------ Transfers ------\r\n\r\n%@";
    text = replacedOnce(replacedOnce(text, "%@", live1), "%@", live2);
    bool mail = !live1.empty() || !live2.empty();
    // One live log is enough to skip the files, even if the other connection has logged nothing.
    if (!mail) {
        bool sftp = appServices().sftpConnection() != nullptr;
        std::string a = tempFile(sftp ? "Tidewater-SFTP.log" : "Tidewater.log");
        std::string b = tempFile(sftp ? "Tidewater-SFTP-2.log" : "Tidewater-2.log");
        // One file longer than the limit suffices: 10 characters do not count, 11 do. Both files
        // are then shown, whatever the length of the other.
        mail = characters(a) > kShortestLog || characters(b) > kShortestLog;
        if (mail) {
            text = "Below are the transfer logs from the last time Tidewater was run.\r\n\r\n%@\r\n\r\n"
                   "------ Transfers ------\r\n\r\n%@";
            text = replacedOnce(replacedOnce(text, "%@", a), "%@", b);
        } else {
            text = L("The transfer logs from Tidewater will be shown here.\r\n\r\nThe logs can help find the problem if "
                     "you are having trouble connecting to a server.");
        }
    }
    theText_->setText(text);
    if (auto courier = UIFont::fontWithName("Courier", 12)) theText_->setFont(*courier);
    if (emailButton_) emailButton_->setEnabled(mail);
}

bool LogViewController::emailEnabled() const { return emailButton_ && emailButton_->isEnabled(); }

bool LogViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return orientation == 1 || appServices().allowLandscapeView();
}

void LogViewController::didRotateFromInterfaceOrientation(int fromOrientation) {
    appServices().didRotateFromInterfaceOrientation(fromOrientation);
}

void LogViewController::clickEmail() {
    // A composer that is still held means a mail is already open, so a second tap does nothing.
    if (!MFMailComposeViewController::canSendMail() || composer_) return;
    std::vector<std::string> passwords{
        myDecryptString1(UserDefaults::standard().stringForKey(kUserPassKey)),
    };
    std::string log = withoutPasswords(theText_ ? theText_->text() : "", passwords);
    composer_ = std::make_shared<MFMailComposeViewController>();
    composer_->setMailComposeDelegate(this);
    composer_->setToRecipients({kSupportMailAddress});
    composer_->setSubject(std::string("Log for ") + kProductName + " " + kProductVersionText);
    std::string body = L("Please describe any problems you are having.  Leave the details below to help us find the "
                         "problem.\r\n\r\n\r\n%s");
    // The log is inserted as plain text and not through a printf-style call, so percent signs in
    // it stay as they are.
    composer_->setMessageBody(replacedOnce(body, "%s", log), false);
    if (iPAD) {
        composer_->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
        UIViewController* presenter = appServices().window() ? appServices().window()->rootViewController().get() : this;
        // Falls back to this screen when there is no root controller or when it declines to
        // present.
        if (!presenter || !presenter->presentViewController(composer_, true)) presentViewController(composer_, true);
    } else {
        presentViewController(composer_, true);
    }
}

void LogViewController::mailComposeControllerDidFinish(MFMailComposeViewController* controller, MFMailComposeResult,
                                                       const std::string&) {
    UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(false);
    controller->dismissViewController(true);
    // Released last, because controller may be owned by this pointer alone. Clearing it also lets
    // clickEmail open the next mail.
    composer_.reset();
}

}  // namespace tw
