#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// One complete server reply: the code of its last coded line and every line with its own
// line end, as received.
struct FTPReply {
    int code = 0;
    std::string text;
};

// Cuts the control connection's bytes into lines and joins them into replies. Lines end at a
// line feed or a NUL byte. A reply goes on while its lines carry a hyphen after the code, begin
// with a blank or carry no code; a multi-line reply ends at the line that repeats its code
// followed by a blank. Bytes that are not UTF-8 are read as ISO Latin 1.
class FTPReplyAssembler {
public:
    // A reply (or a line) longer than this is no server's answer: its sender is dropped rather
    // than held in memory without end.
    static constexpr std::size_t kMaxReplyBytes = std::size_t{8} << 20;

    void append(std::string_view bytes);

    // The next complete reply, if the buffer holds one. Every line read on the way is added to
    // linesRead (for the transfer log), dropped lines included. During login a line without a
    // code begins a reply (some servers greet with a banner first); outside it such a line is
    // dropped. With takeUnterminated, bytes without a line end count as a last line (a welcome
    // that never sends its line end).
    std::optional<FTPReply> next(std::vector<std::string>& linesRead, bool login, bool takeUnterminated = false);

    bool hasBufferedBytes() const { return !buffer_.empty(); }
    // What is held of an unfinished line and reply has grown past kMaxReplyBytes.
    bool pastLimit() const { return buffer_.size() + text_.size() > kMaxReplyBytes; }
    bool inReply() const { return !text_.empty(); }
    // The code of a multi-line reply whose last line has not come yet; 0 when none is open.
    int openCode() const { return openCode_; }
    // Forgets a reply that never ended (the welcome time-out) and what is buffered of it.
    void discardPartialReply();
    void clear();

private:
    std::optional<std::string> cutLine(bool takeUnterminated);

    std::string buffer_;
    std::size_t scanned_ = 0;  // bytes of buffer_ already known to hold no line end
    std::string text_;  // lines of the reply being assembled
    int code_ = 0;
    int openCode_ = 0;  // the code of a multi-line reply ("123-") still open
};

// Bytes of one line as UTF-8 text: valid UTF-8 as it is, anything else read as ISO Latin 1.
std::string decodeReplyLine(std::string_view bytes);

}  // namespace tw
