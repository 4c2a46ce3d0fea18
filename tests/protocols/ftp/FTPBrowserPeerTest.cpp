#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "_SharedCode/Globals.h"
#include "_SharedCode/MyRevealViewController.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UINavigationController.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/RemoteBrowserView.h"
#include "support/FTPPeerFixture.h"
#include "support/LoopbackFTPServer.h"
#include "support/Peers.h"
#include "support/RecordingServices.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::PeerFolder;

// The remote browser as the engine sees it: what it shows and what it was told.
class RecordingBrowser : public platform::UIViewController, public RemoteBrowserView, public test::CallJournal {
public:
    std::string currentWorkingDirectory() override { return shown; }
    void showListing(const DirItemList& entries, const std::string& folder) override {
        shown = folder;
        record("showListing " + folder + " " + std::to_string(entries.size()));
    }
    void setLoadedDirectory(bool loaded) override { record("setLoadedDirectory"); }
    void showDirToolbar() override { record("showDirToolbar"); }
    void showWorkingToolbar() override { record("showWorkingToolbar"); }
    void showWorkingTextToolbar() override { record("showWorkingTextToolbar"); }
    void showEditSaveButton(int kind, bool) override { record("showEditSaveButton " + std::to_string(kind)); }
    // The browser of every connection the test makes.
    bool isServedBy(const FTPConnection&) override { return true; }
    std::string shown;
};

class FTPBrowserPeer : public test::FTPPeerFixture {
protected:
    void SetUp() override {
        FTPPeerFixture::SetUp();
        browser = std::make_shared<RecordingBrowser>();
        stack = std::make_shared<platform::UINavigationController>(browser);
        ftpTab = std::make_shared<MyRevealViewController>(stack);
        services.ftpTab = ftpTab.get();
    }
    void TearDown() override {
        FTPPeerFixture::TearDown();
        services.ftpTab = nullptr;
        platform::UserDefaults::standard().removeObjectForKey(kOverwriteSavedFilesKey);
    }
    FTPConnection& connect() {
        auto& c = make("VSFTPD_PLAIN_PORT", false, false);
        c.showAlert = [this](const FTPAlert& alert) { questions.push_back(alert); };
        return c;
    }
    bool waitFor(const test::CallJournal& journal, const std::string& call, int n = 1) {
        return test::waitUntil([&] { return journal.count(call) >= n || failed(); }, 30) && journal.count(call) >= n;
    }

    std::string alertTexts() {
        std::lock_guard lock(mutex);
        std::string out;
        for (const auto& a : alerts) out += "\nalert: " + a.title + ": " + a.message;
        for (const auto& call : services.calls()) out += "\n" + call;
        return out;
    }
    std::shared_ptr<RecordingBrowser> browser;
    std::shared_ptr<platform::UINavigationController> stack;
    std::shared_ptr<MyRevealViewController> ftpTab;
    test::RecordingTransferQueue queue;
    test::RecordingFileViewerServices viewers;
    std::vector<FTPAlert> questions;
};

// A server of the test's own, for what a real one does not do on cue: it ends the connection in
// the middle of its second listing, or holds its answer to RNFR until the test lets it go. One
// login at a time (two in a row), folders by name, a file listing and renames; it records the
// commands with the folder each came in.
class CueServer {
public:
    enum class Cut { none, close, reset, silent };
    // cutAt: the command the server goes away at (a listing: its second one), once per server.
    explicit CueServer(Cut cut = Cut::none, std::string cutAt = "LIST") : cut_(cut), cutAt_(std::move(cutAt)) {}
    int port() const { return server_.controlPort; }
    std::atomic<bool> holdRename{false};
    std::atomic<bool> releaseRename{false};
    std::atomic<int> connectionsEnded{0};
    std::vector<std::string> commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }

private:
    using Server = test::LoopbackFTPServer;
    void serve(Server& server, int c) {
        Server::say(c, "220 cue\r\n");
        std::string folder = "/home";
        int data = -1, lists = 0;
        while (auto command = server.nextCommand(c)) {
            const std::string verb = command->substr(0, command->find(' '));
            const std::string argument = command->size() > verb.size() ? command->substr(verb.size() + 1) : "";
            {
                std::lock_guard lock(mutex_);
                commands_.push_back(verb == "STOR" ? *command + " in " + folder : *command);
            }
            if (verb == "USER") Server::say(c, "331 pass\r\n");
            else if (verb == "PASS") Server::say(c, "230 in\r\n");
            else if (verb == "SYST") Server::say(c, "215 UNIX Type: L8\r\n");
            else if (verb == "PWD") Server::say(c, "257 \"" + folder + "\"\r\n");
            else if (verb == "CWD") {
                folder = argument.rfind('/', 0) == 0 ? argument : folder + "/" + argument;
                Server::say(c, "250 CWD ok\r\n");
            } else if (verb == "PASV") {
                Server::say(c, server.passiveReply());
                data = server.acceptData();
            } else if (verb == cutAt_ && verb != "LIST" && cut_ != Cut::none && !cutDone_.exchange(true)) {
                goAway(c);
                break;  // the server goes away before it answers
            } else if (verb == "LIST" || verb == "STOR") {
                Server::say(c, "150 Here it comes\r\n");
                if (data < 0) break;
                if (verb == "LIST") {
                    for (int i = 0; i < 50; ++i)
                        Server::say(data, "-rw-r--r--   1 u  g  3 Jan  1  2020 f" + std::to_string(i) + ".txt\r\n");
                    if (++lists == 2 && cutAt_ == "LIST" && cut_ != Cut::none && !cutDone_.exchange(true)) {
                        goAway(c);
                        break;  // the server goes away with the listing half sent
                    }
                } else {
                    char bytes[4096];
                    while (Server::readable(data, 10000) && ::recv(data, bytes, sizeof bytes, 0) > 0) {}
                }
                ::close(data);
                data = -1;
                Server::say(c, "226 Done\r\n");
            } else if (verb == "RNFR") {
                for (int i = 0; i < 1000 && holdRename && !releaseRename; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                Server::say(c, "350 Ready for RNTO\r\n");
            } else if (verb == "RNTO") Server::say(c, "250 Renamed\r\n");
            else if (verb == "SIZE") Server::say(c, "550 No such file\r\n");
            else if (verb == "FEAT") Server::say(c, "211 End\r\n");
            else Server::say(c, "200 ok\r\n");
        }
        if (data >= 0) ::close(data);
        ++connectionsEnded;
    }

    void goAway(int c) {
        if (cut_ == Cut::reset) {
            linger hard{1, 0};  // the close sends a reset instead of an end
            ::setsockopt(c, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        char bytes[256];  // silent: says nothing more until the client leaves
        while (cut_ == Cut::silent && Server::readable(c, 10000) && ::recv(c, bytes, sizeof bytes, 0) > 0) {}
    }

    Cut cut_;
    std::string cutAt_;
    std::atomic<bool> cutDone_{false};
    mutable std::mutex mutex_;  // guards commands_
    std::vector<std::string> commands_;
    // A second connection for the login that follows a cut. Last: stopped first.
    Server server_{[this](Server& server, int c) { serve(server, c); }, 2};
};

// The browser with a server of the test's own (no real peer needed).
class FTPBrowserScripted : public FTPBrowserPeer {
protected:
    // The folder listed, then a rename asked whose RNFR the server holds until released.
    FTPConnection& renameHeldAfterAListing(CueServer& server) {
        auto& c = make(server.port(), false);
        c.changeDirectory("/home");
        EXPECT_TRUE(waitListings(1)) << c.transferLog();
        EXPECT_TRUE(waitIdle());
        browser->clear();
        server.holdRename = true;
        c.renameFile("f1.txt", "renamed.txt", "/home");
        return c;
    }
};

// A server that goes away in the middle of a listing (an end of stream, a reset, or silence
// past the idle time), or before it answers a rename, delete, new folder, upload or download to
// open, ends the wait: the refused connection's alert, and the browser gets its folder toolbar
// back. The next operation connects again and works.
TEST_F(FTPBrowserScripted, AServerGoneInTheMiddleOfAListingEndsTheWait) {
    struct Row {
        CueServer::Cut cut;
        const char* at;
    };
    const Row rows[] = {{CueServer::Cut::close, "LIST"}, {CueServer::Cut::reset, "LIST"}, {CueServer::Cut::silent, "LIST"},
                        {CueServer::Cut::close, "RNFR"}, {CueServer::Cut::close, "DELE"}, {CueServer::Cut::close, "MKD"},
                        {CueServer::Cut::close, "STOR"}, {CueServer::Cut::close, "RETR"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.at) + " " + std::to_string(static_cast<int>(row.cut)));
        {
            std::lock_guard lock(mutex);
            alerts.clear();
        }
        browser->clear();
        CueServer server(row.cut, row.at);
        auto& c = make(server.port(), false);
        if (row.cut == CueServer::Cut::silent) c.timing.idle = 1;
        c.changeDirectory("/home");
        ASSERT_TRUE(waitFor(*browser, "showListing")) << c.transferLog();
        ASSERT_TRUE(waitIdle());
        browser->clear();
        const std::string at = row.at;
        if (at == "LIST") c.changeDirectory("/home");  // Refresh
        else if (at == "RNFR") c.renameFile("f1.txt", "renamed.txt", "/home");
        else if (at == "DELE") c.deleteFile("f1.txt", "/home", false);
        else if (at == "MKD") c.makeDirectory("new", "/home");
        else if (at == "STOR") c.uploadFile("up.txt", std::string("up"), "/home", true);
        else c.downloadFile("f1.txt", 3, "/home", false, false, 0);  // tapped to open
        ASSERT_TRUE(test::waitUntil([&] { return failed(); }, 30)) << c.transferLog();
        {
            std::lock_guard lock(mutex);
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].kind, FTPAlertKind::errorFatal);
            EXPECT_EQ(alerts[0].message, "Unable to connect to the FTP server.");
        }
        ASSERT_TRUE(waitIdle());
        EXPECT_FALSE(c.isAnythingInProgress());
        ASSERT_TRUE(waitFor(*browser, "showDirToolbar")) << c.transferLog();
        EXPECT_EQ(browser->count("showListing"), 0);
        // The next operation: a Refresh connects again and lists.
        {
            std::lock_guard lock(mutex);
            alerts.clear();
        }
        browser->clear();
        c.changeDirectory("/home");
        ASSERT_TRUE(waitFor(*browser, "showListing")) << c.transferLog() << alertTexts();
        EXPECT_TRUE(alertsEmpty()) << c.transferLog();
        connection.reset();  // before the server, which waits for it to leave
    }
}

// A Refresh asked while a rename waits for its RNFR reply runs after the rename: never a CWD
// between RNFR and RNTO. The connection counts as busy from the moment the rename is asked.
TEST_F(FTPBrowserScripted, OperationsAskedOnOneConnectionRunOneAfterAnother) {
    CueServer server;
    auto& c = renameHeldAfterAListing(server);
    EXPECT_TRUE(c.isAnythingInProgress());
    c.changeDirectory("/home");
    c.performAndWait([] {});  // both have reached the connection while RNFR waits for its answer
    server.releaseRename = true;
    ASSERT_TRUE(waitListings(2)) << c.transferLog();
    const auto commands = server.commands();
    const auto rnfr = std::find(commands.begin(), commands.end(), "RNFR f1.txt");
    ASSERT_NE(rnfr, commands.end());
    ASSERT_NE(rnfr + 1, commands.end());
    EXPECT_EQ(*(rnfr + 1), "RNTO renamed.txt") << c.transferLog();
    ASSERT_TRUE(waitFor(*browser, "showDirToolbar"));
    EXPECT_EQ(browser->calls().back(), "showDirToolbar");
    EXPECT_FALSE(failed());
    connection.reset();  // before the server, which waits for it to leave
}

// A connection the screens let go of (Disconnect, the connect screen back) while a rename waits
// for its RNFR reply says nothing more to them: no alert, no toolbar, no listing.
TEST_F(FTPBrowserScripted, AConnectionLetGoOfReportsNothing) {
    CueServer server;
    auto& c = renameHeldAfterAListing(server);
    ASSERT_TRUE(test::waitUntil([&] { return !server.commands().empty() && server.commands().back() == "RNFR f1.txt"; }, 30));
    c.performAndWait([] {});
    test::pumpMain();
    browser->clear();  // the rename's start was shown before the connection was let go
    c.disconnectFromServer();
    server.releaseRename = true;
    ASSERT_TRUE(test::waitUntil([&] { return server.connectionsEnded == 1; }, 30));  // its answer went to no one
    c.performAndWait([] {});
    test::pumpMain();
    EXPECT_EQ(browser->calls(), std::vector<std::string>{}) << c.transferLog();
    EXPECT_TRUE(alertsEmpty());
    EXPECT_EQ(listings.size(), 1u);
    connection.reset();  // before the server, which waits for it to leave
}

// An upload asked while the browser still connects goes to the folder the connection was asked
// to show (the address's), not to the login folder.
TEST_F(FTPBrowserScripted, AnUploadAskedBeforeTheFirstListingGoesToTheFolderShown) {
    CueServer server;
    auto& c = make(server.port(), false, false, "/pub");
    c.changeDirectory("");
    c.uploadFile("early.txt", std::string("early"), "", true);
    ASSERT_TRUE(waitUploads(1)) << c.transferLog();
    const auto commands = server.commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "STOR early.txt in /home/pub"), commands.end())
        << c.transferLog();
    EXPECT_EQ(listedFolders, std::vector<std::string>{"/home/pub"});
    EXPECT_FALSE(failed());
    connection.reset();  // before the server, which waits for it to leave
}

TEST_F(FTPBrowserPeer, ListingsShowOnlyInTheBrowserOfThatFolderAndOperationsListAgain) {
    PeerFolder folder;
    fs::create_directories(folder.path / "other");
    PeerFolder::giveToPeerUser(folder.path / "other");
    folder.put("a.txt", "a");
    const std::string remote = folder.path.string();
    auto& c = connect();

    c.changeDirectory(remote);
    ASSERT_TRUE(waitFor(*browser, "showListing"));
    EXPECT_EQ(browser->shown, remote);
    EXPECT_EQ(browser->calls(), (std::vector<std::string>{"showListing " + remote + " 2", "setLoadedDirectory",
                                                          "showDirToolbar"}));
    ASSERT_TRUE(waitIdle());

    // Another folder's listing is not shown; the browser only gets its toolbar back.
    browser->clear();
    c.changeDirectory(remote + "/other");
    ASSERT_TRUE(waitFor(*browser, "showDirToolbar"));
    EXPECT_EQ(browser->count("showListing"), 0);
    ASSERT_TRUE(waitIdle());

    // An operation that changed the shown folder lists it again.
    browser->clear();
    c.makeDirectory("made", remote);
    ASSERT_TRUE(waitFor(*browser, "showListing"));
    EXPECT_EQ(browser->calls().front(), "showWorkingToolbar");
    EXPECT_EQ(browser->calls().back(), "showDirToolbar");
    EXPECT_EQ(browser->count("showListing " + remote + " 3"), 1);
    ASSERT_TRUE(waitIdle());

    // A rename moving an entry lists again only when asked; otherwise the toolbar comes back.
    browser->clear();
    c.renameFile("a.txt", "b.txt", remote, true);
    ASSERT_TRUE(waitFor(*browser, "showListing"));
    EXPECT_EQ(browser->count("showWorkingTextToolbar"), 1);
    ASSERT_TRUE(waitIdle());
    browser->clear();
    c.renameFile("b.txt", "c.txt", remote);
    ASSERT_TRUE(waitFor(*browser, "showDirToolbar"));
    ASSERT_TRUE(waitIdle());
    test::waitUntil([] { return false; }, 0.2);
    EXPECT_EQ(browser->count("showListing"), 0);
    EXPECT_TRUE(fs::exists(folder.path / "c.txt"));
    EXPECT_FALSE(failed());
}

TEST_F(FTPBrowserPeer, DownloadsRegisterAQueueJobAndOpenByTheirType) {
    PeerFolder folder;
    folder.put("notes.txt", "some notes");
    folder.put("song.mp3", "ID3 bytes");
    folder.put("manual.pdf", "%PDF-1.4");
    const std::string remote = folder.path.string();
    currentLocalFolder = "Files";
    auto& c = connect();

    struct Case {
        const char* name;
        const char* opened;  // the first call the viewers or the shell get
    } cases[] = {{"notes.txt", "edit "}, {"song.mp3", "playMediaFile "}, {"manual.pdf", "document manual.pdf "}};
    const std::map<std::string, std::size_t> sizes{{"notes.txt", 10}, {"song.mp3", 9}, {"manual.pdf", 8}};
    int key = 100;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        viewers.clear();
        services.clear();
        queue.clear();
        const std::size_t before = downloads.size();
        c.downloadFile(tc.name, 0, remote, false, false, 0);
        ASSERT_TRUE(waitDownloads(before + 1)) << c.transferLog();
        ASSERT_TRUE(waitFor(queue, "done"));
        const std::string temp = downloads.back().first;
        EXPECT_EQ(queue.calls(), (std::vector<std::string>{
                                     std::string("add 2 ") + tc.name + " " + remote + " ftp Files",
                                     "size " + std::to_string(key) + " " + std::to_string(sizes.at(tc.name)),
                                     "done " + std::to_string(key)}));
        ++key;
        ASSERT_TRUE(test::waitUntil([&] { return viewers.count(tc.opened) + services.count(tc.opened) > 0; }, 5));
        ASSERT_TRUE(waitIdle());
    }
    // The editor is told where the file came from and where its Saved Files copy is.
    viewers.clear();
    c.downloadFile("notes.txt", 0, remote, false, false, 0);
    ASSERT_TRUE(test::waitUntil([&] { return viewers.count("saved ") > 0 || failed(); }, 30));
    const auto editor = viewers.calls();
    EXPECT_EQ(editor[1], "readOnly 0");
    // How its saves go back: this login's protocol and port, not the connection object.
    EXPECT_EQ(editor[2], "upload ftp " + std::to_string(test::requirePeerPort("VSFTPD_PLAIN_PORT")));
    EXPECT_EQ(editor[3], "name notes.txt");
    EXPECT_EQ(editor[4], "folder " + remote);
    EXPECT_EQ(editor[5], "saved " + (platform::Sandbox::documents() / "Files/notes.txt").string());
    EXPECT_EQ(test::readFile(platform::Sandbox::documents() / "Files/notes.txt"), "some notes");
    // The phone pushes the editor over the browser; the media player cleans its file up.
    EXPECT_NE(stack->topViewController(), browser.get());
    currentLocalFolder.reset();
}

// A download asked while the login runs waits for it. From the moment it is asked until it ends the
// connection reads busy and names it; the moment its start asks the queue is no gap.
TEST_F(FTPBrowserPeer, AnAskedDownloadCountsAsUnderWayFromTheAskToItsEnd) {
    PeerFolder folder;
    folder.put("notes.txt", "some notes");
    const std::string remote = folder.path.string();
    auto& c = connect();
    struct Seen {
        bool busy, inProgress, named;
    };
    std::optional<Seen> atStart;
    const FTPConnection::CurrentDownload asked{"127.0.0.1", remote, "notes.txt"};
    queue.onAlreadyExists = [&] { atStart = Seen{c.isBusy(), c.isAnythingInProgress(), c.isDownloading(asked)}; };
    c.connect();
    c.downloadFile("notes.txt", 0, remote, false, false, 0, true);
    EXPECT_TRUE(c.isBusy());
    EXPECT_TRUE(c.isDownloading(asked));
    EXPECT_EQ(c.currentDownload(), asked);
    ASSERT_TRUE(waitFor(queue, "done")) << c.transferLog();
    ASSERT_TRUE(atStart);
    EXPECT_TRUE(atStart->busy);
    EXPECT_TRUE(atStart->inProgress);
    EXPECT_TRUE(atStart->named);
    EXPECT_TRUE(test::waitUntil([&] { return !c.isBusy() && !c.currentDownload() && !c.isDownloading(asked); }, 10));
    queue.onAlreadyExists = nullptr;
}

TEST_F(FTPBrowserPeer, ASavedCopyIsReplacedOnlyWhenTheAnswerSaysSo) {
    PeerFolder folder;
    folder.put("report.txt", "new report");
    const std::string remote = folder.path.string();
    const fs::path saved = platform::Sandbox::documents() / "Files/report.txt";
    auto& settings = platform::UserDefaults::standard();
    struct Case {
        int answer;  // Cancel, Keep File, Replace, Replace & Don't Ask Again
        const char* afterwards;
        const char* setting;
    } cases[] = {{0, "old report", "0"}, {1, "old report", "0"}, {2, "new report", "0"}, {3, "new report", "1"}};
    auto& c = connect();
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.answer);
        settings.setObject("0", kOverwriteSavedFilesKey);
        test::writeFile(saved, "old report");
        questions.clear();
        queue.clear();
        const std::size_t before = downloads.size();
        c.downloadFile("report.txt", 0, remote, false, false, 0, true);
        ASSERT_TRUE(test::waitUntil([&] { return !questions.empty() || failed(); }, 30)) << c.transferLog();
        EXPECT_TRUE(FTPConnection::overwritePromptShowing());
        const FTPAlert& q = questions.front();
        EXPECT_EQ(q.kind, FTPAlertKind::savedFileExists);
        EXPECT_EQ(q.title, "Saved File Exists");
        EXPECT_EQ(q.message, "A file named \"report.txt\" already exists in the Saved Files tab.");
        // A download only to Saved Files has no "Keep File".
        EXPECT_EQ(q.buttons, (std::vector<std::string>{"Cancel", "Replace", "Replace & Don't Ask Again"}));
        // Asked again while the question is up: nothing happens.
        c.downloadFile("report.txt", 0, remote, false, false, 0, true);
        const int index = tc.answer == 0 ? 0 : tc.answer - 1;
        if (tc.answer == 1) {
            // Keep File exists only when the download is also opened: ask that way instead.
            c.alertViewClickedButtonAtIndex(FTPAlertKind::savedFileExists, 0);
            ASSERT_TRUE(waitFor(queue, "done"));
            queue.clear();
            questions.clear();
            c.downloadFile("report.txt", 0, remote, false, false, 0, false);
            ASSERT_TRUE(test::waitUntil([&] { return !questions.empty() || failed(); }, 30));
            EXPECT_EQ(questions.front().buttons,
                      (std::vector<std::string>{"Cancel", "Keep File", "Replace", "Replace & Don't Ask Again"}));
            c.alertViewClickedButtonAtIndex(FTPAlertKind::savedFileExists, 1);
        } else {
            c.alertViewClickedButtonAtIndex(FTPAlertKind::savedFileExists, index);
        }
        if (tc.answer == 0) {
            ASSERT_TRUE(waitFor(queue, "done"));
            EXPECT_EQ(downloads.size(), before);
        } else {
            ASSERT_TRUE(waitDownloads(before + 1)) << c.transferLog();
        }
        ASSERT_TRUE(waitIdle());
        EXPECT_FALSE(FTPConnection::overwritePromptShowing());
        EXPECT_EQ(test::readFile(saved), tc.afterwards);
        EXPECT_EQ(settings.stringForKey("OverwriteSaveFiles"), tc.setting);
    }
    EXPECT_TRUE(alertsEmpty());
}

TEST_F(FTPBrowserPeer, TheQueuesConnectionReportsUploadsAndSkipsOnesTheServerHas) {
    PeerFolder folder;
    const std::string bytes = test::randomBytes(300000, 3);
    folder.put("same.bin", bytes);
    const fs::path local = platform::Sandbox::documents() / "up.bin";
    fs::create_directories(local.parent_path());
    test::writeFile(local, bytes);
    const std::string remote = folder.path.string();
    auto& c = connect();
    c.mainConnection = false;

    c.uploadFile("new.bin", local.string(), remote, false, 0);
    ASSERT_TRUE(waitFor(queue, "done")) << c.transferLog();
    EXPECT_EQ(queue.calls(), (std::vector<std::string>{"add 3 new.bin " + remote + " ftp " + local.string(),
                                                       "done 100 new.bin"}));
    EXPECT_EQ(test::readFile(folder.path / "new.bin"), bytes);
    EXPECT_GT(queue.progressReports.load(), 0);
    EXPECT_EQ(queue.lastProgressBytes.load(), static_cast<int64_t>(bytes.size()));
    ASSERT_TRUE(waitIdle());

    // A job the queue runs as "skip when the server has it": the same size means no STOR.
    queue.clear();
    queue.skipWhenSameSizeKey = 101;
    const std::size_t logBefore = c.transferLog().size();
    c.uploadFile("same.bin", local.string(), remote, false, 0);
    ASSERT_TRUE(waitFor(queue, "done")) << c.transferLog();
    EXPECT_EQ(queue.calls().back(), "done 101");
    const std::string log = c.transferLog().substr(logBefore);
    EXPECT_NE(log.find("*** File Size Correct (300000), Skipping Upload!"), std::string::npos) << log;
    EXPECT_EQ(log.find(">>> STOR"), std::string::npos);
    EXPECT_TRUE(alertsEmpty());
}

// A phone's edit record reopens its editor after a listing only on the login it names: never on
// another server, another user or over SFTP, and never without a file name.
TEST_F(FTPBrowserPeer, AnEditRecordReopensOnlyOnTheLoginItNames) {
    PeerFolder folder;
    folder.put("index.html", "<p>");
    const fs::path copy = platform::Sandbox::tmp() / "index.html";
    test::writeFile(copy, "<p>edited");
    const std::string port = std::to_string(test::requirePeerPort("VSFTPD_PLAIN_PORT"));
    const std::string user = test::requirePeerSetting("PEER_USER");
    struct Case {
        const char* what;
        std::string server, port, user, name, protocol;
        bool opens;
    };
    const Case cases[] = {
        {"another server", "127.0.0.1:1/x", "1", user, "index.html", "ftp", false},
        {"another user", "127.0.0.1", port, "someone", "index.html", "ftp", false},
        {"no name", "127.0.0.1", port, user, "", "ftp", false},
        {"over SFTP", "127.0.0.1", port, user, "index.html", "sftp", false},
        {"its own login", "127.0.0.1:" + port + "/site", port, user, "index.html", "ftp", true},
        {"an older record without a port", "127.0.0.1:" + port, "", user, "index.html", "", true},
    };
    auto& settings = platform::UserDefaults::standard();
    auto& c = connect();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        settings.setObject(copy.string(), "0-EditingFTPFile");
        settings.setObject(k.server, "0-EditingServerAddress");
        settings.setObject(k.port, "0-EditingPort");
        settings.setObject(k.user, "0-EditingUserName");
        settings.setObject(k.name, "0-EditingFileName");
        settings.setObject(k.protocol, "0-EditingProtocol");
        settings.setObject(folder.path.string(), "0-EditingInFolder");
        viewers.clear();
        // The editor opens in the same step that hands the listing on.
        const std::size_t listed = listings.size();
        c.changeDirectory(folder.path.string());
        ASSERT_TRUE(waitListings(listed + 1));
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(viewers.count("edit " + copy.string()), k.opens ? 1 : 0);
        if (k.opens) { EXPECT_EQ(viewers.count("name index.html"), 1); }
    }
    EXPECT_FALSE(failed());
}

}  // namespace
}  // namespace tw
