/*
 * Shows the cloud store's files as a searchable, sortable list that follows a live metadata query.
 * Each notification rebuilds folderItemsEverything_ from the query's results; reSort then derives
 * folderItems_, the rows the table shows, from the search text and the sort order. The chosen file
 * is remembered in markedURL_ by URL, not by row, because rows can move with a rebuild, sort or
 * search. The marked entry decides which of Edit, View or Play is offered, and clickEdit and
 * clickView look it up again before opening it. In multi-select the choice is kept in each entry's
 * selected flag instead.
 */
#include "localfiles/iCloudFolderView.h"

#include <algorithm>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "_SharedCode/RememberedScreens.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "_SharedCode/FileViewerServices.h"
#include "localfiles/CloudFilesText.h"
#include "localfiles/SavedFileOperations.h"
#include "localfiles/LocalStoreHooks.h"
#include "localfiles/SavedFileRow.h"
#include "localfiles/SortFolderMenu.h"
#include "platform/CloudKeyValueStore.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "remote/DirTableCell.h"

namespace tw {

namespace fs = std::filesystem;
using platform::NSIndexPath;
using platform::UIBarButtonItem;
using platform::UIImage;

namespace {

constexpr const char* kCellIdentifier = "Tidewater_iCloudCell";
constexpr const char* kAboutDocument = "About-Cloud-Files.rtf";
// The fileType() value for which doClickView gives the viewer a list of neighbouring pictures.
constexpr int kPicture = 1;

platform::UserDefaults& settings() { return platform::UserDefaults::standard(); }

}  // namespace

// Creation

iCloudFolderView::iCloudFolderView(const std::string& subdir)
    : platform::UIViewController("iCloudFolderView"), iCloudSubdir_(subdir) {
    platform::logLine("iCloudRoot: " + getPath());
    canOpenWith_ = platform::UIDocumentInteractionController::isClassAvailable();
    canEmailFiles_ = platform::MFMailComposeViewController::canSendMail();
}

iCloudFolderView::~iCloudFolderView() {
    if (query_) query_->stop();  // no notification reaches a screen that is gone
}

// Needs a screen already owned by a shared_ptr: shared_from_this throws otherwise, so neither this
// nor weakSelf can be used in the constructor.
std::shared_ptr<iCloudFolderView> iCloudFolderView::self() {
    return std::static_pointer_cast<iCloudFolderView>(shared_from_this());
}

std::weak_ptr<iCloudFolderView> iCloudFolderView::weakSelf() { return self(); }

// Store

std::string iCloudFolderView::getPath() const {
    // Without a store the path is empty, which loadDirectory takes as "start no query". The
    // subfolder is joined only when there is one, since joining an empty component would leave a
    // trailing separator ("/c" would become "/c/").
    auto store = CloudFilesStore::remoteCloudDir();
    if (!store) return {};
    return (iCloudSubdir_.empty() ? *store : *store / iCloudSubdir_).string();
}

void iCloudFolderView::storeAboutDocumentIfNeeded() {
    auto& kv = platform::CloudKeyValueStore::defaultStore();
    auto stored = kv.objectForKey(kStoredAboutKey);
    // Only a stored boolean true counts as done; a missing value or one of another type lets the
    // copy go ahead.
    if (stored && stored->asBoolean() && *stored->asBoolean()) return;
    // Set first: a copy that fails is not tried again, on this device or another.
    kv.setObject(platform::PropertyValue::boolean(true), kStoredAboutKey);
    kv.synchronize();
    std::error_code ec;
    const fs::path folder = fs::path(platform::Sandbox::tmp()) / "cloud-about";
    // copy_file without options refuses an existing target, so remains of an earlier run are
    // cleared first. Errors of these two steps are not tested: a folder that could not be made
    // shows up as a failed copy below.
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    const fs::path copy = folder / kAboutDocument;
    fs::copy_file(platform::Sandbox::resources() / kAboutDocument, copy, ec);
    if (ec) {
        platform::logLine("About document: " + ec.message());
        return;
    }
    CloudFilesStore::copyToCloud(copy.string());
}

void iCloudFolderView::loadDirectory() {
    showFolderExtra = settings().integerForKey(kExtraFolderDetailsKey);
    const std::string path = getPath();
    if (path.empty()) return;
    // Assigning a new query destroys the one before it, so the screen has at most one of its own
    // at a time.
    query_ = std::make_unique<platform::MetadataQuery>(path);
    // The observer holds the screen weakly: a strong pointer would form a cycle, screen to query
    // to observer to screen, and the destructor that stops the query would never run.
    std::weak_ptr<iCloudFolderView> weak = weakSelf();
    query_->setObserver([weak](platform::MetadataQuery& query, platform::MetadataQuery::Notification) {
        if (auto self = weak.lock()) self->metadataQueryDidFinish(query);
    });
    // Started only after the observer is set, so that the first results find someone to receive
    // them.
    query_->start();
}

void iCloudFolderView::metadataQueryDidFinish(platform::MetadataQuery& query) {
    // Updates are held back while results are read by index, so that the count and the positions
    // cannot shift during the loop; they are let through again once the list is complete.
    query.disableUpdates();
    platform::logLine("metadataQueryDidFinish: " + std::to_string(query.resultCount()) + " items");
    ++rebuilds_;
    DirItemList entries;
    for (std::size_t i = 0; i < query.resultCount(); ++i) {
        const platform::MetadataItem& item = query.resultAtIndex(i);
        DirItemPtr entry = CloudFilesStore::entryFromItem(item);
        entries.push_back(entry);
        // Runs for each result on each notification: a file now on the device has its fetch
        // settled, any other is asked for. Files therefore come down without a tap.
        if (item.state.downloaded) CloudFilesStore::fetchSettled(entry->iCloudURL);
        else CloudFilesStore::fetchItem(entry->iCloudURL);  // one outstanding fetch per URL
    }
    folderItemsEverything_ = std::move(entries);
    query.enableUpdates();
    reSort();
    // The mark survives a rebuild because it is a URL. It is dropped here when the URL is gone
    // from the full list; a file merely filtered out by the search keeps it.
    if (markedURL_ && !entryByURL(*markedURL_)) deselectCheckedRow();
    // New entries carry no selection; the action item changes with the next tap.
    if (tableView_) tableView_->reloadData();
}

bool iCloudFolderView::filenameAlreadyInUse(const std::string& name) {
    for (const auto& item : folderItems_) {
        if (item->name() == name) {
            alert(L("File Name Error"), L("A file with that name already exists in the folder."));
            return true;
        }
    }
    return false;
}

// Lifecycle

// The text editor hides the stack's toolbar while it is on top: back here, it shows again.
void iCloudFolderView::viewWillAppear(bool) {
    if (auto* nav = navigationController(); nav && nav->isToolbarHidden()) nav->setToolbarHidden(false, false);
}

void iCloudFolderView::viewDidLoad() {
    setTitle(L("Cloud Files"));
    navigationItem().setTitle(L("Cloud Files"));
    currentEditButton_ = EditButtonKind::None;

    tableView_ = std::make_shared<platform::UITableView>(view()->bounds());
    tableView_->setAutoresizingMask(platform::UIViewAutoresizingFlexibleWidth | platform::UIViewAutoresizingFlexibleHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    view()->addSubview(tableView_);

    storeAboutDocumentIfNeeded();
    loadDirectory();
    // Makes uploadBtn_, which didSelectRowAtIndexPath uses without a null test, so the toolbar has
    // to exist before a row can be tapped.
    normalToolbar();

    searchBar_ = std::make_shared<platform::UISearchBar>(platform::Rect{0, 0, 320, 44});
    searchBar_->setText(searchString_);
    searchBar_->setTintColor(searchBarColor());
    searchBar_->setPlaceholder(L("Search Folder"));
    searchBar_->setDelegate(this);
    searchBar_->traits().autocapitalization = platform::UITextAutocapitalization::None;
    searchBar_->traits().autocorrection = false;
    tableView_->setTableHeaderView(searchBar_);
    // Scrolled down by the search bar's height of 44, so the list opens at its first row with the
    // bar out of sight above it.
    tableView_->setContentOffset({0, 44});
    view()->setBackgroundColor(platform::UIColor::lightGrayColor());
}

bool iCloudFolderView::shouldAutorotateToInterfaceOrientation(int orientation) {
    return orientation == platform::UIInterfaceOrientationPortrait;
}

void iCloudFolderView::normalToolbar() {
    const bool seven = osVersionIsAtLeast(7.0f);
    auto image = [](const char* name) { return UIImage::imageNamed(name); };
    // The list follows the live query: Refresh has nothing to do.
    refreshBtn_ = seven ? UIBarButtonItem::withImage(image("760-refresh-3.png"), platform::UIBarButtonItemStyle::Plain,
                                                     [](UIBarButtonItem*) {})
                        : UIBarButtonItem::withSystemItem(platform::UIBarButtonSystemItemRefresh, [](UIBarButtonItem*) {});
    refreshBtn_->setAccessibilityLabel(L("Refresh"));
    sortBtn_ = UIBarButtonItem::withImage(image(seven ? "890-sort-ascending.png" : "sort24.png"),
                                          platform::UIBarButtonItemStyle::Plain, [this](UIBarButtonItem*) { clickSort(); });
    sortBtn_->setAccessibilityLabel(L("Sort"));
    uploadBtn_ = UIBarButtonItem::withImage(image("uploads.png"), platform::UIBarButtonItemStyle::Plain,
                                            [this](UIBarButtonItem*) { clickUpload(); });
    uploadBtn_->setAccessibilityLabel(L("Upload"));
    // Off until a row is chosen; doButtonStatesForIndexPath turns it on for a marked file.
    uploadBtn_->setEnabled(false);
    multiSelectBtn_ = UIBarButtonItem::withImage(image(seven ? "888-checkmarks.png" : "multiselect.png"),
                                                 platform::UIBarButtonItemStyle::Plain,
                                                 [this](UIBarButtonItem*) { clickMultiSelectOn(); });
    multiSelectBtn_->setAccessibilityLabel(L("Multi-Select"));
    menuBtn_ = UIBarButtonItem::withImage(image(seven ? "ios7-foldermenu2.png" : "menu-v3.png"),
                                          platform::UIBarButtonItemStyle::Plain, [this](UIBarButtonItem*) { clickMenuBtn(); });
    menuBtn_->setAccessibilityLabel(L("Menu"));
    auto flex = [] { return UIBarButtonItem::flexibleSpace(); };
    // Flexible spaces share the free width equally, so the doubled ones put a gap twice as wide on
    // both sides of Upload.
    setToolbarItems({refreshBtn_, flex(), sortBtn_, flex(), flex(), uploadBtn_, flex(), flex(), multiSelectBtn_, flex(),
                     menuBtn_},
                    false);
}

// Table

int iCloudFolderView::numberOfRowsInSection(platform::UITableView*, int) { return static_cast<int>(folderItems_.size()); }

platform::UITableViewCellPtr iCloudFolderView::cellForRowAtIndexPath(platform::UITableView* table, NSIndexPath path) {
    // The index is not checked here: it relies on the table's row count coming from the same
    // folderItems_. After a change to that list the table has to be reloaded before it asks for
    // rows again.
    const DirItemPtr& item = folderItems_[static_cast<std::size_t>(path.row)];
    std::weak_ptr<iCloudFolderView> weak = weakSelf();
    item->setupSizeDisplay();
    auto cell = makeDirRow(table, kCellIdentifier, item, path.row, [weak](int row) {
        if (auto self = weak.lock()) self->clickedTableButton(row);
    });
    setSavedFileRowChecked(cell.get(), markedURL_ && item->iCloudURL == *markedURL_);
    // Both branches set image and state in full, because a reused cell may come from a row in the
    // other condition.
    if (auto* button = dynamic_cast<platform::UIButton*>(cell->contentView().viewWithTag(2))) {
        if (item->isDownloading) {
            button->setImage(nullptr);
            button->setEnabled(false);
        } else {
            button->setImage(UIImage::imageNamed("iphone-button.png"));
            button->setEnabled(true);
        }
    }
    // The table's own selection does not outlast a reload, so it is restored from the entry's flag
    // as the row is made.
    if (inMultiSelect() && item->selected)
        table->selectRowAtIndexPath(path, false, platform::UITableViewScrollPosition::None);
    return cell;
}

std::optional<NSIndexPath> iCloudFolderView::willSelectRowAtIndexPath(platform::UITableView*, NSIndexPath path) {
    // Outside multi-select the previous highlight is cleared before the new row takes it. This
    // concerns the highlight alone; the check mark is handled in didSelectRowAtIndexPath.
    if (!inMultiSelect()) deselectOldRow();
    return path;
}

// In multi-select a tap only sets the entry's flag. Otherwise it moves the mark: with A marked, a
// tap on B unchecks A and checks B, and another tap on B leaves nothing marked.
void iCloudFolderView::didSelectRowAtIndexPath(platform::UITableView*, NSIndexPath path) {
    DirItemPtr item = itemAt(path);
    if (!item) {
        showEditViewButton(EditButtonKind::None, false);
        return;
    }
    if (inMultiSelect()) {
        item->selected = true;
        updateMultiActionButton();
        return;
    }
    // Has to come before markedURL_ changes, since saveIndexPath finds the old row through it.
    if (auto old = saveIndexPath()) markRow(old, false);
    if (markedURL_ && *markedURL_ == item->iCloudURL) {
        markedURL_.reset();  // a second tap unmarks
        showEditViewButton(EditButtonKind::None, false);
        // With the mark gone and the tapped row still selected, showEditViewButton has just
        // enabled Upload, so it is turned off after that call and not before.
        uploadBtn_->setEnabled(false);
        tableView_->deselectRowAtIndexPath(path, false);
        return;
    }
    // Set before the button states, which read it through showEditViewButton.
    markedURL_ = item->iCloudURL;
    doButtonStatesForIndexPath(path);
    markRow(path, true);
    tableView_->deselectRowAtIndexPath(path, true);
}

void iCloudFolderView::didDeselectRowAtIndexPath(platform::UITableView*, NSIndexPath path) {
    // Outside multi-select a deselection only ends the highlight; the marked file stays marked.
    if (!inMultiSelect()) return;
    if (DirItemPtr item = itemAt(path)) item->selected = false;
    updateMultiActionButton();
}

bool iCloudFolderView::canEditRowAtIndexPath(platform::UITableView*, NSIndexPath path) {
    DirItemPtr item = itemAt(path);
    if (!item) return false;
    // Folders cannot be edited in multi-select; outside it every valid row can, which leads to
    // commitEditingStyle.
    return inMultiSelect() ? !item->isDirectory : true;
}

// Deletes nothing itself: it moves the mark to the row, so that the user sees which file is meant,
// and leaves the rest to confirmDelete. The editing style is not looked at.
void iCloudFolderView::commitEditingStyle(platform::UITableView*, platform::UITableViewCellEditingStyle, NSIndexPath path) {
    DirItemPtr item = itemAt(path);
    if (!item) return;
    if (auto selected = tableView_->indexPathForSelectedRow()) tableView_->deselectRowAtIndexPath(*selected, false);
    if (auto old = saveIndexPath()) markRow(old, false);
    markedURL_ = item->iCloudURL;
    markRow(path, true);
    confirmDelete(item);
}

void iCloudFolderView::accessoryButtonTappedForRowWithIndexPath(platform::UITableView*, NSIndexPath path) {
    clickedTableButton(path.row);
}

void iCloudFolderView::scrollToPercent(int percent) {
    const int count = static_cast<int>(folderItems_.size());
    if (count == 0 || !tableView_) return;
    percent = std::clamp(percent, 0, 100);
    // With 40 rows, 50 percent gives row 20; 100 percent would give 40, one past the end, and is
    // held to 39.
    tableView_->scrollToRowAtIndexPath({0, std::min(count * percent / 100, count - 1)},
                                       platform::UITableViewScrollPosition::Middle, true);
}

// Sort and search

void iCloudFolderView::clickSort() {
    // A menu never made or already dismissed does not count as up. While one of the three is
    // visible the tap is ignored, so sheets do not stack.
    auto up = [](const auto& menu) { return menu && menu->isVisible(); };
    if (up(menuSort_) || up(menuButton_) || up(menuMultiSelActions_)) return;
    menuSort_ = showSortFolderMenu(this, sort_, sortBtn_.get(), view().get());
}

void iCloudFolderView::sortByDataColumn(int column) {
    sort_.sortByDataColumn(column);
    reSort();
}

// Always starts from the full list, so a shortened search text brings rows back without a new
// query. It leaves the table alone; rows may have moved or gone, so a reload has to follow.
void iCloudFolderView::reSort() { folderItems_ = filterAndSort(folderItemsEverything_, searchString_, sort_); }

void iCloudFolderView::searchChanged() {
    // Reads searchString_, which must hold the new text before this is called.
    reSort();
    if (tableView_) tableView_->reloadData();
}

// The marked file

DirItemPtr iCloudFolderView::itemAt(NSIndexPath path) const {
    // Null for a path outside the list, which callers use as their range test for paths that may
    // be out of date.
    if (path.section != 0 || path.row < 0 || path.row >= static_cast<int>(folderItems_.size())) return nullptr;
    return folderItems_[static_cast<std::size_t>(path.row)];
}

// Searches the full list, while rowOfURL searches the shown rows. For a marked file hidden by the
// search, markedEntry therefore still finds the entry and saveIndexPath gives nothing.
DirItemPtr iCloudFolderView::entryByURL(const std::string& url) const {
    for (const auto& item : folderItemsEverything_)
        if (item->iCloudURL == url) return item;
    return nullptr;
}

std::optional<int> iCloudFolderView::rowOfURL(const std::string& url) const {
    for (std::size_t i = 0; i < folderItems_.size(); ++i)
        if (folderItems_[i]->iCloudURL == url) return static_cast<int>(i);
    return std::nullopt;
}

DirItemPtr iCloudFolderView::markedEntry() const { return markedURL_ ? entryByURL(*markedURL_) : nullptr; }

// Works out the row on each call instead of storing it, because a sort, search or query update can
// move the file.
std::optional<NSIndexPath> iCloudFolderView::saveIndexPath() const {
    if (!markedURL_) return std::nullopt;
    if (auto row = rowOfURL(*markedURL_)) return NSIndexPath{0, *row};
    return std::nullopt;
}

void iCloudFolderView::markRow(std::optional<NSIndexPath> path, bool marked) {
    // Changes only the cell on screen; cellForRowAtIndexPath sets the check again from markedURL_
    // whenever it makes the row.
    if (path && tableView_) setSavedFileRowChecked(tableView_->cellForRowAtIndexPath(*path), marked);
}

void iCloudFolderView::doButtonStatesForIndexPath(std::optional<NSIndexPath> path) {
    DirItemPtr item = path ? itemAt(*path) : nullptr;
    // A folder can be marked too, but gets neither an opening button nor Upload.
    if (!item || item->isDirectory) {
        showEditViewButton(EditButtonKind::None, false);
        if (uploadBtn_) uploadBtn_->setEnabled(false);
        return;
    }
    const int64_t limit = editSizeLimit(iPAD, isRetinaDisplay(), osVersionIsAtLeast(3.2f), isFasterDevice());
    showEditViewButton(cloudButtonKind(*item, limit), false);
    // Must follow showEditViewButton, which switches Upload off whenever a file is marked.
    if (uploadBtn_) uploadBtn_->setEnabled(true);
}

void iCloudFolderView::showEditViewButton(EditButtonKind kind, bool force) {
    const bool seven = osVersionIsAtLeast(7.0f);
    // The three buttons are made on first use and kept, so later calls only swap which one is
    // shown. View and Play share clickView; the player or viewer is chosen when the file is
    // opened.
    if (!editBtn_) {
        const auto style = seven ? platform::UIBarButtonItemStyle::Done : platform::UIBarButtonItemStyle::Bordered;
        editBtn_ = seven ? UIBarButtonItem::withTitle(L("Edit"), style, [this](UIBarButtonItem*) { clickEdit(); })
                         : UIBarButtonItem::withSystemItem(platform::UIBarButtonSystemItemEdit,
                                                           [this](UIBarButtonItem*) { clickEdit(); });
        editBtn_->setAccessibilityLabel(L("Edit"));
        viewBtn_ = UIBarButtonItem::withTitle(L("View"), style, [this](UIBarButtonItem*) { clickView(); });
        viewBtn_->setAccessibilityLabel(L("View"));
        playBtn_ = UIBarButtonItem::withTitle(L("Play"), style, [this](UIBarButtonItem*) { clickView(); });
        playBtn_->setAccessibilityLabel(L("Play"));
    }
    // An unchanged kind leaves the bar alone, which avoids repeating the animated swap; force
    // overrides this when the bar's button was changed by other means.
    if (kind != currentEditButton_ || force) {
        switch (kind) {
            case EditButtonKind::Edit: navigationItem().setRightBarButtonItem(editBtn_, true); break;
            case EditButtonKind::View: navigationItem().setRightBarButtonItem(viewBtn_, true); break;
            case EditButtonKind::Play: navigationItem().setRightBarButtonItem(playBtn_, true); break;
            case EditButtonKind::None: navigationItem().setRightBarButtonItem(nullptr, true); break;
            default: break;
        }
    }
    // Runs on every call, even when the kind is unchanged: Upload stays on only for a selected row
    // with no marked file. Callers needing another state set it afterwards.
    if (uploadBtn_) uploadBtn_->setEnabled(tableView_ && tableView_->indexPathForSelectedRow() && !markedURL_);
    currentEditButton_ = kind;
}

void iCloudFolderView::deselectCheckedRow() {
    // The row is looked up while markedURL_ is still set; after the reset it could no longer be
    // found.
    if (auto row = saveIndexPath()) markRow(row, false);
    markedURL_.reset();
    showEditViewButton(EditButtonKind::None, false);
}

void iCloudFolderView::deselectOldRow() {
    if (!tableView_) return;
    if (auto selected = tableView_->indexPathForSelectedRow()) tableView_->deselectRowAtIndexPath(*selected, true);
}

// Openers

void iCloudFolderView::showFileScreen(const std::shared_ptr<platform::UIViewController>& screen, const std::string& name) {
    // A viewer may have no screen to give; then nothing is shown.
    if (!screen) return;
    if (iPAD) appServices().showSavedFileTab(screen.get(), name);
    else pushScreen(screen);
}

void iCloudFolderView::clickView() {
    DirItemPtr item = markedEntry();
    // The mark can outlive its entry between a tap and an update, so the button may refer to a
    // file no longer listed; the buttons are then cleared instead.
    if (!item) {
        showEditViewButton(EditButtonKind::None, false);
        if (uploadBtn_) uploadBtn_->setEnabled(false);
        return;
    }
    access(item, false, &iCloudFolderView::doClickView, true);
}

void iCloudFolderView::doClickView(const CloudFilesStore::Access& a) {
    const std::string name = a.dinfo->name().value_or("");
    // Media goes to the player and no viewer is made; everything else opens in the document
    // viewer.
    if (cloudPlaysInMediaPlayer(name)) {
        appServices().playMediaFile(a.path, false);
        return;
    }
    auto viewer = fileViewerServices().makeWebDocumentView(name, a.path);
    if (!viewer) return;
    viewer->setEditingSavedFile(true);
    if (a.dinfo->fileType() == kPicture) {
        std::vector<std::string> pictures;
        int index = 0;
        for (const auto& entry : folderItems_) {
            if (entry->fileType() != kPicture) continue;
            // The index is taken before the name is added, so it is the file's place among the
            // pictures, not its row: with a.txt, b.png and c.jpg shown, opening c.jpg passes b.png
            // and c.jpg with index 1.
            if (entry->iCloudURL == a.dinfo->iCloudURL) index = static_cast<int>(pictures.size());
            pictures.push_back(entry->name().value_or(""));
        }
        viewer->setLocalFileArray(pictures);
        viewer->setLocalFileArrayIndex(index);
    }
    showFileScreen(viewer->viewController(), name);
}

void iCloudFolderView::clickEdit() {
    DirItemPtr item = markedEntry();
    if (!item) {
        showEditViewButton(EditButtonKind::None, false);
        if (uploadBtn_) uploadBtn_->setEnabled(false);
        return;
    }
    const std::string name = item->name().value_or("");
    auto editor = fileViewerServices().makeEditFileView((fs::path(getPath()) / name).string());
    if (!editor || !editor->viewController()) return;
    // The editor is told its name and saving path before it is shown. That path comes from the
    // entry's URL, while the editor was made from the folder path and the name.
    editor->setTextFileName(name);
    editor->setDirectoryOfTheFile("");
    editor->setEditingSavedFile(true);
    editor->setEditingSavedFilePath(CloudFilesStore::pathOfURL(item->iCloudURL));
    showFileScreen(editor->viewController()->sharedSelf(), name);
}

// Fills the shared hook table, through which other code reaches the cloud store without depending
// on this screen; it has to run before those hooks are called. Running it again just assigns
// equivalent hooks.
void registerCloudFilesHooks() {
    LocalStoreHooks& hooks = localStoreHooks();
    hooks.isiCloudAvailable = [] { return CloudFilesStore::isiCloudAvailable(); };
    // Each call makes a new screen. It must be created by make_shared, because weakSelf depends on
    // shared ownership.
    hooks.makeCloudFolderView = [] { return std::make_shared<iCloudFolderView>(""); };
    hooks.copyToCloud = [](const std::string& path) { CloudFilesStore::copyToCloud(path); };
}

}  // namespace tw
