#include "protocols/archives/ZipArchive.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tw {
namespace {

namespace fs = std::filesystem;
using tw::test::ScratchDir;
using tw::test::readFile;
using tw::test::writeFile;

// What a quit in the middle of an unpacking (ZIP or TAR) or an archiving leaves: hidden temporaries beside
// the entries, and an archive's new copy beside it.
TEST(ZipUnfinishedEntries, LeftoversAnywhereBelowAreRemovedAndNothingElse) {
    ScratchDir dir("zip-leftovers");
    const fs::path root = dir.path() / "Documents";
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(root / "Files" / "deep" / "er");
    fs::create_directories(outside);
    writeFile(root / "Files" / ".tw-unzip-a1B2c3", "partial");
    writeFile(root / "Files" / "deep" / "er" / ".tw-unzip-ZZZZZZ", "partial");
    writeFile(root / "Files" / "deep" / ".tw-zip-k9Lm0p", "half an archive");
    writeFile(root / "Files" / "pack" / ".tw-untar-Q1w2E3", "half a member");
    // Kept: extracted entries, look-alike names, a folder of that name, a link and what it names.
    writeFile(root / "Files" / "extracted.txt", "whole");
    writeFile(root / "Files" / ".tw-unzip-short", "mine");
    writeFile(root / "Files" / "x.tw-unzip-abcdef", "mine");
    fs::create_directories(root / "Files" / ".tw-unzip-folder");
    writeFile(outside / ".tw-unzip-QQQQQQ", "not below");
    fs::create_symlink(outside, root / "Files" / "linked");
    fs::create_symlink(outside / ".tw-unzip-QQQQQQ", root / "Files" / ".tw-unzip-LINKED");

    EXPECT_EQ(ZipArchive::removeUnfinishedEntries(root.string()), 4);
    EXPECT_FALSE(fs::exists(root / "Files" / "pack" / ".tw-untar-Q1w2E3"));
    EXPECT_FALSE(fs::exists(root / "Files" / "deep" / ".tw-zip-k9Lm0p"));
    EXPECT_FALSE(fs::exists(root / "Files" / ".tw-unzip-a1B2c3"));
    EXPECT_FALSE(fs::exists(root / "Files" / "deep" / "er" / ".tw-unzip-ZZZZZZ"));
    EXPECT_EQ(readFile(root / "Files" / "extracted.txt"), "whole");
    EXPECT_TRUE(fs::exists(root / "Files" / ".tw-unzip-short"));
    EXPECT_TRUE(fs::exists(root / "Files" / "x.tw-unzip-abcdef"));
    EXPECT_TRUE(fs::is_directory(root / "Files" / ".tw-unzip-folder"));
    EXPECT_EQ(readFile(outside / ".tw-unzip-QQQQQQ"), "not below");
    EXPECT_TRUE(fs::is_symlink(root / "Files" / ".tw-unzip-LINKED"));

    EXPECT_EQ(ZipArchive::removeUnfinishedEntries((dir.path() / "missing").string()), 0);
}

}  // namespace
}  // namespace tw
