#include "protocols/ftp/FTPReplyAssembler.h"

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

namespace tw {
namespace {

bool isValidUTF8(std::string_view bytes) {
    int32_t i = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int codeOf(std::string_view line) {
    if (line.size() < 3 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2])) return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

std::string_view withoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == '\0')) line.remove_suffix(1);
    return line;
}

bool isBlank(std::string_view line) {
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\0') return false;
    return true;
}

}  // namespace

std::string decodeReplyLine(std::string_view bytes) {
    if (isValidUTF8(bytes)) return std::string(bytes);
    UErrorCode status = U_ZERO_ERROR;
    std::string out(bytes.size() * 2 + 1, '\0');
    int32_t n = ucnv_convert("UTF-8", "ISO-8859-1", out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                             static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(n));
    return out;
}

void FTPReplyAssembler::append(std::string_view bytes) { buffer_.append(bytes); }

void FTPReplyAssembler::discardPartialReply() {
    text_.clear();
    code_ = 0;
    openCode_ = 0;
}

void FTPReplyAssembler::clear() {
    buffer_.clear();
    scanned_ = 0;
    discardPartialReply();
}

std::optional<std::string> FTPReplyAssembler::cutLine(bool takeUnterminated) {
    // A line arriving in many small reads is scanned once, not again at every read.
    auto end = buffer_.find_first_of(std::string_view("\n\0", 2), scanned_);
    std::size_t length;
    if (end != std::string::npos) {
        length = end + 1;
    } else if (takeUnterminated && !buffer_.empty()) {
        length = buffer_.size();
    } else {
        scanned_ = buffer_.size();
        return std::nullopt;
    }
    std::string line = decodeReplyLine(std::string_view(buffer_).substr(0, length));
    buffer_.erase(0, length);
    scanned_ = 0;
    if (end == std::string::npos) line += "\r\n";
    return line;
}

std::optional<FTPReply> FTPReplyAssembler::next(std::vector<std::string>& linesRead, bool login, bool takeUnterminated) {
    while (auto line = cutLine(takeUnterminated)) {
        linesRead.push_back(*line);
        std::string_view bare = withoutLineEnd(*line);
        const bool started = !text_.empty();
        int code = codeOf(bare);
        if (bare.size() < 4 && code == 0) {
            // Blank and stray short lines only count inside a reply.
            if (started) text_ += *line;
            continue;
        }
        if (code == 0 || bare[0] == ' ') {
            if (!started && !login && !isBlank(bare)) continue;  // stray text between replies
            if (!started && isBlank(bare)) continue;
            text_ += *line;
            continue;
        }
        text_ += *line;
        if (openCode_ != 0) {
            // Inside "123-" only "123 " (or a bare "123") ends the reply.
            if (code == openCode_ && (bare.size() == 3 || bare[3] == ' ')) {
                code_ = code;
                openCode_ = 0;
            } else {
                continue;
            }
        } else {
            code_ = code;
            if (bare.size() > 3 && bare[3] == '-') {
                openCode_ = code;
                continue;
            }
        }
        FTPReply reply{code_, std::move(text_)};
        text_.clear();
        code_ = 0;
        return reply;
    }
    return std::nullopt;
}

}  // namespace tw
