/*
 * Shows one folder of saved files and opens, edits, plays or offers to delete what is tapped.
 * loadFolderData reads the folder into folderItemsEverything_; reSort derives from it
 * folderItems_, the filtered and sorted rows the table draws. The chosen file is remembered by
 * name, not by row, so it survives relisting and sorting, and the check mark and the
 * navigation-bar button are worked out from that name. Tapping a folder pushes another controller,
 * while in multi-select taps only mark entries.
 */
#include "localfiles/LocalFolderViewController.h"

#include <algorithm>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/FileViewerServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "_SharedCode/RememberedScreens.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/Tooltip.h"
#include "localfiles/LocalListParts.h"
#include "localfiles/LocalStoreHooks.h"
#include "localfiles/SavedFileRow.h"
#include "localfiles/SortFolderMenu.h"
#include "localfiles/SavedFilesListing.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "protocols/SavedFilesLayout.h"
#include "remote/BatchListView.h"

namespace tw {

namespace fs = std::filesystem;
using platform::NSIndexPath;
using platform::UIBarButtonItem;
using platform::UIImage;

namespace {

constexpr int kPictureType = 1;

platform::UserDefaults& settings() { return platform::UserDefaults::standard(); }

// The caller must also set one of the isTo... flags, as openFolderRow goes by those and not by the
// name. Being a directory keeps the row from ever becoming the chosen file.
DirItemPtr pseudoFolder(const std::string& name, const std::string& extra) {
    auto item = std::make_shared<DirItemInfo>();
    item->setName(name);
    item->isDirectory = true;
    item->extraText = extra;
    return item;
}

}  // namespace

// Creation

LocalFolderViewController::LocalFolderViewController(const std::string& newFolder)
    : platform::UIViewController("LocalFolderView"), currentFolder_(newFolder) {
    // Kept apart from currentFolder_ because viewDidLoad replaces the empty name of the root with
    // "Files".
    reallyIsRootFolder_ = newFolder.empty();
    sort_.column = settings().integerForKey(kDefaultSortKey);
    searchString_.clear();
    // Only the Documents view is watched; other folders are listed again when they appear. The
    // watch is a member, so it goes when the controller its callback points to goes.
    if (newFolder == kDocumentsViewFolder) {
        // Changes made by anyone (desktop file sharing, the sharing servers) re-list this view.
        watch_ = std::make_unique<platform::DirectoryWatch>(platform::Sandbox::documents(), [this] { clickRefresh(); });
    }
}

LocalFolderViewController::~LocalFolderViewController() = default;

// Store

std::string LocalFolderViewController::getPath() const {
    const fs::path documents = platform::Sandbox::documents();
    // Tested first because currentFolder_ holds only the marker name kDocumentsViewFolder in this
    // view.
    if (sharedWithiTunes_) return documents.string();
    return localFolderPath(documents, currentFolder_).string();
}

// The steps depend on their order: the pseudo folders join the full list before reSort derives the
// rows from it, the chosen file is looked for in the new list, and the table is redrawn last.
void LocalFolderViewController::loadFolderData() {
    showFolderExtra = settings().integerForKey(kExtraFolderDetailsKey);
    const std::string path = getPath();
    BatchListView* queue = appServices().batchView();
    // Without a batch queue the list of paths is empty and no file counts as in progress.
    const LocalPathSuffixes inProgress = queue ? queue->inProgressPaths() : LocalPathSuffixes();
    // A folder that now leads out (its link re-aimed by a move) lists nothing and is never made.
    if (leadsOutOfDocuments(path)) {
        folderItemsEverything_.clear();
    } else {
        std::error_code ec;
        // A missing folder is created by opening it. An error is not reported here; the listing is
        // tried all the same.
        fs::create_directories(path, ec);
        folderItemsEverything_ = listSavedFilesFolder(path, sharedWithiTunes_, inProgress);
    }
    if (rootFolder_) appendPseudoFolders();
    reSort();
    refindChosenFile();
    reloadTableView();
}

// Each hook is tested before it is called, so one that is not set only leaves its row out. The
// rows enter the full list and so go through the same filter and sort as real folders.
void LocalFolderViewController::appendPseudoFolders() {
    const LocalStoreHooks& hooks = localStoreHooks();
    if (!sharedWithiTunes_ && (iPAD || osVersionIsAtLeast(4.0f))) {
        auto item = pseudoFolder(L("Shared with iTunes"), L("in iTunes: Device→ Apps Tab→ File Sharing"));
        item->isToiTunes = true;
        folderItemsEverything_.push_back(item);
    }
    if (hooks.canViewPhotoGallery && hooks.canViewPhotoGallery()) {
        auto item = pseudoFolder(L("Photo Library"), L("Original Photos & Videos"));
        item->isToPhotoLibrary = true;
        folderItemsEverything_.push_back(item);
    }
    if (hooks.isiCloudAvailable && hooks.isiCloudAvailable()) {
        auto item = pseudoFolder(L("Cloud Files"), L("Files Shared Between All Your Devices"));
        item->isToiCloud = true;
        folderItemsEverything_.push_back(item);
    }
}

void LocalFolderViewController::reloadTableView() {
    // There is no table before viewDidLoad, and the Documents watch already starts in the
    // constructor.
    if (tableView_) tableView_->reloadData();
}

// Lifecycle

void LocalFolderViewController::viewDidLoad() {
    // The second test matters if the view is loaded again: by then currentFolder_ is "Files" and
    // no longer empty.
    if (currentFolder_.empty() || reallyIsRootFolder_) {
        currentFolder_ = "Files";
        rootFolder_ = true;
        setTitle(L("Saved Files"));
    } else {
        rootFolder_ = false;
        // Only the last part of the path becomes the title: "Files/Work/Notes" shows "Notes".
        const auto slash = currentFolder_.rfind('/');
        setTitle(slash == std::string::npos ? currentFolder_ : currentFolder_.substr(slash + 1));
    }
    currentEditButton_ = EditButtonKind::None;
    buildNormalToolbar();

    ListTable list = makeListTable(*view(), this, this, this, searchString_);
    tableView_ = list.table;
    searchBar_ = list.searchBar;

    view()->setBackgroundColor(platform::UIColor::lightGrayColor());
    // Comes after the table is stored, since reloadTableView does nothing without one.
    loadFolderData();
}

void LocalFolderViewController::buildNormalToolbar() {
    ListToolbar bar = makeNormalListToolbar({[this] { clickRefresh(); }, [this] { clickSort(); }, [this] { clickUpload(); },
                                             [this] { clickMultiSelectOn(); }, [this] { clickMenuBtn(); }},
                                            false);
    // The buttons are kept because later code needs them: uploadBtn_ is switched on and off with
    // the choice, and sortBtn_ is handed to the sort menu.
    refreshBtn_ = bar.refresh;
    sortBtn_ = bar.sort;
    uploadBtn_ = bar.upload;
    multiSelectBtn_ = bar.multiSelect;
    menuBtn_ = bar.menu;
    setToolbarItems(bar.items, false);
}

void LocalFolderViewController::viewWillAppear(bool animated) {
    // Listing replaces the entries, and the marks of a multi-select live in them, so this step is
    // skipped while the table is being edited.
    if (!tableView_->isEditing()) loadFolderData();
    if (!chosenName_) {
        showEditViewButton(EditButtonKind::None, false);
        uploadBtn_->setEnabled(false);
    }
    currentLocalFolder = currentFolder_;
    doButtonStatesForIndexPath(tableView_->indexPathForSelectedRow());
    if (auto highlighted = tableView_->indexPathForSelectedRow()) tableView_->deselectRowAtIndexPath(*highlighted, false);
    // This second call has the last word: the buttons end up matching the chosen file's row, or
    // off when no chosen file is on show.
    doButtonStatesForIndexPath(saveIndexPath());
    appServices().viewUsesMyScroller(true);
    if (auto* nav = navigationController(); nav && nav->isToolbarHidden()) nav->setToolbarHidden(false, !reallyIsRootFolder_);
}

void LocalFolderViewController::viewDidAppear(bool animated) { loadFolderData(); }

bool LocalFolderViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return appServices().allowLandscapeView() || orientation == platform::UIInterfaceOrientationPortrait;
}

// Table

int LocalFolderViewController::numberOfRowsInSection(platform::UITableView*, int) {
    return static_cast<int>(folderItems_.size());
}

// The row is used as an index without a check, so the table may ask only for rows that
// numberOfRowsInSection counted from the same folderItems_.
platform::UITableViewCellPtr LocalFolderViewController::cellForRowAtIndexPath(platform::UITableView* table, NSIndexPath path) {
    const DirItemPtr& item = folderItems_[static_cast<std::size_t>(path.row)];
    // The row's button may outlive this controller, so its callback holds a weak pointer and does
    // nothing once the controller is gone.
    std::weak_ptr<platform::UIViewController> weak = weak_from_this();
    auto cell = makeSavedFileRow(table, item, path.row, [weak](int row) {
        if (auto self = std::dynamic_pointer_cast<LocalFolderViewController>(weak.lock())) self->clickedTableButton(row);
    });
    // The check mark is set again from the chosen name each time a cell is made, so it survives
    // scrolling and reloading.
    if (!item->isDirectory && chosenName_ && item->name() == chosenName_) setSavedFileRowChecked(cell.get(), true);
    return cell;
}

// Clears only the marks of the old row. The chosen name stays, because didSelectRowAtIndexPath
// needs it to recognise a second tap on the same file.
std::optional<NSIndexPath> LocalFolderViewController::willSelectRowAtIndexPath(platform::UITableView*, NSIndexPath path) {
    deselectOldRow();
    return path;
}

// In multi-select a tap only marks the entry. Otherwise a folder opens, a new file becomes the
// chosen one and the chosen file is released.
void LocalFolderViewController::didSelectRowAtIndexPath(platform::UITableView*, NSIndexPath path) {
    DirItemPtr item = itemAt(path);
    if (!item) return;
    if (inMultiSelect()) {
        // The pseudo folders stand for other screens and not for files on disk, so a batch cannot
        // include them.
        if (item->isToiCloud || item->isToPhotoLibrary || item->isToiTunes) {
            tableView_->deselectRowAtIndexPath(path, true);
            item->selected = false;
        } else {
            item->selected = true;
        }
        updateMultiButtons();
        return;
    }
    // Must come before choose, as saveIndexPath finds the old row by the old name.
    if (auto old = saveIndexPath()) setIndexPath(*old, false);
    if (!item->isDirectory && chosenName_ && item->name() == chosenName_) {
        // A second tap un-chooses.
        chosenName_.reset();
        showEditViewButton(EditButtonKind::None, false);
        doButtonStatesForIndexPath(std::nullopt);
        deselectSelectedRow();
        return;
    }
    // A folder clears the choice, so chosenName_ only ever names a file here.
    choose(item->isDirectory ? std::nullopt : item->name());
    doButtonStatesForIndexPath(path);
    if (item->isDirectory) {
        openFolderRow(*item);
    } else {
        setIndexPath(path, true);
    }
    deselectSelectedRow();
}

// The flags are tested before the name is used, because a pseudo folder's name is a translated
// title and no path. If a hook is not set, next stays null and nothing is pushed.
void LocalFolderViewController::openFolderRow(const DirItemInfo& item) {
    std::shared_ptr<platform::UIViewController> next;
    const LocalStoreHooks& hooks = localStoreHooks();
    if (item.isToiTunes) {
        auto documents = std::make_shared<LocalFolderViewController>(kDocumentsViewFolder);
        documents->setSharedWithiTunes(true);
        next = documents;
    } else if (item.isToPhotoLibrary) {
        if (hooks.makePhotoGalleryView) next = hooks.makePhotoGalleryView();
    } else if (item.isToiCloud) {
        if (hooks.makeCloudFolderView) next = hooks.makeCloudFolderView();
    } else {
        const std::string name = item.name().value_or("");
        // Checked before anything is pushed; on refusal the user gets an alert and this folder
        // stays on screen.
        if (leadsOutOfDocuments(fs::path(getPath()) / name)) {
            alert(leadsOutTitle(), leadsOutMessage(name));
            return;
        }
        // The new path is built on this one: "Files/Work" and "Notes" give "Files/Work/Notes".
        next = std::make_shared<LocalFolderViewController>(currentFolder_ + "/" + name);
    }
    chosenName_.reset();
    if (next && navigationController()) navigationController()->pushViewController(next, true);
}

// Multi-select takes real folders as well as files; outside it only files can be edited, which
// matches the directory test in commitEditingStyle.
bool LocalFolderViewController::canEditRowAtIndexPath(platform::UITableView*, NSIndexPath path) {
    DirItemPtr item = itemAt(path);
    if (!item) return false;
    if (inMultiSelect()) return !item->isToiCloud && !item->isToPhotoLibrary && !item->isToiTunes;
    return !item->isDirectory;
}

// Makes the row the chosen file, as a tap would, and then asks; the file is not removed here. The
// old row is unmarked before choose changes the name it is found by.
void LocalFolderViewController::commitEditingStyle(platform::UITableView*, platform::UITableViewCellEditingStyle,
                                                   NSIndexPath path) {
    DirItemPtr item = itemAt(path);
    if (!item || item->isDirectory) return;
    deselectOldRow();
    choose(item->name());
    setIndexPath(path, true);
    doButtonStatesForIndexPath(path);
    confirmDelete(refOf(*item));
}

void LocalFolderViewController::clickedTableButton(int row) {
    if (tableView_) accessoryButtonTappedForRowWithIndexPath(tableView_.get(), NSIndexPath{0, row});
}

void LocalFolderViewController::scrollToPercent(int percent) {
    scrollListToPercent(tableView_.get(), static_cast<int>(folderItems_.size()), percent);
}

// Sort and search

void LocalFolderViewController::clickSort() {
    // A second tap while the menu is open must not open another one.
    if (menuSort_ && menuSort_->isVisible()) return;
    menuSort_ = showSortFolderMenu(this, sort_, sortBtn_.get(), view().get());
}

void LocalFolderViewController::sortByDataColumn(int column) {
    sort_.sortByDataColumn(column);
    reSort();
}

// The full list is left untouched, so shortening the search text brings entries back without
// reading the folder again.
void LocalFolderViewController::reSort() { folderItems_ = filterAndSort(folderItemsEverything_, searchString_, sort_); }

void LocalFolderViewController::searchChanged() {
    reSort();
    reloadTableView();
}

// The chosen file

void LocalFolderViewController::choose(std::optional<std::string> name) { chosenName_ = std::move(name); }

// Searches the full list, so a file hidden by the search text stays chosen. saveIndexPath searches
// the shown rows and returns none for the same file.
DirItemPtr LocalFolderViewController::chosenItem() const {
    if (!chosenName_) return nullptr;
    for (const auto& item : folderItemsEverything_)
        if (!item->isDirectory && item->name() == chosenName_) return item;
    return nullptr;
}

// Gives null for a row outside the shown list, which can happen when the list shrank after the
// path was taken.
DirItemPtr LocalFolderViewController::itemAt(NSIndexPath path) const {
    if (path.section != 0 || path.row < 0 || path.row >= static_cast<int>(folderItems_.size())) return nullptr;
    return folderItems_[static_cast<std::size_t>(path.row)];
}

std::optional<NSIndexPath> LocalFolderViewController::saveIndexPath() const {
    if (!chosenName_) return std::nullopt;
    for (std::size_t i = 0; i < folderItems_.size(); ++i)
        if (!folderItems_[i]->isDirectory && folderItems_[i]->name() == chosenName_) return NSIndexPath{0, static_cast<int>(i)};
    return std::nullopt;
}

// Drops the choice when a new listing no longer holds the file, for example after it was deleted
// or renamed.
void LocalFolderViewController::refindChosenFile() {
    if (chosenName_ && !chosenItem()) deselectCheckedRow();
}

void LocalFolderViewController::doButtonStatesForIndexPath(std::optional<NSIndexPath> path) {
    DirItemPtr item = path ? itemAt(*path) : nullptr;
    if (!item || item->isDirectory) {
        showEditViewButton(EditButtonKind::None, false);
        if (uploadBtn_) uploadBtn_->setEnabled(false);
        return;
    }
    const int64_t limit = editSizeLimit(iPAD, isRetinaDisplay(), osVersionIsAtLeast(3.2f), isFasterDevice());
    showEditViewButton(savedFileButtonKind(*item, sharedWithiTunes_, limit), false);
    // Has to follow showEditViewButton, which sets the upload button by a rule of its own at its
    // end.
    if (uploadBtn_) uploadBtn_->setEnabled(true);
}

// Builds the five buttons at the first call and reuses them afterwards. editBtn_ stands for the
// whole set, so all of them must be created in that one block.
void LocalFolderViewController::showEditViewButton(EditButtonKind kind, bool force) {
    const bool seven = osVersionIsAtLeast(7.0f);
    const auto titled = [&](const char* title, platform::UIBarButtonItemStyle style, auto action) {
        return UIBarButtonItem::withTitle(L(title), style, [this, action](UIBarButtonItem*) { (this->*action)(); });
    };
    if (!editBtn_) {
        editBtn_ = seven ? titled("Edit", platform::UIBarButtonItemStyle::Done, &LocalFolderViewController::clickEdit)
                         : UIBarButtonItem::withSystemItem(platform::UIBarButtonSystemItemEdit,
                                                           [this](UIBarButtonItem*) { clickEdit(); });
        editBtn_->setAccessibilityLabel(L("Edit"));
        const auto style = seven ? platform::UIBarButtonItemStyle::Done : platform::UIBarButtonItemStyle::Bordered;
        viewBtn_ = titled("View", style, &LocalFolderViewController::clickView);
        // Play and View share one action; clickView itself tells media files from documents.
        playBtn_ = titled("Play", style, &LocalFolderViewController::clickView);
        unzipBtn_ = titled("UnZip", platform::UIBarButtonItemStyle::Done, &LocalFolderViewController::clickUnZip);
        unzipBtn_->setAccessibilityLabel(L("Unzip"));
        untarBtn_ = titled("UnTar", platform::UIBarButtonItemStyle::Done, &LocalFolderViewController::clickUnZip);
        untarBtn_->setAccessibilityLabel(L("Untar"));
    }
    // The hint is shown once: the setting is stored before the bubble appears, and from then on it
    // no longer reads as 0.
    if (kind != EditButtonKind::None && settings().integerForKey(kShownLocalFolderTooltipKey) == 0) {
        settings().setObject("1", kShownLocalFolderTooltipKey);
        settings().synchronize();
        Tooltip::bubbleTip(editButtonTipText(kind), {290, 0}, 1, view().get());
    }
    // An unchanged kind leaves the bar alone, so the animated replacement is not repeated at every
    // refresh; force overrides this.
    if (kind != currentEditButton_ || force) {
        platform::UIBarButtonItemPtr button;
        switch (kind) {
            case EditButtonKind::View: button = viewBtn_; break;
            case EditButtonKind::Edit: button = editBtn_; break;
            case EditButtonKind::UnZip: button = unzipBtn_; break;
            case EditButtonKind::UnTar: button = untarBtn_; break;
            case EditButtonKind::Play: button = playBtn_; break;
            case EditButtonKind::None:
            case EditButtonKind::Spinner: break;  // Saved Files never waits on a server
        }
        // For None and Spinner the button is still null, which removes the one on the bar.
        navigationItem().setRightBarButtonItem(button, true);
    }
    if (uploadBtn_) uploadBtn_->setEnabled(tableView_ && tableView_->indexPathForSelectedRow() && !chosenName_);
    currentEditButton_ = kind;
}

void LocalFolderViewController::deselectSelectedRow() {
    if (!tableView_) return;
    if (auto highlighted = tableView_->indexPathForSelectedRow()) tableView_->deselectRowAtIndexPath(*highlighted, true);
}

// The row is looked up before the name is reset, since without the name it could not be found.
void LocalFolderViewController::deselectCheckedRow() {
    if (auto row = saveIndexPath()) setIndexPath(*row, false);
    chosenName_.reset();
    showEditViewButton(EditButtonKind::None, false);
}

void LocalFolderViewController::deselectOldRow() {
    // While the table is edited several rows may be selected at once, so the earlier ones must
    // keep their marks.
    if (tableView_ && tableView_->isEditing()) return;
    deselectSelectedRow();
    if (auto row = saveIndexPath()) setIndexPath(*row, false);
}

// Changes only the cell on screen. A row scrolled into view later gets its mark in
// cellForRowAtIndexPath, from the chosen name.
void LocalFolderViewController::setIndexPath(NSIndexPath path, bool selected) {
    if (tableView_) setSavedFileRowChecked(tableView_->cellForRowAtIndexPath(path), selected);
}

// Openers

void LocalFolderViewController::showFileScreen(const std::shared_ptr<platform::UIViewController>& screen,
                                               const std::string& name) {
    // A tablet shows the screen in a tab; other devices push it, which needs a navigation
    // controller.
    if (!screen) return;
    if (iPAD) appServices().showSavedFileTab(screen.get(), name);
    else if (navigationController()) navigationController()->pushViewController(screen, true);
}

void LocalFolderViewController::clickView() {
    DirItemPtr item = chosenFileOrResetButtons();
    if (!item) return;
    const std::string name = item->name().value_or("");
    const std::string path = (fs::path(getPath()) / name).string();
    // Media files leave here for the player, so the viewer below is made only for the other types.
    if (opensInMediaPlayer(name)) {
        appServices().playMediaFile(path, false);
        return;
    }
    auto viewer = fileViewerServices().makeWebDocumentView(name, path);
    if (!viewer) {
        platform::logLine("No document viewer for " + name);
        return;
    }
    viewer->setEditingSavedFile(true);
    // The viewer gets the names of all pictures on show, in list order, with the position of the
    // chosen one. With a.jpg, notes.txt and b.png on show and b.png chosen, the list is a.jpg,
    // b.png and the index is 1.
    if (item->fileType() == kPictureType) {
        std::vector<std::string> pictures;
        int index = 0;
        for (const auto& entry : folderItems_) {
            if (entry->isDirectory || entry->fileType() != kPictureType) continue;
            if (entry == item) index = static_cast<int>(pictures.size());
            pictures.push_back(entry->name().value_or(""));
        }
        viewer->setLocalFileArray(pictures);
        viewer->setLocalFileArrayIndex(index);
    }
    showFileScreen(viewer->viewController(), name);
}

void LocalFolderViewController::clickEdit() {
    DirItemPtr item = chosenFileOrResetButtons();
    if (!item) return;
    const std::string name = item->name().value_or("");
    const std::string path = (fs::path(getPath()) / name).string();
    // The same file (by its full path, not only its name) already has an editor: its tab comes forward.
    if (appServices().isFileInEditor(path)) return;
    auto editor = fileViewerServices().makeEditFileView(path);
    // Both the editor and its screen are checked, as the last line below uses the screen directly.
    if (!editor || !editor->viewController()) {
        platform::logLine("No text editor for " + name);
        return;
    }
    editor->setTextFileName(name);
    editor->setDirectoryOfTheFile("");
    editor->setEditingSavedFile(true);
    editor->setEditingSavedFilePath(path);
    showFileScreen(editor->viewController()->sharedSelf(), name);
}

// Returns null when nothing is chosen or the chosen file has left the list. The buttons are then
// switched off, so they do not go on offering an action that has no file.
DirItemPtr LocalFolderViewController::chosenFileOrResetButtons() {
    DirItemPtr item = chosenItem();
    if (!item) {
        showEditViewButton(EditButtonKind::None, false);
        if (uploadBtn_) uploadBtn_->setEnabled(false);
    }
    return item;
}

}  // namespace tw
