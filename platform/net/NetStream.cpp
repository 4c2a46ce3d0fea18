/*
 * Carries a byte stream over TCP, plain or with TLS laid over the same socket, using asio's
 * asynchronous calls. connect() or adopt() supplies the socket, startTLS() may then wrap it, and
 * reads and writes choose the layer by whether tls_ is set. Pending socket operations hold a
 * shared pointer to the stream, so it outlives them. No locks are taken: the write queue, the read
 * buffer and the flags rely on calls and handlers not overlapping.
 */
#include "platform/net/NetStream.h"

#include <asio/connect.hpp>
#include <asio/ip/address.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include "platform/net/TLSClientContext.h"

namespace tw::platform {

std::shared_ptr<NetStream> NetStream::create(asio::io_context& context) {
    return std::shared_ptr<NetStream>(new NetStream(context));
}

NetStream::NetStream(asio::io_context& context)
    : context_(context), socket_(context), resolver_(context), connectTimer_(context), readBuffer_(16384) {}

NetStream::~NetStream() {
    std::error_code ec;
    socket_.close(ec);
}

void NetStream::connect(const std::string& host, uint16_t port, double timeoutSeconds, Handler done) {
    auto self = shared_from_this();
    auto finished = std::make_shared<bool>(false);
    // The timer, the resolver and the connection can each end the attempt. They share one flag, so
    // the first to call finish decides the result and done runs once.
    auto finish = [self, finished, done](std::error_code ec) {
        if (*finished) return;
        *finished = true;
        self->connectTimer_.cancel();
        done(ec);
    };
    connectTimer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(timeoutSeconds)));
    connectTimer_.async_wait([self, finish](std::error_code ec) {
        if (ec) return;
        self->resolver_.cancel();
        std::error_code ignored;
        self->socket_.close(ignored);
        finish(asio::error::timed_out);
    });
    resolver_.async_resolve(host, std::to_string(port),
                            [self, finish, finished](std::error_code ec, asio::ip::tcp::resolver::results_type results) {
                                // Results may already have been queued when the timeout fired;
                                // stopping here keeps them from starting a connection for an
                                // attempt already reported as over.
                                if (*finished) return;
                                if (ec) return finish(ec);
                                asio::async_connect(self->socket_, results,
                                                    [finish](std::error_code ec2, const asio::ip::tcp::endpoint&) {
                                                        finish(ec2);
                                                    });
                            });
}

void NetStream::connect(const asio::ip::tcp::endpoint& endpoint, double timeoutSeconds, Handler done) {
    connect(endpoint.address().to_string(), endpoint.port(), timeoutSeconds, std::move(done));
}

void NetStream::adopt(asio::ip::tcp::socket socket) { socket_ = std::move(socket); }

void NetStream::startTLS(TLSClientContext& tls, const std::string& host, bool resume, TLSHandler done) {
    // The TLS layer refers to socket_ without owning it, so closing, cancelling and endpoint
    // queries keep working on the member. Setting tls_ reroutes reads and writes at once, while
    // tlsReady_ waits for the handshake.
    tls_ = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket&>>(socket_, tls.context());
    tlsReady_ = false;
    SSL* ssl = tls_->native_handle();
    std::error_code parsed;
    (void)asio::ip::make_address(host, parsed);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // A host that parses as an IP address is matched against the certificate's addresses. A name
    // is matched against its names and also sent as SNI, which is defined for host names only.
    if (!parsed) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl, host.c_str());
        SSL_set1_host(ssl, host.c_str());
    }
    if (resume) {
        if (SSL_SESSION* session = tls.takeNewestSession()) {
            // Has to be offered before the handshake starts. SSL_set_session takes its own
            // reference, so the one obtained here is released right after.
            SSL_set_session(ssl, session);
            SSL_SESSION_free(session);
        }
    }
    auto self = shared_from_this();
    verifyFailure_.clear();
    verifySubject_.clear();
    // The stream owns this callback: it must not own the stream back. It runs only inside the
    // handshake, whose handler keeps the stream alive.
    tls_->set_verify_callback([this](bool preverified, asio::ssl::verify_context& vc) {
        // Only the first failure is kept, since a later one would overwrite the reason to report;
        // the verdict itself passes through unchanged.
        if (!preverified && verifyFailure_.empty()) {
            X509_STORE_CTX* store = vc.native_handle();
            verifyFailure_ = X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
            verifySubject_ = certificateSubject(X509_STORE_CTX_get_current_cert(store));
        }
        return preverified;
    });
    tls_->async_handshake(asio::ssl::stream_base::client, [self, done](std::error_code ec) {
        TLSOutcome outcome;
        if (!ec) {
            self->tlsReady_ = true;
            outcome = describeHandshake(self->tls_->native_handle());
        } else if (!self->verifyFailure_.empty()) {
            outcome.certificateRejected = true;
            outcome.reason = self->verifyFailure_;
            outcome.subject = self->verifySubject_;
        } else {
            outcome.reason = ec.message();
        }
        done(outcome);
    });
}

template <class Buffers, class Fn>
void NetStream::asyncRead(const Buffers& buffers, Fn fn) {
    if (tls_)
        tls_->async_read_some(buffers, std::move(fn));
    else
        socket_.async_read_some(buffers, std::move(fn));
}

void NetStream::readSome(std::size_t maxBytes, ReadHandler done) {
    // The buffer grows and does not shrink, yet a read is limited to maxBytes. done receives a
    // view into this buffer, which the next read overwrites, so bytes needed later must be copied.
    if (readBuffer_.size() < maxBytes) readBuffer_.resize(maxBytes);
    auto self = shared_from_this();
    asyncRead(asio::buffer(readBuffer_.data(), maxBytes), [self, done](std::error_code ec, std::size_t n) {
        // A TLS peer that closes without close_notify still means the end of the stream.
        if (ec == asio::ssl::error::stream_truncated) ec = asio::error::eof;
        done(ec, std::string_view(self->readBuffer_.data(), n));
    });
}

void NetStream::write(std::string bytes, std::function<void(std::error_code, std::size_t)> done) {
    writes_.push_back({std::move(bytes), std::move(done)});
    if (!writing_) writeNext();
}

void NetStream::writeNext() {
    if (writes_.empty()) {
        writing_ = false;
        return;
    }
    writing_ = true;
    auto self = shared_from_this();
    auto finished = [self](std::error_code ec, std::size_t n) {
        // The item leaves the queue before done runs, and writing_ is still true, so a write()
        // made from done only appends and writeNext() picks it up. A failed write does not empty
        // the queue: later items are still tried and report their own result.
        auto item = std::move(self->writes_.front());
        self->writes_.pop_front();
        if (item.done) item.done(ec, n);
        self->writeNext();
    };
    // The buffer refers to the queued string without copying it, so the item has to stay at the
    // front until the write has finished.
    const std::string& bytes = writes_.front().bytes;
    if (tls_)
        asio::async_write(*tls_, asio::buffer(bytes), std::move(finished));
    else
        asio::async_write(socket_, asio::buffer(bytes), std::move(finished));
}

void NetStream::shutdown(Handler done) {
    auto self = shared_from_this();
    if (tls_ && tlsReady_) {
        tls_->async_shutdown([self, done](std::error_code ec) {
            self->close();
            if (done) done(ec);
        });
        return;
    }
    close();
    if (done) asio::post(context_, [done] { done({}); });
}

void NetStream::finishSending(Handler done) {
    // With TLS this ends the whole connection; plain TCP closes just the sending side and can
    // still receive.
    if (tls_ && tlsReady_) return shutdown(std::move(done));
    std::error_code ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    if (done) asio::post(context_, [done, ec] { done(ec); });
}

void NetStream::close() {
    std::error_code ec;
    // OpenSSL spoils the tickets a connection received when it is freed without close_notify;
    // FTP servers hand out the next data connection's ticket on this one. Marking the shutdown
    // as sent keeps them (the alert itself is not waited for).
    if (tls_ && tlsReady_) SSL_shutdown(tls_->native_handle());
    connectTimer_.cancel();
    resolver_.cancel();
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    socket_.close(ec);
}

void NetStream::abort() {
    std::error_code ec;
    // A linger of zero asks the system to drop unsent data when the socket closes, so it has to be
    // set while the socket is still open.
    socket_.set_option(asio::socket_base::linger(true, 0), ec);
    close();
}

void NetStream::cancelReads() {
    std::error_code ec;
    socket_.cancel(ec);
}

bool NetStream::isOpen() const { return socket_.is_open(); }

std::size_t NetStream::unacknowledgedBytes() {
    if (!socket_.is_open()) return 0;
    int queued = 0;
    // SIOCOUTQ counts the bytes in the kernel's send queue that the peer has not acknowledged;
    // data still waiting in writes_ is not included. A result of 0 can also mean that the query
    // failed.
    if (::ioctl(socket_.native_handle(), SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
    return static_cast<std::size_t>(queued);
}

bool NetStream::sessionReused() const { return tls_ && SSL_session_reused(tls_->native_handle()) == 1; }

std::string NetStream::tlsVersion() const { return tls_ && tlsReady_ ? SSL_get_version(tls_->native_handle()) : ""; }

std::optional<asio::ip::tcp::endpoint> NetStream::localEndpoint() const {
    std::error_code ec;
    auto ep = socket_.local_endpoint(ec);
    if (ec) return std::nullopt;
    return ep;
}

std::optional<asio::ip::tcp::endpoint> NetStream::peerEndpoint() const {
    std::error_code ec;
    auto ep = socket_.remote_endpoint(ec);
    if (ec) return std::nullopt;
    return ep;
}

std::string NetStream::peerCertificateSubject() const {
    if (!tls_) return {};
    return certificateSubject(SSL_get0_peer_certificate(tls_->native_handle()));
}

int NetStream::peerKeyBlockSize() const {
    if (!tls_) return 0;
    // Both get0 calls lend their objects, so nothing is freed here. The size is in bytes: a
    // 2048-bit RSA key gives 256.
    X509* cert = SSL_get0_peer_certificate(tls_->native_handle());
    if (!cert) return 0;
    EVP_PKEY* key = X509_get0_pubkey(cert);
    return key ? EVP_PKEY_get_size(key) : 0;
}

}  // namespace tw::platform
