/*
 * Writes and reads ZIP archives through minizip, with an optional boundary folder limiting what is
 * packed and where entries are unpacked. Packing starts with CreateZipFile2 or OpenZipFile2, goes
 * through addFileToZip, directly or from the walk in addFolderToZip, and ends in CloseZipFile2,
 * which also takes out entries whose reading failed. Unpacking runs from UnzipOpenFile through
 * UnzipFileTo to UnzipCloseFile: minizip supplies an entry's raw bytes, which are decrypted,
 * inflated and checked here before the entry gets its name. Both directions share the stop flag
 * and the list of left-out names, which the next opening for writing or extraction clears.
 */
#include "protocols/archives/ZipArchive.h"

#include "platform/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "platform/Log.h"
#include "platform/DocumentsDoor.h"
#include "platform/PathInside.h"
#include "platform/ui/UIApplication.h"
#include "protocols/archives/MemberFile.h"
#include "protocols/archives/PkwareDecrypt.h"
#include "protocols/archives/TARWrapper.h"
#include "protocols/archives/ZipCentralDirectory.h"

namespace fs = std::filesystem;

namespace tw {

namespace {

// The hidden name of an entry while it is written, before it takes its own.
constexpr const char* kUnfinishedPrefix = ".tw-unzip-";
constexpr size_t kReadBlock = 4096;
// Both the size of the inflate output buffer, which lives on the stack, and of the block read from
// a file while packing.
constexpr size_t kWriteBlock = 64 * 1024;
// In a 32-bit size field this value is the mark that the real size stands in the ZIP64 extra
// field, so a file of exactly this size needs ZIP64 too.
constexpr uLong kZip64Threshold = 0xffffffffUL;
constexpr uLong kMadeByUnix = (3u << 8) | 20u;  // host 3 (Unix), version 2.0

// Turns an entry name into a path below the destination, or nothing when it would leave it.
// Leading separators and drive letters are dropped: joining with an absolute path would
// replace the destination.
std::optional<fs::path> safeRelativePath(std::string name) {
    // Backslashes count as separators, so that `..\x` is split and judged like `../x` and not
    // taken as one odd file name.
    if (name.find_first_of("/\\") != std::string::npos)
        for (char& c : name)
            if (c == '\\') c = '/';
    // `C:\dir\a.txt` is `C:/dir/a.txt` by now and becomes `/dir/a.txt`; the empty part before the
    // slash is dropped below, leaving `dir/a.txt`.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        name.erase(0, 2);
    std::vector<std::string> parts;
    size_t start = 0;
    // `<=` lets a name ending in a separator, or an empty one, give one last empty part, which is
    // ignored; the loop then ends because start passes the size.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (part == "..") {
            // A `..` may only take back a part of the name itself: `a/../b` gives `b`, while
            // `a/../../b` finds nothing left to take back and is refused.
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    // Names such as `/` or `a/..` come down to the destination itself, which is no place for an
    // entry.
    if (parts.empty()) return std::nullopt;
    fs::path rel;
    for (const auto& p : parts) rel /= p;
    return rel;
}

// Decrypts (when asked) and decompresses the raw bytes of one entry, checking size and CRC.
class EntryDecoder {
public:
    EntryDecoder(int method, uint64_t expectedSize, uint32_t expectedCrc)
        : method_(method), expectedSize_(expectedSize), expectedCrc_(expectedCrc) {
        // Negative window bits select raw deflate, since ZIP entries carry no zlib header. Methods
        // other than stored (0) and deflated leave ready_ false, and the caller must not feed the
        // decoder then.
        if (method_ == Z_DEFLATED) ready_ = inflateInit2(&zs_, -MAX_WBITS) == Z_OK;
        else ready_ = method_ == 0;
    }
    ~EntryDecoder() {
        if (method_ == Z_DEFLATED && ready_) inflateEnd(&zs_);
    }

    bool ready() const { return ready_; }

    // Hands the plain bytes to `sink`; false on corrupt data or a failing sink.
    template <typename Sink>
    bool feed(uint8_t* data, size_t size, Sink&& sink) {
        if (method_ == 0) return emit(data, size, sink);
        zs_.next_in = data;
        zs_.avail_in = static_cast<uInt>(size);
        // One input block can inflate to many output blocks, so this runs until the input is used
        // up. Bytes after the end marker are ignored, here and in later calls. Output zlib still
        // holds when the input runs out is fetched by finish().
        while (zs_.avail_in > 0 && !ended_) {
            uint8_t out[kWriteBlock];
            zs_.next_out = out;
            zs_.avail_out = sizeof out;
            int rc = inflate(&zs_, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) return false;
            if (!emit(out, sizeof out - zs_.avail_out, sink)) return false;
            if (rc == Z_STREAM_END) ended_ = true;
        }
        return true;
    }

    template <typename Sink>
    bool finish(Sink&& sink) {
        // Output may still be pending inside zlib after the last input; a stream that ends
        // without its end marker is truncated.
        while (method_ == Z_DEFLATED && !ended_) {
            uint8_t out[kWriteBlock];
            zs_.next_in = nullptr;
            zs_.avail_in = 0;
            zs_.next_out = out;
            zs_.avail_out = sizeof out;
            int rc = inflate(&zs_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) ended_ = true;
            else if (rc != Z_OK) return false;
            size_t got = sizeof out - zs_.avail_out;
            if (!emit(out, got, sink)) return false;
            // Without this, a stream that neither ends nor yields bytes would keep the loop
            // turning.
            if (!ended_ && got == 0) return false;
        }
        // For a stored entry this is the only test that it is complete, as it has no end marker.
        // An empty stored entry passes with size 0 and CRC 0.
        return produced_ == expectedSize_ && crc_ == expectedCrc_;
    }

private:
    template <typename Sink>
    bool emit(const uint8_t* data, size_t size, Sink& sink) {
        if (size == 0) return true;
        produced_ += size;
        // Tested before the sink is called, so output beyond the declared size is never written:
        // an entry declaring 10 bytes whose first round inflates to 65536 fails with nothing
        // handed on.
        if (produced_ > expectedSize_) return false;
        // The running CRC goes back in as the start value, so the blocks give the same result as
        // one pass over the whole entry; 0 is the start value for no bytes.
        crc_ = static_cast<uint32_t>(crc32(crc_, data, static_cast<uInt>(size)));
        return sink(data, size);
    }

    int method_;
    uint64_t expectedSize_;
    uint32_t expectedCrc_;
    z_stream zs_{};
    bool ready_ = false;
    bool ended_ = false;
    uint64_t produced_ = 0;
    uint32_t crc_ = 0;
};

}  // namespace

namespace {

// One hook for all archives, built on first use.
ZipArchive::ReadFault& readFault() {
    static ZipArchive::ReadFault fault;
    return fault;
}

int injectedError(const std::string& file, int64_t offset) {
    const auto& fault = readFault();
    return fault ? fault(file, offset) : 0;
}

}  // namespace

// An empty function takes the hook away again, since injectedError then answers 0.
void ZipArchive::setReadFaultForTesting(ReadFault fault) { readFault() = std::move(fault); }

ZipArchive::ZipArchive() = default;

// An archive still open for writing is finished properly, failed entries taken out included, but
// the outcome is lost; call CloseZipFile2 to learn it.
ZipArchive::~ZipArchive() {
    if (_zipFile) CloseZipFile2();
    if (_unzFile) UnzipCloseFile();
}

// _door is set exactly when _boundary is not empty; other methods test whichever of the two is
// handier, so change them only together.
void ZipArchive::setBoundary(const std::string& folder) {
    _boundary = folder;
    _door = folder.empty() ? nullptr : std::make_unique<platform::DocumentsDoor>(folder);
}

// Without a boundary everything is inside. The answer holds for the moment it is given; reading
// goes through the door again, which resolves the path anew.
bool ZipArchive::insideBoundary(const std::string& path) const { return !_door || !_door->leadsOut(path); }

platform::UniqueFd ZipArchive::openToRead(const std::string& path, int flags, std::error_code& ec) const {
    ec.clear();
    // O_NONBLOCK: a pipe standing at the name is opened (and then refused as no file), never waited on.
    flags |= O_NONBLOCK;
    if (_door) return _door->open(path, flags, 0, ec);
    platform::UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (!fd) ec = {errno, std::generic_category()};
    return fd;
}

// Kept apart from _leftOut, so that a caller can tell what the boundary kept out from what could
// not be read.
void ZipArchive::leavesOutLeadingOut(const std::string& path, const std::string& entryName) {
    platform::logLine("Not archived: " + path + " leads outside " + _boundary);
    _ledOut.push_back(entryName);
}

// Once a request to end has been seen the answer stays true until beginWriting, so code after a
// loop can read _stopped to learn why the loop ended.
bool ZipArchive::stopping() {
    if (platform::UIApplication::terminationRequested()) _stopped = true;
    return _stopped;
}

// Called after the archive was opened, because the file must exist for stat to find its device and
// inode. These recognise the archive under any name, which comparing paths would not.
void ZipArchive::beginWriting(const std::string& path) {
    _zipPath = path;
    _dropped.clear();
    _leftOut.clear();
    _ledOut.clear();
    _stopped = false;
    _zipId.reset();
    struct stat st {};
    if (_zipFile && ::stat(path.c_str(), &st) == 0) _zipId = std::make_pair(st.st_dev, st.st_ino);
}

bool ZipArchive::CreateZipFile2(const std::string& path) {
    // The earlier archive has to be closed while _zipPath and _dropped still belong to it;
    // beginWriting replaces both.
    if (_zipFile) CloseZipFile2();
    _zipFile = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    _entries = 0;
    beginWriting(path);
    return _zipFile != nullptr;
}

bool ZipArchive::OpenZipFile2(const std::string& path) {
    if (_zipFile) CloseZipFile2();
    _entries = 0;
    // New entries follow the existing ones in the central directory, so positions must go on from
    // their number: with 5 entries present, the first file added gets position 5, counted from 0.
    // A wrong start would make CloseZipFile2 take out the wrong entries.
    if (unzFile existing = unzOpen64(path.c_str())) {
        unz_global_info64 global{};
        if (unzGetGlobalInfo64(existing, &global) == UNZ_OK) _entries = global.number_entry;
        unzClose(existing);
    }
    _zipFile = zipOpen64(path.c_str(), APPEND_STATUS_ADDINZIP);
    beginWriting(path);
    return _zipFile != nullptr;
}

bool ZipArchive::addFileToZip(const std::string& file, const std::string& newname) {
    if (!_zipFile) return false;
    // The descriptor read is the one the door resolved: no path is opened again after a check.
    const int openFault = injectedError(file, -1);
    std::error_code openEc;
    platform::UniqueFd opened = openFault ? platform::UniqueFd()
                                : _door   ? _door->openForReading(file, openEc)
                                          : platform::openPlainFileForReading(file, openEc);
    if (!opened) {
        if (platform::leadsOutError(openEc)) leavesOutLeadingOut(file, newname);
        else _leftOut.push_back(newname);
        return false;
    }
    const int fd = opened.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        _leftOut.push_back(newname);
        return false;
    }
    // Reached through a link, the archive being written would grow with every block read of it.
    if (_zipId && *_zipId == std::pair<uint64_t, uint64_t>{st.st_dev, st.st_ino}) {
        // Only logged: neither leftOut() nor ledOut() names the archive itself.
        platform::logLine("Not added to the archive: it is the archive itself: " + newname);
        return false;
    }

    zip_fileinfo info{};
    struct tm local {};
    time_t mtime = st.st_mtim.tv_sec;
    // ZIP dates carry no time zone, so local time is stored, and extraction turns it back with
    // mktime in the zone in force there.
    if (localtime_r(&mtime, &local)) {
        if (local.tm_year + 1900 < 1980) {
            // The earliest a ZIP date holds; minizip would wrap an earlier year to one past 2100.
            local = tm{};
            // A zeroed tm already means January, but its day would be 0, and days count from 1.
            local.tm_mday = 1;
            local.tm_year = 1980 - 1900;
        } else if (local.tm_year + 1900 > 2107) {
            // The latest it holds (seconds count in twos); a later year would spill into the month.
            local = tm{};
            local.tm_year = 2107 - 1900;
            local.tm_mon = 11;
            local.tm_mday = 31;
            local.tm_hour = 23;
            local.tm_min = 59;
            local.tm_sec = 58;
        }
        info.tmz_date.tm_sec = local.tm_sec;
        info.tmz_date.tm_min = local.tm_min;
        info.tmz_date.tm_hour = local.tm_hour;
        info.tmz_date.tm_mday = local.tm_mday;
        info.tmz_date.tm_mon = local.tm_mon;
        // minizip takes the full year where tm counts from 1900: tm_year 124 is stored as 2024.
        // Extraction subtracts the 1900 again.
        info.tmz_date.tm_year = local.tm_year + 1900;
    }

    // Decided before any data is written, because the local header goes out first and must already
    // have room for 64-bit sizes.
    int zip64 = static_cast<uint64_t>(st.st_size) >= kZip64Threshold ? 1 : 0;
    // Made on Unix with the file's mode: readers keep the names' bytes and the permissions.
    info.external_fa = static_cast<uLong>(st.st_mode & 0xffff) << 16;
    // Names are UTF-8 bytes: the language-encoding flag (bit 11) says so, or readers take CP437.
    bool ascii = true;
    for (unsigned char c : newname) ascii = ascii && c < 0x80;
    // ASCII names read the same in CP437 and UTF-8 and leave the flag clear. An `é` is the bytes
    // C3 A9, both above 7F, and sets it.
    const uLong flags = ascii ? 0 : (1u << 11);
    if (zipOpenNewFileInZip4_64(_zipFile, newname.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                kMadeByUnix, flags, zip64) != ZIP_OK) {
        // No entry was begun, so _entries does not move and there is nothing to put into _dropped.
        _leftOut.push_back(newname);
        return false;
    }
    bool ok = true;
    std::vector<char> block(kWriteBlock);
    int64_t offset = 0;
    for (;;) {
        // Leaves ok true; the stop is dealt with after the entry is closed, through _stopped.
        if (stopping()) break;
        const int fault = injectedError(file, offset);
        ssize_t n = fault ? -1 : ::read(fd, block.data(), block.size());
        // An interrupted read is simply repeated. An injected fault does not set errno, so an old
        // EINTR there must not count, or the loop would repeat the same fault without end.
        if (n < 0 && !fault && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        offset += n;
        if (zipWriteInFileInZip(_zipFile, block.data(), static_cast<unsigned>(n)) != ZIP_OK) {
            ok = false;
            break;
        }
    }
    opened = platform::UniqueFd();
    // minizip cannot abandon an entry: it is closed now and taken out of the directory later.
    const uint64_t position = _entries++;
    if (zipCloseFileInZip(_zipFile) != ZIP_OK) ok = false;
    // The entry is cut short and must go, but it is not named in leftOut(): CloseZipFile2 answers
    // false for the archive as a whole.
    if (_stopped) {
        _dropped.insert(position);
        return false;
    }
    if (!ok) {
        // The position is only noted, and later files keep counting on. If the third file of a new
        // archive fails, 2 is noted and the next file still gets 3.
        _dropped.insert(position);
        _leftOut.push_back(newname);
        platform::logLine("Left out of the archive after a read error: " + newname);
    }
    return ok;
}

int ZipArchive::addFolderToZip(const std::string& folder, const std::string& pathPrefix) {
    if (!insideBoundary(folder)) {
        leavesOutLeadingOut(folder, pathPrefix.empty() ? fs::path(folder).filename().string() : pathPrefix);
        return 0;
    }
    // Cleared for each call, so a folder already added by an earlier call can be added again under
    // another prefix.
    _visited.clear();
    _linkedFolders.clear();
    startInBackground();
    int count = addFolderTree(folder, pathPrefix);
    // Links are followed only once every real folder of the tree was entered: a folder reached
    // both ways keeps its own name. Following one may find more.
    for (std::size_t i = 0; i < _linkedFolders.size() && !stopping(); ++i) {
        // A copy, not a reference: addFolderTree may append to _linkedFolders, and a reallocation
        // would leave a reference dangling. The loop goes by index and asks for size() each time
        // because of the same growth.
        const auto [path, name] = _linkedFolders[i];
        count += addFolderTree(path, name);
    }
    _linkedFolders.clear();
    doneInBackground();
    return count;
}

// Adds the files below one folder and returns how many were stored. Folders get no entry of their
// own, so an empty one leaves no trace in the archive. A folder that cannot be opened counts as 0.
int ZipArchive::addFolderTree(const std::string& folder, const std::string& pathPrefix) {
    std::error_code ec;
    platform::UniqueFd dir = openToRead(folder, O_RDONLY | O_DIRECTORY, ec);
    if (!dir) {
        // A link that led inside when it was met and leads out now.
        if (platform::leadsOutError(ec)) leavesOutLeadingOut(folder, pathPrefix);
        return 0;
    }
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0) return 0;
    // Once per walk: a link to a parent, or a chain of links to one folder, would otherwise
    // multiply the tree without end.
    if (!_visited.insert(std::pair<uint64_t, uint64_t>{st.st_dev, st.st_ino}).second) return 0;

    // The listing is read in full and its stream closed before anything is added, so the recursion
    // does not hold one stream open per level.
    std::vector<std::pair<std::string, mode_t>> entries;
    // fdopendir takes over the descriptor it is given and closedir closes it; the duplicate keeps
    // `dir` usable for fstatat and leaves its closing to UniqueFd.
    if (DIR* d = ::fdopendir(::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0))) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            struct stat entry {};
            // Looked up relative to the opened folder, so it is the same folder even if its path
            // changes meanwhile. Links are reported as links, and the branches below depend on
            // that. An entry gone since the listing is passed over.
            if (name == "." || name == ".." || ::fstatat(dir.get(), e->d_name, &entry, AT_SYMLINK_NOFOLLOW) != 0) continue;
            entries.emplace_back(name, entry.st_mode);
        }
        ::closedir(d);
    }
    int count = 0;
    for (const auto& [name, mode] : entries) {
        if (stopping()) break;
        const std::string path = (fs::path(folder) / name).string();
        const std::string entryName = pathPrefix.empty() ? name : pathPrefix + "/" + name;
        struct stat target {};
        // The boundary is asked first because the stat in the next branch follows the link.
        if (S_ISLNK(mode) && !insideBoundary(path)) {
            leavesOutLeadingOut(path, entryName);
        } else if (S_ISLNK(mode) && ::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
            // A link to a file is archived as the file, at any depth (read through the door).
            if (addFileToZip(path, entryName)) ++count;
        } else if (S_ISLNK(mode)) {
            // Links to folders, but dangling links come here too; addFolderTree cannot open those
            // as a folder and adds nothing.
            _linkedFolders.emplace_back(path, entryName);
        } else if (S_ISDIR(mode)) {
            count += addFolderTree(path, entryName);
        } else if (S_ISREG(mode)) {
            // Pipes, sockets and devices match no branch and are passed over without being named.
            if (addFileToZip(path, entryName)) ++count;
        }
    }
    return count;
}

bool ZipArchive::CloseZipFile2() {
    _password.reset();
    if (!_zipFile) return false;
    bool ok = zipClose(_zipFile, nullptr) == ZIP_OK;
    _zipFile = nullptr;
    // Only possible after zipClose, which writes the central directory that is edited here; hence
    // the path and not the handle.
    if (ok && !_dropped.empty()) ok = dropCentralDirectoryEntries(_zipPath, _dropped);
    _dropped.clear();
    // After a stop the archive has still been closed and its cut entry taken out; false tells the
    // caller that files may be missing.
    return ok && !_stopped;
}

bool ZipArchive::UnzipOpenFile(const std::string& path) {
    if (_unzFile) {
        unzClose(_unzFile);
        _unzFile = nullptr;
    }
    // minizip opens by name: it is given the descriptor's own name, so what it reads is the plain
    // file checked here, never a pipe put at the path meanwhile.
    std::error_code ec;
    const platform::UniqueFd archive = platform::openPlainFileForReading(path, ec);
    if (!archive) return false;
    // Opening this name gives minizip a descriptor of its own, so `archive` may close when the
    // method returns.
    _unzFile = unzOpen64(("/proc/self/fd/" + std::to_string(archive.get())).c_str());
    if (!_unzFile) return false;
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(_unzFile, &global) == UNZ_OK) {
        char line[64];
        std::snprintf(line, sizeof line, "%llu entries in the zip file",
                      static_cast<unsigned long long>(global.number_entry));
        platform::logLine(line);
    }
    return true;
}

bool ZipArchive::UnzipOpenFile(const std::string& path, const std::string& password) {
    // The password is not tried here but against each encrypted entry. It is kept, even if opening
    // fails, until one of the close methods clears it.
    _password = password;
    return UnzipOpenFile(path);
}

bool ZipArchive::UnzipCloseFile() {
    _password.reset();
    if (!_unzFile) return true;
    bool ok = unzClose(_unzFile) == UNZ_OK;
    _unzFile = nullptr;
    return ok;
}

bool ZipArchive::UnzipIsEncrypted(const std::string& path) {
    std::error_code ec;
    const platform::UniqueFd f = platform::openPlainFileForReading(path, ec);
    if (!f) return false;
    unsigned char head[8];
    ssize_t n;
    do n = ::pread(f.get(), head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    // A local header starts with a 4-byte signature and a 2-byte version, so the flag word begins
    // at byte 6, low byte first: flags 0009 put 09 there, and bit 0 is set. A file shorter than 8
    // bytes counts as not encrypted.
    return n == static_cast<ssize_t>(sizeof head) && (head[6] & 1) != 0;
}

bool ZipArchive::UnzipFileTo(const std::string& destination, bool overWrite) {
    if (!_unzFile) return false;
    // Entries are written through the door of the bound, or of the destination when none is set.
    const platform::DocumentsDoor door(_boundary.empty() ? destination : _boundary);
    // Asked before create_directories, so that no folder is made outside the boundary.
    if (!_boundary.empty() && door.leadsOut(destination)) {
        platform::logLine("Not extracted: " + destination + " leads outside " + _boundary);
        return false;
    }
    std::error_code made;
    fs::create_directories(destination, made);
    _leftOut.clear();
    bool ok = unzGoToFirstFile(_unzFile) == UNZ_OK;
    startInBackground();
    while (ok) {
        if (stopping()) {
            ok = false;
            break;
        }
        // The first failed entry ends the extraction, and entries already written stay. A skipped
        // one does not, so the result can be true while leftOut() is not empty.
        if (extractCurrentEntry(door, destination, overWrite) == EntryResult::failed) {
            ok = false;
            break;
        }
        int rc = unzGoToNextFile(_unzFile);
        if (rc == UNZ_END_OF_LIST_OF_FILE) break;
        if (rc != UNZ_OK) ok = false;
    }
    doneInBackground();
    return ok;
}

ZipArchive::EntryResult ZipArchive::extractCurrentEntry(const platform::DocumentsDoor& door,
                                                        const std::string& destination, bool overWrite) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(_unzFile, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return EntryResult::failed;
    // minizip adds the closing zero only when the buffer is longer than the name, hence the extra
    // byte.
    std::string name(info.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(_unzFile, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0) !=
        UNZ_OK)
        return EntryResult::failed;
    // Cuts at the first zero byte, so the name that is checked is the one the system calls will
    // see.
    name.resize(std::strlen(name.c_str()));
    bool encrypted = (info.flag & 1) != 0;
    if (encrypted && !_password) return EntryResult::failed;

    // Must be found out here, because safeRelativePath drops the trailing separator that marks a
    // folder.
    bool isFolder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    // Logged and named: the unpack is told as not whole.
    auto skip = [&](const std::string& why) {
        platform::logLine("Skipped zip entry " + why + ": " + name);
        _leftOut.push_back(name);
        return EntryResult::skipped;
    };
    auto rel = safeRelativePath(name);
    if (!rel) return skip("outside the destination");
    fs::path dest(destination);
    fs::path target = dest / *rel;
    // For `a/b/c.txt` the folders `a/b` are made, and for the folder entry `a/b/` the same. A link
    // on the way or a way leading out skips just this entry; other errors end the extraction.
    std::error_code ec = makeMemberFolders(door, dest, isFolder ? *rel : rel->parent_path());
    if (ec == std::errc::too_many_symbolic_link_levels) return skip("behind a symbolic link");
    if (platform::leadsOutError(ec)) return skip("outside " + _boundary);
    if (ec || isFolder) return ec ? EntryResult::failed : EntryResult::extracted;
    // symlink_status does not follow a link, so even a dangling one counts as present and is kept.
    // Such entries are neither logged nor put into leftOut().
    if (!overWrite && fs::exists(fs::symlink_status(target, ec))) return EntryResult::skipped;

    int method = 0, level = 0;
    // The last argument asks for the raw bytes, still compressed and encrypted, because both are
    // undone here; checking the CRC thereby falls to EntryDecoder.
    if (unzOpenCurrentFile2(_unzFile, &method, &level, 1) != UNZ_OK) return EntryResult::failed;

    MemberFile file(door, target, kUnfinishedPrefix);
    if (!file.open(0644)) {
        unzCloseCurrentFile(_unzFile);
        return EntryResult::failed;
    }

    auto sink = [&file](const uint8_t* data, size_t size) { return file.append(data, size); };
    // Size and CRC come from the central directory, since a local header may hold zeros when the
    // real values follow the data.
    EntryDecoder decoder(method, info.uncompressed_size, static_cast<uint32_t>(info.crc));
    bool ok = decoder.ready();
    std::optional<PkwareDecrypt> cipher;
    if (ok && encrypted) {
        cipher.emplace(*_password);
        uint8_t header[PkwareDecrypt::kHeaderSize];
        int n = unzReadCurrentFile(_unzFile, header, sizeof header);
        // With flag bit 3 set the CRC was not known when encryption began, so the high byte of the
        // DOS time serves instead: dosDate 58216A40 gives 6A. Otherwise it is the top byte of the
        // CRC: 1A2B3C4D gives 1A.
        uint8_t check = (info.flag & 8) ? static_cast<uint8_t>(info.dosDate >> 8)
                                        : static_cast<uint8_t>(info.crc >> 24);
        // One byte lets about one wrong password in 256 through; size and CRC then decide in
        // finish(). Reading the header also moves the stream on to the entry's data.
        ok = n == static_cast<int>(sizeof header) && cipher->acceptHeader(header, check);
    }
    std::vector<uint8_t> block(kReadBlock);
    while (ok && !stopping()) {
        int n = unzReadCurrentFile(_unzFile, block.data(), static_cast<unsigned>(block.size()));
        if (n < 0) ok = false;
        if (n <= 0) break;
        // The key state depends on all bytes before, so each block must be decrypted exactly once
        // and in order.
        if (cipher) cipher->decrypt(block.data(), static_cast<size_t>(n));
        ok = decoder.feed(block.data(), static_cast<size_t>(n), sink);
    }
    // A stop leaves ok true, so _stopped is asked as well; otherwise an entry cut short could go
    // on to be finished.
    ok = ok && !_stopped && decoder.finish(sink);
    unzCloseCurrentFile(_unzFile);

    if (ok) {
        struct tm when {};
        when.tm_sec = static_cast<int>(info.tmu_date.tm_sec);
        when.tm_min = static_cast<int>(info.tmu_date.tm_min);
        when.tm_hour = static_cast<int>(info.tmu_date.tm_hour);
        when.tm_mday = static_cast<int>(info.tmu_date.tm_mday);
        when.tm_mon = static_cast<int>(info.tmu_date.tm_mon);
        when.tm_year = static_cast<int>(info.tmu_date.tm_year) - 1900;
        // -1 has mktime work out whether summer time applied on that date; 0 would shift summer
        // dates by an hour in zones that have it.
        when.tm_isdst = -1;
        ok = file.commit(std::mktime(&when));
    }
    if (!ok) {
        platform::logLine("Failed to extract zip entry: " + name);
        return EntryResult::failed;
    }
    return EntryResult::extracted;
}

int ZipArchive::removeUnfinishedEntries(const std::string& folder) {
    const std::string prefixes[] = {kUnfinishedPrefix, kUnfinishedArchivePrefix, TARWrapper::kUnfinishedMemberPrefix};
    int removed = 0;
    std::error_code ec;
    // An error while stepping ends the walk, and the number removed so far is returned.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (std::none_of(std::begin(prefixes), std::end(prefixes), [&](const std::string& prefix) {
                // The length must match exactly: `.tw-unzip-` has 10 characters, so
                // `.tw-unzip-a1B2c3` with 16 matches and `.tw-unzip-notes` with 15 stays.
                return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
            }))
            continue;
        std::error_code kind;
        // Judges the entry itself, so a link or a folder with a matching name is left alone.
        if (!fs::is_regular_file(it->symlink_status(kind))) continue;
        std::error_code rm;
        if (fs::remove(it->path(), rm)) {
            platform::logLine("Removed an unfinished file: " + it->path().string());
            ++removed;
        }
    }
    return removed;
}

// Linux has no background-task grant: folder work simply runs to its end.
void ZipArchive::startInBackground() {}

// Also reached when the work was cut short, so bgTask ends at the value for no task either way.
void ZipArchive::doneInBackground() { bgTask = kInvalidBackgroundTask; }

}  // namespace tw
