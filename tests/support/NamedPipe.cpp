#include "support/NamedPipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace tw::test {

NamedPipe::NamedPipe(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::create_directories(path_.parent_path());
    if (::mkfifo(path_.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path_.string());
}

NamedPipe::~NamedPipe() {
    // A reader still waiting in open(2) ends before the folder around it goes.
    while (release()) {
    }
    ::unlink(path_.c_str());
}

bool NamedPipe::release() const {
    // Without O_NONBLOCK this open would wait for a reader in turn; with it, it fails (ENXIO)
    // when no reader is there.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // Something else now stands at the name (a file written over the pipe): no reader waits there.
    struct stat st {};
    const bool pipe = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
    ::close(fd);
    if (!pipe) return false;
    // The reader that was let go reads an end of file; give it a moment to leave open(2).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
}

bool endsWithoutWaitingOn(const NamedPipe& pipe, const std::function<void()>& read, double seconds) {
    auto done = std::async(std::launch::async, read);
    const bool ended = done.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
    while (!ended && done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) pipe.release();
    done.get();
    return ended;
}

ReaderAfterDeadline::ReaderAfterDeadline(const NamedPipe& pipe, double seconds) {
    thread_ = std::thread([this, path = pipe.path(), seconds] {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return answered_; })) return;
        // O_NONBLOCK: the reader opens at once, and a writer waiting in open(2) goes on.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        hadTo_ = true;  // the deadline passed, whether or not the open worked
        char sink[4096];
        while (!changed_.wait_for(lock, std::chrono::milliseconds(20), [this] { return answered_; }))
            while (fd >= 0 && ::read(fd, sink, sizeof sink) > 0) {
            }
        if (fd >= 0) ::close(fd);
    });
}

ReaderAfterDeadline::~ReaderAfterDeadline() { answered(); }

bool ReaderAfterDeadline::answered() {
    {
        const std::lock_guard lock(mutex_);
        answered_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return hadTo_;
}

}  // namespace tw::test
