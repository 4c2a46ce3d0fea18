#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "BrowserFixture.h"
#include "remote/BrowserScreenHooks.h"
#include "support/FTPPeerFixture.h"
#include "support/Peers.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// The browser on a real OpenSSH server, driven through the window.
class DirViewerSFTPPeer : public BrowserTest {
protected:
    void TearDown() override {
        // Operations run on the connection's worker: let the last one end before the connection goes.
        waitUntil([&] { return !sftp || !sftp->isActive(); }, 10);
        BrowserTest::TearDown();
        sftp.reset();
    }
    // The folder either comes in the server's address, as the connect screen hands it over, or
    // is opened afterwards. Not connected yet.
    std::shared_ptr<DirViewer> browse(bool folderInAddress = false) {
        relative = folder.path.filename().string();
        sftp = std::make_shared<SFTPWrapper>();
        sftp->setServer("127.0.0.1:" + std::to_string(requirePeerPort("SSHD_PORT")) + (folderInAddress ? "/" + relative : ""));
        sftp->username = requirePeerSetting("PEER_USER");
        sftp->password = requirePeerSetting("PEER_PASSWORD");
        sftp->mainConnection = true;
        auto browser = pushRootBrowser(sftp, ".", "Connecting to Server...");
        // SFTP paths are relative to the login folder, the peer user's home.
        browser->setCurrentWorkingDirectory(folderInAddress ? sftp->dir : relative);
        return browser;
    }
    std::shared_ptr<DirViewer> connect(bool folderInAddress = false) {
        auto browser = browse(folderInAddress);
        browser->clickRefresh();
        EXPECT_TRUE(waitFor([&] { return browser->loadedDirectory() && browser->currentToolbar() == 2; }));
        return browser;
    }
    bool waitListing(const std::vector<std::string>& names) {
        return waitFor([&] {
            auto* browser = top();
            if (!browser || browser->currentToolbar() != 2 || sftp->isActive()) return false;
            auto shown = shownNames(*browser);
            std::sort(shown.begin(), shown.end());
            return shown == names;
        });
    }

    PeerFolder folder;
    std::string relative;
    std::shared_ptr<SFTPWrapper> sftp;
};

TEST_F(DirViewerSFTPPeer, BackToTheParentTakesTheConnectionBackAndRefreshListsIt) {
    folder.put("a.txt", "alpha");
    fs::create_directory(folder.path / "sub");
    PeerFolder::giveToPeerUser(folder.path / "sub");
    folder.put("sub/b.txt", "beta");
    auto browser = connect();
    EXPECT_EQ(shownNames(*browser), (std::vector<std::string>{"sub", "a.txt"}));
    ASSERT_TRUE(driver.tap("sub"));
    ASSERT_TRUE(waitListing({"b.txt"}));
    EXPECT_EQ(top()->currentWorkingDirectory(), relative + "/sub");
    ASSERT_TRUE(driver.back());
    folder.put("c.txt", "gamma");
    ASSERT_TRUE(driver.tap("Refresh"));
    ASSERT_TRUE(waitListing({"a.txt", "c.txt", "sub"}));
    EXPECT_EQ(top(), browser.get());
}

TEST_F(DirViewerSFTPPeer, OperationsAskedAtOnceRunOneAfterAnotherInTheirOrder) {
    // Asked together before the connection is up: the first connects, the others wait their
    // turn, and the rename finds the folder the operation before it made.
    folder.put("a.txt", "alpha");
    auto browser = browse();
    const std::string at = relative + "/";
    sftp->runInTurn([at](SFTPWrapper& c) { c.createDirectory(at + "one"); });
    sftp->runInTurn([at](SFTPWrapper& c) { c.renameFile(at + "one", at + "two"); });
    sftp->runInTurn([at](SFTPWrapper& c) { c.deleteFile(at + "a.txt"); });
    browser->clickRefresh();
    ASSERT_TRUE(waitListing({"two"})) << driver.render();
    EXPECT_TRUE(fs::is_directory(folder.path / "two"));
    EXPECT_FALSE(fs::exists(folder.path / "one"));
    EXPECT_FALSE(fs::exists(folder.path / "a.txt"));
    EXPECT_EQ(frontAlert(), "");
}

TEST_F(DirViewerSFTPPeer, CreateRenamePermissionsAndMultiSelectDelete) {
    folder.put("a.txt", "alpha");
    auto browser = connect();
    ASSERT_TRUE(driver.tap("Menu"));
    ASSERT_TRUE(pick("Create File"));
    ASSERT_TRUE(driver.type("New File Name:", "new.txt"));
    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_TRUE(waitListing({"a.txt", "new.txt"}));
    EXPECT_EQ(readFile(folder.path / "new.txt"), " ");
    ASSERT_TRUE(driver.tap("Menu"));
    ASSERT_TRUE(pick("Create Folder"));
    ASSERT_TRUE(driver.type("New Directory Name:", "newdir"));
    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_TRUE(waitListing({"a.txt", "new.txt", "newdir"}));

    // The row is renamed at once; the listing the rename asks for comes later, with new entries.
    const DirItemPtr listed = browser->currentDirectoryEverything().front();
    ASSERT_TRUE(driver.tap("a.txt Menu"));
    ASSERT_TRUE(pick("Rename"));
    ASSERT_TRUE(driver.type("Rename File To:", "z.txt"));
    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_TRUE(waitFor([&] {
        return fs::exists(folder.path / "z.txt") && browser->currentDirectoryEverything().front() != listed;
    }));
    ASSERT_TRUE(waitListing({"new.txt", "newdir", "z.txt"}));

    const DirItemPtr before = browser->currentDirectoryEverything().front();
    ASSERT_TRUE(driver.tap("z.txt Menu"));
    EXPECT_EQ(driver.render().find("Move"), std::string::npos);  // no move over SFTP
    ASSERT_TRUE(pick("Permissions\n(CHMOD)"));
    ASSERT_TRUE(driver.tap("755"));
    ASSERT_TRUE(driver.tap("Save"));
    ASSERT_TRUE(waitFor([&] {
        struct stat st {};
        return stat((folder.path / "z.txt").c_str(), &st) == 0 && (st.st_mode & 0777) == 0755;
    }));
    // The listing the permission change asks for has arrived.
    ASSERT_TRUE(waitFor([&] { return browser->currentDirectoryEverything().front() != before; }));
    ASSERT_TRUE(waitListing({"new.txt", "newdir", "z.txt"}));

    ASSERT_TRUE(driver.tap("Multi Select"));
    ASSERT_TRUE(driver.tap("new.txt"));
    ASSERT_TRUE(driver.tap("newdir"));
    ASSERT_TRUE(driver.tap("Actions for Selected Files")) << driver.render();
    ASSERT_TRUE(pick("Delete"));
    ASSERT_TRUE(driver.answer("Delete"));
    ASSERT_TRUE(waitFor([&] { return !fs::exists(folder.path / "new.txt") && !fs::exists(folder.path / "newdir"); }));
    ASSERT_TRUE(waitListing({"z.txt"}));
}

// The status line names the operation under way: the words of the last one (a download, a
// rename) never stand over a Refresh or a delete.
TEST_F(DirViewerSFTPPeer, TheStatusLineNeverShowsTheLastOperationsWords) {
    folder.put("a.txt", "alpha");
    folder.put("b.txt", "beta");
    auto browser = connect();
    browser->updateProgressText("Downloading...");  // as the engine left it after a download
    ASSERT_TRUE(driver.tap("Refresh"));
    const std::string refreshing = driver.render();
    EXPECT_EQ(refreshing.find("Downloading..."), std::string::npos) << refreshing;
    // A fast listing may be back before the screen is read: the working toolbar, while shown,
    // names the listing.
    if (refreshing.find("toolbar: [Refresh]") == std::string::npos) {
        EXPECT_NE(refreshing.find("toolbar: [Loading Directory...]"), std::string::npos) << refreshing;
    }
    ASSERT_TRUE(waitListing({"a.txt", "b.txt"}));

    browser->updateProgressText("Renaming File...");  // as the engine left it after a rename
    ASSERT_TRUE(driver.tap("b.txt Menu"));
    ASSERT_TRUE(pick("Delete"));
    ASSERT_TRUE(driver.answer("Delete"));
    const std::string deleting = driver.render();
    EXPECT_EQ(deleting.find("Renaming File..."), std::string::npos) << deleting;
    ASSERT_TRUE(waitFor([&] { return !fs::exists(folder.path / "b.txt"); }));
    ASSERT_TRUE(waitListing({"a.txt"}));
}

TEST_F(DirViewerSFTPPeer, FolderCommandsWorkInTheFolderTheAddressNames) {
    folder.put("a.txt", "alpha");
    auto browser = connect(true);
    ASSERT_EQ(sftp->dir, relative);
    ASSERT_TRUE(driver.tap("Menu"));
    ASSERT_TRUE(pick("Create Folder"));
    ASSERT_TRUE(driver.type("New Directory Name:", "deep"));
    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_TRUE(waitListing({"a.txt", "deep"})) << driver.render();
    EXPECT_TRUE(fs::is_directory(folder.path / "deep"));
    ASSERT_TRUE(driver.tap("Menu"));
    ASSERT_TRUE(pick("Create File"));
    ASSERT_TRUE(driver.type("New File Name:", "new.txt"));
    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_TRUE(waitListing({"a.txt", "deep", "new.txt"}));
    EXPECT_EQ(readFile(folder.path / "new.txt"), " ");
    ASSERT_TRUE(driver.tap("a.txt Menu"));
    ASSERT_TRUE(pick("Rename"));
    ASSERT_TRUE(driver.type("Rename File To:", "z.txt"));
    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_TRUE(waitFor([&] { return fs::exists(folder.path / "z.txt") && !sftp->isActive(); }));
    ASSERT_TRUE(waitListing({"deep", "new.txt", "z.txt"}));
    ASSERT_TRUE(driver.tap("new.txt Menu"));
    ASSERT_TRUE(pick("Delete"));
    ASSERT_TRUE(driver.answer("Delete"));
    ASSERT_TRUE(waitListing({"deep", "z.txt"}));
    EXPECT_FALSE(fs::exists(folder.path / "new.txt"));
    EXPECT_EQ(frontAlert(), "");
}

TEST_F(DirViewerSFTPPeer, ATextFileOpenedOnAPhoneIsPushedOnTheFTPTab) {
    folder.put("notes.txt", "some notes\n");
    RecordingFileViewerServices viewers;
    auto browser = connect();
    ASSERT_TRUE(driver.tap("notes.txt"));
    EXPECT_EQ(rightItem(), "Edit");
    ASSERT_TRUE(driver.tap("Edit"));
    ASSERT_TRUE(waitFor([&] { return ftpTab->topViewController() != browser.get() && !sftp->isActive(); }));
    EXPECT_EQ(dynamic_cast<DirViewer*>(ftpTab->topViewController()), nullptr);
    EXPECT_EQ(viewers.count("name notes.txt"), 1);
    EXPECT_EQ(services.count("showFtpFileTab"), 0);
    EXPECT_EQ(browser->currentEditButton(), 3);
}

// Each command on a server-side link acts on that link alone (the rows in BrowserFixture.h).
TEST_F(DirViewerSFTPPeer, CommandsOnALinkActOnTheLinkAlone) {
    runLinkCommands({folder.path, [&] { connect(); }, [&] { return !sftp || !sftp->isActive(); },
                     folder.path.filename().string() + "/lnk", "toolbar: [Error Opening Directory!]"});
}

TEST_F(DirViewerSFTPPeer, DeleteAllFilesLeavesTheFolders) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) folder.put(name, name);
    fs::create_directory(folder.path / "d1");
    PeerFolder::giveToPeerUser(folder.path / "d1");
    auto browser = connect();
    ASSERT_TRUE(driver.tap("Menu"));
    ASSERT_TRUE(pick("Delete\nAll Files"));
    EXPECT_EQ(frontAlert(), "Confirm Delete All Files: This will delete 3 files in the folder!  Continue?");
    ASSERT_TRUE(driver.answer("Delete All"));
    ASSERT_TRUE(waitListing({"d1"}));
    EXPECT_TRUE(fs::is_directory(folder.path / "d1"));
}

}  // namespace
}  // namespace tw::test
