/*
 * Runs a table screen over the photo library and turns taps on its rows, buttons and menus into
 * viewing, mailing, opening in another app, editing, copying or uploading. An action that needs a
 * file has its entry exported on a work queue and gets the result back on the main thread, in one
 * of the GotPath or WithAssetPath methods. The marked entry, the row menu's entry and the menu
 * index fields carry state between those steps. The index fields are filled while a menu is built
 * and read when its choice arrives, so nothing may rebuild a menu in between.
 */
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "_SharedCode/MyActionSheet.h"
#include "_SharedCode/ShellScreen.h"
#include "localfiles/FileListRules.h"
#include "localfiles/PhotoGalleryAssets.h"
#include "platform/PhotoLibrary.h"
#include "platform/WorkQueue.h"
#include "platform/ui/MFMailComposeViewController.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIDocumentInteractionController.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"
#include "protocols/DirItemInfo.h"
#include "remote/FilterSearchBar.h"

namespace tw {

class EditDataViewController;

// The photo library's table: the album list (no album) or one album's pictures and videos.
// Main thread. Readings build their list privately and hand it over in doneLoading; every
// action carries its entry, never a row number.
class PhotoGalleryView : public platform::UIViewController,
                         public ShellScreen,
                         public platform::UITableViewDataSource,
                         public platform::UITableViewDelegate,
                         public FilterSearchBar,
                         public platform::UIActionSheetDelegate,
                         public MyActionSheetDelegate,
                         public platform::UIDocumentInteractionControllerDelegate,
                         public platform::MFMailComposeViewControllerDelegate {
public:
    // Codes of the right navigation button.
    enum EditButton { kButtonView = 1, kButtonNone = 3, kButtonSpinner = 4 };

    // A null album, the default, selects the album list; explicit keeps an album pointer from
    // turning silently into a whole screen.
    explicit PhotoGalleryView(platform::PhotoAlbumPtr gallery = nullptr);
    ~PhotoGalleryView() override;  // stops a running reading and waits for it

    Kind shellScreenKind() const override { return Kind::PhotoLibrary; }
    bool answersScrollToPercent() const override { return true; }
    void scrollToPercent(int percent);

    const platform::PhotoAlbumPtr& showingAssetGroup() const { return showingAssetGroup_; }
    void setTotalCount(int count) { totalCount_ = count; }
    int totalCount() const { return totalCount_; }
    const DirItemList& folderItems() const { return folderItems_; }
    const DirItemList& folderItemsEverything() const { return folderItemsEverything_; }
    bool loaded() const { return loaded_; }

    // Reading
    void clickRefresh();
    void doneLoading(DirItemList entries);
    void setProgress(float progress);
    float lastProgress() const { return lastProgress_; }
    platform::UIProgressView* progressBar() const { return progressBar_.get(); }
    // The entry's row in this screen's own view; empty when the entry is not shown.
    platform::Rect rectForItem(const DirItemPtr& entry) const;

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
    platform::UITableView* tableView() const { return tableView_.get(); }
    platform::UISearchBar* searchBar() const { return searchBar_.get(); }

    // The marked entry and the buttons
    const DirItemPtr& markedEntry() const { return marked_; }
    int currentEditButton() const { return currentEditButton_; }
    platform::UIBarButtonItem* uploadBtn() const { return uploadBtn_.get(); }
    void showEditViewButton(int code, bool force);

    // Sort and search
    void clickSort();
    int sortColumn() const { return sort_.column; }
    bool descending() const { return sort_.descending; }
    // Taps on the system sheets, such as the folder commands, arrive here; MyActionSheet menus
    // report to actionSheetClickedButtonAtIndex instead.
    void clickedButtonAtIndex(platform::UIActionSheet* sheet, int index) override;
    void searchChanged() override;

    // Multi-select
    void clickMultiSelectOn();
    void clickMultiSelectOff();
    void clickMultiSelectAll();
    void clickMultiSelectNone();
    // The table's own editing mode is the state, so there is no second flag to keep in step;
    // before the table exists the answer is false.
    bool inMultiSelect() const { return tableView_ && tableView_->isEditing(); }

    // Actions
    void clickedTableButton(int row);
    void clickView();
    void clickUpload();
    void clickUploadSelected();
    void clickMenuBtn();
    void clickMultiSelectAction();
    void actionSheetClickedButtonAtIndex(MyActionSheet* sheet, int index) override;
    // Covers the sort, folder command and multi-select menus; one that is null or hidden counts as
    // not up.
    bool anyMenuVisible() const;
    const std::shared_ptr<MyActionSheet>& menuFileActions() const { return menuFileActions_; }
    const std::shared_ptr<MyActionSheet>& menuMultiSelActions() const { return menuMultiSelActions_; }
    const platform::UIActionSheetPtr& menuButton() const { return menuButton_; }
    const platform::UIActionSheetPtr& menuSort() const { return menuSort_; }
    int uploadFileIndex() const { return uploadFileIndex_; }
    int emailFileIndex() const { return emailFileIndex_; }
    int copyFileIndex() const { return copyFileIndex_; }
    int openWithIndex() const { return openWithIndex_; }
    int editFileIndex() const { return editFileIndex_; }
    // The typed name of an upload: one path component, with the entry's extension added
    // unless it already ends in it exactly.
    static std::string uploadName(const std::string& typed, const std::string& entryName);

    // Results of the exports (main thread)
    void clickViewGotPath(const DirItemPtr& entry, const AssetExport& exported);
    // Like its siblings, also called when the export failed, so exported.ok() has to be tested
    // before the path is used.
    void clickEmailWithAssetPath(const DirItemPtr& entry, const AssetExport& exported);
    void clickOpenInGotPath(const DirItemPtr& entry, const AssetExport& exported);
    void clickEditImageGotPath(const DirItemPtr& entry, const AssetExport& exported);
    void doMoveFileGotPath(const DirItemPtr& entry, const std::string& folder, const AssetExport& exported);

    void mailComposeControllerDidFinish(platform::MFMailComposeViewController* controller,
                                        platform::MFMailComposeResult result, const std::string& error) override;
    void documentInteractionControllerDidDismissOpenInMenu(platform::UIDocumentInteractionController* c) override;

private:
    using GotPath = void (PhotoGalleryView::*)(const DirItemPtr&, const AssetExport&);

    // Gives shared ownership of this screen: queued work takes a weak pointer from it, while
    // delegate callbacks hold it so that the screen outlives the call.
    std::shared_ptr<PhotoGalleryView> self();
    void buildNormalToolbar();
    void showWorkingToolbar();
    void reSort();
    void reloadTable();
    DirItemPtr itemAt(platform::NSIndexPath path) const;
    std::optional<int> rowOf(const DirItemPtr& entry) const;
    // Also called with a null entry, when nothing was marked before a tap, so null has to be
    // accepted.
    void markRow(const DirItemPtr& entry, bool marked);
    void unmark();
    void doButtonStatesForEntry(const DirItemPtr& entry);
    void updateMultiButtons();
    void buildMultiSelectToolbar();
    void deselectTableRow();
    void loadAlbums();
    void loadAlbum();
    void stopReading();
    // Exports the entry on a new serial queue of its own; the result comes back with the entry.
    void queAssetPath(const DirItemPtr& entry, bool tempFile,
                      std::function<void(PhotoGalleryView&, const AssetExport&)> then);
    // Restores the toolbar and edit button as well as showing the error, since queAssetPath
    // switched to the working toolbar.
    void exportFailed(const AssetExport& exported);
    // The menu hangs from a button or belongs to a table row: the row menu passes a row and no
    // button, the multi-select menu the reverse.
    void showMenu(const std::shared_ptr<MyActionSheet>& menu, platform::UIBarButtonItem* from, std::optional<int> row);
    void showSystemSheet(const platform::UIActionSheetPtr& sheet, platform::UIBarButtonItem* from);
    void pushScreen(const platform::UIViewControllerPtr& screen);
    void alert(const std::string& title, const std::string& message);
    void fileMenuChoice(const DirItemPtr& entry, int index);
    void folderCommandChoice(int index);
    void multiMenuChoice(int index);
    bool connectionTest();
    // A non-empty name replaces the name of every entry in the list, so it is passed only with a
    // single entry.
    void queueUploads(const DirItemList& entries, bool kickstart, const std::string& name = {});
    void showUploadPrompt(const DirItemPtr& entry);
    void showCopyPicker(const DirItemList& entries);
    void copyChosen(const DirItemList& entries, const std::string& choice);
    void flyThumbnail(const DirItemPtr& entry);
    void openHelp();

    // Lists and reading
    platform::PhotoAlbumPtr showingAssetGroup_;
    std::unique_ptr<platform::PhotoLibrary> assetLib_;
    // A std::thread that is still joinable ends the program when destroyed or assigned over, so it
    // must be joined before a new reading starts or the screen goes.
    std::thread albumReader_;
    // Shared so that the reading thread can keep its own reference, and atomic so that the flag
    // can be set while that thread polls it.
    std::shared_ptr<std::atomic<bool>> readerCancelled_;
    int generation_ = 0;  // a reading's results count only while no later one started
    DirItemList folderItemsEverything_;
    // The upload commands, the picture viewer's steps and the selected-row actions walk this list,
    // not folderItemsEverything_, so an entry absent from it is left out of them.
    DirItemList folderItems_;
    std::atomic<int> totalCount_{0};
    bool loaded_ = false;
    FileListSort sort_;
    float lastProgress_ = 0;

    // Screen
    std::shared_ptr<platform::UITableView> tableView_;
    std::shared_ptr<platform::UISearchBar> searchBar_;
    std::shared_ptr<platform::UIProgressView> progressBar_;
    platform::UIBarButtonItemPtr refreshBtn_, sortBtn_, uploadBtn_, multiSelectBtn_, menuBtn_, viewBtn_, spinnerBtn_;
    platform::UIBarButtonItemPtr multiUploadBtn_, multiActionBtn_;
    int currentEditButton_ = kButtonNone;
    // The entry that clickView and clickUpload act on. It can be the help note, which is why both
    // check for that, and it is null after a folder is tapped.
    DirItemPtr marked_;
    bool canEmailFiles_ = false;
    // Decides whether the row menu gets an Open In row, as canEmailFiles_ does for Email; a row
    // left out keeps its index at kNotOffered.
    bool canOpenWith_ = true;

    // Menus
    std::shared_ptr<MyActionSheet> menuFileActions_, menuMultiSelActions_;
    platform::UIActionSheetPtr menuButton_, menuSort_;
    std::shared_ptr<platform::UIPopoverController> menuPopover_;
    // Fixed when the row menu opens and moved out when the choice arrives, so a re-sort in between
    // can't redirect the action to another row.
    DirItemPtr menuEntry_;
    // The upload and copy positions are shared by the row menu and the multi-select menu, so each
    // menu resets them before adding its rows. The two folder command fields use -1 for not
    // offered.
    int uploadFileIndex_ = MyActionSheet::kNotOffered, emailFileIndex_ = MyActionSheet::kNotOffered,
        copyFileIndex_ = MyActionSheet::kNotOffered, openWithIndex_ = MyActionSheet::kNotOffered,
        editFileIndex_ = MyActionSheet::kNotOffered, uploadAllIndex_ = -1, uploadNewIndex_ = -1;
    std::shared_ptr<EditDataViewController> copyFileVC_;

    // Exports under way, each on its own serial queue; finished ones are let go on the main loop.
    std::vector<std::shared_ptr<platform::WorkQueue>> clickViewQues_;
    std::shared_ptr<platform::MFMailComposeViewController> mailComposer_;
    // The system doesn't retain this controller for its caller, so the screen has to own it while
    // the Open In menu is up.
    std::shared_ptr<platform::UIDocumentInteractionController> documentController_;
};

}  // namespace tw
