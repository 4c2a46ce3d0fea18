/*
 * Checks how the shared application object reports its life cycle and counts down its background
 * time. One test installs a delegate that records the callbacks it gets and compares the whole
 * sequence; the other moves a manual clock and watches expiry handlers. Both act on the one shared
 * application, partly directly and partly through a driver.
 */
#include <gtest/gtest.h>

#include "support/UiTest.h"
#include "platform/ui/Driver.h"
#include "platform/ui/UIApplication.h"

namespace tw::test {
namespace {

using platform::UIApplication;

struct LifecycleRecorder : platform::UIApplicationDelegate {
    bool didFinishLaunchingWithOptions(UIApplication*, const std::map<std::string, std::string>&) override {
        calls.push_back("launch");
        return true;
    }
    void applicationWillResignActive(UIApplication*) override { calls.push_back("resign"); }
    void applicationDidEnterBackground(UIApplication*) override { calls.push_back("background"); }
    void applicationWillEnterForeground(UIApplication*) override { calls.push_back("foreground"); }
    void applicationDidBecomeActive(UIApplication*) override { calls.push_back("active"); }
    bool openURL(UIApplication*, const std::string& url, const std::string&) override {
        calls.push_back("open " + url);
        return true;
    }
    std::vector<std::string> calls;
};

class ApplicationTest : public UiTest {};

TEST_F(ApplicationTest, LifecycleEventsArriveInThePlatformOrder) {
    UIApplication& app = UIApplication::sharedApplication();
    LifecycleRecorder rec;
    // The application is given the address of a local recorder, so the delegate goes back to null
    // before the recorder leaves scope.
    app.setDelegate(&rec);
    app.launch();
    platform::Driver driver(window.get());
    ASSERT_TRUE(driver.lifecycle("background"));
    ASSERT_TRUE(driver.lifecycle("active"));
    EXPECT_TRUE(app.handOver("ftp://host/file"));
    // launch() accounts for the first two calls, "background" for resign and background, "active"
    // for foreground and active, and handOver() for the last.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"launch", "active", "resign", "background", "foreground", "active",
                                                   "open ftp://host/file"}));
    EXPECT_EQ(app.applicationState(), platform::UIApplicationState::Active);
    app.setDelegate(nullptr);
}

TEST_F(ApplicationTest, BackgroundTimeRunsOutOnTheClockAndExpiresOpenTasks) {
    platform::Clock::useManual();
    UIApplication& app = UIApplication::sharedApplication();
    app.becomeActive();
    int expired = 0;
    auto task = app.beginBackgroundTask([&] { ++expired; });
    auto done = app.beginBackgroundTask([&] { ++expired; });
    EXPECT_EQ(app.backgroundTimeRemaining(), UIApplication::kUnlimited);
    app.enterBackground();
    app.endBackgroundTask(done);
    platform::Driver driver(window.get());
    driver.advance(540);
    // The background allowance starts at 600: advancing 540 leaves 60, and the next 60 bring it to
    // 0. Both tasks raise the same counter, so a final count of 1 shows that the handler of the
    // task already ended did not run.
    EXPECT_DOUBLE_EQ(app.backgroundTimeRemaining(), 60);
    EXPECT_EQ(expired, 0);
    driver.advance(60);
    EXPECT_EQ(app.backgroundTimeRemaining(), 0);
    EXPECT_EQ(expired, 1);
    app.endBackgroundTask(task);
    EXPECT_EQ(app.openBackgroundTasks(), 0u);

    app.setApplicationIconBadgeNumber(3);
    app.setIdleTimerDisabled(true);
    app.openURL("mailto:someone@example.com");
    EXPECT_EQ(app.openedURLs(), std::vector<std::string>{"mailto:someone@example.com"});
}

}  // namespace
}  // namespace tw::test
