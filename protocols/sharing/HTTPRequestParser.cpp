/*
 * Reads an HTTP request header line by line as bytes arrive and collects the fields the sharing
 * server uses. feed takes complete lines off the buffer and hands each to takeLine, which treats
 * the first non-blank one as the request line and the rest as header fields. A blank line ends the
 * header, and what follows it is left in the buffer as the body. The text helpers here also serve
 * the multipart and authorization code.
 */
#include "protocols/sharing/HTTPRequestParser.h"

#include "_SharedCode/KestrelWren.h"

#include <charconv>

namespace tw {

namespace {

std::string_view trimmed(std::string_view text) {
    const char* blank = " \t\r\n";
    size_t b = text.find_first_not_of(blank);
    if (b == std::string_view::npos) return {};
    size_t e = text.find_last_not_of(blank);
    return text.substr(b, e - b + 1);
}

bool validUTF8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        size_t n;
        uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        // Lead bytes 0xC0 and 0xC1 are left out because they could only begin overlong forms of
        // ASCII characters.
        if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
        else if ((c >> 4) == 0xE) { n = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
        else return false;
        // The last continuation byte sits at i + n, so a sequence cut off by the end of the text
        // is invalid.
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            unsigned char d = s[i + k];
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Refuses overlong three- and four-byte forms, UTF-16 surrogates and values above
        // U+10FFFF.
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += n + 1;
    }
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> popLineFromData(std::string& buffer) {
    // The explicit length 2 keeps the zero byte in the search set; a plain literal would end
    // before it.
    size_t end = buffer.find_first_of(std::string_view("\n\0", 2));
    if (end == std::string::npos) return std::nullopt;
    std::string line = buffer.substr(0, end + 1);
    buffer.erase(0, end + 1);
    return line;
}

std::string textFromBytes(std::string_view bytes) {
    if (validUTF8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // A Latin-1 byte from 0x80 up becomes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9. Hence the
            // reserve of twice the size.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                // Together with the loop's own step this passes the whole escape, so the output is
                // not decoded again: "%2541" becomes "%41".
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

HTTPRequestParser::Status HTTPRequestParser::feed(std::string& data) {
    while (auto line = popLineFromData(data)) {
        headerBytes_ += line->size();
        if (headerBytes_ > kMaxHeaderBytes) return Status::TooLarge;
        Status s = takeLine(*line);
        if (s != Status::NeedMore) return s;
    }
    // The unfinished line counts too; otherwise a client that sends no line end could grow the
    // buffer without reaching the limit.
    if (headerBytes_ + data.size() > kMaxHeaderBytes) return Status::TooLarge;
    return Status::NeedMore;
}

HTTPRequestParser::Status HTTPRequestParser::takeLine(const std::string& raw) {
    std::string line = textFromBytes(raw);
    if (!sawRequestLine_) {
        // Blank lines before the request line are tolerated (RFC 9112 2.2).
        if (trimmed(line).empty()) return Status::NeedMore;
        sawRequestLine_ = true;
        request_.httpOperationLine = line;
        // "GET /a%3Fb?x=1?y HTTP/1.1" gives the method "GET", the path "/a?b" and the query "x=1".
        // The version is not checked and may be absent, but two spaces after the method leave an
        // empty target and are malformed.
        std::string_view rl = trimmed(line);
        size_t sp1 = rl.find(' ');
        if (sp1 == std::string_view::npos) return Status::Malformed;
        request_.httpOperation = std::string(rl.substr(0, sp1));
        std::string_view rest = rl.substr(sp1 + 1);
        std::string_view target = rest.substr(0, rest.find(' '));
        if (target.empty()) return Status::Malformed;
        // The query is split off before decoding, so an escaped "?" stays part of a name.
        size_t q = target.find('?');
        if (q != std::string_view::npos) {
            std::string_view query = target.substr(q + 1);
            request_.httpCGI = std::string(query.substr(0, query.find('?')));
            target = target.substr(0, q);
        }
        request_.httpObject = percentDecode(target);
        return Status::NeedMore;
    }
    // A bad Content-Length is reported only here, after the remaining header lines have been
    // consumed.
    if (line == "\r\n" || line == "\n") return malformed_ ? Status::Malformed : Status::Complete;
    if (line.back() == '\0') return Status::Malformed;
    std::string_view lv(line);
    if (myStartsWith(lv, "Authorization:")) {
        request_.authLine = line;
    } else if (myStartsWith(lv, "Content-Length:")) {
        std::string_view value = trimmed(lv.substr(15));
        int64_t n = -1;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // The whole value must be one non-negative number that fits 64 bits: "12x", an empty value
        // and "5, 5" all fail. A repeated header is accepted only if it gives the same number,
        // since two lengths would leave the end of the body in doubt.
        if (ec != std::errc() || end != value.data() + value.size() || n < 0 ||
            (request_.contentLength && *request_.contentLength != n))
            malformed_ = true;
        else
            request_.contentLength = n;
    } else if (myStartsWith(lv, "User-Agent:")) {
        request_.userAgent = line;
    } else if (myStartsWith(lv, "Cookie:")) {
        request_.cookieLine = line;
    } else if (myStartsWith(lv, "Content-Type:") && myContains(lv, "multipart/form-data")) {
        std::string after = myStringSuffixAfterString(lv, "boundary=");
        if (!after.empty()) {
            std::string_view value = trimmed(after);
            // Parameters after the boundary are cut off before the quotes are removed: "abc";
            // charset=utf-8 gives abc, stored as --abc.
            value = value.substr(0, value.find(';'));
            value = trimmed(value);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            if (!value.empty()) request_.multipartBoundary = "--" + std::string(value);
        }
    }
    return Status::NeedMore;
}

}  // namespace tw
