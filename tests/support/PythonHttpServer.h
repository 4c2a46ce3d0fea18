#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tw::test {

// `python3 -m http.server` serving a folder on 127.0.0.1 at a free port, for as long as the
// object lives. started() tells whether it answered in time. With a delay, every answer waits
// that long first (a slow page, to be stopped or reloaded while it loads).
class PythonHttpServer {
public:
    explicit PythonHttpServer(const std::filesystem::path& folder, double delaySeconds = 0);
    ~PythonHttpServer();
    PythonHttpServer(const PythonHttpServer&) = delete;
    PythonHttpServer& operator=(const PythonHttpServer&) = delete;

    bool started() const { return started_; }
    int port() const { return port_; }
    std::string url(const std::string& path = "/") const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    bool started_ = false;
};

// A loopback port that nothing listens on at the moment of the call.
int freeLoopbackPort();

}  // namespace tw::test
