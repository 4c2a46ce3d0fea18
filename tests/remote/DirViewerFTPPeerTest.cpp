/*
 * Drives the directory browser against a running vsftpd the way a user would: taps, typed prompts
 * and answered alerts go through the driver. connect() logs in, shows the root browser and opens
 * the test's folder, and each test then acts and waits for the result. Results are checked on two
 * sides, in the listing on screen and in the server's files on disk. Toolbar 2 is the folder
 * toolbar, and its return marks the end of an operation, so tests wait for it before the next tap.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "BrowserFixture.h"
#include "_SharedCode/SettingsKeys.h"
#include "remote/BrowserScreenHooks.h"
#include "support/FTPPeerFixture.h"
#include "support/Peers.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// The browser on a real vsftpd, driven as a person would through the window.
class DirViewerFTPPeer : public BrowserTest {
protected:
    // The link is closed first, then the screens go, and only then is the connection released, so
    // it outlives the screens that use it.
    void TearDown() override {
        if (connection) connection->disconnectFromServer();
        BrowserTest::TearDown();
        connection.reset();
    }
    // The hooks are installed before the first screen is pushed, and the driver settles before the
    // folder is changed, so the change starts from a finished screen. The wait asks for a loaded
    // folder and its toolbar, which lets callers tap straight away. EXPECT is used because ASSERT
    // cannot stand in a function that returns a value.
    std::shared_ptr<DirViewer> connect(const std::string& folder, bool anonymous = false) {
        connection = browserConnectionToPeer(anonymous ? "VSFTPD_ANON_PORT" : "VSFTPD_PLAIN_PORT", anonymous);
        installBrowserScreenHooks(connection);
        auto browser = pushRootBrowser(connection, ".", "Connecting to Server...");
        driver.settle();
        connection->changeDirectory(folder);
        EXPECT_TRUE(waitFor([&] { return browser->loadedDirectory() && browser->currentToolbar() == 2; }));
        return browser;
    }
    // Waits until the browser on top lists exactly these names, its folder toolbar back.
    bool waitListing(const std::vector<std::string>& names) {
        // The top browser is looked up again on every try, since a tap may push or pop a screen
        // meanwhile. The shown names are sorted but the expected ones are not, so callers must
        // pass them in byte order: "new.txt" before "newdir", because '.' sorts before 'd'.
        return waitFor([&] {
            auto* browser = top();
            if (!browser || browser->currentToolbar() != 2) return false;
            auto shown = shownNames(*browser);
            std::sort(shown.begin(), shown.end());
            return shown == names;
        });
    }

    PeerFolder folder;
    std::shared_ptr<FTPConnection> connection;
};

TEST_F(DirViewerFTPPeer, BrowsesIntoAFolderBackAndRefreshes) {
    folder.put("a.txt", "alpha");
    fs::create_directory(folder.path / "sub");
    PeerFolder::giveToPeerUser(folder.path / "sub");
    folder.put("sub/b.txt", "beta");
    auto browser = connect(folder.path.string());
    EXPECT_EQ(browser->currentWorkingDirectory(), folder.path.string());
    // shownNames() keeps the order on screen, with folders ahead of files, unlike the sorted lists
    // given to waitListing().
    EXPECT_EQ(shownNames(*browser), (std::vector<std::string>{"sub", "a.txt"}));
    EXPECT_EQ(driver.render().find("Connecting"), std::string::npos);

    ASSERT_TRUE(driver.tap("sub"));
    ASSERT_TRUE(waitListing({"b.txt"}));
    // Opening a folder pushes a second browser; going back must reveal the first object again, not
    // a new one.
    EXPECT_NE(top(), browser.get());
    EXPECT_EQ(top()->currentWorkingDirectory(), (folder.path / "sub").string());
    ASSERT_TRUE(driver.back());
    EXPECT_EQ(top(), browser.get());
    // Added on the server's disk behind the browser's back, so it can appear only after a fresh
    // listing.
    folder.put("c.txt", "gamma");
    // Back on the folder, its own toolbar returns once the screen has settled.
    ASSERT_TRUE(waitFor([&] { return top() && top()->currentToolbar() == 2; }));
    ASSERT_TRUE(driver.tap("Refresh"));
    ASSERT_TRUE(waitListing({"a.txt", "c.txt", "sub"}));
}

TEST_F(DirViewerFTPPeer, RenameMovePermissionsRawCommandAndDownload) {
    folder.put("a.txt", "alpha");
    folder.put("b.txt", "beta");
    fs::create_directory(folder.path / "sub");
    PeerFolder::giveToPeerUser(folder.path / "sub");
    // Set before the browser is opened; the raw command entries picked further down depend on it.
    globalUserDefaults->setObject("1", kRawMenuOptionKey);
    auto browser = connect(folder.path.string());

    // Rename, then a name already in the folder.
    ASSERT_TRUE(driver.tap("a.txt Menu"));
    ASSERT_TRUE(pick("Rename"));
    ASSERT_TRUE(driver.type("Rename File To:", "c.txt"));
    ASSERT_TRUE(driver.tap("Done"));
    // The file can have its new name on disk while the browser is still busy, so both conditions
    // are needed before the next tap.
    ASSERT_TRUE(waitFor([&] { return fs::exists(folder.path / "c.txt") && browser->currentToolbar() == 2; }));
    EXPECT_FALSE(fs::exists(folder.path / "a.txt"));
    ASSERT_TRUE(driver.tap("c.txt Menu"));
    ASSERT_TRUE(pick("Rename"));
    ASSERT_TRUE(driver.type("Rename File To:", "b.txt"));
    ASSERT_TRUE(driver.tap("Done"));
    EXPECT_EQ(frontAlert(), "File Name Error: A file with that name already exists in the folder.");
    ASSERT_TRUE(driver.answer("OK"));
    // The name prompt is still open after the alert has been answered, so it has to be cancelled
    // separately.
    ASSERT_TRUE(driver.tap("Cancel"));

    // Move into the subfolder: the list offers it, and the folder is listed again afterwards.
    ASSERT_TRUE(driver.tap("c.txt Menu"));
    ASSERT_TRUE(pick("Move"));
    ASSERT_TRUE(driver.tap("sub"));
    ASSERT_TRUE(driver.back());
    // c.txt is missing from the expected names: the listing must be a new one, made after the
    // move.
    ASSERT_TRUE(waitListing({"b.txt", "sub"}));
    EXPECT_EQ(readFile(folder.path / "sub" / "c.txt"), "alpha");

    // Permissions, checked on the server's disk.
    ASSERT_TRUE(connection->canDoChmod());
    ASSERT_TRUE(driver.tap("b.txt Menu"));
    ASSERT_TRUE(pick("Permissions\n(CHMOD)"));
    ASSERT_TRUE(driver.tap("755"));
    ASSERT_TRUE(driver.tap("Save"));
    // The mode is read afresh on every try, as the server changes it some time after Save. The
    // mask 0777 drops the file type bits that st_mode also carries.
    ASSERT_TRUE(waitFor([&] {
        struct stat st {};
        return stat((folder.path / "b.txt").c_str(), &st) == 0 && (st.st_mode & 0777) == 0755;
    }));

    // A raw command typed before the file name: its command part is offered with the next file.
    ASSERT_TRUE(waitFor([&] { return browser->currentToolbar() == 2; }));
    ASSERT_TRUE(driver.tap("b.txt Menu"));
    ASSERT_TRUE(pick("Raw FTP\nCommand"));
    ASSERT_TRUE(driver.type("Send Raw FTP Command:", "SITE CHMOD 600 b.txt"));
    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_TRUE(waitFor([&] { return platform::UIAlertView::frontAlert() != nullptr; }));
    EXPECT_NE(frontAlert().find("Reply from FTP Server"), std::string::npos) << frontAlert();
    ASSERT_TRUE(driver.answer("OK"));
    // The typed "SITE CHMOD 600 b.txt" loses the file name at its end, and the rest is kept.
    EXPECT_EQ(DirViewer::rawPrefix, "SITE CHMOD 600");
    struct stat st {};
    ASSERT_EQ(stat((folder.path / "b.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    ASSERT_TRUE(waitFor([&] { return browser->currentToolbar() == 2; }));
    ASSERT_TRUE(driver.tap("sub Menu"));
    ASSERT_TRUE(pick("Raw FTP\nCommand"));
    // The kept part is joined with the name of the entry now chosen, here a folder.
    EXPECT_NE(driver.render().find("SITE CHMOD 600 sub"), std::string::npos) << driver.render();
    ASSERT_TRUE(driver.tap("Cancel"));

    // The folder menu's prompt opens empty the first time; what is sent from it is remembered too.
    DirViewer::rawPrefix.clear();
    DirViewer::rawLast.clear();
    ASSERT_TRUE(waitFor([&] { return browser->currentToolbar() == 2; }));
    ASSERT_TRUE(driver.tap("Menu"));
    ASSERT_TRUE(pick("Raw FTP Command"));
    ASSERT_TRUE(driver.type("Send Raw FTP Command:", "SITE HELP"));
    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_TRUE(waitFor([&] { return platform::UIAlertView::frontAlert() != nullptr; }));
    ASSERT_TRUE(driver.answer("OK"));
    EXPECT_EQ(DirViewer::rawLast, "SITE HELP");
    ASSERT_TRUE(waitFor([&] { return browser->currentToolbar() == 2; }));
    ASSERT_TRUE(driver.tap("Menu"));
    ASSERT_TRUE(pick("Raw FTP Command"));
    // The prompt must open with the last command already in its field, which the rendering shows
    // in braces.
    EXPECT_NE(driver.render().find("{SITE HELP}"), std::string::npos) << driver.render();
    ASSERT_TRUE(driver.tap("Cancel"));

    // Download: a queue job for the file in this folder.
    ASSERT_TRUE(driver.tap("b.txt"));
    ASSERT_TRUE(driver.tap("Download"));
    // Exactly one matching job may be recorded; a second would mean that one tap queued the file
    // twice. On failure all recorded calls are printed.
    EXPECT_EQ(queue.count("job ftp 2 b.txt " + folder.path.string() + " 4 kick"), 1) << ::testing::PrintToString(queue.calls());
}

TEST_F(DirViewerFTPPeer, ADeleteActsOnTheEntryItWasAskedForOrOnNothing) {
    // Each file holds its own name as content.
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) folder.put(name, name);
    auto browser = connect(folder.path.string());
    ASSERT_TRUE(driver.tap("b.txt Menu"));
    ASSERT_TRUE(pick("Delete"));
    EXPECT_EQ(frontAlert(), "Confirm File Delete: \"b.txt\" will be deleted from the server.  Continue?");
    // The list is re-sorted while the question is up: row 2 now holds another file.
    browser->sortByDataColumn(0);
    browser->sortDirectory();
    // The delete has to follow the entry and not its row number, or the new order would send the
    // wrong file to the server.
    ASSERT_TRUE(driver.answer("Delete"));
    ASSERT_TRUE(waitListing({"a.txt", "c.txt"}));
    EXPECT_FALSE(fs::exists(folder.path / "b.txt"));
    EXPECT_TRUE(fs::exists(folder.path / "a.txt") && fs::exists(folder.path / "c.txt"));

    // The entry leaves the listing before the answer: nothing is deleted.
    ASSERT_TRUE(driver.tap("a.txt Menu"));
    ASSERT_TRUE(pick("Delete"));
    DirItemList without;
    for (const auto& item : browser->currentDirectoryEverything())
        if (item->name() != "a.txt") without.push_back(item);
    // Replaces the listing in the browser alone. a.txt is still on the server, so a delete sent by
    // mistake would really remove it.
    browser->showListing(without, browser->currentWorkingDirectory());
    ASSERT_TRUE(driver.answer("Delete"));
    // There is no event to wait for when nothing should happen, so time is moved on to give a
    // wrong delete the chance to show itself.
    driver.advance(0.5);
    EXPECT_TRUE(fs::exists(folder.path / "a.txt"));
    EXPECT_EQ(browser->currentToolbar(), 2);
}

TEST_F(DirViewerFTPPeer, DeleteAllFilesCountsAndDeletesOnlyFiles) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) folder.put(name, name);
    for (const char* name : {"d1", "d2"}) {
        fs::create_directory(folder.path / name);
        PeerFolder::giveToPeerUser(folder.path / name);
    }
    auto browser = connect(folder.path.string());
    ASSERT_TRUE(driver.tap("Menu"));
    ASSERT_TRUE(pick("Delete\nAll Files"));
    // Five entries are listed but the count is 3, as the two folders are left out of the question
    // and of the delete.
    EXPECT_EQ(frontAlert(), "Confirm Delete All Files: This will delete 3 files in the folder!  Continue?");
    ASSERT_TRUE(driver.answer("Delete All"));
    ASSERT_TRUE(waitListing({"d1", "d2"}));
    EXPECT_TRUE(fs::is_directory(folder.path / "d1") && fs::is_directory(folder.path / "d2"));
}

TEST_F(DirViewerFTPPeer, CreatesAFileAndAFolderThenDeletesBothInOneMultiSelection) {
    folder.put("keep.txt", "keep");
    auto browser = connect(folder.path.string());
    ASSERT_TRUE(driver.tap("Menu"));
    ASSERT_TRUE(pick("Create File"));
    ASSERT_TRUE(driver.type("New File Name:", "new.txt"));
    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_TRUE(waitListing({"keep.txt", "new.txt"}));
    // A new file is created with a single space in it, not empty.
    EXPECT_EQ(readFile(folder.path / "new.txt"), " ");
    ASSERT_TRUE(driver.tap("Menu"));
    ASSERT_TRUE(pick("Create Folder"));
    ASSERT_TRUE(driver.type("New Directory Name:", "newdir"));
    ASSERT_TRUE(driver.tap("Done"));
    ASSERT_TRUE(waitListing({"keep.txt", "new.txt", "newdir"}));
    EXPECT_TRUE(fs::is_directory(folder.path / "newdir"));

    ASSERT_TRUE(driver.tap("Multi Select"));
    // In multi-select mode a tap marks the entry, so tapping the folder does not open it.
    ASSERT_TRUE(driver.tap("new.txt"));
    ASSERT_TRUE(driver.tap("newdir"));
    ASSERT_TRUE(driver.tap("Actions for Selected Files"));
    ASSERT_TRUE(pick("Delete"));
    // The count covers files and folders together: one of each makes 2.
    EXPECT_EQ(frontAlert(), "Delete Selected Files: All 2 selected files will be deleted.  Continue?");
    ASSERT_TRUE(driver.answer("Delete"));
    // Busy from the answer on: no folder toolbar to tap before the delete is over.
    EXPECT_NE(browser->currentToolbar(), 2);
    ASSERT_TRUE(waitListing({"keep.txt"}));
    EXPECT_FALSE(fs::exists(folder.path / "new.txt"));
    EXPECT_FALSE(fs::exists(folder.path / "newdir"));
}

// The marked entries move together into a folder the list offers; the marked folder is not
// offered as a target.
TEST_F(DirViewerFTPPeer, MultiSelectMovesTheMarkedEntriesIntoAnUnmarkedFolder) {
    folder.put("a.txt", "alpha");
    folder.put("b.txt", "beta");
    for (const char* sub : {"into", "marked"}) {
        fs::create_directory(folder.path / sub);
        PeerFolder::giveToPeerUser(folder.path / sub);
    }
    auto browser = connect(folder.path.string());
    ASSERT_TRUE(driver.tap("Multi Select"));
    // A folder is marked along with two files, so the move has to handle both kinds.
    for (const char* name : {"a.txt", "b.txt", "marked"}) ASSERT_TRUE(driver.tap(name)) << name;
    ASSERT_TRUE(driver.tap("Actions for Selected Files"));
    ASSERT_TRUE(pick("Move"));
    // One rendering serves both checks, so they describe the same moment. The title counts the
    // marked folder too, giving "3 Files". Leaving that folder out of the targets keeps it from
    // being moved into itself.
    const std::string list = driver.render();
    EXPECT_NE(list.find("3 Files"), std::string::npos) << list;
    EXPECT_EQ(list.find("marked"), std::string::npos) << list;
    ASSERT_TRUE(driver.tap("into"));
    ASSERT_TRUE(driver.back());
    // Of the four entries only the target is left, so all three marked ones have gone from this
    // folder.
    ASSERT_TRUE(waitListing({"into"}));
    EXPECT_EQ(readFile(folder.path / "into" / "a.txt"), "alpha");
    EXPECT_EQ(readFile(folder.path / "into" / "b.txt"), "beta");
    EXPECT_TRUE(fs::is_directory(folder.path / "into" / "marked"));
}

// A folder's delete says the folder may have to be emptied first; a file too big to edit on
// this phone offers its beginning or its end, and the beginning opens in the editor.
TEST_F(DirViewerFTPPeer, AFolderDeleteWarnsAndABigFileOffersItsHeadOrTail) {
    fs::create_directory(folder.path / "sub");
    PeerFolder::giveToPeerUser(folder.path / "sub");
    folder.put("big.txt", std::string(1500000, 'x'));
    // Made before the browser so that it is in place when View is tapped, and alive until the
    // recorded call has been checked.
    RecordingFileViewerServices viewers;
    auto browser = connect(folder.path.string());
    ASSERT_TRUE(driver.tap("sub Menu"));
    ASSERT_TRUE(pick("Delete"));
    EXPECT_EQ(frontAlert(),
              "Confirm Folder Delete: Folder \"sub\" will be deleted from the server.  (Folder may need to be emptied "
              "to be deleted.)");
    ASSERT_TRUE(driver.answer("Cancel"));
    ASSERT_TRUE(driver.tap("big.txt"));
    ASSERT_TRUE(driver.tap("View")) << driver.lastError() << driver.render();
    // The list is tested for being empty before front() is used, which would be undefined on an
    // empty one.
    auto sheets = platform::UIActionSheet::shownSheets();
    ASSERT_FALSE(sheets.empty());
    EXPECT_EQ(sheets.front()->title(), "The Full File is Too Big to Edit");
    ASSERT_TRUE(driver.choose("View Beginning (Head)"));
    ASSERT_TRUE(waitFor([&] { return viewers.count("name big.txt") == 1; }));
}

// Each command on a server-side link acts on that link alone (the rows in BrowserFixture.h).
TEST_F(DirViewerFTPPeer, CommandsOnALinkActOnTheLinkAlone) {
    // Closes the earlier session first, because connect() replaces the connection without
    // disconnecting the old one.
    auto reconnect = [&] {
        if (connection) connection->disconnectFromServer();
        connect(folder.path.string());
    };
    // The last argument holds the wording of this server's reply, so the expectation is tied to
    // vsftpd.
    runLinkCommands({folder.path, reconnect, [] { return true; }, (folder.path / "real").string(),
                     "== alert \"Error from FTP Server\": 550 Failed to change directory."});
}

TEST_F(DirViewerFTPPeer, AnonymousLoginViewsAndHasNoMenuCommands) {
    // The anonymous area lies outside the test's own folder, so the file is written straight into
    // the server's root for it.
    const fs::path anonRoot = requirePeerSetting("VSFTPD_ANON_ROOT");
    writeFile(anonRoot / "readme.txt", "hello");
    auto browser = connect("/", true);
    // The names must match exactly, so the anonymous root may list nothing besides this file.
    ASSERT_TRUE(waitListing({"readme.txt"}));
    ASSERT_TRUE(driver.tap("readme.txt"));
    EXPECT_EQ(rightItem(), "View");
    ASSERT_TRUE(driver.tap("Menu"));
    auto sheets = platform::UIActionSheet::shownSheets();
    ASSERT_FALSE(sheets.empty());
    // The menu still opens for an anonymous login, but its title says that there are no commands.
    EXPECT_EQ(sheets.front()->title(), "Anonymous Login; No Menu Commands");
    // The root is not created by this test, so the file is taken out again.
    fs::remove(anonRoot / "readme.txt");
}

}  // namespace
}  // namespace tw::test
