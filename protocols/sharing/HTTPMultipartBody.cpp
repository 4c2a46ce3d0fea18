#include "protocols/sharing/HTTPMultipartBody.h"

namespace tw {

HTTPMultipartBody::HTTPMultipartBody(std::string multipartBoundary, int64_t contentLength,
                                     HTTPMultipartReader::Sink& sink)
    : reader_(std::move(multipartBoundary), sink), contentLength_(contentLength) {}

HTTPMultipartBody::Status HTTPMultipartBody::feed(std::string_view piece) {
    if (status_ != Status::NeedMore) return status_;
    int64_t remaining = contentLength_ - bodyBytesRead_;
    if (static_cast<int64_t>(piece.size()) > remaining) piece = piece.substr(0, static_cast<size_t>(remaining));
    // Only the new bytes count: pending_ may still hold bytes the reader kept back last time.
    bodyBytesRead_ += static_cast<int64_t>(piece.size());
    pending_.append(piece);
    if (bodyBytesRead_ >= contentLength_) return finish();
    reader_.feed(pending_);
    if (reader_.malformed()) status_ = Status::Malformed;
    return status_;
}

HTTPMultipartBody::Status HTTPMultipartBody::finish() {
    if (status_ != Status::NeedMore) return status_;
    reader_.finish(pending_);
    if (reader_.malformed())
        status_ = Status::Malformed;
    else if (reader_.finished() && bodyBytesRead_ == contentLength_)
        status_ = Status::Complete;
    else
        status_ = Status::CutShort;  // the sink was told to abandon the part left open
    return status_;
}

}  // namespace tw
