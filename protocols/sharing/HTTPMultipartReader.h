#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tw {

// Splits a multipart/form-data body fed in pieces and hands each file part's bytes to a sink as
// they arrive; it never holds more than one delimiter's worth of a part's data.
class HTTPMultipartReader {
public:
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void partBegin(const std::string& fileName) {}  // parts with a file name only
        virtual void partData(std::string_view bytes) {}
        virtual void partEnd() {}        // the part's delimiter was read: it is whole
        virtual void partAbandoned() {}  // the body ended inside the part: what it got is not the file
    };

    // multipartBoundary is "--" + the boundary of the Content-Type header.
    HTTPMultipartReader(std::string multipartBoundary, Sink& sink);

    // Consumes what it can from the front of data; bytes that may begin a delimiter, or an
    // incomplete part-header line, stay in data until more arrives.
    void feed(std::string& data);
    // The body ended: a part still open never got its delimiter and is abandoned; a last line
    // without its line end is still read (a closing delimiter without CR LF).
    void finish(std::string& data);

    int64_t totalBytesRead() const { return totalBytesRead_; }
    bool finished() const { return finished_; }  // the closing delimiter was read
    bool malformed() const { return malformed_; }  // a part-header line too long to be one

    // The most bytes a part-header line may hold before its line feed.
    static constexpr size_t kMaxHeaderLine = 16 * 1024;

private:
    void endPart();
    void takeHeaderLine(std::string_view line);
    bool isClosingDelimiter(std::string_view bareLine) const;

    std::string boundary_;
    std::string delimiter_;  // "\r\n" + boundary
    Sink& sink_;
    bool inDataContents_ = false;
    bool partOpen_ = false;
    bool finished_ = false;
    bool malformed_ = false;
    std::string contentDispositionFileName_;
    int64_t totalBytesRead_ = 0;
};

// The file name of a part's Content-Disposition line: after the last "filename=", quotes and
// white space trimmed, and only the last component of a whole local path (either slash).
std::string fileNameFromContentDisposition(std::string_view line);

}  // namespace tw
