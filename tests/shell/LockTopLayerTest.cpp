// The lock is the top layer: what is open beneath it or arrives while it is up stays there, unseen,
// unanswered and unchanged, and is there and works after the right password.
#include <gtest/gtest.h>

#include <filesystem>

#include "_SharedCode/SettingsKeys.h"
#include "platform/Sandbox.h"
#include "platform/ui/Driver.h"
#include "platform/ui/MPMoviePlayerViewController.h"
#include "platform/ui/UIAlertView.h"
#include "remote/ConnectV3.h"
#include "shell/KeychainWrapper.h"
#include "shell/LockViewer.h"
#include "shell/ShellFixture.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

class LockTopLayerTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ConnectV3::resetRestoreForTesting();
        platform::MPMoviePlayerViewController::resetForTesting();
        // Not a fresh installation, whose launch would empty the lock password.
        platform::UserDefaults::standard().setObject("321", kInstalledAppVersionKey);
        KeychainWrapper().setObject(std::string("pw"), kSecValueData);
        writeFile(platform::Sandbox::documents() / "Files" / "n.txt", "secret text");
    }
    void TearDown() override {
        ConnectV3::resetRestoreForTesting();
        ShellTest::TearDown();
    }
    platform::UIApplication& app() { return platform::UIApplication::sharedApplication(); }
    bool locked() {
        const std::string shown = driver.render();
        return shown.find("Password Locked!") != std::string::npos;
    }
    void unlock() {
        ASSERT_TRUE(driver.type("Password", "pw") && driver.pressReturn()) << driver.lastError();
        pumpMain();
        ASSERT_FALSE(locked()) << driver.render();
    }
    // A call comes in: the lock is owed again at once (never in the background since the start).
    void lockAgain() {
        app().resignActive();
        app().becomeActive();
        advance(0.5);
        ASSERT_TRUE(locked()) << driver.render();
    }
    // Nothing beneath the lock is shown, and every way of acting is refused with the lock named.
    void expectOnlyTheLock(const std::string& beneath) {
        const std::string shown = driver.render();
        EXPECT_EQ(shown.find(beneath), std::string::npos) << shown;
        for (const char* hidden : {"tabs:", "stack:", "== alert", "== sheet", "== popover", "secret"})
            EXPECT_EQ(shown.find(hidden), std::string::npos) << hidden << "\n" << shown;
        const std::pair<const char*, std::function<bool()>> inputs[] = {
            {"tap", [&] { return driver.tap(beneath); }},
            {"tab", [&] { return driver.selectTab("Settings"); }},
            {"back", [&] { return driver.back(); }},
            {"swipe", [&] { return driver.swipe("left"); }},
            {"answer", [&] { return driver.answer("0"); }},
            {"choose", [&] { return driver.choose("0"); }},
            {"outside", [&] { return driver.tapOutside(); }},
            {"shake", [&] { return driver.shake(); }},
        };
        for (const auto& [name, act] : inputs) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(act());
            EXPECT_NE(driver.lastError().find("\"Password Locked!\" covers the application"), std::string::npos)
                << driver.lastError();
        }
    }

    platform::Driver driver;
};

struct Row {
    const char* what;
    const char* shown;                // what the person sees of it, beneath the lock or after it
    bool atLaunch = false;            // a start-up question: the application starts locked
    bool arrivesUnderTheLock = false; // raised while the lock is up
    std::function<void()> open;
    std::function<void()> unchanged;  // beneath the lock and after it, before it is used
    std::function<void()> works;      // after the password
};

// The sixth run asks for the rating.
void askForTheRating(TidewaterAppDelegate& delegate) {
    auto& store = platform::UserDefaults::standard();
    store.setObject("300", kReviewResetKey);
    store.setObject("5", kReviewPromptCountKey);
    delegate.connectView()->checkForReviewPrompt();
    pumpMain();
}

TEST_F(LockTopLayerTest, WhatIsOpenOrArrivesStaysBeneathUntouchedAndWorksAfterThePassword) {
    const fs::path movie = platform::Sandbox::tmp() / "clip.mp4";
    const auto rating = [this] { askForTheRating(*delegate); };
    const auto ratingUnanswered = [this] { EXPECT_EQ(setting(kShowReviewPromptKey), ""); };
    const auto ratingWorks = [this] {
        ASSERT_TRUE(driver.answer("Remind me Later")) << driver.lastError();
        EXPECT_EQ(setting(kShowReviewPromptKey), "");
        EXPECT_EQ(setting(kReviewPromptCountKey), "1");
    };
    const Row rows[] = {
        {"an alert whose cancel button does harm", "Enjoying Tidewater PRO?", false, false, rating, ratingUnanswered,
         ratingWorks},
        {"a sheet", "== sheet \"Sort Folder\"", false, false,
         [this] { ASSERT_TRUE(driver.selectTab("Saved Files") && driver.tap("Sort")) << driver.lastError(); },
         {},
         [this] {
             ASSERT_TRUE(driver.choose("2")) << driver.lastError();  // by date
             EXPECT_EQ(driver.render().find("Sort Folder"), std::string::npos);
         }},
        {"a menu", "Create\\nDirectory", false, false,
         [this] { ASSERT_TRUE(driver.selectTab("Saved Files") && driver.tap("Menu")) << driver.lastError(); },
         {},
         [this] {
             // Closed and opened again: the screen still has its menus.
             ASSERT_TRUE(driver.tap("Cancel") || driver.tapOutside()) << driver.lastError();
             ASSERT_EQ(driver.render().find("Create\\nDirectory"), std::string::npos);
             ASSERT_TRUE(driver.tap("Menu")) << driver.lastError();
             EXPECT_NE(driver.render().find("Create\\nDirectory"), std::string::npos) << driver.render();
             EXPECT_TRUE(driver.tap("Cancel") || driver.tapOutside()) << driver.lastError();
         }},
        {"a movie", "(playing clip.mp4)", false, true,
         [&] {
             writeFile(movie, "mp4");
             delegate->playMediaFile(movie.string(), true);
             pumpMain();
         },
         [&] { EXPECT_TRUE(fs::exists(movie)); },
         [&] {
             // The phone turns while a movie plays; once it is done the file goes.
             if (!iPAD) EXPECT_EQ(delegate->supportedInterfaceOrientationsForWindow(), 26);
             ASSERT_TRUE(driver.tap("Done")) << driver.lastError();
             pumpMain();
             EXPECT_FALSE(fs::exists(movie));
             if (!iPAD) EXPECT_EQ(delegate->supportedInterfaceOrientationsForWindow(), 2);
         }},
        {"a question raised after the lock", "Enjoying Tidewater PRO?", false, true, rating, ratingUnanswered,
         ratingWorks},
        {"a start-up question", "Crashed Editing Image", true, false, {},
         [this] { EXPECT_EQ(setting(kImgEditEditingNowKey), "1"); },
         [this] {
             EXPECT_EQ(setting(kImgEditEditingNowKey), "0");
             ASSERT_TRUE(driver.answer("OK")) << driver.lastError();
             if (iPAD) {
                 // The tablet's question to continue, after the crash report, still counting its file.
                 EXPECT_NE(driver.render().find("1 File(s) were being edited"), std::string::npos) << driver.render();
                 EXPECT_EQ(setting(indexIsUsedKey(0)), "1");
             }
             platform::UserDefaults::standard().setObject("0", indexIsUsedKey(0));
         }},
    };
    for (bool tablet : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(tablet ? "tablet: " : "phone: ") + row.what);
            if (row.atLaunch) {
                auto& store = platform::UserDefaults::standard();
                store.setObject("1", kImgEditEditingNowKey);
                store.setObject("1", kTabIndexMaxKey);
                store.setObject("1", indexIsUsedKey(0));
                const fs::path copy = platform::Sandbox::tmp() / "edited.txt";  // the edit's copy
                writeFile(copy, "text");
                store.setObject(copy.string(), "0-EditingFTPFile");
                ConnectV3::resetRestoreForTesting();
                launch(tablet);
                advance(0.5);
                ASSERT_TRUE(locked()) << driver.render();
            } else {
                launch(tablet);
                advance(0.5);
                unlock();
                if (!row.arrivesUnderTheLock) {
                    row.open();
                    ASSERT_NE(driver.render().find(row.shown), std::string::npos) << driver.render();
                }
                lockAgain();
                if (row.arrivesUnderTheLock) row.open();
            }
            advance(2);  // what comes a moment later (the rating, a start-up question) has come
            expectOnlyTheLock(row.shown);
            if (row.unchanged) row.unchanged();
            unlock();
            advance(0.5);
            EXPECT_NE(driver.render().find(row.shown), std::string::npos) << driver.render();
            if (row.unchanged && !row.atLaunch) row.unchanged();
            row.works();
        }
    }
}

// The editor's text is not printed beneath the lock, nor found by what looks for it.
TEST_F(LockTopLayerTest, TheEditorUnderTheLockShowsNothingOfTheFile) {
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        launch(tablet);
        advance(0.5);
        unlock();
        ASSERT_TRUE(driver.selectTab("Saved Files") && driver.tap("n.txt") && driver.tap("Edit")) << driver.lastError();
        // The text comes in from the colouring worker.
        ASSERT_TRUE(waitUntil([&] {
            advance(0.1);
            return driver.render().find("secret text") != std::string::npos;
        })) << driver.render();
        lockAgain();
        expectOnlyTheLock("n.txt");
        for (const auto& target : driver.targets()) EXPECT_EQ(target.label.find("secret"), std::string::npos);
        unlock();
        EXPECT_NE(driver.render().find("secret text"), std::string::npos) << driver.render();
    }
}

}  // namespace
}  // namespace tw::test
