/*
 * Cuts a multipart body into parts while it is still arriving and passes the bytes of named parts
 * to a sink. Parsing alternates between two modes: header lines are read up to a blank line, then
 * content runs up to the next delimiter. Bytes that cannot be judged yet stay in the caller's
 * string, so new bytes must be appended to that same string before the next feed. A final call to
 * finish settles what is left over.
 */
#include "protocols/sharing/HTTPMultipartReader.h"

#include <algorithm>

#include "_SharedCode/KestrelWren.h"
#include "protocols/sharing/HTTPRequestParser.h"

namespace tw {

namespace {

std::string_view withoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == '\0')) line.remove_suffix(1);
    return line;
}

}  // namespace

// A line ending in filename="C:\pics\a.jpg" gives a.jpg. An empty name, as in filename="", gives
// an empty string, and the reader then does not open the part.
std::string fileNameFromContentDisposition(std::string_view line) {
    size_t at = line.rfind("filename=");
    if (at == std::string_view::npos) return {};
    std::string_view name = line.substr(at + 9);
    const char* trim = "\"\r\n\t ";
    size_t b = name.find_first_not_of(trim);
    if (b == std::string_view::npos) return {};
    name = name.substr(b, name.find_last_not_of(trim) - b + 1);
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name = name.substr(slash + 1);
    return textFromBytes(name);
}

// delimiter_ is built from the member boundary_, since the parameter has been moved from by then;
// this relies on boundary_ being declared first in the class.
HTTPMultipartReader::HTTPMultipartReader(std::string multipartBoundary, Sink& sink)
    : boundary_(std::move(multipartBoundary)), delimiter_("\r\n" + boundary_), sink_(sink) {}

void HTTPMultipartReader::endPart() {
    if (partOpen_) sink_.partEnd();
    partOpen_ = false;
    inDataContents_ = false;
}

bool HTTPMultipartReader::isClosingDelimiter(std::string_view bare) const {
    return bare.size() == boundary_.size() + 2 && bare.substr(0, boundary_.size()) == boundary_ &&
           bare.substr(boundary_.size()) == "--";
}

void HTTPMultipartReader::takeHeaderLine(std::string_view line) {
    std::string_view bare = withoutLineEnd(line);
    if (bare == boundary_) {
        contentDispositionFileName_.clear();
    } else if (isClosingDelimiter(bare)) {
        finished_ = true;
    } else if (myStartsWith(textFromBytes(line), "Content-Disposition:")) {
        contentDispositionFileName_ = fileNameFromContentDisposition(line);
    } else if (bare.empty()) {
        // Content mode starts even for a part without a file name. partOpen_ then stays false, so
        // its bytes are skipped up to the next delimiter and the sink hears nothing of it.
        inDataContents_ = true;
        if (!contentDispositionFileName_.empty()) {
            partOpen_ = true;
            sink_.partBegin(contentDispositionFileName_);
        }
    }
}

void HTTPMultipartReader::feed(std::string& data) {
    size_t pos = 0;  // consumed from the front of data
    while (pos < data.size() && !malformed_) {
        if (finished_) {  // the epilogue: not ours to read
            totalBytesRead_ += static_cast<int64_t>(data.size() - pos);
            pos = data.size();
            break;
        }
        if (!inDataContents_) {
            // The limit counts the bytes before the line feed, so it holds however the line arrived.
            size_t end = data.find('\n', pos);
            if ((end == std::string::npos ? data.size() : end) - pos > kMaxHeaderLine) {
                malformed_ = true;
                break;
            }
            if (end == std::string::npos) break;
            std::string_view line(data.data() + pos, end + 1 - pos);
            pos = end + 1;
            totalBytesRead_ += static_cast<int64_t>(line.size());
            takeHeaderLine(line);
            continue;
        }
        std::string_view rest(data.data() + pos, data.size() - pos);
        size_t found = rest.find(delimiter_);
        if (found != std::string_view::npos) {
            if (partOpen_ && found) sink_.partData(rest.substr(0, found));
            // Only the CR LF is consumed, so the boundary line itself is read next in header mode,
            // where takeHeaderLine tells a new part from the closing delimiter.
            pos += found + 2;  // the CR LF before the boundary line is not data
            totalBytesRead_ += static_cast<int64_t>(found + 2);
            endPart();
            contentDispositionFileName_.clear();
            continue;
        }
        // Hold back a tail that could be the start of a delimiter split over two reads.
        size_t keep = 0;
        // Tries the longest possible tail first. With the delimiter "\r\n--b" and the content
        // "abc\r\n-", the last three bytes match its start, so "abc" is given out and "\r\n-"
        // waits for the next read.
        for (size_t k = std::min(rest.size(), delimiter_.size() - 1); k > 0; --k) {
            if (rest.substr(rest.size() - k) == std::string_view(delimiter_).substr(0, k)) {
                keep = k;
                break;
            }
        }
        size_t give = rest.size() - keep;
        if (partOpen_ && give) sink_.partData(rest.substr(0, give));
        pos += give;
        totalBytesRead_ += static_cast<int64_t>(give);
        break;
    }
    // Erasing waits until the loop is over because line and rest are views into data.
    data.erase(0, pos);
}

void HTTPMultipartReader::finish(std::string& data) {
    feed(data);
    if (malformed_) return;
    totalBytesRead_ += static_cast<int64_t>(data.size());
    if (inDataContents_) {
        // No delimiter ended this part: what arrived of it is not the file that was sent.
        if (partOpen_ && !data.empty()) sink_.partData(data);
        // The sink gets the held-back tail first and then partAbandoned in place of partEnd, so it
        // can tell a cut file from a whole one.
        if (partOpen_) sink_.partAbandoned();
        partOpen_ = false;
        inDataContents_ = false;
    } else if (isClosingDelimiter(withoutLineEnd(data))) {
        finished_ = true;  // the closing delimiter may come without its line end
    }
    data.clear();
}

}  // namespace tw
