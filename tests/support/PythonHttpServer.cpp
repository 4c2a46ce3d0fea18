/*
 * Runs python3 child processes that serve a folder over HTTP or FTP on 127.0.0.1. A server class
 * supplies only the argument list for a port; start() chooses the port, spawns the child and polls
 * it until it accepts a connection, exits or runs out of time. pid_ holds a child that still has
 * to be ended and reaped, and is -1 otherwise, which is what the destructor relies on.
 */
#include "support/PythonHttpServer.h"

#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tw::test {
namespace {

// A connect succeeds as soon as the port is listening, without an accept or a reply, so the slow
// server counts as started without its delay being waited out.
bool canConnect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// Port 0 in the zeroed address lets the kernel choose a free port, which getsockname then reads
// back. Returns 0 when a step fails.
int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// http.server's threading server with a pause before each GET: argv port, folder, seconds.
constexpr const char* kSlowServer =
    "import functools, http.server, sys, time\n"
    "class Slow(http.server.SimpleHTTPRequestHandler):\n"
    "    def do_GET(self):\n"
    "        time.sleep(float(sys.argv[3]))\n"
    "        super().do_GET()\n"
    "handler = functools.partial(Slow, directory=sys.argv[2])\n"
    "http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), handler).serve_forever()\n";

void PythonServer::start(const std::function<std::vector<std::string>(const std::string& port)>& argumentsFor) {
    // A port taken between our check and the server's bind makes it exit; try a few.
    for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
        port_ = freeLoopbackPort();
        const std::vector<std::string> arguments = argumentsFor(std::to_string(port_));
        // The pointers lead into the strings of arguments, which must stay unchanged until the
        // spawn has returned.
        std::vector<const char*> argv{"python3"};
        for (const auto& a : arguments) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        // Spawned, not forked: the test process runs threads of its own.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // Debian's modules (pyftpdlib) are those of Debian's python3.
        const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        int rc = ::posix_spawnp(&pid_, python, &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid_ = -1;
        // A failed spawn is not tried again: another port would not change it.
        if (pid_ < 0) return;
        bool exited = false;
        // Two things end the wait early, a connection or the child's exit; exited tells them
        // apart, so that an exit does not count as a start.
        started_ = waitUntil([&] {
            if (canConnect(port_)) return true;
            int status = 0;
            exited = ::waitpid(pid_, &status, WNOHANG) == pid_;
            return exited;
        }, 10) && !exited;
        // waitpid has already reaped this child, and its number may be reused, so it must not be
        // signalled later.
        if (exited) pid_ = -1;
        // Still running but silent: it is ended and reaped here, before the next attempt
        // overwrites pid_.
        if (!started_ && pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
}

// Waits for the child to end, so that no zombie is left and the folder is no longer being served
// afterwards.
PythonServer::~PythonServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

PythonHttpServer::PythonHttpServer(const std::filesystem::path& folder, double delaySeconds) {
    start([&](const std::string& port) -> std::vector<std::string> {
        // With -c, sys.argv[0] is "-c" itself, so the port is argv[1], the folder argv[2] and the
        // delay argv[3] (0.5 goes as "0.500000").
        if (delaySeconds > 0) return {"-c", kSlowServer, port, folder.string(), std::to_string(delaySeconds)};
        return {"-m", "http.server", port, "--bind", "127.0.0.1", "--directory", folder.string()};
    });
}

PythonFtpServer::PythonFtpServer(const std::filesystem::path& folder) {
    start([&](const std::string& port) -> std::vector<std::string> {
        // Without pyftpdlib's -w option the anonymous login may not write.
        return {"-m", "pyftpdlib", "-i", "127.0.0.1", "-p", port, "-d", folder.string()};
    });
}

// The path is appended as it stands, so it brings its own leading slash and any percent-encoding.
std::string PythonHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + path;
}

}  // namespace tw::test
