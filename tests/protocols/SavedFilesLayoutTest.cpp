/*
 * Checks where a download lands on disk: whether it belongs in Saved Files at all, which folder it
 * gets, and that neither a name nor a link carries it out of Documents. Most tests lay down
 * settings, folders or links first, because the layout calls look at them anew each time, then
 * compare the returned path with the sandbox's Documents folder. An empty path means the place was
 * refused. The disk is inspected afterwards as well, since a refusal must not leave folders or
 * files behind.
 */
#include "protocols/SavedFilesLayout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/Sandbox.h"
#include "protocols/DownloadFileWriter.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// Adds nothing to SandboxTest but a suite name; the last test also uses its scratch_ folder as the
// ground outside Documents.
class SavedFilesLayout : public test::SandboxTest {};

TEST_F(SavedFilesLayout, ADownloadGoesToSavedFilesUnlessItIsOnlyOpenedWithAutoSaveOff) {
    struct Case {
        const char* autoSave;  // nullptr: unset
        bool opened;
        bool saved;
    } cases[] = {
        {nullptr, false, true}, {nullptr, true, true}, {"1", true, true},
        {"0", true, false},     {"0", false, true},
    };
    auto& settings = platform::UserDefaults::standard();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.autoSave ? c.autoSave : "unset") + (c.opened ? " opened" : " saved"));
        // The settings object is shared by all rows, so an unset row has to remove the key or it
        // would see an earlier value. Unset acts like "1": {nullptr, true} expects true, and {"0",
        // true} is the one row that expects false.
        if (c.autoSave)
            settings.setObject(c.autoSave, "AutoSaveAllDownloads");
        else
            settings.removeObjectForKey("AutoSaveAllDownloads");
        EXPECT_EQ(downloadGoesToSavedFiles(c.opened), c.saved);
    }
}

TEST_F(SavedFilesLayout, TheQueuesFolderWinsUnderEveryChoiceAndTheBrowsersFolderUnderTheFirst) {
    struct Case {
        const char* choice;
        const char* queueFolder;
        // nullopt means there is no browser folder; choice "0" then falls back to Files.
        std::optional<std::string> localFolder;
        const char* server;
        const char* name;
        const char* folder;  // relative to Documents; "" refused
    } cases[] = {
        {"0", "", "Files/Shown", "srv", "x.txt", "Files/Shown"},
        {"0", "", "./iTunes", "srv", "x.txt", "."},
        {"0", "", "./iTunes/Sub", "srv", "x.txt", "Sub"},
        {"0", "./iTunes/Tree/A", "Files/Shown", "srv", "x.txt", "Tree/A"},
        {"0", "", std::nullopt, "srv", "x.txt", "Files"},
        {"1", "", "Files/Shown", "srv", "x.txt", "Files/srv"},
        {"3", "", "Files/Shown", "srv", "x.txt", "Files/srv/txt"},
        {"5", "", std::nullopt, "srv", "x.txt", "Files/srv/pub/a"},
        {"0", "Files/Queue/Job", "Files/Shown", "srv", "x.txt", "Files/Queue/Job"},
        {"1", "/Files/Queue", "Files/Shown", "srv", "x.txt", "Files/Queue"},
        // Names from servers, settings and the queue never lead out of Documents.
        {"0", "Files/../../outside", std::nullopt, "srv", "x.txt", ""},
        {"0", "", "../..", "srv", "x.txt", ""},
        {"1", "", std::nullopt, "../..", "x.txt", ""},
        {"0", "", std::nullopt, "srv", "..", ""},
        {"0", "", std::nullopt, "srv", "a/b", ""},
        {"0", "Files/Away/Sub", std::nullopt, "srv", "x.txt", ""},  // through a link leading out
    };
    const fs::path documents = platform::Sandbox::documents();
    fs::create_directories(documents / "Files");
    fs::create_directories(documents.parent_path() / "away");
    // By its text Files/Away lies inside Documents, but it resolves to a sibling of Documents. The
    // row Files/Away/Sub can be refused only by looking at the disk, so the link must be real.
    fs::create_directory_symlink(documents.parent_path() / "away", documents / "Files" / "Away");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.choice) + " " + c.queueFolder + " " + c.localFolder.value_or("-") + " " + c.server +
                     " " + c.name);
        platform::UserDefaults::standard().setObject(c.choice, "DefaultDownloadFolder");
        // The remote folder is /pub/a in every row but shows only under choice "5", as
        // Files/srv/pub/a. Choice "3" takes the name's extension instead, giving Files/srv/txt.
        const std::string path = savedFilesPathForDownload({c.queueFolder, c.localFolder}, c.server, c.name, "/pub/a");
        if (std::string(c.folder).empty()) {
            EXPECT_EQ(path, "");
            continue;
        }
        // For the folder "." the joined path is Documents/./x.txt; normalizing makes it
        // Documents/x.txt, the form the call returns.
        EXPECT_EQ(fs::path(path), (documents / c.folder / c.name).lexically_normal());
        // The test itself made none of the folders below Files that are expected here, so the call
        // must create them before it returns the path.
        EXPECT_TRUE(fs::is_directory(documents / c.folder));
    }
    EXPECT_FALSE(fs::exists(documents.parent_path() / "outside"));
    EXPECT_TRUE(fs::is_empty(documents.parent_path() / "away"));
    // "./iTunes" stands for Documents itself, so no folder of that name may appear.
    EXPECT_FALSE(fs::exists(documents / "iTunes"));
}

TEST_F(SavedFilesLayout, TheDocumentsViewsFolderStringNamesDocumentsAndItsSubFolders) {
    const fs::path documents = "/home/u/Documents";
    const struct {
        const char* folder;
        const char* path;
    } cases[] = {
        {"./iTunes", "/home/u/Documents"},
        {"./iTunes/", "/home/u/Documents"},
        {"./iTunes/notes", "/home/u/Documents/notes"},
        {"/./iTunes/a/b", "/home/u/Documents/a/b"},  // the queue's form
        {"Files", "/home/u/Documents/Files"},
        {"Files/a", "/home/u/Documents/Files/a"},
        {"/Files/a", "/home/u/Documents/Files/a"},
        {"./iTunesX", "/home/u/Documents/./iTunesX"},  // another name, joined as it is
        {"iTunes", "/home/u/Documents/iTunes"},
        {"", "/home/u/Documents"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // Only the whole name iTunes after "./" is replaced: "./iTunes/notes" becomes
        // Documents/notes, while "./iTunesX" keeps even its "./". Strings are compared because
        // path equality would overlook a doubled separator.
        EXPECT_EQ(localFolderPath(documents, c.folder).string(), c.path);
    }
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Downloads into Saved Files (FTP, SFTP, web: the queue's folder, the choice's folder, the writer
// every download writes through) never land through a folder row leading out: a link made in
// a shell, and one a move re-aimed at the folder holding the home.
TEST_F(SavedFilesLayout, ADownloadNeverLandsThroughAFolderLeadingOut) {
    const fs::path files = platform::Sandbox::savedFiles(), outside = scratch_.path() / "outside";
    test::writeFile(outside / "secret", "keep");
    fs::create_directories(files / "d");
    fs::create_directory_symlink(scratch_.path(), files / "out");
    // A relative link is resolved from the folder holding it, so the four steps from Files/d pass
    // Files, Documents and its parent, and end one level above that.
    fs::create_directory_symlink("../../../..", files / "d" / "l");
    for (const std::string row : {"Files/out", "Files/d/l"}) {
        SCOPED_TRACE(row);
        // The folder outside exists and outside/new does not, so the refusal must not depend on
        // the last folder being there.
        EXPECT_EQ(savedFilesPathForDownload({row + "/outside", ""}, "host", "got.bin", "/pub"), "");
        EXPECT_EQ(savedFilesPathForDownload({row + "/outside/new", ""}, "host", "got.bin", "/pub"), "");
        DownloadFileWriter writer;
        const fs::path through = platform::Sandbox::documents() / row / "outside";
        // The writer gets the path directly, because it has to refuse by itself even when no
        // layout call came before. Truncate aims at an existing file, CreateNew at a missing one.
        EXPECT_FALSE(writer.open((through / "secret").string(), DownloadFileWriter::Mode::Truncate));
        EXPECT_FALSE(writer.open((through / "new.bin").string(), DownloadFileWriter::Mode::CreateNew));
        EXPECT_EQ(writer.failureText(), "The download could not be written: its folder is a link leading outside Saved Files");
    }
    // The text must survive, which shows that Truncate was refused before the file was emptied.
    EXPECT_EQ(test::readFile(outside / "secret"), "keep");
    EXPECT_FALSE(fs::exists(outside / "new"));
    EXPECT_FALSE(fs::exists(outside / "new.bin"));
}

}  // namespace
}  // namespace tw
