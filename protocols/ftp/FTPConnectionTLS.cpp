#include "protocols/ftp/FTPConnection.h"

#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/net/NetStream.h"
#include "platform/net/TLSClientContext.h"

namespace tw {

using platform::logLine;

namespace {

std::string describeFailure(const platform::TLSOutcome& outcome) {
    if (outcome.certificateRejected)
        return L("The server's certificate was refused: ") + outcome.reason + " (" + outcome.subject + ")";
    return L("The secure connection to the server failed: ") + outcome.reason;
}

}  // namespace

void FTPConnection::startImplicitTLS() {
    auto done = [this, gen = generation_](const platform::TLSOutcome& outcome) {
        if (gen != generation_) return;
        if (!outcome.ok) {
            logLine("******** SERVER ERROR ********");
            logLine("ERR: " + outcome.reason);
            return tlsFailed(describeFailure(outcome));
        }
        readControl();
    };
    control_->startTLS(tlsContext(), currentServerName_, false, std::move(done));
}

// Made at the first TLS handshake: loading the trusted roots costs more than a plain login.
platform::TLSClientContext& FTPConnection::tlsContext() {
    if (!tls_) tls_ = std::make_unique<platform::TLSClientContext>();
    return *tls_;
}

// AUTH was accepted: the control connection continues in TLS on the same socket.
void FTPConnection::switchControlToTLS() {
    if (!control_) return;
    logLine("Trying SSL Connection");
    setState(FTPState::User);
    fSecureLogin = fSecureData = true;
    setTask(FTPTask::LoginTLS);
    updateProgressMarkValue(0.1f);
    readPaused_ = true;
    stopTimer(sslHelperTimer_);
    sslHelperTimer_ = startTimer(timing.sslKick, [this] { kickSSL(); });
    auto done = [this, gen = generation_](const platform::TLSOutcome& outcome) {
        if (gen != generation_) return;
        controlHandshakeDone(outcome);
    };
    control_->startTLS(tlsContext(), currentServerName_, false, std::move(done));
}

void FTPConnection::controlHandshakeDone(const platform::TLSOutcome& outcome) {
    readPaused_ = false;
    if (!outcome.ok) {
        logLine("******** SERVER ERROR ********");
        logLine("ERR: " + outcome.reason);
        return tlsFailed(describeFailure(outcome));
    }
    // PBSZ goes out as soon as the handshake is done; the kick timer stays as the fallback.
    if (iTask == FTPTask::LoginTLS && (iState == FTPState::User || iState == FTPState::Pbsz)) doTaskLoginSecure();
    readControl();
}

void FTPConnection::doTaskLoginSecure() {
    logLine("Successful SSL Connection");
    setProgressText(L("Logging in with SSL..."));
    setTask(FTPTask::Login);
    setState(FTPState::Pbsz);
    sendCommand();
}

void FTPConnection::kickSSL() {
    logLine("KickSSL");
    sslHelperTimer_ = 0;
    if (iTask == FTPTask::LoginTLS && (iState == FTPState::User || iState == FTPState::Pbsz) && control_ &&
        control_->isSecure())
        doTaskLoginSecure();
    if (isLoginTask(iTask) && iState == FTPState::Syst) sendCommand();
}

void FTPConnection::pbszConnectTimeout() {
    pbszConnectTimer_ = 0;
    logLine("pbszConnectTimeout");
    if (warnIfNoSSL && !implicitSSL) {
        doDisconnect();
        warnNoSSLAvailable();
        return;
    }
    tlsFailed(L("The server did not answer the PBSZ command of the secure login."));
}

// A TLS failure never falls back to clear text on its own: the user is asked, or the login fails.
void FTPConnection::tlsFailed(const std::string& problem) {
    addToLog("!!! " + problem + "\r\n");
    doDisconnect();
    isConnected_ = false;
    isLoggedIn_ = false;
    becomeIdle();
    if (warnIfNoSSL && !implicitSSL) {
        warnNoSSLAvailable();
        return;
    }
    updateViewWithFatalError(problem);
}

void FTPConnection::debugCertificateInfo() {
    if (!control_ || !control_->isSecure()) return;
    addToLog("!!! Cert:" + control_->peerCertificateSubject() + " Bits:" + std::to_string(control_->peerKeyBlockSize()) +
             "\r\n");
}

bool FTPConnection::loginAgainForDataSession(FTPTask task, const std::string& folder) {
    // Some servers (proftpd) hand out no TLS 1.3 ticket on an upload's data connection, and each
    // ticket resumes once: when none is left, a fresh login brings new ones.
    // Once per operation: a server that gives no ticket at login either gets the plain attempt.
    if (!fSecureData || !tls_ || !control_ || control_->tlsVersion() != "TLSv1.3" || tls_->hasUnusedSession() ||
        loggedInAgainForSession_)
        return false;
    loggedInAgainForSession_ = true;
    addToLog("!!! No TLS session left for a data connection, logging in again...\r\n");
    pendingTask_ = task;
    keepFolderForLogin(folder);
    doConnect();
    return true;
}

}  // namespace tw
