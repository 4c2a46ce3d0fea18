/*
 * Sets up an OpenSSL client context that verifies peers, and keeps the sessions its connections
 * receive. OpenSSL calls the static callbacks with only an SSL, so they find their object through
 * a pointer stored in the SSL_CTX's ex-data. onNewSession() fills a bounded deque and
 * takeNewestSession() hands sessions out again for later connections. One mutex guards the deque
 * and the observer.
 */
#include "platform/net/TLSClientContext.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>

namespace tw::platform {
namespace {

int contextIndex() {
    // The index is allocated once for the process and shared by each context; setting and getting
    // must use the same one.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

}  // namespace

std::string certificateSubject(X509* certificate) {
    if (!certificate) return {};
    // Given no buffer, OpenSSL allocates the text itself, hence the OPENSSL_free below; freeing
    // null does nothing.
    char* line = X509_NAME_oneline(X509_get_subject_name(certificate), nullptr, 0);
    std::string text = line ? line : "";
    OPENSSL_free(line);
    return text;
}

TLSOutcome describeHandshake(const SSL* ssl) {
    TLSOutcome outcome;
    outcome.ok = true;
    outcome.version = SSL_get_version(ssl);
    outcome.resumed = SSL_session_reused(ssl) == 1;
    // The get0 call lends the certificate without adding a reference, so nothing is freed here.
    outcome.subject = certificateSubject(SSL_get0_peer_certificate(ssl));
    return outcome;
}

TLSClientContext::TLSClientContext() : context_(asio::ssl::context::tls_client) {
    SSL_CTX* ctx = context_.native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(ctx);
    // SSL_CERT_FILE replaces OpenSSL's default file; load it on top of the system folder too,
    // so a test's own CA and the system's roots are both trusted.
    if (const char* extra = std::getenv("SSL_CERT_FILE"); extra && *extra)
        SSL_CTX_load_verify_locations(ctx, extra, nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // With no internal store, sessions_ is the one place where sessions are kept, and the callback
    // sees each new one.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_set_ex_data(ctx, contextIndex(), this);
    SSL_CTX_sess_set_new_cb(ctx, &TLSClientContext::onNewSession);
    SSL_CTX_set_info_callback(ctx, &TLSClientContext::onInfo);
}

TLSClientContext::~TLSClientContext() {
    // A stream may outlive its context by a moment; its callbacks must not find this object.
    SSL_CTX_set_ex_data(context_.native_handle(), contextIndex(), nullptr);
    forgetSessions();
}

void TLSClientContext::setHandshakeObserver(HandshakeObserver observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void TLSClientContext::onInfo(const SSL* ssl, int where, int) {
    if (!(where & SSL_CB_HANDSHAKE_DONE)) return;
    auto* self = static_cast<TLSClientContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextIndex()));
    if (!self) return;
    // Copied under the lock and called outside it: an observer may call takeNewestSession(), which
    // locks the same mutex.
    HandshakeObserver observer;
    {
        std::lock_guard lock(self->mutex_);
        observer = self->observer_;
    }
    if (observer) observer(describeHandshake(ssl));
}

int TLSClientContext::onNewSession(SSL* ssl, SSL_SESSION* session) {
    auto* self = static_cast<TLSClientContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextIndex()));
    // Returning 0 leaves the reference with OpenSSL, which frees it.
    if (!self) return 0;
    std::lock_guard lock(self->mutex_);
    self->sessions_.push_front(session);
    // A ninth session pushes out the oldest, whose reference is released first.
    while (self->sessions_.size() > kSpareSessions) {
        SSL_SESSION_free(self->sessions_.back());
        self->sessions_.pop_back();
    }
    return 1;  // we keep the reference
}

SSL_SESSION* TLSClientContext::takeNewestSession() {
    std::lock_guard lock(mutex_);
    // Walks from the newest on, freeing sessions that can no longer be resumed.
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        SSL_SESSION* session = *it;
        if (!SSL_SESSION_is_resumable(session)) {
            SSL_SESSION_free(session);
            it = sessions_.erase(it);
            continue;
        }
        if (SSL_SESSION_get_protocol_version(session) >= TLS1_3_VERSION) {
            sessions_.erase(it);
            return session;  // the list's reference passes to the caller
        }
        // This session stays in the list for reuse, so the caller needs a reference of its own.
        SSL_SESSION_up_ref(session);
        return session;
    }
    return nullptr;
}

bool TLSClientContext::hasUnusedSession() const {
    std::lock_guard lock(mutex_);
    for (SSL_SESSION* session : sessions_)
        if (SSL_SESSION_is_resumable(session)) return true;
    return false;
}

void TLSClientContext::forgetSessions() {
    std::lock_guard lock(mutex_);
    for (SSL_SESSION* session : sessions_) SSL_SESSION_free(session);
    sessions_.clear();
}

}  // namespace tw::platform
