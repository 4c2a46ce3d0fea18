/*
 * Listens for TCP connections over IPv4 on a run loop, hands each accepted socket to a delegate
 * and can publish the port through Bonjour. Starting binds and listens on the caller's thread,
 * while accepting and Bonjour events are handled on the loop. Each accept arms the next, and each
 * Bonjour event handled without error arms the next wait. Pending callbacks reach the server
 * through weak references to a small life object, so dropping that object silences them.
 * Publishing needs a started listener, and stopping withdraws the registration before it closes
 * the acceptor.
 */
#include "protocols/TCPServer.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/net/InterfaceAddresses.h"

#include <asio/posix/stream_descriptor.hpp>
#include <dns_sd.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace tw {

namespace {

// Completions queued before stop() or destruction hold this weakly and drop themselves once it
// is gone, so a late accept never reaches a dead listener.
struct Life : std::enable_shared_from_this<Life> {
    // Holds plain pointers and owns neither; whoever locks a weak reference may use the owner only
    // because stop resets the strong one on the loop.
    Life(TCPServer* o, platform::RunLoop* l) : owner(o), loop(l) {}
    TCPServer* owner;
    platform::RunLoop* loop;
};

// Both values are passed as text, the code in decimal with its sign.
std::map<std::string, std::string> bonjourError(int code) {
    return {{"NSNetServicesErrorCode", std::to_string(code)}, {"NSNetServicesErrorDomain", "10"}};
}

}  // namespace

struct TCPServer::State {
    std::mutex mutex;  // guards bindAddress and peer
    asio::ip::address_v4 bindAddress = asio::ip::address_v4::any();
    std::optional<asio::ip::tcp::endpoint> peer;

    // Set once listening has succeeded and cleared by stop. It is a plain pointer, so the loop
    // must still exist when stop or the destructor runs.
    platform::RunLoop* loop = nullptr;
    std::shared_ptr<asio::ip::tcp::acceptor> acceptor;
    // The listener's life, renewed by each successful start.
    std::shared_ptr<Life> life;
    // Time of the latest failure, logged or not; this is what tells one burst from the next.
    std::optional<platform::Clock::TimePoint> lastAcceptFailure;

    // Bonjour: the registration, its socket watched on the loop, and what it was asked for.
    DNSServiceRef service = nullptr;
    std::shared_ptr<asio::posix::stream_descriptor> serviceSocket;
    // Kept apart from life so that a registration can be replaced while the listener goes on. The
    // registration holds its raw pointer as callback context, so it must live as long as callbacks
    // can come.
    std::shared_ptr<Life> serviceLife;
    std::string serviceType;
    std::string serviceName;
};

TCPServer::TCPServer() : state_(std::make_unique<State>()) {}

TCPServer::~TCPServer() { stop(); }

// Takes effect at the next start, which copies the address; a listener already running keeps its
// own.
void TCPServer::setBindAddress(const asio::ip::address_v4& address) {
    std::lock_guard lock(state_->mutex);
    state_->bindAddress = address;
}

// A copy of the latest accepted connection's address. A later accept overwrites it, and stop
// leaves it in place.
std::optional<asio::ip::tcp::endpoint> TCPServer::peer() const {
    std::lock_guard lock(state_->mutex);
    return state_->peer;
}

// Listens on the calling thread's run loop; a thread without one gets false and
// NoSocketsAvailable.
bool TCPServer::start(TCPServerError* error) {
    platform::RunLoop* loop = platform::RunLoop::current();
    if (!loop) {
        if (error) *error = TCPServerError::NoSocketsAvailable;
        return false;
    }
    return start(*loop, error);
}

// An earlier listener is closed first, so a failed start leaves the server stopped, not on its old
// port.
bool TCPServer::start(platform::RunLoop& loop, TCPServerError* error, std::string* reason) {
    stop();
    std::error_code ec;
    // Reads ec by reference, so the reason is the message of whichever step failed last.
    auto fail = [&](TCPServerError code) {
        if (error) *error = code;
        if (reason) *reason = ec.message();
        return false;
    };
    auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(loop.context());
    acceptor->open(asio::ip::tcp::v4(), ec);
    if (ec) return fail(TCPServerError::NoSocketsAvailable);
    // Lets a restart bind the port while old connections still linger. A failure here is not
    // fatal: bind overwrites ec.
    acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    asio::ip::address_v4 address;
    {
        std::lock_guard lock(state_->mutex);
        address = state_->bindAddress;
    }
    acceptor->bind(asio::ip::tcp::endpoint(address, useAssignedPort_.load()), ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail(TCPServerError::CouldNotBindToIPv4Address);
    // With port 0 the system picks one, so the real port is read back from the socket; Bonjour and
    // the address texts use this value.
    auto local = acceptor->local_endpoint(ec);
    if (ec) return fail(TCPServerError::CouldNotBindToIPv4Address);
    port_ = local.port();
    ip_ = local.address().to_v4().to_uint();

    // The state is filled only after every socket step has succeeded. Until then the local
    // acceptor closes itself when start returns.
    state_->loop = &loop;
    state_->acceptor = acceptor;
    state_->life = std::make_shared<Life>(this, &loop);
    platform::logLine("Listening on port " + std::to_string(port_.load()) + ".");
    // Accepting is begun on the loop's own thread, because the handlers there use the same state
    // without a lock. The post holds the life weakly in case stop comes first.
    if (loop.isCurrent()) {
        acceptNext();
    } else {
        loop.post([weak = std::weak_ptr<Life>(state_->life)] {
            if (auto life = weak.lock()) life->owner->acceptNext();
        });
    }
    if (error) *error = TCPServerError::None;
    return true;
}

// Keeps a single accept pending; its handler calls this again.
void TCPServer::acceptNext() {
    auto acceptor = state_->acceptor;
    if (!acceptor) return;
    // accept() hands over the peer's address with the socket: no getpeername afterwards.
    auto remote = std::make_shared<asio::ip::tcp::endpoint>();
    // The handler holds the acceptor and the endpoint, so both outlive the pending operation that
    // writes into remote.
    acceptor->async_accept(*remote, [acceptor, remote, weak = std::weak_ptr<Life>(state_->life)](
                                        std::error_code ec, asio::ip::tcp::socket socket) {
        auto life = weak.lock();
        if (!life) return;  // stopped meanwhile; the socket closes here
        TCPServer* self = life->owner;
        if (ec) {
            if (ec == asio::error::operation_aborted) return;
            // Out of descriptors and the like: try again shortly instead of spinning. Failures
            // less than a second apart are one burst, logged once at its start.
            auto& last = self->state_->lastAcceptFailure;
            if (!last || platform::Clock::secondsSince(*last) > 1)
                platform::logLine("Accepting connections failed (" + ec.message() + "); retrying every 0.1 s");
            // Updated on every failure, so retries 0.1 s apart stay one burst however long it
            // lasts, and a new line is logged only after a gap of more than a second.
            last = platform::Clock::now();
            self->state_->loop->after(0.1, [weak] {
                if (auto l = weak.lock()) l->owner->acceptNext();
            });
            return;
        }
        {
            // Stored before the delegate is called, so the delegate can already ask peer() about
            // this connection.
            std::lock_guard lock(self->state_->mutex);
            self->state_->peer = *remote;
        }
        // Armed before the delegate runs: a delegate that stops the server then cancels this
        // accept too. Without a delegate the socket closes when the handler ends.
        self->acceptNext();
        if (TCPServerDelegate* delegate = self->delegate_.load())
            delegate->didAcceptConnectionForServer(self, std::move(socket));
    });
}

bool TCPServer::stop() {
    // Bonjour goes first, so the port is no longer advertised when it closes. The life is dropped
    // before the acceptor closes, so the aborted accept finds nothing to call.
    auto close = [this] {
        disableBonjour();
        state_->life.reset();
        if (state_->acceptor) {
            std::error_code ec;
            state_->acceptor->close(ec);
            state_->acceptor.reset();
        }
    };
    // No loop means nothing is listening, and the closing runs in place. From another thread the
    // call blocks until the loop has done it, so that loop must still be turning.
    platform::RunLoop* loop = state_->loop;
    if (!loop || loop->isCurrent())
        close();
    else
        loop->postAndWait(close);
    state_->loop = nullptr;
    return true;
}

bool TCPServer::isListening() const { return state_->acceptor != nullptr; }

namespace {

void DNSSD_API registerReply(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType errorCode, const char* name,
                             const char*, const char*, void* context) {
    // Called from inside DNSServiceProcessResult: the delegate may drop the registration, so it
    // hears about it on the next turn of the loop.
    auto* life = static_cast<Life*>(context);
    // The name is copied because the daemon library's pointer is valid only during the callback.
    life->loop->post([weak = life->weak_from_this(), errorCode, published = std::string(name ? name : "")] {
        auto l = weak.lock();
        if (!l) return;
        TCPServerDelegate* delegate = l->owner->delegate();
        if (!delegate) return;
        if (errorCode == kDNSServiceErr_NoError)
            delegate->serverDidEnableBonjour(l->owner, published);
        else
            delegate->serverDidNotEnableBonjour(l->owner, bonjourError(errorCode));
    });
}

}  // namespace

// False means only that the type is empty or the server is not listening. A publication that fails
// at once still returns true, and the delegate hears of the failure later.
bool TCPServer::enableBonjourWithDomain(const std::string& domain, const std::string& type, const std::string& name) {
    if (type.empty() || !state_->acceptor || !state_->loop) return false;
    disableBonjour();
    platform::RunLoop& loop = *state_->loop;
    auto life = std::make_shared<Life>(this, &loop);
    DNSServiceRef ref = nullptr;
    // An empty name is refused by Avahi's compatibility layer: no name means the host's name.
    // It answers at once with an error when no daemon can be reached;
    // that is a publication failure for the delegate, as a refused publication would be.
    DNSServiceErrorType err =
        DNSServiceRegister(&ref, 0, 0, name.empty() ? nullptr : name.c_str(), type.c_str(), domain.empty() ? nullptr : domain.c_str(), nullptr,
                           htons(port_.load()), 0, nullptr, registerReply, life.get());
    // A registration without a usable descriptor could never be watched, so it is released and
    // reported as an unknown error.
    int fd = err == kDNSServiceErr_NoError ? DNSServiceRefSockFD(ref) : -1;
    if (err != kDNSServiceErr_NoError || fd < 0) {
        if (ref) DNSServiceRefDeallocate(ref);
        if (err == kDNSServiceErr_NoError) err = kDNSServiceErr_Unknown;
        // Uses the listener's life, since the registration's new one ends when this method
        // returns.
        loop.post([weak = std::weak_ptr<Life>(state_->life), err] {
            auto l = weak.lock();
            if (!l) return;
            if (TCPServerDelegate* delegate = l->owner->delegate())
                delegate->serverDidNotEnableBonjour(l->owner, bonjourError(err));
        });
        return true;
    }
    state_->service = ref;
    // Keeps the context given to registerReply alive; letting it go here would leave the
    // registration with a dangling pointer.
    state_->serviceLife = life;
    state_->serviceType = type;
    state_->serviceName = name;
    state_->serviceSocket = std::make_shared<asio::posix::stream_descriptor>(loop.context(), fd);
    watchBonjour();
    return true;
}

// One wait serves one readable event, so it must be armed again after each. A cancelled wait ends
// at the check of life and ec.
void TCPServer::watchBonjour() {
    auto socket = state_->serviceSocket;
    if (!socket) return;
    socket->async_wait(asio::posix::stream_descriptor::wait_read,
                       [socket, weak = std::weak_ptr<Life>(state_->serviceLife)](std::error_code ec) {
                           auto life = weak.lock();
                           if (!life || ec) return;
                           TCPServer* self = life->owner;
                           // Reads the daemon's answer and calls registerReply from inside this
                           // call; the locked life keeps its context valid meanwhile.
                           DNSServiceErrorType err = DNSServiceProcessResult(self->state_->service);
                           if (err != kDNSServiceErr_NoError) {
                               // The daemon went away: report once and drop the registration.
                               self->disableBonjour();
                               if (TCPServerDelegate* delegate = self->delegate())
                                   delegate->serverDidNotEnableBonjour(self, bonjourError(err));
                               return;
                           }
                           self->watchBonjour();
                       });
}

// May be called with no registration. The life goes first, so a wait or posted reply still queued
// does nothing.
void TCPServer::disableBonjour() {
    State& s = *state_;
    s.serviceLife.reset();
    if (s.serviceSocket) {
        // The descriptor belongs to the registration: stop watching it without closing it.
        std::error_code ec;
        s.serviceSocket->cancel(ec);
        // Gives the descriptor back unclosed, because DNSServiceRefDeallocate closes it below;
        // closing it here too could hit a descriptor reused elsewhere.
        s.serviceSocket->release();
        s.serviceSocket.reset();
    }
    if (s.service) {
        DNSServiceRefDeallocate(s.service);
        s.service = nullptr;
    }
    s.serviceType.clear();
    s.serviceName.clear();
}

// "http" becomes "_http._tcp."; an empty identifier gives nothing.
std::optional<std::string> TCPServer::bonjourTypeFromIdentifier(const std::string& identifier) {
    if (identifier.empty()) return std::nullopt;
    return "_" + identifier + "._tcp.";
}

std::optional<std::string> TCPServer::lastAddressMatching(
    const std::vector<std::pair<std::string, std::string>>& interfaces, const std::string& interfaceNamePart) {
    // The last match wins and the part may stand anywhere in the name: with en0 and en1 listed in
    // that order, "en" gives en1's address. An empty part matches every interface.
    std::optional<std::string> found;
    for (const auto& [name, address] : interfaces)
        if (name.find(interfaceNamePart) != std::string::npos) found = address;
    return found;
}

// Interfaces without an IPv4 address are skipped first, so they cannot displace an earlier match.
// Nothing is returned either when the interfaces cannot be read or when none matches.
std::optional<std::string> TCPServer::getLocalAddress(const std::string& interfaceNamePart) {
    auto addresses = platform::interfaceAddresses();
    if (!addresses) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> ipv4;
    for (const auto& a : *addresses)
        if (!a.ipv4.empty()) ipv4.emplace_back(a.name, a.ipv4);
    return lastAddressMatching(ipv4, interfaceNamePart);
}

std::optional<std::string> TCPServer::getListeningIPAddress() const {
    // A source that has been set replaces the system's list.
    auto interfaces = interfaceSource_ ? interfaceSource_() : platform::interfaceAddresses();
    return interfaces ? platform::localNetworkAddress(*interfaces) : std::nullopt;
}

std::string TCPServer::getListeningAddressText() const {
    auto address = getListeningIPAddress();
    if (!address) return "unknown";
    return *address + " port " + std::to_string(port_.load());
}

// Differs from getListeningAddressText only in the separator: " : " here, " port " there.
std::string TCPServer::getListeningAddress() const {
    auto address = getListeningIPAddress();
    if (!address) return "unknown";
    return *address + " : " + std::to_string(port_.load());
}

bool TCPServer::isNullCurrentHost() { return !platform::interfaceAddresses().has_value(); }

// The address the listener was bound to, highest byte first and joined by commas: 0x01020304 gives
// "1,2,3,4". Bound to any address, it gives "0,0,0,0", unlike getListeningIPAddress, which looks
// at the interfaces.
std::string TCPServer::ipAddress() const {
    uint32_t ip = ip_.load();
    return std::to_string((ip >> 24) & 0xff) + "," + std::to_string((ip >> 16) & 0xff) + "," +
           std::to_string((ip >> 8) & 0xff) + "," + std::to_string(ip & 0xff);
}

std::string TCPServer::description() const {
    std::string service = "(null)";
    // The type and name are those asked for, not the name the daemon published; without a
    // registration the text stays "(null)".
    if (state_->service) service = state_->serviceType + " " + (state_->serviceName.empty() ? "(default name)" : state_->serviceName);
    char head[64];
    std::snprintf(head, sizeof head, "<TCPServer = 0x%08X | port %d | netService = ",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), port_.load());
    return head + service + ">";
}

}  // namespace tw
