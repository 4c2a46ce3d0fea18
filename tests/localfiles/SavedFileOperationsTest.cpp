/*
 * Tests of the commands on saved files, run against a real folder on disk: rename, copy, move,
 * create, delete, ZIP and TAR work, folder uploads, mail and picture names. The first fixture
 * gives a test a scratch folder with a root inside it, and the bound that links may not leave is
 * passed in by hand where it matters. The second fixture works in a sandbox and first builds two
 * links that lead out of it. Archives are checked with outside tools such as zipinfo, unzip and
 * diff, whose printed output is compared as text. Some tests set process-wide state, namely the
 * time zone, a read fault hook and a termination request, and put it back before they end, because
 * later tests share the process.
 */
#include "localfiles/SavedFileOperations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>

#include "platform/Sandbox.h"
#include "platform/ui/UIApplication.h"
#include "protocols/archives/TARWrapper.h"
#include "protocols/archives/ZipArchive.h"
#include "support/NamedPipe.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// Wraps a path in single quotes for the shell commands below. A quote inside the path closes the
// string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'. Paths with spaces
// need this too, as in "Archive 2.zip".
std::string q(const fs::path& p) {
    std::string out = "'";
    for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Permission bits of what the path leads to, links followed. The struct starts zeroed, so a path
// that cannot be read gives 0 instead of stray values.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // The mask drops the file type bits, so the result compares directly with octal modes such as
    // 0600.
    return st.st_mode & 07777;
}

// Makes a listing row as the transition archive takes it. The name and the folder flag are set
// here; a test that needs a special row sets a further flag on the result.
DirItemPtr entry(const std::string& name, bool folder = false) {
    auto item = std::make_shared<DirItemInfo>();
    item->setName(name);
    item->isDirectory = folder;
    return item;
}

// The root sits one level below the scratch folder. A name that climbs out, such as "../x", would
// therefore land in dir, where a test can look for it without touching anything else on the
// machine.
class SavedFileOperationsTest : public ::testing::Test {
protected:
    ScratchDir dir{"fileops"};
    fs::path root() const { return dir / "root"; }
    void SetUp() override { fs::create_directories(root()); }
};

TEST_F(SavedFileOperationsTest, TypedNamesAreOneComponentAndFolderPathsStayRelative) {
    // The two checks differ only for "a/b" and "a/b/": a folder path may have several components
    // and a trailing slash, an entry name may not. Empty components, dots and a leading slash fail
    // both. The NUL case passes its length, 3, because a plain literal would end at "a" and be a
    // good name.
    const struct {
        std::string name;
        bool entry;
        bool folderPath;
    } cases[] = {
        {"a.txt", true, true},
        {"a b", true, true},
        {".hidden", true, true},
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"../x", false, false},
        {"a/../../x", false, false},
        {"a/./b", false, false},
        {"a/b", false, true},
        {"a/b/", false, true},
        {"a//b", false, false},
        {"/etc", false, false},
        {std::string("a\0b", 3), false, false},
    };
    for (const auto& c : cases) {
        // The name goes into the trace, since the two expectations alone would not tell which row
        // failed.
        SCOPED_TRACE("'" + c.name + "'");
        EXPECT_EQ(isEntryName(c.name), c.entry);
        EXPECT_EQ(isFolderPathName(c.name), c.folderPath);
    }
}

// Every operation with a name already on disk (listed, hidden by a filter, or a dot file)
// leaves both items as they were.
TEST_F(SavedFileOperationsTest, RenameCopyMoveAndCreateNeverReplace) {
    writeFile(root() / "a.txt", "a");
    writeFile(root() / "b.txt", "b");
    writeFile(root() / ".hidden", "hidden");
    // The text is no real archive on purpose of the later check: creating a file named .zip writes
    // an empty archive, so an overwrite would show as changed contents.
    writeFile(root() / "x.zip", "real archive");
    fs::create_directories(root() / "sub");
    writeFile(root() / "sub" / "a.txt", "sub a");
    // The commands are closures so that they run inside the loop, under their own trace. They run
    // in order on one tree, so a case that changed something would also upset the ones after it.
    const struct {
        const char* what;
        std::function<SavedFileError()> run;
        SavedFileError expected;
    } cases[] = {
        {"rename onto itself", [&] { return renameSavedEntry(root(), "a.txt", "a.txt"); }, SavedFileError::Unchanged},
        {"rename onto a file", [&] { return renameSavedEntry(root(), "a.txt", "b.txt"); }, SavedFileError::NameTaken},
        {"rename onto a hidden file", [&] { return renameSavedEntry(root(), "a.txt", ".hidden"); }, SavedFileError::NameTaken},
        {"rename out of the folder", [&] { return renameSavedEntry(root(), "a.txt", "../a.txt"); }, SavedFileError::BadName},
        {"rename a vanished file", [&] { return renameSavedEntry(root(), "gone.txt", "c.txt"); }, SavedFileError::Missing},
        {"copy onto a file", [&] { return copySavedFile(root(), "a.txt", "b.txt"); }, SavedFileError::NameTaken},
        {"copy to dot", [&] { return copySavedFile(root(), "a.txt", "."); }, SavedFileError::BadName},
        {"move into a folder holding the name", [&] { return moveSavedEntry(root(), "a.txt", root() / "sub"); },
         SavedFileError::NameTaken},
        {"move into its own folder", [&] { return moveSavedEntry(root(), "a.txt", root()); }, SavedFileError::Unchanged},
        {"new file over a filtered-out archive", [&] { return createSavedFile(root(), "x.zip"); }, SavedFileError::NameTaken},
        {"new file named with NUL", [&] { return createSavedFile(root(), std::string("n\0", 2)); }, SavedFileError::BadName},
        {"new folder over a file", [&] { return createSavedFolder(root(), "b.txt"); }, SavedFileError::NameTaken},
        {"new folder upwards", [&] { return createSavedFolder(root(), "a/../../x"); }, SavedFileError::BadName},
        {"new folder absolute", [&] { return createSavedFolder(root(), "/tmp/x"); }, SavedFileError::BadName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.run(), c.expected);
    }
    // The error codes alone do not prove that nothing was written, so the contents of the five
    // files are read back.
    EXPECT_EQ(readFile(root() / "a.txt"), "a");
    EXPECT_EQ(readFile(root() / "b.txt"), "b");
    EXPECT_EQ(readFile(root() / ".hidden"), "hidden");
    EXPECT_EQ(readFile(root() / "x.zip"), "real archive");
    EXPECT_EQ(readFile(root() / "sub" / "a.txt"), "sub a");
    // These are the places the climbing names would reach: from root, "a/../../x" ends at dir/x
    // and "../a.txt" at dir/a.txt.
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
}

// The steps build on each other: a.txt is renamed to c.txt, c.txt is copied to d.txt, and d.txt is
// moved into sub. Changing the order breaks the later steps.
TEST_F(SavedFileOperationsTest, OperationsDoWhatTheyNameWithinTheFolder) {
    writeFile(root() / "a.txt", "a");
    fs::create_directories(root() / "sub");
    EXPECT_EQ(renameSavedEntry(root(), "a.txt", "c.txt"), SavedFileError::None);
    EXPECT_EQ(copySavedFile(root(), "c.txt", "d.txt"), SavedFileError::None);
    EXPECT_EQ(moveSavedEntry(root(), "d.txt", root() / "sub"), SavedFileError::None);
    // Missing parents are made along the way, since neither p nor p/q exists yet.
    EXPECT_EQ(createSavedFolder(root(), "p/q/r"), SavedFileError::None);
    EXPECT_EQ(createSavedFolder(root(), "PrivateKeys"), SavedFileError::None);
    EXPECT_EQ(createSavedFile(root(), "new.txt"), SavedFileError::None);
    EXPECT_EQ(createSavedFile(root(), "empty.ZIP"), SavedFileError::None);
    EXPECT_EQ(readFile(root() / "c.txt"), "a");
    EXPECT_EQ(readFile(root() / "sub" / "d.txt"), "a");
    EXPECT_TRUE(fs::is_directory(root() / "p" / "q" / "r"));
    // A folder of this name gets no permission bits for group or others, whatever the owner's bits
    // are.
    EXPECT_EQ(modeOf(root() / "PrivateKeys") & 077, 0u);
    EXPECT_EQ(fs::file_size(root() / "new.txt"), 0u);
    // An empty ZIP is just its end record, 22 bytes long without a comment. The upper-case
    // extension must count as ZIP too, or the file would have 0 bytes like new.txt.
    EXPECT_EQ(fs::file_size(root() / "empty.ZIP"), 22u);
    // The folder still holds d.txt, so this also covers deleting a folder with its contents.
    EXPECT_TRUE(removeSavedEntry(root(), "sub"));
    EXPECT_FALSE(fs::exists(root() / "sub"));
    // The name ".." would stand for the scratch folder around root, so refusing it is what keeps
    // the root alive.
    EXPECT_FALSE(removeSavedEntry(root(), ".."));
    EXPECT_TRUE(fs::exists(root()));
}

// The typed path "link/new" is well formed, like "a/b" in the table above. The refusal must
// therefore come from looking at where the link leads on disk, and not from the name check.
TEST_F(SavedFileOperationsTest, ANewFolderBehindALinkLeavingTheFolderIsRefused) {
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", root() / "link");
    EXPECT_EQ(createSavedFolder(root(), "link/new"), SavedFileError::BadName);
    EXPECT_FALSE(fs::exists(dir / "outside" / "new"));
}

TEST_F(SavedFileOperationsTest, AddingToAnEmptyArchiveRecreatesItAndAppendingKeepsEarlierEntries) {
    writeFile(root() / "notes.txt", "notes one");
    ASSERT_EQ(createSavedFile(root(), "empty.zip"), SavedFileError::None);
    EXPECT_EQ(fs::file_size(root() / "empty.zip"), 22u);
    // The archive holds no entry yet, only its 22-byte end record, and the result must list just
    // the added file.
    EXPECT_TRUE(addToArchive(root() / "empty.zip", root(), {"notes.txt"}).ok);
    EXPECT_EQ(commandOutput("zipinfo -1 " + q(root() / "empty.zip")), "notes.txt\n");

    EXPECT_TRUE(addToArchive(root() / "notes.zip", root(), {"notes.txt"}).ok);
    writeFile(root() / "notes.txt", "notes two");
    EXPECT_TRUE(addToArchive(root() / "notes.zip", root(), {"notes.txt"}).ok);
    // Adding a name that is already in the archive appends a second entry and keeps the first, so
    // the same name is listed twice.
    EXPECT_EQ(commandOutput("zipinfo -1 " + q(root() / "notes.zip")), "notes.txt\nnotes.txt\n");
    // The command prints its exit status as its last step, so "0" means that unzip could read and
    // verify both entries.
    EXPECT_EQ(commandOutput("unzip -t " + q(root() / "notes.zip") + " >/dev/null 2>&1; echo $?"), "0\n");
}

TEST_F(SavedFileOperationsTest, SelectedFoldersGoIntoTheArchiveWithTheirContents) {
    writeFile(root() / "a.txt", "a");
    writeFile(root() / "Docs" / "b.txt", "b");
    writeFile(root() / "Docs" / "deep" / "c.txt", "c");
    // A folder without files leaves no entry, so its name must be absent from the listing below.
    fs::create_directories(root() / "Empty");
    EXPECT_EQ(multiArchiveProposal(root()), "Archive.zip");
    // The archive's own name is among the selected names. It must not end up inside itself, and
    // naming it is no failure.
    EXPECT_TRUE(addToArchive(root() / "Archive.zip", root(), {"a.txt", "Docs", "Empty", "Archive.zip"}).ok);
    // Sorted because the order in which folders are walked is up to the file system.
    const std::string names = commandOutput("zipinfo -1 " + q(root() / "Archive.zip") + " | sort");
    EXPECT_EQ(names, "Docs/b.txt\nDocs/deep/c.txt\na.txt\n");
    writeFile(root() / "Archive 2.zip", "");
    // With Archive.zip and "Archive 2.zip" both on disk, the next free number is 3.
    EXPECT_EQ(multiArchiveProposal(root()), "Archive 3.zip");
}

TEST_F(SavedFileOperationsTest, CompressingAFolderReplacesItsArchiveWithEntriesAtLocalTimes) {
    const char* oldTZ = std::getenv("TZ");
    // Copied into a string at once: the pointer from getenv may no longer be valid after setenv.
    // The pointer is used later only to tell whether TZ was set.
    const std::string savedTZ = oldTZ ? oldTZ : "";
    ::setenv("TZ", "Asia/Kolkata", 1);
    ::tzset();
    writeFile(root() / "Docs" / "a.txt", "a");
    writeFile(root() / "Docs" / "sub" / "b.txt", "b");
    // Compress starts a new archive in place of this file, while Add to ZIP appends to an existing
    // one.
    writeFile(root() / "Docs.zip", "an older archive");
    fs::create_symlink("../a.txt", root() / "Docs" / "sub" / "c-link");  // archived as the file it leads to
    // 2023-11-14 22:13:20 UTC is 2023-11-15 03:43:20 in Kolkata.
    const auto when = std::chrono::system_clock::from_time_t(1700000000);
    // Both files get the same known time. ZIP keeps times in steps of two seconds, and 20 is even,
    // so nothing is rounded away.
    for (const char* file : {"Docs/a.txt", "Docs/sub/b.txt"})
        fs::last_write_time(root() / file, fs::file_time_type::clock::from_sys(when));
    EXPECT_TRUE(compressFolderToZip(root(), "Docs").ok);
    const std::string listing = commandOutput("TZ=Asia/Kolkata zipinfo -T " + q(root() / "Docs.zip") + " | grep txt");
    // The zone is put back before the expectations are checked, and a TZ that was not set is
    // removed again instead of being left empty.
    if (oldTZ) ::setenv("TZ", savedTZ.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    // Names are relative to the compressed folder: "a.txt", not "Docs/a.txt". The selection test
    // above keeps the folder name because there the folder is one entry among several.
    EXPECT_NE(listing.find("20231115.034320 a.txt"), std::string::npos) << listing;
    EXPECT_NE(listing.find("20231115.034320 sub/b.txt"), std::string::npos) << listing;
    EXPECT_EQ(commandOutput("zipinfo -1 " + q(root() / "Docs.zip") + " | sort"), "a.txt\nsub/b.txt\nsub/c-link\n");
}

TEST_F(SavedFileOperationsTest, ExtractedTreesEqualTheOutsideToolsSourceAndKeysAreProtected) {
    writeFile(dir / "src" / "photos" / "a.txt", "a");
    writeFile(dir / "src" / "photos" / "deep" / "b.bin", std::string(70000, 'b'));
    writeFile(dir / "src" / "photos" / "PrivateKeys" / "id.pem", "key");
    writeFile(dir / "src" / "photos" / "server.ppk", "putty key");
    // zip and tar both run inside photos and pack ".", so their entries carry no leading folder
    // name and can be compared with photos itself.
    commandOutput("cd " + q(dir / "src" / "photos") + " && zip -qr " + q(root() / "photos.zip") + " . && tar czf " +
                  q(root() / "tree.tar.gz") + " .");
    ASSERT_TRUE(extractSavedArchive(root() / "photos.zip", false, "").ok);
    // diff prints nothing when the trees are equal, so the whole output is then the exit status
    // "0". A difference would appear in the failure message.
    EXPECT_EQ(commandOutput("diff -r " + q(dir / "src" / "photos") + " " + q(root() / "photos") + "; echo $?"), "0\n");
    // Key files are closed to group and others, whether it is the PrivateKeys folder or the .ppk
    // extension that marks them. An ordinary file gets 0644.
    EXPECT_EQ(modeOf(root() / "photos" / "PrivateKeys" / "id.pem"), 0600u);
    EXPECT_EQ(modeOf(root() / "photos" / "server.ppk"), 0600u);
    EXPECT_EQ(modeOf(root() / "photos" / "a.txt"), 0644u);
    ASSERT_TRUE(extractSavedArchive(root() / "tree.tar.gz", true, "").ok);
    // Only the last extension is dropped for the target folder, so tree.tar.gz unpacks into a
    // folder named tree.tar.
    EXPECT_EQ(commandOutput("diff -r " + q(dir / "src" / "photos") + " " + q(root() / "tree.tar") + "; echo $?"), "0\n");
    EXPECT_EQ(modeOf(root() / "tree.tar" / "PrivateKeys" / "id.pem") & 077, 0u);
}

// Info-ZIP's traditional encryption: the right password opens it; a wrong one fails, and so
// does one that passes the one-byte header check, without touching the files it would replace.
TEST_F(SavedFileOperationsTest, PasswordArchivesNeedTheRightPasswordAndAWrongOneHarmsNothing) {
    writeFile(dir / "src" / "secret.txt", std::string(5000, 's'));
    commandOutput("cd " + q(dir / "src") + " && zip -q -P secret " + q(root() / "locked.zip") + " secret.txt");
    ASSERT_TRUE(ZipArchive::UnzipIsEncrypted((root() / "locked.zip").string()));
    // Passwords whose header check byte matches by chance, found once with the archive's header.
    std::string passing;
    // About one wrong password in 256 gets past a one-byte check, so 5000 guesses miss with a
    // chance of roughly 3 in a billion. The loop stops at the first hit.
    for (int i = 0; i < 5000 && passing.empty(); ++i) {
        const std::string guess = "guess" + std::to_string(i);
        // The probe folder is rebuilt for each guess, so files unpacked with one password cannot
        // affect the next.
        fs::remove_all(dir / "probe");
        fs::create_directories(dir / "probe");
        fs::copy_file(root() / "locked.zip", dir / "probe" / "locked.zip");
        ZipArchive zip;
        zip.UnzipOpenFile((dir / "probe" / "locked.zip").string(), guess);
        zip.UnzipFileTo((dir / "probe" / "locked").string(), true);
        zip.UnzipCloseFile();
        const std::string log = commandOutput("unzip -P " + guess + " -t " + q(dir / "probe" / "locked.zip") + " 2>&1");
        // The message from unzip decides: if it does not complain of an incorrect password, the
        // guess got past the header check and can fail only later, on the data.
        if (log.find("incorrect password") == std::string::npos) passing = guess;
    }
    // The file stands exactly where the archive would unpack its own secret.txt, so a damaged or
    // half-written result would be seen.
    writeFile(root() / "locked" / "secret.txt", "keep me");
    const std::string before = commandOutput("sha256sum < " + q(root() / "locked" / "secret.txt"));
    for (const std::string& wrong : {std::string("wrong"), passing}) {
        // Skipped when no guess got through; the expectation after the loop then reports that the
        // second case was not tested.
        if (wrong.empty()) continue;
        SCOPED_TRACE(wrong);
        EXPECT_FALSE(extractSavedArchive(root() / "locked.zip", false, wrong).ok);
        EXPECT_EQ(commandOutput("sha256sum < " + q(root() / "locked" / "secret.txt")), before);
    }
    EXPECT_FALSE(passing.empty()) << "no password passing the header check was found";
    // With the right password the file that was there is replaced, so the wrong ones failed
    // because of the password and not because the name was taken.
    EXPECT_TRUE(extractSavedArchive(root() / "locked.zip", false, "secret").ok);
    EXPECT_EQ(readFile(root() / "locked" / "secret.txt"), std::string(5000, 's'));
}

TEST_F(SavedFileOperationsTest, TransitionArchiveHoldsTheShownEntriesByTheirFlags) {
    writeFile(root() / "a.txt", "a");
    writeFile(root() / "Docs" / "x" / "b.txt", "b");
    writeFile(root() / "Résumé ünï.txt", "non-ASCII");
    // A real folder with the same name as one of the special rows added below. It must be
    // archived, which shows that the flag on a row decides and not its name.
    writeFile(root() / "Cloud Files" / "real.txt", "a real folder of that name");
    fs::create_directories(root() / "Empty" / "Inner");
    fs::create_directory_symlink("Docs", root() / "DocsLink");
    writeFile(root() / "unreadable.txt", "u");
    DirItemList shown = {entry("a.txt"), entry("Docs", true), entry("Résumé ünï.txt"), entry("Cloud Files", true),
                         entry("Empty", true), entry("DocsLink", true), entry("unreadable.txt")};
    for (const auto& [name, flag] : std::vector<std::pair<std::string, int>>{
             {"Shared with iTunes", 0}, {"Photo Library", 1}, {"Cloud Files", 2}}) {
        // The rows are folders by their flag but have nothing to archive as such. Two rows named
        // "Cloud Files" then exist in the list, one real and one special.
        auto pseudo = entry(name, true);
        (flag == 0 ? pseudo->isToiTunes : flag == 1 ? pseudo->isToPhotoLibrary : pseudo->isToiCloud) = true;
        shown.push_back(pseudo);
    }
    // CI runs as root, which reads any file: the failure is injected.
    ZipArchive::setReadFaultForTesting([](const std::string& file, int64_t offset) {
        // The hook returns an errno to make a read fail, or 0 to let it go on. Matching offset -1
        // makes it act on opening the file, before any data is read.
        return file.ends_with("unreadable.txt") && offset == -1 ? EACCES : 0;
    });
    const fs::path archive = dir / "tmp" / "TransitionSavedFiles.zip";
    fs::create_directories(archive.parent_path());
    writeFile(archive, "an older transfer");
    const ArchiveResult result = buildTransitionArchive(root(), shown, archive);
    // Cleared before the first assertion, because an early return would leave the fault in place
    // for later tests.
    ZipArchive::setReadFaultForTesting({});
    ASSERT_TRUE(result.ok);
    // One unreadable file does not fail the whole archive: the result stays ok and the file is
    // named here.
    EXPECT_EQ(result.leftOut, std::vector<std::string>{"unreadable.txt"});
    // An older file was at this path, and the finished archive must still be readable by its owner
    // alone.
    EXPECT_EQ(modeOf(archive), 0600u);

    // What the archive cannot hold is removed from the source first: the file left out and the
    // folders without files. The rest must match exactly.
    fs::remove(root() / "unreadable.txt");
    fs::remove_all(root() / "Empty");
    commandOutput("LC_ALL=C.UTF-8 unzip -q " + q(archive) + " -d " + q(dir / "out"));
    // diff follows links, so DocsLink in the source is compared by contents with the plain folder
    // that was unpacked.
    EXPECT_EQ(commandOutput("diff -r " + q(root()) + " " + q(dir / "out") + "; echo $?"), "0\n");
    const std::string names = commandOutput("LC_ALL=C.UTF-8 zipinfo -1 " + q(archive) + " | LC_ALL=C sort");
    // In byte order, capitals come before small letters. Files reached through DocsLink are stored
    // a second time under that name, which makes five entries.
    EXPECT_EQ(names, "Cloud Files/real.txt\nDocs/x/b.txt\nDocsLink/x/b.txt\nRésumé ünï.txt\na.txt\n");
    const std::string verbose = commandOutput("zipinfo -v " + q(archive));
    EXPECT_NE(verbose.find("There is no zipfile comment."), std::string::npos) << verbose;
    // Counts the matches of a line in the zipinfo report. Stepping on by one character from each
    // match is enough to find the next and to end the loop.
    const auto count = [&](const std::string& line) {
        std::size_t n = 0;
        for (auto at = verbose.find(line); at != std::string::npos; at = verbose.find(line, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("file security status:                           not encrypted"), 5u) << verbose;
    const std::size_t deflated = count("compression method:                             deflated");
    EXPECT_EQ(deflated, 5u) << verbose;
}

// Nothing to archive is not a failure: the result is ok and the file is an empty archive of 22
// bytes.
TEST_F(SavedFileOperationsTest, ARootWithOnlyAnEmptyFolderGivesAnArchiveWithoutEntries) {
    fs::create_directories(root() / "Empty");
    const fs::path archive = dir / "TransitionSavedFiles.zip";
    ASSERT_TRUE(buildTransitionArchive(root(), {entry("Empty", true)}, archive).ok);
    EXPECT_EQ(fs::file_size(archive), 22u);
}

// Docs holds a link to its parent: compressing it, adding it to an existing archive and the
// transition archive (written in a tmp folder a link reaches) all end, with whole archives, and
// no link leading out of the bound is followed.
TEST_F(SavedFileOperationsTest, ArchivesOfAFolderLinkedToItsParentEndAndKeepTheExistingArchive) {
    // documents is the bound passed to the archive makers, and files lies inside it. The tmp
    // folder and home-keychain lie outside it.
    const fs::path documents = root(), files = root() / "Files", tmp = dir / "tmp";
    writeFile(files / "Docs" / "big.bin", std::string(3 * 1024 * 1024, 'b'));
    // The target is read from the folder holding the link, so upd leads to files. That is inside
    // the bound, and a walk that followed it blindly would go Docs, upd, Docs, upd without end.
    fs::create_directory_symlink("..", files / "Docs" / "upd");
    writeFile(dir / "home-keychain" / "device.key", "key");
    fs::create_directory_symlink(dir / "home-keychain", files / "Docs" / "keys");
    fs::create_directories(tmp);
    fs::create_directory_symlink(tmp, files / "tmplink");
    const auto zipOk = [&](const fs::path& zip) {
        return commandOutput("unzip -tq " + q(zip) + " >/dev/null 2>&1; echo $?") == "0\n";
    };

    ASSERT_TRUE(compressFolderToZip(files, "Docs", documents).ok);
    EXPECT_TRUE(zipOk(files / "Docs.zip"));
    // The file can also be reached as upd/Docs/big.bin. A count of 1 shows that the folder was not
    // walked again through the link.
    EXPECT_EQ(commandOutput("zipinfo -1 " + q(files / "Docs.zip") + " | grep -c big.bin"), "1\n");
    EXPECT_EQ(commandOutput("zipinfo -1 " + q(files / "Docs.zip") + " | grep -c device.key"), "0\n");

    writeFile(files / "old.txt", "old");
    ASSERT_TRUE(addToArchive(files / "Archive.zip", files, {"old.txt"}, documents).ok);
    ASSERT_TRUE(addToArchive(files / "Archive.zip", files, {"Docs"}, documents).ok);
    EXPECT_TRUE(zipOk(files / "Archive.zip"));
    // grep -c counts the matching lines: one for the entry from the first call and one for the
    // file just added.
    EXPECT_EQ(commandOutput("zipinfo -1 " + q(files / "Archive.zip") + " | grep -c -e '^old.txt$' -e '^Docs/big.bin$'"), "2\n");

    // Asked to end part-way: the existing archive stays as it was and no copy is left beside it.
    const std::string before = readFile(files / "Archive.zip");
    platform::UIApplication::requestTermination();
    EXPECT_FALSE(addToArchive(files / "Archive.zip", files, {"Docs"}, documents).ok);
    EXPECT_FALSE(compressFolderToZip(files, "Docs", documents).ok);
    // The request is process-wide, so it is taken back at once; otherwise the transition archive
    // below would fail as well.
    platform::UIApplication::resetForTesting();
    EXPECT_EQ(readFile(files / "Archive.zip"), before);
    // rfind with position 0 tests the start of the name. A result of 0 would mean that a working
    // copy with this prefix was left behind.
    for (const auto& e : fs::directory_iterator(files)) EXPECT_NE(e.path().filename().string().rfind(".tw-zip-", 0), 0u);

    const fs::path transition = tmp / "TransitionSavedFiles.zip";
    // tmplink leads to the folder in which this very archive is being written. Since that folder
    // is outside the bound it is not entered, and the archive does not take itself in.
    ASSERT_TRUE(buildTransitionArchive(files, {entry("Docs", true), entry("tmplink", true)}, transition, documents).ok);
    EXPECT_TRUE(zipOk(transition));
    EXPECT_EQ(commandOutput("zipinfo -1 " + q(transition) + " | grep -c TransitionSavedFiles"), "0\n");
}

// A folder row that is a link leading out is no target for a move or a copy.
TEST_F(SavedFileOperationsTest, CopiesAndMovesNeverWriteThroughALinkLeadingOut) {
    const fs::path outside = dir / "outside";
    writeFile(outside / "seen.txt", "seen");
    fs::create_directory_symlink(outside, root() / "pics");
    writeFile(root() / "a.txt", "a");
    // The last argument is the bound. The row pics lies in root by name, but its files would be
    // written to the outside folder.
    EXPECT_EQ(moveSavedEntry(root(), "a.txt", root() / "pics", root()), SavedFileError::LeadsOut);
    EXPECT_EQ(copySavedFile(root() / "pics", "seen.txt", "copy.txt", root()), SavedFileError::LeadsOut);
    EXPECT_FALSE(fs::exists(outside / "a.txt"));
    EXPECT_FALSE(fs::exists(outside / "copy.txt"));
    EXPECT_EQ(readFile(root() / "a.txt"), "a");
}

TEST_F(SavedFileOperationsTest, FolderUploadsMakeFoldersFirstAndVisitEachFolderOnce) {
    writeFile(root() / "Docs" / "a.txt", "abc");
    fs::create_directories(root() / "Docs" / "e");
    fs::create_directory_symlink("..", root() / "Docs" / "up");
    writeFile(root() / "other.txt", "12345");
    const auto jobs = folderUploadJobs(root(), "Docs", "/srv/in");
    using A = TransferAction;
    // The folder listing decides the order inside Docs; the parent (through "up") comes once.
    std::vector<SavedUploadJob> sorted = jobs;
    ASSERT_FALSE(sorted.empty());
    // The job for the folder itself must come first, because the files below it need it on the
    // server.
    EXPECT_EQ(sorted.front(), (SavedUploadJob{A::MakeFolder, "Docs", "/srv/in", 0, ""}));
    // A multiset keeps repeats, so a folder or file queued twice would fail the comparison. A
    // plain set would hide it.
    std::multiset<std::string> seen;
    for (const auto& job : jobs) seen.insert(std::to_string(static_cast<int>(job.action)) + " " + job.path + " " + job.filename);
    // Each text is action, remote folder and name; 6 is making a folder and 10 sending a file.
    // Through "up" the walk reaches root and takes other.txt, but skips Docs, which it has already
    // visited.
    const std::multiset<std::string> expected = {
        "6 /srv/in Docs",     "6 /srv/in/Docs e",          "10 /srv/in/Docs a.txt",
        "6 /srv/in/Docs up",  "10 /srv/in/Docs/up other.txt",
    };
    EXPECT_EQ(seen, expected);
    for (const auto& job : jobs)
        if (job.filename == "other.txt") {
            EXPECT_EQ(job.size, 5);
            // The local path keeps the way through the link instead of the resolved one, in step
            // with the remote path /srv/in/Docs/up.
            EXPECT_EQ(job.localpath, (root() / "Docs" / "up" / "other.txt").string());
        }
}

TEST_F(SavedFileOperationsTest, UploadSizesAreSixtyFourBit) {
    fs::create_directories(root() / "Big");
    writeFile(root() / "Big" / "huge.bin", "");
    // This is 5 GiB, set without writing the bytes. Cut to 32 bits it would read as 1073741824,
    // just 1 GiB.
    fs::resize_file(root() / "Big" / "huge.bin", 5368709120ull);
    const auto jobs = folderUploadJobs(root(), "Big", "/");
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1].size, 5368709120ll);
    // The remote folder "/" already ends in a slash, so joining must give "/Big" and not "//Big".
    EXPECT_EQ(jobs[1].path, "/Big");
}

// A named pipe another program made among Saved Files has no writer: each reader of the screen's
// commands refuses it at once as a file it cannot read, never waiting for a writer.
TEST_F(SavedFileOperationsTest, EveryReaderRefusesANamedPipeAtOnce) {
    // One pipe for each kind of reader, named with the extension that the reader expects.
    const NamedPipe pipe(root() / "p.png");
    const NamedPipe zipPipe(root() / "p.zip");
    const NamedPipe tarPipe(root() / "p.tar");
    const struct {
        const char* what;
        const NamedPipe& pipe;
        std::function<bool()> refused;
    } readers[] = {
        {"copy", pipe, [&] { return copySavedFile(root(), "p.png", "copy.png") == SavedFileError::Failed; }},
        {"add to an archive", pipe,
         [&] {
             const auto r = addToArchive(root() / "a.zip", root(), {"p.png"});
             // A pipe among the selected names is reported as left out, the same way as a file
             // that cannot be read.
             return r.leftOut == std::vector<std::string>{"p.png"};
         }},
        {"mail attachment", pipe,
         [&] { return readMailAttachments({{"p.png", pipe.path()}}).unread == std::vector<std::string>{"p.png"}; }},
        {"the unzip's password check", zipPipe, [&] { return !ZipArchive::UnzipIsEncrypted(zipPipe.path()); }},
        {"unzip", zipPipe,
         [&] {
             ZipArchive zip;
             return !zip.UnzipOpenFile(zipPipe.path());
         }},
        {"untar", tarPipe, [&] { return !TARWrapper::unTARFile(tarPipe.path(), root().string()); }},
    };
    for (const auto& r : readers) {
        SCOPED_TRACE(r.what);
        // Starts as false and is set inside the timed call, so a reader that does not come back in
        // time also counts as not having refused.
        bool refused = false;
        EXPECT_TRUE(endsWithoutWaitingOn(r.pipe, [&] { refused = r.refused(); }));
        EXPECT_TRUE(refused);
    }
    // The refusal must come before the target is made, or an empty copy would stay behind.
    EXPECT_FALSE(fs::exists(root() / "copy.png"));
}

TEST_F(SavedFileOperationsTest, MailBodiesEscapeNamesAndPictureNamesGetTheirType) {
    // The link stands in single quotes, so a quote in the address has to become &#39; or it would
    // end the attribute early. The ampersand and angle brackets are escaped in the name for the
    // same reason.
    EXPECT_EQ(oneFileMailBody("<i>a&b.txt", "https://example.org/?a=1&b='2'", "Tidewater PRO"),
              "<b>&lt;i&gt;a&amp;b.txt</b> sent using <a href='https://example.org/?a=1&amp;b=&#39;2&#39;'>Tidewater "
              "PRO</a>.");
    EXPECT_EQ(manyFilesMailBody(3, "https://example.org/", "Tidewater PRO"),
              "3 Files sent using <a href='https://example.org/'>Tidewater PRO</a>.");
    const struct {
        const char* typed;
        bool png;
        const char* name;
    } pictures[] = {
        {"holiday", false, "holiday.jpg"},       {"holiday.JPEG", false, "holiday.JPEG"},
        {"holiday.jpg", true, "holiday.jpg.png"}, {"holiday.jpe", false, "holiday.jpe"},
        {"holiday.PNG", true, "holiday.PNG"},     {"v1.2", false, "v1.2.jpg"},
    };
    for (const auto& c : pictures) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(importedPictureName(c.typed, c.png), c.name);
    }
    EXPECT_EQ(importedVideoName("clip.MOV"), "clip.MOV");
    EXPECT_EQ(importedVideoName("clip"), "clip.mov");
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

// Saved Files in a real sandbox, with a folder row that leads out two ways: a link made in a
// shell, and one a stranger's archive kept as leading inside that moves up a folder re-aimed.
// Both end at the folder holding the home, where outside/secret must stay as it is.
class SavedFilesLinkOutTest : public SandboxTest {
protected:
    fs::path files() const { return platform::Sandbox::savedFiles(); }
    fs::path outside() const { return scratch_.path() / "outside"; }
    void SetUp() override {
        SandboxTest::SetUp();
        fs::create_directories(files());
        writeFile(outside() / "secret", "keep");
        writeFile(files() / "a.txt", "a");
        // The link leads to the scratch folder, so out/outside is the folder with the secret.
        fs::create_directory_symlink(scratch_.path(), files() / "out");
        const fs::path d = files() / "pack" / "a" / "b" / "c" / "d";
        fs::create_directories(d);
        // Read from d, four steps up pass c, b and a and end at pack, which is still inside Saved
        // Files. The link's text stays the same when d is moved, so its target changes with the
        // place of d.
        fs::create_directory_symlink("../../../..", d / "l");
        writeFile(d / "readme.txt", "readme");
        ASSERT_EQ(readFile(d / "l" / "a" / "b" / "c" / "d" / "readme.txt"), "readme");  // inside for now
        fs::path at = d;
        // Each round lifts d by one folder: pack/a/b/c, pack/a/b, pack/a, pack and then Saved
        // Files. From there the same four steps up end at the scratch folder, outside the sandbox.
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(moveSavedEntry(at.parent_path(), "d", at.parent_path().parent_path()), SavedFileError::None);
            at = at.parent_path().parent_path() / "d";
        }
        ASSERT_EQ(at, files() / "d");
    }
    // Counting the entries catches anything made or deleted there, and reading the secret catches
    // a change to it. Both are needed.
    bool outsideUntouched() const {
        int entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(outside())) ++entries;
        return entries == 1 && readFile(outside() / "secret") == "keep";
    }
};

TEST_F(SavedFilesLinkOutTest, EveryCommandThroughAFolderRowLeadingOutIsRefusedAndTouchesNothing) {
    const struct {
        const char* name;
        fs::path parent;  // the folder showing the row
        const char* row;
    } rows[] = {{"link made in a shell", files(), "out"}, {"link re-aimed by moves", files() / "d", "l"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path through = r.parent / r.row / "outside";  // a folder shown below the row
        // Only a path is asked about here; the calls after it show that each command makes the
        // check itself.
        EXPECT_TRUE(leadsOutOfDocuments(through));
        EXPECT_EQ(createSavedFile(through, "new.txt"), SavedFileError::LeadsOut);
        EXPECT_EQ(createSavedFile(through, "new.zip"), SavedFileError::LeadsOut);
        EXPECT_EQ(createSavedFolder(through, "made/deeper"), SavedFileError::LeadsOut);
        EXPECT_EQ(renameSavedEntry(through, "secret", "renamed"), SavedFileError::LeadsOut);
        EXPECT_EQ(copySavedFile(through, "secret", "copy"), SavedFileError::LeadsOut);
        EXPECT_EQ(removeSavedEntryChecked(through, "secret"), SavedFileError::LeadsOut);
        EXPECT_EQ(moveSavedEntry(files(), "a.txt", through), SavedFileError::LeadsOut);
        EXPECT_EQ(moveSavedEntry(through, "secret", files()), SavedFileError::LeadsOut);
        // The target, the folder above, is also beyond the link. A source and target that are both
        // outside are refused just the same.
        EXPECT_EQ(moveSavedEntry(through, "secret", through.parent_path()), SavedFileError::LeadsOut);  // Up a Folder

        // Here the archive itself would be written beyond the link, so the whole command fails. In
        // the next call the archive lies inside and only the selected row is refused.
        const ArchiveResult into = addToArchive(through / "A.zip", through, {"secret"});
        EXPECT_FALSE(into.ok);
        EXPECT_FALSE(into.ledOut.empty());
        const ArchiveResult of = addToArchive(r.parent / "B.zip", r.parent, {r.row});
        EXPECT_EQ(of.ledOut, std::vector<std::string>{r.row});
        EXPECT_EQ(commandOutput("zipinfo -1 " + q(r.parent / "B.zip") + " 2>/dev/null").find("secret"), std::string::npos);
        const ArchiveResult compressed = compressFolderToZip(r.parent, r.row);
        EXPECT_FALSE(compressed.ok);
        EXPECT_EQ(compressed.ledOut, std::vector<std::string>{r.row});
        // symlink_status looks at the name itself, so even a link left there that leads nowhere
        // would be found.
        EXPECT_FALSE(fs::exists(fs::symlink_status(r.parent / (std::string(r.row) + ".zip"))));
        const fs::path transition = scratch_.path() / "TransitionSavedFiles.zip";
        const ArchiveResult handed =
            buildTransitionArchive(r.parent, {entry(r.row, true)}, transition, platform::Sandbox::documents());
        // The transition archive differs from Compress: a refused row is named, but the result is
        // still ok and an empty archive is written.
        EXPECT_TRUE(handed.ok);
        EXPECT_EQ(handed.ledOut, std::vector<std::string>{r.row});
        EXPECT_EQ(fs::file_size(transition), 22u);  // no entries

        const std::string rel = fs::relative(r.parent / r.row, files()).string();
        std::vector<std::string> ledOut;
        EXPECT_TRUE(folderUploadJobs(files(), rel, "/srv", &ledOut).empty());
        EXPECT_EQ(ledOut, std::vector<std::string>{rel});

        // The row itself is Saved Files' own: deleting it removes the link, never what it leads to.
        EXPECT_TRUE(outsideUntouched());
    }
    // The walk of the folder holding the re-aimed link uploads its own file and never enters the link.
    std::vector<std::string> ledOut;
    const auto jobs = folderUploadJobs(files(), "d", "/srv", &ledOut);
    std::set<std::string> uploaded;
    for (const auto& job : jobs) uploaded.insert(job.filename);
    EXPECT_EQ(uploaded, (std::set<std::string>{"d", "readme.txt", "B.zip"}));  // B.zip: the archive made above
    // The path is given from Saved Files on, not from the uploaded folder, so the link l in d is
    // named "d/l".
    EXPECT_EQ(ledOut, std::vector<std::string>{"d/l"});
    // The parent lies inside and only the row is a link, so this delete is allowed, unlike the one
    // through the link above.
    EXPECT_EQ(removeSavedEntryChecked(files() / "d", "l"), SavedFileError::None);
    EXPECT_EQ(removeSavedEntryChecked(files(), "out"), SavedFileError::None);
    EXPECT_TRUE(outsideUntouched());
    EXPECT_EQ(readFile(files() / "a.txt"), "a");
}

// Every archive maker (Add to ZIP, Compress, the transition archive), shown a root or nested link
// to an outside file or folder, or a file swapped for such a link as it is about to be read,
// reads nothing outside: the entry is left out and named, and what is inside is archived.
TEST_F(SavedFilesLinkOutTest, NoArchiveReadsThroughALinkLeadingOut) {
    const fs::path documents = platform::Sandbox::documents();
    // The number of steps up depends on where the link lies: three from Saved Files itself, four
    // from within Box. Both forms end at the scratch folder.
    const struct {
        const char* link;    // below Saved Files
        const char* target;  // "" : a real file, swapped for a link to the secret as it is opened
    } links[] = {{"kf", "../../../outside/secret"},
                 {"kd", "../../../outside"},
                 {"Box/kf", "../../../../outside/secret"},
                 {"Box/kd", "../../../../outside"},
                 {"Box/swapped", ""}};
    enum Maker { addToZip, compress, transition };
    for (const auto& l : links) {
        for (Maker maker : {addToZip, compress, transition}) {
            SCOPED_TRACE(std::string(l.link) + (maker == addToZip ? " Add to ZIP" : maker == compress ? " Compress" : " transition"));
            // Box and the link are rebuilt for every maker, because the swapped case changes a
            // real file into a link while it runs.
            fs::remove_all(files() / "Box");
            writeFile(files() / "Box" / "in.txt", "in");
            const fs::path link = files() / l.link;
            fs::remove(link);
            if (*l.target) fs::create_symlink(l.target, link);
            else writeFile(link, "mine");
            // The hook is used to act at the right moment, not to fail: it swaps the file as it is
            // about to be opened and returns 0. The reader has to notice the link by itself, as
            // any check made earlier saw a plain file.
            ZipArchive::setReadFaultForTesting([&](const std::string& file, int64_t offset) {
                if (!*l.target && offset == -1 && file == link.string()) {
                    // The name has to be free first, since making a link does not replace an
                    // existing file.
                    fs::remove(link);
                    fs::create_symlink("../../../../outside/secret", link);
                }
                return 0;
            });
            // The row is the first part of the path: "Box/kf" gives Box, a folder with a link
            // inside, while "kf" gives the link itself.
            const std::string row = fs::path(l.link).begin()->string();
            const bool nested = row == "Box";
            ArchiveResult result;
            fs::path zip;
            if (maker == addToZip) {
                zip = files() / "A.zip";
                result = addToArchive(zip, files(), {row}, documents);
            } else if (maker == compress) {
                zip = files() / (row + ".zip");
                result = compressFolderToZip(files(), row, documents);
            } else {
                zip = scratch_.path() / "TransitionSavedFiles.zip";
                // is_directory follows links, so the row for kd is marked as a folder and the one
                // for kf as a file.
                result = buildTransitionArchive(files(), {entry(row, fs::is_directory(files() / row))}, zip, documents);
            }
            // The hook holds references to variables of this round, so it must be gone before they
            // are.
            ZipArchive::setReadFaultForTesting({});
            // Compress names entries from the compressed folder on, so Box/kf is reported as "kf".
            // The other two makers keep "Box/kf".
            const std::string named = maker == compress && nested ? fs::path(l.link).filename().string() : l.link;
            EXPECT_EQ(result.ledOut, std::vector<std::string>{named});
            EXPECT_TRUE(result.leftOut.empty());
            // With a link as the selected row nothing else is left to archive, so the result and
            // the listing are checked just for Box, where in.txt must remain.
            if (nested) {
                ASSERT_TRUE(result.ok);
                const std::string names = commandOutput("zipinfo -1 " + q(zip));
                EXPECT_EQ(names, maker == compress ? "in.txt\n" : "Box/in.txt\n");
            }
            // Looks for the secret's own text in the unpacked data, which also catches it under
            // another entry name. If no archive was made the count is 0 as well.
            EXPECT_EQ(commandOutput("unzip -p " + q(zip) + " 2>/dev/null | grep -c keep"), "0\n");
            // Removed so that the next round starts without an archive; Add to ZIP would otherwise
            // append to the old one.
            fs::remove(zip);
            fs::remove(link);
            EXPECT_TRUE(outsideUntouched());
        }
    }
}

// UnZip and UnTar read the archive itself through the door: one a link leading out stands for
// is not unpacked, and nothing is made for it.
TEST_F(SavedFilesLinkOutTest, NoArchiveIsUnpackedThroughALinkLeadingOut) {
    const fs::path elsewhere = scratch_.path() / "elsewhere";
    writeFile(elsewhere / "secret", "keep");
    commandOutput("cd " + q(elsewhere) + " && zip -q o.zip secret && tar -cf o.tar secret");
    // The first pair is written with its type so that the list has one; the second then follows
    // it.
    for (const auto& [name, tar] : {std::pair<std::string, bool>{"o.zip", false}, {"o.tar", true}}) {
        SCOPED_TRACE(name);
        fs::create_symlink("../../../elsewhere/" + name, files() / name);
        const ArchiveResult result = extractSavedArchive(files() / name, tar, "", platform::Sandbox::documents());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.ledOut, std::vector<std::string>{name});
        // Both names lose their extension and would unpack into "o", so one check serves both. The
        // folder must not be made even empty.
        EXPECT_FALSE(fs::exists(files() / "o"));
        fs::remove(files() / name);
    }
}

}  // namespace
}  // namespace tw::test
