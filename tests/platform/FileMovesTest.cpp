/*
 * Exercises moves and copies that must refuse an occupied target, using real files in scratch
 * folders. Tables of cases pair a starting layout with the errno value expected, and after each
 * call both ends are inspected: a refusal leaves source and target as they were, a success leaves
 * the content only where it belongs. Three routes are covered: a plain rename, a real second file
 * system, and a rename made to fail by an injected error. That injected error outlives the call it
 * is meant for, so each test sets it just before the move and puts it back to 0 right after.
 */
#include "platform/FileMoves.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type, so a
// regular file with mode 0100640 gives 0640. stat follows links, so for a link this is the mode of
// its target.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Leftovers of a move or copy: anything but the named entries.
int entriesIn(const fs::path& folder) {
    // Counts direct children only: the iterator skips the dot entries and does not descend, so a
    // folder with content inside counts as one.
    int n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

TEST(FileMoves, AMoveNeverReplacesAnExistingTarget) {
    test::ScratchDir dir("moves");
    // The occupied target is a plain file in both refused cases, so a folder source meets an entry
    // of another kind and must still report EEXIST.
    const struct {
        const char* name;
        bool targetExists;
        bool folder;
        int error;  // 0 moved
    } cases[] = {
        {"file to a new name", false, false, 0},
        {"file onto a file", true, false, EEXIST},
        {"folder to a new name", false, true, 0},
        {"folder onto a file", true, true, EEXIST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both names are cleared because the case before left one or both behind; remove_all
        // accepts a path that does not exist.
        fs::remove_all(dir / "from");
        fs::remove_all(dir / "to");
        if (c.folder) {
            fs::create_directories(dir / "from");
            test::writeFile(dir / "from" / "inner.txt", "inner");
        } else {
            test::writeFile(dir / "from", "source");
        }
        if (c.targetExists) test::writeFile(dir / "to", "keep me");
        const auto ec = moveItemNoReplace(dir / "from", dir / "to");
        EXPECT_EQ(ec.value(), c.error);
        // A refusal has to leave both sides in place: the source still there and the target with
        // its old bytes.
        if (c.error) {
            EXPECT_TRUE(fs::exists(dir / "from"));
            EXPECT_EQ(test::readFile(dir / "to"), "keep me");
        } else {
            EXPECT_FALSE(fs::exists(dir / "from"));
            EXPECT_EQ(test::readFile(c.folder ? dir / "to" / "inner.txt" : dir / "to"), c.folder ? "inner" : "source");
        }
    }
    // The target name is free here, so the error can come only from the absent source.
    EXPECT_EQ(moveItemNoReplace(dir / "missing", dir / "x").value(), ENOENT);
}

TEST(FileMoves, AMoveToAnotherFileSystemCopiesWithoutReplacing) {
    test::ScratchDir dir("moves");
    const fs::path shm = "/dev/shm";
    struct stat a {}, b {};
    // A rename works only within one file system, so the two folders must have different device
    // numbers. Where /dev/shm is absent or on the same device there is nothing to test, and
    // skipping here happens before anything is created outside the scratch folder.
    if (::stat(dir.path().c_str(), &a) != 0 || ::stat(shm.c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";
    // The process id in the name keeps two runs at the same time from sharing this folder.
    const fs::path other = shm / ("tw-moves-" + std::to_string(::getpid()));
    fs::create_directories(other);

    // The whole 300000 bytes are compared afterwards, so a copy that stopped early would show. The
    // mode is set by chmod because a mode given at creation would be narrowed by the umask.
    test::writeFile(dir / "big.bin", std::string(300000, 'b'));
    ::chmod((dir / "big.bin").c_str(), 0640);
    // An error_code converts to true when it holds an error, so EXPECT_FALSE here means the move
    // succeeded.
    EXPECT_FALSE(moveItemNoReplace(dir / "big.bin", other / "big.bin"));
    EXPECT_FALSE(fs::exists(dir / "big.bin"));
    EXPECT_EQ(test::readFile(other / "big.bin"), std::string(300000, 'b'));
    EXPECT_EQ(modeOf(other / "big.bin"), 0640u);

    test::writeFile(dir / "again.bin", "new");
    test::writeFile(other / "again.bin", "old");
    EXPECT_EQ(moveItemNoReplace(dir / "again.bin", other / "again.bin").value(), EEXIST);
    EXPECT_EQ(test::readFile(dir / "again.bin"), "new");
    EXPECT_EQ(test::readFile(other / "again.bin"), "old");
    // The two are big.bin from the first move and again.bin written by the test; a partial copy
    // left by the refused move would make three.
    EXPECT_EQ(entriesIn(other), 2);  // no temporary left behind

    // The file sits one level below the moved folder, so the move has to carry nested folders and
    // not just direct children.
    fs::create_directories(dir / "folder" / "sub");
    test::writeFile(dir / "folder" / "sub" / "b.txt", "b");
    EXPECT_FALSE(moveItemNoReplace(dir / "folder", other / "folder"));
    EXPECT_FALSE(fs::exists(dir / "folder"));
    EXPECT_EQ(test::readFile(other / "folder" / "sub" / "b.txt"), "b");
    // This folder lies outside the scratch folder, so the test removes it itself.
    fs::remove_all(other);
}

// The same guards whether or not the copy is synced (a download into Saved Files is not).
TEST(FileMoves, ACopyGoesOnlyIntoANewFile) {
    for (const CopySync sync : {CopySync::synced, CopySync::unsynced}) {
        SCOPED_TRACE(sync == CopySync::synced ? "synced" : "unsynced");
        // Created inside the loop because b.txt must be absent when the first copy runs; left from
        // the synced pass it would turn the second pass's success into EEXIST.
        test::ScratchDir dir("copies");
        test::writeFile(dir / "a.txt", "bytes");
        ::chmod((dir / "a.txt").c_str(), 0600);
        EXPECT_FALSE(copyFileExclusive(dir / "a.txt", dir / "b.txt", sync));
        EXPECT_EQ(test::readFile(dir / "b.txt"), "bytes");
        EXPECT_EQ(modeOf(dir / "b.txt"), 0600u);
        // Unlike a move, a copy leaves its source readable with the same bytes.
        EXPECT_EQ(test::readFile(dir / "a.txt"), "bytes");

        test::writeFile(dir / "c.txt", "keep");
        EXPECT_EQ(copyFileExclusive(dir / "a.txt", dir / "c.txt", sync).value(), EEXIST);
        EXPECT_EQ(test::readFile(dir / "c.txt"), "keep");
        // A link at the target is not followed.
        fs::create_symlink(dir / "elsewhere.txt", dir / "link.txt");
        EXPECT_EQ(copyFileExclusive(dir / "a.txt", dir / "link.txt", sync).value(), EEXIST);
        // The link dangles, and exists follows links, so false here shows that no file was created
        // through it.
        EXPECT_FALSE(fs::exists(dir / "elsewhere.txt"));

        fs::create_directories(dir / "folder");
        EXPECT_EQ(copyFileExclusive(dir / "folder", dir / "folder-copy", sync).value(), EISDIR);
        EXPECT_EQ(copyFileExclusive(dir / "missing", dir / "m", sync).value(), ENOENT);
        // The refused calls must not leave an empty target either, which would happen if the
        // target were created before the source was checked.
        EXPECT_FALSE(fs::exists(dir / "folder-copy"));
        EXPECT_FALSE(fs::exists(dir / "m"));
    }
}

// The rename fails as it would between file systems (EXDEV) or where the no-replace flag is
// unknown (EINVAL): the fallbacks still never replace, and a folder never goes into itself.
TEST(FileMoves, FallbacksAfterAFailedRenameNeverReplace) {
    test::ScratchDir dir("moves");
    // The eight rows are the two injected errors, each with a file and a folder, each onto a free
    // and a taken name.
    const struct {
        int injected;
        bool folder;
        bool targetExists;
        int error;  // 0 moved
    } cases[] = {
        {EXDEV, false, false, 0},  {EXDEV, false, true, EEXIST}, {EXDEV, true, false, 0},
        {EXDEV, true, true, EEXIST}, {EINVAL, false, false, 0}, {EINVAL, false, true, EEXIST},
        {EINVAL, true, false, 0},  {EINVAL, true, true, EEXIST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.injected) + (c.folder ? " folder" : " file") + (c.targetExists ? " onto" : ""));
        fs::remove_all(dir / "from");
        fs::remove_all(dir / "to");
        if (c.folder) {
            fs::create_directories(dir / "from" / "sub");
            test::writeFile(dir / "from" / "sub" / "inner.txt", "inner");
            // The link text is relative, so it still points inside the folder after the move. The
            // check below reads the text itself, since a move that replaced the link by a copy of
            // inner.txt would give the same bytes when read.
            fs::create_symlink("sub/inner.txt", dir / "from" / "link");
        } else {
            test::writeFile(dir / "from", "from");
        }
        if (c.targetExists) test::writeFile(dir / "to", "old");
        injectMoveRenameErrorForTesting(c.injected);
        const auto ec = moveItemNoReplace(dir / "from", dir / "to");
        // Reset before the checks, so that the following pass and later tests start with a real
        // rename.
        injectMoveRenameErrorForTesting(0);
        EXPECT_EQ(ec.value(), c.error);
        if (c.error) {
            EXPECT_EQ(test::readFile(dir / "to"), "old");
            EXPECT_TRUE(fs::exists(dir / "from"));
        } else {
            EXPECT_FALSE(fs::exists(dir / "from"));
            EXPECT_EQ(test::readFile(c.folder ? dir / "to" / "sub" / "inner.txt" : dir / "to"), c.folder ? "inner" : "from");
            if (c.folder) { EXPECT_EQ(fs::read_symlink(dir / "to" / "link"), "sub/inner.txt"); }
        }
        // A refusal leaves from and to, hence 2; a success leaves only to, hence 1. A temporary
        // placed beside them would raise the count.
        EXPECT_EQ(entriesIn(dir.path()), c.error ? 2 : 1);  // no temporary left behind
    }
}

TEST(FileMoves, AFolderIsNeverMovedIntoItself) {
    test::ScratchDir dir("moves");
    fs::create_directories(dir / "a" / "b");
    // With 0 the real rename is tried, which the system itself refuses for a target below the
    // source. With EXDEV that answer never comes, so the fallback has to find out on its own
    // before it copies a folder into its own output.
    for (int injected : {0, EXDEV}) {
        SCOPED_TRACE(injected);
        injectMoveRenameErrorForTesting(injected);
        EXPECT_EQ(moveItemNoReplace(dir / "a", dir / "a" / "b" / "a").value(), EINVAL);
        injectMoveRenameErrorForTesting(0);
        EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
        // Not even an empty target folder may remain after the refusal.
        EXPECT_FALSE(fs::exists(dir / "a" / "b" / "a"));
    }
}

}  // namespace
}  // namespace tw::platform
