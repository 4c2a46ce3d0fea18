#pragma once

#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>

#include <functional>
#include <memory>
#include <string>

#include "protocols/TCPServer.h"

namespace tw {

namespace platform {
class RunLoop;
}

// The listener of an active-mode (PORT) data connection. It binds the control connection's
// local address, not every interface, and takes the first connection that comes from the
// server's address; connections from anywhere else are closed and it keeps waiting. One whose
// peer cannot be told any more (it was reset before it was taken) ends the wait as a failure.
class FTPActiveDataListener : public TCPServerDelegate {
public:
    using Accepted = std::function<void(asio::ip::tcp::socket)>;
    // A connection came but was gone before it could be taken (reset while it waited).
    using Failed = std::function<void()>;

    FTPActiveDataListener();
    ~FTPActiveDataListener() override;

    // Listens on a port the system picks. On failure the text names the problem.
    bool start(platform::RunLoop& loop, const asio::ip::address& local, const asio::ip::address& server,
               Accepted accepted, std::string* error = nullptr, Failed failed = {});
    void stop();
    bool isListening() const;

    // The PORT command's address part ("127,0,0,1") and the port.
    std::string hostArgument() const;
    uint16_t port() const;

    void didAcceptConnectionForServer(TCPServer* server, asio::ip::tcp::socket socket) override;

private:
    std::unique_ptr<TCPServer> listener_;
    asio::ip::address_v4 local_;
    asio::ip::address server_;
    Accepted accepted_;
    Failed failed_;
};

}  // namespace tw
