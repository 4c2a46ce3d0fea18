#include "support/LoopbackFTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace tw::test {
namespace {

constexpr int kWaitMs = 10000;
// A client may be slow to come on a loaded machine (a test's earlier cases, an application still
// starting): the listener waits for it as long as it lives; the destructor's shutdown ends the wait.
constexpr int kConnectionWaitMs = 300000;

// Binds with port 0, so the system picks a free port, which getsockname then reads back into port.
// The caller owns the returned descriptor.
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
    // Both listeners exist before the thread starts, so a client can connect as soon as the
    // constructor returns. A second client waits in the backlog until serve returns for the first.
    thread_ = std::thread([this, serve = std::move(serve), connections] {
        for (int i = 0; i < connections; ++i) {
            if (!readable(control_, kConnectionWaitMs)) return;
            int c = ::accept(control_, nullptr, nullptr);
            if (c < 0) return;
            // Otherwise an unread or half-received line from the previous client would be taken as
            // the start of this one's first command.
            buffer_.clear();
            serve(*this, c);
            ::close(c);
        }
    });
}

LoopbackFTPServer::~LoopbackFTPServer() {
    ::shutdown(control_, SHUT_RDWR);
    ::shutdown(data_, SHUT_RDWR);
    // The descriptors are closed only after the join, since the thread still uses them. The join
    // also waits for a running serve: shutting down the listeners does not end its control
    // connection.
    thread_.join();
    ::close(control_);
    ::close(data_);
}

// One recv may bring several commands or part of one: from "USER a\r\nPASS b\r\n" this returns
// "USER a" and keeps the rest for the next call. nullopt means either kWaitMs of silence or a
// closed or failed connection; after mere silence the caller may call again, and a partial line is
// still there.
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

// The port travels as two decimal bytes, high one first: 50000 becomes 195,80, as 195 * 256 + 80 =
// 50000.
std::string LoopbackFTPServer::passiveReply() const {
    return "227 Entering Passive Mode (127,0,0,1," + std::to_string(dataPort / 256) + "," +
           std::to_string(dataPort % 256) + ")\r\n";
}

int LoopbackFTPServer::acceptData() { return readable(data_, kWaitMs) ? ::accept(data_, nullptr, nullptr) : -1; }

// MSG_NOSIGNAL keeps a client that has hung up from ending the test process with SIGPIPE.
void LoopbackFTPServer::say(int fd, const std::string& line) {
    (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
}

bool LoopbackFTPServer::readable(int fd, int milliseconds) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, milliseconds) > 0;
}

// Closing the data connection is what tells the client the list is complete. When no client
// connects within kWaitMs, both replies still go out, with no data sent.
void LoopbackFTPServer::sendListing(int control, const std::string& text) {
    const int d = acceptData();
    say(control, "150 here\r\n");
    if (d >= 0) {
        (void)!::send(d, text.data(), text.size(), MSG_NOSIGNAL);
        ::close(d);
    }
    say(control, "226 done\r\n");
}

LoopbackFTPServer::Serve passiveNowhere(std::vector<std::string> listing) {
    // Shared by every connection this Serve handles, so the working data port is offered once in
    // all, not once per login. With an empty listing it starts true, and even the first PASV names
    // a closed port.
    auto listed = std::make_shared<bool>(listing.empty());
    return [listing, listed](LoopbackFTPServer& server, int c) {
        using Server = LoopbackFTPServer;
        Server::say(c, "220 fake\r\n");
        bool real = false;  // this PASV names the working data listener
        for (;;) {
            auto command = server.nextCommand(c);
            if (!command) {
                // Quiet is not gone: a client waiting out its data time-out keeps its login.
                char byte;
                // Returns 0 when the client has closed and fails with EAGAIN when it is only
                // quiet. MSG_PEEK leaves an arriving byte in place for nextCommand.
                const ssize_t peeked = ::recv(c, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return;
                continue;
            }
            const std::string verb = command->substr(0, command->find(' '));
            if (verb == "USER") Server::say(c, "331 pass\r\n");
            else if (verb == "PASS") Server::say(c, "230 in\r\n");
            else if (verb == "PWD") Server::say(c, "257 \"/pub\"\r\n");
            else if (verb == "SIZE") Server::say(c, "213 1000\r\n");
            else if (verb == "FEAT" || verb == "SYST") Server::say(c, verb == "FEAT" ? "211 end\r\n" : "215 UNIX\r\n");
            else if (verb == "PASV") {
                real = !*listed;
                *listed = true;
                // A port nothing listens on: connections to it are refused, so the client's
                // data time-out ends the transfer.
                int closed = 0;
                ::close(listenLocal(closed));
                Server::say(c, real ? server.passiveReply()
                                    : "227 Entering Passive Mode (127,0,0,1," + std::to_string(closed / 256) + "," +
                                          std::to_string(closed % 256) + ")\r\n");
            } else if ((verb == "LIST" || verb == "NLST") && real) {
                std::string text;
                // The size column agrees with the 1000 that SIZE answers.
                for (const auto& name : listing)
                    text += "-rw-r--r--   1 ftp  ftp      1000 Mar 01 12:30 " + name + "\r\n";
                server.sendListing(c, text);
            } else if (verb == "QUIT") {
                Server::say(c, "221 bye\r\n");
                return;
            } else Server::say(c, "200 ok\r\n");
        }
    };
}

// PWD repeats the last accepted CWD argument unresolved: after "CWD a" and "CWD .." it answers
// "..". The listing function gets that same text, on the server's thread.
LoopbackFTPServer::Serve pwdAsEntered(std::function<std::string(const std::string& folder)> listing,
                                      std::shared_ptr<std::atomic<int>> cwds, std::size_t longest) {
    return [listing, cwds, longest](LoopbackFTPServer& server, int c) {
        using Server = LoopbackFTPServer;
        Server::say(c, "220 fake\r\n");
        std::string cwd = "/";
        while (auto command = server.nextCommand(c)) {
            const std::string verb = command->substr(0, command->find(' '));
            // A bare "CWD" has size 3, and substr(4) would throw, hence the size check.
            const std::string arg = command->size() > verb.size() ? command->substr(verb.size() + 1) : "";
            if (verb == "USER") Server::say(c, "331 pass\r\n");
            else if (verb == "PASS") Server::say(c, "230 in\r\n");
            else if (verb == "SYST") Server::say(c, "215 UNIX\r\n");
            else if (verb == "FEAT") Server::say(c, "211 end\r\n");
            else if (verb == "CWD") {
                // Counted before the length check, so refused folders count too; a refused one
                // leaves cwd as it was.
                if (cwds) ++*cwds;
                if (arg.size() > longest) {
                    Server::say(c, "550 too long\r\n");
                    continue;
                }
                cwd = arg;
                Server::say(c, "250 ok\r\n");
            } else if (verb == "PWD") Server::say(c, "257 \"" + cwd + "\"\r\n");
            else if (verb == "PASV") Server::say(c, server.passiveReply());
            else if (verb == "LIST") server.sendListing(c, listing(cwd));
            else if (verb == "SIZE") Server::say(c, "213 2\r\n");
            else if (verb == "RETR") server.sendListing(c, "f\n");
            else if (verb == "QUIT") {
                Server::say(c, "221 bye\r\n");
                return;
            } else Server::say(c, "200 ok\r\n");
        }
    };
}

}  // namespace tw::test
