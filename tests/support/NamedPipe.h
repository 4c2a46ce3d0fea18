#pragma once

#include <filesystem>
#include <functional>

namespace tw::test {

// A named pipe made among a person's files by someone else, with no writer ever coming. A reader
// that waits in open(2) for one is let go when the pipe is released (its other end opened once and
// closed), as it is when the pipe goes (it is removed then): a test of such a reader fails instead of hanging the run.
class NamedPipe {
public:
    explicit NamedPipe(std::filesystem::path path);
    ~NamedPipe();
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Whether a reader was waiting on the pipe and was let go now.
    bool release() const;

private:
    std::filesystem::path path_;
};

// Runs `read` on a thread of its own and tells whether it ended within `seconds` without waiting
// on the pipe; a read that waits is let go so that its thread ends either way.
bool endsWithoutWaitingOn(const NamedPipe& pipe, const std::function<void()>& read, double seconds = 5);

}  // namespace tw::test
