#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/FileViewerServices.h"
#include "_SharedCode/LocalFileServices.h"
#include "_SharedCode/MyRevealViewController.h"
#include "_SharedCode/ShellScreen.h"
#include "_SharedCode/TapDetectingWindow.h"
#include "platform/ui/MFMailComposeViewController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "editors/WebPreviewViewController.h"
#include "shell/LandscapeViewController.h"
#include "shell/DownloadCleanup.h"
#include "shell/MySplitView.h"
#include "shell/SettingsViewController.h"
#include "shell/SharingServers.h"

namespace tw {

namespace platform {
class MPMoviePlayerViewController;
}
class LockViewer;

// The launch option that carries a file or link handed over at launch.
inline constexpr const char* UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";

// The application delegate: builds the window, the tab bars (the tablet's split view) and the
// long-lived screens at launch, and is the hub through which the other subsystems reach them.
class TidewaterAppDelegate : public platform::UIApplicationDelegate,
                             public AppServices,
                             public platform::UITabBarControllerDelegate,
                             public platform::UINavigationControllerDelegate,
                             public platform::MFMailComposeViewControllerDelegate {
public:
    TidewaterAppDelegate();
    ~TidewaterAppDelegate() override;

    // Application
    bool didFinishLaunchingWithOptions(platform::UIApplication* app,
                                       const std::map<std::string, std::string>& options) override;
    bool openURL(platform::UIApplication* app, const std::string& url, const std::string& sourceApplication) override;
    void applicationWillTerminate(platform::UIApplication* app) override;
    void applicationWillResignActive(platform::UIApplication* app) override;
    void applicationDidBecomeActive(platform::UIApplication* app) override;
    void applicationDidEnterBackground(platform::UIApplication* app) override;
    void applicationWillEnterForeground(platform::UIApplication* app) override;

    // Launch
    void startupStuff();
    void startupDone();
    void startupAnimationDone();
    void setupDefaults();

    // Navigation shell
    void setupTabs();
    void showFtpFileTab(platform::UIViewController* screen, const std::string& filename, bool animated) override;
    void showSavedFileTab(platform::UIViewController* screen, const std::string& filename) override;
    void showNoAnimationSavedFileTab(platform::UIViewController* screen, const std::string& filename) override;
    void cancelFileViewTab(platform::UIViewController* screen) override;
    std::shared_ptr<platform::UIImage> splitViewResizeImage() override;
    void clickedSplitViewResize() override;
    void newSkylarkTab(const std::string& url) override;
    WebPreviewViewController* webView() override { return webPreview_.get(); }
    // The Saved File at this full path has an editor tab (selected then).
    bool isFileInEditor(const std::string& path) override;
    bool editingThisFileUnsaved(const std::string& path) override;
    void editingThisFileForceSave(const std::string& path) override;
    void fixTabIndexes() override;
    void fixEditViewers();
    void fixEditViewersColorScheme() override;
    void setProtocol(const std::string& protocol) override;
    void showErrorForTopFtpTab(const std::string& page) override;
    void showErrorForTopSavedFilesTab(const std::string& page) override;
    platform::UIViewController* getCurTabViewController();
    platform::UIViewController* getCurTabViewControllerRight();
    bool allowLandscapeView() override;
    void viewUsesMyScroller(bool) override {}
    void badgeSkylark(const std::string&) override {}
    void badgeSavedFiles(const std::optional<std::string>& badge) override;

    // Tab bar and navigation delegates: the split view's scroller flags (tablet)
    bool shouldSelectViewController(platform::UITabBarController*, platform::UIViewController*) override { return true; }
    void didSelectViewController(platform::UITabBarController* tabs, platform::UIViewController* screen) override;
    void didShowViewController(platform::UINavigationController* nav, platform::UIViewController* screen,
                               bool animated) override;

    // Rotation
    bool shouldAutorotateToInterfaceOrientation(int orientation);
    int supportedInterfaceOrientationsForWindow();
    void willAnimateRotationToInterfaceOrientation(int orientation, double duration);
    void didRotateFromInterfaceOrientation(int fromOrientation) override;
    void rotisary();

    // Accessors
    platform::UIWindow* window() override { return window_.get(); }
    TapDetectingWindow* tapWindow() const { return window_.get(); }
    MyRevealViewController* navigationController() override { return navigationController_.get(); }
    MyRevealViewController* navigationControllerFilesReveal() const { return navigationControllerFiles_.get(); }
    platform::UINavigationController* navigationControllerFiles() override;
    platform::UINavigationController* navigationControllerWeb() override { return navigationControllerWeb_.get(); }
    platform::UINavigationController* navigationControllerBatch() override { return navigationControllerBatch_.get(); }
    platform::UINavigationController* navigationControllerSettings() override { return navigationControllerSettings_.get(); }
    platform::UITabBarController* tabBarController() override { return tabBarController_.get(); }
    platform::UITabBarController* tabBarControllerRight() override { return tabBarControllerRight_.get(); }
    MySplitView* mySplitVC() const { return mySplitVC_.get(); }
    LandscapeViewController* landscapeView() const { return landscapeView_.get(); }
    const std::vector<platform::UIViewControllerPtr>& splitRightControllers() const { return splitRightControllers_; }
    BatchListView* batchView() override { return batchList_.get(); }
    FTPConnection* ftpConnection() override { return ftpConnection_; }
    void setFtpConnection(FTPConnection* connection) override { ftpConnection_ = connection; }
    SFTPWrapper* sftpConnection() override { return sftpConnection_; }
    void setSftpConnection(SFTPWrapper* connection) override { sftpConnection_ = connection; }
    std::string bonjourPhoneName() override { return sharing_.bonjourPhoneName(); }
    // The long-lived screens, one of each for the application's life.
    platform::UIViewController* connectScreen() const { return connectView_.get(); }
    platform::UIViewController* batchScreen() const { return batchView_.get(); }
    platform::UIViewController* webScreen() const { return webView_.get(); }
    platform::UIViewController* settingsScreen() const { return settingsView_.get(); }
    platform::UIViewController* savedFilesRootScreen() const { return savedFilesRoot_.get(); }

    platform::UIImageView* splashView() const { return splashView_.get(); }
    bool startupStuffDone() const { return startupStuffDone_; }
    bool didImportFileOnStartup() const { return didImportFileOnStartup_; }
    bool applicationActive() const { return applicationActive_; }
    int currentOrientation() const { return currentOrientation_; }
    int lastInterfaceOrientation() const { return lastInterfaceOrientation_; }
    const std::string& appearingFilename() const { return appearingFilename_; }

    ConnectV3* connectView() override;
    void loadBookmarks();
    // Steps of later stages, empty until they land.
    // Imports a file or link handed to the application; true when a file was imported.
    bool importHandedOverURL(const std::string& url);
    // An older edition's archive whose import a quit cut short is unpacked again.
    void resumeTransitionImports();
    // Waits for the imports under way, stopped by the application's end, to let go of their files.
    static void waitForTransitionImports();
    void importURL(const std::string& url) override { importHandedOverURL(url); }

    // Wi-Fi sharing (the ports are set before launch)
    void setSharingPorts(SharingPorts ports) { sharing_.setPorts(ports); }
    SharingServers& sharingServers() { return sharing_; }
    void startWebServer() override { sharing_.startWebServer(); }
    void stopWebServer() override { sharing_.stopWebServer(); }
    void startFTPServer() { sharing_.startFTPServer(); }
    void stopFTPServer() { sharing_.stopFTPServer(); }
    TCPServer* webServerListener() override { return sharing_.webServerListener(); }
    void serverIsActive() override { sharing_.serverIsActive(); }
    void incrementBadLogins() override { sharing_.incrementBadLogins(); }
    void activeTransfer() override { sharing_.activeTransfer(); }
    void finishedTransfer() override { sharing_.finishedTransfer(); }

    // Clean-up: downloads older than a day (sparing what queued jobs need), registered temporaries
    void cleanupDownloadedFiles() override;
    void cleanupTempFiles() override;

    // Media playback: each playback keeps its own file and clean-up flag.
    void playMediaFile(const std::string& path, bool cleanupWhenDone) override;
    void playMediaFileNoCleanup(const std::string& path) { playMediaFile(path, false); }
    bool hasMoviePlayer() const { return !moviePlayers_.empty(); }
    // Playback ends by itself: nothing is left to stop.
    void stopMovies() {}

    // A mail composer that names the application as its delegate is done.
    void mailComposeControllerDidFinish(platform::MFMailComposeViewController* controller,
                                        platform::MFMailComposeResult result, const std::string& error) override;

    // Password lock
    void appLock();
    LockViewer* startupLock() const { return startupLock_.get(); }
    // What covers the window from an activation that owes the lock until the lock shows.
    platform::UIViewController* lockCover() const { return lockCover_.get(); }
    std::shared_ptr<platform::UIViewController> makeLockViewer(std::function<void()> afterUnlock) override;
    void showLockViewer(const std::shared_ptr<platform::UIViewController>& lock) override;
    void afterLockPassed(std::function<void()> work) override;
    bool lockPasswordIsSet() override;
    platform::UIViewController* makeLogViewController() override;

    // Settings: what the settings screen asks of the application, and the open file lists drawn
    // again when their detail line changes.
    SettingsScreenServices settingsScreenServices();
    void redrawFileLists();
    SettingsViewController* settingsViewController() const { return settingsViewController_.get(); }

private:
    void myMovieFinishedCallback(platform::MPMoviePlayerViewController& player);
    DownloadCleanup downloadCleanup();
    // What the lifecycle asks of the transfer queue and the connect screen.
    void queueEnterBackground();
    void queueResumeFromBackground();
    void checkForReviewPrompt();
    void textEditorsTerminating();
    bool fileIsBeingViewedOrEdited();
    platform::UIViewController* topPresenter();
    bool lockDueByTime();
    bool lockOnScreen();
    // An activation owes the lock (its cover is up) or a lock is shown: the screens under it stay.
    bool lockOwedOrShown();
    void showInLockWindow(const std::shared_ptr<platform::UIViewController>& screen);
    void hideLockWindowWhenGone(LockViewer& lock);
    void hideEmptyLockWindow();
    void lockLifted();
    void runWorkAfterLock();
    void coverUntilLockCheck();
    bool removeLockCover();
    // Runs on the main loop after the delay unless this delegate is gone by then.
    void after(double seconds, std::function<void()> fn);
    std::shared_ptr<platform::UIViewController> makeHelpScreen(const std::string& page);
    void showFileTab(platform::UIViewController* screen, const std::string& filename, bool fixIndexesWhenNone);
    void disappearAnimationDone(const platform::UIViewControllerPtr& screen);
    void setFileTabItem(platform::UIViewController* screen, const std::string& filename);
    void updateScrollerFlags();

    std::shared_ptr<TapDetectingWindow> window_;
    std::shared_ptr<MyRevealViewController> navigationController_;
    std::shared_ptr<MyRevealViewController> navigationControllerFiles_;
    platform::UINavigationControllerPtr navigationControllerWeb_, navigationControllerBatch_, navigationControllerSettings_;
    platform::UITabBarControllerPtr tabBarController_, tabBarControllerRight_;
    std::vector<platform::UIViewControllerPtr> splitRightControllers_;
    std::shared_ptr<MySplitView> mySplitVC_;
    std::shared_ptr<LandscapeViewController> landscapeView_;
    platform::UIViewController* oldSuperviewController_ = nullptr;  // not owned
    platform::UIView* oldSuperview_ = nullptr;                      // not owned; set while a screen is lifted
    platform::Rect oldFrame_;
    bool liftedFromRoot_ = false;  // the lifted screen was the root of its stack
    std::atomic<int> currentOrientation_{1};
    int lastInterfaceOrientation_ = 1;
    std::string appearingFilename_;
    std::shared_ptr<platform::UIView> animateIn_;

    platform::UIViewControllerPtr connectView_, batchView_, webView_, settingsView_, savedFilesRoot_;
    std::shared_ptr<WebPreviewViewController> webPreview_;
    std::shared_ptr<BatchListView> batchList_;  // the transfer queue, also batchView_
    std::shared_ptr<SettingsViewController> settingsViewController_;  // also settingsView_
    std::unique_ptr<LocalFileServices> savedFilesServices_;  // registered while alive
    std::unique_ptr<FileViewerServices> editorServices_;     // registered while alive
    FTPConnection* ftpConnection_ = nullptr;  // the connect screen's
    SFTPWrapper* sftpConnection_ = nullptr;   // the connect screen's

    bool applicationActive_ = true;
    std::atomic<bool> startupStuffDone_{false};
    bool didImportFileOnStartup_ = false;
    // When the application last entered the background, on the monotonic clock: moving the
    // wall clock back cannot shorten the lock's 60 s.
    std::optional<platform::Clock::TimePoint> lockedTime_;
    SharingServers sharing_;
    std::shared_ptr<LockViewer> startupLock_;
    std::shared_ptr<platform::UIViewController> lockCover_;
    platform::UIWindowPtr lockWindow_;  // above the alerts: the cover or a lock, else hidden
    std::vector<std::function<void()>> afterLockPassed_;
    std::weak_ptr<LockViewer> connectScreenLock_;  // the connect screen's own, shown at its start
    bool unlockedThisActivation_ = false;          // until the application resigns active
    struct MoviePlayback {
        std::shared_ptr<platform::MPMoviePlayerViewController> player;
        std::string path;
        bool cleanupWhenDone = false;
    };
    std::vector<MoviePlayback> moviePlayers_;
    std::shared_ptr<platform::UIViewController> lastLogScreen_;  // handed out by makeLogViewController
    std::shared_ptr<platform::UIImageView> splashView_;
    // Closing file tabs live until their animation ends.
    std::vector<platform::UIViewControllerPtr> closing_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tw
