#include "support/LoopbackFTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tw::test {
namespace {

constexpr int kWaitMs = 10000;

int listenLocal(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 2);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

LoopbackFTPServer::LoopbackFTPServer(Serve serve, int connections) {
    control_ = listenLocal(controlPort);
    data_ = listenLocal(dataPort);
    thread_ = std::thread([this, serve = std::move(serve), connections] {
        for (int i = 0; i < connections; ++i) {
            if (!readable(control_, kWaitMs)) return;
            int c = ::accept(control_, nullptr, nullptr);
            if (c < 0) return;
            buffer_.clear();
            serve(*this, c);
            ::close(c);
        }
    });
}

LoopbackFTPServer::~LoopbackFTPServer() {
    ::shutdown(control_, SHUT_RDWR);
    ::shutdown(data_, SHUT_RDWR);
    thread_.join();
    ::close(control_);
    ::close(data_);
}

std::optional<std::string> LoopbackFTPServer::nextCommand(int control) {
    char bytes[4096];
    for (;;) {
        if (auto end = buffer_.find("\r\n"); end != std::string::npos) {
            std::string command = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            return command;
        }
        if (!readable(control, kWaitMs)) return std::nullopt;
        ssize_t n = ::recv(control, bytes, sizeof bytes, 0);
        if (n <= 0) return std::nullopt;
        buffer_.append(bytes, static_cast<std::size_t>(n));
    }
}

std::string LoopbackFTPServer::passiveReply() const {
    return "227 Entering Passive Mode (127,0,0,1," + std::to_string(dataPort / 256) + "," +
           std::to_string(dataPort % 256) + ")\r\n";
}

int LoopbackFTPServer::acceptData() { return readable(data_, kWaitMs) ? ::accept(data_, nullptr, nullptr) : -1; }

void LoopbackFTPServer::say(int fd, const std::string& line) {
    (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
}

bool LoopbackFTPServer::readable(int fd, int milliseconds) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, milliseconds) > 0;
}

}  // namespace tw::test
