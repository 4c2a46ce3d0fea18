/*
 * Joins the FTP and SFTP engines to the screens. The hooks turn an engine's questions into alerts
 * and hand the answers back, move the navigation stack, and send progress to whichever browser is
 * on top. pushRootBrowser puts a connection's first browser on that stack, and
 * startBrowserFTPConnection creates or reuses the FTP engine, fills in the login and asks for the
 * first folder. For FTP the hooks must be installed on each new connection object.
 */
#include "remote/BrowserScreenHooks.h"

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/HelpViewController.h"
#include "_SharedCode/MyRevealViewController.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "platform/Localize.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/sftp/SFTPWrapper.h"
#include "remote/DirViewer.h"

namespace tw {

namespace {

std::string connectHelpAddress() {
    return std::string("http://") + kProductWebSiteHost + "/connect-help.php?app=tidewater&ver=321";
}

void navigateFTPTab(FTPNavigation where) {
    auto* nav = appServices().navigationController();
    // Without a navigation controller the request is dropped.
    if (!nav) return;
    switch (where) {
        case FTPNavigation::popTopAnimated: nav->popViewControllerAnimated(true); break;
        case FTPNavigation::popTop: nav->popViewControllerAnimated(false); break;
        case FTPNavigation::popToRoot: nav->popToRootViewControllerAnimated(false); break;
        case FTPNavigation::pushHelp: {
            auto help = HelpViewController::initWithURL("HelpView", L("Tidewater Help"), connectHelpAddress());
            help->showLogButton = true;
            nav->pushViewController(help, true);
            break;
        }
    }
}

// Connection cannot be deduced from the arguments, so each caller names it.
template <typename Connection>
std::shared_ptr<DirViewer> pushRoot(std::shared_ptr<DirViewer> browser, const std::string& title,
                                    const std::string& statusText) {
    // Title and root mark are set before the push, so the browser already has them when it is
    // shown.
    browser->currentTitle = title;
    browser->rootFolder = true;
    if (auto* nav = appServices().navigationController()) nav->pushViewController(browser, true);
    // The result is not used: the call is made for its effect, ahead of the toolbar and text
    // updates. All of this also runs when there is no navigation controller and nothing was
    // pushed.
    browser->view();
    browser->showWorkingTextToolbar();
    browser->updateProgressText(statusText);
    return browser;
}

}  // namespace

void installBrowserScreenHooks(const std::shared_ptr<FTPConnection>& connection) {
    if (!connection) return;
    // An alert can still be open when its connection goes away, so the answer goes through a weak
    // pointer. A shared pointer held in the connection's own hook would form a cycle and keep it
    // alive for good.
    std::weak_ptr<FTPConnection> weak = connection;
    connection->showAlert = [weak](const FTPAlert& alert) {
        // front() and begin() + 1 below need at least one button. With "Cancel", "Skip" and
        // "Replace", the first is passed alone and the other two as others.
        if (alert.buttons.empty()) return;
        std::vector<std::string> others(alert.buttons.begin() + 1, alert.buttons.end());
        showOnMainThread(UIAlertViewBlock::alertWithTitle(alert.title, alert.message, alert.buttons.front(), others,
                                                          [weak, kind = alert.kind](int index) {
                                                              // The index goes back with the alert's kind, which
                                                              // tells the engine which question was answered. If
                                                              // the connection is gone, the answer is dropped.
                                                              if (auto c = weak.lock()) c->alertViewClickedButtonAtIndex(kind, index);
                                                          }));
    };
    connection->navigate = navigateFTPTab;
    // The hooks belong to the connection: it outlives them.
    FTPConnection* engine = connection.get();
    // The top browser is looked up for every update, because it changes as folders are opened and
    // closed. When no DirViewer is found the text is dropped.
    connection->updateProgressText = [engine](const std::string& text) {
        if (auto* browser = dynamic_cast<DirViewer*>(remoteBrowserOnTopOf(*engine))) browser->updateProgressText(text);
    };
    connection->updateProgressMark = [engine](float value) {
        if (auto* browser = dynamic_cast<DirViewer*>(remoteBrowserOnTopOf(*engine))) browser->updateProgress(value);
    };
    connection->isConnectScreenOnTop = [] {
        auto* nav = appServices().navigationController();
        if (!nav) return false;
        auto* top = nav->topViewController();
        // The root position alone is not enough: a browser can be the root too, and that does not
        // count as the connect screen.
        return top && top == nav->rootViewController() && !dynamic_cast<DirViewer*>(top);
    };
}

void installSFTPScreenHooks() {
    // This hook is static, shared by all SFTP connections, so one installation serves them all and
    // the asking connection comes in as an argument. The button index goes back unchanged, so
    // reordering the buttons would change what an answer means.
    SFTPWrapper::presentQuestion = [](SFTPWrapper* connection, const std::string& title, const std::string& message) {
        showOnMainThread(UIAlertViewBlock::alertWithTitle(title, message, L("Cancel"),
                                                          {L("Replace"), L("Replace & Don't Ask Again")},
                                                          [connection](int index) { connection->alertViewClickedButtonAtIndex(index); }));
    };
}

std::shared_ptr<DirViewer> pushRootBrowser(const std::shared_ptr<FTPConnection>& connection, const std::string& title,
                                           const std::string& statusText) {
    return pushRoot<FTPConnection>(DirViewer::initWithExistingConnection(connection), title, statusText);
}

std::shared_ptr<DirViewer> pushRootBrowser(const std::shared_ptr<SFTPWrapper>& connection, const std::string& title,
                                           const std::string& statusText) {
    return pushRoot<SFTPWrapper>(DirViewer::initWithExistingSFTPConnection(connection), title, statusText);
}

FTPConnection& startBrowserFTPConnection(std::shared_ptr<FTPConnection>& connection,
                                         const std::function<std::shared_ptr<FTPConnection>()>& make,
                                         const FTPLogin& login) {
    // connection is both input and output: a new engine is left in the caller's pointer. make must
    // not return null, since the result is dereferenced at once.
    if (connection) connection->reinit();
    else connection = make();
    FTPConnection& engine = *connection;
    // The engine runs on its own thread: it is only filled in here, then asked to connect.
    engine.performAndWait([&] {
        // engine and login are captured by reference, so this block has to finish before the
        // function returns; that is why the waiting call is used.
        engine.serverAddress = login.server;
        engine.loginUser = login.user;
        engine.loginPass = login.password;
        engine.mainConnection = true;
        engine.warnIfNoSSL = login.warnIfNoSSL;
        engine.skipSSL = login.skipSSL;
    });
    engine.clearDidConnectOK();
    // Before the listing is asked: its CWD sends the folder as it was listed.
    engine.takeListedNames(login.folder, login.listedName, login.listedEncoding);
    // Comes after the login fields are filled in, since this request is what makes the engine
    // connect with them.
    engine.changeDirectory(login.folder);
    // A bare pointer is handed over, and a reference returned; the caller's shared pointer is what
    // keeps the engine alive behind both.
    appServices().setFtpConnection(&engine);
    return engine;
}

}  // namespace tw
