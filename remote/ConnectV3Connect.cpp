// The connect action: checks the form, saves it, and starts the browser's FTP engine or SFTP
// adapter with the remote browser on top.
#include "remote/ConnectV3.h"

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Scrambler.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/ui/UINavigationController.h"
#include "remote/BrowserScreenHooks.h"
#include "remote/DirViewer.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/sftp/SFTPWrapper.h"

namespace tw {

using namespace platform;

// The checks come before anything is saved or connected, so a refused form shows one alert and
// starts no connection. Past them the order counts: the text is parsed, the form is saved, and
// then one of the two connect methods takes over. connectForEditing calls this too, after filling
// the fields itself.
void ConnectV3::clickConnect() {
    navigationItem().setBackBarButtonItem(UIBarButtonItem::withTitle(L("Disconnect"), UIBarButtonItemStyle::Plain, nullptr));
    const std::string typed = serverName_->text();
    if (typed.empty()) {
        showOnMainThread(UIAlertView::make(L("No Server Entered"), L("Please enter an FTP server name."), L("OK")));
        return;
    }
    if (typed.find('@') != std::string::npos) {
        showOnMainThread(UIAlertView::make(
            L("Server Format Error"),
            L("The FTP server should not have an @ character.\n\nUse the User Name and Password fields for the login details."),
            L("OK")));
        return;
    }
    if (!Reachability::isReachable()) {
        showOnMainThread(UIAlertView::make(L("No Internet?"),
                                           L("You must be connected to the Internet to log into an FTP server."), L("OK")));
        return;
    }
    // The segment index is cast straight to ConnectProtocol, so the segments must stand in the
    // enum's order. The parser has the last word: target.protocol chooses the connect method and
    // is written back to the control below.
    const ConnectServerText target =
        parseConnectServerText(typed, static_cast<ConnectProtocol>(protocolType_->selectedSegmentIndex()));
    // saveForm runs after this line, so the form it saves already shows the parser's text and not
    // what was typed.
    serverName_->setText(target.saved);
    updateAddBookmarkButton();
    saveForm();
    endEditing();
    const std::string user = loginUser_->text().empty() ? "" : trimSpacesAndTabs(loginUser_->text());
    const std::string pass = loginPass_->text().empty() ? "" : trimSpacesAndTabs(loginPass_->text());
    protocolType_->setSelectedSegmentIndex(static_cast<int>(target.protocol));
    if (target.sftp()) connectSFTP(target, user, pass);
    else connectFTP(target, user, pass);
    // Cleared after the connect call because connectFTP and connectSFTP read these values. If they
    // stayed, the next server connected by hand would be opened in the edited file's folder.
    editingInFolder_.clear();
    editingFileName_.clear();
    editingNameEncoding_ = 0;
    // The posted block may run after the screen is gone, so it holds a weak reference.
    // weak_from_this yields the base class, hence the cast back before the call.
    std::weak_ptr<UIViewController> self = weak_from_this();
    RunLoop::main().post([self] {
        if (auto screen = std::dynamic_pointer_cast<ConnectV3>(self.lock())) screen->changeProtocolType();
    });
}

// The two settings are written first because the engine's options are read back from them below.
// For FTPS both hold "1", which passes true for the warning option and false for the next one; for
// plain FTP both hold "0", which passes false and true.
void ConnectV3::connectFTP(const ConnectServerText& target, const std::string& user, const std::string& pass) {
    auto& settings = UserDefaults::standard();
    const bool ftps = target.protocol == ConnectProtocol::ftps;
    settings.setObject(ftps ? "1" : "0", kSecurityWarningKey);
    settings.setObject(ftps ? "1" : "0", kAlwaysTrySSLKey);
    // Passed to startBrowserFTPConnection instead of being called here, so whatever a new engine
    // needs before use has to be set inside this block.
    auto make = [this] {
        logLine("Creating connection");
        auto made = makeFTPConnection ? std::shared_ptr<FTPConnection>(makeFTPConnection())
                                      : std::make_shared<FTPConnection>();
        made->addRecentConnection = [this] { addRecentConnection(); };
        if (!makeFtpBrowser) installBrowserScreenHooks(made);
        return made;
    };
    // Lists the address's folder, or the folder a continued edit names, in the bytes it was listed in.
    FTPConnection& engine = startBrowserFTPConnection(
        theConnection_, make,
        {target.server, user, pass, settings.stringForKey(kSecurityWarningKey) != "0",
         settings.stringForKey(kAlwaysTrySSLKey) == "0", editingInFolder_, editingNameEncoding_, editingFileName_});
    // A continued edit lists the folder it recorded: the browser is titled by it.
    BrowserStart start{editingInFolder_.empty() ? target.title() : editingInFolder_, "", L("Connecting to Server...")};
    if (makeFtpBrowser) pushBrowser(makeFtpBrowser(engine, start));
    else pushRootBrowser(theConnection_, start.title, start.status);
}

// One adapter serves successive SFTP connections: the first call makes it and later ones call
// reinit. Folder, server and login are then set again on both paths, before the listing is queued
// at the end, so nothing of the previous server is used.
void ConnectV3::connectSFTP(const ConnectServerText& target, const std::string& user, const std::string& pass) {
    protocolType_->setSelectedSegmentIndex(static_cast<int>(ConnectProtocol::sftp));
    if (!sftpConnection_) {
        logLine("Creating connection");
        sftpConnection_ = std::make_shared<SFTPWrapper>();
        sftpConnection_->mainConnection = true;
        sftpConnection_->addRecentConnection = [this] { addRecentConnection(); };
    } else {
        sftpConnection_->reinit();
    }
    SFTPWrapper& adapter = *sftpConnection_;
    adapter.dir = ".";
    adapter.setServer(target.server);
    adapter.username = user;
    adapter.password = pass;
    // A continued edit starts in the folder the editor recorded.
    if (!editingInFolder_.empty()) adapter.dir = editingInFolder_;
    // The "." start folder is turned into an empty text, so an ordinary connection has no title or
    // folder yet. A continued edit in "/var/www" gets "/var/www" for both.
    const std::string folder = adapter.dir == "." ? "" : adapter.dir;
    BrowserStart start{folder, folder, L("Connecting to Server...")};
    appServices().setSftpConnection(&adapter);
    if (makeSftpBrowser) {
        pushBrowser(makeSftpBrowser(adapter, start));
    } else {
        installSFTPScreenHooks();
        auto browser = pushRootBrowser(sftpConnection_, start.title, start.status);
        if (!start.folder.empty()) browser->setCurrentWorkingDirectory(start.folder);
    }
    // Connecting and listing block: the connection's worker runs them, before anything the browser
    // asks of it, for a new and a reused adapter alike.
    sftpConnection_->runInTurn([](SFTPWrapper& c) { c.getDirectory(); });
}

// Takes the browsers that the two maker functions return. A null one is logged and nothing is
// pushed, and without a navigation controller the browser is released on return.
void ConnectV3::pushBrowser(UIViewControllerPtr browser) {
    if (!browser) {
        logLine("ConnectV3: no remote browser to show");
        return;
    }
    if (auto* nav = navigationController()) nav->pushViewController(std::move(browser), true);
}

}  // namespace tw
