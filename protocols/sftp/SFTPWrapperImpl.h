#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "protocols/sftp/SFTPWrapper.h"

namespace tw {

// The connection's debug log: libssh writes through a per-thread callback, so every operation
// binds its own thread to this at its start.
struct SFTPWrapper::Impl {
    std::mutex logMutex;  // guards log and secrets
    std::FILE* log = nullptr;
    std::string secret;  // the login password: never let it through to the file

    ~Impl();
    void openLog(const std::string& path);
    void closeLog();
    void write(const std::string& line);
    void bindThread();
    static void unbindThread();
};

// Binds the calling thread's libssh log to the connection for one operation and restores
// what was bound before (operations nest when a connect reruns a pending one).
class SFTPLogBinding {
public:
    explicit SFTPLogBinding(SFTPWrapper::Impl& impl);
    ~SFTPLogBinding();

private:
    void* previousCallback_;
    void* previousUserdata_;
    int previousLevel_;
};

// Parent folder of a remote path ("." for a bare name).
std::string sftpParentFolder(const std::string& path);
std::string sftpJoin(const std::string& folder, const std::string& name);
std::string sftpLastComponent(const std::string& path);
// The text with its "%i" replaced by the number.
std::string withCount(std::string text, size_t n);

}  // namespace tw
