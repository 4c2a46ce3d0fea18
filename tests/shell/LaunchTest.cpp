#include <gtest/gtest.h>

#include "_SharedCode/Keychained.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIAlertView.h"
#include "remote/Bookmarker.h"
#include "shell/KeychainWrapper.h"
#include "shell/LaunchSettings.h"
#include "shell/SettingsViewController.h"
#include "shell/ShellFixture.h"

namespace tw::test {
namespace {

class LaunchTest : public ShellTest {
protected:
    void plantLeftovers() {
        KeychainWrapper lock;
        lock.setObject(std::string("secret"), kSecValueData);
        Keychained::setKeychainedObjectNow("tree", kBookmarksKeychainKey);
        Keychained::setKeychainedObjectNow("recent", kRecentKeychainKey);
    }
    std::string lockPassword() { return KeychainWrapper().objectForKey(kSecValueData); }
};

TEST_F(LaunchTest, FreshInstallEmptiesKeychainLeftoversOnlyOnce) {
    plantLeftovers();
    reinstall();
    launch();
    EXPECT_EQ(lockPassword(), "");
    // Emptied, then the bookmark store saved its (empty) tree: Base64 of a binary plist of [].
    Keychained::waitForPendingWrites();
    EXPECT_EQ(Keychained::objectForKey(kBookmarksKeychainKey).value_or("?"),
              "YnBsaXN0MDCgCAAAAAAAAAEBAAAAAAAAAAEAAAAAAAAAAAAAAAAAAAAJ");
    EXPECT_EQ(Keychained::objectForKey(kRecentKeychainKey).value_or("?"), "");
    EXPECT_EQ(setting(kInstalledAppVersionKey), "321");

    plantLeftovers();
    launch();  // the second launch of the same installation
    EXPECT_EQ(lockPassword(), "secret");
    // Not emptied: the store read it, found no tree in it and kept it under its backup key.
    Keychained::waitForPendingWrites();
    EXPECT_EQ(Keychained::objectForKey(kBookmarksBackupKeychainKey).value_or("?"), "tree");
    EXPECT_EQ(Keychained::objectForKey(kRecentKeychainKey).value_or("?"), "recent");
}

TEST_F(LaunchTest, StoredLastBookmarkMarksAnInstallationAsNotFresh) {
    plantLeftovers();
    reinstall();
    platform::UserDefaults::standard().setObject("4", kLastBookmarkPKKey);
    launch();
    EXPECT_EQ(lockPassword(), "secret");
}

TEST_F(LaunchTest, SettingsUpgradeRunsOncePerVersion) {
    struct Case {
        const char* previous;  // nullptr: absent
        const char* system;
        const char* font;      // "DefaultFont" after launch
        const char* richSet;   // "SetUseRichTextEditor" after launch
    };
    const Case cases[] = {
        {nullptr, "6.1", "1", "1"},
        {nullptr, "5.1", "1", ""},
        {"316", "6.1", "0", "1"},
        {"321", "6.1", "0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.previous ? c.previous : "absent") + " on " + c.system);
        reinstall();
        auto& store = platform::UserDefaults::standard();
        if (c.previous) {
            store.setObject(c.previous, kVersionUpdatedSettingsKey);
            store.setObject("0", kDefaultFontKey);
        }
        launch(false, c.system);
        EXPECT_EQ(setting(kVersionUpdatedSettingsKey), "321");
        EXPECT_EQ(setting(kDefaultFontKey), c.font);
        EXPECT_EQ(store.persistentValues()[kSetUseRichTextEditorKey], c.richSet);
        if (std::string(c.richSet) == "1") {
            EXPECT_EQ(store.persistentValues()[kUseRichTextEditorKey], "1");
        }
    }
    // A font chosen after the upgrade survives later launches.
    platform::UserDefaults::standard().setObject("0", kDefaultFontKey);
    launch();
    EXPECT_EQ(setting(kDefaultFontKey), "0");
}

TEST_F(LaunchTest, RegisteredDefaults) {
    platform::UserDefaults::standard().setObject("0", kModeZKey);
    launch();
    EXPECT_EQ(setting(kLastBookmarkPKKey), "-1");
    EXPECT_EQ(setting(kModeZKey), "0");  // set by the user: registering keeps it
    EXPECT_EQ(setting(kWebViewURLKey), welcomePageURL(false));
    EXPECT_EQ(setting(kUseRichTextEditorKey), "1");
    for (const char* key : {kFTPServerKey, kForceEnglishKey, kCarriageControlKey, kFolderTextEncodingKey, kSFTPEncodingKey,
                            kSFTPForceV3Key, kAliveWhileTransferKey, "WebServerLogs"})
        EXPECT_EQ(platform::UserDefaults::standard().integerForKey(key), 0) << key;

    auto table = registeredDefaults(true, false);
    ASSERT_EQ(table.size(), 57u);
    EXPECT_EQ(table.front().first, kServerNameKey);
    EXPECT_EQ(table.back().first, kEditorReplaceTextKey);
    for (const auto& [key, value] : table) {
        if (key == kWebViewURLKey) {
            EXPECT_EQ(value, welcomePageURL(true));
        }
        if (key == kUseRichTextEditorKey) {
            EXPECT_EQ(value, "0");
        }
    }
}

TEST_F(LaunchTest, OldWelcomePageIsReplacedOtherAddressesStay) {
    struct Case {
        const char* stored;
        bool tablet;
        std::string after;
    };
    const std::string host = kProductWebSiteHost;
    const Case cases[] = {
        {"www.tidewater-app.example/welcome-2.php", false, host + "/welcome-3.php"},
        {"www.tidewater-app.example/welcome.php", true, host + "/welcome-ipad-3.php"},
        {"example.org/page", false, "example.org/page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        platform::UserDefaults::standard().setObject(c.stored, kWebViewURLKey);
        launch(c.tablet);
        EXPECT_EQ(setting(kWebViewURLKey), c.after);
    }
}

// A person on a German system turns "Always Use English" on in Settings: the next start runs in
// English; turned off again, the start after that drops the override.
TEST_F(LaunchTest, ForceEnglishSetsAndRemovesTheLanguageOverride) {
    setenv("LANGUAGE", "de_DE.UTF-8", 1);
    struct Unset {
        ~Unset() { unsetenv("LANGUAGE"); }
    } unset;
    auto& store = platform::UserDefaults::standard();
    launch();
    platform::Driver driver(delegate->window());
    if (auto welcome = platform::UIAlertView::frontAlert(); welcome && welcome->title() == "Welcome") driver.answer("Skip");
    ASSERT_TRUE(driver.selectTab("Settings")) << driver.lastError() << driver.render();
    struct Step {
        const char* shownBefore;  // the row's switch as the person finds it
        const char* languages;    // "AppleLanguages" after the next start, "" when absent
    };
    for (const Step& step : {Step{"(off)", "en"}, Step{"(on)", ""}}) {
        SCOPED_TRACE(step.shownBefore);
        auto* cell = delegate->settingsViewController()->tableView()->cellForRowAtIndexPath({7, 3});
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->rowText(), std::string("Always Use English\n(Requires App Restart) | ") + step.shownBefore);
        ASSERT_TRUE(driver.tap("row 8.4 switch")) << driver.lastError() << driver.render();
        applyLanguageOverride(store);  // what the next start does first
        EXPECT_EQ(store.objectForKey(kAppleLanguagesKey).value_or(""), step.languages);
    }
}

TEST_F(LaunchTest, SplashLeavesAfterOneSecond) {
    launch();
    ASSERT_NE(delegate->splashView(), nullptr);
    EXPECT_EQ(delegate->splashView()->superview(), delegate->window());
    EXPECT_FALSE(delegate->startupStuffDone());
    advance(0.15);
    EXPECT_TRUE(delegate->startupStuffDone());
    EXPECT_DOUBLE_EQ(delegate->splashView()->layer().scaleX, 1.2);
    advance(0.84);
    ASSERT_NE(delegate->splashView(), nullptr);
    advance(0.01);
    EXPECT_EQ(delegate->splashView(), nullptr);
}

TEST_F(LaunchTest, PhoneShowsFiveTabsInOrder) {
    launch();
    advance(0.15);
    advance(0.85);
    platform::Driver driver(delegate->window());
    std::string screen = driver.render();
    EXPECT_NE(screen.find("tabs: *FTP* | Saved Files | Web View | Transfers | Settings"), std::string::npos) << screen;
    std::vector<int> tags;
    for (auto& tab : delegate->tabBarController()->viewControllers()) tags.push_back(tab->tabBarItem().tag());
    EXPECT_EQ(tags, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(delegate->tabBarControllerRight(), nullptr);
    EXPECT_EQ(platform::UIApplication::sharedApplication().applicationIconBadgeNumber(), 0);
    EXPECT_EQ(&appServices(), delegate.get());
}

TEST_F(LaunchTest, TabletShowsSplitViewWithLeftAndRightTabBars) {
    launch(true);
    advance(0.15);
    ASSERT_NE(delegate->mySplitVC(), nullptr);
    EXPECT_EQ(delegate->window()->rootViewController().get(), delegate->mySplitVC());
    std::string screen = platform::Driver(delegate->window()).render();
    EXPECT_NE(screen.find("tabs: *FTP* | Saved Files | Transfers | Settings"), std::string::npos) << screen;
    EXPECT_NE(screen.find("tabs: *Web View*"), std::string::npos) << screen;
    EXPECT_EQ(delegate->mySplitVC()->leftView()->view()->frame(), platform::Rect(0, 20, 320, 1004));
    EXPECT_EQ(delegate->mySplitVC()->rightViewFrame(), platform::Rect(321, 20, 447, 1004));
    delegate->mySplitVC()->clickedResize();
    EXPECT_EQ(delegate->mySplitVC()->rightViewFrame(), platform::Rect(1, 20, 767, 1004));
    delegate->mySplitVC()->clickedResize();
    EXPECT_EQ(delegate->mySplitVC()->rightViewFrame(), platform::Rect(321, 20, 447, 1004));
}

}  // namespace
}  // namespace tw::test
