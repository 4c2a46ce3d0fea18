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

namespace tw {

using platform::logLine;

void FTPConnection::didntConnect() {
    setCurrentDownload(std::nullopt);  // the download asked for will not run
    if (!connectTimer_) return;
    connectTimer_ = 0;
    doDisconnect();
    updateViewWithFileError(serverAddress.rfind("192.", 0) == 0 ? "error-timeout-192.html" : "error-timeout.html");
    isConnected_ = false;
    isLoggedIn_ = false;
    setTask(-1);
    iState = 0;
}

void FTPConnection::oddWelcome() {
    welcomeTimer_ = 0;
    if ((iTask == 0 || iTask == 7) && (iState == 0 || iState == 2) && !welcomeComplete && control_ &&
        assembler_.openCode() == 220) {
        logLine("oddWelcome");
        assembler_.discardPartialReply();
        welcomeComplete = true;
        iReplyCode = 220;
        doTaskLogin();
    }
}

void FTPConnection::doTaskLogin() {
    setProgressText(L("Logging In..."));
    if (connectTimer_) {
        stopTimer(welcomeTimer_);
        stopTimer(connectTimer_);
        isConnected_ = true;
    }
    int code = iReplyCode;

    // Replies accepted although they report an error.
    if ((iState == 11 && code >= 400)) {
        iServerType = 0;
        code = 200;
    }
    if ((iState == 15 || iState == 30 || iState == 60 || iState == 4 || iState == 5) && code >= 400) code = 200;
    if (iState == 990 && code >= 300) code = 200;
    if (iState == 52) {
        if (code >= 400) {
            useModeZ = modeZ = false;
            code = 200;
        } else {
            modeZ = true;
        }
    }
    if (iState == 35 || iState == 990) stopTimer(pbszConnectTimer_);

    // Refusals of the TLS commands.
    if (code >= 300) {
        if (iState == 32) {
            updateProgressMarkValue(0.05f);
            iState = 33;
            sendCommand();
            return;
        }
        if (iState == 36 || iState == 42) {
            logLine("Using clear data connection");
            addToLog("!!! Using clear data connection\r\n");
            fSecureData = false;
            code = 200;
        } else if (iState == 34 || iState == 35) {
            if (warnIfNoSSL) {
                doDisconnect();
                warnNoSSLAvailable();
                return;
            }
            updateProgressMarkValue(0.1f);
            iState = 1;
            sendCommand();
            return;
        }
    }

    // A server that demands TLS after the user once chose plain FTP for it.
    const std::string sslNoKey = ftpFormatKey(kSSLNoFormatKey, currentServerName);
    if (iState == 2 && code == 421 && myContains(replyText, "cleartext") &&
        ftpSettings().stringForKey(sslNoKey) == "1") {
        ftpSettings().setObject("0", sslNoKey);
        skipSSL = false;
        iState = 32;
        sendCommand();
        return;
    }

    if ((iState == 2 || iState == 3) && code == 530) return loginError();
    if (code >= 400) {
        if (!skipSSL && !fSecureLogin) {
            logLine("----------Retrying Without AUTH----------");
            if (warnIfNoSSL) {
                doDisconnect();
                warnNoSSLAvailable();
                return;
            }
            skipSSL = true;
            doConnect();
            return;
        }
        return loginError();
    }

    // Out-of-order replies.
    if (code == 215 && iState != 11) {
        addToLog("!!! Resyncing to SYST Response\r\n");
        iState = 11;
    }
    if (code == 257 && iState != 15) {
        addToLog("!!! Resyncing to PWD Response\r\n");
        iState = 15;
    }
    if (code < 100) {
        doDisconnect();
        return;
    }

    auto& settings = ftpSettings();
    switch (iState) {
        case 2:
            stopTimer(sslHelperTimer_);
            stopTimer(pbszConnectTimer_);
            setProgressText(L("Logging in..."));
            iState = (code >= 200 && code <= 299) ? 11 : 3;
            updateProgressMarkValue(0.15f);
            if (control_)
                if (auto local = control_->localEndpoint())
                    logLine("*** My IP Address " + local->address().to_string());
            if (implicitSSL) debugCertificateInfo();
            sendCommand();
            break;
        case 3:
            if (implicitSSL) {
                iState = 990;
                fSecureData = true;
            } else {
                iState = 11;
            }
            updateProgressMarkValue(0.2f);
            sendCommand();
            break;
        case 4:
            iState = 5;
            sendCommand();
            break;
        case 5:
            iState = useModeZ ? 52 : 15;
            sendCommand();
            break;
        case 11: {
            iServerType = 0;
            if (myContains(replyText, "Windows_NT")) iServerType = 0;
            if (myContains(replyText, "Unix")) iServerType = 0;
            if (myContains(replyText, "VMS")) iServerType = 2;
            if (myContains(replyText, "Netware")) iServerType = 3;
            const bool noAdvanced = settings.stringForKey(kNoAdvancedFTPFeaturesKey) == "1";
            iState = noAdvanced || maximumCompatability ? 15 : 30;
            updateProgressMarkValue(0.35f);
            sendCommand();
            break;
        }
        case 15: endOfLogin(); break;
        case 30:
            if (myContains(replyText, "MODE Z") && settings.stringForKey(kModeZKey) != "0") useModeZ = true;
            if (myContains(replyText, "UTF8")) canDoUTF8 = utf8Safe = true;
            iState = 60;
            sendCommand();
            break;
        case 32:
        case 34: tlsUpgradePending_ = true; break;  // the read loop switches once this pass ends
        case 35:
            stopTimer(pbszConnectTimer_);
            stopTimer(sslHelperTimer_);
            setProgressText(L("Making SSL Connection..."));
            iState = 36;
            sendCommand();
            break;
        case 36:
            debugCertificateInfo();
            iState = 2;
            sendCommand();
            break;
        case 42:
            iState = 11;
            sendCommand();
            break;
        case 52:
            iState = 15;
            sendCommand();
            break;
        case 60:
            iState = canDoUTF8 ? 4 : (useModeZ ? 52 : 15);
            sendCommand();
            break;
        case 990:
            iState = 42;
            sendCommand();
            break;
        default: sendCommand(); break;
    }
}

void FTPConnection::endOfLogin() {
    cwd = folderFromPWD(replyText);
    if (cwd.empty()) cwd = ".";
    logLine("CurrentWorkingDir:" + cwd);
    isLoggedIn_ = true;
    didConnectOK_ = true;
    if (mainConnection && addRecentConnection) platform::RunLoop::main().post(addRecentConnection);
    // The operation that caused the connection, or the listing of the folder, starts here.
    setTask(-1);
    iState = 0;
    if (afterLogin) afterLogin(*this);
    if (iTask == -1) startPendingOperation();
    if (iTask == -1 && fDisconnectWhenDone) doDisconnect();
}

void FTPConnection::loginError() {
    setCurrentDownload(std::nullopt);  // the download asked for will not run
    logLine("----------Login ERROR----------");
    setTask(-1);
    iState = 0;
    doDisconnect();
    std::string text = replyText;
    if (!loginUser.empty()) text += "\r\n(User Name: " + loginUser + ")";
    replyText = text;
    updateViewWithError(text, true);
}

void FTPConnection::reconnectWithoutTLS() {
    skipSSL = true;
    doConnect();
}

void FTPConnection::warnNoSSLAvailable() {
    const std::string text = L("FTPS Not supported by the server");
    if (delegate && delegate->ftpConnectionHandleError(this, text)) return;
    if (skipErrorAlerts()) return;
    doDisconnect();
    setTask(-1);
    iState = 0;
    FTPAlert alert{FTPAlertKind::errorNoSSL, L("Security Warning"),
                   L("An FTPS connection could not be established.  Continue and connect using a normal FTP "
                     "connection?"),
                   {L("Cancel"), L("Yes, Connect"), L("Help")}};
    if (showAlert) platform::RunLoop::main().post([fn = showAlert, alert] { fn(alert); });
}

void FTPConnection::alertViewClickedButtonAtIndex(FTPAlertKind kind, int index) {
    loop().post([this, kind, index] {
        auto go = [this](FTPNavigation where) {
            if (navigate) platform::RunLoop::main().post([fn = navigate, where] { fn(where); });
        };
        switch (kind) {
            case FTPAlertKind::errorNoSSL:
                if (index == 0) {
                    go(FTPNavigation::popTopAnimated);
                } else if (index == 1) {
                    ftpSettings().setObject("1", ftpFormatKey(kSSLNoFormatKey, currentServerName));
                    warnIfNoSSL = false;
                    sslProblems = true;
                    doConnect();
                    tellShell([] { appServices().setProtocol("FTP"); });
                } else {
                    updateViewWithFileError("error-no-ftps.html");
                }
                break;
            case FTPAlertKind::errorServer:
                go(FTPNavigation::popTop);
                if (index == 0) go(FTPNavigation::pushHelp);
                break;
            case FTPAlertKind::errorFatal:
                go(FTPNavigation::popToRoot);
                if (index == 0) go(FTPNavigation::pushHelp);
                break;
            case FTPAlertKind::replyServer: operationDoneUpdateView(); break;
            case FTPAlertKind::savedFileExists: savedFileExistsAnswered(index); break;
        }
    });
}

}  // namespace tw
