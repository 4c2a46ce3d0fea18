#include "platform/ui/PrintableText.h"

#include <cctype>
#include <cstdio>

namespace tw::platform {
namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at `at` (never overlong, no surrogates, at most
// U+10FFFF), or 0 when the byte there starts none.
std::size_t sequenceLength(std::string_view s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
    const unsigned char c = byte(0);
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + n > s.size() || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (!continuation(byte(i))) return 0;
    return n;
}

void escapeByte(std::string& out, unsigned char c) {
    switch (c) {
        case '\a': out += "\\a"; return;
        case '\b': out += "\\b"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\v': out += "\\v"; return;
        case '\f': out += "\\f"; return;
        case '\r': out += "\\r"; return;
        default: break;
    }
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(c));
    out += octal;
}

std::string printable(std::string_view text, bool keepLines, bool escapeBackslash) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = sequenceLength(text, i);
        if (n == 0) {  // not UTF-8: a lone byte, which an 8-bit terminal may take as a control
            escapeByte(out, c);
            ++i;
        } else if (n == 1 && (c < 0x20 || c == 0x7F)) {
            // A line's end written CR LF (a log's) moves nothing a line break would not.
            const bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
            if (keepLines && (c == '\n' || c == '\t' || crlf)) out += static_cast<char>(c);
            else escapeByte(out, c);
            ++i;
        } else if (c == '\\' && escapeBackslash) {
            out += "\\\\";
            ++i;
        } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {  // U+0080..U+009F
            escapeByte(out, c);
            escapeByte(out, static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace

std::string printableLine(std::string_view text) { return printable(text, false, true); }

std::string_view withoutReplyLineEnd(std::string_view text) {
    // A server's reply ends with its own line end, which says nothing on one line. Any other
    // text keeps every byte: a name in it may end with a line break of its own.
    const bool reply = text.size() >= 3 && std::isdigit(static_cast<unsigned char>(text[0])) &&
                       std::isdigit(static_cast<unsigned char>(text[1])) && std::isdigit(static_cast<unsigned char>(text[2]));
    if (reply && text.ends_with("\r\n")) text.remove_suffix(2);
    else if (reply && text.ends_with('\n')) text.remove_suffix(1);
    return text;
}

std::string printableMessage(std::string_view text) { return printableLine(withoutReplyLineEnd(text)); }

std::string printableText(std::string_view text) { return printable(text, true, true); }

std::string withControlsEscaped(std::string_view text) { return printable(text, true, false); }

}  // namespace tw::platform
