/*
 * Checks that DocumentsDoor performs file operations beneath one folder and refuses any path that
 * resolves outside it, whether through a symbolic link or through "..". Each test builds a scratch
 * tree with a guarded neighbour folder, acts through the door and then confirms the neighbour is
 * unchanged. The whole suite runs twice, once with the forced walk and once without, and both must
 * give the same answers. Many calls return an error_code, so EXPECT_FALSE around them means
 * success, while for calls returning a descriptor or a list it means refusal.
 */
#include "platform/DocumentsDoor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "support/NamedPipe.h"
#include "support/TestSupport.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

// Documents with a folder beside it that must never be touched through the door.
struct DoorFixture {
    test::ScratchDir dir{"door"};
    // Documents sits two levels below the scratch root, so climbing one level out of it reaches
    // home and two levels reach the folder that holds outside.
    fs::path docs = dir / "home" / "Documents";
    fs::path outside = dir / "outside";

    DoorFixture() {
        fs::create_directories(docs / "Files" / "sub");
        fs::create_directories(outside);
        test::writeFile(outside / "secret", "keep");
        test::writeFile(docs / "Files" / "sub" / "inner.txt", "inner");
        fs::create_directory_symlink(outside, docs / "Files" / "out");          // made in a shell
        fs::create_directory_symlink("sub", docs / "Files" / "in");              // stays inside
        fs::create_directory_symlink(docs / "Files" / "sub", docs / "Files" / "abs");  // absolute text
        // From Files, the first ".." reaches Documents and the second reaches home, so resolution
        // has already left Documents before the last name is looked up.
        fs::create_directory_symlink("../../outside", docs / "Files" / "up");    // relative, out
    }
    // Compares the exact set of names as well as the content, so a planted file, a deletion and an
    // overwrite of secret all show up.
    bool outsideUntouched() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(outside)) names.insert(e.path().filename().string());
        return names == std::set<std::string>{"secret"} && test::readFile(outside / "secret") == "keep";
    }
};

// The parameter selects how paths are resolved: true forces the walk, false leaves the door's
// normal choice in place.
class DocumentsDoorTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { DocumentsDoor::forceWalkForTesting(GetParam()); }
    // The override is static and outlives the fixture, so it is switched off again for other tests
    // in the process.
    void TearDown() override { DocumentsDoor::forceWalkForTesting(false); }
};

TEST_P(DocumentsDoorTest, NothingResolvesOutsideWhateverThePathSays) {
    DoorFixture f;
    const DocumentsDoor door(f.docs);
    const struct {
        const char* path;
        int error;  // 0: opens
    } cases[] = {
        {"Files/sub/inner.txt", 0},
        {"Files/in/inner.txt", 0},                 // a link that stays inside is followed
        {"Files/../Files/sub/inner.txt", 0},
        {"Files/out/secret", EXDEV},               // a link made in a shell
        {"Files/up/secret", EXDEV},
        {"Files/abs/inner.txt", EXDEV},            // absolute link text, even to inside
        {"Files/../../outside/secret", EXDEV},     // ".." above Documents
        {"Files/in/../../../outside/secret", EXDEV},
    };
    // Each path is tried relative to Documents and then as an absolute path below it. Both must
    // give the same error, and leadsOut must be true exactly for the EXDEV cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::error_code ec;
        UniqueFd fd = door.openForReading(c.path, ec);
        EXPECT_EQ(ec.value(), c.error);
        EXPECT_EQ(static_cast<bool>(fd), c.error == 0);
        // The same path given absolute.
        fd = door.openForReading(f.docs / c.path, ec);
        EXPECT_EQ(ec.value(), c.error);
        EXPECT_EQ(door.leadsOut(f.docs / c.path), c.error == EXDEV);
    }
    std::error_code ec;
    EXPECT_FALSE(door.openForReading(f.outside / "secret", ec));  // not below Documents at all
    EXPECT_TRUE(leadsOutError(ec));
    EXPECT_TRUE(door.leadsOut(f.outside));
    // A missing name does not hide the answer: below a link that leads out it still leads out,
    // while missing names below a real folder stay inside. Callers can therefore ask about a path
    // before creating it.
    EXPECT_TRUE(door.leadsOut(f.docs / "Files" / "out" / "not-yet"));
    EXPECT_FALSE(door.leadsOut(f.docs / "Files" / "not-yet" / "deeper"));
}

TEST_P(DocumentsDoorTest, WritesAndDeletesThroughALinkOutAreRefused) {
    DoorFixture f;
    const DocumentsDoor door(f.docs);
    const fs::path out = f.docs / "Files" / "out";
    std::error_code ec;
    EXPECT_FALSE(door.create(out / "new.txt", false, 0644, ec));
    EXPECT_TRUE(leadsOutError(ec));
    // The target exists here, so the refusal has to come before its content is changed;
    // outsideUntouched below checks that it still reads "keep".
    EXPECT_FALSE(door.create(out / "secret", true, 0644, ec));
    EXPECT_TRUE(leadsOutError(ec));
    EXPECT_TRUE(leadsOutError(door.makeFolder(out / "made")));
    EXPECT_TRUE(leadsOutError(door.remove(out / "secret")));
    EXPECT_TRUE(leadsOutError(door.removeAll(out / "secret")));
    // Rename and copy are each tried with the link on the source side and on the target side,
    // since checking one end alone would let a file be taken out or planted.
    EXPECT_TRUE(leadsOutError(door.rename(f.docs / "Files" / "sub" / "inner.txt", out / "moved.txt")));
    EXPECT_TRUE(leadsOutError(door.rename(out / "secret", f.docs / "Files" / "stolen")));
    EXPECT_TRUE(leadsOutError(door.copyFile(out / "secret", f.docs / "Files" / "copied")));
    EXPECT_TRUE(leadsOutError(door.copyFile(f.docs / "Files" / "sub" / "inner.txt", out / "copied")));
    EXPECT_FALSE(door.list(out, ec));
    EXPECT_TRUE(leadsOutError(ec));
    EXPECT_TRUE(f.outsideUntouched());
    // A refused copy must not leave an empty or partial target inside Documents either.
    EXPECT_FALSE(fs::exists(f.docs / "Files" / "copied"));

    // The link itself is an entry of Documents: deleting it removes the link, never its target.
    EXPECT_FALSE(door.removeAll(out));
    // symlink_status looks at the link itself. A plain exists would follow it and find the outside
    // folder, or miss a link left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(out)));
    EXPECT_TRUE(f.outsideUntouched());
}

TEST_P(DocumentsDoorTest, ALinkReAimedByAMoveIsJudgedWhereItNowLeads) {
    DoorFixture f;
    const DocumentsDoor door(f.docs);
    // As an unpacked archive leaves it: the link leads to the unpacked folder itself.
    const fs::path pack = f.docs / "Files" / "pack";
    fs::create_directories(pack / "a" / "b" / "c" / "d");
    // Four steps up from d pass c, b and a and end at pack, so at this depth the link stays inside
    // Documents.
    fs::create_directory_symlink("../../../..", pack / "a" / "b" / "c" / "d" / "l");
    test::writeFile(pack / "a" / "b" / "c" / "d" / "readme.txt", "readme");
    EXPECT_FALSE(door.leadsOut(pack / "a" / "b" / "c" / "d" / "l"));
    // Up a folder four times: d ends in Files and l now names the folder holding Documents' parent.
    fs::path d = pack / "a" / "b" / "c" / "d";
    // Each pass lifts d by one level: pack/a/b/d, pack/a/d, pack/d, then Files/d. The link text
    // never changes, but from Files/d the four steps pass Files, Documents and home and end at the
    // scratch root, where outside lies. A verdict reached before the moves would now be wrong.
    for (int i = 0; i < 4; ++i) {
        const fs::path up = d.parent_path().parent_path() / "d";
        ASSERT_FALSE(door.rename(d, up));
        d = up;
    }
    EXPECT_EQ(d, f.docs / "Files" / "d");
    const fs::path l = d / "l";
    EXPECT_TRUE(door.leadsOut(l));
    std::error_code ec;
    EXPECT_FALSE(door.create(l / "outside" / "planted", false, 0644, ec));
    EXPECT_TRUE(leadsOutError(ec));
    EXPECT_TRUE(leadsOutError(door.remove(l / "outside" / "secret")));
    EXPECT_TRUE(f.outsideUntouched());

    auto entries = door.list(d, ec);
    ASSERT_TRUE(entries);
    // Counts the matches so that a listing without l fails, instead of skipping every check in the
    // loop.
    int seen = 0;
    for (const auto& e : *entries) {
        if (e.name != "l") continue;
        ++seen;
        // A link leading out is listed as a link and not as a folder, so a caller that descends
        // into folders has no reason to enter it.
        EXPECT_TRUE(e.isLink);
        EXPECT_TRUE(e.leadsOut);
        EXPECT_FALSE(e.isFolder);
    }
    EXPECT_EQ(seen, 1);
}

TEST_P(DocumentsDoorTest, AWalkReportsLinksAndNeverGoesThroughThem) {
    DoorFixture f;
    const DocumentsDoor door(f.docs);
    std::set<std::string> seen, out;
    EXPECT_FALSE(door.walk(f.docs / "Files", [&](const fs::path& rel, const DoorEntry& e) {
        seen.insert(rel.string());
        if (e.leadsOut) out.insert(rel.string());
        return true;
    }));
    // Names are relative to the folder where the walk starts. "in" is present but "in/inner.txt"
    // is not, which shows that even a link staying inside is reported and not entered.
    EXPECT_EQ(seen, (std::set<std::string>{"sub", "sub/inner.txt", "out", "in", "abs", "up"}));
    // "abs" counts as leading out although it names sub, because its text is absolute; this agrees
    // with the EXDEV that opening through it gives.
    EXPECT_EQ(out, (std::set<std::string>{"out", "abs", "up"}));
}

TEST_P(DocumentsDoorTest, CreatesRenamesAndRemovesBeneath) {
    DoorFixture f;
    const DocumentsDoor door(f.docs);
    const fs::path files = f.docs / "Files";
    EXPECT_FALSE(door.makeFolder(files / "in" / "made"));  // through a link that stays inside
    EXPECT_TRUE(fs::is_directory(files / "sub" / "made"));
    std::error_code ec;
    {
        // The inner scope closes the descriptor before the file is created again and copied below.
        UniqueFd fd = door.create(files / "sub" / "made" / "a.txt", false, 0644, ec);
        ASSERT_TRUE(fd);
        ASSERT_EQ(::write(fd.get(), "abc", 3), 3);
    }
    EXPECT_FALSE(door.create(files / "sub" / "made" / "a.txt", false, 0644, ec));
    EXPECT_EQ(ec, std::errc::file_exists);
    EXPECT_FALSE(door.copyFile(files / "sub" / "made" / "a.txt", files / "b.txt"));
    EXPECT_EQ(test::readFile(files / "b.txt"), "abc");
    // Without the third argument a rename refuses an existing target and leaves both files alone;
    // passing true allows the replacement.
    EXPECT_EQ(door.rename(files / "b.txt", files / "sub" / "made" / "a.txt"), std::errc::file_exists);
    EXPECT_FALSE(door.rename(files / "b.txt", files / "sub" / "made" / "a.txt", true));
    struct stat st {};
    // stat follows the link and sees the folder sub, while lstat describes the link itself.
    EXPECT_FALSE(door.stat(files / "in", st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(door.lstat(files / "in", st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // sub still holds inner.txt and the folder made, so this also covers deleting a tree that is
    // not empty.
    EXPECT_FALSE(door.removeAll(files / "sub"));
    EXPECT_FALSE(fs::exists(files / "sub"));
    EXPECT_TRUE(f.outsideUntouched());
}

TEST_P(DocumentsDoorTest, AFolderHeldOpenKeepsItsStepsBeneath) {
    DoorFixture f;
    const DocumentsDoor door(f.docs);
    std::error_code ec;
    // Reached through a link leading out, the folder is refused before anything is held.
    for (const char* out : {"Files/out", "Files/up", "Files/abs", "Files/../../outside"}) {
        SCOPED_TRACE(out);
        door.folder(f.docs / out, ec);
        EXPECT_TRUE(leadsOutError(ec));
    }
    const fs::path source = f.dir / "download.tmp";
    test::writeFile(source, "bytes");
    // ec still holds the last refusal from the loop, so the check below also requires a successful
    // call to clear it. The returned door takes names relative to the held folder, which is sub,
    // reached through the link.
    const DocumentsDoor folder = door.folder(f.docs / "Files" / "in", ec);  // a link that stays inside
    ASSERT_FALSE(ec);
    EXPECT_EQ(folder.remove("a.part"), std::errc::no_such_file_or_directory);  // nothing there yet
    // The source lies outside Documents: copyFileIn confines just the destination. Copying to
    // a.part and then renaming with replacement means a.txt appears under its name with its
    // content complete.
    EXPECT_FALSE(folder.copyFileIn(source, "a.part", CopySync::unsynced));
    EXPECT_FALSE(folder.rename("a.part", "a.txt", true));
    EXPECT_EQ(test::readFile(f.docs / "Files" / "sub" / "a.txt"), "bytes");
    // The folder was opened through "in" but is addressed here by its real path, so absolute names
    // are accepted when they lie beneath the held folder.
    EXPECT_FALSE(folder.rename(f.docs / "Files" / "sub" / "a.txt", f.docs / "Files" / "sub" / "b.txt"));
    EXPECT_EQ(test::readFile(f.docs / "Files" / "sub" / "b.txt"), "bytes");
    // Names that lead out of the held folder, by a link made in it or by "..", are refused.
    fs::create_directory_symlink(f.outside, f.docs / "Files" / "sub" / "away");
    EXPECT_TRUE(leadsOutError(folder.copyFileIn(source, "away/planted")));
    EXPECT_TRUE(leadsOutError(folder.remove("away/secret")));
    EXPECT_TRUE(leadsOutError(folder.rename("b.txt", "away/moved.txt")));
    EXPECT_TRUE(leadsOutError(folder.copyFileIn(source, "../../../outside/planted")));
    // An absolute target outside is refused just like a relative one, and b.txt must keep its
    // place and content.
    EXPECT_TRUE(leadsOutError(folder.rename("b.txt", f.outside / "moved.txt")));
    EXPECT_TRUE(f.outsideUntouched());
    EXPECT_EQ(test::readFile(f.docs / "Files" / "sub" / "b.txt"), "bytes");
}

TEST_P(DocumentsDoorTest, AFileMovedInReplacesItsTargetOrStaysWhereItWas) {
    DoorFixture f;
    std::error_code ec;
    // The door for Documents is a temporary that is gone after this statement, so the held folder
    // has to work without it.
    const DocumentsDoor folder = DocumentsDoor(f.docs).folder(f.docs / "Files" / "sub", ec);
    ASSERT_FALSE(ec);
    fs::create_directory_symlink(f.outside, f.docs / "Files" / "sub" / "away");
    fs::create_directory(f.dir / "a folder");
    fs::create_symlink(f.outside / "secret", f.dir / "a link");
    const struct {
        const char* to;
        fs::path source;  // beside Documents, on its file system unless said
        int error;        // 0: moved
    } cases[] = {
        {"new.txt", f.dir / "download.tmp", 0},
        {"inner.txt", f.dir / "download.tmp", 0},  // the old file is replaced
        {"away/planted", f.dir / "download.tmp", EXDEV},
        {"../../../outside/planted", f.dir / "download.tmp", EXDEV},
        {"folder.txt", f.dir / "a folder", EINVAL},
        {"linked.txt", f.dir / "a link", EINVAL},  // never the file it names
        {"shm.txt", fs::path("/dev/shm") / ("tw-door-" + std::to_string(::getpid())), EXDEV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        // A rename cannot cross file systems, which is the EXDEV expected here. The case is
        // skipped where /dev/shm is missing or shares a device with Documents. The process id in
        // the name keeps simultaneous runs apart.
        if (c.source.parent_path() == "/dev/shm") {
            struct stat a {}, b {};
            if (::stat("/dev/shm", &a) != 0 || ::stat(f.docs.c_str(), &b) != 0 || a.st_dev == b.st_dev) continue;
        }
        // A successful move uses up download.tmp, so it is written again when missing.
        // symlink_status makes a link count as present, so the write does not go through it into
        // the guarded file.
        if (!fs::exists(fs::symlink_status(c.source))) test::writeFile(c.source, "bytes");
        const fs::path target = (f.docs / "Files" / "sub" / c.to).lexically_normal();
        EXPECT_EQ(folder.moveFileIn(c.source, c.to).value(), c.error);
        if (c.error == 0) {
            EXPECT_EQ(test::readFile(target), "bytes");
            EXPECT_FALSE(fs::exists(c.source));
        } else {
            // A refused move must leave the source in place, and a link as a source must itself
            // still be there.
            EXPECT_TRUE(fs::exists(fs::symlink_status(c.source)));  // nothing moved
            EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
        }
        // This source lies outside the scratch folder, so it is removed by hand.
        if (c.source.parent_path() == "/dev/shm") fs::remove(c.source);
    }
    EXPECT_TRUE(f.outsideUntouched());
}

TEST_P(DocumentsDoorTest, APathGivenThroughTheFoldersRealPlaceResolves) {
    DoorFixture f;
    fs::create_directory_symlink(f.dir / "home", f.dir / "linked");
    // The door is opened through the link "linked", yet it must accept both the real path of
    // Documents and the path through the link, and still refuse the neighbour folder.
    const DocumentsDoor door(f.dir / "linked" / "Documents");
    std::error_code ec;
    EXPECT_TRUE(door.openForReading(f.docs / "Files" / "sub" / "inner.txt", ec));
    EXPECT_TRUE(door.openForReading(f.dir / "linked" / "Documents" / "Files" / "sub" / "inner.txt", ec));
    EXPECT_FALSE(door.openForReading(f.outside / "secret", ec));
    EXPECT_TRUE(leadsOutError(ec));
}

// Every writer of a log or an upload opens here: a plain file beneath Documents, or one made there.
// A link leading out is refused whether its target exists or not, and anything else at the name is
// refused at once, a named pipe without a reader too, instead of the open waiting for one.
TEST_P(DocumentsDoorTest, AFileOpenedForWritingIsAPlainFileBeneathAndNeverWaited) {
    DoorFixture f;
    const DocumentsDoor door(f.docs);
    const fs::path files = f.docs / "Files";
    test::writeFile(files / "log", "one\n");
    fs::create_symlink(f.outside / "secret", files / "to-secret");
    // The target does not exist, so an open with O_CREAT that followed this link would create
    // "made" outside; the check of the neighbour folder would catch that.
    fs::create_symlink(f.outside / "made", files / "to-missing");
    const test::NamedPipe pipe(files / "pipe");
    const struct {
        const char* name;
        int error;  // 0: opens
    } cases[] = {
        {"log", 0},           {"new", 0},          {"in/inner.txt", 0}, {"to-secret", EXDEV},
        {"to-missing", EXDEV}, {"out/secret", EXDEV}, {"pipe", EINVAL},   {"sub", EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Made before the open so that an open stuck on the pipe can be told from one refused at
        // once: answered() must stay false.
        test::ReaderAfterDeadline reader(pipe);
        // O_APPEND keeps what a file already holds and O_CREAT makes the missing one, which gives
        // "one\ntwo\n" in log, "two\n" in new and "innertwo\n" in the file reached through "in".
        UniqueFd fd = door.openForWriting(files / c.name, O_WRONLY | O_APPEND | O_CREAT, 0644, ec);
        EXPECT_FALSE(reader.answered()) << "the open waited for the pipe's reader";
        EXPECT_EQ(ec.value(), c.error);
        EXPECT_EQ(static_cast<bool>(fd), c.error == 0);
        if (fd) { EXPECT_EQ(::write(fd.get(), "two\n", 4), 4); }
    }
    EXPECT_EQ(test::readFile(files / "log"), "one\ntwo\n");
    EXPECT_EQ(test::readFile(files / "new"), "two\n");
    EXPECT_EQ(test::readFile(files / "sub" / "inner.txt"), "innertwo\n");
    EXPECT_TRUE(f.outsideUntouched());

    // With a reader there the pipe opens, and is still refused and never written; O_TRUNC cuts
    // only a plain file.
    const UniqueFd other(::open(pipe.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // With a reader present, an open for writing no longer waits or fails by itself, so the
    // refusal has to come from the door checking what kind of file it is. O_NONBLOCK lets this end
    // open without a writer.
    ASSERT_TRUE(other);
    std::error_code ec;
    EXPECT_FALSE(door.openForWriting(pipe.path(), O_WRONLY | O_TRUNC, 0, ec));
    EXPECT_EQ(ec.value(), EINVAL);
    char byte;
    // With nothing written, read returns 0 when no writer is left or -1 when it would block; a
    // positive count would mean a byte got through.
    EXPECT_LE(::read(other.get(), &byte, 1), 0);  // nothing came
    EXPECT_TRUE(door.openForWriting(files / "log", O_WRONLY | O_TRUNC, 0, ec));
    EXPECT_EQ(test::readFile(files / "log"), "");
    EXPECT_TRUE(fs::is_fifo(pipe.path()));
}

// The bool picks the resolution: false runs as Openat2 and true as NoFollowWalk, so a failing test
// name tells which of them disagrees.
INSTANTIATE_TEST_SUITE_P(Resolution, DocumentsDoorTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "NoFollowWalk" : "Openat2"; });

}  // namespace
}  // namespace tw::platform
