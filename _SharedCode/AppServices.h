#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tw {

namespace platform {
class UIImage;
class UIViewController;
class UINavigationController;
class UITabBarController;
class UIWindow;
}  // namespace platform

class MyRevealViewController;
class BatchListView;
class ConnectV3;
class WebPreviewViewController;
class FTPConnection;
class SFTPWrapper;
class TCPServer;

// What the lower subsystems ask of the application delegate. The shell implements it and
// registers it at launch; until then (and in tests) the empty defaults answer.
class AppServices {
public:
    virtual ~AppServices() = default;

    // Accessors
    virtual platform::UIWindow* window() { return nullptr; }
    virtual MyRevealViewController* navigationController() { return nullptr; }
    virtual platform::UINavigationController* navigationControllerWeb() { return nullptr; }
    virtual platform::UINavigationController* navigationControllerFiles() { return nullptr; }
    virtual platform::UINavigationController* navigationControllerBatch() { return nullptr; }
    virtual platform::UITabBarController* tabBarController() { return nullptr; }
    virtual BatchListView* batchView() { return nullptr; }
    virtual ConnectV3* connectView() { return nullptr; }
    virtual WebPreviewViewController* webView() { return nullptr; }
    virtual FTPConnection* ftpConnection() { return nullptr; }
    virtual void setFtpConnection(FTPConnection* connection) {}
    virtual SFTPWrapper* sftpConnection() { return nullptr; }
    virtual void setSftpConnection(SFTPWrapper* connection) {}
    virtual TCPServer* webServerListener() { return nullptr; }
    virtual std::string bonjourPhoneName() { return {}; }
    virtual bool isSkylark() { return false; }

    // Lifecycle services the lower subsystems rely on
    virtual void changedFolderIcon(int style) {}
    virtual void importURL(const std::string& url) {}
    virtual void cleanupDownloadedFiles() {}
    virtual void cleanupTempFiles() {}
    // Builds the transfer-log screen that the page viewer's Log button pushes.
    virtual platform::UIViewController* makeLogViewController() { return nullptr; }
    // The password lock: whether a lock password is set, and a lock screen for the connect
    // screen to show at its start (afterUnlock runs once the right password was typed), shown
    // above everything by showLockViewer. afterLockPassed runs work at once when no lock is owed
    // or shown, else once the right password was typed.
    virtual bool lockPasswordIsSet() { return false; }
    virtual std::shared_ptr<platform::UIViewController> makeLockViewer(std::function<void()> afterUnlock) {
        return nullptr;
    }
    virtual void showLockViewer(const std::shared_ptr<platform::UIViewController>& lock) {}
    virtual void afterLockPassed(std::function<void()> work) { work(); }

    // Services
    virtual void setProtocol(const std::string& protocol) {}
    virtual void showErrorForTopFtpTab(const std::string& page) {}
    // Pushes a shipped error page over Saved Files or the photo library when one is on top.
    virtual void showErrorForTopSavedFilesTab(const std::string& page) {}
    virtual void showFtpFileTab(platform::UIViewController* screen, const std::string& filename, bool animated) {}
    virtual void fixTabIndexes() {}
    // Every open text editor takes the stored colour scheme again.
    virtual void fixEditViewersColorScheme() {}
    virtual void playMediaFile(const std::string& path, bool cleanupWhenDone) {}
    virtual void activeTransfer() {}
    virtual void finishedTransfer() {}
    virtual void serverIsActive() {}
    virtual void incrementBadLogins() {}
    virtual void startWebServer() {}
    virtual void stopWebServer() {}
    virtual bool allowLandscapeView() { return false; }
    virtual void didRotateFromInterfaceOrientation(int orientation) {}
    virtual void viewUsesMyScroller(bool uses) {}
    virtual void badgeSkylark(const std::string& text) {}
    // The badge of the Saved Files tab, set where the tab bar shows it: "+" after a copy into
    // Saved Files, std::nullopt to take it away.
    virtual void badgeSavedFiles(const std::optional<std::string>& badge) {}
    // The web screens: a browser tab on an address (tablet), and the shell's containers the
    // browser shows in its popovers and resizes for full screen.
    virtual void newSkylarkTab(const std::string& url) {}
    virtual platform::UINavigationController* navigationControllerSettings() { return nullptr; }
    virtual platform::UITabBarController* tabBarControllerRight() { return nullptr; }

    // Saved Files' openers: the tablet's file tabs and the editors already open.
    virtual void showSavedFileTab(platform::UIViewController* screen, const std::string& filename) {}
    virtual void showNoAnimationSavedFileTab(platform::UIViewController* screen, const std::string& filename) {}
    // Is the Saved File at this full path open in an editor tab? Selects that tab when it is.
    virtual bool isFileInEditor(const std::string& path) { return false; }
    // Closes the tablet's file tab showing this screen.
    virtual void cancelFileViewTab(platform::UIViewController* screen) {}
    // The tablet split view's resize button: its picture now, and its action.
    virtual std::shared_ptr<platform::UIImage> splitViewResizeImage() { return nullptr; }
    virtual void clickedSplitViewResize() {}
    virtual bool editingThisFileUnsaved(const std::string& path) { return false; }
    virtual void editingThisFileForceSave(const std::string& path) {}
};

AppServices& appServices();
// Registers the implementation (not owned); nullptr restores the empty defaults.
void setAppServices(AppServices* services);

}  // namespace tw
