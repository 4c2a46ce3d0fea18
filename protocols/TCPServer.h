#pragma once

#include "platform/net/InterfaceAddresses.h"

#include <asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw {

namespace platform {
class RunLoop;
}

class TCPServer;

// Receives accepted connections and Bonjour results; every callback is optional and arrives on
// the run loop the listener was started on.
class TCPServerDelegate {
public:
    virtual ~TCPServerDelegate() = default;
    // The delegate takes the connected socket; the peer's address is also in server->peer().
    virtual void didAcceptConnectionForServer(TCPServer* server, asio::ip::tcp::socket socket) {}
    virtual void serverDidEnableBonjour(TCPServer* server, const std::string& name) {}
    virtual void serverDidNotEnableBonjour(TCPServer* server, const std::map<std::string, std::string>& error) {}
};

// Error codes of the "TCPServerErrorDomain".
enum class TCPServerError { None = 0, CouldNotBindToIPv4Address = 1, NoSocketsAvailable = 3 };

// A listening IPv4 socket that hands every accepted connection to its delegate and can publish
// its port with Bonjour. It lives on the run loop of the thread that starts it.
class TCPServer {
public:
    TCPServer();
    ~TCPServer();  // stops
    TCPServer(const TCPServer&) = delete;
    TCPServer& operator=(const TCPServer&) = delete;

    void setDelegate(TCPServerDelegate* delegate) { delegate_ = delegate; }
    TCPServerDelegate* delegate() const { return delegate_; }
    void setUseAssignedPort(uint16_t port) { useAssignedPort_ = port; }
    uint16_t useAssignedPort() const { return useAssignedPort_; }
    // The address to bind: every interface by default; a data listener binds the control
    // connection's local address instead.
    void setBindAddress(const asio::ip::address_v4& address);

    uint16_t port() const { return port_; }
    uint32_t ip() const { return ip_; }  // host byte order
    std::optional<asio::ip::tcp::endpoint> peer() const;

    // Listens on the calling thread's run loop (or the given one).
    bool start(TCPServerError* error = nullptr);
    bool start(platform::RunLoop& loop, TCPServerError* error = nullptr, std::string* reason = nullptr);
    // Runs on the listener's loop; from another thread it waits until that loop ran it, so the
    // loop must still be running.
    bool stop();
    bool isListening() const;

    bool enableBonjourWithDomain(const std::string& domain, const std::string& type, const std::string& name);
    void disableBonjour();

    static std::optional<std::string> bonjourTypeFromIdentifier(const std::string& identifier);
    static std::optional<std::string> getLocalAddress(const std::string& interfaceNamePart);
    // The address of the last (interface name, dotted IPv4) pair whose name contains the part.
    static std::optional<std::string> lastAddressMatching(
        const std::vector<std::pair<std::string, std::string>>& interfaces, const std::string& interfaceNamePart);
    // Where the listening address is looked up: the machine's interfaces unless a list is
    // given, nullopt when the lookup fails. Set before the listener is used; tests give a fixed list.
    using InterfaceList = std::vector<platform::InterfaceAddress>;
    void setInterfaceSource(std::function<std::optional<InterfaceList>()> source) {
        interfaceSource_ = std::move(source);
    }
    std::optional<std::string> getListeningIPAddress() const;
    std::string getListeningAddressText() const;
    std::string getListeningAddress() const;
    static bool isNullCurrentHost();
    std::string ipAddress() const;
    std::string description() const;

private:
    struct State;
    void acceptNext();
    void watchBonjour();
    std::atomic<TCPServerDelegate*> delegate_{nullptr};
    std::atomic<uint16_t> useAssignedPort_{0};
    std::atomic<uint16_t> port_{0};
    std::atomic<uint32_t> ip_{0};
    std::function<std::optional<InterfaceList>()> interfaceSource_;
    std::unique_ptr<State> state_;
};

}  // namespace tw
