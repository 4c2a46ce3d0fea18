#pragma once

#include <memory>
#include <optional>
#include <string>

#include "_SharedCode/MyActionSheet.h"
#include "_SharedCode/ShellScreen.h"
#include "localfiles/FileListRules.h"
#include "localfiles/SavedFileOperations.h"
#include "platform/DirectoryWatch.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/MFMailComposeViewController.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIDocumentInteractionController.h"
#include "platform/ui/UIImagePickerController.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"
#include "remote/FilterSearchBar.h"
#include "_SharedCode/TransferQueueServices.h"
#include "protocols/DirItemInfo.h"

namespace tw {

// One level of Saved Files (Documents/Files and below), or the Documents view ("./iTunes"):
// lists the folder, filters and sorts it, keeps the chosen file and opens it. Main thread.
class LocalFolderViewController : public platform::UIViewController,
                                  public ShellScreen,
                                  public platform::UITableViewDataSource,
                                  public platform::UITableViewDelegate,
                                  public FilterSearchBar,
                                  public platform::UIActionSheetDelegate,
                                  public MyActionSheetDelegate,
                                  public platform::UIDocumentInteractionControllerDelegate,
                                  public platform::MFMailComposeViewControllerDelegate,
                                  public platform::UIImagePickerControllerDelegate {
public:
    // An entry as a menu, prompt or chooser found it: the answer acts on this entry, found
    // again by name and kind, and on nothing when it is gone.
    struct EntryRef {
        std::string name;
        bool isFolder = false;
    };
    // Where a move chooser's row leads: by the row's entry, never by its text.
    struct MoveTarget {
        enum Kind { Cancel, UpAFolder, Folder, iTunes, PhotoLibrary, Cloud } kind = Cancel;
        std::string name;
    };

    // The folder relative to Documents: "" the root, "Files/a" a sub-folder, "./iTunes" the
    // Documents view (which also starts the Documents watch).
    explicit LocalFolderViewController(const std::string& newFolder = "");
    ~LocalFolderViewController() override;

    Kind shellScreenKind() const override { return Kind::SavedFiles; }
    bool answersScrollToPercent() const override { return true; }
    // Scrolls the row at p percent of the list (clamped to 0..100) to the middle.
    void scrollToPercent(int percent);

    // Store
    std::string getPath() const;
    void loadFolderData();
    void clickRefresh() { loadFolderData(); }
    void reloadTableView();
    const std::string& currentFolder() const { return currentFolder_; }
    void setCurrentFolder(std::string folder) { currentFolder_ = std::move(folder); }
    bool sharedWithiTunes() const { return sharedWithiTunes_; }
    void setSharedWithiTunes(bool shared) { sharedWithiTunes_ = shared; }
    bool rootFolder() const { return rootFolder_; }
    bool reallyIsRootFolder() const { return reallyIsRootFolder_; }
    bool isWatchingDocuments() const { return watch_ && watch_->isWatching(); }
    const DirItemList& folderItemsEverything() const { return folderItemsEverything_; }
    const DirItemList& folderItems() const { return folderItems_; }

    // Lifecycle
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;

    // Table
    int numberOfRowsInSection(platform::UITableView* table, int section) override;
    platform::UITableViewCellPtr cellForRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    std::optional<platform::NSIndexPath> willSelectRowAtIndexPath(platform::UITableView* table,
                                                                  platform::NSIndexPath path) override;
    void didSelectRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    bool canEditRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    void commitEditingStyle(platform::UITableView* table, platform::UITableViewCellEditingStyle style,
                            platform::NSIndexPath path) override;
    void accessoryButtonTappedForRowWithIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    void clickedTableButton(int row);
    platform::UITableView* tableView() const { return tableView_.get(); }

    // Sort and search
    void clickSort();
    void sortByDataColumn(int column);
    void reSort();
    int sortColumn() const { return sort_.column; }
    bool descending() const { return sort_.descending; }
    platform::UISearchBar* searchBar() const { return searchBar_.get(); }
    const platform::UIActionSheetPtr& menuSort() const { return menuSort_; }
    void clickedButtonAtIndex(platform::UIActionSheet* sheet, int index) override;
    void searchChanged() override;

    // The chosen file and its button
    void clickView();
    void clickEdit();
    void clickUnZip();
    void enteredZipPassword(const EntryRef& archive, const std::string& password);
    void showEditViewButton(EditButtonKind kind, bool force);
    void doButtonStatesForIndexPath(std::optional<platform::NSIndexPath> path);
    void deselectSelectedRow();
    void deselectCheckedRow();
    void deselectOldRow();
    void setIndexPath(platform::NSIndexPath path, bool selected);
    // The chosen file's row now, found by its name; none when nothing is chosen or it is not shown.
    std::optional<platform::NSIndexPath> saveIndexPath() const;
    const std::optional<std::string>& chosenName() const { return chosenName_; }
    EditButtonKind currentEditButton() const { return currentEditButton_; }
    platform::UIBarButtonItem* uploadBtn() const { return uploadBtn_.get(); }

    // Menus
    void clickMenuBtn();
    void openRowMenu(int row);
    void actionSheetClickedButtonAtIndex(MyActionSheet* sheet, int index) override;
    bool anyMenuVisible() const;
    const std::shared_ptr<MyActionSheet>& menuButton() const { return menuButton_; }
    const std::shared_ptr<MyActionSheet>& menuFileActions() const { return menuFileActions_; }
    const std::shared_ptr<MyActionSheet>& menuFolderActions() const { return menuFolderActions_; }
    const std::shared_ptr<MyActionSheet>& menuMultiSelActions() const { return menuMultiSelActions_; }
    const platform::UIActionSheetPtr& menuButtoniTunes() const { return menuButtoniTunes_; }

    // File operations
    bool filenameAlreadyInUse(const std::string& name);
    void doRenameFile(const EntryRef& entry, const std::string& newName);
    void doCopyFile(const EntryRef& entry, const std::string& newName);
    void doCreateFile(const std::string& name);
    void doCreateDirectory(const std::string& name);
    void doMoveFile(const std::vector<EntryRef>& entries, const MoveTarget& target, bool multi);
    void doZipFile(const std::vector<EntryRef>& entries, const std::string& archiveName, bool multi);
    void compressFolder(const EntryRef& folder);
    void confirmDelete(const EntryRef& entry);
    void confirmDeleteAll();
    void confirmDeleteSelected();

    // Multi-select and uploads
    void clickMultiSelectOn();
    void clickMultiSelectOff();
    void clickMultiSelectAll();
    void clickMultiSelectNone();
    void clickMultiSelectAction();
    bool inMultiSelect() const { return tableView_ && tableView_->isEditing(); }
    void didDeselectRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    // sender: a button or menu (true), or the unsaved-changes question (false).
    void clickUpload(bool fromButton = true);
    void clickUploadSelected();
    void uploadAll(bool withFolders);
    // The entries left out as leading out are added to `ledOut` when given, else told at once.
    void uploadFolder(const std::string& relativePath, std::vector<std::string>* ledOut = nullptr);

    // Sharing, pictures and the transition archive
    void clickEmail(bool multi);
    void mailComposeControllerDidFinish(platform::MFMailComposeViewController* controller,
                                        platform::MFMailComposeResult result, const std::string& error) override;
    void openIn(const EntryRef& entry);
    void print(const EntryRef& entry);
    void editImage(const EntryRef& entry);
    void importBookmarks(const EntryRef& entry);
    void importPicture();
    void imagePickerDidFinishPickingMedia(platform::UIImagePickerController* picker,
                                          const platform::UIImagePickerMedia& media) override;
    void imagePickerControllerDidCancel(platform::UIImagePickerController* picker) override;
    void doNamePicture(const std::string& typed, bool png);
    void doNameVideo(const std::string& typed);
    void transferSavedFiles();
    void documentInteractionControllerDidDismissOpenInMenu(platform::UIDocumentInteractionController* c) override;
    void didEndSendingToApplication(platform::UIDocumentInteractionController* c, const std::string& app) override;

private:
    void buildNormalToolbar();
    void appendPseudoFolders();
    // The chosen file is kept by name: found again after a re-list, forgotten when it is gone.
    void refindChosenFile();
    void choose(std::optional<std::string> name);
    DirItemPtr chosenItem() const;
    // A tap on Edit, View or Play with nothing chosen only resets the buttons.
    DirItemPtr chosenFileOrResetButtons();
    DirItemPtr itemAt(platform::NSIndexPath path) const;
    void openFolderRow(const DirItemInfo& item);
    void showFileScreen(const std::shared_ptr<platform::UIViewController>& screen, const std::string& name);
    std::shared_ptr<LocalFolderViewController> self();
    std::weak_ptr<LocalFolderViewController> weakSelf();
    platform::UIView* menuHost();
    void showMenu(const std::shared_ptr<MyActionSheet>& menu, platform::UIBarButtonItem* from, std::optional<int> row);
    void showSystemSheet(const platform::UIActionSheetPtr& sheet);
    void pushScreen(const platform::UIViewControllerPtr& screen);
    void alert(const std::string& title, const std::string& message);
    void reportLeftOut(const std::vector<std::string>& names);
    // A name in use or a link leading out is told; other failures change nothing shown.
    void reportSavedFileError(SavedFileError error, const std::string& name);
    // The "Link Leads Outside" alert naming every entry left out that way; nothing when none.
    void reportLedOut(const std::vector<std::string>& names);
    EntryRef refOf(const DirItemInfo& item) const;
    DirItemPtr findEntry(const EntryRef& entry) const;
    std::vector<std::string> shownNames() const;
    std::vector<EntryRef> selectedEntries() const;
    std::string fullPath(const std::string& name) const;
    std::optional<int> rowOfEntry(const EntryRef& entry) const;
    void clearHighlight();
    void afterChange();
    void buildMultiSelectToolbar();
    void updateMultiButtons();
    bool acceptName(const std::string& name);

    void folderCommandChoice(int index);
    void fileMenuChoice(const EntryRef& entry, int index);
    void folderMenuChoice(const EntryRef& entry, int index);
    void multiMenuChoice(int index);
    void uploadOptionsChoice(int index);
    void pictureSourceChoice(int index);
    void showRenamePrompt(const EntryRef& entry);
    void showCopyPrompt(const EntryRef& entry);
    void showCreateFilePrompt();
    void showCreateDirectoryPrompt();
    void showMoveChooser(const std::vector<EntryRef>& entries, bool multi);
    void showZipChooser(const std::vector<EntryRef>& entries, bool multi);
    void openPicker(platform::UIImagePickerControllerSourceType source, bool directLibrary);
    void dismissPicker();
    void unzipNow(const EntryRef& archive, const std::string& password);
    void removeEntries(const std::vector<EntryRef>& entries);
    void queueUpload(TransferAction action, const std::string& name, const std::string& remoteFolder, int64_t size,
                     const std::string& localPath, bool kickstart, bool useBrowser);
    bool connectedToServer() const;
    // The connected server's folder for selection and upload-all jobs; none (and the alert) when
    // not connected.
    std::optional<std::string> connectedFolder();

    // Store (per screen)
    std::string currentFolder_;
    bool reallyIsRootFolder_ = false;
    bool rootFolder_ = false;
    bool sharedWithiTunes_ = false;
    DirItemList folderItemsEverything_;
    DirItemList folderItems_;
    std::unique_ptr<platform::DirectoryWatch> watch_;  // Documents view only

    // Screen
    std::shared_ptr<platform::UITableView> tableView_;
    std::shared_ptr<platform::UISearchBar> searchBar_;
    platform::UIBarButtonItemPtr refreshBtn_, sortBtn_, uploadBtn_, multiSelectBtn_, menuBtn_;
    platform::UIBarButtonItemPtr editBtn_, viewBtn_, playBtn_, unzipBtn_, untarBtn_;
    EditButtonKind currentEditButton_ = EditButtonKind::None;
    std::optional<std::string> chosenName_;
    FileListSort sort_;
    platform::UIActionSheetPtr menuSort_;

    // Menus and their entries' indexes (kNotOffered when not offered)
    std::shared_ptr<MyActionSheet> menuButton_, menuFileActions_, menuFolderActions_, menuMultiSelActions_;
    platform::UIActionSheetPtr menuButtoniTunes_, menuUploadActions_, menuPictureFrom_;
    std::shared_ptr<platform::UIPopoverController> menuPopover_;
    std::optional<EntryRef> menuEntry_;
    int deleteButtonIndex_ = MyActionSheet::kNotOffered, renameButtonIndex_ = MyActionSheet::kNotOffered,
        moveButtonIndex_ = MyActionSheet::kNotOffered, openInButtonIndex_ = MyActionSheet::kNotOffered,
        editImageButtonIndex_ = MyActionSheet::kNotOffered, copyButtonIndex_ = MyActionSheet::kNotOffered,
        importBookmarksButtonIndex_ = MyActionSheet::kNotOffered, emailButtonIndex_ = MyActionSheet::kNotOffered,
        printButtonIndex_ = MyActionSheet::kNotOffered, uploadButtonIndex_ = MyActionSheet::kNotOffered,
        zipButtonIndex_ = MyActionSheet::kNotOffered, addToButtonIndex_ = MyActionSheet::kNotOffered,
        shareButtonIndex_ = MyActionSheet::kNotOffered, createDirButtonIndex_ = MyActionSheet::kNotOffered,
        importPhotoButton_ = MyActionSheet::kNotOffered, createFileButton_ = MyActionSheet::kNotOffered,
        uploadOptionsButton_ = MyActionSheet::kNotOffered, uploadAllButtonIndex_ = MyActionSheet::kNotOffered,
        uploadAllTreeButtonIndex_ = MyActionSheet::kNotOffered, transferSavedFilesIndex_ = MyActionSheet::kNotOffered;

    // Multi-select
    DirItemList folderItemsSave_;
    platform::UIBarButtonItemPtr multiUploadBtn_, multiActionBtn_;
    std::shared_ptr<platform::UIAlertView> alertForceSave_;

    // Mail, Open In, pictures, the transition archive
    std::shared_ptr<platform::MFMailComposeViewController> mailComposer_;
    std::shared_ptr<platform::UIDocumentInteractionController> documentController_;
    std::string transitionArchivePath_;
    std::shared_ptr<platform::UIImagePickerController> imagePicker_;
    std::shared_ptr<platform::UIPopoverController> imagePopover_;
    platform::UIImagePtr imageToSave_;
    std::string videoFilePath_;
};

}  // namespace tw
