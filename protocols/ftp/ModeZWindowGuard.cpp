#include "protocols/ftp/ModeZWindowGuard.h"

namespace tw {

namespace {
constexpr char kEmptyStoredBlock[] = {0x00, 0x00, 0x00, static_cast<char>(0xff), static_cast<char>(0xff)};
constexpr int64_t kBlockBytes = sizeof(kEmptyStoredBlock);
}  // namespace

void ModeZWindowGuard::reset() {
    recent_.clear();
    unmapped_.clear();
    wire_ = source_ = mappedSource_ = 0;
}

int64_t ModeZWindowGuard::paddingBefore(int64_t source, int64_t wire) {
    // A read whose last byte is the chunk's first holds every chunk ending after its first byte;
    // later reads hold fewer of the earlier chunks. The oldest chunks are pushed out of that read
    // until the rest and the new chunk fit the room.
    int64_t start = wire_;
    auto dropPassed = [&] {
        while (!recent_.empty() && recent_.front().wireEnd <= start - kReadBytes + 1) recent_.pop_front();
    };
    dropPassed();
    int64_t held = source;
    for (const Chunk& c : recent_) held += c.source;
    while (held > kInflateRoom && !recent_.empty()) {
        start = recent_.front().wireEnd + kReadBytes - 1;
        held -= recent_.front().source;
        recent_.pop_front();
    }
    const int64_t pad = (start - wire_ + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
    start = wire_ + pad;
    dropPassed();
    wire_ = start + wire;
    source_ += source;
    recent_.push_back({wire_, source_, source});
    unmapped_.push_back({wire_, source_, source});
    return pad;
}

void ModeZWindowGuard::appendPadding(std::string& out, int64_t bytes) {
    for (int64_t i = 0; i + kBlockBytes <= bytes; i += kBlockBytes) out.append(kEmptyStoredBlock, kBlockBytes);
}

int64_t ModeZWindowGuard::sourceWithin(int64_t wire) {
    while (!unmapped_.empty() && unmapped_.front().wireEnd <= wire) {
        mappedSource_ = unmapped_.front().sourceEnd;
        unmapped_.pop_front();
    }
    return mappedSource_;
}

}  // namespace tw
