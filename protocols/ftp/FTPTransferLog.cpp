#include "protocols/ftp/FTPTransferLog.h"

#include <fcntl.h>
#include <unistd.h>

namespace tw {

FTPTransferLog::~FTPTransferLog() { closeFile(); }

void FTPTransferLog::openFile(const std::filesystem::path& path, bool writeFile) {
    std::lock_guard lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (!writeFile) {
        ::close(fd);
        return;
    }
    file_ = ::fdopen(fd, "w");
    if (!file_) ::close(fd);
}

void FTPTransferLog::closeFile() {
    std::lock_guard lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void FTPTransferLog::add(const std::string& text) {
    std::lock_guard lock(mutex_);
    text_ += text;
    if (file_) {
        std::fwrite(text.data(), 1, text.size(), file_);
        std::fflush(file_);
    }
}

void FTPTransferLog::addToFile(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (file_) {
        std::fwrite(text.data(), 1, text.size(), file_);
        std::fflush(file_);
    }
}

void FTPTransferLog::clear() {
    std::lock_guard lock(mutex_);
    text_.clear();
}

std::string FTPTransferLog::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

}  // namespace tw
