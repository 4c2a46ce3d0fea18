#include <gtest/gtest.h>

#include "_SharedCode/SettingsKeys.h"
#include "platform/Sandbox.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIAccelerometer.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIInterfaceOrientation.h"
#include "remote/ConnectV3.h"
#include "shell/KeychainWrapper.h"
#include "shell/LockViewer.h"
#include "shell/SetupLockViewer.h"
#include "shell/ShellFixture.h"

namespace tw::test {
namespace {

class LockTest : public ShellTest {
protected:
    // Not a fresh installation, whose launch would empty the lock password.
    void setPassword(const std::string& password) {
        platform::UserDefaults::standard().setObject("321", kInstalledAppVersionKey);
        KeychainWrapper().setObject(password, kSecValueData);
    }
    platform::UIApplication& app() { return platform::UIApplication::sharedApplication(); }
    // The lock on screen: the delegate's, or the one a phone's connect screen shows as it loads.
    LockViewer* lockOnScreen() {
        if (delegate->startupLock() && delegate->startupLock()->viewLocked()) return delegate->startupLock();
        if (auto* connect = delegate->connectView())
            if (auto* own = dynamic_cast<LockViewer*>(connect->startupLock().get()); own && own->viewLocked())
                return own;
        return nullptr;
    }
    bool locked() { return lockOnScreen() != nullptr; }
    bool delegateLocked() { return delegate->startupLock() && delegate->startupLock()->viewLocked(); }
    bool unlockWith(const std::string& password) {
        platform::Driver driver(delegate->window());
        bool typed = driver.type("Password", password) && driver.pressReturn();
        pumpMain();
        return typed;
    }
    void launchAndUnlock(bool tablet = false) {
        launch(tablet);
        advance(0.5);
        ASSERT_TRUE(locked());
        unlockWith("pw");
        ASSERT_FALSE(locked());
    }
};

TEST_F(LockTest, NoPasswordNoLockAndAPasswordLocksAtLaunchUntilTheRightOneIsTyped) {
    launch();
    advance(1);
    EXPECT_FALSE(locked());

    setPassword("pw");
    launch(true);  // a tablet: its connect screen shows no lock of its own
    advance(0.4);
    EXPECT_FALSE(locked()) << "the lock check comes 0.5 s after activation";
    advance(0.1);
    ASSERT_TRUE(delegateLocked());
    EXPECT_TRUE(delegate->startupLock()->presentingViewController());
    EXPECT_TRUE(delegate->startupLock()->password()->isSecureTextEntry());
    unlockWith("wrong");
    EXPECT_TRUE(locked());
    EXPECT_EQ(delegate->startupLock()->password()->text(), "wrong");
    unlockWith("pw");
    EXPECT_FALSE(locked());
    EXPECT_EQ(delegate->startupLock()->password()->text(), "");
    EXPECT_FALSE(delegate->tabBarController()->presentedViewController());
}

TEST_F(LockTest, LocksOnlyAfterSixtySecondsInTheBackgroundEvenWhenTheClockIsSetBack) {
    setPassword("pw");
    struct Case {
        double away;
        double wallShift;  // the user sets the date while away
        bool locks;
    };
    const Case cases[] = {{59, 0, false}, {60, 0, true}, {3600, 0, true}, {60, -3600, true}, {59, 7200, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.away) + " s away, wall clock moved " + std::to_string(c.wallShift));
        launchAndUnlock();
        app().enterBackground();
        platform::Clock::shiftWallClock(c.wallShift);
        advance(c.away);
        app().becomeActive();
        advance(0.5);
        EXPECT_EQ(locked(), c.locks);
    }
}

TEST_F(LockTest, ResignWithoutBackgroundKeepsTheLastBackgroundTimeAsReference) {
    setPassword("pw");
    launchAndUnlock();
    // Never in the background since launch: an incoming call locks again.
    app().resignActive();
    app().becomeActive();
    advance(0.5);
    EXPECT_TRUE(locked());
    unlockWith("pw");

    app().enterBackground();
    advance(30);
    app().becomeActive();
    advance(0.5);
    EXPECT_FALSE(locked());
    advance(40);  // 70 s after entering the background, but only a resign since
    app().resignActive();
    app().becomeActive();
    advance(0.5);
    EXPECT_TRUE(locked());
}

TEST_F(LockTest, AfterAPasswordChangeOnlyTheNewOneUnlocks) {
    setPassword("old");
    launch();
    advance(0.5);
    ASSERT_TRUE(locked());
    setPassword("new");  // changed while the lock screen exists
    unlockWith("old");
    EXPECT_TRUE(locked());
    unlockWith("new");
    EXPECT_FALSE(locked());
}

TEST_F(LockTest, SetupScreenStoresMatchingFieldsRefusesMismatchesAndClearsTheLock) {
    setPassword("pw");
    launchAndUnlock();
    auto* settings = delegate->navigationControllerSettings();
    platform::Driver(delegate->window()).selectTab("Settings");
    struct Case {
        const char* first;
        const char* second;
        const char* stored;  // afterwards
        bool alert;
    };
    const Case cases[] = {{"n3w", "n3w", "n3w", false}, {"abc", "abd", "n3w", true}, {"", "", "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        auto setup = std::make_shared<SetupLockViewer>();
        settings->pushViewController(setup, false);
        pumpMain();
        EXPECT_EQ(setup->title(), "Startup Lock");
        EXPECT_TRUE(setup->password1()->isSecureTextEntry());
        EXPECT_TRUE(setup->password2()->isSecureTextEntry());
        EXPECT_EQ(setup->password2()->text(), KeychainWrapper().objectForKey(kSecValueData));
        setup->password1()->setText(c.first);
        setup->password2()->setText(c.second);
        settings->popViewControllerAnimated(false);
        pumpMain();
        EXPECT_EQ(KeychainWrapper().objectForKey(kSecValueData), c.stored);
        auto alert = platform::UIAlertView::frontAlert();
        EXPECT_EQ(alert != nullptr, c.alert);
        if (alert) {
            EXPECT_EQ(alert->title(), "Passwords Do Not Match");
            EXPECT_EQ(alert->message(), "The two passwords entered do not match!");
            alert->pressButton("OK");
        }
    }
    // No password any more: no lock at the next activation.
    app().enterBackground();
    advance(120);
    app().becomeActive();
    advance(0.5);
    EXPECT_FALSE(locked());
}

TEST_F(LockTest, ConnectScreenLockAtStartOnAPhoneIsTheOnlyOneAndUnlocksWithTheRightPassword) {
    setPassword("pw");
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        launch(tablet);
        advance(0.5);
        auto* connect = delegate->connectView();
        ASSERT_TRUE(connect);
        auto* own = dynamic_cast<LockViewer*>(connect->startupLock().get());
        // The connect screen shows its own lock on a phone; the delegate adds one only on a tablet.
        EXPECT_EQ(own != nullptr, !tablet);
        EXPECT_EQ(delegateLocked(), tablet);
        if (tablet) continue;
        ASSERT_TRUE(own->viewLocked());
        unlockWith("wrong");
        EXPECT_TRUE(own->viewLocked());
        unlockWith("pw");
        EXPECT_FALSE(own->viewLocked());
        EXPECT_FALSE(locked());
    }
}

// Until the lock shows 0.5 s after an activation that owes it, a cover takes every touch: no way
// to Settings to set a password of one's own and unlock with it.
TEST_F(LockTest, ActivationThatOwesTheLockCoversTheWindowAtOnceOnPhoneAndTablet) {
    setPassword("pw");
    auto settingsReachable = [&] {
        platform::Driver driver(delegate->window());
        return driver.selectTab("Settings");
    };
    for (bool tablet : {true, false}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        launch(tablet);
        if (tablet) {
            // At launch: the tablet's connect screen shows no lock of its own.
            ASSERT_TRUE(delegate->lockCover());
            EXPECT_TRUE(delegate->lockCover()->presentingViewController());
            EXPECT_FALSE(settingsReachable());
            advance(0.5);
            ASSERT_TRUE(delegateLocked());
            EXPECT_FALSE(delegate->lockCover()->presentingViewController());
            unlockWith("pw");
        } else {
            advance(0.5);
            ASSERT_TRUE(locked());
            EXPECT_FALSE(delegate->lockCover() && delegate->lockCover()->presentingViewController());
            unlockWith("pw");
        }
        ASSERT_FALSE(locked());
        ASSERT_TRUE(settingsReachable());

        // Back after 60 s in the background; then a call, 60.5 s after entering the background.
        for (bool background : {true, false}) {
            SCOPED_TRACE(background ? "from the background" : "after a call");
            if (background) {
                app().enterBackground();
                advance(60);
            } else {
                app().resignActive();
            }
            app().becomeActive();
            EXPECT_FALSE(settingsReachable());
            advance(0.4);
            EXPECT_FALSE(settingsReachable());
            advance(0.1);
            ASSERT_TRUE(delegateLocked());
            EXPECT_FALSE(settingsReachable());
            unlockWith("pw");
            EXPECT_FALSE(locked());
            EXPECT_FALSE(delegate->tabBarController()->presentedViewController());
        }
    }
}

TEST_F(LockTest, LockOwedAtActivationStillShowsWhenTheAppLeftWithinHalfASecond) {
    setPassword("pw");
    launchAndUnlock(true);
    app().enterBackground();
    advance(60);
    app().becomeActive();
    ASSERT_TRUE(delegate->lockCover()->presentingViewController());
    app().enterBackground();  // gone again before the lock showed
    advance(5);
    app().becomeActive();  // only 5 s away now, but the lock was never shown
    advance(0.5);
    EXPECT_TRUE(delegateLocked());
}

TEST_F(LockTest, NoCoverWithoutAPasswordOrWithinSixtySeconds) {
    launch(true);
    EXPECT_FALSE(delegate->lockCover());
    setPassword("pw");
    launchAndUnlock(true);
    app().enterBackground();
    advance(59);
    app().becomeActive();
    EXPECT_FALSE(delegate->lockCover() && delegate->lockCover()->presentingViewController());
    platform::Driver driver(delegate->window());
    EXPECT_TRUE(driver.selectTab("Settings"));
}

// While the lock is up over a screen turned sideways, no way of leaving that screen takes the
// lock away or reaches what is under it; the right password still opens it.
TEST_F(LockTest, NoWayOfLeavingTheScreenUnderTheLockRemovesIt) {
    setPassword("pw");
    platform::Driver driver;
    auto turn = [&](int orientation) {
        driver.rotate(orientation);
        advance(0.5);
    };
    struct Case {
        const char* way;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"rotate",
         [&] {
             turn(platform::UIInterfaceOrientationPortrait);
             turn(platform::UIInterfaceOrientationLandscapeLeft);
             turn(platform::UIInterfaceOrientationPortrait);
         }},
        {"tab", [&] { driver.selectTab("Settings"); }},
        {"back", [&] { driver.back(); }},
        {"background and foreground",
         [&] {
             app().enterBackground();
             advance(5);
             app().enterForeground();
             app().becomeActive();
             advance(1);
         }},
        {"shake", [&] { platform::UIAccelerometer::sharedAccelerometer().shake(); }},
        {"open",
         [&] {
             const auto inbox = platform::Sandbox::documents() / "Inbox";
             std::filesystem::create_directories(inbox);
             writeFile(inbox / "handed.txt", "handed over");
             app().handOver("file://" + (inbox / "handed.txt").string());
             advance(1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        launchAndUnlock();
        // The text editor on Saved Files, lifted into the landscape holder.
        delegate->tabBarController()->setSelectedIndex(1);
        delegate->navigationControllerFilesReveal()->pushViewController(std::make_shared<FakeEditor>("notes.txt"), false);
        pumpMain();
        turn(platform::UIInterfaceOrientationLandscapeLeft);
        ASSERT_EQ(delegate->tabBarController()->presentedViewController().get(), delegate->landscapeView());
        app().enterBackground();
        advance(61);
        app().becomeActive();
        advance(0.5);
        ASSERT_TRUE(delegateLocked());

        c.leave();
        EXPECT_TRUE(delegateLocked());
        EXPECT_FALSE(driver.selectTab("Settings"));
        unlockWith("pw");
        EXPECT_FALSE(locked());
        // Once opened, the screens catch up with the way the phone is held.
        advance(0.5);
        const bool sideways = !platform::isPortrait(app().statusBarOrientation());
        EXPECT_EQ(delegate->tabBarController()->presentedViewController().get() == delegate->landscapeView(), sideways);
    }
}

}  // namespace
}  // namespace tw::test
