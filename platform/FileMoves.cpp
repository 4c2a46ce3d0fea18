/*
 * Moves files and folders without replacing an existing target, and copies files into new ones. A
 * move first tries one rename that refuses an existing target; depending on the error it falls
 * back to a copy under a temporary name or to a hard link. The copy paths meet in copyAndClose,
 * which passes the bytes and closes the output. In the fallbacks the source is removed last, so a
 * failure before that leaves it in place.
 */
#include "platform/FileMoves.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "platform/DocumentsDoor.h"
#include "platform/FileIO.h"
#include "platform/PathInside.h"

namespace tw::platform {

namespace fs = std::filesystem;

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

// Copies the open source into a new file at `to`; removes what it made on failure.
std::error_code copyInto(int in, const struct stat& st, const fs::path& to, CopySync sync) {
    // With O_EXCL an existing target gives EEXIST, and returning before the unlink leaves that
    // file alone. The mask keeps the permission bits: 0100644 becomes 0644, which the umask may
    // narrow further.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) return lastError();
    const std::error_code ec = copyAndClose(in, out, sync);
    if (ec) ::unlink(to.c_str());
    return ec;
}

std::error_code copyRegularFile(const fs::path& from, const fs::path& to, CopySync sync = CopySync::synced) {
    std::error_code ec;
    const UniqueFd in = openPlainFileForReading(from, ec);
    if (!in) return ec;
    struct stat st {};
    // Asked of the open descriptor, so the mode belongs to the file being read even if the name
    // has since been given to another.
    if (::fstat(in.get(), &st) != 0) return lastError();
    return copyInto(in.get(), st, to, sync);
}

// Zero means the real rename is tried; another value is taken as the error it failed with.
std::atomic<int> injectedRenameError{0};

// Copies a folder's tree into a new folder at `to` (links as links, no following).
std::error_code copyTree(const fs::path& from, const fs::path& to) {
    // lstat keeps a link a link: following it would copy its target, or go round without end where
    // it points to a folder above.
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return lastError();
    if (S_ISREG(st.st_mode)) return copyRegularFile(from, to);
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(from, ec);
        if (!ec) fs::create_symlink(target, to, ec);
        return ec;
    }
    if (!S_ISDIR(st.st_mode)) return {ENOTSUP, std::generic_category()};
    if (::mkdir(to.c_str(), st.st_mode & 07777) != 0) return lastError();
    std::error_code ec;
    // The first failure ends the copy and leaves what was made so far; the caller removes the
    // partial tree.
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
        if (auto failed = copyTree(it->path(), to / it->path().filename())) return failed;
    return ec;
}

// Moved to another file system: a copy under an exclusive temporary name, renamed into place
// without replacing, then the source removed.
std::error_code moveAcrossFileSystems(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return lastError();
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return {EXDEV, std::generic_category()};
    std::random_device random;
    // Placed beside the target so that the last rename stays within one file system: /b/x is first
    // built as /b/.tw-move-<number>.tmp, and a half-made copy does not appear under the final
    // name.
    const fs::path temp = to.parent_path() / (".tw-move-" + std::to_string(random()) + ".tmp");
    if (S_ISDIR(st.st_mode)) {
        if (auto ec = copyTree(from, temp)) {
            std::error_code ignored;
            fs::remove_all(temp, ignored);
            return ec;
        }
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
            auto ec = lastError();
            std::error_code ignored;
            fs::remove_all(temp, ignored);
            return ec;
        }
        std::error_code ec;
        // The target is complete by now. An error here means the move left some or all of the
        // source behind as well.
        fs::remove_all(from, ec);
        return ec;
    }
    // No clean-up is needed on this return, as copyInto removes its own partial file. The default
    // sync flushes the bytes to disk before the source is deleted.
    if (auto ec = copyRegularFile(from, temp)) return ec;
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        auto ec = lastError();
        ::unlink(temp.c_str());
        return ec;
    }
    if (::unlink(from.c_str()) != 0) return lastError();
    return {};
}

}  // namespace

std::error_code moveItemNoReplace(const fs::path& from, const fs::path& to) {
    // A folder moved into itself would be copied into itself without end.
    if (pathIsInside(from, to)) return {EINVAL, std::generic_category()};
    // With an injected error the rename is skipped, but a missing source still reports its own
    // error, as a real rename would.
    int err = injectedRenameError.load();
    if (err == 0) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
        err = errno;
    } else if (::access(from.c_str(), F_OK) != 0) {
        return lastError();
    }
    if (err == EXDEV) return moveAcrossFileSystems(from, to);
    // A file system without the flag: a hard link fails on an existing target just the same.
    if (err == EINVAL) {
        struct stat st {};
        if (::lstat(from.c_str(), &st) != 0) return lastError();
        if (S_ISDIR(st.st_mode)) {
            // No link for folders: check, then a plain rename (which would replace an empty folder).
            struct stat target {};
            if (::lstat(to.c_str(), &target) == 0) return {EEXIST, std::generic_category()};
            if (::rename(from.c_str(), to.c_str()) != 0) return lastError();
            return {};
        }
        // Both names refer to the same file until the unlink; if that fails, both remain and the
        // error is returned.
        if (::link(from.c_str(), to.c_str()) != 0) return lastError();
        if (::unlink(from.c_str()) != 0) return lastError();
        return {};
    }
    return {err, std::generic_category()};
}

void injectMoveRenameErrorForTesting(int error) { injectedRenameError = error; }

// Takes over `out` and closes it on success and failure alike; `in` stays open for its owner and
// is read from its current position.
std::error_code copyAndClose(int in, int out, CopySync sync) {
    std::error_code ec;
    // Copies in pieces of up to 65536 bytes: 150000 bytes need at least three reads, the last of
    // 18928 when the others are full.
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ec = lastError();
            break;
        }
        if (n == 0) break;
        if (!writeAll(out, buffer, static_cast<std::size_t>(n))) {
            ec = lastError();
            break;
        }
    }
    if (!ec && sync == CopySync::synced && ::fsync(out) != 0) ec = lastError();
    // Closed even after a failure, but the first error is kept. A close that fails counts too,
    // since some file systems report a lost write only then.
    if (::close(out) != 0 && !ec) ec = lastError();
    return ec;
}

std::error_code copyFileExclusive(const fs::path& from, const fs::path& to, CopySync sync) {
    return copyRegularFile(from, to, sync);
}

}  // namespace tw::platform
