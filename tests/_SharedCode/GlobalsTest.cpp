/*
 * Exercises start-up and the settings store against a sandboxed documents folder. InitGlobals is
 * run on different stored states to see when it empties the WebServer folder, what it writes back
 * to TemplateVersions and which formatters and device flags it sets. The last two tests leave
 * InitGlobals aside and check, by reading the settings file directly, that password values are
 * kept out of it while still being readable through UserDefaults.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/SecretSettings.h"
#include "platform/Sandbox.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using platform::Sandbox;

class GlobalsTest : public test::SandboxTest {
protected:
    void TearDown() override {
        // The first test installs a lambda that refers to its own local counter, so it must be
        // dropped before another test runs InitGlobals.
        setWebServerFilesInstaller(nullptr);
        platform::Device::setCurrent(platform::DeviceInfo::phoneDevice());
        resetHardwareCaches();
        SandboxTest::TearDown();
    }
};

TEST_F(GlobalsTest, FirstStartRebuildsTemplatesAndLaterStartsKeepThem) {
    int installs = 0;
    setWebServerFilesInstaller([&] { ++installs; });
    test::writeFile(Sandbox::documents() / "WebServer/stale.html", "old");

    InitGlobals();
    EXPECT_EQ(globalUserDefaults->stringForKey("TemplateVersions"), "1");
    EXPECT_FALSE(fs::exists(Sandbox::documents() / "WebServer/stale.html"));
    EXPECT_TRUE(fs::is_directory(Sandbox::documents() / "WebServer"));
    EXPECT_TRUE(fs::is_directory(Sandbox::savedFiles()));
    EXPECT_EQ(installs, 1);

    struct stat st {};
    ASSERT_EQ(::stat(globalTempPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    test::writeFile(Sandbox::documents() / "WebServer/header.html", "edited");
    InitGlobals();
    // TemplateVersions now holds "1", so the folder is not emptied and the edit survives.
    EXPECT_EQ(test::readFile(Sandbox::documents() / "WebServer/header.html"), "edited");
    EXPECT_EQ(installs, 2);  // the copier still runs, for missing files only
}

TEST_F(GlobalsTest, UnreadableTemplateVersionRebuildsOnce) {
    for (const char* stored : {"0", "abc"}) {
        SCOPED_TRACE(stored);
        globalUserDefaults = &platform::UserDefaults::standard();
        platform::UserDefaults::standard().setObject(stored, "TemplateVersions");
        test::writeFile(Sandbox::documents() / "WebServer/keep.html", "x");
        InitGlobals();
        EXPECT_FALSE(fs::exists(Sandbox::documents() / "WebServer/keep.html"));
        EXPECT_EQ(globalUserDefaults->stringForKey("TemplateVersions"), "1");
    }
}

TEST_F(GlobalsTest, DeviceKindAndFormatters) {
    platform::Device::setCurrent(platform::DeviceInfo::tabletDevice());
    resetHardwareCaches();
    InitGlobals();
    EXPECT_TRUE(iPAD);
    ASSERT_TRUE(dateFormatHTTP && dateFormatHTTPLog && dateFormatFolderName && dateOutputFormat &&
                dateFormatDateOnly && dateFormatDateOnlyNicely);
    // 1709647629 seconds after the epoch is 14:07:09 UTC on 5 March 2024; a formatter set to
    // another zone would give a different hour.
    auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1709647629));
    EXPECT_EQ(dateFormatHTTP->format(when), "Tue, 05 Mar 2024 14:07:09");
    EXPECT_EQ(dateFormatHTTPLog->format(when), "05/Mar/2024:14:07:09");
    EXPECT_EQ(LoadFolderImage(3), 3);
}

TEST_F(GlobalsTest, PasswordSettingsStayOutOfTheSettingsFile) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject("scrambled-secret", "UserPass");
    defaults.setObject("share-secret", "FileSharePass");
    defaults.setObject("tab-secret", "2-EditingUserPass");
    defaults.setObject("ftp.example.com", "ServerAddress");
    EXPECT_EQ(defaults.stringForKey("UserPass"), "scrambled-secret");
    EXPECT_EQ(defaults.stringForKey("2-EditingUserPass"), "tab-secret");

    std::string file = test::readFile(platform::UserDefaults::standardPath());
    // Finding the server address proves the file was written, so the missing secrets below mean
    // something.
    EXPECT_NE(file.find("ftp.example.com"), std::string::npos);
    // UserPass is also part of 2-EditingUserPass, so its absence rules out both key names.
    for (const char* secret : {"scrambled-secret", "share-secret", "tab-secret", "UserPass"})
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;

    platform::UserDefaults::reloadStandard();
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("FileSharePass"), "share-secret");

    struct Case {
        const char* key;
        bool secret;
    };
    // A number before the hyphen is accepted, a letter or nothing is not, and UserPassword shows
    // that a matching start is not enough.
    const Case cases[] = {{"UserPass", true},          {"EditingUserPass", true}, {"0-EditingUserPass", true},
                          {"12-EditingUserPass", true}, {"UserName", false},       {"x-EditingUserPass", false},
                          {"-EditingUserPass", false},  {"UserPassword", false}};
    for (const auto& c : cases) EXPECT_EQ(isPasswordSettingsKey(c.key), c.secret) << c.key;
}

TEST_F(GlobalsTest, PasswordWrittenBeforeTheKeysWereDeclaredMovesOut) {
    {
        // This object is opened on the path without the password keys declared, so the value lands
        // in the file as plain text.
        platform::UserDefaults plain(platform::UserDefaults::standardPath());
        plain.setObject("leaked", "UserPass");
    }
    // Reloading first makes the standard settings pick up the leaked value, which
    // installSecretSettings can then move.
    platform::UserDefaults::reloadStandard();
    installSecretSettings();
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("UserPass"), "leaked");
    EXPECT_EQ(test::readFile(platform::UserDefaults::standardPath()).find("leaked"), std::string::npos);
}

}  // namespace
}  // namespace tw
