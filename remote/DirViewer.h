#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "_SharedCode/MyActionSheet.h"
#include "_SharedCode/ShellScreen.h"
#include "_SharedCode/TransferQueueServices.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIImagePickerController.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"
#include "remote/FilterSearchBar.h"
#include "protocols/DirItemInfo.h"
#include "protocols/RemoteBrowserView.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/sftp/SFTPWrapper.h"
#include "remote/BrowserRules.h"

namespace tw {

class ChmodViewController;
class TextPromptViewer;
class EditDataViewController;
class UploadPictureView;

// The remote folder browser: one folder of an FTP/FTPS or SFTP server as a filtered, sorted
// table, with the toolbars that follow the connection's state, the file button for the checked
// file, the row menus, the folder commands, multi-select and picture/video upload. One browser
// per folder level on the FTP tab's stack; the engines drive the browser on top. Main thread.
class DirViewer : public platform::UIViewController,
                  public RemoteBrowserView,
                  public ShellScreen,
                  public platform::UITableViewDataSource,
                  public platform::UITableViewDelegate,
                  public FilterSearchBar,
                  public platform::UIActionSheetDelegate,
                  public MyActionSheetDelegate,
                  public SFTPWrapperDelegate,
                  public platform::UIImagePickerControllerDelegate {
public:
    // An entry a menu, confirmation or prompt was opened for. It acts on the entry of that name
    // and kind in the list shown when it is answered, or on nothing when that entry is gone.
    struct EntryRef {
        std::string name;
        bool isFolder = false;
        bool isLink = false;  // a server-side link, listed as a folder
        // What a delete removes: a link itself goes as a file does, never as the folder it leads to.
        bool deletedAsFolder() const { return isFolder && !isLink; }
    };

    // Creation: a browser on an existing connection (the creator sets currentTitle, rootFolder
    // for the connection's first folder, and pushes it). The SFTP browser becomes its connection's
    // delegate.
    static std::shared_ptr<DirViewer> initWithExistingConnection(std::shared_ptr<FTPConnection> connection);
    static std::shared_ptr<DirViewer> initWithExistingSFTPConnection(std::shared_ptr<SFTPWrapper> connection);
    DirViewer(std::shared_ptr<FTPConnection> ftp, std::shared_ptr<SFTPWrapper> sftp);
    ~DirViewer() override;

    // Data model
    FTPConnection* theConnection() const { return ftp_.get(); }
    SFTPWrapper* sftpConnection() const { return sftp_.get(); }
    const std::shared_ptr<FTPConnection>& sharedConnection() const { return ftp_; }
    const std::shared_ptr<SFTPWrapper>& sharedSFTPConnection() const { return sftp_; }
    bool rootFolder = false;
    std::string currentTitle;
    std::string originalRootDir;
    const DirItemList& currentDirectory() const { return currentDirectory_; }
    const DirItemList& currentDirectoryEverything() const { return currentDirectoryEverything_; }
    bool loadedDirectory() const { return loadedDirectory_; }
    int currentToolbar() const { return currentToolbar_; }
    int currentEditButton() const { return currentEditButton_; }
    int sortColumn() const { return sortColumn_; }
    bool descending() const { return descending_; }
    // The checked row (saveIndexPath): the file the file button and the row menus act on.
    std::optional<int> checkedRow() const;
    const DirItemPtr& checkedEntry() const { return checkedItem_; }
    const std::shared_ptr<platform::UITableView>& tableView() const { return tableView_; }
    const std::shared_ptr<platform::UISearchBar>& searchBar() const { return searchBar_; }
    const std::shared_ptr<platform::UILabel>& progressTextLabel() const { return progressText_; }
    const std::shared_ptr<platform::UIProgressView>& progressBar() const { return progress_; }
    bool hasVideoMedia() const { return hasVideoMedia_; }
    const platform::UIBarButtonItemPtr& downloadButton() const { return downloadBtn_; }

    // RemoteBrowserView (the engines)
    std::string currentWorkingDirectory() override { return currentWorkingDirectory_; }
    void setCurrentWorkingDirectory(std::string folder) { currentWorkingDirectory_ = std::move(folder); }
    // The folder a queued transfer of this browser goes to: the one shown, or before the first
    // listing the one the browser's connection is on its way to show (main thread).
    std::string folderForTransfers();
    void showListing(const DirItemList& entries, const std::string& folder) override;
    std::map<std::string, DirItemPtr> getFolderContentsDictionary() override {
        std::map<std::string, DirItemPtr> byName;
        for (const auto& entry : currentDirectoryEverything_)
            if (entry->name()) byName.emplace(*entry->name(), entry);
        return byName;
    }
    void setLoadedDirectory(bool loaded) override { loadedDirectory_ = loaded; }
    void showDirToolbar() override;
    void showWorkingToolbar() override;
    void showWorkingTextToolbar() override;
    void doButtonStates() override;
    void showEditSaveButton(int kind, bool force) override;
    bool isServedBy(const FTPConnection& connection) override { return ftp_.get() == &connection; }
    bool isServedBy(const SFTPWrapper& connection) override { return sftp_.get() == &connection; }

    // ShellScreen
    Kind shellScreenKind() const override { return Kind::RemoteBrowser; }
    bool answersScrollToPercent() const override { return true; }

    // Operations for the engines, the queue and the creators
    void showAppropriateToolbar();
    void updateProgress(float value);
    void updateProgressText(const std::string& text);
    void updateDirectory() { showAppropriateToolbar(); }
    void sortDirectory();
    void reSort();
    void sortByDataColumn(int column);
    std::map<std::string, std::string> getFolderContentsDictionary() const;
    void changeDirectory(const std::string& name);
    void clickRefresh();
    void clickDisconnect();
    void clickCancelBtn() { showDirToolbar(); }
    void reloadTableView();
    void scrollToPercent(int percent);
    bool filenameExists(const std::string& name) const;
    bool filenameAlreadyInUse(const std::string& name);
    void deselectCheckedRow();

    // Row actions
    void accessoryButtonTappedForRowWithIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    void clickEditBtn();
    void clickUnZip();
    void clickUnTar();
    void clickDownloadBtn();

    // Folder commands and multi-select
    void clickSort();
    void clickMenuBtn();
    void clickMultiSelectOn();
    void clickMultiSelectOff();
    void clickMultiSelectAll();
    void clickMultiSelectNone();
    void clickDownloadSelected();
    void clickMultiSelectAction();
    bool inMultiSelect() const { return tableView_ && tableView_->isEditing(); }

    // Lifecycle
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void didReceiveMemoryWarning() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;

    // Table
    int numberOfRowsInSection(platform::UITableView* table, int section) override;
    platform::UITableViewCellPtr cellForRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    bool canEditRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    void commitEditingStyle(platform::UITableView* table, platform::UITableViewCellEditingStyle style,
                            platform::NSIndexPath path) override;
    std::optional<platform::NSIndexPath> willSelectRowAtIndexPath(platform::UITableView* table,
                                                                  platform::NSIndexPath path) override;
    void didSelectRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    void didDeselectRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;

    // Search field
    void searchChanged() override;

    // Menus
    void clickedButtonAtIndex(platform::UIActionSheet* sheet, int index) override;
    void actionSheetClickedButtonAtIndex(MyActionSheet* sheet, int index) override;

    // SFTP connection reports
    void sftpConnectionConnectStatus(SFTPWrapper* c, const std::string& status) override;
    void sftpConnectionProgress(SFTPWrapper* c, float fraction) override;
    void sftpConnectionGotDirectory(SFTPWrapper* c, const DirItemList& items) override;
    void sftpConnectionDirError(SFTPWrapper* c, const std::string& error) override;
    // A report about another folder than this browser shows (the person went back or on from the
    // one asked) leaves this browser's list and status line as they are: it only gets its folder
    // toolbar back, or keeps its status toolbar while its own listing is still to come.
    bool sftpReportIsForAnotherFolder(SFTPWrapper* c);
    // An operation's failure is told in an alert over whichever browser is on top, as over FTP.
    // The browser of the folder it is about also shows it in its status toolbar, then its folder
    // toolbar, and lists the folder again when its list went ahead of the server.
    void sftpConnectionErrorStatus(SFTPWrapper* c, const std::string& error) override;
    void sftpConnectionDownloadError(SFTPWrapper* c, const std::string& error) override;
    void sftpConnectionUploadError(SFTPWrapper* c, const std::string& error) override;
    void sftpConnectionShouldRefreshDirectory(SFTPWrapper* c) override;
    void sftpConnectionDone(SFTPWrapper* c) override;

    // Picture and video upload
    void imagePickerDidFinishPickingMedia(platform::UIImagePickerController* picker,
                                          const platform::UIImagePickerMedia& media) override;
    void imagePickerControllerDidCancel(platform::UIImagePickerController* picker) override;
    const std::string& videoFileToUpload() const { return videoFileToUpload_; }
    const platform::UIImagePtr& imageToUpload() const { return imageToUpload_; }

    // The browser's process-wide memory of the last raw FTP command.
    static std::string rawPrefix;
    static std::string rawLast;

private:
    std::shared_ptr<DirViewer> self();
    std::weak_ptr<DirViewer> weakSelf();
    std::string serverName() const;
    // The look before system version 7: the server's name over the folder's, two lines.
    void updateTitleView();
    bool anonymousLogin() const;
    std::string pathOf(const std::string& name) const;
    DirItemPtr findEntry(const EntryRef& ref) const;
    static EntryRef refOf(const DirItemInfo& item);
    std::optional<int> rowOfEntry(const EntryRef& ref) const;
    void makeTableIfNeeded();
    // The root's back title and the stored sort column, from the server's name once it is known.
    void takeServerName();
    void loadSortColumn();
    void storeSortColumn();
    void setCheckedDrawn(std::optional<int> row, bool checked);
    void deselectOldRow();
    void deselectSelectedRow();
    void doSelectRowAtIndexPath(int row);
    void doButtonStatesForRow(std::optional<int> row);
    void afterAlert();
    // The status toolbar with the text and its spinner stopped.
    void showStoppedStatus(const std::string& text);
    void removeShownEntry(const EntryRef& ref);
    void pushScreen(const platform::UIViewControllerPtr& screen);
    void pushOnBrowserStack(const platform::UIViewControllerPtr& screen);
    platform::UIView* menuHost();
    void showMenu(const std::shared_ptr<MyActionSheet>& menu, platform::UIBarButtonItem* from, std::optional<int> row);
    void showSystemSheet(const std::shared_ptr<platform::UIActionSheet>& sheet, platform::UIBarButtonItem* from);
    bool anyMenuVisible() const;
    void alert(const std::string& title, const std::string& message);
    bool refuseName(const std::string& name);
    void runSFTP(std::function<void(SFTPWrapper&)> operation);
    // An operation that changes this folder on the server: until the folder is listed again its
    // list may differ from the server's (a row deleted or renamed before the answer, a batch
    // that stopped half-way).
    void runSFTPChange(std::function<void(SFTPWrapper&)> operation);
    // Several SFTP operations as one, then one refresh: the refreshes the single operations ask
    // for would come between them.
    void runSFTPSequence(std::function<void(SFTPWrapper&)> operations);
    int queueJob(TransferAction action, const std::string& name, const std::string& path, int64_t size,
                 const std::string& localPath, bool cleanWhenDone, bool kickstart);
    void queueFolderOrFile(const DirItemInfo& item);
    std::vector<DirItemPtr> markedEntries() const;
    std::vector<std::string> shownNameList() const;  // the prompts' name check
    void updateMultiSelectButtons();
    platform::UIBarButtonItemPtr imageItem(const std::string& image, const std::string& label,
                                           std::function<void()> action);

    // Row actions (DirViewerActions.cpp)
    void openRowMenu(int row);
    void fileMenuChoice(int index);
    void confirmDelete(const EntryRef& ref);
    void doDeleteEntry(const EntryRef& ref);
    void showRenamePrompt(const EntryRef& ref);
    void doRenameFile(const EntryRef& ref, const std::string& newName);
    void showMoveList(const std::string& title, const std::string& label, const std::vector<EntryRef>& entries,
                      const std::optional<EntryRef>& leaveOut, bool multi);
    void doMoveFile(const std::vector<EntryRef>& entries, const std::string& target);
    void showChmod(const std::vector<EntryRef>& entries);
    void doChmod(const std::vector<EntryRef>& entries, const ChmodViewController& editor);
    void showRawPrompt(const std::string& text);
    void doRawCommand(const std::string& opened, const std::string& typed);
    void openChecked(std::optional<bool> head);
    void downloadAndUnpack(bool zip);
    void headTailChoice(int index);

    // Folder commands (DirViewerFolderCommands.cpp)
    void folderMenuChoice(int index);
    void confirmDeleteAllFiles();
    void queueAllFiles(bool folders);
    void showCreatePrompt(bool folder);
    void doCreateFile(const std::string& name);
    void doCreateDirectory(const std::string& name);
    void multiMenuChoice(int index);
    void confirmDeleteSelected();
    void sortChoice(int index);
    std::shared_ptr<MyActionSheet> newMenu(const std::string& title);

    // Picture and video upload (DirViewerUpload.cpp)
    void uploadChoice();
    void pictureSourceChoice(int index);
    void openPicker(platform::UIImagePickerControllerSourceType source, bool libraryRule);
    void dismissPicker(bool picked);
    void showPictureNamer(const std::string& suggestedName);
    void doUploadPicture(UploadPictureView& prompt);
    void doUploadVideo(const std::string& typedName);

    std::shared_ptr<FTPConnection> ftp_;
    std::shared_ptr<SFTPWrapper> sftp_;
    std::shared_ptr<platform::UITableView> tableView_;
    std::shared_ptr<platform::UISearchBar> searchBar_;
    std::shared_ptr<platform::UILabel> titleServer_, titleFolder_;
    DirItemList currentDirectoryEverything_;
    DirItemList currentDirectory_;
    std::string currentWorkingDirectory_;
    bool loadedDirectory_ = false;
    int currentToolbar_ = 0;
    int currentEditButton_ = 0;
    bool sftpSequenceRunning_ = false;
    bool listingOwed_ = false;       // see runSFTPChange
    bool listAgainOnAppear_ = false;  // another browser heard this connection's answers meanwhile
    DirItemPtr checkedItem_;  // the checked entry: its row follows it through re-sorting
    int sortColumn_ = -1;
    bool descending_ = false;
    std::string serverNameTaken_;  // empty until the connection has named its server

    std::shared_ptr<platform::UIProgressView> progress_;
    platform::UIBarButtonItemPtr progressItem_;
    std::shared_ptr<platform::UILabel> progressText_;
    platform::UIBarButtonItemPtr progressTextItem_;
    std::shared_ptr<platform::UIActivityIndicatorView> activity_;
    platform::UIBarButtonItemPtr activityItem_;
    platform::UIBarButtonItemPtr downloadBtn_, editBtn_, unzipBtn_, untarBtn_, saveBtn_, playBtn_, moreBtn_, sortBtn_,
        refreshBtn_, multiSelectBtn_, multiActionBtn_, multiDownloadBtn_;

    // Open menus, each with the entries it was opened for.
    std::shared_ptr<MyActionSheet> menuButton_, menuFolderActions_, menuMultiSelActions_;
    std::shared_ptr<platform::UIActionSheet> menuPictureFrom_, menuHeadTail_, menuSort_, menuAnonymous_;
    std::shared_ptr<platform::UIPopoverController> menuPopover_;
    std::optional<EntryRef> menuTarget_;
    std::optional<EntryRef> headTailTarget_;
    int deleteBtnIndex_ = -1, downloadBtnIndex_ = -1, renameBtnIndex_ = -1, moveBtnIndex_ = -1, chmodBtnIndex_ = -1,
        rawBtnIndex_ = -1;
    int deleteButtonIndex_ = -1, downloadButtonIndex_ = -1, moveButtonIndex_ = -1, chmodButtonIndex_ = -1,
        uploadPictureButtonIndex_ = -1, createFileButtonIndex_ = -1, createFolderButtonIndex_ = -1,
        downloadAllButtonIndex_ = -1, downloadAllAllButtonIndex_ = -1;

    // Picture and video upload
    std::shared_ptr<platform::UIImagePickerController> imagePicker_;
    std::shared_ptr<platform::UIPopoverController> imagePopover_;
    platform::UIImagePtr imageToUpload_;
    std::string videoFileToUpload_;
    bool hasVideoMedia_ = false;
};

}  // namespace tw
