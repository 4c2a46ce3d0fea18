/*
 * Drives an FTP login as a state machine. Each server reply runs one pass of doTaskLogin, which
 * weighs the code against iState, the step just answered, then sets the next state and calls
 * sendCommand, until the PWD reply hands over to endOfLogin. Refused TLS steps fall back from one
 * method to the next, then to plain FTP or to a question for the user. That answer comes back
 * through alertViewClickedButtonAtIndex, which may connect again. Failures and timeouts
 * disconnect, go idle and show an error.
 */
#include "protocols/ftp/FTPConnection.h"

#include <algorithm>
#include <cctype>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/net/NetStream.h"
#include "protocols/ftp/FTPConnectionSupport.h"
#include "protocols/ftp/FTPListingParser.h"

namespace tw {

using platform::logLine;

void FTPConnection::didntConnect() {
    setCurrentDownload(std::nullopt);  // the download asked for will not run
    // A zero timer means no connection attempt is waiting, so a late call drops the download and
    // touches nothing else.
    if (!connectTimer_) return;
    connectTimer_ = 0;
    doDisconnect();
    // rfind with position 0 matches only at the start, so a host with "192." further along gets
    // the general page.
    updateViewWithFileError(serverAddress.rfind("192.", 0) == 0 ? "error-timeout-192.html" : "error-timeout.html");
    isConnected_ = false;
    isLoggedIn_ = false;
    becomeIdle();
}

// Ends the wait for a greeting whose closing line has not come. If a 220 reply is still open at
// the start of a login, it is taken as complete and the login goes on as if the whole greeting had
// arrived.
void FTPConnection::oddWelcome() {
    welcomeTimer_ = 0;
    if (isLoginTask(iTask) && (iState == FTPState::Start || iState == FTPState::User) && !welcomeComplete && control_ &&
        assembler_.openCode() == 220) {
        logLine("oddWelcome");
        // Dropped before the login goes on, so the next reply is not read as more of the greeting.
        assembler_.discardPartialReply();
        welcomeComplete = true;
        iReplyCode = 220;
        doTaskLogin();
    }
}

void FTPConnection::doTaskLogin() {
    setProgressText(L("Logging In..."));
    // A running connect timer marks the first reply of this connection: the server has answered,
    // so neither timeout may fire any more.
    if (connectTimer_) {
        stopTimer(welcomeTimer_);
        stopTimer(connectTimer_);
        isConnected_ = true;
    }
    // Work on a copy: the lines below turn tolerated errors into 200, while iReplyCode keeps what
    // the server sent.
    int code = iReplyCode;

    // Replies accepted although they report an error.
    using S = FTPState;
    if (iState == S::Syst && code >= 400) {
        iServerType = FTPListingParser::unix;
        code = 200;
    }
    // These steps are optional. A refused PWD, say 550, still reaches endOfLogin, where a text
    // without quotes gives the folder ".".
    if ((iState == S::Pwd || iState == S::Feat || iState == S::Clnt || iState == S::Utf8 || iState == S::OptsUtf8) &&
        code >= 400)
        code = 200;
    if (iState == S::PbszImplicit && code >= 300) code = 200;
    if (iState == S::ModeZ) {
        if (code >= 400) {
            useModeZ = modeZ = false;
            code = 200;
        } else {
            modeZ = true;
        }
    }
    if (iState == S::Pbsz || iState == S::PbszImplicit) stopTimer(pbszConnectTimer_);

    // Refusals of the TLS commands.
    if (code >= 300) {
        // Order of fallback: AUTH TLS, then AUTH SSL, then implicit TLS. Each return matters,
        // since the code is still an error and would otherwise end in the retry or loginError
        // below.
        if (iState == S::AuthTLS) {
            updateProgressMarkValue(0.05f);
            setState(S::AuthSSLStart);
            sendCommand();
            return;
        }
        // A refused PROT does not end the login: the control connection stays as it is and only
        // the data connections go unencrypted.
        if (iState == S::Prot || iState == S::ProtImplicit) {
            logLine("Using clear data connection");
            addToLog("!!! Using clear data connection\r\n");
            fSecureData = false;
            code = 200;
        } else if (iState == S::AuthSSL || iState == S::Pbsz) {
            if (warnIfNoSSL) {
                doDisconnect();
                warnNoSSLAvailable();
                return;
            }
            updateProgressMarkValue(0.1f);
            setState(S::ImplicitStart);
            sendCommand();
            return;
        }
    }

    // A server that demands TLS after the user once chose plain FTP for it.
    const std::string sslNoKey = ftpFormatKey(kSSLNoFormatKey, currentServerName_);
    if (iState == S::User && code == 421 && myContains(replyText, "cleartext") &&
        ftpSettings().stringForKey(sslNoKey) == "1") {
        // Clearing the stored "1" also keeps this branch from repeating: a second such 421 fails
        // the test above and is handled as an ordinary error.
        ftpSettings().setObject("0", sslNoKey);
        skipSSL = false;
        setState(S::AuthTLS);
        sendCommand();
        return;
    }

    // 530 rejects the user or password, so it skips the retry without TLS below.
    if ((iState == S::User || iState == S::Pass) && code == 530) return loginError();
    if (code >= 400) {
        if (!skipSSL && !fSecureLogin) {
            logLine("----------Retrying Without AUTH----------");
            if (warnIfNoSSL) {
                doDisconnect();
                warnNoSSLAvailable();
                return;
            }
            // Set before connecting again, so that another error goes to loginError instead of
            // retrying for ever.
            skipSSL = true;
            doConnect();
            return;
        }
        return loginError();
    }

    // Out-of-order replies.
    if (code == 215 && iState != S::Syst) {
        addToLog("!!! Resyncing to SYST Response\r\n");
        // The switch then handles this reply as the answer to SYST. For example, a 215 arriving in
        // Feat sets the server type and FEAT is sent again.
        setState(S::Syst);
    }
    if (code == 257 && iState != S::Pwd) {
        addToLog("!!! Resyncing to PWD Response\r\n");
        setState(S::Pwd);
    }
    if (code < 100) {
        doDisconnect();
        return;
    }

    auto& settings = ftpSettings();
    switch (iState) {
        case S::User:
            stopTimer(sslHelperTimer_);
            stopTimer(pbszConnectTimer_);
            setProgressText(L("Logging in..."));
            // 230 means no password is wanted and goes straight to SYST; 331 asks for one and goes
            // to PASS.
            setState((code >= 200 && code <= 299) ? S::Syst : S::Pass);
            updateProgressMarkValue(0.15f);
            if (control_)
                if (auto local = control_->localEndpoint())
                    logLine("*** My IP Address " + local->address().to_string());
            if (implicitSSL) debugCertificateInfo();
            sendCommand();
            break;
        case S::Pass:
            // With implicit TLS, PBSZ and PROT follow the password; after AUTH they come before
            // USER. fSecureData is set ahead of PROT and taken back above if PROT is refused.
            if (implicitSSL) {
                setState(S::PbszImplicit);
                fSecureData = true;
            } else {
                setState(S::Syst);
            }
            updateProgressMarkValue(0.2f);
            sendCommand();
            break;
        case S::Utf8:
            setState(S::OptsUtf8);
            sendCommand();
            break;
        case S::OptsUtf8:
            setState(useModeZ ? S::ModeZ : S::Pwd);
            sendCommand();
            break;
        case S::Syst: {
            using Type = FTPListingParser::ServerType;
            // Unix is the default, and the last match wins: a text naming both Unix and Netware
            // gives netware.
            iServerType = Type::unix;
            if (myContains(replyText, "Windows_NT")) iServerType = Type::unix;
            if (myContains(replyText, "Unix")) iServerType = Type::unix;
            if (myContains(replyText, "VMS")) iServerType = Type::vms;
            if (myContains(replyText, "Netware")) iServerType = Type::netware;
            const bool noAdvanced = settings.stringForKey(kNoAdvancedFTPFeaturesKey) == "1";
            setState(noAdvanced || maximumCompatability ? S::Pwd : S::Feat);
            updateProgressMarkValue(0.35f);
            sendCommand();
            break;
        }
        case S::Pwd: endOfLogin(); break;
        case S::Feat:
            // Only a stored "0" turns MODE Z off. The command itself waits until the CLNT and UTF8
            // steps are done.
            if (myContains(replyText, "MODE Z") && settings.stringForKey(kModeZKey) != "0") useModeZ = true;
            if (myContains(replyText, "UTF8")) canDoUTF8 = utf8Safe = true;
            setState(S::Clnt);
            sendCommand();
            break;
        // No command is sent here, because the next one has to travel inside TLS.
        case S::AuthTLS:
        case S::AuthSSL: tlsUpgradePending_ = true; break;  // the read loop switches once this pass ends
        case S::Pbsz:
            stopTimer(pbszConnectTimer_);
            stopTimer(sslHelperTimer_);
            setProgressText(L("Making SSL Connection..."));
            setState(S::Prot);
            sendCommand();
            break;
        case S::Prot:
            debugCertificateInfo();
            setState(S::User);
            sendCommand();
            break;
        case S::ProtImplicit:
            setState(S::Syst);
            sendCommand();
            break;
        case S::ModeZ:
            setState(S::Pwd);
            sendCommand();
            break;
        case S::Clnt:
            setState(canDoUTF8 ? S::Utf8 : (useModeZ ? S::ModeZ : S::Pwd));
            sendCommand();
            break;
        case S::PbszImplicit:
            setState(S::ProtImplicit);
            sendCommand();
            break;
        default: sendCommand(); break;
    }
}

void FTPConnection::endOfLogin() {
    const std::string folder = folderFromPWD(replyText);
    // A reply such as 257 "/pub" gives /pub; a reply without quotes gives ".".
    setCwd(folder.empty() ? "." : folder);
    logLine("CurrentWorkingDir:" + cwd_);
    isLoggedIn_ = true;
    didConnectOK_ = true;
    if (mainConnection)
        onMain([](FTPConnection& self) {
            if (self.addRecentConnection) self.addRecentConnection();
        });
    // The operation that caused the connection, or the listing of the folder, starts here.
    becomeIdle();
    // Order matters: afterLogin may start a task, a pending operation starts only if it did not,
    // and the connection closes only if both left it idle.
    if (afterLogin) afterLogin(*this);
    if (iTask == FTPTask::Idle) startPendingOperation();
    if (iTask == FTPTask::Idle && fDisconnectWhenDone) doDisconnect();
}

void FTPConnection::loginError() {
    setCurrentDownload(std::nullopt);  // the download asked for will not run
    logLine("----------Login ERROR----------");
    becomeIdle();
    doDisconnect();
    std::string text = replyText;
    if (!loginUser.empty()) text += "\r\n(User Name: " + loginUser + ")";
    // replyText is extended too, so later readers see the user name as well.
    replyText = text;
    updateViewWithError(text, true);
}

// Because skipSSL stays set, an error reply during this login ends in loginError rather than in
// one more retry.
void FTPConnection::reconnectWithoutTLS() {
    skipSSL = true;
    doConnect();
}

void FTPConnection::warnNoSSLAvailable() {
    const std::string text = L("FTPS Not supported by the server");
    setCurrentDownload(std::nullopt);  // "Yes, Connect" starts the download again
    dropWaitingOperations();
    // A delegate that returns true has dealt with the error: no alert appears and the steps below
    // are left out.
    if (delegate && delegate->ftpConnectionHandleError(this, text)) return;
    // "Yes, Connect" logs in again and lists the folder whose listing failed.
    if (iTask == FTPTask::Listing) keepFolderForLogin(directoryToGetList);
    doDisconnect();
    becomeIdle();
    // alertViewClickedButtonAtIndex goes by the position of these buttons: 0 cancels, 1 connects,
    // anything else shows the help page.
    FTPAlert alert{FTPAlertKind::errorNoSSL, L("Security Warning"),
                   L("An FTPS connection could not be established.  Continue and connect using a normal FTP "
                     "connection?"),
                   {L("Cancel"), L("Yes, Connect"), L("Help")}};
    presentErrorAlert(alert);
}

// Carries out the button pressed in an alert. The work is posted to the connection's own loop, and
// whatever touches screens is posted on to the main loop.
void FTPConnection::alertViewClickedButtonAtIndex(FTPAlertKind kind, int index) {
    loop().post([this, kind, index] {
        // One step on the main thread: the pop may bring back the connect screen, which lets the
        // connection go; the Help the person asked for opens all the same.
        auto go = [this](FTPNavigation where, bool help) {
            platform::RunLoop::main().post([self = self_, hold = loopHold_.load(), where, help] {
                if (!*self) return;
                // Copied before use: the first call may release the connection, and the help call
                // still needs the function.
                const auto navigate = (*self)->navigate;
                if (!navigate) return;
                // The pop runs only if screensHold_ still equals the value taken when the answer
                // was handled; otherwise the screens have moved on and only help may open.
                if ((*self)->screensHold_ == hold) navigate(where);
                if (help) navigate(FTPNavigation::pushHelp);
            });
        };
        switch (kind) {
            case FTPAlertKind::errorNoSSL:
                if (index == 0) {
                    go(FTPNavigation::popTopAnimated, false);
                } else if (index == 1) {
                    // Kept per server; this "1" is what doTaskLogin looks for when a 421 demands
                    // TLS. With warnIfNoSSL off, a refusal in the new login falls back without
                    // asking again.
                    ftpSettings().setObject("1", ftpFormatKey(kSSLNoFormatKey, currentServerName_));
                    warnIfNoSSL = false;
                    sslProblems = true;
                    doConnect();
                    onMain([](FTPConnection&) { appServices().setProtocol("FTP"); });
                } else {
                    // The person's own request: shown over whatever the FTP tab shows by then.
                    dropWaitingOperations();
                    platform::RunLoop::main().post([] { appServices().showErrorForTopFtpTab("error-no-ftps.html"); });
                }
                break;
            // Here and for errorFatal, button 0 opens help after the pop, whereas in errorNoSSL it
            // cancels.
            case FTPAlertKind::errorServer: go(FTPNavigation::popTop, index == 0); break;
            case FTPAlertKind::errorFatal: go(FTPNavigation::popToRoot, index == 0); break;
            case FTPAlertKind::replyServer: operationDoneUpdateView(); break;
            case FTPAlertKind::savedFileExists: savedFileExistsAnswered(index); break;
        }
    });
}

}  // namespace tw
