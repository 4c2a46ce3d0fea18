/*
 * Writes a file under a random hidden name and renames it into place at the end. Calls run open,
 * then the writes, then commit; they share one descriptor, and without it each of them fails. An
 * object destroyed before a successful commit removes its hidden file. A separate helper makes the
 * parent folders one level at a time.
 */
#include "protocols/archives/MemberFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "_SharedCode/HeldLocalFiles.h"
#include "platform/FileIO.h"
#include "platform/Log.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

std::string randomSuffix() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 gen{std::random_device{}()};
    // Both bounds are inclusive: the array holds 62 characters and a NUL, so 63 - 2 = 61 is the
    // last usable index.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    std::string suffix(6, 'X');
    for (char& c : suffix) c = kChars[pick(gen)];
    return suffix;
}

}  // namespace

MemberFile::MemberFile(const platform::DocumentsDoor& door, fs::path target, const char* prefix)
    : door_(door), target_(std::move(target)), prefix_(prefix) {}

MemberFile::~MemberFile() {
    fd_ = platform::UniqueFd();
    if (made_ && !committed_) door_.remove(hidden_);
}

bool MemberFile::open(mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        hidden_ = target_.parent_path() / (prefix_ + randomSuffix());
        std::error_code ec;
        fd_ = door_.create(hidden_, false, mode, ec);
        if (fd_) break;
        // Only a name clash is worth another suffix; any other error ends the attempt at once.
        if (ec != std::errc::file_exists) return false;
    }
    made_ = static_cast<bool>(fd_);
    // The umask can narrow a mode given at creation, so it is set again on the descriptor. If that
    // fails, made_ is already true and the destructor still removes the file.
    return made_ && ::fchmod(fd_.get(), mode) == 0;
}

bool MemberFile::append(const void* data, std::size_t size) { return fd_ && platform::writeAll(fd_.get(), data, size); }

bool MemberFile::writeAt(const void* data, std::size_t size, int64_t offset) {
    const auto* p = static_cast<const char*>(data);
    while (fd_ && size > 0) {
        const ssize_t n = ::pwrite(fd_.get(), p, size, offset);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 with bytes left counts as failure, or the loop might never end.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return static_cast<bool>(fd_);
}

bool MemberFile::setSize(int64_t size) { return fd_ && ::ftruncate(fd_.get(), size) == 0; }

bool MemberFile::commit(time_t modified) {
    if (!fd_) return false;
    struct timespec times[2] = {{modified, 0}, {modified, 0}};
    if (modified == static_cast<time_t>(-1) || ::futimens(fd_.get(), times) != 0)
        platform::logLine("Failed to set attributes");
    // release() gives up ownership first, so the destructor cannot close the same number again. A
    // failed close can report a lost write, hence no rename after it.
    if (::close(fd_.release()) != 0) return false;
    // The copy an open editor or a queued upload still reads keeps its bytes: the member goes beside it.
    target_ = HeldLocalFiles::unheldPath(target_);
    const std::error_code ec = door_.rename(hidden_, target_, true);
    committed_ = !ec;
    if (ec) errno = ec.value();
    return committed_;
}

std::error_code makeMemberFolders(const platform::DocumentsDoor& door, const fs::path& folder, const fs::path& relative) {
    fs::path at = folder;
    for (const auto& part : relative) {
        at /= part;
        struct stat st {};
        std::error_code ec = door.lstat(at, st);
        if (ec == std::errc::no_such_file_or_directory) {
            ec = door.makeFolder(at);
            // The name appeared after the first lstat: look again, so that the checks below judge
            // what is there now.
            if (ec == std::errc::file_exists) ec = door.lstat(at, st);
            else if (!ec) continue;
        }
        if (ec) return ec;
        if (S_ISLNK(st.st_mode)) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
        if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
    }
    return {};
}

}  // namespace tw
