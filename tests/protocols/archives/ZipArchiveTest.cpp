/*
 * Checks ZipArchive by setting it against outside tools: archives it writes are read back with
 * unzip, zipinfo and Python's zipfile, and archives made by Python or Info-ZIP are unpacked by it.
 * The fixture builds a small source tree before each test, and the helpers write archives through
 * Python or run the open, unpack and close sequence in one call. Writing tests go from
 * CreateZipFile2 or OpenZipFile2 through the add calls to a close, since an archive must be closed
 * before another tool reads it. Results are mostly judged by comparing whole listings or folder
 * trees, so an extra file fails a test as surely as a lacking one. The read-fault hook is static
 * state shared between archives, so tests that set it clear it again.
 */
#include "protocols/archives/ZipArchive.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <random>

#include "ZipTestTools.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using tw::ZipArchive;
using tw::test::readFile;
using tw::test::quotedPath;
using tw::test::runCommand;
using tw::test::runPython;
using tw::test::ScratchDir;
using tw::test::treeOf;
using tw::test::writeFile;

namespace {

// The same seed gives the same bytes on each run, because the standard fixes the output of
// mt19937. Random data hardly shrinks under deflate, so a large entry stays large in the archive.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

// Writes a zip with Python's zipfile: entries as (name, data) pairs.
void pythonZip(const fs::path& zip, const std::vector<std::pair<std::string, std::string>>& entries,
               bool stored = true) {
    std::string script = "import zipfile\nz=zipfile.ZipFile('" + zip.string() + "','w'," +
                         (stored ? "zipfile.ZIP_STORED" : "zipfile.ZIP_DEFLATED") + ")\n";
    for (const auto& [name, data] : entries) {
        std::string escaped;
        // Names land inside a Python string literal, so each backslash is doubled to reach the
        // archive as one: C:\x is written C:\\x in the script. A quote is not escaped, and the
        // data is inserted as it stands, so callers must pass neither quotes nor line breaks, nor
        // backslashes in the data.
        for (char c : name) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        script += "i=zipfile.ZipInfo('" + escaped + "',(2020,1,2,3,4,6))\nz.writestr(i,'" + data + "')\n";
    }
    script += "z.close()\n";
    auto r = runPython(script);
    // ASSERT_EQ needs a function returning void, and it leaves only this helper: the test is
    // marked failed, but the caller carries on with its next line.
    ASSERT_EQ(r.status, 0) << r.output;
}

// Leaving the password out and passing an empty one take different UnzipOpenFile overloads. False
// can mean that either the opening or the unpacking failed, and leftOut is written only once the
// archive has opened.
bool unzipTo(const fs::path& zip, const fs::path& dest, const std::optional<std::string>& password = {},
             std::vector<std::string>* leftOut = nullptr) {
    ZipArchive a;
    bool opened = password ? a.UnzipOpenFile(zip.string(), *password) : a.UnzipOpenFile(zip.string());
    if (!opened) return false;
    bool ok = a.UnzipFileTo(dest.string(), true);
    if (leftOut) *leftOut = a.leftOut();
    // An EXPECT rather than an ASSERT, as this function returns a bool and must still hand back
    // the result of the unpacking.
    EXPECT_TRUE(a.UnzipCloseFile());
    return ok;
}

// GoogleTest makes a new fixture object for each test, so links and files one test adds to src are
// not seen by the next. The tree holds three files and one folder with nothing in it; tests that
// count entries depend on that.
class ZipArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        src = dir / "src";
        fs::create_directories(src / "a");
        fs::create_directories(src / "b" / "deeper");
        fs::create_directories(src / "empty");
        // Ten bytes long, a size the zip64 test expects in its listing.
        writeFile(src / "top.txt", "top level\n");
        // Must stay well above 65536 bytes, as the read-fault test makes a read at that offset
        // fail.
        writeFile(src / "a" / "big.bin", randomBytes(300000, 7));
        writeFile(src / "b" / "deeper" / "z.txt", std::string(100000, 'z'));
    }
    ScratchDir dir{"zip"};
    fs::path src;
};

}  // namespace

// Walks a tree holding a loop, a folder alias and links to files, then has unzip and Python judge
// the archive before it is unpacked and compared with the source.
TEST_F(ZipArchiveTest, FolderArchivePassesOutsideToolsAndRoundTrips) {
    fs::create_directory_symlink(src, src / "a" / "loop");  // back to an ancestor: not entered
    // A folder link is followed, but each folder is entered once: a's file comes in under the
    // name the walk meets first (the file system's listing order decides which).
    fs::create_directory_symlink(src / "a", src / "b" / "alias");
    // A link to a file is archived as the file it leads to, at the top and deeper down.
    fs::create_symlink(src / "top.txt", src / "filelink");
    // A relative target is resolved from the folder holding the link, so two steps up from
    // b/deeper lead to src/top.txt.
    fs::create_symlink("../../top.txt", src / "b" / "deeper" / "zlink");
    fs::path zip = dir / "out.zip";
    {
        ZipArchive a;
        ASSERT_TRUE(a.CreateZipFile2(zip.string()));
        // Five files: top.txt, filelink, z.txt, zlink, and big.bin once, although it can be
        // reached through both a and b/alias. The loop and the empty folder add nothing.
        EXPECT_EQ(a.addFolderToZip(src.string(), "docs"), 5);
        ASSERT_TRUE(a.CloseZipFile2());
        // A second close has no open archive to finish and reports false.
        EXPECT_FALSE(a.CloseZipFile2());
    }
    auto t = runCommand("unzip -t " + quotedPath(zip));
    EXPECT_EQ(t.status, 0) << t.output;

    auto listing = runPython("import zipfile\nz=zipfile.ZipFile('" + zip.string() +
                             "')\nprint(z.testzip())\nfor n in sorted(z.namelist()): print(n)\n");
    // The leading None is what Python's testzip returns when no entry is damaged. The names are
    // sorted in the script, so only the choice between a and b/alias can vary.
    const std::string viaLink =
        "None\ndocs/b/alias/big.bin\ndocs/b/deeper/z.txt\ndocs/b/deeper/zlink\ndocs/filelink\ndocs/top.txt\n";
    const std::string direct =
        "None\ndocs/a/big.bin\ndocs/b/deeper/z.txt\ndocs/b/deeper/zlink\ndocs/filelink\ndocs/top.txt\n";
    EXPECT_TRUE(listing.output == direct || listing.output == viaLink) << listing.output;

    fs::path out = dir / "out";
    ASSERT_TRUE(unzipTo(zip, out));
    const fs::path big = listing.output == direct ? out / "docs" / "a" / "big.bin" : out / "docs" / "b" / "alias" / "big.bin";
    EXPECT_EQ(readFile(big), readFile(src / "a" / "big.bin"));
    EXPECT_EQ(readFile(out / "docs" / "b" / "deeper" / "z.txt"), std::string(100000, 'z'));
    EXPECT_EQ(readFile(out / "docs" / "b" / "deeper" / "zlink"), readFile(src / "top.txt"));
    // Folders get no entries of their own here, so an empty one does not come back.
    EXPECT_FALSE(fs::exists(out / "docs" / "empty"));
}

// ZIP entries hold local time without a zone, in steps of two seconds. The chosen time ends in an
// even second, 40, so it can survive the trip unrounded, and Python compares it after converting
// with the same local zone.
TEST_F(ZipArchiveTest, EntriesCarryTheFileTimeBothWays) {
    fs::path f = src / "top.txt";
    struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};  // 2020-09-13 12:26:40 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
    fs::path zip = dir / "t.zip";
    ZipArchive a;
    ASSERT_TRUE(a.CreateZipFile2(zip.string()));
    ASSERT_TRUE(a.addFileToZip(f.string(), "renamed.txt"));
    // A missing file and a folder are both refused, yet the archive stays usable and closes
    // normally. Once it is closed, a file that was accepted before is refused too.
    EXPECT_FALSE(a.addFileToZip((src / "missing").string(), "missing"));
    EXPECT_FALSE(a.addFileToZip(src.string(), "a folder"));
    ASSERT_TRUE(a.CloseZipFile2());
    EXPECT_FALSE(a.addFileToZip(f.string(), "closed"));

    auto info = runPython("import zipfile,time\nz=zipfile.ZipFile('" + zip.string() +
                          "')\ni=z.getinfo('renamed.txt')\n"
                          "print(i.date_time==time.localtime(1600000000)[:6])\n");
    EXPECT_EQ(info.output, "True\n");

    fs::path out = dir / "out";
    ASSERT_TRUE(unzipTo(zip, out));
    struct stat st {};
    ASSERT_EQ(::stat((out / "renamed.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
}

// A ZIP date runs from 1980 to 2107: an earlier file is stored at its first moment, never wrapped
// past 2100, and comes back out dated so; a later one at its last moment, never a 15th month.
TEST_F(ZipArchiveTest, FilesDatedOutsideTheZipYearsAreStoredAtItsFirstOrLastDate) {
    const time_t dates[] = {0, 86400 * 365 * 5, -86400 * 365 * 10, 4417977600};  // 1970, 1975, 1960, 2110
    fs::path zip = dir / "old.zip";
    ZipArchive a;
    ASSERT_TRUE(a.CreateZipFile2(zip.string()));
    for (time_t when : dates) {
        // The name carries the timestamp, so the file dated 0 becomes at0, which is looked up
        // again after unpacking.
        const fs::path f = src / ("at" + std::to_string(when));
        writeFile(f, "old");
        struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
        ASSERT_TRUE(a.addFileToZip(f.string(), f.filename().string()));
    }
    ASSERT_TRUE(a.CloseZipFile2());
    auto info = runPython("import zipfile\nfor i in zipfile.ZipFile('" + zip.string() + "').infolist(): print(i.date_time)\n");
    // Entries come in the order they were added, so the first three are the dates before 1980. The
    // last one ends in 58, not 59, because seconds are stored halved.
    EXPECT_EQ(info.output,
              "(1980, 1, 1, 0, 0, 0)\n(1980, 1, 1, 0, 0, 0)\n(1980, 1, 1, 0, 0, 0)\n(2107, 12, 31, 23, 59, 58)\n");

    fs::path out = dir / "out";
    ASSERT_TRUE(unzipTo(zip, out));
    // Builds 1 January 1980, 00:00 local time. The month stays 0 from the initialiser, years count
    // from 1900, and -1 lets mktime work out whether summer time applies.
    struct tm first {};
    first.tm_mday = 1;
    first.tm_year = 80;
    first.tm_isdst = -1;
    struct stat st {};
    ASSERT_EQ(::stat((out / "at0").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, std::mktime(&first));
}

TEST_F(ZipArchiveTest, AppendingKeepsTheEarlierEntries) {
    fs::path zip = dir / "app.zip";
    {
        ZipArchive a;
        ASSERT_TRUE(a.CreateZipFile2(zip.string()));
        ASSERT_TRUE(a.addFileToZip((src / "top.txt").string(), "one.txt"));
        ASSERT_TRUE(a.CloseZipFile2());
    }
    {
        ZipArchive a;
        // The second archive object lives in its own block because its destructor does the
        // closing. unzip must not run until that block has ended, or it would read an unfinished
        // archive.
        ASSERT_TRUE(a.OpenZipFile2(zip.string()));
        ASSERT_TRUE(a.addFileToZip((src / "a" / "big.bin").string(), "two.bin"));
        // closed by the destructor
    }
    auto t = runCommand("unzip -t " + quotedPath(zip));
    EXPECT_EQ(t.status, 0) << t.output;
    EXPECT_NE(t.output.find("one.txt"), std::string::npos);
    EXPECT_NE(t.output.find("two.bin"), std::string::npos);
}

TEST_F(ZipArchiveTest, InfoZipPasswordArchivesNeedTheRightPassword) {
    // From a file (sizes known up front) and through a pipe (sizes in a data descriptor, so the
    // header's check byte is the time's), deflated and stored.
    struct Case {
        const char* what;
        std::string command;
    };
    fs::path p = src / "a" / "big.bin";
    // The cd makes the stored names relative to src. Given - as its input, zip reads the pipe and
    // names the entry - as well, which the check of the unpacked file allows for.
    const Case cases[] = {
        {"deflated file", "cd " + quotedPath(src) + " && zip -q -P pw " + quotedPath(dir / "c.zip") + " a/big.bin top.txt"},
        {"stored file", "cd " + quotedPath(src) + " && zip -q -0 -P pw " + quotedPath(dir / "c.zip") + " a/big.bin top.txt"},
        {"piped", "cd " + quotedPath(src) + " && cat a/big.bin | zip -q -P pw " + quotedPath(dir / "c.zip") + " -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // zip adds to an archive that already exists, so the one from the previous case has to go
        // first.
        fs::remove(dir / "c.zip");
        auto r = runCommand(c.command);
        ASSERT_EQ(r.status, 0) << r.output;
        fs::path zip = dir / "c.zip";
        EXPECT_TRUE(ZipArchive::UnzipIsEncrypted(zip.string()));

        // A wrong password, an empty one and none at all must each fail. The header check covers
        // only one byte, so a wrong password gets past it about once in 256 tries, and the result
        // has to be false even then.
        for (const std::optional<std::string>& wrong : {std::optional<std::string>{"px"},
                                                         std::optional<std::string>{""},
                                                         std::optional<std::string>{}}) {
            fs::path bad = dir / "bad";
            fs::remove_all(bad);
            EXPECT_FALSE(unzipTo(zip, bad, wrong));
            auto left = treeOf(bad);
            // treeOf ends folder names with a slash. Folders made before the failure may remain,
            // but no file may.
            for (const auto& [name, bytes] : left) EXPECT_EQ(name.back(), '/') << "partial file " << name;
        }

        fs::path good = dir / "good";
        fs::remove_all(good);
        ASSERT_TRUE(unzipTo(zip, good, std::string("pw")));
        std::string name = std::string(c.what) == "piped" ? "-" : "a/big.bin";
        EXPECT_EQ(readFile(good / name), readFile(p));
    }
}

// The flags sit at offsets 6 and 7 of a local file header, and the lowest bit of the first byte
// means encrypted.
TEST_F(ZipArchiveTest, IsEncryptedReadsTheFirstHeaderFlag) {
    fs::path plain = dir / "plain.zip";
    pythonZip(plain, {{"x", "data"}});
    // Seven bytes: the encrypted bit is set in the last one, but the header stops before the
    // second flag byte, so the answer must be false.
    writeFile(dir / "short", "PK\3\4\1\1\1");
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end. Bytes 4 and 5 are zero and byte 6 is 1, so this counts as encrypted.
    writeFile(dir / "flag", std::string("PK\3\4\0\0\1\0", 8));
    EXPECT_FALSE(ZipArchive::UnzipIsEncrypted(plain.string()));
    EXPECT_FALSE(ZipArchive::UnzipIsEncrypted((dir / "short").string()));
    EXPECT_FALSE(ZipArchive::UnzipIsEncrypted((dir / "missing").string()));
    EXPECT_TRUE(ZipArchive::UnzipIsEncrypted((dir / "flag").string()));
}

// Names that climb above the destination are skipped and reported, and the unpacking still
// succeeds. Absolute names lose their leading slash or drive, and backslashes separate folders as
// slashes do.
TEST_F(ZipArchiveTest, HostileNamesStayInsideTheDestination) {
    fs::path zip = dir / "evil.zip";
    // C:\..\drive.txt still climbs once its drive is dropped, whereas a/../inside.txt stays within
    // and comes out as inside.txt with no folder a. In the last name each part has 250 bytes,
    // under the usual limit of 255, though the whole path is over 500.
    pythonZip(zip, {{"../up.txt", "x"},
                    {"a/../../up2.txt", "x"},
                    {"..\\win.txt", "x"},
                    {"C:\\..\\drive.txt", "x"},
                    {"/etc/abs.txt", "abs"},
                    {"C:\\Windows\\sys.txt", "sys"},
                    {"dir\\sub\\back.txt", "back"},
                    {"a/../inside.txt", "in"},
                    {"folder/", ""},
                    {"ok.txt", "ok"},
                    {std::string(250, 'd') + "/" + std::string(250, 'f'), "long"}});
    // The destination lies one level below root, so a file that climbed a single step would show
    // up beside out in the tree of root.
    fs::path root = dir / "root";
    fs::path out = root / "out";
    fs::create_directories(out);
    std::vector<std::string> leftOut;
    ASSERT_TRUE(unzipTo(zip, out, {}, &leftOut));
    EXPECT_EQ(leftOut, (std::vector<std::string>{"../up.txt", "a/../../up2.txt", "..\\win.txt", "C:\\..\\drive.txt"}));
    auto tree = treeOf(root);
    std::map<std::string, std::string> expected = {
        {"out/", ""},
        {"out/etc/", ""},
        {"out/etc/abs.txt", "abs"},
        {"out/Windows/", ""},
        {"out/Windows/sys.txt", "sys"},
        {"out/dir/", ""},
        {"out/dir/sub/", ""},
        {"out/dir/sub/back.txt", "back"},
        {"out/inside.txt", "in"},
        {"out/folder/", ""},
        {"out/ok.txt", "ok"},
        {"out/" + std::string(250, 'd') + "/", ""},
        {"out/" + std::string(250, 'd') + "/" + std::string(250, 'f'), "long"},
    };
    EXPECT_EQ(tree, expected);
    EXPECT_FALSE(fs::exists(dir / "up.txt"));
}

// A link in the middle of a path and a link at its end are treated differently: entries below
// linkdir are left out, while linkfile itself is replaced by a plain file.
TEST_F(ZipArchiveTest, NeverWritesThroughASymbolicLink) {
    fs::path outside = dir / "outside";
    fs::create_directories(outside);
    writeFile(outside / "victim", "precious");
    fs::path out = dir / "out";
    fs::create_directories(out);
    fs::create_directory_symlink(outside, out / "linkdir");
    fs::create_symlink(outside / "victim", out / "linkfile");

    fs::path zip = dir / "links.zip";
    pythonZip(zip, {{"linkdir/victim", "overwritten"}, {"linkdir/new", "new"}, {"linkfile", "replaced"}});
    std::vector<std::string> leftOut;
    ASSERT_TRUE(unzipTo(zip, out, {}, &leftOut));
    EXPECT_EQ(leftOut, (std::vector<std::string>{"linkdir/victim", "linkdir/new"}));
    // Covers both ways to the victim, through linkdir and through linkfile, and also shows that no
    // new file was created outside.
    EXPECT_EQ(treeOf(outside), (std::map<std::string, std::string>{{"victim", "precious"}}));
    EXPECT_FALSE(fs::is_symlink(out / "linkfile"));
    EXPECT_EQ(readFile(out / "linkfile"), "replaced");
}

TEST_F(ZipArchiveTest, CorruptEntryFailsAndLeavesNoPartialFile) {
    fs::path zip = dir / "bad.zip";
    // The data must be stored uncompressed, or the search for the run of q below would not find
    // it.
    pythonZip(zip, {{"first.txt", "fine"}, {"second.txt", std::string(5000, 'q')}}, true);
    std::string bytes = readFile(zip);
    size_t at = bytes.find(std::string(100, 'q'));
    ASSERT_NE(at, std::string::npos);
    // Offset 2000 is inside the 5000 bytes of data, and one letter replaces another, so all sizes
    // and offsets still agree and only the checksum can reveal the change.
    bytes[at + 2000] = 'Q';  // CRC no longer matches
    writeFile(zip, bytes);

    fs::path out = dir / "out";
    fs::create_directories(out);
    // An older file already has the name of the damaged entry. It must survive, so the new data
    // may not replace it before the checksum has been verified.
    writeFile(out / "second.txt", "the old copy");
    EXPECT_FALSE(unzipTo(zip, out));
    // The comparison is exact, so a leftover temporary file would fail it as well. The entry
    // before the damaged one stays unpacked.
    EXPECT_EQ(treeOf(out), (std::map<std::string, std::string>{{"first.txt", "fine"},
                                                                {"second.txt", "the old copy"}}));

    writeFile(dir / "junk.zip", "this is not a zip archive at all, not even close");
    ZipArchive a;
    EXPECT_FALSE(a.UnzipOpenFile((dir / "junk.zip").string()));
    // After a failed opening there is nothing to unpack, but closing still reports success, unlike
    // a second CloseZipFile2.
    EXPECT_FALSE(a.UnzipFileTo(out.string(), true));
    EXPECT_TRUE(a.UnzipCloseFile());
}

TEST_F(ZipArchiveTest, TruncatedDeflateStreamFails) {
    fs::path zip = dir / "trunc.zip";
    pythonZip(zip, {{"r.bin", ""}}, false);
    // Rewrite with real data, then cut the compressed bytes short while keeping the directory.
    auto r = runPython("import zipfile,random\nrandom.seed(3)\n"
                       "d=bytes(random.getrandbits(8) for _ in range(20000))\n"
                       "z=zipfile.ZipFile('" + zip.string() + "','w',zipfile.ZIP_DEFLATED)\n"
                       "z.writestr('r.bin',d)\nz.close()\n"
                       "b=bytearray(open('" + zip.string() + "','rb').read())\n"
                       "for i in range(40,140): b[i]=0\n"
                       "open('" + zip.string() + "','wb').write(b)\n");
    ASSERT_EQ(r.status, 0) << r.output;
    fs::path out = dir / "out";
    EXPECT_FALSE(unzipTo(zip, out));
    EXPECT_FALSE(fs::exists(out / "r.bin"));
}

TEST_F(ZipArchiveTest, OpeningLogsTheEntryCount) {
    fs::path zip = dir / "n.zip";
    pythonZip(zip, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    // The capture has to exist before the archive is opened, as opening is what logs the count.
    tw::test::LogCapture log;
    ZipArchive a;
    ASSERT_TRUE(a.UnzipOpenFile(zip.string()));
    EXPECT_TRUE(log.contains("3 entries in the zip file"));
}

TEST_F(ZipArchiveTest, FilesOver4GiBUseZip64) {
    // A sparse file: the size needs zip64 fields but costs no disk (compressing it takes a while).
    fs::path big = dir / "big.img";
    {
        FILE* f = std::fopen(big.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // A 32-bit size field ends at 4294967295, and this length is 4294971392. The shift is done
        // in int64_t because a 32-bit int cannot hold the result.
        ASSERT_EQ(::ftruncate(fileno(f), (int64_t{1} << 32) + 4096), 0);
        // ftruncate changes the length but not the file position, so without this seek the tail
        // would be written at the start.
        std::fseek(f, 0, SEEK_END);
        std::fputs("tail", f);
        std::fclose(f);
    }
    fs::path zip = dir / "big.zip";
    ZipArchive a;
    ASSERT_TRUE(a.CreateZipFile2(zip.string()));
    ASSERT_TRUE(a.addFileToZip(big.string(), "big.img"));
    // A small entry after the huge one shows that the archive can still be added to and read
    // beyond it.
    ASSERT_TRUE(a.addFileToZip((src / "top.txt").string(), "after.txt"));
    ASSERT_TRUE(a.CloseZipFile2());
    // The long run of zeros deflates to roughly a thousandth of its size, some 4 MiB, so this
    // bound holds only if the data really was compressed.
    EXPECT_LT(fs::file_size(zip), 10u * 1024 * 1024);

    auto listing = runPython("import zipfile\nz=zipfile.ZipFile('" + zip.string() +
                             "')\nfor i in z.infolist(): print(i.filename, i.file_size)\n"
                             "print(z.read('after.txt').decode(), end='')\n");
    // 4294967296 + 4096 + 4 bytes of tail make 4294971396. A size cut to 32 bits would show as
    // 4100.
    EXPECT_EQ(listing.output, "big.img 4294971396\nafter.txt 10\ntop level\n");
    // Info-ZIP reads the zip64 directory (testing 4 GiB of data would take half a minute more).
    auto l = runCommand("unzip -l " + quotedPath(zip));
    EXPECT_EQ(l.status, 0) << l.output;
    EXPECT_NE(l.output.find("4294971396"), std::string::npos) << l.output;
}

TEST_F(ZipArchiveTest, SymbolicLinkEntriesBecomePlainFiles) {
    // Info-ZIP style link entries (Unix mode in the external attributes) would point at "/".
    fs::path zip = dir / "link.zip";
    // The upper 16 bits of the external attributes hold the Unix mode, and 0o120000 marks a
    // symbolic link, whose data is its target. Here the entry must become an ordinary file
    // containing that text.
    auto r = runPython("import zipfile\nz=zipfile.ZipFile('" + zip.string() + "','w')\n"
                       "i=zipfile.ZipInfo('root')\ni.external_attr=(0o120777<<16)\n"
                       "z.writestr(i,'/')\n"
                       "z.writestr('root/tmp/tw-zip-escape.txt','escaped')\nz.close()\n");
    ASSERT_EQ(r.status, 0) << r.output;
    fs::path out = dir / "out";
    // This counts as a failure, whereas a name that climbs out of the destination is only left
    // out.
    EXPECT_FALSE(unzipTo(zip, out));  // the second entry cannot be placed below a file
    EXPECT_FALSE(fs::is_symlink(out / "root"));
    EXPECT_EQ(readFile(out / "root"), "/");
    // Where the second entry would have landed had root been made a link to the top of the file
    // system.
    EXPECT_FALSE(fs::exists("/tmp/tw-zip-escape.txt"));
}

// A read that fails part-way must not leave the entry cut short: it is taken out of the archive
// (in a new archive and when appending, next to earlier entries) and named as left out; a file
// that cannot be opened is named too.
TEST_F(ZipArchiveTest, AFileWhoseReadFailsIsLeftOutAndNamed) {
    // The hook compares offsets exactly, so a case fires only if a read of big.bin starts right
    // there. Should the size of the reads change so that none begins at 65536, these cases would
    // need another offset.
    const struct {
        const char* name;
        bool append;
        int64_t failAt;  // -1: the open fails
    } cases[] = {
        {"new archive, read fails mid-file", false, 65536},
        {"appending, read fails mid-file", true, 65536},
        {"new archive, read fails at the start", false, 0},
        {"new archive, open fails", false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path zip = dir / "faults.zip";
        fs::remove(zip);
        if (c.append) {
            ZipArchive first;
            ASSERT_TRUE(first.CreateZipFile2(zip.string()));
            ASSERT_TRUE(first.addFileToZip((src / "top.txt").string(), "earlier.txt"));
            ASSERT_TRUE(first.CloseZipFile2());
        }
        const std::string broken = (src / "a" / "big.bin").string();
        // The hook returns an errno value to fail with, or 0 to let the read go on. It holds c and
        // broken by reference, so it must be cleared before this round of the loop ends.
        ZipArchive::setReadFaultForTesting([&](const std::string& file, int64_t offset) {
            return file == broken && offset == c.failAt ? EIO : 0;
        });
        ZipArchive a;
        ASSERT_TRUE(c.append ? a.OpenZipFile2(zip.string()) : a.CreateZipFile2(zip.string()));
        // Good files go in on both sides of the failing one, to show that removing its entry harms
        // neither what came before nor what follows.
        EXPECT_TRUE(a.addFileToZip((src / "top.txt").string(), "before.txt"));
        EXPECT_FALSE(a.addFileToZip(broken, "big.bin"));
        EXPECT_TRUE(a.addFileToZip((src / "b" / "deeper" / "z.txt").string(), "after.txt"));
        EXPECT_TRUE(a.CloseZipFile2());
        ZipArchive::setReadFaultForTesting({});
        EXPECT_EQ(a.leftOut(), std::vector<std::string>{"big.bin"});

        auto t = runCommand("unzip -t " + quotedPath(zip));
        EXPECT_EQ(t.status, 0) << t.output;
        auto names = runCommand("zipinfo -1 " + quotedPath(zip));
        // zipinfo -1 prints the names in directory order, so this also checks that the earlier
        // entry still comes first after appending.
        EXPECT_EQ(names.output, std::string(c.append ? "earlier.txt\n" : "") + "before.txt\nafter.txt\n");
        auto py = runPython("import zipfile\nz=zipfile.ZipFile('" + zip.string() +
                            "')\nassert z.testzip() is None\nprint(z.read('after.txt')==b'z'*100000)");
        EXPECT_EQ(py.output, "True\n");
    }
}

TEST_F(ZipArchiveTest, AFolderTreeNamesTheFilesItCouldNotAdd) {
    const fs::path zip = dir / "tree.zip";
    ZipArchive::setReadFaultForTesting([](const std::string& file, int64_t offset) {
        return file.ends_with("z.txt") && offset == -1 ? EACCES : 0;
    });
    ZipArchive a;
    ASSERT_TRUE(a.CreateZipFile2(zip.string()));
    // top.txt and big.bin are added, and z.txt fails to open. One failure does not stop the walk.
    EXPECT_EQ(a.addFolderToZip(src.string(), "src"), 2);
    ASSERT_TRUE(a.CloseZipFile2());
    ZipArchive::setReadFaultForTesting({});
    // The file is reported by its name in the archive, with the src prefix, not by its path on
    // disk.
    EXPECT_EQ(a.leftOut(), std::vector<std::string>{"src/b/deeper/z.txt"});
}

// A link to the parent reaches the archive being written and every folder again: the walk
// enters each folder once, leaves the archive out of itself and ends.
TEST_F(ZipArchiveTest, AWalkThroughALinkToItsParentEndsAndNeverReadsItsOwnArchive) {
    const fs::path root = dir / "root";
    writeFile(root / "r.txt", "beside\n");
    writeFile(root / "Docs" / "big.bin", randomBytes(200000, 3));
    writeFile(root / "Docs" / "sub" / "c.txt", "c\n");
    // Leads from Docs back to root, and so to r.txt, the archive itself and Docs again. Of these
    // only r.txt is new, and it is stored as upd/r.txt.
    fs::create_directory_symlink("..", root / "Docs" / "upd");
    fs::create_directory_symlink("sub", root / "Docs" / "again");
    // The archive lies beside Docs, not in it, so the walk can reach it only through upd.
    const fs::path zip = root / "out.zip";
    ZipArchive a;
    ASSERT_TRUE(a.CreateZipFile2(zip.string()));
    a.addFolderToZip((root / "Docs").string(), "");
    ASSERT_TRUE(a.CloseZipFile2());
    auto listing = runPython("import zipfile\nz=zipfile.ZipFile('" + zip.string() +
                             "')\nprint(z.testzip())\nfor n in sorted(z.namelist()): print(n)\n");
    // c.txt once, under whichever name the walk met first.
    const std::string viaSub = "None\nbig.bin\nsub/c.txt\nupd/r.txt\n";
    const std::string viaAgain = "None\nagain/c.txt\nbig.bin\nupd/r.txt\n";
    EXPECT_TRUE(listing.output == viaSub || listing.output == viaAgain) << listing.output;
}

// Folders with links to each other (at the top and deeper down): every real folder keeps its
// own name, whichever the folder lists first, and each is still entered once.
TEST_F(ZipArchiveTest, RealFoldersKeepTheirNamesBesideLinksToThem) {
    const fs::path docs = dir / "Docs";
    std::string expected;
    for (char c = 'a'; c <= 'h'; ++c) {
        const std::string real = std::string("real") + c;
        writeFile(docs / real / "in.txt", real);
        // Each zz link leads to a real folder next to it. If the walk took a link first, in.txt
        // would be stored under the zz name and the listing would differ.
        fs::create_directory_symlink(real, docs / (std::string("zz") + c));
        expected += real + "/in.txt\n";
    }
    writeFile(docs / "zdeep" / "far" / "f.txt", "far");
    // Resolved from reala, this reaches docs/zdeep/far, a folder two levels down that must also
    // keep its own name.
    fs::create_directory_symlink("../zdeep/far", docs / "reala" / "near");
    expected += "zdeep/far/f.txt\n";
    const fs::path zip = dir / "docs.zip";
    ZipArchive a;
    ASSERT_TRUE(a.CreateZipFile2(zip.string()));
    // Eight in.txt files and one f.txt, with none counted twice through a link.
    EXPECT_EQ(a.addFolderToZip(docs.string(), ""), 9);
    ASSERT_TRUE(a.CloseZipFile2());
    EXPECT_EQ(runCommand("zipinfo -1 " + quotedPath(zip) + " | sort").output, expected);
}

// A bound keeps the walk and the unpacking in: a link leading out is neither archived nor
// unpacked into, even when the destination itself is that link.
TEST_F(ZipArchiveTest, ABoundaryKeepsWalksAndUnpackingInsideIt) {
    const fs::path files = dir / "Files", outside = dir / "outside";
    writeFile(outside / "device.key", "key");
    writeFile(files / "Docs" / "a.txt", "a");
    fs::create_directory_symlink(outside, files / "Docs" / "keys");
    fs::create_directory_symlink(outside, files / "pics");
    // Links to files below the top: one inside is archived as its file, one leading out is named.
    fs::create_directories(files / "Docs" / "sub");
    fs::create_symlink("../a.txt", files / "Docs" / "sub" / "a-link");
    fs::create_symlink(outside / "device.key", files / "Docs" / "sub" / "key-link");
    const fs::path zip = files / "docs.zip";
    {
        ZipArchive a;
        // Set before the archive is created and before any walk, so it applies to all the adding
        // below.
        a.setBoundary(files.string());
        ASSERT_TRUE(a.CreateZipFile2(zip.string()));
        // Counts a.txt and sub/a-link. The links keys and sub/key-link lead outside and are not
        // counted.
        EXPECT_EQ(a.addFolderToZip((files / "Docs").string(), ""), 2);
        EXPECT_EQ(a.addFolderToZip((files / "pics").string(), "pics"), 0);
        // The file named here is an ordinary one; it is the folder pics on the way to it that
        // leads out.
        EXPECT_FALSE(a.addFileToZip((files / "pics" / "device.key").string(), "device.key"));
        ASSERT_TRUE(a.CloseZipFile2());
        std::vector<std::string> ledOut = a.ledOut();
        // Only the first two names come from the same walk and can swap places. pics and
        // device.key follow in the order of the calls.
        std::sort(ledOut.begin(), ledOut.begin() + 2);  // the walk meets them in listing order
        EXPECT_EQ(ledOut, (std::vector<std::string>{"keys", "sub/key-link", "pics", "device.key"}));
        // Things refused for leading outside are kept apart from files that could not be read.
        EXPECT_TRUE(a.leftOut().empty());
    }
    EXPECT_EQ(runCommand("zipinfo -1 " + quotedPath(zip) + " | sort").output, "a.txt\nsub/a-link\n");

    pythonZip(files / "pics.zip", {{"pwned.txt", "x"}, {"home-keychain/device.key", "overwritten"}});
    ZipArchive b;
    b.setBoundary(files.string());
    ASSERT_TRUE(b.UnzipOpenFile((files / "pics.zip").string()));
    // Here the destination itself is a link to the outside folder, so the whole unpacking fails
    // instead of single entries being left out.
    EXPECT_FALSE(b.UnzipFileTo((files / "pics").string(), true));
    EXPECT_TRUE(b.UnzipCloseFile());
    // The exact comparison shows both that pwned.txt was not created and that the key kept its
    // contents.
    EXPECT_EQ(treeOf(outside), (std::map<std::string, std::string>{{"device.key", "key"}}));
}
