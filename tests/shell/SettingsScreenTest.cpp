#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "_SharedCode/EditDataViewController.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/HelpViewController.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "_SharedCode/Scrambler.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/Sandbox.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UILabel.h"
#include "shell/AddressIpLists.h"
#include "shell/SettingsViewController.h"
#include "shell/ShellFixture.h"

namespace tw::test {
namespace {

class SettingsScreenTest : public ShellTest {
protected:
    void TearDown() override {
        unsetenv("LANGUAGE");
        ShellTest::TearDown();
    }
    void open(bool tablet = false) {
        launch(tablet);
        screen = delegate->settingsViewController();
        ASSERT_TRUE(screen);
        driver = std::make_unique<platform::Driver>(delegate->window());
        if (auto welcome = platform::UIAlertView::frontAlert(); welcome && welcome->title() == "Welcome")
            driver->answer("Skip");
        ASSERT_TRUE(driver->selectTab("Settings")) << driver->lastError() << driver->render();
    }
    int rows(int section) { return screen->tableView()->numberOfRowsInSection(section); }
    std::string row(int section, int r) {
        auto* cell = screen->tableView()->cellForRowAtIndexPath({section, r});
        return cell ? cell->rowText() : "(no row)";
    }
    void set(const char* key, const std::string& value) {
        platform::UserDefaults::standard().setObject(value, key);
        screen->reloadTableView();
    }
    std::string curl(int port, const std::string& path = "/") {
        auto future = std::async(std::launch::async, [port, path] {
            return commandOutput("curl -sS --max-time 10 'http://127.0.0.1:" + std::to_string(port) + path +
                                 "' 2>&1; echo EXIT=$?");
        });
        waitUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30);
        return future.get();
    }

    SettingsViewController* screen = nullptr;
    std::unique_ptr<platform::Driver> driver;
};

TEST(SettingsEncodings, TableMapsIndexesCodesAndShortNamesWithTheirFallbacks) {
    struct Case {
        int index;
        int code;
        const char* shortName;
    };
    const Case cases[] = {{0, 0, "Automatic"},  {1, 7, "ASCII"},     {2, 4, "UTF-8"},      {3, 10, "UTF-16"},
                          {8, 2562, "KOI8-R"},  {12, 1285, "Win-1255"}, {14, 2368, "EUC-KR"}, {16, 1586, "Chinese-GB18030"},
                          {17, 15, "Win-1250"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(SettingsViewController::selectedToEncodingCode(c.index), c.code);
        EXPECT_EQ(SettingsViewController::encodingToSelected(c.code), c.index);
        EXPECT_EQ(SettingsViewController::selectedToDisplayEncoding(c.code), c.shortName);
    }
    EXPECT_EQ(SettingsViewController::encodingDataItems().size(), 18u);
    EXPECT_EQ(SettingsViewController::encodingDataItems()[0], "Auto-Detect From File Contents");
    EXPECT_EQ(SettingsViewController::encodingDataItems()[6], "Japanese (Shift JIS)");
    // Outside the table: the first entry, code 0, no short name.
    EXPECT_EQ(SettingsViewController::selectedToEncodingCode(18), 0);
    EXPECT_EQ(SettingsViewController::selectedToEncodingCode(-1), 0);
    EXPECT_EQ(SettingsViewController::encodingToSelected(999), 0);
    EXPECT_EQ(SettingsViewController::selectedToDisplayEncoding(999), "");
}

TEST(SettingsColorCoding, LabelIsColouredOnlyWhenLongerThanSixteenCharacters) {
    const auto runs = SettingsViewController::colorCodingRuns("Text Color Coding");
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].start, 0u);
    EXPECT_EQ(runs[0].length, 5u);
    EXPECT_TRUE(runs[0].color == veryDarkRedColor());
    EXPECT_EQ(runs[1].start, 5u);
    EXPECT_TRUE(runs[1].color == veryDarkGreenColor());
    EXPECT_EQ(runs[2].start, 11u);
    EXPECT_EQ(runs[2].length, 6u);
    EXPECT_TRUE(runs[2].color == darkBlueColor());
    EXPECT_TRUE(SettingsViewController::colorCodingRuns("Farbcodierung").empty());
    EXPECT_TRUE(SettingsViewController::colorCodingRuns("Сolor Сoding ééé").empty());  // 16 characters, more bytes
}

TEST_F(SettingsScreenTest, SharingSectionHasARowPerServerSwitchedOnWithItsAddress) {
    open();
    struct Case {
        const char* web;
        const char* ftp;
        int rows;
        int ftpSwitchRow;
    };
    // Switched on in the settings but not started: the rows are there, the switches say off.
    for (const Case& c : {Case{"0", "0", 5, 4}, Case{"0", "1", 6, 4}, Case{"1", "0", 6, 5}, Case{"1", "1", 7, 5}}) {
        SCOPED_TRACE(std::string(c.web) + c.ftp);
        set(kWebServerKey, c.web);
        set(kFTPServerKey, c.ftp);
        EXPECT_EQ(rows(2), c.rows);
        EXPECT_EQ(row(2, 3), "Enable Web Server | (off)");
        EXPECT_EQ(row(2, c.ftpSwitchRow), "Enable FTP Server | (off)");
    }
    EXPECT_EQ(row(2, 4), "Web: stopped until Tidewater is active again");
    EXPECT_EQ(row(2, 6), "FTP: stopped until Tidewater is active again");
    delegate->startWebServer();
    delegate->startFTPServer();
    EXPECT_EQ(row(2, 3), "Enable Web Server | (on)");
    EXPECT_EQ(row(2, 5), "Enable FTP Server | (on)");
    // Only the FTP server on: its address is row 5.
    set(kWebServerKey, "0");
    delegate->stopWebServer();
    EXPECT_EQ(row(2, 5).rfind("FTP: ", 0), 0u) << row(2, 5);
    EXPECT_NE(row(2, 5).find(" port " + std::to_string(delegate->sharingServers().ftpServerListener()->port())),
              std::string::npos)
        << row(2, 5);
}

TEST_F(SettingsScreenTest, SharingPasswordIsStoredScrambledAndShownAsSixAsterisks) {
    open();
    EXPECT_EQ(row(2, 1), "Password");
    ASSERT_TRUE(driver->tap("row 3.2"));
    ASSERT_TRUE(driver->typeIntoEditedField("pa55word"));
    ASSERT_TRUE(driver->back());
    const std::string stored = setting(kFileSharePassKey);
    EXPECT_NE(stored, "pa55word");
    EXPECT_EQ(myDecryptString1(stored), "pa55word");
    EXPECT_EQ(row(2, 1), "Password | ******");
    // The minutes row: "Forever" at 0.
    EXPECT_EQ(row(2, 2), "Keep iPhone Unlocked\nAfter Sharing Files | 10 Minutes");
    set(kActiveServerMinutesKey, "0");
    EXPECT_EQ(row(2, 2), "Keep iPhone Unlocked\nAfter Sharing Files | Forever");
    // The minutes editor takes digits only.
    ASSERT_TRUE(driver->tap("row 3.3"));
    for (const char* refused : {"1x", "x", "-5", "1.5", " 7"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(driver->typeIntoEditedField(refused));
    }
    ASSERT_TRUE(driver->typeIntoEditedField("15"));
    ASSERT_TRUE(driver->back());
    EXPECT_EQ(setting(kActiveServerMinutesKey), "15");
    EXPECT_EQ(row(2, 2), "Keep iPhone Unlocked\nAfter Sharing Files | 15 Minutes");
}

TEST_F(SettingsScreenTest, AboutShowsTheEnglishSwitchUnlessEnglishIsFirstAnyway) {
    open();
    struct Case {
        const char* forceEnglish;
        const char* languages;  // "" : from the environment
        const char* environment;
        int rows;
    };
    const Case cases[] = {
        {"0", "en", "", 3}, {"1", "en", "", 4}, {"0", "fr", "", 4}, {"0", "en-GB", "", 4},
        {"0", "", "en_US.UTF-8", 3}, {"0", "", "de_DE.UTF-8", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.forceEnglish) + " " + c.languages + " " + c.environment);
        if (*c.languages) platform::UserDefaults::standard().setObject(c.languages, kAppleLanguagesKey);
        else platform::UserDefaults::standard().removeObjectForKey(kAppleLanguagesKey);
        setenv("LANGUAGE", c.environment, 1);
        set(kForceEnglishKey, c.forceEnglish);
        EXPECT_EQ(rows(7), c.rows);
    }
    EXPECT_EQ(row(7, 0), "Version | Version 3.2.1");
    EXPECT_EQ(row(7, 3), "Always Use English\n(Requires App Restart) | (off)");
}

TEST_F(SettingsScreenTest, ColorCodingAdviceIsShownOnce) {
    open();
    set(kUseRichTextEditorKey, "0");
    ASSERT_TRUE(driver->tap("row 2.1 switch"));
    EXPECT_EQ(setting(kUseRichTextEditorKey), "1");
    auto alert = platform::UIAlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Color Coding");
    EXPECT_EQ(alert->message(), "You may need to turn color coding off while editing large files.");
    ASSERT_TRUE(driver->answer("OK"));
    ASSERT_TRUE(driver->tap("row 2.1 switch"));
    ASSERT_TRUE(driver->tap("row 2.1 switch"));
    EXPECT_EQ(setting(kUseRichTextEditorKey), "1");
    EXPECT_FALSE(platform::UIAlertView::frontAlert());
}

TEST_F(SettingsScreenTest, ColorCodingNeedsSystemSix) {
    launch(false, "5.1");
    screen = delegate->settingsViewController();
    screen->view();
    EXPECT_EQ(row(1, 0), "Text Color Coding | (Needs iOS6+)");
}

TEST_F(SettingsScreenTest, ColorCodingLabelIsDrawnInItsThreeColours) {
    open();
    auto* cell = screen->tableView()->cellForRowAtIndexPath({1, 0});
    ASSERT_TRUE(cell);
    auto* label = dynamic_cast<platform::UILabel*>(cell->contentView().viewWithTag(1));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Text Color Coding");
    const auto& runs = label->attributedRuns();
    ASSERT_EQ(runs.size(), 3u);
    const std::size_t starts[] = {0, 5, 11}, lengths[] = {5, 5, 6};
    const platform::UIColor colours[] = {veryDarkRedColor(), veryDarkGreenColor(), darkBlueColor()};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].location, starts[i]);
        EXPECT_EQ(runs[i].length, lengths[i]);
        EXPECT_TRUE(runs[i].color == colours[i]);
    }
    EXPECT_FALSE(label->adjustsFontSizeToFitWidth());
    // Another row drawn in the same cell has plain text again.
    auto* other = dynamic_cast<platform::UILabel*>(
        screen->tableView()->cellForRowAtIndexPath({1, 5})->contentView().viewWithTag(1));
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->attributedRuns().empty());
}

// Below system 7 (always, under the product's own identifiers) a phone hides the status bar
// except while Settings is up.
TEST_F(SettingsScreenTest, PhoneBelowSevenShowsTheStatusBarOnlyWhileSettingsIsUp) {
    struct Case {
        bool tablet;
        const char* system;
        bool shows;
    };
    for (const Case& c : {Case{false, "6.1", true}, Case{true, "6.1", false}}) {
        SCOPED_TRACE(std::string(c.tablet ? "tablet " : "phone ") + c.system);
        launch(c.tablet, c.system);
        auto& app = platform::UIApplication::sharedApplication();
        auto* nav = delegate->navigationControllerSettings();
        platform::Driver drive(delegate->window());
        ASSERT_TRUE(drive.selectTab("Settings"));
        const double y = nav->view()->frame().minY();
        advance(0.01);
        EXPECT_EQ(app.isStatusBarHidden(), !c.shows);
        EXPECT_EQ(nav->view()->frame().minY(), c.shows ? 20 : y);
        ASSERT_TRUE(drive.selectTab("Saved Files"));
        advance(0.2);
        EXPECT_TRUE(app.isStatusBarHidden());
        EXPECT_EQ(nav->view()->frame().minY(), c.shows ? 0 : y);
    }
}

TEST_F(SettingsScreenTest, EncodingAndListRowsStoreTheirCodesAndShowTheirNames) {
    open();
    EXPECT_EQ(row(1, 1), "Default Text Encoding | Automatic");
    ASSERT_TRUE(driver->tap("row 2.2"));
    ASSERT_TRUE(driver->tap("Cyrillic (KOI8-R)"));
    EXPECT_EQ(setting(kDefaultEncodingKey), "2562");
    driver->back();
    EXPECT_EQ(row(1, 1), "Default Text Encoding | KOI8-R");
    // A stored value outside a row's list shows nothing.
    set(kDefaultDownloadFolderKey, "9");
    EXPECT_EQ(row(0, 0), "Download Files\nInto Folder");
    set(kDefaultDownloadFolderKey, "3");
    EXPECT_EQ(row(0, 0), "Download Files\nInto Folder | Server/Type/");
    set(kFolderTextEncodingKey, "77");
    EXPECT_EQ(row(4, 5), "Folder Text Encoding");
}

TEST_F(SettingsScreenTest, FolderExtraInfoChangesTheDetailLineAtOnce) {
    open();
    showFolderExtra = 1;
    screen->showNextSettings();
    driver->settle();
    ASSERT_TRUE(driver->tap("row 1.1"));
    ASSERT_TRUE(driver->tap("UNIX File Permissions"));
    EXPECT_EQ(setting(kExtraFolderDetailsKey), "2");
    EXPECT_EQ(showFolderExtra, 2);
}

TEST_F(SettingsScreenTest, EnableWebServerStartsOurServerForCurlAndAddsItsAddress) {
    if (commandOutput("command -v curl").empty()) GTEST_SKIP() << "curl is not installed";
    open();
    writeFile(platform::Sandbox::savedFiles() / "shared-note.txt", "hello");
    ASSERT_TRUE(driver->tap("row 3.4 switch"));
    EXPECT_EQ(setting(kWebServerKey), "1");
    auto* listener = delegate->webServerListener();
    ASSERT_TRUE(listener);
    const int port = listener->port();
    EXPECT_EQ(rows(2), 6);
    // The device's address and the port; "unknown" on a machine with no network but loopback.
    const std::string address = row(2, 4);
    EXPECT_EQ(address.rfind("Web: ", 0), 0u) << address;
    EXPECT_TRUE(address.find(" : " + std::to_string(port)) != std::string::npos ||
                address.find("Web: unknown") != std::string::npos)
        << address;
    const std::string page = curl(port);
    EXPECT_NE(page.find("shared-note.txt"), std::string::npos) << page;
    EXPECT_NE(page.find("EXIT=0"), std::string::npos) << page;
    // Both footers link to the product's site, an example host like every other outside address.
    for (const std::string& shown : {page, curl(port, "/?simple=yes")}) {
        EXPECT_NE(shown.find("<a href=\"https://www.tidewater-app.example/\">www.tidewater-app.example</a>"),
                  std::string::npos)
            << shown;
        EXPECT_EQ(shown.find(".app/"), std::string::npos) << shown;
    }

    ASSERT_TRUE(driver->tap("row 3.4 switch"));
    EXPECT_EQ(setting(kWebServerKey), "0");
    EXPECT_FALSE(delegate->webServerListener());
    EXPECT_EQ(rows(2), 5);
    EXPECT_EQ(curl(port).find("shared-note.txt"), std::string::npos);
}

// What another computer on this machine's network types: `ip` lists the interfaces that are up.
TEST_F(SettingsScreenTest, SharingRowsShowTheAddressIpListsForThisMachine) {
    const std::string expected = addressIpLists();
    if (expected.empty()) GTEST_SKIP() << "ip is not installed";
    open();
    set(kWebServerKey, "1");
    set(kFTPServerKey, "1");
    delegate->startWebServer();
    delegate->startFTPServer();
    const std::string web = std::to_string(delegate->sharingServers().webServerListener()->port());
    const std::string ftp = std::to_string(delegate->sharingServers().ftpServerListener()->port());
    const std::string webRow = row(2, 4), ftpRow = row(2, 6);
    EXPECT_EQ(webRow.rfind("Web: " + (expected == "unknown" ? expected : expected + " : " + web), 0), 0u)
        << webRow;
    EXPECT_EQ(ftpRow.rfind("FTP: " + (expected == "unknown" ? expected : expected + " port " + ftp), 0), 0u)
        << ftpRow;
}

TEST_F(SettingsScreenTest, EachSectionsHelpButtonOpensItsPartOfTheHelpPage) {
    open();
    const std::string screen = driver->render();
    EXPECT_NE(screen.find("-- Sharing \"Saved Files\" -- [Help]"), std::string::npos) << screen;
    EXPECT_NE(screen.find("-- About --\n"), std::string::npos) << "no Help for About\n" << screen;
    const char* anchors[] = {"ftp", "editor", "sharing", "security", "protocol", "sftpprotocol", "program"};
    for (int section = 1; section <= 7; ++section) {
        SCOPED_TRACE(section);
        ASSERT_TRUE(driver->tap("header " + std::to_string(section) + " button")) << driver->lastError();
        const std::string help = driver->render();
        EXPECT_NE(help.find("\"Tidewater Help\""), std::string::npos) << help;
        auto* page = dynamic_cast<HelpViewController*>(delegate->navigationControllerSettings()->topViewController());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->urlIn(), "http://www.tidewater-app.example/help-settings303.php#" +
                                     std::string(anchors[section - 1]));
        delegate->navigationControllerSettings()->popToRootViewControllerAnimated(false);
        pumpMain();
    }
    EXPECT_FALSE(driver->tap("header 8 button"));
}

}  // namespace
}  // namespace tw::test
