#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocols/sharing/HTTPMultipartReader.h"

namespace tw {

// The body of a multipart/form-data upload, fed in the pieces the network delivers: it counts
// the body against its Content-Length, hands the parts to the sink and says when the body is
// over and whether it was whole. No sockets or files: the same body split anywhere gives the
// same parts.
class HTTPMultipartBody {
public:
    enum class Status {
        NeedMore,   // Content-Length not reached yet
        Complete,   // the whole body arrived and ended with its closing delimiter
        Malformed,  // a part-header line too long to be one
        CutShort,   // the body ended before its closing delimiter
    };

    // multipartBoundary is "--" + the boundary of the Content-Type header.
    HTTPMultipartBody(std::string multipartBoundary, int64_t contentLength, HTTPMultipartReader::Sink& sink);

    // The next bytes received; bytes past Content-Length are not part of the body. Once the
    // status is no longer NeedMore, further pieces are ignored.
    Status feed(std::string_view piece);
    // No more bytes will come: settles the status (Complete or an error) and closes the parts.
    Status finish();

    Status status() const { return status_; }
    int64_t bodyBytesRead() const { return bodyBytesRead_; }

private:
    HTTPMultipartReader reader_;
    int64_t contentLength_;
    int64_t bodyBytesRead_ = 0;
    std::string pending_;  // received, not yet consumed by the reader
    Status status_ = Status::NeedMore;
};

}  // namespace tw
