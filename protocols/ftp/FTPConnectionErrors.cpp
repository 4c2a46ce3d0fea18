/*
 * Turns failures and server replies into what the person sees. The updateView methods first offer
 * their text or page to the delegate, and an answer of true ends the matter there. Otherwise an
 * alert or error page goes through onMain, so the checks on the screen see its state when the
 * posted work runs. Errors stay quiet while the connect screen is on top; plain replies do not.
 */
#include "protocols/ftp/FTPConnection.h"

#include "_SharedCode/AppServices.h"
#include "platform/Localize.h"
#include "protocols/RemoteBrowserView.h"
#include "protocols/ftp/FTPCommandTable.h"

namespace tw {

bool FTPConnection::skipErrorAlerts() const { return isConnectScreenOnTop && isConnectScreenOnTop(); }

void FTPConnection::presentAlert(FTPAlert alert) {
    onMain([alert = std::move(alert)](FTPConnection& self) {
        if (self.showAlert) self.showAlert(alert);
    });
}

void FTPConnection::presentErrorAlert(FTPAlert alert, std::string listedFolder) {
    onMain([alert = std::move(alert), listedFolder = std::move(listedFolder)](FTPConnection& self) {
        if (self.skipErrorAlerts()) return;
        // An empty listedFolder ties the failure to no listing, so no folders are compared. If
        // "/a" failed while the browser shows "/b", only the toolbar is restored; a browser that
        // has no folder yet still gets the alert.
        if (RemoteBrowserView* browser = listedFolder.empty() ? nullptr : remoteBrowserOnTopOf(self)) {
            // Its answer would pop the browser the person went back to.
            const std::string shown = browser->currentWorkingDirectory();
            if (!shown.empty() && shown != listedFolder) return self.showToolbarAfterOperation(*browser);
        }
        if (self.showAlert) self.showAlert(alert);
    });
}

void FTPConnection::showErrorPage(const std::string& page) {
    onMain([page](FTPConnection& self) {
        if (!self.skipErrorAlerts()) appServices().showErrorForTopFtpTab(page);
    });
}

// A failure that ends the screen's wait (its answer leaves the browser, or an error page shows):
// what was asked after the failed operation is not run behind the person's back.

void FTPConnection::updateViewWithFatalError(const std::string& text) {
    dropWaitingOperations();
    if (delegate && delegate->ftpConnectionHandleError(this, text)) return;
    presentErrorAlert({FTPAlertKind::errorFatal, L("Error Connecting to FTP Server"), text, {L("Help"), L("OK")}});
}

void FTPConnection::updateViewWithFileError(const std::string& page) {
    dropWaitingOperations();
    if (delegate && delegate->ftpConnectionHandleError(this, page)) return;
    showErrorPage(page);
}

void FTPConnection::updateViewWithError(const std::string& text, bool popView, const std::string& listedFolder) {
    if (popView) dropWaitingOperations();
    if (delegate && delegate->ftpConnectionHandleError(this, text)) return;
    // FTP answers 530 when not logged in. The page then replaces both alerts below, whatever
    // popView says, and a login without a name counts as anonymous.
    if (iReplyCode == 530) {
        const std::string page = loginUser.empty() || loginUser == "anonymous" ? "error-530-anon.html" : "error-530.html";
        showErrorPage(page);
        return;
    }
    if (popView) {
        presentErrorAlert({FTPAlertKind::errorServer, L("Error from FTP Server"), text, {L("Help"), L("OK")}},
                          listedFolder);
    } else {
        presentErrorAlert({FTPAlertKind::replyServer, L("Error from FTP Server"), text, {L("OK")}});
        allCommandsDone();
    }
}

void FTPConnection::updateViewWithReply(const std::string& text) {
    if (delegate && delegate->ftpConnectionHandleError(this, text)) return;
    presentAlert({FTPAlertKind::replyServer, L("Reply from FTP Server"), text, {L("OK")}});
    allCommandsDone();
}

}  // namespace tw
