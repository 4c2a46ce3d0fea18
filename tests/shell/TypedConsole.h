#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace tw::test {

// The application at a console, typed into line by line as a person types, each line once the
// one before has been answered. Its stderr is kept in the folder (appErrors); a run that does
// not end by itself is killed when the console goes.
class TypedConsole {
public:
    explicit TypedConsole(const ScratchDir& dir) : folder_(dir.path()), fifo_(dir / "stdin"), output_(dir / "stdout") {
        ::unlink(fifo_.c_str());
        if (::mkfifo(fifo_.c_str(), 0600) != 0) return;
        input_ = ::open(fifo_.c_str(), O_RDWR);  // held open: the console never sees the end of its input
        const std::string home = (dir / "home").string(), errors = appErrorsFile(folder_).string();
        app_ = ::fork();
        if (app_ == 0) {
            ::dup2(input_, 0);
            const int out = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::execl(TW_APP_BINARY, "tidewater", "--home", home.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~TypedConsole() {
        if (app_ > 0) {
            ::kill(app_, SIGKILL);
            ::waitpid(app_, nullptr, 0);
        }
        if (input_ >= 0) ::close(input_);
        ::unlink(fifo_.c_str());
    }
    TypedConsole(const TypedConsole&) = delete;
    TypedConsole& operator=(const TypedConsole&) = delete;
    bool started() const { return input_ >= 0 && app_ > 0; }

    // Types the line; answers what the console showed for it. An unknown command typed after it
    // marks where its answer ends.
    std::string type(const std::string& line) {
        const std::string marker = "typed-" + std::to_string(++typed_);
        const std::string text = line + "\n" + marker + "\n";
        if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "error: not typed\n";
        const std::string answered = "error: unknown command \"" + marker + "\"";
        std::string shown;
        auto last = std::chrono::steady_clock::time_point{};
        const bool done = waitUntil(
            [&] {
                if (std::chrono::steady_clock::now() - last < std::chrono::milliseconds(20)) return false;
                last = std::chrono::steady_clock::now();
                shown = readFile(output_);
                return shown.find(answered, read_) != std::string::npos;
            },
            90);
        if (!done) return "error: no answer to \"" + line + "\"\n";
        const auto end = shown.find(answered, read_);
        std::string answer = shown.substr(read_, end - read_);
        read_ = shown.find('\n', end) + 1;
        return answer;
    }
    // Quits; true when the application ended by itself within the seconds with exit code 0.
    bool quit(double seconds = 30) {
        if (::write(input_, "quit\n", 5) != 5) return false;
        return endsWithin(seconds);
    }
    // Sends the signal; true when the application ended by itself within the seconds with exit code 0.
    bool signal(int number, double seconds) {
        if (app_ <= 0 || ::kill(app_, number) != 0) return false;
        return endsWithin(seconds);
    }

private:
    bool endsWithin(double seconds) {
        int status = 0;
        const bool ended = waitUntil([&] { return ::waitpid(app_, &status, WNOHANG) == app_; }, seconds);
        if (!ended) return false;
        app_ = -1;
        appErrors(folder_);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::filesystem::path folder_, fifo_, output_;
    int input_ = -1;
    pid_t app_ = -1;
    int typed_ = 0;
    std::size_t read_ = 0;
};

}  // namespace tw::test
