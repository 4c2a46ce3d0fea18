#include "protocols/DownloadFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/DocumentsDoor.h"
#include "platform/Localize.h"

namespace tw {
namespace {

std::mutex redirectMutex;  // guards redirect
std::string redirect;

std::string redirected(const std::string& path) {
    std::lock_guard lock(redirectMutex);
    return redirect.empty() ? path : redirect;
}

}  // namespace

DownloadFileWriter::~DownloadFileWriter() {
    if (fd_ >= 0) ::close(fd_);
}

void DownloadFileWriter::redirectForTests(const std::string& device) {
    std::lock_guard lock(redirectMutex);
    redirect = device;
}

bool DownloadFileWriter::fail(int code) {
    error_ = code == EXDEV ? L("its folder is a link leading outside Saved Files") : std::strerror(code);
    return false;
}

std::string DownloadFileWriter::failureText() const {
    return L("The download could not be written: ") + (error_.empty() ? std::string("?") : error_);
}

bool DownloadFileWriter::open(const std::string& path, Mode mode) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    error_.clear();
    int flags = O_WRONLY | O_CLOEXEC;
    switch (mode) {
        case Mode::Truncate: flags |= O_CREAT | O_TRUNC; break;
        case Mode::Append: flags |= O_CREAT | O_APPEND; break;
        case Mode::Existing: break;
        case Mode::CreateNew: flags |= O_CREAT | O_EXCL | O_NOFOLLOW; break;
    }
    const std::string target = redirected(path);
    // A device stands in for a disk: it takes no creation flags.
    if (target != path) flags &= ~(O_CREAT | O_EXCL | O_NOFOLLOW | O_TRUNC | O_APPEND);
    if (target != path) {
        do {
            fd_ = ::open(target.c_str(), flags, 0644);
        } while (fd_ < 0 && errno == EINTR);
        return fd_ >= 0 || fail(errno);
    }
    // Below Documents the file is reached beneath it: no link leads a download out. Only a plain
    // file is written: a named pipe at the name is refused at once instead of waiting for a reader.
    std::error_code ec;
    fd_ = platform::DocumentsDoor::containing(path).openForWriting(path, flags, 0644, ec).release();
    return fd_ >= 0 || fail(ec.value());
}

bool DownloadFileWriter::write(std::string_view bytes) {
    if (fd_ < 0) return fail(EBADF);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(n < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool DownloadFileWriter::writeAt(int64_t offset, std::string_view bytes) {
    if (fd_ < 0) return fail(EBADF);
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(n < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return true;
}

bool DownloadFileWriter::seek(int64_t offset) {
    if (fd_ < 0) return fail(EBADF);
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0 || fail(errno);
}

bool DownloadFileWriter::sync() {
    if (fd_ < 0) return fail(EBADF);
    // A device (the tests' stand-in for a disk) cannot sync: that is not the download's failure.
    return ::fsync(fd_) == 0 || errno == EINVAL || errno == EROFS || fail(errno);
}

bool DownloadFileWriter::close() {
    if (fd_ < 0) return error_.empty();
    const int fd = fd_;
    fd_ = -1;
    // EINTR from close leaves the descriptor closed on Linux: it is not closed again.
    if (::close(fd) != 0 && errno != EINTR) return fail(errno);
    return error_.empty();
}

}  // namespace tw
