/*
 * Waits for one incoming data connection at a time through a TCPServer whose delegate is this
 * object. start() keeps the callbacks and the expected address, and didAcceptConnectionForServer()
 * checks a socket against that address and either closes it or hands it over. Once a callback is
 * due, the listener is already gone, so the next transfer needs a new start().
 */
#include "protocols/ftp/FTPActiveDataListener.h"

#include "platform/Log.h"

namespace tw {
namespace {

// An IPv4 address, also when it arrives as IPv4-mapped IPv6.
std::optional<asio::ip::address_v4> asV4(const asio::ip::address& a) {
    if (a.is_v4()) return a.to_v4();
    if (a.is_v6() && a.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    return std::nullopt;
}

}  // namespace

FTPActiveDataListener::FTPActiveDataListener() = default;

FTPActiveDataListener::~FTPActiveDataListener() { stop(); }

bool FTPActiveDataListener::start(platform::RunLoop& loop, const asio::ip::address& local,
                                  const asio::ip::address& server, Accepted accepted, std::string* error,
                                  Failed failed) {
    // A second start replaces the earlier listener instead of running beside it.
    stop();
    auto v4 = asV4(local);
    if (!v4) {
        if (error) *error = "PORT needs an IPv4 control connection";
        return false;
    }
    local_ = *v4;
    server_ = server;
    accepted_ = std::move(accepted);
    failed_ = std::move(failed);
    listener_ = std::make_unique<TCPServer>();
    listener_->setBindAddress(local_);
    listener_->setDelegate(this);
    TCPServerError code = TCPServerError::None;
    if (!listener_->start(loop, &code)) {
        if (error) *error = "TCPServerErrorDomain error " + std::to_string(static_cast<int>(code));
        listener_.reset();
        return false;
    }
    return true;
}

void FTPActiveDataListener::stop() {
    if (!listener_) return;
    // Detached before it is stopped, so that stopping cannot call back into this object.
    listener_->setDelegate(nullptr);
    listener_->stop();
    listener_.reset();
}

bool FTPActiveDataListener::isListening() const { return listener_ && listener_->isListening(); }

std::string FTPActiveDataListener::hostArgument() const {
    auto b = local_.to_bytes();
    return std::to_string(b[0]) + "," + std::to_string(b[1]) + "," + std::to_string(b[2]) + "," + std::to_string(b[3]);
}

uint16_t FTPActiveDataListener::port() const { return listener_ ? listener_->port() : 0; }

void FTPActiveDataListener::didAcceptConnectionForServer(TCPServer* server, asio::ip::tcp::socket socket) {
    std::error_code ec;
    auto remote = socket.remote_endpoint(ec);
    if (ec) {
        platform::logLine("PORT: the data connection was gone before it was taken (" + ec.message() + ")");
        socket.close(ec);
        // Callback and listener move into locals first, because the callback may call start()
        // again or destroy this object. No member is touched after it, and the local keeps the
        // TCPServer that is calling us alive until we return.
        auto failed = std::move(failed_);
        listener_->setDelegate(nullptr);
        auto done = std::move(listener_);
        done->stop();
        if (failed) failed();
        return;
    }
    auto from = asV4(remote.address());
    if (!from || from != asV4(server_)) {
        platform::logLine("PORT: refused a data connection from " + remote.address().to_string());
        socket.close(ec);
        return;
    }
    // Same order as in the failure above: everything the callback could disturb is out of the
    // members before it runs.
    auto accepted = std::move(accepted_);
    // One connection only: the listener goes as soon as the server is in.
    listener_->setDelegate(nullptr);
    auto done = std::move(listener_);
    done->stop();
    if (accepted) accepted(std::move(socket));
}

}  // namespace tw
