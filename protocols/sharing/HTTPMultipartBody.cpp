#include "protocols/sharing/HTTPMultipartBody.h"

namespace tw {

HTTPMultipartBody::HTTPMultipartBody(std::string multipartBoundary, int64_t contentLength,
                                     HTTPMultipartReader::Sink& sink)
    : reader_(std::move(multipartBoundary), sink), contentLength_(contentLength) {}

HTTPMultipartBody::Status HTTPMultipartBody::feed(std::string_view piece) {
    if (status_ != Status::NeedMore) return status_;
    pending_.append(piece);
    int64_t remaining = contentLength_ - bodyBytesRead_;
    if (static_cast<int64_t>(pending_.size()) > remaining) pending_.resize(static_cast<size_t>(remaining));
    bodyBytesRead_ += static_cast<int64_t>(pending_.size());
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
    else
        status_ = Status::Complete;
    return status_;
}

}  // namespace tw
