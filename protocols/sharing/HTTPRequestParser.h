#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// One HTTP/1.x request header as the sharing server reads it. The raw header lines keep their
// "\r\n" (authLine, userAgent, cookieLine), as they arrived.
struct HTTPRequest {
    std::string httpOperationLine;  // request line with its line end
    std::string httpOperation;      // method
    std::string httpObject;         // path, percent-decoded, without the query
    std::string httpCGI;            // query (raw), text after the first "?" up to a second one
    std::string authLine;
    std::string userAgent;
    std::string cookieLine;
    std::optional<int64_t> contentLength;
    std::string multipartBoundary;  // "--" + boundary, empty when the body is not multipart
};

// Removes and returns the first line of the buffer, terminator included; a line ends at "\n" or
// at a zero byte. Returns nothing (and leaves the buffer alone) when no line is complete.
std::optional<std::string> popLineFromData(std::string& buffer);

// Bytes that are not valid UTF-8 are taken as ISO Latin-1, so the result is always UTF-8.
std::string textFromBytes(std::string_view bytes);

// Percent-decodes; "+" stays. A "%" not followed by two hex digits is kept as it is.
std::string percentDecode(std::string_view text);

// Reads a request header fed in pieces. The header is bounded (kMaxHeaderBytes) so a client
// cannot make it grow without end.
class HTTPRequestParser {
public:
    enum class Status { NeedMore, Complete, Malformed, TooLarge };
    static constexpr size_t kMaxHeaderBytes = 64 * 1024;

    // Consumes header lines from the front of data; the body bytes after the header stay in it.
    Status feed(std::string& data);
    const HTTPRequest& request() const { return request_; }
    HTTPRequest& request() { return request_; }

private:
    Status takeLine(const std::string& line);

    HTTPRequest request_;
    bool sawRequestLine_ = false;
    size_t headerBytes_ = 0;
    bool malformed_ = false;
};

}  // namespace tw
