// The application delegate: lifecycle events, clean-up, media playback, the password lock and
// the transfer-log screen.
#include <algorithm>
#include <filesystem>

#include "_SharedCode/BlocksAdditions.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/Keychained.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TransferQueueServices.h"
#include "localfiles/CloudFilesStore.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/MPMoviePlayerViewController.h"
#include "platform/ui/UIWindow.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/sftp/SFTPWrapper.h"
#include "remote/BatchListView.h"
#include "remote/ConnectV3.h"
#include "shell/DownloadCleanup.h"
#include "shell/KeychainWrapper.h"
#include "shell/LaunchSettings.h"
#include "shell/LockViewer.h"
#include "shell/LogViewController.h"
#include "shell/TidewaterAppDelegate.h"

namespace tw {

namespace fs = std::filesystem;
using platform::UIViewController;

namespace {

constexpr double kLockAfterSeconds = 60;
constexpr double kLockCheckDelay = 0.5;
constexpr double kReviewPromptDelay = 1.0;
constexpr double kRotisaryDelay = 0.01;

}  // namespace

// Lifecycle

void TidewaterAppDelegate::applicationWillResignActive(platform::UIApplication*) {
    platform::logLine("AppDelegate.applicationWillResignActive");
    applicationActive_ = false;
    unlockedThisActivation_ = false;
    if (ftpConnection_) ftpConnection_->iPhoneIsLocking();
    sharing_.stopFTPServer();
    sharing_.stopWebServer();
    sharing_.stopActiveServerTimer();
    textEditorsTerminating();
}

void TidewaterAppDelegate::applicationDidBecomeActive(platform::UIApplication*) {
    platform::logLine("AppDelegate.applicationDidBecomeActive");
    applicationActive_ = true;
    coverUntilLockCheck();
    auto& store = platform::UserDefaults::standard();
    if (store.integerForKey(kWebServerKey) == 1) sharing_.startWebServer();
    if (store.integerForKey(kFTPServerKey) == 1) sharing_.startFTPServer();
    after(kLockCheckDelay, [this] { appLock(); });
}

void TidewaterAppDelegate::applicationDidEnterBackground(platform::UIApplication*) {
    platform::logLine("AppDelegate.applicationDidEnterBackground");
    queueEnterBackground();
    lockedTime_ = platform::Clock::now();
    if (ftpConnection_) ftpConnection_->disconnectForBackground();
    sharing_.stopWebServer();
    sharing_.stopFTPServer();
    sharing_.stopActiveServerTimer();
}

void TidewaterAppDelegate::applicationWillEnterForeground(platform::UIApplication*) {
    platform::logLine("AppDelegate.applicationWillEnterForeground");
    queueResumeFromBackground();
    if (osVersionIsAtLeast(4.0f)) after(kReviewPromptDelay, [this] { checkForReviewPrompt(); });
    cleanupTempFiles();
}

void TidewaterAppDelegate::applicationWillTerminate(platform::UIApplication*) {
    platform::logLine("AppDelegate.applicationWillTerminate");
    // Asked to end, an import stops and keeps its archive for the next start; it must be done
    // with the queue and the files before they go.
    if (platform::UIApplication::terminationRequested()) waitForTransitionImports();
    // Accesses waiting on the main loop or on another process's lock must not hold the exit.
    CloudFilesStore::shutDown();
    // A browser's SFTP operation must not run on while the process ends.
    SFTPWrapper::endOperations();
    textEditorsTerminating();
    if (!fileIsBeingViewedOrEdited()) cleanupDownloadedFiles();
    cleanupTempFiles();
    Keychained::waitForPendingWrites();
    // The last shown web address is written off the main loop; it must reach the file before exit.
    platform::UserDefaults::standard().synchronize();
}

void TidewaterAppDelegate::queueEnterBackground() {
    if (batchList_) batchList_->enterBackground();
}

void TidewaterAppDelegate::queueResumeFromBackground() {
    if (batchList_) batchList_->resumeFromBackground();
}

void TidewaterAppDelegate::checkForReviewPrompt() {
    if (auto* connect = connectView()) connect->checkForReviewPrompt();
}

void TidewaterAppDelegate::textEditorsTerminating() {
    for (auto* stack : {static_cast<MyRevealViewController*>(navigationController_.get()),
                        static_cast<MyRevealViewController*>(navigationControllerFiles_.get())}) {
        if (!stack) continue;
        if (auto* editor = dynamic_cast<TextEditorTab*>(stack->topViewController())) editor->applicationTerminating();
    }
}

// The same record the start-up restore reads: a viewed file, or an edited one (slot 0 on a
// phone, any slot in use on a tablet, or the older unnumbered record).
bool TidewaterAppDelegate::fileIsBeingViewedOrEdited() {
    auto& store = platform::UserDefaults::standard();
    if (!store.stringForKey(kWasViewingFile).empty() || !store.stringForKey(kEditingFTPFile).empty()) return true;
    if (!iPAD && !store.stringForKey(composedSettingsKey(kSlotEditingFTPFileKey, {"0"})).empty()) return true;
    int slots = iPAD ? store.integerForKey(kTabIndexMaxKey) : 1;
    for (int i = 0; i < slots; ++i)
        if (store.stringForKey(indexIsUsedKey(i)) == "1") return true;
    return false;
}

// Clean-up

DownloadCleanup TidewaterAppDelegate::downloadCleanup() {
    fs::path tmp = globalTempPath.empty() ? platform::Sandbox::tmp() : fs::path(globalTempPath);
    return DownloadCleanup({tmp, platform::Sandbox::documents() / "Downloads"},
                           transferQueueServices()->localFilesOfQueuedJobs());
}

void TidewaterAppDelegate::cleanupDownloadedFiles() {
    if (!platform::RunLoop::isMainThread()) {
        // The queue's files are asked for on the main thread.
        std::weak_ptr<int> alive = alive_;
        platform::RunLoop::main().post([this, alive] {
            if (alive.lock()) cleanupDownloadedFiles();
        });
        return;
    }
    downloadCleanup().run(platform::Clock::wallNow());
}

void TidewaterAppDelegate::cleanupTempFiles() {
    for (const auto& path : tempFilesToCleanup) {
        std::error_code ec;
        fs::remove(path, ec);
    }
    tempFilesToCleanup.clear();
}

// Media playback

UIViewController* TidewaterAppDelegate::topPresenter() {
    UIViewController* top = iPAD ? static_cast<UIViewController*>(mySplitVC_.get()) : tabBarController_.get();
    while (top && top->presentedViewController()) top = top->presentedViewController().get();
    return top;
}

void TidewaterAppDelegate::playMediaFile(const std::string& path, bool cleanupWhenDone) {
    platform::logLine("PlayFile: " + path);
    std::string url = "file://" + path;
    platform::logLine("PlayFile2: " + url);
    auto player = std::make_shared<platform::MPMoviePlayerViewController>(url);
    std::weak_ptr<int> alive = alive_;
    player->playbackDidFinish = [this, alive](platform::MPMoviePlayerViewController& finished) {
        if (alive.lock()) myMovieFinishedCallback(finished);
    };
    moviePlayers_.push_back({player, path, cleanupWhenDone});
    if (UIViewController* presenter = topPresenter()) presenter->presentViewController(player, true);
}

void TidewaterAppDelegate::myMovieFinishedCallback(platform::MPMoviePlayerViewController& player) {
    player.playbackDidFinish = nullptr;
    auto it = std::find_if(moviePlayers_.begin(), moviePlayers_.end(),
                           [&](const MoviePlayback& p) { return p.player.get() == &player; });
    if (it == moviePlayers_.end()) return;
    if (it->cleanupWhenDone) {
        platform::logLine("Delete:" + player.contentURL());
        std::error_code ec;
        fs::remove(it->path, ec);
    }
    moviePlayers_.erase(it);
}

void TidewaterAppDelegate::mailComposeControllerDidFinish(platform::MFMailComposeViewController* controller,
                                                          platform::MFMailComposeResult, const std::string&) {
    platform::UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(false);
    controller->dismissViewController(true);
}

// Password lock

bool TidewaterAppDelegate::lockPasswordIsSet() { return !KeychainWrapper().objectForKey(kSecValueData).empty(); }

std::shared_ptr<UIViewController> TidewaterAppDelegate::makeLockViewer(std::function<void()> afterUnlock) {
    auto lock = std::make_shared<LockViewer>([this, afterUnlock = std::move(afterUnlock)] {
        if (afterUnlock) afterUnlock();
        lockLifted();
    });
    hideLockWindowWhenGone(*lock);
    connectScreenLock_ = lock;
    return lock;
}

void TidewaterAppDelegate::showLockViewer(const std::shared_ptr<UIViewController>& lock) {
    // One lock at a time: the connect screen's takes the place of the cover, never of a lock.
    if (lockOnScreen()) return;
    showInLockWindow(lock);
}

void TidewaterAppDelegate::afterLockPassed(std::function<void()> work) {
    const bool owed = lockOwedOrShown() || (lockPasswordIsSet() && lockDueByTime() && !unlockedThisActivation_);
    if (!owed) return work();
    afterLockPassed_.push_back(std::move(work));
}

// The lock has a window of its own above the alerts' level. The application beneath stays as it
// was: what was open there stays open and unanswered, what is presented or raised meanwhile waits
// there, and all of it shows again when the window hides after the right password.
void TidewaterAppDelegate::showInLockWindow(const std::shared_ptr<UIViewController>& screen) {
    if (!lockWindow_) {
        lockWindow_ = std::make_shared<platform::UIWindow>();
        lockWindow_->setWindowLevel(platform::UIWindowLevelAlert + 1);
        lockWindow_->setRootViewController(std::make_shared<UIViewController>());
    }
    lockWindow_->makeVisible();
    UIViewController* host = lockWindow_->rootViewController().get();
    if (host->presentedViewController() == screen) return;
    if (host->presentedViewController()) host->dismissViewController(false);
    host->presentViewController(screen, false);
    // Held as the application is where the lock turns (a tablet); a phone's lock stays upright.
    if (UIViewController* root = window_->rootViewController().get()) lockWindow_->rotateTo(root->interfaceOrientation());
}

void TidewaterAppDelegate::hideLockWindowWhenGone(LockViewer& lock) {
    std::weak_ptr<int> alive = alive_;
    lock.leftTheScreen = [this, alive] {
        if (alive.lock()) hideEmptyLockWindow();
    };
}

void TidewaterAppDelegate::hideEmptyLockWindow() {
    if (lockWindow_ && !lockWindow_->rootViewController()->presentedViewController()) lockWindow_->setHidden(true);
}

// The right password was typed: no second lock in this activation, the screens under the lock
// catch up with the turns of the phone made while it was up, and what waited for the lock runs.
void TidewaterAppDelegate::lockLifted() {
    unlockedThisActivation_ = true;
    if (!iPAD) after(kRotisaryDelay, [this] { rotisary(); });
    runWorkAfterLock();
}

void TidewaterAppDelegate::runWorkAfterLock() {
    auto work = std::move(afterLockPassed_);
    afterLockPassed_.clear();
    for (auto& w : work) w();
}

bool TidewaterAppDelegate::lockOwedOrShown() {
    return (lockCover_ && lockCover_->presentingViewController()) || lockOnScreen();
}

bool TidewaterAppDelegate::lockDueByTime() {
    return !lockedTime_ || platform::Clock::secondsSince(*lockedTime_) >= kLockAfterSeconds;
}

bool TidewaterAppDelegate::lockOnScreen() {
    if (startupLock_ && startupLock_->viewLocked()) return true;
    // A phone's connect screen shows its own lock at start; a tablet's delegate locks regardless.
    if (!iPAD)
        if (auto own = connectScreenLock_.lock(); own && own->viewLocked()) return true;
    return false;
}

// The lock screen comes 0.5 s after activation; until then the window is covered, or anyone
// could open Settings and set a password of their own before it shows.
void TidewaterAppDelegate::coverUntilLockCheck() {
    if (lockCover_ && lockCover_->presentingViewController()) return;
    if (!lockDueByTime() || lockOnScreen() || !lockPasswordIsSet()) return;
    if (!lockCover_) {
        lockCover_ = std::make_shared<UIViewController>();
        lockCover_->setTitle(L("Password Locked!"));
        lockCover_->view()->setBackgroundColor(platform::UIColor(0.12, 0.12, 0.13));
    }
    showInLockWindow(lockCover_);
}

// True when a cover was up: the activation that put it there owed the lock.
bool TidewaterAppDelegate::removeLockCover() {
    if (!lockCover_ || !lockCover_->presentingViewController()) return false;
    lockCover_->dismissViewController(false);
    return true;
}

void TidewaterAppDelegate::appLock() {
    const bool owed = removeLockCover();
    if (lockPasswordIsSet()) {
        if (!startupLock_) {
            startupLock_ = std::make_shared<LockViewer>([this] { lockLifted(); });
            hideLockWindowWhenGone(*startupLock_);
        }
        // One lock per activation: a phone's connect screen lock may have been opened already.
        if (!unlockedThisActivation_ && (owed || lockDueByTime()) && !lockOnScreen()) showInLockWindow(startupLock_);
    }
    hideEmptyLockWindow();
    if (!lockOwedOrShown()) runWorkAfterLock();
}

// Transfer log

UIViewController* TidewaterAppDelegate::makeLogViewController() {
    lastLogScreen_ = std::make_shared<LogViewController>();
    return lastLogScreen_.get();
}

}  // namespace tw
