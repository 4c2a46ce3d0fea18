/*
 * Declares the Cloud Files screen, whose methods hand work to one another through its fields. An
 * opener such as clickedTableButton or clickMenuBtn builds a menu, stores the sheet and the
 * indexes of its entries, and returns; a delegate callback later matches the sheet by pointer and
 * the choice by index. A choice that needs a file's contents starts a coordinated access, which
 * ends in one of the doClick methods. Since the list can change while a menu, alert or access is
 * pending, single files are found again by their cloud URL rather than by row. Main-thread code
 * owns these fields.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "_SharedCode/MyActionSheet.h"
#include "_SharedCode/ShellScreen.h"
#include "localfiles/CloudFilesStore.h"
#include "localfiles/FileListRules.h"
#include "platform/MetadataQuery.h"
#include "platform/ui/MFMailComposeViewController.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIDocumentInteractionController.h"
#include "platform/ui/UIImagePickerController.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"
#include "protocols/DirItemInfo.h"
#include "remote/FilterSearchBar.h"

namespace tw {

// The Cloud Files browser: the store's files, live from the container's metadata query, with a
// search bar, sorting, a marked file for View, Play, Edit and Upload, a menu per row, a folder
// menu and a multi-select mode. Every action on a file's data runs under file coordination on
// the work queue and comes back to the main thread with the entry it was started for.
class iCloudFolderView : public platform::UIViewController,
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
    // The comparison in askEmail is strict: a file of exactly 2,097,152 still brings up the
    // question whether to attach it or send a link, while 2,097,153 goes straight to a link.
    static constexpr int64_t kSendLinkAboveSize = 0x200000;

    explicit iCloudFolderView(const std::string& subdir = "");
    ~iCloudFolderView() override;

    Kind shellScreenKind() const override { return Kind::SavedFiles; }
    bool answersScrollToPercent() const override { return true; }
    void scrollToPercent(int percent);

    // Store
    std::string getPath() const;
    void loadDirectory();
    void metadataQueryDidFinish(platform::MetadataQuery& query);
    const DirItemList& folderItemsEverything() const { return folderItemsEverything_; }
    const DirItemList& folderItems() const { return folderItems_; }
    int rebuildCount() const { return rebuilds_; }
    bool filenameAlreadyInUse(const std::string& name);
    static void storeAboutDocumentIfNeeded();

    // Lifecycle
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;

    // Table
    int numberOfRowsInSection(platform::UITableView* table, int section) override;
    platform::UITableViewCellPtr cellForRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    std::optional<platform::NSIndexPath> willSelectRowAtIndexPath(platform::UITableView* table,
                                                                  platform::NSIndexPath path) override;
    void didSelectRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    void didDeselectRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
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
    void searchChanged() override;
    int sortColumn() const { return sort_.column; }
    bool descending() const { return sort_.descending; }

    // The marked file (kept by its URL) and the right button
    void showEditViewButton(EditButtonKind kind, bool force);
    void doButtonStatesForIndexPath(std::optional<platform::NSIndexPath> path);
    void deselectCheckedRow();
    void deselectOldRow();
    std::optional<platform::NSIndexPath> saveIndexPath() const;
    EditButtonKind currentEditButton() const { return currentEditButton_; }
    platform::UIBarButtonItem* uploadBtn() const { return uploadBtn_.get(); }
    void clickView();
    void clickEdit();
    void clickEmail();
    void clickUpload();

    // Menus
    void clickMenuBtn();
    void clickMultiSelectOn();
    void clickMultiSelectOff();
    void clickMultiSelectAll();
    void clickMultiSelectNone();
    void clickMultiSelectAction();
    // The table's editing state is the mode itself; there is no second flag to keep in step.
    // Before the table exists the answer is false.
    bool inMultiSelect() const { return tableView_ && tableView_->isEditing(); }
    // Covers the sort, folder, row and multi-select menus. The sheet that asks where a picture
    // comes from is not counted.
    bool anyMenuVisible() const;
    platform::UIBarButtonItem* multiActionBtn() const { return multiActionBtn_.get(); }
    void clickedButtonAtIndex(platform::UIActionSheet* sheet, int index) override;
    void actionSheetClickedButtonAtIndex(MyActionSheet* sheet, int index) override;

    // Actions (main-thread methods of the coordinated accesses take the entry they began with)
    void confirmDelete(const DirItemPtr& entry);
    // The question keeps the list of files it counted, so its answer applies to those files and
    // not to whatever the list holds by then.
    void confirmDeleteAll();
    void confirmDeleteSelected();
    // Reached from both the Email button and the row menu. Large files skip the question and go to
    // sendLink.
    void askEmail(const DirItemPtr& entry);
    void doClickView(const CloudFilesStore::Access& access);
    void doClickEmail(const CloudFilesStore::Access& access);
    void sendLink(const DirItemPtr& entry);
    void doClickUpload(const CloudFilesStore::Access& access);
    void doClickOpenWith(const CloudFilesStore::Access& access);
    void doClickCopyFile(const CloudFilesStore::Access& access);
    // The name must be a single path component, because it is joined to a temporary folder before
    // the file moves into the store.
    void doCreateFile(const std::string& name);
    void importPicture();
    // Takes the picture out of imageToSave_, so one picked picture serves one call; a call with no
    // picture waiting does nothing.
    void doNamePicture(const std::string& typed, bool png);
    // Copies from videoFilePath_ and leaves it set. An empty path means there is no video to name,
    // and the call does nothing.
    void doNameVideo(const std::string& typed);
    void mailComposeControllerDidFinish(platform::MFMailComposeViewController* controller,
                                        platform::MFMailComposeResult result, const std::string& error) override;
    void documentInteractionControllerDidDismissOpenInMenu(platform::UIDocumentInteractionController* c) override;
    void imagePickerDidFinishPickingMedia(platform::UIImagePickerController* picker,
                                          const platform::UIImagePickerMedia& media) override;
    void imagePickerControllerDidCancel(platform::UIImagePickerController* picker) override;

private:
    // Delegate callbacks that dismiss something hold this strong reference, so the screen lives
    // until the callback has returned.
    std::shared_ptr<iCloudFolderView> self();
    // For blocks that run later: they lock it first and do nothing when the screen has gone.
    std::weak_ptr<iCloudFolderView> weakSelf();
    void normalToolbar();
    void multiSelectToolbar();
    // Reads the selected flags of the shown entries, so it has to run after those flags change.
    void updateMultiActionButton();
    DirItemPtr itemAt(platform::NSIndexPath path) const;
    DirItemPtr markedEntry() const;
    // Gives the entry listed now under that URL, or null when it has gone. Answers to menus and
    // alerts use it because the entry they began with may have been replaced by a newer one.
    DirItemPtr entryByURL(const std::string& url) const;
    // Empty when the file has no row at present; callers then fall back to a default position.
    std::optional<int> rowOfURL(const std::string& url) const;
    void markRow(std::optional<platform::NSIndexPath> path, bool marked);
    // A menu belongs either to a bar button or to a row: callers pass a button and no row, or a
    // null button and the row.
    void showMenu(const std::shared_ptr<MyActionSheet>& menu, platform::UIBarButtonItem* from, std::optional<int> row);
    void showSystemSheet(const platform::UIActionSheetPtr& sheet);
    void pushScreen(const platform::UIViewControllerPtr& screen);
    void showFileScreen(const std::shared_ptr<platform::UIViewController>& screen, const std::string& name);
    void alert(const std::string& title, const std::string& message);
    std::vector<std::string> shownNames() const;
    // Runs a coordinated access of the entry with one of this screen's main-thread methods.
    void access(const DirItemPtr& entry, bool write, void (iCloudFolderView::*method)(const CloudFilesStore::Access&),
                bool logFailure = false);
    // Shows its own alert when it returns false, so a caller just stops.
    bool uploadConnected();
    void rowMenuChoice(const DirItemPtr& entry, int index);
    void folderMenuChoice(int index);
    void multiMenuChoice(int index);
    void openPicker(platform::UIImagePickerControllerSourceType source);
    void dismissPicker();
    // Makes a new file's temporary copy in a fresh private folder and moves it into the store;
    // false when that copy could not be made.
    bool moveNewFileIn(const std::string& name, const std::function<bool(const std::string& path)>& make);

    // Store and listing
    std::string iCloudSubdir_;
    std::unique_ptr<platform::MetadataQuery> query_;
    // Holds entries that may be absent from folderItems_ as well. Starting multi-select clears the
    // selected flag on this list, so none of them keeps an old one.
    DirItemList folderItemsEverything_;
    // The list that menu counts, Delete All, Upload All and the multi-select actions go through;
    // an entry missing here is not touched by them.
    DirItemList folderItems_;
    int rebuilds_ = 0;
    // Decides whether the row menu offers Open In; canEmailFiles_ does the same for Email.
    bool canOpenWith_ = false;
    bool canEmailFiles_ = false;

    // Screen
    std::shared_ptr<platform::UITableView> tableView_;
    std::shared_ptr<platform::UISearchBar> searchBar_;
    platform::UIBarButtonItemPtr refreshBtn_, sortBtn_, uploadBtn_, multiSelectBtn_, menuBtn_, multiActionBtn_;
    platform::UIBarButtonItemPtr editBtn_, viewBtn_, playBtn_;
    EditButtonKind currentEditButton_ = EditButtonKind::None;
    // A URL still names the same file after sorting has moved its row, which a row number would
    // not.
    std::optional<std::string> markedURL_;
    FileListSort sort_;

    // Menus: the entry each was opened for, and its entries' indexes
    platform::UIActionSheetPtr menuSort_, menuPictureFrom_;
    // Kept after showing, because the callback compares its sheet with these pointers and
    // anyMenuVisible asks them whether they are up.
    std::shared_ptr<MyActionSheet> menuButton_, menuFileActions_, menuMultiSelActions_;
    std::shared_ptr<platform::UIPopoverController> menuPopover_;
    // Set by the row menu alone. The callback uses its URL to look up the current entry instead of
    // acting on this one.
    DirItemPtr menuEntry_;
    // deleteButtonIndex_ is shared by the three menus and copyFileIndex_ by two, which works
    // because a menu does not open while another is visible. An entry that is left out keeps
    // kNotOffered, and the choice methods turn that value away before comparing.
    int deleteButtonIndex_ = MyActionSheet::kNotOffered, uploadButtonIndex_ = MyActionSheet::kNotOffered,
        emailFileIndex_ = MyActionSheet::kNotOffered, openWithIndex_ = MyActionSheet::kNotOffered,
        copyFileIndex_ = MyActionSheet::kNotOffered, importPhotoButton_ = MyActionSheet::kNotOffered,
        createFileButton_ = MyActionSheet::kNotOffered, uploadAllButtonIndex_ = MyActionSheet::kNotOffered;

    // Mail, Open In, pictures
    std::shared_ptr<platform::UIAlertView> menuEmailLink_;
    // Holds the composer from presentation until mailComposeControllerDidFinish.
    std::shared_ptr<platform::MFMailComposeViewController> mailComposer_;
    // Must outlive the call that shows the Open In menu, since the menu depends on its controller.
    std::shared_ptr<platform::UIDocumentInteractionController> documentController_;
    std::shared_ptr<platform::UIImagePickerController> imagePicker_;
    std::shared_ptr<platform::UIPopoverController> imagePopover_;
    // Carries the picked picture across the time the user spends typing a name; doNamePicture
    // empties it.
    platform::UIImagePtr imageToSave_;
    // The picked video stays on disk and only its path waits here for the name.
    std::string videoFilePath_;
};

// Gives Saved Files its Cloud Files row and its move into the store (main thread, at launch).
void registerCloudFilesHooks();

}  // namespace tw
