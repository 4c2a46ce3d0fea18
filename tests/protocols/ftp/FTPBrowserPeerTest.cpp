#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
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

    std::shared_ptr<RecordingBrowser> browser;
    std::shared_ptr<platform::UINavigationController> stack;
    std::shared_ptr<MyRevealViewController> ftpTab;
    test::RecordingTransferQueue queue;
    test::RecordingFileViewerServices viewers;
    std::vector<FTPAlert> questions;
};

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
    EXPECT_EQ(editor[2], "connection");
    EXPECT_EQ(editor[3], "name notes.txt");
    EXPECT_EQ(editor[4], "folder " + remote);
    EXPECT_EQ(editor[5], "saved " + (platform::Sandbox::documents() / "Files/notes.txt").string());
    EXPECT_EQ(test::readFile(platform::Sandbox::documents() / "Files/notes.txt"), "some notes");
    // The phone pushes the editor over the browser; the media player cleans its file up.
    EXPECT_NE(stack->topViewController(), browser.get());
    currentLocalFolder.reset();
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
