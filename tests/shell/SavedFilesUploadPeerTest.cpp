#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ShellPeerFixture.h"
#include "localfiles/LocalFolderViewController.h"
#include "localfiles/LocalStoreHooks.h"
#include "platform/Sandbox.h"
#include "remote/BatchListView.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// Saved Files uploads through the application's own queue to OpenSSH's sshd, started from the
// Saved Files tab the way a person does it after logging in on the FTP tab.
class SavedFilesUploadPeer : public ShellPeerTest {
protected:
    void TearDown() override {
        std::error_code ec;
        fs::permissions(folder.path, fs::perms::all, ec);
        ShellPeerTest::TearDown();
        localStoreHooks() = {};
    }
    static fs::path files() { return platform::Sandbox::savedFiles(); }
    LocalFolderViewController* savedFiles() {
        return dynamic_cast<LocalFolderViewController*>(delegate->navigationControllerFiles()->topViewController());
    }
    // The queue ran dry and the server holds what the condition asks for.
    bool uploaded(const std::function<bool()>& onServer) {
        return settled([&] { return delegate->batchView()->batchItems().empty() && onServer(); }, 60);
    }
    bool serverFileIs(const std::string& name, const std::string& bytes) {
        const fs::path p = folder.path / name;
        return fs::exists(p) && fs::file_size(p) == bytes.size() && readFile(p) == bytes;
    }
    // Every path under the server's folder, sorted.
    std::string serverTree() { return commandOutput("cd '" + folder.path.string() + "' && find . | sort"); }
    bool same(const fs::path& a, const fs::path& b) {
        return commandOutput("cmp '" + a.string() + "' '" + b.string() + "' && echo same") == "same\n";
    }
    // Logs in to sshd in the server's folder and shows the Saved Files tab (or its sub-folder)
    // with a listing that has caught up with the disk.
    void loginAndOpenSavedFiles(const std::string& subFolder = {}) {
        ASSERT_NO_FATAL_FAILURE(connect(Kind::sftp, "marker.txt"));
        ASSERT_TRUE(driver.selectTab("Saved Files")) << driver.lastError();
        ASSERT_TRUE(driver.tap("Refresh")) << driver.lastError();
        if (subFolder.empty()) return;
        ASSERT_TRUE(driver.tap(subFolder)) << driver.lastError();
        ASSERT_TRUE(settled([&] { return savedFiles() && savedFiles()->currentFolder() == "Files/" + subFolder; }));
    }
};

TEST_F(SavedFilesUploadPeer, AFileAndAFolderArriveByteIdentical) {
    folder.put("marker.txt", "m");
    const std::string photo = randomBytes(200000, 3), deep = randomBytes(70000, 4);
    writeFile(files() / "photo.bin", photo);
    writeFile(files() / "Docs" / "a.txt", "alpha\n");
    writeFile(files() / "Docs" / "sub" / "c.bin", deep);
    fs::create_directories(files() / "Docs" / "e");
    start(false);
    ASSERT_NO_FATAL_FAILURE(loginAndOpenSavedFiles());

    ASSERT_TRUE(driver.tap("photo.bin")) << driver.lastError();
    ASSERT_TRUE(driver.tap("Upload")) << driver.lastError();
    ASSERT_TRUE(uploaded([&] { return serverFileIs("photo.bin", photo); })) << driver.render();

    ASSERT_TRUE(driver.tap("Multi-Select")) << driver.lastError();
    ASSERT_TRUE(driver.tap("Docs")) << driver.lastError();
    ASSERT_TRUE(driver.tap("Upload Selected")) << driver.lastError();
    ASSERT_TRUE(uploaded([&] { return serverFileIs("Docs/sub/c.bin", deep); })) << driver.render();

    // Fetched back by OpenSSH's own client.
    ScratchDir got("sftp-got");
    ASSERT_TRUE(sftpGet(folderName() + "/photo.bin", got / "photo.bin"));
    EXPECT_TRUE(same(files() / "photo.bin", got / "photo.bin"));
    ASSERT_TRUE(sftpGet(folderName() + "/Docs", got / "Docs"));
    EXPECT_EQ(commandOutput("diff -r '" + (files() / "Docs").string() + "' '" + (got / "Docs").string() + "' 2>&1"), "");
    // Nothing else was made: no temporary names left, the empty folder made too.
    EXPECT_EQ(serverTree(), ".\n./Docs\n./Docs/a.txt\n./Docs/e\n./Docs/sub\n./Docs/sub/c.bin\n./marker.txt\n./photo.bin\n");
}

// A link back to the parent is followed once: the parent's files go up under the link's name,
// and the folder being uploaded is not entered again.
TEST_F(SavedFilesUploadPeer, AFolderLinkingToItsParentGoesUpOnce) {
    folder.put("marker.txt", "m");
    writeFile(files() / "Proj" / "Docs" / "a.txt", "alpha\n");
    fs::create_directory_symlink("..", files() / "Proj" / "Docs" / "up");
    writeFile(files() / "Proj" / "other.txt", "12345");
    start(false);
    ASSERT_NO_FATAL_FAILURE(loginAndOpenSavedFiles("Proj"));
    ASSERT_TRUE(driver.tap("Multi-Select")) << driver.lastError();
    ASSERT_TRUE(driver.tap("Docs")) << driver.lastError();
    ASSERT_TRUE(driver.tap("Upload Selected")) << driver.lastError();
    ASSERT_TRUE(uploaded([&] { return serverFileIs("Docs/up/other.txt", "12345") && serverFileIs("Docs/a.txt", "alpha\n"); }))
        << driver.render();
    EXPECT_EQ(serverTree(), ".\n./Docs\n./Docs/a.txt\n./Docs/up\n./Docs/up/other.txt\n./marker.txt\n");
}

// The question comes from the tablet's real editor tab; each answer sends what it says.
TEST_F(SavedFilesUploadPeer, AnUnsavedEditorIsAskedAboutBeforeTheUpload) {
    folder.put("marker.txt", "m");
    writeFile(files() / "notes.txt", "saved\n");
    start(true);
    ASSERT_NO_FATAL_FAILURE(loginAndOpenSavedFiles());
    ASSERT_TRUE(driver.tap("notes.txt")) << driver.lastError();
    ASSERT_TRUE(driver.tap("Edit")) << driver.lastError();
    ASSERT_TRUE(settled([&] { return editor() && editor()->theText() && editor()->theText()->text() == "saved\n"; }))
        << driver.render();
    editor()->theText()->setSelectedRange16({0, 0});
    editor()->theText()->insertText("edited ");
    ASSERT_TRUE(editor()->dirty());

    struct Case {
        const char* answer;
        const char* onServer;  // nullptr: nothing is sent
        const char* onDisk;
        bool stillUnsaved;
    };
    const Case cases[] = {
        {"Cancel", nullptr, "saved\n", true},
        {"Upload Old File", "saved\n", "saved\n", true},
        {"Save Changes & Upload", "edited saved\n", "edited saved\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_TRUE(driver.tap("notes.txt Menu")) << driver.lastError();
        ASSERT_TRUE(driver.tap("Upload")) << driver.lastError() << driver.render();
        auto question = platform::UIAlertView::frontAlert();
        ASSERT_TRUE(question) << driver.render();
        EXPECT_EQ(question->title(), "Unsaved Changes");
        EXPECT_EQ(question->message(), "Save changes in the text editor before uploading?");
        EXPECT_EQ(question->buttonTitles(),
                  (std::vector<std::string>{"Cancel", "Save Changes & Upload", "Upload Old File"}));
        ASSERT_TRUE(driver.answer(c.answer)) << driver.lastError();
        if (c.onServer) {
            ASSERT_TRUE(uploaded([&] { return serverFileIs("notes.txt", c.onServer); })) << driver.render();
        } else {
            driver.settle();
            EXPECT_TRUE(delegate->batchView()->batchItems().empty());
            EXPECT_FALSE(fs::exists(folder.path / "notes.txt"));
        }
        EXPECT_EQ(readFile(files() / "notes.txt"), c.onDisk);
        EXPECT_EQ(editor()->dirty(), c.stillUnsaved);
    }
    // Saved, the editor no longer holds anything back: the next upload goes without a question.
    // The server's copy goes first, so only this upload can bring it back (the job may be added
    // and done before the queue is looked at).
    fs::remove(folder.path / "notes.txt");
    ASSERT_TRUE(driver.tap("notes.txt Menu")) << driver.lastError();
    ASSERT_TRUE(driver.tap("Upload")) << driver.lastError();
    EXPECT_FALSE(platform::UIAlertView::frontAlert());
    EXPECT_TRUE(uploaded([&] { return serverFileIs("notes.txt", "edited saved\n"); }));
}

// The server refuses every write, so the jobs stay queued for the sqlite3 tool to read: one row
// per file and folder, the folder made before its files, sizes past 4 GiB whole.
TEST_F(SavedFilesUploadPeer, QueuedJobsAreDatabaseRowsWithTheirFullSizes) {
    folder.put("marker.txt", "m");
    writeFile(files() / "Up" / "a.txt", "alpha");
    writeFile(files() / "Up" / "big.bin", "");
    fs::resize_file(files() / "Up" / "big.bin", 5368709120);
    writeFile(files() / "Up" / "Docs" / "b.txt", "bb");
    fs::permissions(folder.path, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    start(false);
    ASSERT_NO_FATAL_FAILURE(loginAndOpenSavedFiles("Up"));
    ASSERT_TRUE(driver.tap("Menu")) << driver.lastError();
    ASSERT_TRUE(driver.tap("Upload All\nFiles & Folders")) << driver.lastError();
    driver.settle();

    const std::string database = (platform::Sandbox::documents() / "bookmarks.sql").string();
    const std::string rows = commandOutput("sqlite3 -separator '|' '" + database +
                                           "' \"SELECT action, filename, path, size, localpath, server, port, user, "
                                           "protocol, cleanfile FROM batchlist ORDER BY pk\"");
    // Remote folders relative to the login folder, local files relative to Documents.
    const std::string up = "/Files/Up", remote = folderName(), server = "127.0.0.1";
    const std::string port = requirePeerSetting("SSHD_PORT"), user = requirePeerSetting("PEER_USER");
    auto row = [&](const std::string& action, const std::string& name, const std::string& path,
                   const std::string& size, const std::string& local) {
        return action + "|" + name + "|" + path + "|" + size + "|" + local + "|" + server + "|" + port + "|" + user +
               "|sftp|0\n";
    };
    EXPECT_EQ(rows, row("34", "Docs", remote, "0", "") +
                        row("32", "b.txt", remote + "/Docs", "2", up + "/Docs/b.txt") +
                        row("32", "a.txt", remote, "5", up + "/a.txt") +
                        row("32", "big.bin", remote, "5368709120", up + "/big.bin"));
    // The login's password is not kept in clear beside the jobs.
    EXPECT_EQ(commandOutput("sqlite3 '" + database + "' \"SELECT count(*) FROM batchlist WHERE password LIKE '%" +
                            requirePeerSetting("PEER_PASSWORD") + "%'\""),
              "0\n");
}

// " All " ticks every real entry, a real folder named like a pseudo-folder too, and never the
// pseudo-folders: the selection's upload sends the real tree only.
TEST_F(SavedFilesUploadPeer, SelectAllLeavesThePseudoFoldersOut) {
    folder.put("marker.txt", "m");
    writeFile(files() / "r.txt", "r");
    writeFile(files() / "Cloud Files" / "x.txt", "x");
    start(false);
    // The root shows all three pseudo-folders once the stores answer (after the launch's own set-up).
    localStoreHooks().canViewPhotoGallery = [] { return true; };
    localStoreHooks().isiCloudAvailable = [] { return true; };
    ASSERT_NO_FATAL_FAILURE(loginAndOpenSavedFiles());
    ASSERT_TRUE(driver.tap("Multi-Select")) << driver.lastError();
    ASSERT_TRUE(driver.tap(" All ")) << driver.lastError() << driver.render();
    ASSERT_TRUE(driver.tap("Photo Library")) << driver.lastError();  // not tickable

    LocalFolderViewController* root = savedFiles();
    ASSERT_TRUE(root);
    std::vector<std::string> ticked, unticked;
    for (const auto& item : root->folderItems())
        (item->selected ? ticked : unticked)
            .push_back(item->name().value_or("") + (item->isToiCloud || item->isToPhotoLibrary || item->isToiTunes ? " (pseudo)" : ""));
    EXPECT_EQ(unticked, (std::vector<std::string>{"Cloud Files (pseudo)", "Photo Library (pseudo)", "Shared with iTunes (pseudo)"}));
    EXPECT_EQ(ticked.size() + unticked.size(), root->folderItems().size());
    std::vector<int> tableRows;
    for (const auto& path : root->tableView()->indexPathsForSelectedRows()) tableRows.push_back(path.row);
    std::sort(tableRows.begin(), tableRows.end());
    std::vector<int> realRows;
    for (std::size_t i = 0; i < root->folderItems().size(); ++i)
        if (root->folderItems()[i]->selected) realRows.push_back(static_cast<int>(i));
    EXPECT_EQ(tableRows, realRows);

    ASSERT_TRUE(driver.tap("Upload Selected")) << driver.lastError();
    ASSERT_TRUE(uploaded([&] { return serverFileIs("Cloud Files/x.txt", "x") && serverFileIs("r.txt", "r"); }))
        << driver.render();
    EXPECT_EQ(serverTree(), ".\n./About-Saved-Files.rtf\n./Cloud Files\n./Cloud Files/x.txt\n./marker.txt\n./r.txt\n");
    EXPECT_FALSE(root->inMultiSelect());
}

}  // namespace
}  // namespace tw::test
