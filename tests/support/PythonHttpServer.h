#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tw::test {

// A python3 server on 127.0.0.1 at a free port, for as long as the object lives. started() tells
// whether it answered in time.
class PythonServer {
public:
    ~PythonServer();
    PythonServer(const PythonServer&) = delete;
    PythonServer& operator=(const PythonServer&) = delete;

    bool started() const { return started_; }
    int port() const { return port_; }

protected:
    PythonServer() = default;
    // Runs python3 with the arguments argumentsFor(port) gives, on free ports until one answers.
    void start(const std::function<std::vector<std::string>(const std::string& port)>& argumentsFor);

private:
    pid_t pid_ = -1;
    int port_ = 0;
    bool started_ = false;
};

// `python3 -m http.server` serving a folder. With a delay, every answer waits that long first (a
// slow page, to be stopped or reloaded while it loads).
class PythonHttpServer : public PythonServer {
public:
    explicit PythonHttpServer(const std::filesystem::path& folder, double delaySeconds = 0);
    std::string url(const std::string& path = "/") const;
};

// pyftpdlib serving a folder read-only to an anonymous login. It follows links inside the folder
// and answers PWD with the path as it was entered.
class PythonFtpServer : public PythonServer {
public:
    explicit PythonFtpServer(const std::filesystem::path& folder);
};

// A loopback port that nothing listens on at the moment of the call.
int freeLoopbackPort();

}  // namespace tw::test
