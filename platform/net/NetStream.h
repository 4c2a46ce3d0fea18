#pragma once

#include "platform/net/TLSClientContext.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tw::platform {

// One TCP connection of a client, on the io_context of the thread that owns it: connect with a
// time-out (or adopt a socket a listener accepted), TLS started on the connection in place
// (AUTH TLS) or from the first byte (implicit TLS), reads, queued writes and addresses.
// Handlers keep the stream alive, so a late completion after the owner dropped it is safe;
// they all run on the io_context's thread.
class NetStream : public std::enable_shared_from_this<NetStream> {
public:
    using Handler = std::function<void(std::error_code)>;
    using ReadHandler = std::function<void(std::error_code, std::string_view)>;
    using TLSHandler = std::function<void(const TLSOutcome&)>;

    static std::shared_ptr<NetStream> create(asio::io_context& context);
    ~NetStream();

    // Resolves the host and connects; asio::error::timed_out when it takes longer than timeout.
    void connect(const std::string& host, uint16_t port, double timeoutSeconds, Handler done);
    void connect(const asio::ip::tcp::endpoint& endpoint, double timeoutSeconds, Handler done);
    void adopt(asio::ip::tcp::socket socket);

    // Client handshake. The peer's certificate must chain to a trusted root and name host
    // (a DNS name or an IP address). With resume set, the context's newest session is offered.
    void startTLS(TLSClientContext& tls, const std::string& host, bool resume, TLSHandler done);

    // At most maxBytes of what arrives next; an end of stream reports asio::error::eof.
    void readSome(std::size_t maxBytes, ReadHandler done);
    // Writes are queued and go out whole, in order; done gets the bytes written.
    void write(std::string bytes, std::function<void(std::error_code, std::size_t)> done);
    // Sends TLS close_notify when TLS runs, then closes.
    void shutdown(Handler done);
    // Ends what this side sends and nothing more: TLS close_notify (the connection closes once the
    // peer answers), or half a close of plain TCP. Until then unacknowledgedBytes still answers.
    void finishSending(Handler done);
    void close();
    // Closes at once and drops what the kernel still holds to send: the peer sees a reset.
    void abort();
    // Ends a pending read with asio::error::operation_aborted.
    void cancelReads();

    bool isOpen() const;
    // Bytes written that the peer has not acknowledged yet (still in the kernel's send queue).
    std::size_t unacknowledgedBytes();
    bool isSecure() const { return tls_ != nullptr && tlsReady_; }
    bool sessionReused() const;
    // The protocol the handshake settled on ("TLSv1.2", "TLSv1.3"); empty without TLS.
    std::string tlsVersion() const;
    std::optional<asio::ip::tcp::endpoint> localEndpoint() const;
    std::optional<asio::ip::tcp::endpoint> peerEndpoint() const;
    // The peer certificate's subject and its public key's block size in bytes; empty without TLS.
    std::string peerCertificateSubject() const;
    int peerKeyBlockSize() const;

private:
    explicit NetStream(asio::io_context& context);
    void writeNext();
    template <class Buffers, class Fn>
    void asyncRead(const Buffers& buffers, Fn fn);

    asio::io_context& context_;
    asio::ip::tcp::socket socket_;
    asio::ip::tcp::resolver resolver_;
    asio::steady_timer connectTimer_;
    std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket&>> tls_;
    bool tlsReady_ = false;
    std::vector<char> readBuffer_;
    struct PendingWrite {
        std::string bytes;
        std::function<void(std::error_code, std::size_t)> done;
    };
    std::deque<PendingWrite> writes_;
    bool writing_ = false;
    std::string verifyFailure_;
    std::string verifySubject_;
};

}  // namespace tw::platform
