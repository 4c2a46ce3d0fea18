#pragma once

#include <asio/ssl/context.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

using SSL_SESSION = struct ssl_session_st;
using SSL = struct ssl_st;
using X509 = struct x509_st;

namespace tw::platform {

// What a TLS handshake came to. On a refused certificate, reason and subject name it; on
// success, version and resumed say what the peer agreed to.
struct TLSOutcome {
    bool ok = false;
    bool certificateRejected = false;
    std::string reason;
    std::string subject;
    std::string version;   // "TLSv1.2", "TLSv1.3"
    bool resumed = false;  // an earlier session was resumed
};

// The one-line subject of a certificate; empty without one.
std::string certificateSubject(X509* certificate);
// A successful handshake on ssl: its version, whether it resumed, the peer's subject.
TLSOutcome describeHandshake(const SSL* ssl);

// The TLS settings of one client and the sessions its servers issue. Certificates are checked
// against the system's trust store plus the file that SSL_CERT_FILE names (read when the
// context is made). Every stream made with this context reports the sessions it receives, and
// the newest one is kept: FTP servers demand that a data connection resumes the control
// connection's session, and under TLS 1.3 each ticket may be used only once.
class TLSClientContext {
public:
    TLSClientContext();
    ~TLSClientContext();
    TLSClientContext(const TLSClientContext&) = delete;
    TLSClientContext& operator=(const TLSClientContext&) = delete;

    asio::ssl::context& context() { return context_; }

    // The newest session that can still be resumed, with a reference the caller owns
    // (SSL_SESSION_free), or nullptr. A TLS 1.3 session is handed out once: its ticket is
    // single-use. Older tickets stay as spares, since a connection that ends without
    // close_notify spoils the tickets it received.
    SSL_SESSION* takeNewestSession();
    // Is a session left that no connection has resumed yet (or a reusable TLS 1.2 one)?
    bool hasUnusedSession() const;
    void forgetSessions();

    // Told of every handshake that succeeds on a stream of this context, on that stream's
    // thread, before the stream's own handler runs.
    using HandshakeObserver = std::function<void(const TLSOutcome&)>;
    void setHandshakeObserver(HandshakeObserver observer);

private:
    static int onNewSession(SSL* ssl, SSL_SESSION* session);
    static void onInfo(const SSL* ssl, int where, int ret);

    asio::ssl::context context_;
    static constexpr std::size_t kSpareSessions = 8;
    mutable std::mutex mutex_;  // guards sessions_ and observer_
    std::deque<SSL_SESSION*> sessions_;  // newest first
    HandshakeObserver observer_;
};

}  // namespace tw::platform
