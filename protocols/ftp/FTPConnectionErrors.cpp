#include "protocols/ftp/FTPConnection.h"

#include "_SharedCode/AppServices.h"
#include "platform/Localize.h"
#include "protocols/ftp/FTPCommandTable.h"

namespace tw {

bool FTPConnection::skipErrorAlerts() const { return isConnectScreenOnTop && isConnectScreenOnTop(); }

namespace {

void show(const std::function<void(const FTPAlert&)>& presenter, FTPAlert alert) {
    if (presenter) platform::RunLoop::main().post([presenter, alert = std::move(alert)] { presenter(alert); });
}

}  // namespace

void FTPConnection::updateViewWithFatalError(const std::string& text) {
    if (delegate && delegate->ftpConnectionHandleError(this, text)) return;
    if (skipErrorAlerts()) return;
    show(showAlert, {FTPAlertKind::errorFatal, L("Error Connecting to FTP Server"), text, {L("Help"), L("OK")}});
}

void FTPConnection::updateViewWithFileError(const std::string& page) {
    if (delegate && delegate->ftpConnectionHandleError(this, page)) return;
    if (skipErrorAlerts()) return;
    platform::RunLoop::main().post([page] { appServices().showErrorForTopFtpTab(page); });
}

void FTPConnection::updateViewWithError(const std::string& text, bool popView) {
    if (delegate && delegate->ftpConnectionHandleError(this, text)) return;
    if (skipErrorAlerts()) return;
    if (iReplyCode == 530) {
        const std::string page = loginUser.empty() || loginUser == "anonymous" ? "error-530-anon.html" : "error-530.html";
        platform::RunLoop::main().post([page] { appServices().showErrorForTopFtpTab(page); });
        return;
    }
    if (popView) {
        show(showAlert, {FTPAlertKind::errorServer, L("Error from FTP Server"), text, {L("Help"), L("OK")}});
    } else {
        show(showAlert, {FTPAlertKind::replyServer, L("Error from FTP Server"), text, {L("OK")}});
        allCommandsDone();
    }
}

void FTPConnection::updateViewWithReply(const std::string& text) {
    if (delegate && delegate->ftpConnectionHandleError(this, text)) return;
    show(showAlert, {FTPAlertKind::replyServer, L("Reply from FTP Server"), text, {L("OK")}});
    allCommandsDone();
}

}  // namespace tw
