#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/RunLoop.h"

namespace tw::platform {

class UIApplication;
class UIWindow;

class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;
    virtual bool didFinishLaunchingWithOptions(UIApplication* app, const std::map<std::string, std::string>& options) {
        return true;
    }
    virtual void applicationWillResignActive(UIApplication* app) {}
    virtual void applicationDidEnterBackground(UIApplication* app) {}
    virtual void applicationWillEnterForeground(UIApplication* app) {}
    virtual void applicationDidBecomeActive(UIApplication* app) {}
    virtual void applicationWillTerminate(UIApplication* app) {}
    virtual void applicationDidReceiveMemoryWarning(UIApplication* app) {}
    // A file or link handed to the application.
    virtual bool openURL(UIApplication* app, const std::string& url, const std::string& sourceApplication) { return false; }
};

enum class UIApplicationState { Active, Inactive, Background };

using UIBackgroundTaskIdentifier = unsigned long;
inline constexpr UIBackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;

// The running application: its state, icon badge, idle timer, network indicator, background
// tasks and the links it was asked to open. Lifecycle events come from the console or a test
// (through the driver); the delegate hears them in the platform's order. Main thread only.
class UIApplication {
public:
    static UIApplication& sharedApplication();

    UIApplicationDelegate* delegate() const { return delegate_; }
    void setDelegate(UIApplicationDelegate* delegate) { delegate_ = delegate; }
    UIWindow* keyWindow() const;
    UIApplicationState applicationState() const { return state_; }

    int applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(int badge) { badge_ = badge; }
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }
    bool isNetworkActivityIndicatorVisible() const { return networkIndicator_; }
    void setNetworkActivityIndicatorVisible(bool visible) { networkIndicator_ = visible; }
    int statusBarOrientation() const { return orientation_; }
    void setStatusBarOrientation(int orientation) { orientation_ = orientation; }
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }

    // Background tasks: the time allowed in the background (600 s unless set) runs on the
    // shared clock from entering the background; when it is used up the open tasks' expiration
    // handlers run. In the foreground the remaining time is "unlimited".
    UIBackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler);
    void endBackgroundTask(UIBackgroundTaskIdentifier task);
    double backgroundTimeRemaining() const;
    std::size_t openBackgroundTasks() const { return tasks_.size(); }
    void setBackgroundTimeAllowed(double seconds) { backgroundAllowed_ = seconds; }
    static constexpr double kUnlimited = 1.0e300;

    // Links the application asked the system to open (mail, web, settings).
    bool openURL(const std::string& url);
    const std::vector<std::string>& openedURLs() const { return opened_; }
    // Whether some installed application takes the address's scheme. None is installed until a
    // test or the console installs one ("tidewater7" makes "tidewater7://..." openable).
    bool canOpenURL(const std::string& url) const;
    void installURLScheme(const std::string& scheme);
    void removeURLScheme(const std::string& scheme);

    // Events from outside
    void launch(const std::map<std::string, std::string>& options = {});
    void resignActive();
    void enterBackground();
    void enterForeground();
    void becomeActive();
    void terminate();
    void memoryWarning();
    bool handOver(const std::string& url, const std::string& sourceApplication = {});

    // The process was asked to end (a signal): long work on the main thread (archives) stops at
    // its next step so the loop can end. Safe to call from a signal handler; any thread reads it.
    static void requestTermination();
    static bool terminationRequested();
    static void clearTerminationRequest();

    // Forgets every shown alert, sheet, popover and task, for the next test.
    static void resetForTesting();

private:
    void expireTasks();

    UIApplicationDelegate* delegate_ = nullptr;
    UIApplicationState state_ = UIApplicationState::Inactive;
    int badge_ = 0;
    bool idleTimerDisabled_ = false;
    bool networkIndicator_ = false;
    int orientation_ = 1;
    bool statusBarHidden_ = false;
    std::map<UIBackgroundTaskIdentifier, std::function<void()>> tasks_;
    UIBackgroundTaskIdentifier nextTask_ = 1;
    double backgroundAllowed_ = 600;
    Clock::TimePoint backgroundSince_{};
    RunLoop::TimerId expiryTimer_ = 0;
    std::vector<std::string> opened_;
    std::set<std::string> installedSchemes_;  // lower case
};

}  // namespace tw::platform
