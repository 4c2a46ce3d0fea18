#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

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

// For a writer that must not wait on the pipe and runs on the test's own thread (a server the test
// pumps, which a waiting open(2) would stop): when `seconds` pass before answered(), opens the
// pipe for reading from a thread of its own, the reader such a writer waits for, and keeps it
// open (reading what comes) until answered(), so that the writer goes on to its answer.
class ReaderAfterDeadline {
public:
    explicit ReaderAfterDeadline(const NamedPipe& pipe, double seconds = 5);
    ~ReaderAfterDeadline();
    ReaderAfterDeadline(const ReaderAfterDeadline&) = delete;
    ReaderAfterDeadline& operator=(const ReaderAfterDeadline&) = delete;

    // Ends the watch and tells whether the reader had to be opened.
    bool answered();

private:
    std::mutex mutex_;  // guards answered_ and hadTo_
    std::condition_variable changed_;
    bool answered_ = false;
    bool hadTo_ = false;
    std::thread thread_;
};

}  // namespace tw::test
