#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "ShellPeerFixture.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TransferQueueServices.h"
#include "platform/Log.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "protocols/ftp/FTPConnection.h"
#include "remote/BatchListView.h"
#include "remote/DirViewer.h"
#include "remote/QueueFixture.h"
#include "support/TcpRelay.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// The browser of the FTP tab, its operation cut by the background, by Disconnect or by the server
// going away: it gets its toolbar back, lists again, and the queue runs on.
class BrowserEndingsPeer : public ShellPeerTest {
protected:
    void SetUp() override {
        ShellPeerTest::SetUp();
        start(false);
        ASSERT_TRUE(driver.selectTab("FTP")) << driver.lastError();
    }
    void typeLogin(int port, const std::string& user, const std::string& password, const std::string& protocol) {
        ASSERT_TRUE(driver.type("Server", "127.0.0.1:" + std::to_string(port) + "/" + folderName()));
        ASSERT_TRUE(driver.type("User Name", user));
        ASSERT_TRUE(driver.type("Password", password));
        ASSERT_TRUE(driver.tap(protocol)) << driver.lastError();
    }
    DirViewer* browser() {
        return dynamic_cast<DirViewer*>(delegate->navigationController()->topViewController());
    }
    FTPConnection* ftp() { return delegate->ftpConnection(); }
    // The browser on top shows the whole folder with its folder toolbar, and nothing is busy.
    bool listsWhole(std::size_t count) {
        return settled([&] {
            auto* b = browser();
            return b && b->currentDirectory().size() == count && b->currentToolbar() == 2 && ftp() &&
                   !ftp()->isAnythingInProgress();
        });
    }
    // Lists again: from the browser still shown, or by connecting again from the connect screen.
    void listAgain() {
        if (browser()) ASSERT_TRUE(driver.tap("Refresh")) << driver.render();
        else ASSERT_TRUE(driver.tap("Connect ➔")) << driver.render();
    }
    enum class Cut { background, disconnect, serverCloses };
    void cut(Cut how, TcpRelay& relay) {
        switch (how) {
            case Cut::background:
                ASSERT_TRUE(driver.lifecycle("resign"));
                ASSERT_TRUE(driver.lifecycle("background"));
                // The toolbar is back while the application is away.
                EXPECT_TRUE(settled([&] { return browser() && browser()->currentToolbar() == 2; })) << driver.render();
                ASSERT_TRUE(driver.lifecycle("foreground"));
                ASSERT_TRUE(driver.lifecycle("active"));
                break;
            case Cut::disconnect: ASSERT_TRUE(driver.back()); break;
            case Cut::serverCloses:
                relay.cut();
                // "Error Connecting to FTP Server" once logged in, "Error from FTP Server" before.
                ASSERT_TRUE(settled([&] {
                    const std::string shown = driver.render();
                    return shown.find("== alert \"Error Connecting to FTP Server\"") != std::string::npos ||
                           shown.find("== alert \"Error from FTP Server\"") != std::string::npos;
                })) << driver.render();
                ASSERT_TRUE(driver.answer("OK"));
                // The answer passes through the connection's thread before it pops the browser:
                // what it does is done before the browser is looked at.
                if (ftp()) ftp()->performAndWait([] {});
                // The answer leaves the browser, or leaves it ready with its folder toolbar.
                ASSERT_TRUE(settled([&] {
                    return !browser() || (browser()->currentToolbar() == 2 && ftp() && !ftp()->isAnythingInProgress());
                })) << driver.render();
                break;
        }
    }
    // Logs in through the relay; the folder's listing of `entries` shows with the folder toolbar.
    void listThrough(const TcpRelay& relay, const std::string& protocol, std::size_t entries) {
        typeLogin(relay.port, requirePeerSetting("PEER_USER"), requirePeerSetting("PEER_PASSWORD"), protocol);
        ASSERT_TRUE(driver.tap("Connect ➔"));
        ASSERT_TRUE(settled([&] {
            return browser() && browser()->currentDirectory().size() == entries && browser()->currentToolbar() == 2;
        })) << driver.render();
    }
    // Holds the relay once vsftpd has begun a listing in a session that went into this test's
    // folder since now ("150 Here comes the directory listing."): the listing's data comes straight
    // from the server, and its end on the control connection waits in the relay.
    void holdOnceListing(TcpRelay& relay) {
        const fs::path log = fs::path(requirePeerSetting("VSFTPD_LOG_DIR")) / "main.log";
        std::error_code ec;
        const auto size = fs::file_size(log, ec);
        relay.holdWhen([log, from = ec ? std::uintmax_t{0} : size, place = folder.path.string()] {
            const std::string all = readFile(log);
            return all.size() > from && vsftpdSessionLines(all.substr(from), place)
                                                .find("150 Here comes the directory listing.") != std::string::npos;
        });
    }
    // A call comes in and is over: the application resigns, then is active again.
    void callInAndOver() {
        ASSERT_TRUE(driver.lifecycle("resign"));
        ASSERT_TRUE(driver.lifecycle("active"));
    }
    // The application goes to the background and comes back.
    void awayAndBack() {
        ASSERT_TRUE(driver.lifecycle("resign"));
        ASSERT_TRUE(driver.lifecycle("background"));
        ASSERT_TRUE(driver.lifecycle("foreground"));
        ASSERT_TRUE(driver.lifecycle("active"));
    }
    // Past the start that asks for a rating, and past the count's reset, which would otherwise
    // count again from 0 at the first return from the background and ask at the sixth.
    static void noRatingPrompt() {
        auto& settings = platform::UserDefaults::standard();
        settings.setInteger(300, kReviewResetKey);
        settings.setInteger(1000, kReviewPromptCountKey);
    }
    // The rows of one operation (0 login, 1 listing, 2 view) of the table below.
    void everyEndingOf(int which);
    static const char* name(Cut how) {
        return how == Cut::background ? "background" : how == Cut::disconnect ? "disconnect" : "server closes";
    }
};

TEST_F(BrowserEndingsPeer, ALoginOrAListingCutByAnyEndingLeavesTheBrowserReadyToListAgain) {
    for (int i = 0; i < 2500; ++i) folder.put("listed-file-with-a-long-enough-name-" + std::to_string(i) + ".txt", "");
    const bool phases[] = {true, false};
    for (const bool duringLogin : phases) {
        for (Cut how : {Cut::background, Cut::disconnect, Cut::serverCloses}) {
            SCOPED_TRACE(std::string(name(how)) + (duringLogin ? ", during the login" : ", during the listing"));
            TcpRelay relay(requirePeerPort("VSFTPD_SLOW_PORT"));
            typeLogin(relay.port, requirePeerSetting("PEER_USER"), requirePeerSetting("PEER_PASSWORD"), "FTP");
            if (duringLogin) relay.hold();  // the server's greeting waits in the relay
            ASSERT_TRUE(driver.tap("Connect ➔"));
            if (duringLogin) {
                ASSERT_TRUE(settled([&] { return relay.accepted() > 0 && ftp() && ftp()->isStreamConnected(); }))
                    << driver.render();
            } else {
                ASSERT_TRUE(shows("Getting Directory (")) << driver.render();
            }
            cut(how, relay);
            relay.release();
            listAgain();
            EXPECT_TRUE(listsWhole(2500)) << driver.render();
            ASSERT_TRUE(driver.back());
            ASSERT_TRUE(settled([&] { return !browser(); }));
        }
    }
}

TEST_F(BrowserEndingsPeer, ABrowserDownloadCutByAnyEndingGoesBackToTheQueue) {
    folder.put("song.mp3", randomBytes(300000, 67));
    folder.put("next.txt", "queued after the cut\n");
    for (Cut how : {Cut::background, Cut::disconnect, Cut::serverCloses}) {
        SCOPED_TRACE(name(how));
        TcpRelay relay(requirePeerPort("VSFTPD_SLOW_PORT"));
        typeLogin(relay.port, requirePeerSetting("PEER_USER"), requirePeerSetting("PEER_PASSWORD"), "FTP");
        ASSERT_TRUE(driver.tap("Connect ➔"));
        ASSERT_TRUE(shows("song.mp3")) << driver.render();
        ASSERT_TRUE(settled([&] { return browser() && browser()->currentToolbar() == 2; }));
        ASSERT_TRUE(driver.tap("song.mp3"));
        ASSERT_TRUE(driver.tap("Play")) << driver.render();
        ASSERT_TRUE(settled([&] { return ftp() && ftp()->isFileTransferInProgress() && ftp()->isStreamConnected(); }));
        cut(how, relay);
        transferQueueServices()->addBatchItemAction(TransferAction::Download, "next.txt", folder.path.string(), 0,
                                                   "127.0.0.1", requirePeerPort("VSFTPD_PORT"),
                                                   requirePeerSetting("PEER_USER"), requirePeerSetting("PEER_PASSWORD"),
                                                   "ftp", "/Files/cut", false, true);
        // The cut download runs again on the queue, then the job after it.
        EXPECT_TRUE(settled([&] { return delegate->batchView()->batchItems().empty(); }, 90)) << driver.render();
        EXPECT_EQ(readFile(platform::Sandbox::savedFiles() / "cut/next.txt"), "queued after the cut\n");
        EXPECT_FALSE(ftp()->currentDownload());
        if (browser()) {
            EXPECT_TRUE(settled([&] { return browser()->currentToolbar() == 2; })) << driver.render();
        }
        while (browser() || delegate->navigationController()->viewControllers().size() > 1) ASSERT_TRUE(driver.back());
        std::error_code ec;
        fs::remove_all(platform::Sandbox::savedFiles() / "cut", ec);
    }
}

// The operations of the browser the tables above leave out: SFTP's login, listing and a file
// opened for viewing under every ending, FTP's under a call coming in (resign, then active
// again), and SFTP's file opened for viewing under the queue's Pause, which is not the queue's to
// stop. Each is held in the relay when the ending comes: the login before the greeting, the
// listing and the download part way. The browser still shown gets its folder toolbar back, no
// alert shows over a screen the person left, the folder lists again, and a job queued after a
// cut download runs (after Play, when paused).
// Split by operation into three tests, each long enough on a busy machine.
void BrowserEndingsPeer::everyEndingOf(int which) {
    noRatingPrompt();
    enum class Op { login, listing, view };
    enum class Ending { pause, resign, background, disconnect, serverCloses };
    struct Row {
        Kind kind;
        Op op;
        Ending ending;
    };
    std::vector<Row> rows;
    for (Op op : {Op::login, Op::listing, Op::view}) {
        if (static_cast<int>(op) != which) continue;
        for (Ending ending : {Ending::resign, Ending::background, Ending::disconnect, Ending::serverCloses})
            rows.push_back({Kind::sftp, op, ending});
        // FTP's view download under a call is the console walk browser-play-resign.
        if (op != Op::view) rows.push_back({Kind::ftp, op, Ending::resign});
    }
    if (which == static_cast<int>(Op::view)) rows.push_back({Kind::sftp, Op::view, Ending::pause});
    // The listing is far longer than a login; the file viewed far longer than its folder's listing.
    for (int i = 0; i < 2500; ++i) folder.put("listed-" + std::string(150, 'n') + std::to_string(i) + ".txt", "");
    folder.put("view/song.mp3", randomBytes(1000000, 68));
    folder.put("view/next.txt", "queued after the cut\n");
    PeerFolder::giveToPeerUser(folder.path / "view");
    const std::string user = requirePeerSetting("PEER_USER"), password = requirePeerSetting("PEER_PASSWORD");
    for (const Row& row : rows) {
        const bool sftp = row.kind == Kind::sftp;
        const char* opName = row.op == Op::login ? "login" : row.op == Op::listing ? "listing" : "view";
        const char* endingName = row.ending == Ending::pause        ? "pause"
                                 : row.ending == Ending::resign     ? "resign"
                                 : row.ending == Ending::background ? "background"
                                 : row.ending == Ending::disconnect ? "disconnect"
                                                                    : "server closes";
        SCOPED_TRACE(std::string(sftp ? "SFTP " : "FTP ") + opName + ", " + endingName);
        const int serverPort = requirePeerPort(sftp ? "SSHD_PORT" : "VSFTPD_PORT");
        TcpRelay relay(serverPort);
        const std::string place = folderName() + (row.op == Op::view ? "/view" : "");
        const std::size_t entries = row.op == Op::view ? 2 : 2501;
        const auto typeLoginTo = [&](int port) {
            ASSERT_TRUE(driver.type("Server", "127.0.0.1:" + std::to_string(port) + "/" + place));
            ASSERT_TRUE(driver.type("User Name", user));
            ASSERT_TRUE(driver.type("Password", password));
            ASSERT_TRUE(driver.tap(sftp ? "SFTP" : "FTP")) << driver.render();
        };
        const auto busy = [&] {
            if (!browser()) return false;
            if (sftp) {
                SFTPWrapper* const c = browser()->sftpConnection();
                return c && (c->connecting || c->isActive());
            }
            return ftp() && ftp()->isAnythingInProgress();
        };
        const auto ready = [&] { return browser() && browser()->currentToolbar() == 2 && !busy(); };
        // An SFTP listing the server cut tells its error in its own status bar, nothing spinning.
        const auto stoppedOnError = [&] {
            return sftp && browser() && !busy() && driver.render().find("toolbar: [Error") != std::string::npos;
        };
        ASSERT_NO_FATAL_FAILURE(typeLoginTo(relay.port));
        if (row.op == Op::login) relay.hold();  // the server's greeting waits in the relay
        else if (!sftp) holdOnceListing(relay);
        else relay.holdPast(row.op == Op::listing ? 100000 : 300000);
        ASSERT_TRUE(driver.tap("Connect ➔"));
        if (row.op == Op::login) {
            ASSERT_TRUE(settled([&] { return relay.accepted() > 0 && browser() && busy(); })) << driver.render();
        } else if (row.op == Op::listing) {
            ASSERT_TRUE(settled([&] { return relay.holding() && busy(); })) << driver.render();
        } else {
            ASSERT_TRUE(shows("song.mp3")) << driver.render();
            ASSERT_TRUE(settled(ready)) << driver.render();
            ASSERT_TRUE(driver.tap("song.mp3"));
            ASSERT_TRUE(driver.tap("Play")) << driver.render();
            ASSERT_TRUE(settled([&] { return relay.holding() && busy(); })) << driver.render();
        }
        DirViewer* const shown = browser();
        switch (row.ending) {
            case Ending::pause: delegate->batchView()->clickedPause(); break;
            case Ending::resign: ASSERT_NO_FATAL_FAILURE(callInAndOver()); break;
            case Ending::background: ASSERT_NO_FATAL_FAILURE(awayAndBack()); break;
            case Ending::disconnect: ASSERT_TRUE(driver.back()); break;
            case Ending::serverCloses: relay.cut(); break;
        }
        relay.release();
        if (row.ending == Ending::serverCloses) {
            // The failure is told over the browser that waited for it, once: an alert, or over
            // SFTP a login's help page pushed on top of it.
            const auto helpShown = [&] {
                const auto& stack = delegate->navigationController()->viewControllers();
                return stack.size() >= 2 && !browser() && stack[stack.size() - 2].get() == shown;
            };
            ASSERT_TRUE(settled([&] {
                return driver.render().find("== alert") != std::string::npos || helpShown() || ready() ||
                       stoppedOnError();
            })) << driver.render();
            if (driver.render().find("== alert") != std::string::npos) {
                EXPECT_EQ(browser(), shown) << driver.render();
                ASSERT_TRUE(driver.answer("OK")) << driver.render();
            } else if (helpShown()) {
                EXPECT_NE(driver.render().find("nav: [Done] \"Tidewater Help\""), std::string::npos) << driver.render();
                // Done leaves the failed login's browser too, as the FTP alert's OK does.
                ASSERT_TRUE(driver.tap("Done")) << driver.render();
                ASSERT_TRUE(settled([&] { return delegate->navigationController()->viewControllers().size() == 1; }))
                    << driver.render();
            }
            if (ftp()) ftp()->performAndWait([] {});
        }
        // The browser still shown gets its folder toolbar back; a screen left shows no alert.
        EXPECT_TRUE(settled([&] { return !browser() || ready() || stoppedOnError(); })) << driver.render();
        if (stoppedOnError()) {
            EXPECT_EQ(browser(), shown);
            ASSERT_TRUE(driver.back());
        }
        if (row.ending == Ending::disconnect) {
            settled([&] { return relay.ended() == relay.accepted(); });
            driver.settle();
            EXPECT_EQ(browser(), nullptr) << driver.render();
        }
        EXPECT_EQ(driver.render().find("== alert"), std::string::npos) << driver.render();
        // A view the ending did not cut plays once it is in.
        if (driver.render().find("== modal \"song.mp3\"") != std::string::npos) ASSERT_TRUE(driver.tap("Done"));
        // Lists again: from the browser still shown, or by connecting again.
        if (browser()) {
            ASSERT_TRUE(driver.tap("Refresh")) << driver.render();
        } else {
            ASSERT_NO_FATAL_FAILURE(typeLoginTo(serverPort));
            ASSERT_TRUE(driver.tap("Connect ➔")) << driver.render();
        }
        EXPECT_TRUE(settled([&] { return ready() && browser()->currentDirectory().size() == entries; }, 60))
            << driver.render();
        EXPECT_EQ(driver.render().find("== alert"), std::string::npos) << driver.render();
        if (row.op == Op::view) {
            if (row.ending == Ending::pause) {
                EXPECT_TRUE(delegate->batchView()->isPaused());
                delegate->batchView()->clickedResume();
            }
            // A job queued after the cut download runs.
            transferQueueServices()->addBatchItemAction(TransferAction::Download, "next.txt",
                                                       (folder.path / "view").string(), 0, "127.0.0.1",
                                                       requirePeerPort("VSFTPD_PORT"), user, password, "ftp",
                                                       "/Files/cut", false, true);
            EXPECT_TRUE(settled([&] { return delegate->batchView()->batchItems().empty(); }, 60)) << driver.render();
            EXPECT_EQ(readFile(platform::Sandbox::savedFiles() / "cut/next.txt"), "queued after the cut\n");
            std::error_code ec;
            fs::remove_all(platform::Sandbox::savedFiles() / "cut", ec);
        }
        while (delegate->navigationController()->viewControllers().size() > 1) ASSERT_TRUE(driver.back());
        ASSERT_TRUE(settled([&] { return !browser(); }));
    }
}

TEST_F(BrowserEndingsPeer, EveryEndingOfASFTPLoginOrAnFTPOneUnderACallLeavesTheBrowserReady) { everyEndingOf(0); }
TEST_F(BrowserEndingsPeer, EveryEndingOfASFTPListingOrAnFTPOneUnderACallLeavesTheBrowserReady) { everyEndingOf(1); }
TEST_F(BrowserEndingsPeer, EveryEndingOfASFTPViewOrItsPauseLeavesTheBrowserReady) { everyEndingOf(2); }

// The queue's own connections under the endings of the application and of the browser: a queued
// folder download's listing, an upload and a login, held in the relay over FTP and SFTP while a
// call comes in, the application goes to the background and back, or the browser disconnects.
// None of them is the queue's: the job runs on to its end, then the job after it.
TEST_F(BrowserEndingsPeer, TheQueueRunsOnThroughACallTheBackgroundAndTheBrowsersDisconnect) {
    noRatingPrompt();
    enum class Op { folderListing, upload, login };
    enum class Ending { resign, background, disconnect };
    const std::string user = requirePeerSetting("PEER_USER"), password = requirePeerSetting("PEER_PASSWORD");
    folder.put("m1.txt", "m1\n");
    folder.put("later.txt", "the next job\n");
    fs::create_directories(folder.path / "tree");
    PeerFolder::giveToPeerUser(folder.path / "tree");
    // Long names: the listing is far longer than the login. Only the missing file is fetched.
    for (int i = 0; i < 600; ++i) {
        const std::string name = "tree/" + std::string(200, 'n') + std::to_string(i) + ".txt";
        folder.put(name, "x");
        writeFile(platform::Sandbox::savedFiles() / name, "x");
    }
    folder.put("tree/last.txt", "the folder's missing file\n");
    const fs::path upload = platform::Sandbox::tmp() / "up.bin";
    writeFile(upload, randomBytes(3000000, 69));
    for (const Kind kind : {Kind::ftp, Kind::sftp}) {
        for (const Op op : {Op::folderListing, Op::upload, Op::login}) {
            for (const Ending ending : {Ending::resign, Ending::background, Ending::disconnect}) {
                const bool sftp = kind == Kind::sftp;
                SCOPED_TRACE(std::string(sftp ? "SFTP " : "FTP ") +
                             (op == Op::folderListing ? "folder listing" : op == Op::upload ? "upload" : "login") +
                             (ending == Ending::resign       ? ", resign"
                              : ending == Ending::background ? ", background"
                                                             : ", disconnect"));
                // The browser on the same server, shown while the queue works. The tab is named
                // by the protocol last chosen.
                ASSERT_TRUE(driver.selectTab("FTP") || driver.selectTab("SFTP")) << driver.lastError();
                ASSERT_NO_FATAL_FAILURE(typeLogin(port(kind), user, password, sftp ? "SFTP" : "FTP"));
                ASSERT_TRUE(driver.tap("Connect ➔"));
                ASSERT_TRUE(shows("m1.txt")) << driver.render();
                const int serverPort = port(kind);
                TcpRelay relay(serverPort);
                const fs::path part = folder.path / "up.upload.bin";
                std::error_code ec;
                fs::remove(folder.path / "up.bin", ec);
                if (op == Op::login) {
                    relay.hold();  // the server's greeting waits in the relay
                } else if (op == Op::folderListing) {
                    if (sftp) relay.holdPast(100000);  // the listing's answers wait in the relay
                    else holdOnceListing(relay);
                } else {
                    // The server's answers wait once its temporary copy holds bytes.
                    relay.holdWhen([part] {
                        std::error_code e;
                        const auto size = fs::file_size(part, e);
                        return !e && size > 0;
                    });
                }
                const auto queue = transferQueueServices();
                const std::string protocol = sftp ? "sftp" : "ftp";
                const TransferAction action = op == Op::folderListing ? (sftp ? TransferAction::SFTPFolderDownload
                                                                              : TransferAction::FolderDownload)
                                              : op == Op::upload ? (sftp ? TransferAction::SFTPUpload : TransferAction::Upload)
                                                                 : (sftp ? TransferAction::SFTPDownload : TransferAction::Download);
                const std::string name = op == Op::folderListing ? "tree" : op == Op::upload ? "up.bin" : "later.txt";
                // An FTP folder job names the folder itself; an SFTP one its parent.
                const std::string path = op == Op::folderListing && !sftp ? (folder.path / "tree").string()
                                                                          : folder.path.string();
                queue->addBatchItemAction(action, name, path, 0, "127.0.0.1", relay.port, user, password, protocol,
                                          op == Op::upload          ? upload.string()
                                          : op == Op::folderListing ? ""
                                                                    : "/Files/cut",
                                          false, true);
                ASSERT_TRUE(settled([&] { return op == Op::login ? relay.accepted() > 0 : relay.holding(); }, 60))
                    << driver.render();
                if (op != Op::login)
                    queue->addBatchItemAction(sftp ? TransferAction::SFTPDownload : TransferAction::Download,
                                              "later.txt", folder.path.string(), 0, "127.0.0.1", serverPort, user,
                                              password, protocol, "/Files/cut", false, false);
                switch (ending) {
                    case Ending::resign: ASSERT_NO_FATAL_FAILURE(callInAndOver()); break;
                    case Ending::background: ASSERT_NO_FATAL_FAILURE(awayAndBack()); break;
                    case Ending::disconnect:
                        while (browser()) ASSERT_TRUE(driver.back());
                        break;
                }
                relay.release();
                EXPECT_TRUE(settled([&] { return delegate->batchView()->batchItems().empty(); }, 120)) << [&] {
                    const auto items = delegate->batchView()->batchItems();
                    return items.empty() ? driver.render() : items.front()->filename + ": " + items.front()->errorMsg;
                }();
                EXPECT_FALSE(delegate->batchView()->isPaused());
                EXPECT_EQ(readFile(platform::Sandbox::savedFiles() / "cut/later.txt"), "the next job\n");
                if (op == Op::folderListing)
                    EXPECT_EQ(readFile(platform::Sandbox::savedFiles() / "tree/last.txt"), "the folder's missing file\n");
                if (op == Op::upload) EXPECT_TRUE(readFile(folder.path / "up.bin") == readFile(upload));
                EXPECT_EQ(driver.render().find("== alert"), std::string::npos) << driver.render();
                while (browser()) ASSERT_TRUE(driver.back());
                ASSERT_TRUE(settled([&] { return !browser(); }));
                fs::remove_all(platform::Sandbox::savedFiles() / "cut", ec);
                fs::remove(platform::Sandbox::savedFiles() / "tree/last.txt", ec);
            }
        }
    }
}

// The background cuts the FTP connection the connect screen keeps from an earlier login; the SFTP
// browser on top, still connecting, is not that connection's: it keeps its status toolbar until
// its own listing arrives.
TEST_F(BrowserEndingsPeer, TheBackgroundCutsOnlyTheBrowserOfItsOwnConnection) {
    folder.put("m1.txt", "m1\n");
    for (const bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        if (tablet) {
            start(true);
            // The tab is named by the protocol last chosen.
            ASSERT_TRUE(driver.selectTab("SFTP")) << driver.lastError();
        }
        typeLogin(requirePeerPort("VSFTPD_PORT"), requirePeerSetting("PEER_USER"), requirePeerSetting("PEER_PASSWORD"),
                  "FTP");
        ASSERT_TRUE(driver.tap("Connect ➔"));
        ASSERT_TRUE(shows("m1.txt")) << driver.render();
        ASSERT_TRUE(driver.back());
        ASSERT_TRUE(settled([&] { return !browser(); }));

        TcpRelay relay(requirePeerPort("SSHD_PORT"));
        relay.hold();  // the SFTP login waits for the server's greeting
        typeLogin(relay.port, requirePeerSetting("PEER_USER"), requirePeerSetting("PEER_PASSWORD"), "SFTP");
        ASSERT_TRUE(driver.tap("Connect ➔"));
        ASSERT_TRUE(settled([&] { return relay.accepted() == 1 && browser() && browser()->sftpConnection(); }));
        ASSERT_EQ(browser()->currentToolbar(), 3) << driver.render();
        ASSERT_TRUE(driver.lifecycle("resign"));
        ASSERT_TRUE(driver.lifecycle("background"));
        // All the FTP connection's disconnect had to say is on the main loop once its thread has
        // done what came before this; then the main loop runs it.
        ASSERT_NE(ftp(), nullptr);
        ftp()->performAndWait([] {});
        driver.settle();
        EXPECT_EQ(browser()->currentToolbar(), 3) << driver.render();
        EXPECT_NE(driver.render().find("Connecting"), std::string::npos) << driver.render();
        ASSERT_TRUE(driver.lifecycle("foreground"));
        ASSERT_TRUE(driver.lifecycle("active"));
        relay.release();
        ASSERT_TRUE(shows("m1.txt")) << driver.render();
        EXPECT_TRUE(settled([&] { return browser() && browser()->currentToolbar() == 2; })) << driver.render();
        ASSERT_TRUE(driver.back());
        ASSERT_TRUE(settled([&] { return !browser(); }));
    }
}

// An SFTP login abandoned while the server's answer is held in the relay (a private key that
// does not load comes to light only then), and a login to another host right after: the
// abandoned one's page never covers the working connection.
TEST_F(BrowserEndingsPeer, AnAbandonedSFTPLoginsKeyErrorNeverCoversTheNextConnection) {
    folder.put("m1.txt", "m1\n");
    // The relay stands for a second, slow host; its key file is no key.
    TcpRelay relay(requirePeerPort("SSHD_PORT"), "127.0.0.2");
    writeFile(platform::Sandbox::documents() / "Files/PrivateKeys" / (requirePeerSetting("PEER_USER") + "@127.0.0.2.key"),
              "not a key\n");
    relay.hold();
    ASSERT_TRUE(driver.type("Server", "127.0.0.2:" + std::to_string(relay.port) + "/" + folderName()));
    ASSERT_TRUE(driver.type("User Name", requirePeerSetting("PEER_USER")));
    ASSERT_TRUE(driver.type("Password", requirePeerSetting("PEER_PASSWORD")));
    ASSERT_TRUE(driver.tap("SFTP"));
    ASSERT_TRUE(driver.tap("Connect ➔"));
    ASSERT_TRUE(settled([&] { return relay.accepted() == 1 && browser(); }));
    ASSERT_TRUE(driver.back());
    typeLogin(requirePeerPort("SSHD_PORT"), requirePeerSetting("PEER_USER"), requirePeerSetting("PEER_PASSWORD"), "SFTP");
    ASSERT_TRUE(driver.tap("Connect ➔"));
    ASSERT_TRUE(shows("m1.txt")) << driver.render();
    relay.release();
    // The key was tried and the abandoned login has ended: all it had to say has been posted.
    ASSERT_TRUE(settled([&] { return relay.ended() == 1; }));
    settled([] { return false; }, 1);
    EXPECT_NE(browser(), nullptr) << driver.render();
    EXPECT_EQ(driver.render().find("Tidewater Help"), std::string::npos) << driver.render();
}

// A refused SFTP login's page is on its way (it opens a moment after the refusal) when the person
// leaves the browser: it does not open over the connect screen.
TEST_F(BrowserEndingsPeer, ARefusalsPageDoesNotOpenOnceTheBrowserIsLeft) {
    TcpRelay relay(requirePeerPort("SSHD_PORT"));
    relay.hold();
    typeLogin(relay.port, requirePeerSetting("PEER_USER"), "wrong-password", "SFTP");
    ASSERT_TRUE(driver.tap("Connect ➔"));
    ASSERT_TRUE(settled([&] { return relay.accepted() == 1 && browser(); }));
    std::atomic<bool> refused{false};
    const auto before = platform::setLogSink([&](const std::string& line) {
        if (line.find("LoginFailed") != std::string::npos) refused = true;
    });
    relay.release();
    // Refused: the refusal's reports are on the main loop; they run, then back at once.
    const bool wasRefused = waitUntil([&] { return refused.load(); }, 30);
    platform::setLogSink(before);
    ASSERT_TRUE(wasRefused);
    pumpMain();
    ASSERT_TRUE(driver.back());
    settled([] { return false; }, 1);
    EXPECT_EQ(delegate->navigationController()->viewControllers().size(), 1u) << driver.render();
    EXPECT_EQ(driver.render().find("Tidewater Help"), std::string::npos) << driver.render();
}

// A subfolder the server refuses to enter: its alert shows over its own browser, and OK goes back
// to the folder above; once the person has gone back before the refusal arrives, no alert shows
// over the folder above (its OK would leave that browser too), which gets its toolbar back.
TEST_F(BrowserEndingsPeer, ARefusedSubfoldersAlertShowsOnlyOverItsOwnBrowser) {
    folder.put("top.txt", "x\n");
    const fs::path locked = folder.path / "locked";
    fs::create_directories(locked);
    PeerFolder::giveToPeerUser(locked);
    fs::permissions(locked, fs::perms::none);
    for (const bool wentBack : {false, true}) {
        SCOPED_TRACE(wentBack ? "gone back before the refusal" : "still in the subfolder");
        TcpRelay relay(requirePeerPort("VSFTPD_PLAIN_PORT"));
        ASSERT_NO_FATAL_FAILURE(listThrough(relay, "FTP", 2));
        DirViewer* const parent = browser();
        relay.hold();  // the refusal waits in the relay
        ASSERT_TRUE(driver.tap("locked")) << driver.render();
        ASSERT_TRUE(settled([&] { return browser() && browser() != parent; })) << driver.render();
        if (wentBack) {
            ASSERT_TRUE(driver.back());
        }
        relay.release();
        ASSERT_TRUE(settled([&] {
            return driver.render().find("== alert") != std::string::npos ||
                   (browser() && browser()->currentToolbar() == 2 && !ftp()->isAnythingInProgress());
        })) << driver.render();
        if (!wentBack) {
            EXPECT_NE(driver.render().find("== alert \"Error from FTP Server\": 550"), std::string::npos) << driver.render();
            ASSERT_TRUE(driver.answer("OK"));
            ASSERT_TRUE(settled([&] { return browser() && browser()->currentToolbar() == 2; })) << driver.render();
        }
        EXPECT_EQ(driver.render().find("== alert"), std::string::npos) << driver.render();
        EXPECT_EQ(browser(), parent) << driver.render();
        EXPECT_FALSE(ftp()->isAnythingInProgress());
        ASSERT_TRUE(driver.back());
        ASSERT_TRUE(settled([&] { return !browser(); }));
    }
}

// An SFTP subfolder left before its listing or its refusal arrives: the folder above keeps its own
// listing (a file tapped there acts on that folder) and gets its folder toolbar back, with no
// other folder's error in it.
TEST_F(BrowserEndingsPeer, AnSFTPSubfolderLeftBeforeItsAnswerLeavesTheFolderAboveAsItWas) {
    folder.put("top.txt", "x\n");
    for (const char* sub : {"inner", "locked"}) fs::create_directories(folder.path / sub);
    folder.put("inner/inside.txt", "y\n");
    PeerFolder::giveToPeerUser(folder.path / "inner");
    PeerFolder::giveToPeerUser(folder.path / "locked");
    fs::permissions(folder.path / "locked", fs::perms::none);
    for (const char* sub : {"inner", "locked"}) {
        SCOPED_TRACE(sub);
        TcpRelay relay(requirePeerPort("SSHD_PORT"));
        ASSERT_NO_FATAL_FAILURE(listThrough(relay, "SFTP", 3));
        DirViewer* const parent = browser();
        SFTPWrapper* const sftp = parent->sftpConnection();
        relay.hold();  // the listing's answer waits in the relay
        ASSERT_TRUE(driver.tap(sub)) << driver.render();
        ASSERT_TRUE(settled([&] { return browser() && browser() != parent && sftp->isActive(); })) << driver.render();
        ASSERT_TRUE(driver.back());
        relay.release();
        ASSERT_TRUE(settled([&] { return !sftp->isActive(); })) << driver.render();
        ASSERT_TRUE(settled([&] { return browser() == parent && parent->currentToolbar() == 2; })) << driver.render();
        const std::string shown = driver.render();
        EXPECT_NE(shown.find("top.txt"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("inside.txt"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Error Opening Directory!"), std::string::npos) << shown;
        ASSERT_TRUE(driver.back());
        ASSERT_TRUE(settled([&] { return !browser(); }));
    }
}

// An SFTP login cut by the server going away: once its failure has shown, the connect screen
// logs in again as usual, and nothing of the failed login comes after.
TEST_F(BrowserEndingsPeer, AnSFTPLoginCutByTheServerLeavesTheNextLoginUntouched) {
    folder.put("m1.txt", "m1\n");
    TcpRelay relay(requirePeerPort("SSHD_PORT"));
    relay.hold();
    typeLogin(relay.port, requirePeerSetting("PEER_USER"), requirePeerSetting("PEER_PASSWORD"), "SFTP");
    ASSERT_TRUE(driver.tap("Connect ➔"));
    ASSERT_TRUE(settled([&] { return relay.accepted() == 1 && browser(); }));
    relay.cut();
    ASSERT_TRUE(settled([&] { return relay.ended() == 1; }));
    settled([] { return false; }, 1);
    while (delegate->navigationController()->viewControllers().size() > 1)
        ASSERT_TRUE(driver.back() || driver.tap("Done")) << driver.render();
    typeLogin(requirePeerPort("SSHD_PORT"), requirePeerSetting("PEER_USER"), requirePeerSetting("PEER_PASSWORD"), "SFTP");
    ASSERT_TRUE(driver.tap("Connect ➔"));
    ASSERT_TRUE(shows("m1.txt")) << driver.render();
    settled([] { return false; }, 1);
    EXPECT_NE(browser(), nullptr) << driver.render();
    EXPECT_EQ(driver.render().find("Tidewater Help"), std::string::npos) << driver.render();
}

// A file the server refuses to send, opened with Edit: its refusal shows in an alert, then the
// folder toolbar is back, over FTP as over SFTP. Over SFTP a file the server refuses to create
// (a folder its user may not write into) shows its refusal the same way.
TEST_F(BrowserEndingsPeer, AFileTheServerRefusesShowsItsRefusalThenTheFolderToolbar) {
    folder.put("secret.txt", "for no one\n");
    fs::permissions(folder.path / "secret.txt", fs::perms::none);
    struct Row {
        Kind kind;
        const char* alert;
        const char* refusal;
    };
    const Row rows[] = {{Kind::ftp, "== alert \"Error from FTP Server\"", "550"},
                        {Kind::sftp, "== alert \"", "Permission denied"}};
    const auto refusedThenFolderToolbar = [&] {
        ASSERT_TRUE(shows("== alert")) << driver.render();
        ASSERT_TRUE(driver.answer("OK")) << driver.render();
        EXPECT_TRUE(settled([&] { return browser() && browser()->currentToolbar() == 2; })) << driver.render();
        EXPECT_NE(driver.render().find("Refresh"), std::string::npos) << driver.render();
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind == Kind::ftp ? "FTP" : "SFTP");
        ASSERT_NO_FATAL_FAILURE(connect(row.kind, "secret.txt"));
        ASSERT_TRUE(settled([&] { return browser() && browser()->currentToolbar() == 2; })) << driver.render();
        ASSERT_TRUE(driver.tap("secret.txt")) << driver.render();
        ASSERT_TRUE(driver.tap("Edit")) << driver.render();
        ASSERT_TRUE(shows("== alert")) << driver.render();
        EXPECT_NE(driver.render().find(row.alert), std::string::npos) << driver.render();
        EXPECT_NE(driver.render().find(row.refusal), std::string::npos) << driver.render();
        ASSERT_NO_FATAL_FAILURE(refusedThenFolderToolbar());
        if (row.kind == Kind::sftp) {
            fs::permissions(folder.path, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
            ASSERT_TRUE(driver.tap("Menu"));
            ASSERT_TRUE(driver.tap("Create File")) << driver.render();
            ASSERT_TRUE(settled([&] { return driver.type("New File Name:", "new.txt"); })) << driver.render();
            ASSERT_TRUE(driver.tap("Done"));
            ASSERT_TRUE(shows("== alert")) << driver.render();
            EXPECT_NE(driver.render().find("Permission denied"), std::string::npos) << driver.render();
            ASSERT_NO_FATAL_FAILURE(refusedThenFolderToolbar());
            EXPECT_FALSE(fs::exists(folder.path / "new.txt"));
        }
        while (browser()) ASSERT_TRUE(driver.back());
    }
}

// An SFTP operation the server refuses, left before the refusal arrives (back to the folder above,
// or on into a subfolder): the refusal is told over the browser now on top, which keeps its own
// listing and gets its folder toolbar; the folder left shows what the server kept once it is
// shown again.
TEST_F(BrowserEndingsPeer, AnSFTPRefusalOfAFolderLeftIsToldOverTheBrowserOnTop) {
    folder.put("top.txt", "x\n");
    const fs::path ro = folder.path / "ro";
    fs::create_directories(ro / "sub");
    PeerFolder::giveToPeerUser(ro / "sub");
    folder.put("ro/sub/inside.txt", "y\n");
    folder.put("ro/a.txt", "alpha\n");
    folder.put("ro/secret.txt", "for no one\n");
    fs::permissions(ro / "secret.txt", fs::perms::none);
    // Not the peer user's: its mode is not the peer user's to change.
    writeFile(ro / "root.txt", "root's\n");
    const auto rootMode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(ro / "root.txt", rootMode);
    // Nothing in it can be deleted or renamed.
    PeerFolder::giveToPeerUser(ro);
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

    enum class Op { open, remove, rename, permissionsBatch };
    struct Row {
        Op op;
        const char* name;
        const char* alert;
    };
    const Row rows[] = {
        {Op::open, "open", "== alert \""},
        {Op::remove, "Delete", "== alert \"Error Deleting File!\""},
        {Op::rename, "Rename", "== alert \"Error Renaming File!\""},
        // a.txt is changed to the mode it has; root.txt is refused.
        {Op::permissionsBatch, "Permissions batch", "== alert \"Error Changing Permissions!\""},
    };
    const auto ask = [&](Op op) {
        switch (op) {
            case Op::open:
                ASSERT_TRUE(driver.tap("secret.txt")) << driver.render();
                ASSERT_TRUE(driver.tap("Edit")) << driver.render();
                break;
            case Op::remove:
                ASSERT_TRUE(driver.tap("a.txt Menu")) << driver.render();
                ASSERT_TRUE(driver.tap("Delete")) << driver.render();
                ASSERT_TRUE(settled([&] { return driver.answer("Delete"); })) << driver.render();
                break;
            case Op::rename:
                ASSERT_TRUE(driver.tap("a.txt Menu")) << driver.render();
                ASSERT_TRUE(driver.tap("Rename")) << driver.render();
                ASSERT_TRUE(settled([&] { return driver.type("Rename File To:", "b.txt"); })) << driver.render();
                ASSERT_TRUE(driver.tap("Done")) << driver.render();
                break;
            case Op::permissionsBatch:
                ASSERT_TRUE(driver.tap("Multi Select")) << driver.render();
                ASSERT_TRUE(driver.tap("a.txt")) << driver.render();
                ASSERT_TRUE(driver.tap("root.txt")) << driver.render();
                ASSERT_TRUE(driver.tap("Actions for Selected Files")) << driver.render();
                ASSERT_TRUE(driver.tap("Permissions\n(CHMOD)")) << driver.render();
                ASSERT_TRUE(settled([&] { return driver.tap("Save"); })) << driver.render();
                break;
        }
    };
    for (const Row& row : rows) {
        for (const bool wentBack : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (wentBack ? ", back to the folder above" : ", on into a subfolder"));
            TcpRelay relay(requirePeerPort("SSHD_PORT"));
            ASSERT_NO_FATAL_FAILURE(listThrough(relay, "SFTP", 2));
            DirViewer* const parent = browser();
            SFTPWrapper* const sftp = parent->sftpConnection();
            ASSERT_TRUE(driver.tap("ro")) << driver.render();
            ASSERT_TRUE(settled([&] {
                return browser() != parent && browser()->currentDirectory().size() == 4 && browser()->currentToolbar() == 2;
            })) << driver.render();
            DirViewer* const left = browser();
            relay.hold();  // the refusal waits in the relay
            ASSERT_NO_FATAL_FAILURE(ask(row.op));
            if (wentBack) ASSERT_TRUE(driver.back());
            else ASSERT_TRUE(driver.tap("sub")) << driver.render();
            DirViewer* const shown = browser();
            relay.release();
            ASSERT_TRUE(shows("== alert")) << driver.render();
            EXPECT_NE(driver.render().find(row.alert), std::string::npos) << driver.render();
            EXPECT_NE(driver.render().find("Permission denied"), std::string::npos) << driver.render();
            EXPECT_EQ(browser(), shown);
            ASSERT_TRUE(driver.answer("OK"));
            EXPECT_TRUE(settled([&] {
                return !sftp->isActive() && browser() == shown && shown->currentToolbar() == 2 &&
                       shown->currentDirectory().size() == (wentBack ? 2u : 1u);
            })) << driver.render();
            EXPECT_EQ(driver.render().find("== alert"), std::string::npos) << driver.render();
            EXPECT_TRUE(fs::exists(ro / "a.txt"));
            EXPECT_FALSE(fs::exists(ro / "b.txt"));
            EXPECT_EQ(fs::status(ro / "root.txt").permissions(), rootMode);
            if (!wentBack) {
                ASSERT_TRUE(driver.back());
                EXPECT_TRUE(settled([&] {
                    return browser() == left && left->currentToolbar() == 2 && left->currentDirectory().size() == 4 &&
                           driver.render().find("a.txt") != std::string::npos;
                })) << driver.render();
                EXPECT_EQ(driver.render().find("b.txt"), std::string::npos) << driver.render();
            }
            while (browser()) ASSERT_TRUE(driver.back());
        }
    }
}

}  // namespace
}  // namespace tw::test
