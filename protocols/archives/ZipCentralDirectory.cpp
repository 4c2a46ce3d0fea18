/*
 * Removes chosen records from a ZIP archive's central directory, working on the file in place. The
 * tail of the file is searched for the end record, which, or its ZIP64 counterpart, tells where
 * the directory lies. The directory is read into memory and walked record by record, and the kept
 * records go back to the same offset, followed by patched end records. The file is then cut to its
 * new length. Nothing is written before the whole directory has parsed, so a malformed one leaves
 * the file as it was.
 */
#include "protocols/archives/ZipCentralDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/FileIO.h"

namespace tw {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr size_t kEndSize = 22, kZip64EndSize = 56, kLocatorSize = 20, kCentralSize = 46;

// ZIP numbers are little-endian, so the highest byte is shifted in first: the bytes 34 12 give
// 0x1234.
uint64_t le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void put(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// pread may deliver fewer bytes than asked, hence the loop. End of file counts as failure too, so
// true means the buffer is completely filled.
bool readAt(int fd, std::vector<uint8_t>& into, uint64_t offset, size_t size) {
    into.resize(size);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, into.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeAt(int fd, const std::vector<uint8_t>& bytes, uint64_t offset) {
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0 && platform::writeAll(fd, bytes.data(), bytes.size());
}

}  // namespace

bool dropCentralDirectoryEntries(const std::string& path, const std::set<uint64_t>& positions) {
    // With nothing to remove the file is not even opened, so a missing archive goes unnoticed
    // here.
    if (positions.empty()) return true;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < kEndSize) return false;
    const uint64_t size = static_cast<uint64_t>(st.st_size);

    // The end record sits in the last 22 bytes plus a comment of at most 65535.
    const uint64_t tailStart = size > kEndSize + 0xffff ? size - kEndSize - 0xffff : 0;
    std::vector<uint8_t> tail;
    if (!readAt(fd, tail, tailStart, static_cast<size_t>(size - tailStart))) return false;
    std::optional<size_t> endAt;
    // Runs backwards from the last place where a full 22-byte record fits. The test comes before
    // the decrement, so the unsigned index does not wrap: a 22-byte tail starts at 1 and tests
    // offset 0.
    for (size_t i = tail.size() - kEndSize + 1; i-- > 0;)
        if (le(&tail[i], 4) == kEndSignature) {
            endAt = i;
            break;
        }
    if (!endAt) return false;
    // Reaches to the end of the file, so the archive comment travels along unchanged.
    std::vector<uint8_t> end(tail.begin() + static_cast<long>(*endAt), tail.end());
    const uint64_t endOffset = tailStart + *endAt;

    uint64_t entries = le(&end[10], 2), centralSize = le(&end[12], 4), centralOffset = le(&end[16], 4);
    std::vector<uint8_t> zip64End;
    if (endOffset >= kLocatorSize) {
        std::vector<uint8_t> locator;
        // The && order matters: the locator has to be read and recognised before its offset field
        // is used. A failure at any step keeps the values of the plain end record.
        if (readAt(fd, locator, endOffset - kLocatorSize, kLocatorSize) && le(&locator[0], 4) == kZip64LocatorSignature &&
            readAt(fd, zip64End, le(&locator[8], 8), kZip64EndSize) && le(&zip64End[0], 4) == kZip64EndSignature) {
            entries = le(&zip64End[32], 8);
            centralSize = le(&zip64End[40], 8);
            centralOffset = le(&zip64End[48], 8);
        } else {
            zip64End.clear();
        }
    }

    std::vector<uint8_t> central;
    if (!readAt(fd, central, centralOffset, static_cast<size_t>(centralSize))) return false;
    std::vector<uint8_t> kept;
    uint64_t keptCount = 0;
    size_t at = 0;
    for (uint64_t index = 0; index < entries; ++index) {
        if (at + kCentralSize > central.size() || le(&central[at], 4) != kCentralSignature) return false;
        // Name, extra field and comment follow the 46 fixed bytes: a name of 8 bytes with no extra
        // field or comment makes a record of 54.
        const size_t length = kCentralSize + le(&central[at + 28], 2) + le(&central[at + 30], 2) + le(&central[at + 32], 2);
        if (at + length > central.size()) return false;
        if (!positions.count(index)) {
            kept.insert(kept.end(), central.begin() + static_cast<long>(at), central.begin() + static_cast<long>(at + length));
            ++keptCount;
        }
        at += length;
    }

    std::vector<uint8_t> out = kept;
    const uint64_t newEnd = centralOffset + kept.size();
    if (!zip64End.empty()) {
        put(&zip64End[24], keptCount, 8);
        put(&zip64End[32], keptCount, 8);
        put(&zip64End[40], kept.size(), 8);
        // The ZIP64 record moves when the directory shrinks, so its locator is built anew with the
        // new offset.
        std::vector<uint8_t> locator(kLocatorSize, 0);
        put(&locator[0], kZip64LocatorSignature, 4);
        put(&locator[8], newEnd, 8);
        put(&locator[16], 1, 4);
        out.insert(out.end(), zip64End.begin(), zip64End.end());
        out.insert(out.end(), locator.begin(), locator.end());
    }
    // Fields a ZIP64 archive marks as "see the ZIP64 record" keep their marks.
    if (le(&end[8], 2) != 0xffff) put(&end[8], keptCount, 2);
    if (le(&end[10], 2) != 0xffff) put(&end[10], keptCount, 2);
    if (le(&end[12], 4) != 0xffffffff) put(&end[12], kept.size(), 4);
    out.insert(out.end(), end.begin(), end.end());
    if (!writeAt(fd, out, centralOffset)) return false;
    // Leftovers of the old, longer directory must go: a reader searching from the back, as above,
    // would find the old end record first.
    return ::ftruncate(fd, static_cast<off_t>(centralOffset + out.size())) == 0;
}

}  // namespace tw
