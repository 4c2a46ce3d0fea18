/*
 * Pins down the browser's decision functions by calling them directly with literal values, with no
 * window, driver or server involved. Where a rule depends on several inputs, a table pairs them
 * with the expected result and a loop checks row by row, with a trace naming the failing row. The
 * upload-copy test also works on real folders, under a scratch directory. The tests share only the
 * item helper and can run in any order.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "remote/BrowserRules.h"
#include "support/TestSupport.h"

namespace tw::test {
namespace {

// The size goes in as decimal text, because DirItemInfo holds it as a string; entrySize has to
// parse it back.
DirItemInfo item(const std::string& name, int64_t size, bool folder = false) {
    DirItemInfo i;
    i.setName(name);
    i.size = std::to_string(size);
    i.isDirectory = folder;
    return i;
}

TEST(BrowserRules, FileButtonFollowsTypeSizeAndLogin) {
    struct Case {
        const char* name;
        int64_t size;
        bool folder, sftp, anonymous;
        FileButton button;
    };
    // The size limit is 255 * 1024 = 261120 bytes and is inclusive. It bears on text and zip rows:
    // a 1000-byte zip offers UnZip, a 300000-byte one only View. Media rows far above it keep
    // their button, and photo.JPG shows that the extension's case does not matter.
    const Case cases[] = {
        {"docs", 0, true, false, false, FileButton::None},
        {"notes.txt", 300000, false, false, false, FileButton::View},    // over 255 KiB
        {"notes.txt", 200000, false, false, false, FileButton::Edit},
        {"notes.txt", 200000, false, false, true, FileButton::View},     // anonymous FTP reads only
        {"notes.txt", 200000, false, true, true, FileButton::Edit},      // SFTP has no anonymous login
        {"site.tar.gz", 100000, false, false, false, FileButton::UnTar},
        {"site.zip", 300000, false, false, false, FileButton::View},
        {"site.zip", 1000, false, false, false, FileButton::UnZip},
        {"song.mp3", 9000000, false, false, false, FileButton::Play},
        {"clip.mov", 10, false, false, true, FileButton::Play},
        {"photo.JPG", 5000000, false, false, false, FileButton::View},
        {"paper.pdf", 10, false, false, false, FileButton::View},
        {"disk.iso", 10, false, false, false, FileButton::None},
        {"setup.exe", 10, false, false, false, FileButton::None},
        {"index.html", 261120, false, false, false, FileButton::Edit},   // exactly the limit
        {"index.html", 261121, false, false, false, FileButton::View},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
        EXPECT_EQ(fileButtonFor(item(c.name, c.size, c.folder), c.sftp, c.anonymous), c.button);
    }
}

TEST(BrowserRules, SizesStay64Bit) {
    // 5368709120 is 5 * 2^30; cut to 32 bits it would come back as 1073741824.
    EXPECT_EQ(entrySize(item("big.iso", 5368709120)), 5368709120);
    DirItemInfo odd;
    odd.setName("x");
    odd.size = "n/a";
    // Size text that is not a number counts as 0 instead of throwing.
    EXPECT_EQ(entrySize(odd), 0);
}

TEST(BrowserRules, OpenLimitsByDevice) {
    // At 600000 bytes the item exceeds the first two limits below, yet they are still returned:
    // the function reports the limit and leaves the comparison to its caller. The limits are 256
    // KiB, 512 KiB and 1 MiB.
    const DirItemInfo text = item("a.txt", 600000);
    EXPECT_EQ(openSizeLimit(text, false, false, false), 262144);
    EXPECT_EQ(openSizeLimit(text, false, false, true), 524288);
    EXPECT_EQ(openSizeLimit(text, true, false, false), 1048576);
    EXPECT_EQ(openSizeLimit(text, false, true, false), 1048576);
    // No limit comes back as an empty optional, so callers must test it before reading a value.
    EXPECT_FALSE(openSizeLimit(item("movie.mp4", 900000000), false, false, false).has_value());
}

TEST(BrowserRules, TypedNamesRefuseSlashesNulAndDots) {
    // Only the whole names "." and ".." are refused, so .profile passes. The last name needs its
    // explicit length 3: built from the bare literal it would end at the NUL and become the
    // acceptable "a".
    const std::pair<std::string, bool> cases[] = {
        {"report.txt", true}, {".profile", true}, {"a b", true},  {"", false},      {".", false},
        {"..", false},        {"../x", false},   {"a/b", false}, {"/etc", false},  {std::string("a\0b", 3), false},
    };
    for (const auto& [name, ok] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(acceptableEntryName(name), ok);
        // Both functions must agree on each row, so a refused name never yields a local path.
        EXPECT_EQ(localPathInFolder("/tmp/up", name).has_value(), ok);
    }
    EXPECT_EQ(*localPathInFolder("/tmp/up", "a.txt"), "/tmp/up/a.txt");
}

TEST(BrowserRules, SortTitlesNameTheOrderTheNextChoiceGives) {
    // The order hint appears only when the first two arguments match; (2, 0, true) gives the bare
    // title. The flag then picks the direction: false offers descending, true ascending.
    EXPECT_EQ(sortMenuTitle(0, 0, false), "Sort by Name (c,b,a)");
    EXPECT_EQ(sortMenuTitle(0, 0, true), "Sort by Name (a,b,c)");
    EXPECT_EQ(sortMenuTitle(1, 1, false), "Sort by Size (3,2,1)");
    EXPECT_EQ(sortMenuTitle(2, 2, true), "Sort by Date (Old → New)");
    EXPECT_EQ(sortMenuTitle(2, 0, true), "Sort by Date");
    EXPECT_EQ(sortKeyForServer("ftp.example.com"), "Sort-ftp.example.com");
}

TEST(BrowserRules, EachUploadCopyGetsAPrivateFolder) {
    ScratchDir tmp("rules");
    auto a = makePrivateTempFolder(tmp.path().string());
    auto b = makePrivateTempFolder(tmp.path().string());
    // Both optionals must hold a path before they are dereferenced below.
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(std::filesystem::path(*a).parent_path(), tmp.path());
    const auto perms = std::filesystem::status(*a).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::others_all, std::filesystem::perms::none);
    // A missing parent folder is reported as failure, not created on the way.
    EXPECT_FALSE(makePrivateTempFolder((tmp.path() / "missing").string()).has_value());
}

// The browser's path and the folder an operation reports may spell one folder apart.
TEST(BrowserRules, RemoteFoldersCompareByWhereTheyLead) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Only the two strings are compared, so dot segments must be resolved textually: docs/../up
    // becomes up. An absolute /docs stays different from a relative docs, since the login folder
    // need not be the root.
    const Case cases[] = {{"./docs", "docs", true},  {"docs/", "docs", true},   {".", "", true},
                          {"./", ".", true},         {"/", "/", true},          {"docs/../up", "up", true},
                          {"docs", "docs/inner", false}, {"/docs", "docs", false}, {".", "docs", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(sameRemoteFolder(c.a, c.b), c.same);
    }
}

}  // namespace
}  // namespace tw::test
