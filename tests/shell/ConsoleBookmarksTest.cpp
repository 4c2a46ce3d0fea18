#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestSupport.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

std::string runScript(const fs::path& home, const std::string& script) {
    return appOutput(std::string(TW_APP_BINARY) + " --home '" + home.string() + "' --script '" + TW_TESTS_DIR +
                     "/e2e/" + script + "'", home.parent_path());
}

// A bookmark file that is not UTF-8 imports nothing; a line "|||" imports a node listed as a
// folder, which opens as an empty level in this run and after a restart.
TEST(ConsoleBookmarks, ImportsSkipAFileThatIsNotUTF8AndAnEmptyServerRowOpensAfterARestartToo) {
    ScratchDir dir("console-bookmarks");
    const fs::path home = dir / "home", files = home / "Documents" / "Files";
    writeFile(files / "bookmarks.txt", "Good|good.example|u|S3Sp\nBad\xff|bad.example|u|S3Sp\n");
    // Saved by an editor that puts a byte-order mark first: the mark is no part of the name.
    writeFile(files / "bookmarks-p.txt", "\xEF\xBB\xBFPlain|plain.example|p|pw\n|||\n");
    const std::string first = runScript(home, "bookmarks-import.script");
    EXPECT_NE(first.find("rc=0"), std::string::npos) << first;
    EXPECT_EQ(first.find("error:"), std::string::npos) << first;
    const std::string listed = "  table:\n    1. folder >\n    2. ftp | Plain | p\n";
    EXPECT_NE(first.find(listed), std::string::npos) << first;
    EXPECT_NE(first.find("> tap row 1\n"), std::string::npos) << first;
    EXPECT_NE(first.find("  stack: Bookmarks > Bookmarks\n  nav: [< Bookmarks] \"Bookmarks\" [Done]\n  table:\n  toolbar:"),
              std::string::npos)
        << first;
    EXPECT_EQ(first.find("good.example"), std::string::npos) << first;
    EXPECT_NE(readFile(home / "Library/Logs/tidewater.log").find("is not UTF-8; nothing imported"), std::string::npos);

    const std::string second = runScript(home, "bookmarks-reopen.script");
    EXPECT_NE(second.find("rc=0"), std::string::npos) << second;
    EXPECT_EQ(second.find("error:"), std::string::npos) << second;
    EXPECT_NE(second.find(listed), std::string::npos) << second;
    EXPECT_NE(second.find("  stack: Bookmarks > Bookmarks\n"), std::string::npos) << second;
}

// On the tablet a value changed in the bookmark editor's popover is kept when a tap outside
// closes it.
TEST(ConsoleBookmarks, AValueChangedInTheTabletPopoverIsKeptWhenATapOutsideClosesIt) {
    ScratchDir dir("console-bookmark-popover");
    const fs::path home = dir / "home";
    writeFile(home / "Documents" / "Files" / "bookmarks-p.txt", "Box|box.example|u|pw||sftp\n");
    const std::string out = appOutput(std::string(TW_APP_BINARY) + " --home '" + home.string() +
                                      "' --device tablet --script '" + TW_TESTS_DIR +
                                      "/e2e/bookmark-popover-tablet.script'", dir.path());
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    const std::string last = out.substr(out.rfind("> show"));
    EXPECT_NE(last.find("1. ftp | Renamed | u"), std::string::npos) << last;
}

}  // namespace
}  // namespace tw::test
