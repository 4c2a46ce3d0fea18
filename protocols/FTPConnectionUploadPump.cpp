/*
 * Feeds an upload from memory or an open file into the data connection. The pump reads a chunk,
 * compresses it if asked, counts it and writes it asynchronously; each successful write calls the
 * pump again until the source runs dry. The stream is shut down only once no write is in flight.
 */
#include <cstdio>
#include <cstring>

#include "platform/Localize.h"
#include "platform/net/NetStream.h"
#include "protocols/FTPConnection.h"
#include "protocols/zLibHelper.h"

namespace tw {

namespace {

constexpr std::size_t kUploadChunk = 16384;         // compressed chunks: each ends on a sync flush
constexpr std::size_t kPlainUploadChunk = 262144;   // larger writes keep loopback and LAN links full

}  // namespace

// Zero means the end of the source, nullopt a failed read or no open file. A read that fails
// part-way still returns its bytes; ferror stays set, so the next empty read reports the failure.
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

void FTPConnection::pumpUpload() {
    const bool compressing = modeZ && zlibHelp;
    while (data_ && !uploadDataSent_ && uploadWritesInFlight_ < 2) {
        std::string chunk(compressing ? kUploadChunk : kPlainUploadChunk, '\0');
        const auto read = readUploadSource(chunk.data(), chunk.size());
        if (!read) return uploadError(L("The file to upload could not be read."));
        const std::size_t n = *read;
        if (n == 0) {
            uploadDataSent_ = true;
            break;
        }
        std::string out;
        chunk.resize(n);
        if (compressing) bytesSaved_ += zlibHelp->compressAndWriteToBuffer(out, chunk);
        else out = std::move(chunk);
        // Counts source bytes before compression, to match iBytesTotal_. Resuming at 500000 of
        // 1000000, a first plain chunk of 262144 gives about 0.76.
        iBytesProcessed_ += static_cast<int64_t>(n);
        if (iBytesTotal_ > 0) {
            const float fraction = static_cast<float>(static_cast<double>(iBytesProcessed_ + resumeUploadAt_) /
                                                      static_cast<double>(iBytesTotal_));
            if (fraction - batchProgress_ > 0.01f || batchProgress_ - fraction > 0.01f) {
                batchProgress_ = fraction;
                updateProgressMarkValue(fraction);
                updateBatchProgress(fraction, iBytesProcessed_ + resumeUploadAt_);
            }
        }
        ++uploadWritesInFlight_;
        data_->write(std::move(out), [this, gen = dataGeneration_](std::error_code ec, std::size_t) {
            // A callback from an earlier data connection must not lower the current one's count.
            if (gen != dataGeneration_) return;
            --uploadWritesInFlight_;
            if (ec) {
                closeDataConnection();
                return;  // the server's STOR reply reports the failure
            }
            pumpUpload();
        });
    }
    if (data_ && uploadDataSent_ && uploadWritesInFlight_ == 0) {
        // The end of the data stream ends the STOR; TLS says goodbye first.
        auto stream = data_;
        ++dataGeneration_;
        data_.reset();
        dataConnectionOpen = false;
        // The lambda's copy keeps the stream alive until shutdown finishes, as data_ has already
        // let go.
        stream->shutdown([stream](std::error_code) { stream->close(); });
    }
}

}  // namespace tw
