/*
 * Takes the application from launch to its first usable screen. didFinishLaunchingWithOptions
 * registers the delegate for the other subsystems, runs startupStuff and then imports a file
 * handed over at launch. startupStuff brings stored settings up to date before reading them, makes
 * the long-lived screens, wraps them in navigation stacks and tabs, shows the window and starts
 * the sharing servers whose settings are on. A splash covers the window until startupDone, run a
 * moment later from the main loop, picks the starting tab and fades it out. The delayed steps
 * check the alive_ token, so they do nothing once the delegate is gone.
 */
#include "shell/TidewaterAppDelegate.h"

#include "_SharedCode/BlocksAdditions.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/Keychained.h"
#include "_SharedCode/LocalFileServices.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "protocols/DirItemInfo.h"
#include "protocols/archives/ZipArchive.h"
#include "protocols/sharing/WebServerFiles.h"
#include "editors/EditFileView.h"
#include "localfiles/LocalFolderViewController.h"
#include "localfiles/PhotoGalleryBatch.h"
#include "localfiles/SavedFilesServices.h"
#include "localfiles/iCloudFolderView.h"
#include "remote/BatchListView.h"
#include "remote/Bookmarker.h"
#include "remote/ConnectV3.h"
#include "shell/LaunchSettings.h"

namespace tw {

using platform::UIImage;
using platform::UINavigationController;
using platform::UITabBarController;
using platform::UIViewControllerPtr;

namespace {

// The title is also the lookup key for L() when localised is set; otherwise it is shown as
// written. setTabItem takes image7 from system 7 on and image6 before that.
struct TabItem {
    const char* title;
    bool localised;
    int tag;
    const char* image7;
    const char* selected7;
    const char* image6;
};

const TabItem kFtpTab{"FTP", false, 1, "ico7-monitor.png", "ico7-monitor-a.png", "computer.png"};
const TabItem kSavedFilesTab{"Saved Files", true, 2, "741-box.png", "ico7-saved-a.png", "file_cabinet.png"};
const TabItem kWebViewTab{"Web View", true, 3, "715-globe.png", "ico7-globe-b.png", "globe.png"};
const TabItem kTransfersTab{"Transfers", true, 4, "ico7-curvedarrows.png", "ico7-curvedarrows-a.png", "transfer-arrows.png"};
const TabItem kSettingsTab{"Settings", true, 5, "740-gear.png", "ico7-gear-a.png", "settings.png"};

// The model keeps one picture per item; from system 7 on that is the unselected one.
void setTabItem(platform::UIViewController& screen, const TabItem& tab) {
    std::string title = tab.localised ? L(tab.title) : std::string(tab.title);
    bool seven = osVersionIsAtLeast(7.0f);
    screen.tabBarItem() = platform::UITabBarItem(title, UIImage::imageNamed(seven ? tab.image7 : tab.image6), tab.tag);
}

}  // namespace

TidewaterAppDelegate::TidewaterAppDelegate() {
    platform::logLine("AppDelegate.init");
    window_ = std::make_shared<TapDetectingWindow>();
}

TidewaterAppDelegate::~TidewaterAppDelegate() {
    // A job's connection must not outlive the application, whoever still holds the queue's screen.
    if (batchList_) batchList_->shutDown();
    // Each registration is withdrawn only if it still points here, so one made since by another
    // object is left alone. It has to go before the members it points to are destroyed.
    if (&appServices() == this) setAppServices(nullptr);
    if (savedFilesServices_ && &localFileServices() == savedFilesServices_.get()) setLocalFileServices(nullptr);
    if (editorServices_ && &fileViewerServices() == editorServices_.get()) setFileViewerServices(nullptr);
}

void TidewaterAppDelegate::after(double seconds, std::function<void()> fn) {
    // The block holds only a weak reference to alive_, which dies with the delegate. After that
    // lock() gives null and fn, which may use a plain this, is not run.
    std::weak_ptr<int> alive = alive_;
    performBlockAfterDelay(
        [alive, fn = std::move(fn)] {
            if (alive.lock()) fn();
        },
        seconds);
}

bool TidewaterAppDelegate::didFinishLaunchingWithOptions(platform::UIApplication*,
                                                         const std::map<std::string, std::string>& options) {
    setAppServices(this);
    startupStuff();
    auto url = options.find(UIApplicationLaunchOptionsURLKey);
    // startupStuff has already queued startupDone, but that runs from the main loop after this
    // method has returned, so the flag is set in time for it to open tab 1.
    if (url != options.end() && !url->second.empty() && importHandedOverURL(url->second)) didImportFileOnStartup_ = true;
    resumeTransitionImports();
    return true;
}

bool TidewaterAppDelegate::openURL(platform::UIApplication*, const std::string& url, const std::string&) {
    if (!importHandedOverURL(url)) return false;
    tabBarController_->setSelectedIndex(1);
    // The list is read again only if a Saved Files screen is on top of this stack; with another
    // screen there nothing is reloaded and the import still counts as handled.
    if (auto* files = navigationControllerFiles())
        if (auto* shown = dynamic_cast<ShellScreen*>(files->topViewController());
            shown && shown->shellScreenKind() == ShellScreen::Kind::SavedFiles)
            localFileServices().loadFolderDataOfTopSavedFiles();
    return true;
}

void TidewaterAppDelegate::startupStuff() {
    platform::logLine("AppDelegate.applicationDidFinishLaunching");
    platform::UserDefaults& store = platform::UserDefaults::standard();

    // Asked before the line below records a version, so the store is judged as the last run left
    // it. On iOS keychain items can outlive the removal of their application, so a fresh install
    // may meet old ones.
    if (isFreshInstall(store)) clearKeychainLeftovers();
    store.setObject(kAppVersionText, kInstalledAppVersionKey);
    store.synchronize();
    loadBookmarks();
    if (osVersionIsAtLeast(6.0f)) window_->setFrame(platform::UIViewController::screenBounds());
    upgradeSettings(store, osVersionIsAtLeast(6.0f));

    registerWebServerFilesInstaller();
    DirItemInfo::setIconProvider(appIconNamed);
    InitGlobals();

    platform::UIApplication& app = platform::UIApplication::sharedApplication();
    app.setApplicationIconBadgeNumber(0);
    currentOrientation_ = 1;
    // Registered defaults answer for keys that have no stored value. The integerForKey reads
    // further down, for folder details and the two servers, depend on them, so this has to come
    // first.
    setupDefaults();
    app.setStatusBarHidden(true);
    migrateWelcomePage(store, iPAD);
    showFolderExtra = store.integerForKey(kExtraFolderDetailsKey);

    webPreview_ = std::make_shared<WebPreviewViewController>();
    webView_ = webPreview_;
    connectView_ = std::make_shared<ConnectV3>();
    // The queue loads its saved jobs as it is made and takes the engines' reports from now on.
    batchList_ = std::make_shared<BatchListView>();
    setTransferQueueServices(batchList_.get());
    // The result is not used: asking for the view makes it load now instead of when its tab is
    // first opened.
    batchList_->view();
    batchView_ = batchList_;
    savedFilesRoot_ = std::make_shared<LocalFolderViewController>("");
    // Given as a function, not a pointer, because the files stack is made only further down and is
    // looked up when the function is called.
    savedFilesServices_ = std::make_unique<SavedFilesServices>([this] { return navigationControllerFiles(); });
    registerCloudFilesHooks();
    setLocalFileServices(savedFilesServices_.get());
    installPhotoLibraryHooks();
    settingsViewController_ = std::make_shared<SettingsViewController>(settingsScreenServices());
    settingsView_ = settingsViewController_;
    // Both callbacks are in place before the servers start below, since a start reports through
    // serversChanged even when it fails. sharing_ is declared after settingsViewController_ and so
    // is destroyed before it, which keeps the screen valid for these calls.
    sharing_.bonjourPublished = [this] { settingsViewController_->reloadTableView(); };
    sharing_.serversChanged = [this] {
        if (settingsViewController_) settingsViewController_->reloadTableView();
    };
    editorServices_ = std::make_unique<EditorFileViewerServices>();
    setFileViewerServices(editorServices_.get());

    navigationController_ = std::make_shared<MyRevealViewController>(std::make_shared<UINavigationController>(connectView_));
    navigationControllerFiles_ =
        std::make_shared<MyRevealViewController>(std::make_shared<UINavigationController>(savedFilesRoot_));
    navigationControllerWeb_ = std::make_shared<UINavigationController>(webView_);
    navigationControllerBatch_ = std::make_shared<UINavigationController>(batchView_);
    navigationControllerSettings_ = std::make_shared<UINavigationController>(settingsView_);
    if (iPAD) {
        navigationController_->setDelegate(this);
        navigationControllerFiles_->setDelegate(this);
        navigationControllerBatch_->setDelegate(this);
        navigationControllerSettings_->setDelegate(this);
    }
    setTabItem(*navigationController_, kFtpTab);
    setTabItem(*navigationControllerFiles_, kSavedFilesTab);
    setTabItem(*navigationControllerWeb_, kWebViewTab);
    setTabItem(*navigationControllerBatch_, kTransfersTab);
    setTabItem(*navigationControllerSettings_, kSettingsTab);
    batchList_->badge();  // on the Transfers tab's item, now that there is one

    if (iPAD) {
        tabBarControllerRight_ = std::make_shared<UITabBarController>();
        splitRightControllers_.push_back(navigationControllerWeb_);
    }
    tabBarController_ = std::make_shared<UITabBarController>();
    // On a tablet mySplitVC_ must exist once this returns: it becomes the window's root just
    // below, and startupDone dereferences it.
    setupTabs();

    if (iPAD) window_->setRootViewController(mySplitVC_);
    else window_->setRootViewController(tabBarController_);
    window_->makeKeyAndVisible();

    landscapeView_ = std::make_shared<LandscapeViewController>();
    // rotisary runs from the main loop shortly afterwards, not inside the rotation callback
    // itself.
    landscapeView_->didRotate = [this] { after(0.0025, [this] { rotisary(); }); };

    if (store.integerForKey(kWebServerKey) == 1) startWebServer();
    if (store.integerForKey(kFTPServerKey) == 1) startFTPServer();

    // The splash: the launch picture on a phone, a plain cover on a tablet.
    splashView_ = std::make_shared<platform::UIImageView>(window_->frame());
    if (iPAD) {
        splashView_->setBackgroundColor(osVersionIsAtLeast(7.0f) ? platform::UIColor::whiteColor()
                                                                  : platform::UIColor::blackColor());
    } else {
        // Picks one of four pictures: a screen 568 points high on system 7 gets Default7-568h.png,
        // one 480 points high on system 6 gets Default.png.
        bool tall = platform::UIViewController::screenBounds().height() == 568;
        bool seven = osVersionIsAtLeast(7.0f);
        splashView_->setImage(UIImage::imageNamed(tall ? (seven ? "Default7-568h.png" : "Default-568h.png")
                                                       : (seven ? "Default7.png" : "Default.png")));
    }
    splashView_->setAccessibilityLabel("(splash)");
    window_->addSubview(splashView_);
    window_->bringSubviewToFront(splashView_.get());

    lastInterfaceOrientation_ = 1;
    // Before anything can unpack again (a transition archive handed over at launch among them).
    ZipArchive::removeUnfinishedEntries(platform::Sandbox::documents().string());
    // Old downloads go on a worker; the files queued jobs need were collected here first.
    dispatchAsync([cleanup = downloadCleanup(), now = platform::Clock::wallNow()] { cleanup.run(now); });
    after(0.15, [this] { startupDone(); });
}

void TidewaterAppDelegate::loadBookmarks() { Bookmarker::sharedBookmarks().loadBookmarks(); }

ConnectV3* TidewaterAppDelegate::connectView() { return dynamic_cast<ConnectV3*>(connectView_.get()); }

void TidewaterAppDelegate::setupDefaults() {
    platform::StringDictionary defaults;
    for (auto& [key, value] : registeredDefaults(iPAD, osVersionIsAtLeast(6.0f))) defaults[key] = value;
    platform::UserDefaults::standard().registerDefaults(defaults);
    platform::UserDefaults::standard().synchronize();
}

void TidewaterAppDelegate::startupDone() {
    startupStuffDone_ = true;
    if (iPAD) {
        mySplitVC_->view()->setFrame(window_->frame());
        mySplitVC_->layoutViewsForInterfaceOrientation(platform::UIApplication::sharedApplication().statusBarOrientation());
        mySplitVC_->view()->setNeedsLayout();
        mySplitVC_->view()->setNeedsDisplay();
        tabBarController_->setSelectedIndex(0);
        tabBarControllerRight_->setSelectedIndex(0);
        tabBarControllerRight_->setViewControllers(splitRightControllers_);
    }
    // Has to follow the tablet branch, which selects tab 0 and would otherwise undo this choice.
    if (didImportFileOnStartup_) tabBarController_->setSelectedIndex(1);
    if (!splashView_) return;
    platform::UIView::beginAnimations("startupAnimation");
    platform::UIView::setAnimationDuration(0.85);
    std::weak_ptr<int> alive = alive_;
    platform::UIView::setAnimationDidStop([this, alive](bool) {
        if (alive.lock()) startupAnimationDone();
    });
    // Changes made before commitAnimations are animated: over 0.85 s the splash fades out and
    // grows by a fifth. With the 0.15 s wait before startupDone it is gone about 1 s after
    // startupStuff ends.
    splashView_->setAlpha(0);
    splashView_->layer().scaleX = 1.2;
    splashView_->layer().scaleY = 1.2;
    platform::UIView::commitAnimations();
}

void TidewaterAppDelegate::startupAnimationDone() {
    if (!splashView_) return;
    // The window holds the view too, so both it and splashView_ have to let go for the view to be
    // freed.
    splashView_->removeFromSuperview();
    splashView_.reset();
}

}  // namespace tw
