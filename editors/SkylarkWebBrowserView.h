#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "_SharedCode/MyToolbar.h"
#include "_SharedCode/ShellScreen.h"
#include "_SharedCode/TapDetectingWindow.h"
#include "editors/WebHistory.h"
#include "platform/ui/MFMailComposeViewController.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWebView.h"

namespace tw {

namespace platform {
class LoopThread;
class UIImageView;
}
class FTPConnection;
class MySearchView;

// What a "longtap://" report of the page scripts says: the address, and the menu title's label.
struct LongTapReport {
    std::string address;  // "" when nothing was under the touch
    std::string label;    // "Address: ", "Image: " or ""
    static LongTapReport parse(const std::string& url);
};

// The long-press menu's title: the label and address, cut to 80 characters plus "…" at 80 or more.
std::string longPressMenuTitle(const LongTapReport& report);

// The server address an ftp link gives the FTP engine: host (IPv6 in brackets), its port when
// it has one, and the path; the login from the link, decoded.
struct FTPLinkTarget {
    std::string serverAddress;
    std::string user;
    std::string password;
    static FTPLinkTarget parse(const std::string& url);
};

// The tablet's web browser tab: a page with history and suggestions, the site's icon as tab
// image, ftp links opened in the remote browser, download mode, full screen, and a long-press
// menu driven by scripts it installs into every page.
class SkylarkWebBrowserView : public platform::UIViewController,
                              public platform::UIWebViewDelegate,
                              public platform::UITextFieldDelegate,
                              public platform::UIPopoverControllerDelegate,
                              public platform::UIActionSheetDelegate,
                              public platform::MFMailComposeViewControllerDelegate,
                              public TapDetectingWindowDelegate,
                              public ShellScreen {
public:
    static constexpr double kSkBarWidth = 768;
    static constexpr double kSkBarButtonImgWidth = 32;
    static constexpr std::int64_t kMaxCopyImageBytes = 20 * 1024 * 1024;

    SkylarkWebBrowserView();
    ~SkylarkWebBrowserView() override;

    Kind shellScreenKind() const override { return Kind::WebBrowser; }
    bool answersScrollToPercent() const override { return true; }

    void setIncludeCancel(bool include) { includeCancel_ = include; }
    void setLastInterfaceOrientation(int orientation) { lastInterfaceOrientation_ = orientation; }

    std::string getURL() const;
    void openURL(const std::string& text);
    void scrollToPercent(int percent);
    void resized(platform::Rect frame) override;
    void layoutSubviews();
    std::optional<std::string> getSavedFilesPath(const std::string& url) const;

    void clickOK();
    void clickBack();
    void clickRefresh();
    void clickStop();
    void clickSearch();
    void clickCancelEdit();
    void clickDownloadToggle();
    void clickBookmarks();
    void clickMyFiles();
    void clickTransfers();
    void clickSettings();
    void clickFullScreen();
    void clickRegularScreen();
    void pickEditQuicksearch(const WebHistory::Entry& entry);
    void didChangeText();
    void userDidTapWebView(const std::string& x, const std::string& y);
    void userDidTapWebView(const std::vector<std::string>& point) override;

    // State for the screens above and tests.
    bool isDownloadMode() const { return isDownloadButton_; }
    int tabProgress() const { return tabProgress_; }
    // The tab's picture by name ("sk-tab.png", "tab-progress-3.png"), or "site icon".
    const std::string& tabImageName() const { return tabImageName_; }
    platform::UIWebView* webView() const { return webView_.get(); }
    platform::UITextField* urlField() const { return urlField_.get(); }
    bool showsStopButton() const { return urlField_ && urlField_->rightView() == stopButton_; }
    MySearchView* searchView() const { return mySearchView_.get(); }
    FTPConnection* ftpConnection() const { return theConnection_.get(); }
    const std::string& longPressURL() const { return longPressURL_; }
    platform::Point lastTapPoint() const { return lastTapPoint_; }
    const std::shared_ptr<platform::UIPopoverController>& popover() const { return popover_; }
    const std::shared_ptr<platform::UIButton>& resizeInButton() const { return resizeInButton_; }
    // Waits (tests) until the history and icon work of the finished loads is done.
    void waitForPageWork();

    // The image a finished icon fetch shows, and the tab title of a page title.
    void setFavIcon(const std::shared_ptr<platform::UIImage>& image);
    static std::string tabTitle(const std::string& title);
    static std::string pageScripts();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    void willAnimateRotationToInterfaceOrientation(int orientation, double duration) override;
    void didRotateFromInterfaceOrientation(int fromOrientation) override;

    bool textFieldShouldBeginEditing(platform::UITextField* field) override;
    bool textFieldShouldEndEditing(platform::UITextField* field) override;
    bool textFieldShouldReturn(platform::UITextField* field) override;

    bool shouldStartLoadWithRequest(platform::UIWebView* webView, const std::string& url,
                                    platform::UIWebViewNavigationType type) override;
    void webViewDidStartLoad(platform::UIWebView* webView) override;
    void webViewDidFinishLoad(platform::UIWebView* webView) override;
    void didFailLoadWithError(platform::UIWebView* webView, const platform::WebError& error) override;

    bool popoverControllerShouldDismissPopover(platform::UIPopoverController* popover) override;
    void popoverControllerDidDismissPopover(platform::UIPopoverController* popover) override;
    void clickedButtonAtIndex(platform::UIActionSheet* sheet, int index) override;
    void mailComposeControllerDidFinish(platform::MFMailComposeViewController* controller,
                                        platform::MFMailComposeResult result, const std::string& error) override;

private:
    void doProgress();
    void loadStopped(platform::UIWebView* webView);
    // Queues the address's download; the star flies exactly when a job was queued.
    bool queueDownload(const std::string& url);
    void startFTPConnection(const std::string& url);
    void showFTPDirectory();
    void showLongPressMenu(const LongTapReport& report);
    void copyImage(const std::string& url);
    void emailAddress(const std::string& url);
    // A star flies from the touched link to the Transfers item and is taken down when it lands.
    void animateAddDownload();
    static void animateAway(const std::shared_ptr<platform::UIImageView>& star, bool finished);
    void presentInPopover(platform::UIViewControllerPtr content, platform::UIBarButtonItem* from);
    void dismissPopover();
    void closeSearchView();
    void downloadModeOff() {
        if (isDownloadButton_) clickDownloadToggle();
    }
    void setTabImage(const std::string& name);
    platform::UIViewController* tabOwner();

    std::shared_ptr<platform::UIWebView> webView_;
    std::shared_ptr<platform::UITextField> urlField_;
    std::string lastURLText_;
    bool isDownloadButton_ = false;
    bool includeCancel_ = false;
    int lastInterfaceOrientation_ = 1;
    int tabProgress_ = -1;
    std::string tabImageName_;
    std::shared_ptr<platform::UIActivityIndicatorView> workingView_, fullscreenActivity_;
    std::shared_ptr<platform::UIButton> refreshButton_, stopButton_, searchButton_, resizeInButton_;
    platform::UIBarButtonItemPtr closeItem_, backButtonBar_, bookmarksButtonBar_, downloadButtonBar_,
        downloadingButtonBar_, filesButtonBar_, xferButtonBar_, settingsButtonBar_, fullscreenButtonBar_;
    std::shared_ptr<MyToolbar> toolbar_, toolbarRight_;
    platform::Rect saveUrlFieldFrame_{};
    platform::Rect frameBeforeFullscreen_{};
    std::shared_ptr<MySearchView> mySearchView_;
    std::shared_ptr<platform::UIPopoverController> popover_;
    std::shared_ptr<FTPConnection> theConnection_;
    std::weak_ptr<platform::UIViewController> linkBrowser_;  // the ftp link's browser on the FTP tab (tablet)
    // The ftp link's connection ends: the FTP tab shows its connect screen again.
    void endFTPLink();
    std::string longPressURL_;
    std::shared_ptr<platform::UIActionSheet> longPressActions_;
    std::shared_ptr<platform::MFMailComposeViewController> mailer_;
    platform::Point lastTapPoint_{};
    int actionOpenIndex_ = -1, actionOpenNewIndex_ = -1, actionDownloadIndex_ = -1, actionCopyImageIndex_ = -1,
        actionCopyIndex_ = -1, actionEmailIndex_ = -1;
    std::shared_ptr<std::atomic<int>> historyQueued_ = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<platform::LoopThread> worker_;  // history records and icon fetches, in order
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    bool showingErrorPage_ = false;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace tw
