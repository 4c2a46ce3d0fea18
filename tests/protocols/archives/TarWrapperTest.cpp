/*
 * Unpacks real tar archives with TARWrapper and compares the tree that results with the one
 * expected. The archives come from the tar command or from short Python scripts, which can also
 * write members that are awkward to make on disk. unTARFile answers yes or no, while unTAR also
 * returns the names it left out. The output folder stands beside the archive and has its name
 * without the last extension. A refused member is skipped and named while the rest is unpacked,
 * whereas a damaged archive makes the call fail.
 */
#include "protocols/archives/TARWrapper.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "ZipTestTools.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using tw::TARWrapper;
using tw::test::quotedPath;
using tw::test::runCommand;
using tw::test::runPython;
using tw::test::ScratchDir;
using tw::test::treeOf;
using tw::test::writeFile;

namespace {

class TarWrapperTest : public ::testing::Test {
protected:
    ScratchDir dir{"tar"};
};

// The start of a Python script that writes an archive of plain members with add(name, data).
std::string tarMaker(const fs::path& archive, const char* mode) {
    // The script leaves t open: the caller appends its add lines and must end with t.close(),
    // which writes the end of the archive. The mode selects the compression, "w" for none or
    // "w:gz" for gzip. The path is put between single quotes and so must not contain one.
    return "import tarfile,io,os\n"
           "t=tarfile.open('" + archive.string() + "','" + mode + "')\n"
           "def add(name,data):\n"
           "  i=tarfile.TarInfo(name); i.size=len(data); t.addfile(i,io.BytesIO(data))\n";
}

}  // namespace

TEST_F(TarWrapperTest, GnuTarArchivesExtractByteIdentical) {
    fs::path src = dir / "src";
    fs::create_directories(src / "sub dir" / "deep");
    fs::create_directories(src / "empty");
    // The fixed seed gives the same bytes on every run.
    std::mt19937 gen(11);
    // Mostly compressible: compress(1) fails when its output would grow.
    std::string noise(20000, '\0');
    for (auto& c : noise) c = static_cast<char>(gen() & 0xff);
    writeFile(src / "noise.bin", noise);
    writeFile(src / "sub dir" / "deep" / "text.txt", std::string(300000, 't'));
    writeFile(src / "zero", "");
    fs::create_symlink("sub dir/deep/text.txt", src / "inner-link");
    // Set after the file is written, because writing would replace the time. The second entry is
    // the modification time, which is checked after unpacking.
    struct timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (src / "noise.bin").c_str(), times, 0), 0);

    struct Case {
        const char* archive;
        const char* flags;
        // Only the last extension is dropped, so gz.tar.gz goes to gz.tar and gz.tgz to gz, and
        // the rows do not share a folder. The name bz.TBZ2 shows that capitals are recognized too.
        const char* folder;
    };
    const Case cases[] = {
        {"plain.tar", "cf", "plain"},         {"gz.tar.gz", "czf", "gz.tar"},
        {"gz.tgz", "czf", "gz"},              {"bz.tar.bz2", "cjf", "bz.tar"},
        {"bz.TBZ2", "cjf", "bz"},             {"lzw.tar.Z", "cZf", "lzw.tar"},
        {"lzw.taz", "cZf", "lzw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        fs::path archive = dir / c.archive;
        // The archive path follows the flags directly because f, which takes it, is the last of
        // them. With -C and "." the members are stored relative to src.
        auto made = runCommand("tar -C " + quotedPath(src) + " -" + c.flags + " " + quotedPath(archive) + " .");
        ASSERT_EQ(made.status, 0) << made.output;
        ASSERT_TRUE(TARWrapper::unTARFile(archive.string()));
        fs::path out = dir / c.folder;
        // --no-dereference compares links as links, so inner-link has to come out as a link with
        // the same text and not as a copy of its target.
        auto diff = runCommand("diff -r --no-dereference " + quotedPath(src) + " " + quotedPath(out));
        EXPECT_EQ(diff.status, 0) << diff.output;
        // diff does not compare times, so the modification time needs its own check.
        struct stat st {};
        ASSERT_EQ(::stat((out / "noise.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
        EXPECT_TRUE(fs::is_directory(out / "empty"));
    }
}

TEST_F(TarWrapperTest, OtherNamesExtractNothingButMakeTheFolder) {
    writeFile(dir / "notes.txt", "not an archive");
    // The format is chosen by the file name, and .txt matches none, so the content is not unpacked
    // and the call still succeeds.
    EXPECT_TRUE(TARWrapper::unTARFile((dir / "notes.txt").string()));
    EXPECT_TRUE(fs::is_directory(dir / "notes"));
    EXPECT_TRUE(fs::is_empty(dir / "notes"));
}

TEST_F(TarWrapperTest, BrokenArchivesFail) {
    writeFile(dir / "junk.tar.gz", "this is not gzip data at all");
    EXPECT_FALSE(TARWrapper::unTARFile((dir / "junk.tar.gz").string()));
    // The output folder is there even though the unpack failed, so its presence says nothing about
    // success.
    EXPECT_TRUE(fs::is_directory(dir / "junk.tar"));

    fs::path src = dir / "src";
    fs::create_directories(src);
    std::string big(300000, 'b');
    writeFile(src / "big", big);
    ASSERT_EQ(runCommand("tar -C " + quotedPath(src) + " -czf " + quotedPath(dir / "cut.tgz") + " big").status, 0);
    std::string bytes = tw::test::readFile(dir / "cut.tgz");
    // The first half is still a valid start of a gzip stream, so the failure shows up only after
    // some data has been unpacked.
    writeFile(dir / "cut.tgz", bytes.substr(0, bytes.size() / 2));
    EXPECT_FALSE(TARWrapper::unTARFile((dir / "cut.tgz").string()));
    EXPECT_FALSE(TARWrapper::unTARFile((dir / "missing.tar").string()));
}

TEST_F(TarWrapperTest, HostileMembersWriteNothingOutside) {
    // GNU tar keeps "../" and "/" members with -P; Python's tarfile adds what needs no privilege
    // to make: a device, a FIFO, a set-id file, hard links out of the folder.
    fs::path root = dir / "root";
    fs::path work = root / "work";
    fs::create_directories(work / "w");
    writeFile(root / "up.txt", "up");
    writeFile(work / "w" / "in.txt", "in");
    fs::create_directory_symlink("/", work / "w" / "rootlink");
    fs::create_directory_symlink("..", work / "w" / "uplink");
    fs::path archive = root / "evil.tar";
    // tar runs in work/w, two levels below root, so "../../up.txt" finds root/up.txt and is stored
    // with the climb in its name. -P also keeps the leading slash of the absolute path. The two
    // links are stored as links, since tar does not follow them by default.
    auto made = runCommand("cd " + quotedPath(work / "w") + " && tar -cPf " + quotedPath(archive) + " ../../up.txt " +
                           quotedPath((work / "w" / "in.txt").string()) + " in.txt rootlink uplink");
    ASSERT_EQ(made.status, 0) << made.output;
    // Mode 'a' appends to the uncompressed archive, so these members come after those from tar.
    // Order matters: rootlink has been met before a member goes below it, and sneaky comes before
    // the dot it depends on.
    auto py = runPython(
        "import tarfile,io\n"
        "t=tarfile.open('" + archive.string() + "','a')\n"
        "def add(name,kind,data=b'',link='',mode=0o644):\n"
        "  i=tarfile.TarInfo(name); i.type=kind; i.linkname=link; i.mode=mode; i.size=len(data)\n"
        "  i.devmajor=1; i.devminor=3\n"
        "  t.addfile(i,io.BytesIO(data) if data else None)\n"
        "add('dev',tarfile.CHRTYPE)\n"
        "add('fifo',tarfile.FIFOTYPE)\n"
        "add('suid',tarfile.REGTYPE,b'x',mode=0o4755)\n"
        "add('hard',tarfile.LNKTYPE,link='../../up.txt')\n"
        "add('hardok',tarfile.LNKTYPE,link='in.txt')\n"
        "add('sneaky',tarfile.SYMTYPE,link='dot/..')\n"  // fine as text, out once dot exists
        "add('dot',tarfile.SYMTYPE,link='.')\n"
        "add('dot/through.txt',tarfile.REGTYPE,b'through')\n"
        "add('rootlink/tmp/escape.txt',tarfile.REGTYPE,b'esc')\n"
        "add('a/../../dotdot.txt',tarfile.REGTYPE,b'dd')\n"
        "add('long/' + 'n'*200 + '/' + 'm'*200,tarfile.REGTYPE,b'long')\n"
        "t.close()\n");
    ASSERT_EQ(py.status, 0) << py.output;

    // Taken once the archive exists, so that the difference afterwards holds just what the unpack
    // added.
    auto before = treeOf(root);
    tw::test::LogCapture log;
    const auto result = TARWrapper::unTAR(archive.string(), "");
    ASSERT_TRUE(result.ok);
    auto after = treeOf(root);
    std::map<std::string, std::string> added;
    for (const auto& [name, bytes] : after)
        if (!before.count(name)) added[name] = bytes;
    std::string outPath = (root / "evil").string();
    // Because the link rootlink is refused, the later member below it gets an ordinary folder, and
    // escape.txt lands in evil/rootlink/tmp instead of /tmp. dot is kept as a link, so
    // dot/through.txt is missing here: nothing is written through a link.
    std::map<std::string, std::string> expected = {
        {"evil/", ""},
        {"evil/in.txt", "in"},
        {"evil/hardok", "in"},
        {"evil/dot", "-> ."},
        {"evil/suid", "x"},
        {"evil/long/", ""},
        {"evil/long/" + std::string(200, 'n') + "/", ""},
        {"evil/long/" + std::string(200, 'n') + "/" + std::string(200, 'm'), "long"},
        {"evil/rootlink/", ""},
        {"evil/rootlink/tmp/", ""},
        {"evil/rootlink/tmp/escape.txt", "esc"},
        // the absolute member, made relative
        {"evil" + (work / "w").string() + "/", ""},
        {"evil" + (work / "w" / "in.txt").string(), "in"},
    };
    // The absolute member brings all its parent folders along. With work at /t/root/work, the loop
    // adds evil/t/root/work/, evil/t/root/ and evil/t/; the entry for w is already in the map.
    for (fs::path p = (work / "w").parent_path(); p != p.root_path(); p = p.parent_path())
        expected["evil" + p.string() + "/"] = "";
    EXPECT_EQ(added, expected);
    EXPECT_EQ(tw::test::readFile(root / "up.txt"), "up");
    // Something else may have left a file of this name in /tmp, so it counts only with this test's
    // content.
    EXPECT_FALSE(fs::exists("/tmp/escape.txt") && tw::test::readFile("/tmp/escape.txt") == "esc");
    // Each refusal is told: by name in the log, and in the count the person is shown.
    const std::vector<std::string> refused = {"../../up.txt", "rootlink", "uplink", "dev", "fifo", "hard",
                                              "dot/through.txt", "a/../../dotdot.txt", "sneaky"};
    // The order is part of the check. sneaky comes last although the archive has it before dot,
    // because its text leads out only once dot exists and so it is dropped at the end. In
    // a/../../dotdot.txt the first ".." cancels a and the second leaves the folder.
    EXPECT_EQ(result.leftOut, refused);
    for (const auto& name : refused) EXPECT_TRUE(log.contains("Left out of the unpack: " + name + ": ")) << name;

    struct stat st {};
    ASSERT_EQ(::stat((root / "evil" / "suid").c_str(), &st), 0);
    // The member was stored with mode 04755; its content is unpacked, but the set-id bits must be
    // gone.
    EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID), 0u);
}

TEST_F(TarWrapperTest, AnArchiveThatBreaksOffLeavesNoLinkLeadingOut) {
    // Each link stays inside by its text; together "sneaky" leads to the folder above. The
    // archive breaks off in the member after them.
    fs::path archive = dir / "cut.tar";
    // The two links and the header of big take 512 bytes each, so its data starts at 1536 and runs
    // for 300000 bytes. Cutting at 150000 therefore falls inside big, after both links have been
    // read in full.
    auto py = runPython(
        "import tarfile,io\n"
        "t=tarfile.open('" + archive.string() + "','w')\n"
        "def add(name,kind,data=b'',link=''):\n"
        "  i=tarfile.TarInfo(name); i.type=kind; i.linkname=link; i.size=len(data)\n"
        "  t.addfile(i,io.BytesIO(data) if data else None)\n"
        "add('dot',tarfile.SYMTYPE,link='.')\n"
        "add('sneaky',tarfile.SYMTYPE,link='dot/..')\n"
        "add('big',tarfile.REGTYPE,b'b'*300000)\n"
        "t.close()\n"
        "open('" + archive.string() + "','r+b').truncate(150000)\n");
    ASSERT_EQ(py.status, 0) << py.output;
    EXPECT_FALSE(TARWrapper::unTARFile(archive.string()));
    EXPECT_TRUE(fs::is_symlink(dir / "cut" / "dot"));
    // symlink_status looks at the link itself, so even a dangling one would be found. The links
    // must be checked on the failing path as well, not just after a complete unpack.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "cut" / "sneaky")));
}

// An unpack that writes nothing is an error: the output folder cannot be made (a file has its
// name), or every member is refused. A valid empty archive unpacks nothing and succeeds.
TEST_F(TarWrapperTest, AnUnpackThatWritesNothingFails) {
    writeFile(dir / "src" / "a.txt", "a");
    ASSERT_EQ(runCommand("tar -C " + quotedPath(dir / "src") + " -cf " + quotedPath(dir / "pack.tar") + " a.txt").status, 0);
    // pack.tar unpacks into a folder called pack, so a plain file of that name blocks it.
    writeFile(dir / "pack", "in the way");
    EXPECT_FALSE(TARWrapper::unTAR((dir / "pack.tar").string(), "").ok);
    EXPECT_EQ(tw::test::readFile(dir / "pack"), "in the way");

    auto py = runPython(
        "import tarfile,io\n"
        "t=tarfile.open('" + (dir / "refused.tar").string() + "','w')\n"
        "i=tarfile.TarInfo('../x.txt'); i.size=1; t.addfile(i,io.BytesIO(b'x'))\n"
        "t.close()\n"
        "tarfile.open('" + (dir / "empty.tar").string() + "','w').close()\n");
    ASSERT_EQ(py.status, 0) << py.output;
    const auto refused = TARWrapper::unTAR((dir / "refused.tar").string(), "");
    EXPECT_FALSE(refused.ok);
    // The names are returned even though the call failed, so the caller can tell why nothing was
    // written.
    EXPECT_EQ(refused.leftOut, std::vector<std::string>{"../x.txt"});
    EXPECT_FALSE(fs::exists(dir / "x.txt"));
    const auto empty = TARWrapper::unTAR((dir / "empty.tar").string(), "");
    // The archive has no members, so nothing was refused either; the empty list is what sets this
    // apart from the case above.
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.leftOut.empty());
}

// The archive ends inside a member: the members before it are whole, and nothing stands under
// its name, nor its hidden part.
TEST_F(TarWrapperTest, AMemberCutShortLeavesNothingUnderItsName) {
    const fs::path archive = dir / "cut.tar.gz";
    // Random bytes do not compress, so the file is slightly over 400000 bytes long and the cut at
    // 200000 falls inside big.bin, well after first.txt.
    auto py = runPython(
        tarMaker(archive, "w:gz") +
        "add('first.txt',b'whole')\n"
        "add('big.bin',os.urandom(400000))\n"
        "t.close()\n"
        "open('" + archive.string() + "','r+b').truncate(200000)\n");
    ASSERT_EQ(py.status, 0) << py.output;
    EXPECT_FALSE(TARWrapper::unTARFile(archive.string()));
    EXPECT_EQ(treeOf(dir / "cut.tar"), (std::map<std::string, std::string>{{"first.txt", "whole"}}));
}

// A person's own link in an existing output folder stays as it was, and nothing is written
// through it.
TEST_F(TarWrapperTest, APersonsOwnLinkInTheOutputFolderStays) {
    const fs::path files = dir / "Files";
    writeFile(files / "Docs" / "d.txt", "mine");
    fs::create_directories(files / "pack");
    // The link leads to Files/Docs, which is inside the folder given to unTAR. The member below it
    // is therefore refused for passing through a link, not for leaving that folder.
    fs::create_directory_symlink("../Docs", files / "pack" / "mylink");
    auto py = runPython(
        tarMaker(files / "pack.tar", "w") +
        "add('a.txt',b'a')\n"
        "add('mylink/x.txt',b'x')\n"
        "t.close()\n");
    ASSERT_EQ(py.status, 0) << py.output;
    const auto result = TARWrapper::unTAR((files / "pack.tar").string(), files.string());
    // One member left out does not fail the unpack, because a.txt was written.
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.leftOut, std::vector<std::string>{"mylink/x.txt"});
    EXPECT_TRUE(fs::is_symlink(files / "pack" / "mylink"));
    EXPECT_EQ(fs::read_symlink(files / "pack" / "mylink"), "../Docs");
    EXPECT_EQ(treeOf(files / "Docs"), (std::map<std::string, std::string>{{"d.txt", "mine"}}));
    EXPECT_EQ(tw::test::readFile(files / "pack" / "a.txt"), "a");
}

// Hard links to symbolic links are second links with the same text in another place: a chain
// of them climbs one level per pair. After extraction nothing in the tree leads outside the
// folder, whatever made it.
TEST_F(TarWrapperTest, HardLinkTwinsOfLinksLeaveNoWayOut) {
    const fs::path files = dir / "home" / "Documents" / "Files";
    fs::create_directories(files);
    // The key lies beside home, where a chain of climbing links could arrive; the last check looks
    // for its folder through the unpacked tree.
    writeFile(dir / "home-keychain" / "device.key", "key");
    const fs::path archive = files / "x.tar";
    ASSERT_TRUE(tw::test::writeLinkChainTar(archive));
    ASSERT_TRUE(TARWrapper::unTARFile(archive.string(), files.string()));
    // Made canonical because the paths compared below are fully resolved, and a link in the
    // scratch folder's own path would make them differ.
    const fs::path out = fs::canonical(files / "x");
    std::error_code ec;
    // The iterator lists links without entering them, so a link to a parent folder cannot make the
    // walk endless.
    for (fs::recursive_directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
        // The weak form also resolves a link whose target is missing, where fs::canonical would
        // throw.
        const std::string real = fs::weakly_canonical(it->path()).string();
        // The slash is added before comparing so that a neighbour such as Files/x2 does not pass
        // as being inside Files/x.
        EXPECT_TRUE(real == out.string() || real.rfind(out.string() + "/", 0) == 0) << it->path() << " leads to " << real;
    }
    EXPECT_TRUE(fs::is_symlink(out / "x" / "up"));  // stays: it leads to the folder itself
    EXPECT_FALSE(fs::exists(out / "x" / "a" / "photos" / "home-keychain"));
}

// An output folder that is a link leading out of the bound is not written into.
TEST_F(TarWrapperTest, AnOutputFolderLinkedOutsideIsNotWritten) {
    const fs::path files = dir / "Files", outside = dir / "outside";
    fs::create_directories(files);
    fs::create_directories(outside);
    // pics.tar unpacks into pics, here a link to an existing folder that could be written, so
    // nothing but the check of where the link leads keeps a.txt out.
    fs::create_directory_symlink(outside, files / "pics");
    writeFile(dir / "src" / "a.txt", "a");
    ASSERT_EQ(runCommand("tar -C " + quotedPath(dir / "src") + " -cf " + quotedPath(files / "pics.tar") + " a.txt").status, 0);
    EXPECT_FALSE(TARWrapper::unTARFile((files / "pics.tar").string(), files.string()));
    EXPECT_TRUE(fs::is_empty(outside));
}
