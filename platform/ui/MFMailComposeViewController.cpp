/*
 * Turns the composer's fields into a mail message and writes it to a file; nothing here talks to a
 * mail server. viewDidLoad() copies the fields into views once, so a later setter call changes the
 * written message but not the screen. send() has rfc5322Message() build the text, and the helpers
 * above it encode bodies, headers and names. Both buttons end in finish(), which lets the delegate
 * hear one result per composer.
 */
#include "platform/ui/MFMailComposeViewController.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>

#include "platform/Clock.h"
#include "platform/Sandbox.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextView.h"

namespace tw::platform {

namespace fs = std::filesystem;

namespace {

// 0 forces no and 1 forces yes.
std::atomic<int> gCanSendMail{-1};  // -1: not overridden

// Base64 in lines of 76 characters, each ended by CRLF.
std::string base64Lines(const std::string& bytes) {
    std::string out;
    // A multiple of 3, so only the last chunk can end in padding and the lines, once joined, are
    // still one valid Base64 string; headerText() relies on that.
    const size_t chunk = 57;  // 76 characters of Base64
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        size_t n = std::min(chunk, bytes.size() - at);
        // Holds the 76 characters and the NUL that EVP_EncodeBlock adds; the returned length
        // leaves the NUL out.
        unsigned char line[80];
        int len = EVP_EncodeBlock(line, reinterpret_cast<const unsigned char*>(bytes.data() + at), static_cast<int>(n));
        out.append(reinterpret_cast<char*>(line), static_cast<size_t>(len));
        out += "\r\n";
    }
    return out;
}

// A line break counts as not plain, so headerText() encodes it and it cannot end the header line
// early.
bool isPlainASCII(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80 || c == '\r' || c == '\n') return false;
    return true;
}

// A header value: as it is when plain ASCII, otherwise as one RFC 2047 encoded word.
std::string headerText(const std::string& text) {
    if (isPlainASCII(text)) return text;
    // The CRLFs have to go again, as an encoded word cannot contain them: "é" (C3 A9) becomes
    // =?UTF-8?B?w6k=?=.
    std::string b64 = base64Lines(text);
    std::string joined;
    for (char c : b64)
        if (c != '\r' && c != '\n') joined += c;
    return "=?UTF-8?B?" + joined + "?=";
}

// A file or parameter name inside quotes: quotes, backslashes and line ends cannot break out.
std::string quotedName(const std::string& name) {
    std::string out;
    for (char c : name) {
        // A name such as a"b comes out as a\"b, while CR and LF are dropped.
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\r' || c == '\n') continue;
        out += c;
    }
    return out;
}

std::string dateHeader() {
    std::time_t t = std::chrono::system_clock::to_time_t(Clock::wallNow());
    std::tm tm{};
    // UTC, to match the fixed +0000 in the format.
    gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return text;
}

// Gives two digits per byte, so 4 yields 8 characters. `bytes` must not exceed 16, the size of the
// buffer.
std::string randomHex(int bytes) {
    unsigned char raw[16];
    RAND_bytes(raw, bytes);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        out += digits[raw[i] >> 4];
        out += digits[raw[i] & 15];
    }
    return out;
}

}  // namespace

MFMailComposeViewController::MFMailComposeViewController() : UIViewController("MFMailCompose") {
    setModalPresentationStyle(UIModalPresentationStyle::PageSheet);
}

bool MFMailComposeViewController::canSendMail() {
    // Read once, so both comparisons see the same value even if another thread changes it.
    int over = gCanSendMail;
    return over < 0 ? true : over == 1;
}

void MFMailComposeViewController::setCanSendMailForTesting(std::optional<bool> can) {
    gCanSendMail = can ? (*can ? 1 : 0) : -1;
}

fs::path MFMailComposeViewController::outbox() { return Sandbox::home() / "Outbox"; }

void MFMailComposeViewController::addAttachmentData(std::string bytes, std::string mimeType, std::string fileName) {
    attachments_.push_back({std::move(bytes), std::move(mimeType), std::move(fileName)});
}

std::string MFMailComposeViewController::rfc5322Message() const {
    std::string to;
    for (const auto& r : to_) to += (to.empty() ? "" : ", ") + headerText(r);
    std::string m = "From: Tidewater <tidewater@localhost>\r\n";
    if (!to.empty()) m += "To: " + to + "\r\n";
    m += "Subject: " + headerText(subject_) + "\r\n";
    m += "Date: " + dateHeader() + "\r\n";
    m += "Message-ID: <" + randomHex(12) + "@tidewater.localhost>\r\n";
    m += "MIME-Version: 1.0\r\n";
    // Carries its own headers and blank line, so it can either finish a simple message or stand as
    // the first part of a multipart one.
    std::string bodyPart = std::string("Content-Type: text/") + (isHTML_ ? "html" : "plain") +
                           "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(body_);
    if (attachments_.empty()) return m + bodyPart;
    // Base64 has no '-', so no encoded line can be mistaken for a delimiter.
    std::string boundary = "tidewater-" + randomHex(8);
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    m += "--" + boundary + "\r\n" + bodyPart;
    for (const auto& a : attachments_) {
        std::string name = quotedName(a.fileName);
        m += "--" + boundary + "\r\n";
        m += "Content-Type: " + (a.mimeType.empty() ? std::string("application/octet-stream") : a.mimeType) +
             "; name=\"" + name + "\"\r\n";
        m += "Content-Transfer-Encoding: base64\r\n";
        m += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
        // Non-empty data ends in CRLF, which puts the next delimiter at the start of a line.
        m += base64Lines(a.bytes);
    }
    return m + "--" + boundary + "--\r\n";
}

void MFMailComposeViewController::viewDidLoad() {
    setTitle(subject_);
    auto cancel = std::make_shared<UIButton>(Rect{10, 10, 80, 30}, UIButtonType::RoundedRect);
    cancel->setTitle("Cancel");
    // `this->` is needed because the local button hides the method's name. Capturing the bare
    // pointer keeps the button from owning its controller.
    cancel->addTarget([this](UIControl*) { this->cancel(); }, UIControlEventTouchUpInside);
    view()->addSubview(cancel);
    auto sendButton = std::make_shared<UIButton>(Rect{230, 10, 80, 30}, UIButtonType::RoundedRect);
    sendButton->setTitle("Send");
    sendButton->addTarget([this](UIControl*) { send(); }, UIControlEventTouchUpInside);
    view()->addSubview(sendButton);
    std::string to;
    for (const auto& r : to_) to += (to.empty() ? "" : ", ") + r;
    auto toLabel = std::make_shared<UILabel>(Rect{10, 50, 300, 21});
    toLabel->setText("To: " + to);
    view()->addSubview(toLabel);
    auto body = std::make_shared<UITextView>(Rect{10, 80, 300, 300});
    body->setText(body_);
    body->setEditable(false);
    view()->addSubview(body);
}

void MFMailComposeViewController::send() {
    // A second tap must not write a second file.
    if (finished_) return;
    std::error_code ec;
    // Errors are not examined here: without a usable directory the stream fails to open, and the
    // check after close() reports it.
    fs::create_directories(outbox(), ec);
    fs::permissions(outbox(), fs::perms::owner_all, fs::perm_options::replace, ec);
    auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::wallNow().time_since_epoch()).count();
    // The random part keeps two messages of the same millisecond apart.
    fs::path file = outbox() / (std::to_string(stamp) + "-" + randomHex(4) + ".eml");
    std::ofstream out(file, std::ios::binary);
    out << rfc5322Message();
    // Closing flushes, so a write that fails only at that point still shows in the test below.
    out.close();
    if (!out) return finish(MFMailComposeResult::Failed, "The message could not be written.");
    // Set before finish(), so the delegate can already read sentFile().
    sentFile_ = file;
    finish(MFMailComposeResult::Sent, "");
}

void MFMailComposeViewController::cancel() { finish(MFMailComposeResult::Cancelled, ""); }

// A failed write also finishes the composer, so a later send() or cancel() does nothing.
void MFMailComposeViewController::finish(MFMailComposeResult result, const std::string& error) {
    if (finished_) return;
    finished_ = true;
    // The delegate may drop the last reference to this controller during the call.
    auto keep = sharedSelf();
    if (delegate_) delegate_->mailComposeControllerDidFinish(this, result, error);
}

}  // namespace tw::platform
