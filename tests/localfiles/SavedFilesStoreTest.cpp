/*
 * Builds small trees under documents() and files(), lists them through LocalFolderViewController
 * or listSavedFilesFolder, and compares rows, sizes, modes, titles and paths with what is on disk.
 * Folder names such as Files/a are relative to Documents, while ./iTunes stands for Documents
 * itself. Listing has a side effect under test: it tightens the mode of key files, so modes are
 * read only after a load. currentLocalFolder is shared state that follows the screen shown last.
 * After a tap or a pop, pumpMain has to run before that state or top() is read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "localfiles/SavedFilesListing.h"
#include "localfiles/SavedFilesFixture.h"
#include "remote/LocalPathSuffixes.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// The text keeps the newline that stat prints, so expected values end in one too. Without -L, stat
// reports a link itself and not its target.
std::string modeText(const fs::path& p) { return commandOutput("stat -c %a '" + p.string() + "'"); }

// Gives null for a name that is not listed, so callers assert the result before they use it.
DirItemPtr entry(const LocalFolderViewController& screen, const std::string& name) {
    for (const auto& item : screen.folderItemsEverything())
        if (item->name() == name) return item;
    return nullptr;
}

class SavedFilesStoreTest : public SavedFilesTest {};

TEST_F(SavedFilesStoreTest, TheRootIsMadeAtFirstStartAndShowsOnlyThePseudoFoldersWhoseConditionsHold) {
    // The device text is a kind, one space and a version: "phone 3.1.3" gives a phone with
    // systemVersion 3.1.3. That version has no iTunes row, while 3.2 on a tablet has one.
    const struct {
        const char* device;
        bool photos, cloud;
        std::vector<std::string> rows;
    } cases[] = {
        {"phone 6.1", false, false, {"Shared with iTunes"}},
        {"phone 3.1.3", false, false, {}},
        {"tablet 3.2", false, false, {"Shared with iTunes"}},
        {"phone 6.1", true, true, {"Cloud Files", "Photo Library", "Shared with iTunes"}},
        {"phone 6.1", false, true, {"Cloud Files", "Shared with iTunes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + (c.photos ? " photos" : "") + (c.cloud ? " cloud" : ""));
        // Every case is a first start: the folder is gone, and showing the root has to make it
        // again.
        fs::remove_all(files());
        const std::string device = c.device;
        platform::DeviceInfo d = device.rfind("tablet", 0) == 0 ? platform::DeviceInfo::tabletDevice()
                                                                 : platform::DeviceInfo::phoneDevice();
        d.systemVersion = device.substr(device.find(' ') + 1);
        useDevice(d);
        // Both hooks read the current case by reference, so they serve only while this test body
        // runs.
        localStoreHooks().canViewPhotoGallery = [&] { return c.photos; };
        localStoreHooks().isiCloudAvailable = [&] { return c.cloud; };
        auto root = showFolder();
        EXPECT_TRUE(fs::is_directory(files()));
        EXPECT_EQ(root->currentFolder(), "Files");
        EXPECT_TRUE(root->rootFolder());
        EXPECT_EQ(root->title(), "Saved Files");
        EXPECT_EQ(rows(*root), c.rows);
        // The root was just made and is empty, so whatever it lists is a pseudo folder, with
        // neither size nor date.
        for (const auto& item : root->folderItems()) {
            EXPECT_TRUE(item->isDirectory);
            EXPECT_TRUE(item->size.empty());
            EXPECT_FALSE(item->date.has_value());
        }
    }
}

TEST_F(SavedFilesStoreTest, ListingShowsWhatIsOnDiskAndProtectsKeyFiles) {
    fs::create_directories(documents() / "Files");
    // These names begin with a hidden name but go on after it, so they must stay visible: hiding
    // by prefix would lose them.
    for (const char* name : {"Files", "bookmarks.sql", "Downloads", "WebServer"}) writeFile(documents() / (std::string(name) + ".keep"), "");
    for (const char* db : {"bookmarks.sql", "bookmarks.sql-wal", "bookmarks.sql-shm", "Bookmarks.sql"}) writeFile(documents() / db, "db");
    // Needs a file system that tells case apart, because "files" has to exist beside the folder
    // "Files".
    writeFile(documents() / "files", "lower case");
    fs::create_directories(documents() / "Templates");
    fs::create_directories(files() / "a" / "MyPrivateKeys");
    fs::create_directories(files() / "privatekeys");
    // Every key starts at 0644. The lower-case suffixes pem, ppk, rsa and dsa bring it to 600,
    // id.PEM stays at 644, and inside the two private key folders even a file without a suffix is
    // tightened.
    const struct {
        const char* folder;  // relative to Documents
        const char* file;
        const char* mode;    // after listing
    } keys[] = {
        {"Files/a", "id.pem", "600"},      {"Files/a", "id.PEM", "644"},  {"Files/a", "k.ppk", "600"},
        {"Files/a", "k.rsa", "600"},       {"Files/a", "k.dsa", "600"},   {"Files/a", "k.txt", "644"},
        {"Files/a/MyPrivateKeys", "key", "600"}, {"Files/privatekeys", "key", "600"},
        {".", "hidden.pem", "600"},
    };
    for (const auto& k : keys) {
        writeFile(documents() / k.folder / k.file, "key");
        fs::permissions(documents() / k.folder / k.file, fs::perms(0644));
    }
    // The size is above 4294967296, so a 32-bit count would show 705032704 instead.
    sparse(files() / "a" / "big.iso", 5000000000ULL);
    fs::permissions(files() / "a" / "big.iso", fs::perms(0644));
    fs::permissions(files() / "a" / "MyPrivateKeys", fs::perms(0755));
    writeFile(files() / "a" / "target.txt", "t");
    fs::create_symlink(files() / "a" / "target.txt", files() / "a" / "link.txt");
    // The target gets a mode that is neither 644 nor 600, so a change made through link.txt would
    // show.
    fs::permissions(files() / "a" / "target.txt", fs::perms(0640));

    for (const char* folder : {"Files/a", "Files/a/MyPrivateKeys", "Files/privatekeys"}) {
        auto screen = std::make_shared<LocalFolderViewController>(folder);
        screen->loadFolderData();
    }
    // The flag is set before the load because it turns the listing to Documents itself; no folder
    // called iTunes exists here.
    auto documentsView = std::make_shared<LocalFolderViewController>("./iTunes");
    documentsView->setSharedWithiTunes(true);
    documentsView->loadFolderData();
    for (const auto& k : keys) {
        SCOPED_TRACE(std::string(k.folder) + "/" + k.file);
        EXPECT_EQ(modeText(documents() / k.folder / k.file), std::string(k.mode) + "\n");
    }

    // The Documents view hides the application's own items by their exact names.
    auto names = rows(*documentsView);
    // Sorting takes the listing order out of the comparison. It goes by bytes, so upper-case names
    // come first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Bookmarks.sql", "Downloads.keep", "Files.keep", "WebServer.keep",
                                               "bookmarks.sql.keep", "files", "hidden.pem"}));

    // A fresh screen reads the folder after the modes were tightened, which is why id.pem now
    // lists as -rw-------.
    auto a = std::make_shared<LocalFolderViewController>("Files/a");
    a->loadFolderData();
    // A null size means the size is not compared.
    const struct {
        const char* name;
        const char* size;
        const char* attrib;
        bool folder;
    } entries[] = {
        {"big.iso", "5000000000", "-rw-r--r--", false},
        {"link.txt", nullptr, "drwxrwxrwx", true},  // a link lists as a folder
        {"target.txt", "1", "-rw-r-----", false},
        {"id.pem", "3", "-rw-------", false},
        {"MyPrivateKeys", nullptr, "drwxr-xr-x", true},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        auto item = entry(*a, e.name);
        ASSERT_TRUE(item);
        if (e.size) {
            EXPECT_EQ(item->size, e.size);
        }
        EXPECT_EQ(item->attrib, e.attrib);
        EXPECT_EQ(item->isDirectory, e.folder);
        EXPECT_TRUE(item->date.has_value());
    }
    // The link's target is left as it was: protection never goes through a link.
    EXPECT_EQ(modeText(files() / "a" / "target.txt"), "640\n");
}

// Being the root does not follow from the name: this screen keeps its plain title and has no
// pseudo folder rows.
TEST_F(SavedFilesStoreTest, AFolderNamedFilesBelowTheRootIsNoRoot) {
    auto screen = showFolder("Files");
    EXPECT_FALSE(screen->rootFolder());
    EXPECT_EQ(screen->title(), "Files");
    EXPECT_TRUE(rows(*screen).empty());
}

TEST_F(SavedFilesStoreTest, TheFolderShownLastIsTheDocumentsViewUntilTheRootAppearsAgain) {
    auto root = showFolder();
    // The "-" stands in for no value and equals no expected folder, so an unset value fails the
    // comparison.
    EXPECT_EQ(currentLocalFolder.value_or("-"), "Files");
    ASSERT_TRUE(tap(*root, "Shared with iTunes"));
    pumpMain();
    // A bare pointer that keeps nothing alive, so it must not be used after the pop below.
    auto* shown = top();
    ASSERT_NE(shown, root.get());
    EXPECT_TRUE(shown->sharedWithiTunes());
    EXPECT_EQ(shown->title(), "iTunes");
    EXPECT_EQ(shown->getPath(), documents().string());
    EXPECT_EQ(currentLocalFolder.value_or("-"), "./iTunes");
    stack->popViewControllerAnimated(false);
    pumpMain();
    EXPECT_EQ(currentLocalFolder.value_or("-"), "Files");
}

// The leading ./iTunes is swapped for Documents when the path is made: ./iTunes/notes becomes
// notes directly under Documents. The last check proves that no real iTunes folder was created on
// the way.
TEST_F(SavedFilesStoreTest, ASubFolderOfTheDocumentsViewIsDocumentsSubFolder) {
    fs::create_directories(documents() / "notes");
    writeFile(documents() / "notes" / "n.txt", "n");
    auto view = showFolder("./iTunes");
    ASSERT_TRUE(tap(*view, "notes"));
    pumpMain();
    auto* sub = top();
    ASSERT_NE(sub, view.get());
    EXPECT_EQ(sub->currentFolder(), "./iTunes/notes");
    EXPECT_EQ(sub->getPath(), (documents() / "notes").string());
    EXPECT_EQ(rows(*sub), std::vector<std::string>{"n.txt"});
    EXPECT_FALSE(fs::exists(documents() / "iTunes"));
}

TEST_F(SavedFilesStoreTest, FilesTheQueueIsTransferringAreMarked) {
    writeFile(files() / "up.bin", "u");
    writeFile(files() / "other.bin", "o");
    // A queued file is matched by the end of its path: the path of up.bin ends in /Files/up.bin,
    // that of other.bin does not.
    const LocalPathSuffixes queued({"/Files/up.bin"});
    auto items = listSavedFilesFolder(files(), false, queued);
    ASSERT_EQ(items.size(), 2u);
    for (const auto& item : items) EXPECT_EQ(item->inProgress, item->name() == "up.bin") << *item->name();
    // A folder that does not exist lists as empty rather than failing.
    EXPECT_TRUE(listSavedFilesFolder(files() / "missing", false, queued).empty());
}

}  // namespace
}  // namespace tw::test
