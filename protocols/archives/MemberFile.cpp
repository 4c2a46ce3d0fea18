#include "protocols/archives/MemberFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "platform/FileIO.h"
#include "platform/Log.h"

namespace tw {

MemberFile::MemberFile(std::filesystem::path target, const char* prefix)
    : target_(std::move(target)), hidden_((target_.parent_path() / (std::string(prefix) + "XXXXXX")).string()) {}

MemberFile::~MemberFile() {
    if (fd_ >= 0) ::close(fd_);
    if (made_ && !committed_) ::unlink(hidden_.c_str());
}

bool MemberFile::open(mode_t mode) {
    fd_ = ::mkstemp(hidden_.data());
    made_ = fd_ >= 0;
    return made_ && ::fchmod(fd_, mode) == 0;
}

bool MemberFile::append(const void* data, std::size_t size) { return fd_ >= 0 && platform::writeAll(fd_, data, size); }

bool MemberFile::writeAt(const void* data, std::size_t size, int64_t offset) {
    const auto* p = static_cast<const char*>(data);
    while (fd_ >= 0 && size > 0) {
        const ssize_t n = ::pwrite(fd_, p, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return fd_ >= 0;
}

bool MemberFile::setSize(int64_t size) { return fd_ >= 0 && ::ftruncate(fd_, size) == 0; }

bool MemberFile::commit(time_t modified) {
    if (fd_ < 0) return false;
    struct timespec times[2] = {{modified, 0}, {modified, 0}};
    if (modified == static_cast<time_t>(-1) || ::futimens(fd_, times) != 0) platform::logLine("Failed to set attributes");
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return false;
    committed_ = ::rename(hidden_.c_str(), target_.c_str()) == 0;
    return committed_;
}

bool noLinkOnTheWay(const std::filesystem::path& folder, const std::filesystem::path& relative, bool includeLast) {
    std::filesystem::path at = folder;
    for (auto it = relative.begin(); it != relative.end(); ++it) {
        if (!includeLast && std::next(it) == relative.end()) break;
        at /= *it;
        std::error_code ec;
        const auto type = std::filesystem::symlink_status(at, ec).type();
        if (ec || type == std::filesystem::file_type::not_found) return true;
        if (type == std::filesystem::file_type::symlink) return false;
    }
    return true;
}

}  // namespace tw
