#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIAccelerometer.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"
#include "remote/ConnectServerText.h"
#include "remote/RecentConnections.h"

namespace tw {

class FTPConnection;
class SFTPWrapper;

// How the remote browser starts: its first title and folder, and the status line it shows.
struct BrowserStart {
    std::string title;
    std::string folder;
    std::string status;
};

// The root screen of the FTP tab: the server, login and protocol form, the recent connections,
// the way into the bookmarks, the connect action that starts the browser's connection and pushes
// the remote browser, and the start-up offer to continue editing or viewing a server file.
class ConnectV3 : public platform::UIViewController,
                  public platform::UITableViewDataSource,
                  public platform::UITableViewDelegate,
                  public platform::UITextFieldDelegate,
                  public platform::UIAccelerometerDelegate,
                  public platform::UIAlertViewDelegate {
public:
    ConnectV3();
    ~ConnectV3() override;

    // Seams for tests: the browser makers open a browser on the connection (unset: the remote
    // browser, pushed on the FTP tab with the engine's screen hooks); the engine maker makes the
    // browser's FTP engine.
    std::function<platform::UIViewControllerPtr(FTPConnection&, const BrowserStart&)> makeFtpBrowser;
    std::function<platform::UIViewControllerPtr(SFTPWrapper&, const BrowserStart&)> makeSftpBrowser;
    std::function<std::unique_ptr<FTPConnection>()> makeFTPConnection;

    // Fields and state
    const std::shared_ptr<platform::UITextField>& serverName() const { return serverName_; }
    const std::shared_ptr<platform::UITextField>& loginUser() const { return loginUser_; }
    const std::shared_ptr<platform::UITextField>& loginPass() const { return loginPass_; }
    const std::shared_ptr<platform::UISegmentedControl>& protocolType() const { return protocolType_; }
    const std::vector<RecentConnection>& recent() const { return recent_; }
    FTPConnection* theConnection() const { return theConnection_.get(); }
    SFTPWrapper* sftpConnection() const { return sftpConnection_.get(); }
    const platform::UIViewControllerPtr& startupLock() const { return startupLock_; }
    const std::shared_ptr<platform::UITableView>& table() const { return table_; }
    const std::shared_ptr<platform::UIButton>& connectButton() const { return connectButton_; }

    // Operations others call
    void addRecentConnection();
    void restoreEditState();
    void restoreEditFiles();
    void clearFileEditSettings();
    void checkForReviewPrompt();
    void selectedBookmark();
    void fillServerFromDefaults();
    // A handed-over link was stored in the saved fields: the next fill (at once when shown) takes
    // its password even when it has none, so no password typed for another host goes to it.
    void linkHandedOver();
    void doConnectFromBookmarks();
    void clickConnect();
    void changeProtocolType();
    void clickBookmarks();
    void clickAddBookmark();
    void doAddBookmark(const std::string& name);
    void showAbout();
    // A fresh run: the start-up restore may run again (tests).
    static void resetRestoreForTesting();

    // Lifecycle
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;

    // Table
    int numberOfSectionsInTableView(platform::UITableView* table) override;
    int numberOfRowsInSection(platform::UITableView* table, int section) override;
    platform::UITableViewCellPtr cellForRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    std::string titleForHeaderInSection(platform::UITableView* table, int section) override;
    std::string titleForFooterInSection(platform::UITableView* table, int section) override;
    double heightForRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    // Titles drawn in the screen's own colours; a phone that is not tall has no room for the
    // bottom toolbar: its items stand under the list.
    platform::UIViewPtr viewForHeaderInSection(platform::UITableView* table, int section) override;
    double heightForHeaderInSection(platform::UITableView* table, int section) override;
    platform::UIViewPtr viewForFooterInSection(platform::UITableView* table, int section) override;
    double heightForFooterInSection(platform::UITableView* table, int section) override;
    bool canEditRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    void commitEditingStyle(platform::UITableView* table, platform::UITableViewCellEditingStyle style,
                            platform::NSIndexPath path) override;
    std::optional<platform::NSIndexPath> willSelectRowAtIndexPath(platform::UITableView* table,
                                                                  platform::NSIndexPath path) override;
    void didSelectRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    // A long press on a recent row fills the form without connecting.
    void longPressRecentRow(int row);

    // Text fields
    void textFieldDidBeginEditing(platform::UITextField* field) override;
    bool textFieldShouldReturn(platform::UITextField* field) override;

    // Shake to clear
    void didAccelerate(platform::UIAccelerometer* accelerometer, const platform::UIAcceleration& a) override;

    // Alerts
    void clickedButtonAtIndex(platform::UIAlertView* alert, int index) override;

    // Sections
    enum Section { kServerSection = 0, kLoginSection, kProtocolSection, kRecentSection, kToolbarSection };

private:
    void makeFields();
    // The right bar item: before system 7 the product's name with "PRO" beside a Connect button.
    platform::UIBarButtonItemPtr makeConnectItem();
    void updateAddBookmarkButton();
    void setupToolbarItems();
    void showOrHideToolbar(bool animated);
    void saveForm();
    void fillFromRecent(int row);
    void endEditing();
    bool anyFieldEditing() const;
    // The connect action's two ways.
    void connectFTP(const ConnectServerText& target, const std::string& user, const std::string& pass);
    void connectSFTP(const ConnectServerText& target, const std::string& user, const std::string& pass);
    void pushBrowser(platform::UIViewControllerPtr browser);
    // Restore answers (phone)
    void continueEditingOnPhone();
    void connectForEditing(ConnectProtocol protocol);
    // The continued SFTP edit's editor, on its copy, over the browser just connected.
    void reopenSFTPEditor(const std::string& remotePath);

    std::shared_ptr<platform::UITextField> serverName_, loginUser_, loginPass_;
    std::shared_ptr<platform::UISegmentedControl> protocolType_;
    std::shared_ptr<platform::UIButton> connectButton_;
    std::shared_ptr<platform::UITableView> table_;
    std::shared_ptr<platform::UIToolbar> footerToolbar_;  // a short phone's toolbar under the list
    std::vector<RecentConnection> recent_;
    std::shared_ptr<FTPConnection> theConnection_;  // shared with its browsers
    std::shared_ptr<SFTPWrapper> sftpConnection_;
    platform::UIViewControllerPtr startupLock_;
    bool startupLockShown_ = false;
    bool linkFillPending_ = false;  // set by linkHandedOver until the next fill or save of the form
    platform::UIBarButtonItemPtr addBookmarkBtn_, viewBookmarksBtn_, keysBtn_;
    std::shared_ptr<platform::UIPopoverController> popover_;
    std::shared_ptr<platform::UIAlertView> confirmOpenFile_, confirmEditFile_, startupHelp_, askProtocol_;
    // The shake detector: low-pass filtered acceleration and the time of the last accepted shake.
    double myAccelerometer_[3] = {0, 0, 0};
    double lastTime_ = 0;
    // The folder a continued edit starts in, given to the next connection only, with its file's
    // name and how the edited server listed them (FTPListedNames::kListedUTF8, or 0).
    std::string editingInFolder_;
    std::string editingFileName_;
    unsigned long editingNameEncoding_ = 0;
};

}  // namespace tw
