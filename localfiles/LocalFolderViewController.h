#pragma once

#include <memory>
#include <optional>
#include <string>

#include "_SharedCode/ShellScreen.h"
#include "localfiles/FileListRules.h"
#include "platform/DirectoryWatch.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"
#include "remote/FilterSearchBar.h"
#include "protocols/DirItemInfo.h"

namespace tw {

// One level of Saved Files (Documents/Files and below), or the Documents view ("./iTunes"):
// lists the folder, filters and sorts it, keeps the chosen file and opens it. Main thread.
class LocalFolderViewController : public platform::UIViewController,
                                  public ShellScreen,
                                  public platform::UITableViewDataSource,
                                  public platform::UITableViewDelegate,
                                  public FilterSearchBar,
                                  public platform::UIActionSheetDelegate {
public:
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
    void clickUpload() {}
    void clickMultiSelectOn() {}
    void clickMenuBtn() {}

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
};

}  // namespace tw
