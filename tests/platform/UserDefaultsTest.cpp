#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

namespace tw::platform {
namespace {

using test::ScratchDir;

TEST(UserDefaultsTest, WritesPersistAtOnceAndAnotherProcessReadsThem) {
    ScratchDir dir;
    auto file = dir / "prefs.plist";
    {
        UserDefaults d(file);
        d.setObject("ftp.example.com", "ServerAddress");
        d.setObject("1", "UsePASV");
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        UserDefaults other(file);
        bool ok = other.stringForKey("ServerAddress") == "ftp.example.com" && other.integerForKey("UsePASV") == 1;
        ::_exit(ok ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(UserDefaultsTest, PythonPlistlibReadsTheFile) {
    ScratchDir dir;
    auto file = dir / "prefs.plist";
    UserDefaults d(file);
    d.setObject("caf\xC3\xA9 & <friends>", "iPhoneName");
    std::string cmd = "/usr/bin/python3 -c \"import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb'));"
                      " sys.exit(0 if d['iPhoneName']=='caf\\u00e9 & <friends>' else 4)\" " + file.string();
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(UserDefaultsTest, RegisteredDefaultsAnswerButAreNeverWritten) {
    ScratchDir dir;
    auto file = dir / "prefs.plist";
    UserDefaults d(file);
    d.registerDefaults({{"ModeZ", "1"}, {"ActiveServerMinutes", "10"}});
    d.setObject("x", "Other");
    EXPECT_EQ(d.stringForKey("ModeZ"), "1");
    EXPECT_EQ(d.integerForKey("ActiveServerMinutes"), 10);
    EXPECT_EQ(d.stringForKey("Unset"), "");
    EXPECT_EQ(d.integerForKey("Unset"), 0);
    UserDefaults reread(file);
    EXPECT_FALSE(reread.objectForKey("ModeZ").has_value());
    EXPECT_EQ(reread.stringForKey("Other"), "x");
    EXPECT_EQ(reread.persistentValues().size(), 1u);
}

TEST(UserDefaultsTest, AnUnchangedValueIsNotWrittenAgainUnlessTheLastWriteFailed) {
    ScratchDir dir;
    auto file = dir / "prefs.plist";
    UserDefaults d(file);
    ASSERT_TRUE(d.setObject("", "EditingFTPFile"));
    const auto inode = [&] {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto first = inode();
    EXPECT_TRUE(d.setObject("", "EditingFTPFile"));
    EXPECT_EQ(inode(), first);  // each write replaces the file by a rename
    EXPECT_TRUE(d.setObject("x", "EditingFTPFile"));
    EXPECT_NE(inode(), first);

    // A failed write is tried again even for the same value (a folder in the file's place makes
    // the replacing rename fail, for root too).
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "in-the-way");
    EXPECT_FALSE(d.setObject("y", "EditingFTPFile"));
    std::filesystem::remove_all(file);
    EXPECT_TRUE(d.setObject("y", "EditingFTPFile"));
    EXPECT_EQ(UserDefaults(file).stringForKey("EditingFTPFile"), "y");
}

TEST(UserDefaultsTest, NumbersReadTheWaySettingsExpect) {
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {{"12", 12}, {" 7x", 7}, {"-3", -3}, {"abc", 0}, {"", 0}, {"99999999999", 2147483647}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(leadingInteger(c.text), c.value);
    }
}

TEST(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    ScratchDir dir;
    UserDefaults d(dir / "prefs.plist");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) d.setObject(std::to_string(i), "k" + std::to_string(t) + "-" + std::to_string(i));
        });
    for (auto& w : writers) w.join();
    UserDefaults reread(dir / "prefs.plist");
    EXPECT_EQ(reread.persistentValues().size(), 100u);
}

TEST(UserDefaultsTest, BrokenFileStartsEmpty) {
    ScratchDir dir;
    test::writeFile(dir / "prefs.plist", "<plist><dict><key>a</key>");
    UserDefaults d(dir / "prefs.plist");
    EXPECT_TRUE(d.persistentValues().empty());
    EXPECT_TRUE(d.setObject("1", "a"));
    EXPECT_EQ(UserDefaults(dir / "prefs.plist").stringForKey("a"), "1");
}

}  // namespace
}  // namespace tw::platform
