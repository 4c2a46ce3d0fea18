/*
 * Drives UserDefaults against a property-list file in a scratch folder and checks both what its
 * readers answer and what reaches the disk. Most tests write through one store and then open a
 * second one on the same path, because the second can know only what the file holds. Outside
 * readers, namely a forked process and Python's plistlib, check the file independently of the
 * store that wrote it. The later tests cover writes from several threads and the delayed writes of
 * setObjectLater, which are readable at once but reach the file later, through a flush, an
 * overtaking synced write or the end of the store.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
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
    // The mask drops the file-type bits; what remains must be exactly read and write for the
    // owner, with nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code, since a failed expectation here would be recorded
    // only in the child's copy of the test state. It leaves by _exit so that exit handlers and
    // buffered output inherited from the parent do not run a second time.
    if (child == 0) {
        UserDefaults other(file);
        bool ok = other.stringForKey("ServerAddress") == "ftp.example.com" && other.integerForKey("UsePASV") == 1;
        ::_exit(ok ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit code means something only after a normal exit, so a child killed by a signal is
    // caught here first.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(UserDefaultsTest, PythonPlistlibReadsTheFile) {
    ScratchDir dir;
    auto file = dir / "prefs.plist";
    UserDefaults d(file);
    // The value mixes a two-byte UTF-8 character with & and <, which XML text must escape, so both
    // encoding and escaping have to be right.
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
    // This write produces the file while the defaults are registered, so a store that saved them
    // along with its own values would be caught below.
    d.setObject("x", "Other");
    EXPECT_EQ(d.stringForKey("ModeZ"), "1");
    EXPECT_EQ(d.integerForKey("ActiveServerMinutes"), 10);
    EXPECT_EQ(d.stringForKey("Unset"), "");
    EXPECT_EQ(d.integerForKey("Unset"), 0);
    // Nothing is registered on this second store, so "ModeZ" could come only from the file.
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
    // The inode number tells whether a write took place: a skipped write leaves it alone. The
    // replacement exists beside the old file until the rename, so the two cannot share a number.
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
    // "y" is the value that just failed to land. Comparing with the value in memory alone could
    // skip this write and still report success; the fresh store on the next line would then find
    // no "y".
    EXPECT_TRUE(d.setObject("y", "EditingFTPFile"));
    EXPECT_EQ(UserDefaults(file).stringForKey("EditingFTPFile"), "y");
}

TEST(UserDefaultsTest, TypedValuesPersistBesideStringsInTheSameFile) {
    ScratchDir dir;
    auto file = dir / "prefs.plist";
    const PropertyValue recent = PropertyValue::array(
        {PropertyValue::dictionary({{"Host", PropertyValue::string("ftp.example.com")}, {"Port", PropertyValue::integer(21)}}),
         PropertyValue::dictionary({{"Host", PropertyValue::string("sftp.example.org")}, {"Port", PropertyValue::integer(22)}})});
    {
        UserDefaults d(file);
        d.setObject("ftp.example.com", "ServerAddress");
        EXPECT_TRUE(d.setProperty(recent, "Recent"));
        // This value does not fit in 32 bits, so narrowing anywhere on the way to the file and
        // back would change it.
        EXPECT_TRUE(d.setProperty(PropertyValue::integer(-5000000000), "Offset"));
        EXPECT_TRUE(d.setProperty(PropertyValue::boolean(true), "UsePASV"));
        EXPECT_TRUE(d.setProperty(PropertyValue::real(1.5), "Scale"));
        EXPECT_TRUE(d.setProperty(PropertyValue::date({730902896}), "LastRun"));
        // The explicit length keeps the leading zero byte, where a plain C string would end at
        // once. 0xFF is never valid in UTF-8, so these bytes cannot pass through the file as
        // ordinary text.
        EXPECT_TRUE(d.setProperty(PropertyValue::data(std::string("\0\xFF", 2)), "Token"));
    }
    UserDefaults reread(file);
    EXPECT_EQ(reread.propertyForKey("Recent"), recent);
    EXPECT_EQ(reread.propertyForKey("Offset"), PropertyValue::integer(-5000000000));
    EXPECT_EQ(reread.propertyForKey("UsePASV"), PropertyValue::boolean(true));
    EXPECT_EQ(reread.propertyForKey("Scale"), PropertyValue::real(1.5));
    EXPECT_EQ(reread.propertyForKey("LastRun"), PropertyValue::date({730902896}));
    EXPECT_EQ(reread.propertyForKey("Token"), PropertyValue::data(std::string("\0\xFF", 2)));
    EXPECT_EQ(reread.propertyForKey("ServerAddress"), PropertyValue::string("ftp.example.com"));
    EXPECT_FALSE(reread.propertyForKey("Unset"));

    // The string readers see typed values as text; string values are stored as before.
    EXPECT_EQ(reread.stringForKey("ServerAddress"), "ftp.example.com");
    EXPECT_TRUE(reread.boolForKey("UsePASV"));
    EXPECT_EQ(reread.stringForKey("Scale"), "1.5");
    // A list has no text form and reads as an empty string, just as an unset key does;
    // propertyForKey tells the two apart.
    EXPECT_EQ(reread.stringForKey("Recent"), "");
    // Six typed values and the one plain string.
    EXPECT_EQ(reread.persistentValues().size(), 7u);
    EXPECT_NE(test::readFile(file).find("\t<key>ServerAddress</key>\n\t<string>ftp.example.com</string>\n"),
              std::string::npos);

    // The check uses "is True" because True equals 1 in Python, so a boolean stored as an integer
    // would pass a plain comparison.
    std::string cmd = "/usr/bin/python3 -c \"import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb'));"
                      " sys.exit(0 if d['Recent'][1]=={'Host':'sftp.example.org','Port':22} and d['Offset']==-5000000000"
                      " and d['UsePASV'] is True and d['Token']==b'\\x00\\xff' and d['ServerAddress']=='ftp.example.com'"
                      " else 4)\" " + file.string();
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// Before typed values, the first write flattened every list in the file to an empty string.
TEST(UserDefaultsTest, ATypedValueInTheFileSurvivesWritesOfOtherKeys) {
    ScratchDir dir;
    auto file = dir / "prefs.plist";
    // The file is written by hand so that its list and integer come from no earlier setProperty
    // call.
    test::writeFile(file,
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                    "\t<key>Recent</key>\n\t<array>\n\t\t<string>one</string>\n\t\t<string>two</string>\n\t</array>\n"
                    "\t<key>Count</key>\n\t<integer>3</integer>\n</dict>\n</plist>\n");
    {
        UserDefaults d(file);
        EXPECT_EQ(d.integerForKey("Count"), 3);
        // Writing one key replaces the whole file, so the list and the integer must be carried
        // over with their types.
        EXPECT_TRUE(d.setObject("x", "Other"));
    }
    UserDefaults reread(file);
    EXPECT_EQ(reread.propertyForKey("Recent"),
              PropertyValue::array({PropertyValue::string("one"), PropertyValue::string("two")}));
    EXPECT_EQ(reread.propertyForKey("Count"), PropertyValue::integer(3));
    EXPECT_EQ(reread.stringForKey("Other"), "x");
}

TEST(UserDefaultsTest, AValueTheFileCannotHoldIsRefusedAndLaterWritesStillLand) {
    ScratchDir dir;
    auto file = dir / "prefs.plist";
    UserDefaults d(file);
    ASSERT_TRUE(d.setObject("kept", "Name"));
    // XML 1.0 has no way to express a zero character, not even as an escape. The length of 3 keeps
    // it inside the string.
    EXPECT_FALSE(d.setObject(std::string("a\0b", 3), "Name"));
    EXPECT_FALSE(d.setProperty(PropertyValue::date({1e12}), "When"));
    // A refused value must not stay in memory either: the next write puts out the whole state and
    // would fail on it again, taking "Other" down with it.
    EXPECT_EQ(d.stringForKey("Name"), "kept");
    EXPECT_FALSE(d.propertyForKey("When"));
    EXPECT_TRUE(d.setObject("y", "Other"));
    UserDefaults reread(file);
    EXPECT_EQ(reread.stringForKey("Name"), "kept");
    EXPECT_EQ(reread.stringForKey("Other"), "y");
}

// A suite of its own, because googletest does not allow one suite to mix tests that use different
// fixture classes.
class UserDefaultsKeychainTest : public test::SandboxTest {};

TEST_F(UserDefaultsKeychainTest, TypedReadsSeeDefaultsAndSecretKeysHoldStringsOnly) {
    ScratchDir dir;
    auto file = dir / "prefs.plist";
    UserDefaults d(file);
    // The predicate decides key by key: "TypedPass" is kept out of the file, while other keys are
    // stored there as usual.
    d.setSecretKeys([](const std::string& key) { return key == "TypedPass"; }, "typed-test");
    d.registerDefaults({{"ModeZ", "1"}});
    EXPECT_EQ(d.propertyForKey("ModeZ"), PropertyValue::string("1"));

    EXPECT_FALSE(d.setProperty(PropertyValue::array({PropertyValue::string("pw")}), "TypedPass"));
    EXPECT_TRUE(d.setProperty(PropertyValue::string("s3cret"), "TypedPass"));
    EXPECT_EQ(d.propertyForKey("TypedPass"), PropertyValue::string("s3cret"));
    // An ordinary write after the secret was set, so the search below looks at a file written
    // while the store already held it.
    ASSERT_TRUE(d.setObject("x", "Other"));
    EXPECT_EQ(test::readFile(file).find("s3cret"), std::string::npos);
}

TEST(UserDefaultsTest, NumbersReadTheWaySettingsExpect) {
    struct Case {
        const char* text;
        int value;
    };
    // Leading space is skipped and reading stops at the first character that is no digit, so " 7x"
    // gives 7. Text with no leading number gives 0, and a number too large for int is held at the
    // maximum, 2147483647.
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
    // Four writers with 25 keys each, "k0-0" to "k3-24", make 100 distinct keys. If one writer's
    // older state replaced another's newer one, keys would be missing from the count. The thread
    // number is captured by value because the loop goes on changing it while the threads run.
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
    // The text breaks off after a key with no value, so it cannot be parsed. The store must open
    // empty and still be able to replace the file.
    test::writeFile(dir / "prefs.plist", "<plist><dict><key>a</key>");
    UserDefaults d(dir / "prefs.plist");
    EXPECT_TRUE(d.persistentValues().empty());
    EXPECT_TRUE(d.setObject("1", "a"));
    EXPECT_EQ(UserDefaults(dir / "prefs.plist").stringForKey("a"), "1");
}


TEST(UserDefaultsTest, WritesFromSeveralThreadsLeaveTheNewestStateOnDisk) {
    // The file is written outside the values' lock; an older state must never land last.
    ScratchDir dir;
    auto file = dir / "prefs.plist";
    {
        UserDefaults d(file);
        // Each thread has a key to itself, so whatever the interleaving, the last value set for
        // each key is "60".
        auto writer = [&](const std::string& key) {
            for (int i = 0; i <= 60; ++i) d.setObject(std::to_string(i), key);
        };
        std::thread a(writer, "A"), b(writer, "B");
        writer("C");
        a.join();
        b.join();
        d.setProperty(PropertyValue::array({PropertyValue::string("x")}), "List");
    }
    UserDefaults again(file);
    EXPECT_EQ(again.stringForKey("A"), "60");
    EXPECT_EQ(again.stringForKey("B"), "60");
    EXPECT_EQ(again.stringForKey("C"), "60");
    auto list = again.propertyForKey("List");
    // Stops the test before the next line would dereference an absent value or one that is not a
    // list.
    ASSERT_TRUE(list && list->asArray());
    EXPECT_EQ(list->asArray()->size(), 1u);
}

TEST(UserDefaultsTest, LaterWritesReadAtOnceAndLeaveTheNewestValueOnDisk) {
    ScratchDir dir;
    auto file = dir / "prefs.plist";
    {
        UserDefaults d(file);
        for (int i = 0; i <= 200; ++i) {
            ASSERT_TRUE(d.setObjectLater("http://127.0.0.1/p" + std::to_string(i) + ".html", "WebViewURL"));
            EXPECT_EQ(d.stringForKey("WebViewURL"), "http://127.0.0.1/p" + std::to_string(i) + ".html");
        }
        // After this wait the file must hold the last of the 201 values, p200. Which earlier ones
        // reached the disk is left open, as a later value may overtake them.
        EXPECT_TRUE(d.waitForLaterWrites());
        EXPECT_EQ(UserDefaults(file).stringForKey("WebViewURL"), "http://127.0.0.1/p200.html");

        // A synced write of another key keeps the later value; one still pending at the end lands too.
        d.setObjectLater("http://127.0.0.1/last.html", "WebViewURL");
        d.setObject("1", "UsePASV");
        d.setObjectLater("http://127.0.0.1/final.html", "WebViewURL");
    }
    UserDefaults again(file);
    EXPECT_EQ(again.stringForKey("WebViewURL"), "http://127.0.0.1/final.html");
    EXPECT_EQ(again.stringForKey("UsePASV"), "1");
}


TEST(UserDefaultsTest, APendingLaterWriteReachesTheFileWhenFlushedOrOvertakenAndAtTheEnd) {
    // The writer thread is held, so only the step itself can put the later value on disk.
    const std::string before = "http://127.0.0.1/before.html";
    const std::string later = "http://127.0.0.1/later.html";
    const std::string after = "http://127.0.0.1/after.html";
    struct Case {
        const char* step;
        // The step gets the owning pointer by reference so that it can destroy the store as well
        // as call it.
        std::function<void(std::unique_ptr<UserDefaults>&)> run;
        std::string onDisk;  // "WebViewURL" in the file after the step
    };
    // The "nothing" row is the control: it shows that the held writer leaves the old value on
    // disk, so the change in the other rows comes from their step.
    const std::vector<Case> cases = {
        {"nothing", [](auto&) {}, before},
        {"synchronize", [](auto& d) { EXPECT_TRUE(d->synchronize()); }, later},
        {"synced write of the same value", [&](auto& d) { d->setObject(later, "WebViewURL"); }, later},
        {"synced write of another key", [](auto& d) { d->setObject("1", "UsePASV"); }, later},
        {"store destroyed", [](auto& d) { d.reset(); }, later},
        {"writer ended", [](auto& d) { d->endLaterWrites(); }, later},
        // With the writer gone, a later write is a write at once.
        {"later write after the writer ended",
         [&](auto& d) {
             d->endLaterWrites();
             d->setObjectLater(after, "WebViewURL");
         },
         after},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        ScratchDir dir;
        auto file = dir / "prefs.plist";
        // Declared after the folder and so destroyed before it, which means a write made by the
        // store's destructor still finds its folder.
        auto d = std::make_unique<UserDefaults>(file);
        // Written before the hold, so the file starts with a known value that differs from the
        // pending one.
        d->setObject(before, "WebViewURL");
        d->holdLaterWritesForTesting(true);
        ASSERT_TRUE(d->setObjectLater(later, "WebViewURL"));
        c.run(d);
        EXPECT_EQ(UserDefaults(file).stringForKey("WebViewURL"), c.onDisk);
    }
}

}  // namespace
}  // namespace tw::platform
