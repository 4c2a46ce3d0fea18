#pragma once

#include <asio/ssl/context.hpp>

#include <deque>
#include <memory>
#include <mutex>

using SSL_SESSION = struct ssl_session_st;

namespace tw::platform {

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
    void forgetSessions();

private:
    static int onNewSession(struct ssl_st* ssl, SSL_SESSION* session);

    asio::ssl::context context_;
    static constexpr std::size_t kSpareSessions = 8;
    mutable std::mutex mutex_;  // guards sessions_
    std::deque<SSL_SESSION*> sessions_;  // newest first
};

}  // namespace tw::platform
