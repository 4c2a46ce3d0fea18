#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/Localize.h"
#include "platform/net/NetStream.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/ftp/zLibHelper.h"

namespace tw {

namespace {

constexpr std::size_t kUploadChunk = 16384;  // compressed chunks: each ends on a sync flush
// Plain uploads go out in writes this large: they keep loopback and LAN links full.
constexpr std::size_t kUploadWrite = 262144;
// Compressed chunks gathered into one write. proftpd inflates each read from the network into
// a buffer of 8 transfer buffers (128 KiB) and loses the compressed bytes that do not fit, and it
// pauses about 0.4 s after each such read. Over TLS one read is at most one record, and a record
// never spans two writes: four chunks a write keep every record within that room.
constexpr std::size_t kChunksPerCompressedWrite = 4;
// Over TLS the pause comes once per record, so a record carries as much as the bound allows: four
// chunks of this many source bytes (80 KiB inflated, five eighths of the room), and a write never
// holds more compressed bytes than one record, so no record holds a stray piece of a chunk.
constexpr std::size_t kTLSUploadChunk = 20480;
constexpr std::size_t kTLSRecordBytes = 16384;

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
// accepts megabytes at once, which a slow server needs half a minute to take.
void FTPConnection::reportUploadProgress() {
    if (iBytesTotal_ <= 0) return;
    const int64_t behind = uploadWireInFlight_ + (data_ ? static_cast<int64_t>(data_->unacknowledgedBytes()) : 0);
    int64_t done = iBytesProcessed_;
    // Compressed bytes on the wire stand for more source bytes: scaled back by the ratio so far.
    if (behind > 0 && uploadWireBytes_ > 0)
        done -= static_cast<int64_t>(static_cast<double>(behind) * static_cast<double>(iBytesProcessed_) /
                                     static_cast<double>(uploadWireBytes_));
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
    auto progress = [this](std::size_t consumed) {
        restartIdleTimer();  // data moving is activity, though the control connection is quiet
        iBytesProcessed_ += static_cast<int64_t>(consumed);
    };
    // Over TLS a compressed chunk that would not fit the write's record waits for the next write.
    const bool packRecords = compressing && fSecureData;
    const std::size_t chunkBytes = packRecords ? kTLSUploadChunk : kUploadChunk;
    std::string chunk;
    while (data_ && !uploadDataSent_ && uploadWritesInFlight_ < 2) {
        std::string out = std::move(compressedCarry_);
        compressedCarry_.clear();
        std::size_t chunks = out.empty() ? 0 : 1;
        std::size_t taken = 0;  // source bytes in this write
        bool ended = false;
        while (compressing ? chunks < kChunksPerCompressedWrite : taken < kUploadWrite) {
            std::string& into = compressing ? chunk : out;
            const std::size_t at = compressing ? 0 : out.size();
            const std::size_t room = compressing ? chunkBytes : kUploadWrite - taken;
            into.resize(at + room);
            const auto read = readUploadSource(into.data() + at, room);
            if (!read) return uploadError(L("The file to upload could not be read."));
            const std::size_t n = *read;
            into.resize(at + n);
            if (n == 0) {
                ended = true;
                break;
            }
            taken += n;
            progress(n);
            if (!compressing) continue;
            std::string piece;
            bytesSaved_ += zlibHelp->compressAndWriteToBuffer(piece, chunk);
            ++chunks;
            if (packRecords && !out.empty() && out.size() + piece.size() > kTLSRecordBytes) {
                compressedCarry_ = std::move(piece);
                break;
            }
            out += piece;
        }
        if (ended) uploadDataSent_ = true;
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
    if (data_ && uploadDataSent_ && uploadWritesInFlight_ == 0 && !uploadDraining_) {
        // The end of the data ends the STOR: it goes once the server has acknowledged every byte,
        // so that the progress up to then is the server's.
        const auto behind = static_cast<int64_t>(data_->unacknowledgedBytes());
        if (behind != uploadBehindPeer_) restartIdleTimer();  // still moving
        uploadBehindPeer_ = behind;
        if (behind > 0) {
            uploadDraining_ = true;
            startTimer(timing.uploadDrainPoll, [this, gen = dataGeneration_] {
                if (gen != dataGeneration_) return;
                uploadDraining_ = false;
                reportUploadProgress();
                pumpUpload();
            });
            return;
        }
    }
    if (data_ && uploadDataSent_ && uploadWritesInFlight_ == 0 && !uploadDraining_) {
        // The end of the data stream ends the STOR; TLS says goodbye first.
        auto stream = data_;
        ++dataGeneration_;
        data_.reset();
        channel_.close();
        stream->shutdown([stream](std::error_code) { stream->close(); });
    }
}

}  // namespace tw
