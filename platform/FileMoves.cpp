#include "platform/FileMoves.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "platform/FileIO.h"

namespace tw::platform {

namespace fs = std::filesystem;

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

// Copies the open source into a new file at `to`; removes what it made on failure.
std::error_code copyInto(int in, const struct stat& st, const fs::path& to) {
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) return lastError();
    std::error_code ec;
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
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
    if (!ec && ::fsync(out) != 0) ec = lastError();
    if (::close(out) != 0 && !ec) ec = lastError();
    if (ec) ::unlink(to.c_str());
    return ec;
}

std::error_code copyRegularFile(const fs::path& from, const fs::path& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return lastError();
    struct stat st {};
    std::error_code ec;
    if (::fstat(in, &st) != 0) ec = lastError();
    else if (!S_ISREG(st.st_mode)) ec = {EISDIR, std::generic_category()};
    else ec = copyInto(in, st, to);
    ::close(in);
    return ec;
}

// A regular file moved to another file system: exclusive temporary, rename without replacing.
std::error_code moveAcrossFileSystems(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return lastError();
    if (!S_ISREG(st.st_mode)) return {EXDEV, std::generic_category()};
    std::random_device random;
    const fs::path temp = to.parent_path() / (".tw-move-" + std::to_string(random()) + ".tmp");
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
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    const int err = errno;
    if (err == EXDEV) return moveAcrossFileSystems(from, to);
    // A file system without the flag: a hard link fails on an existing target just the same.
    if (err == EINVAL) {
        struct stat st {};
        if (::lstat(from.c_str(), &st) != 0) return lastError();
        if (S_ISDIR(st.st_mode)) return {EINVAL, std::generic_category()};
        if (::link(from.c_str(), to.c_str()) != 0) return lastError();
        if (::unlink(from.c_str()) != 0) return lastError();
        return {};
    }
    return {err, std::generic_category()};
}

std::error_code copyFileExclusive(const fs::path& from, const fs::path& to) { return copyRegularFile(from, to); }

}  // namespace tw::platform
