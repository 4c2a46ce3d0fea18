#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tw::test {

// A fake FTP server on loopback for what no real server does (stop at an exact byte, watch the
// order of bytes on its two connections): a control listener and a passive data listener, and one
// thread of plain blocking sockets that runs serve() on each accepted control connection, one
// after the other (connections: how many it takes). Every wait is bounded (10 s), so a client
// that goes quiet ends the server.
class LoopbackFTPServer {
public:
    using Serve = std::function<void(LoopbackFTPServer& server, int control)>;
    explicit LoopbackFTPServer(Serve serve, int connections = 1);
    ~LoopbackFTPServer();  // stops listening and joins the thread
    LoopbackFTPServer(const LoopbackFTPServer&) = delete;
    LoopbackFTPServer& operator=(const LoopbackFTPServer&) = delete;

    // The next command line (without CR LF); none when the connection ended or stayed quiet.
    std::optional<std::string> nextCommand(int control);
    // The reply to PASV that names the data listener.
    std::string passiveReply() const;
    // The client's data connection, once it came (-1 when it did not within 10 s).
    int acceptData();
    static void say(int fd, const std::string& line);
    // Answers LIST: the listing text on the client's data connection, between 150 and 226.
    void sendListing(int control, const std::string& text);
    static bool readable(int fd, int milliseconds);

    int controlPort = 0;
    int dataPort = 0;

private:
    int control_ = -1;
    int data_ = -1;
    std::string buffer_;
    std::thread thread_;
};

// A server whose passive data ports never answer (a firewall that drops them), except the first
// of all (for the one listing a browser needs), when listing names these files: every download's
// data connection times out.
LoopbackFTPServer::Serve passiveNowhere(std::vector<std::string> listing = {});

// A server that answers PWD with the folder as the client entered it, through links too, as
// pyftpdlib does, and LIST with listing(folder); every file holds "f\n". A CWD to a path longer than
// `longest` is refused, as a real server refuses one too long; cwds, when given, counts the CWDs.
LoopbackFTPServer::Serve pwdAsEntered(std::function<std::string(const std::string& folder)> listing,
                                      std::shared_ptr<std::atomic<int>> cwds = nullptr, std::size_t longest = 4096);

}  // namespace tw::test
