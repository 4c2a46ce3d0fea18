#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/Localize.h"
#include "platform/net/NetStream.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/ftp/ModeZWindowGuard.h"
#include "protocols/ftp/zLibHelper.h"

namespace tw {

namespace {

constexpr std::size_t kUploadChunk = 16384;  // compressed chunks: each ends on a sync flush
// Uploads go out in writes this large: they keep loopback and LAN links full, and over TLS fill
// every record.
constexpr std::size_t kUploadWrite = 262144;

}  // namespace

std::optional<std::size_t> FTPConnection::readUploadSource(char* into, std::size_t room) {
    if (uploadFromMemory_) {
        const std::size_t n = std::min(room, dataToWrite_.size() - dataToWriteOffset_);
        std::memcpy(into, dataToWrite_.data() + dataToWriteOffset_, n);
        dataToWriteOffset_ += n;
        return n;
    }
    if (!uploadStream_) return std::nullopt;
    const std::size_t n = std::fread(into, 1, room, uploadStream_);
    if (n == 0 && std::ferror(uploadStream_)) return std::nullopt;
    return n;
}

// Progress counts what the server acknowledged, not what was read from the file: the kernel
// accepts megabytes at once, which a slow server needs half a minute to take. It runs ahead of
// the server's file by what waits in the server's receive buffer.
void FTPConnection::reportUploadProgress() {
    if (iBytesTotal_ <= 0) return;
    const auto& stream = data_ ? data_ : uploadTail_;
    const int64_t acknowledged =
        uploadWireBytes_ - uploadWireInFlight_ - (stream ? static_cast<int64_t>(stream->unacknowledgedBytes()) : 0);
    // Compressed: the source bytes of the chunks the server has whole.
    int64_t done = modeZ && zlibHelp ? modeZGuard_.sourceWithin(acknowledged) : acknowledged;
    done = std::max<int64_t>(done, 0) + resumeUploadAt_;
    const float fraction = static_cast<float>(static_cast<double>(done) / static_cast<double>(iBytesTotal_));
    if (fraction - batchProgress_ > 0.01f || batchProgress_ - fraction > 0.01f) {
        batchProgress_ = fraction;
        updateProgressMarkValue(fraction);
        updateBatchProgress(fraction, done);
    }
}

void FTPConnection::pumpUpload() {
    const bool compressing = modeZ && zlibHelp;
    std::string chunk;
    while (data_ && !uploadDataSent_ && uploadWritesInFlight_ < 2) {
        std::string out;
        while (out.size() < kUploadWrite) {
            std::string& into = compressing ? chunk : out;
            const std::size_t at = compressing ? 0 : out.size();
            const std::size_t room = compressing ? kUploadChunk : kUploadWrite - out.size();
            into.resize(at + room);
            const auto read = readUploadSource(into.data() + at, room);
            if (!read) return uploadError(L("The file to upload could not be read."));
            const std::size_t n = *read;
            into.resize(at + n);
            if (n == 0) {
                uploadDataSent_ = true;
                break;
            }
            restartIdleTimer();  // data moving is activity, though the control connection is quiet
            iBytesProcessed_ += static_cast<int64_t>(n);
            if (!compressing) continue;
            std::string piece;
            bytesSaved_ += zlibHelp->compressAndWriteToBuffer(piece, chunk);
            const int64_t padding = modeZGuard_.paddingBefore(static_cast<int64_t>(n), static_cast<int64_t>(piece.size()));
            bytesSaved_ -= padding;
            ModeZWindowGuard::appendPadding(out, padding);
            out += piece;
        }
        if (out.empty()) break;
        ++uploadWritesInFlight_;
        const auto size = static_cast<int64_t>(out.size());
        uploadWireBytes_ += size;
        uploadWireInFlight_ += size;
        data_->write(std::move(out), [this, gen = dataGeneration_, size](std::error_code ec, std::size_t) {
            if (gen != dataGeneration_) return;
            --uploadWritesInFlight_;
            uploadWireInFlight_ -= size;
            if (ec) {
                closeDataConnection();
                return;  // the server's STOR reply reports the failure
            }
            reportUploadProgress();
            pumpUpload();
        });
        reportUploadProgress();
    }
    if (data_ && uploadDataSent_ && uploadWritesInFlight_ == 0) {
        // The end of the data stream ends the STOR. It goes at once (TLS says goodbye first);
        // the connection stays open until the reply, so the progress up to then is the server's.
        uploadTail_ = data_;
        ++dataGeneration_;
        data_.reset();
        channel_.close();
        uploadTail_->finishSending([](std::error_code) {});
        watchUploadTail(uploadTail_);
    }
}

void FTPConnection::watchUploadTail(const std::shared_ptr<platform::NetStream>& tail) {
    startTimer(timing.uploadTailPoll, [this, tail] {
        if (tail != uploadTail_) return;
        const auto behind = static_cast<int64_t>(tail->unacknowledgedBytes());
        if (behind != uploadBehindPeer_) restartIdleTimer();  // still moving
        uploadBehindPeer_ = behind;
        reportUploadProgress();
        watchUploadTail(tail);  // until the STOR reply closes it
    });
}

void FTPConnection::closeUploadTail() {
    if (!uploadTail_) return;
    uploadTail_->close();
    uploadTail_.reset();
}

}  // namespace tw
