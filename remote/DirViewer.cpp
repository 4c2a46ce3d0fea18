/*
 * Shows one remote folder over an FTP or SFTP connection and handles its rows, toolbars, sorting,
 * search and selection. A listing lands in currentDirectoryEverything_; reSort filters and orders
 * it into currentDirectory_, which the table reads, so a reload has to follow. The checked entry
 * is remembered as an object, not a row number, and survives sorting. Opening a folder pushes
 * another browser on the same connection; for SFTP the browser on top is the connection's delegate
 * and hears its reports. SFTP work goes through the connection's own turn-taking worker, and
 * results that touch the screen return to the main loop.
 */
#include "remote/DirViewer.h"

#include <algorithm>
#include <utility>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/BlocksAdditions.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "_SharedCode/MyRevealViewController.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TransferQueueServices.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "platform/Localize.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "remote/DirTableCell.h"

namespace tw {

using platform::NSIndexPath;
using platform::UIBarButtonItem;
using platform::UIBarButtonItemPtr;

std::string DirViewer::rawPrefix;
std::string DirViewer::rawLast;

namespace {

// "/" and "a" give "/a", "/home" and "a" give "/home/a", "." and "a" give "./a"; an empty folder
// leaves the bare name.
std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

// Creation

std::shared_ptr<DirViewer> DirViewer::initWithExistingConnection(std::shared_ptr<FTPConnection> connection) {
    // The two factories each fill one connection and leave the other null; the rest of the class
    // tells the protocols apart by which pointer is set.
    return std::make_shared<DirViewer>(std::move(connection), nullptr);
}

std::shared_ptr<DirViewer> DirViewer::initWithExistingSFTPConnection(std::shared_ptr<SFTPWrapper> connection) {
    return std::make_shared<DirViewer>(nullptr, std::move(connection));
}

DirViewer::DirViewer(std::shared_ptr<FTPConnection> ftp, std::shared_ptr<SFTPWrapper> sftp)
    : UIViewController("DirViewer"), ftp_(std::move(ftp)), sftp_(std::move(sftp)) {
    // SFTP starts in ".", while an FTP browser keeps an empty folder until a listing names it.
    // Taking the delegate here means a newly made browser hears the connection before its first
    // request is sent.
    if (sftp_) {
        currentWorkingDirectory_ = ".";
        sftp_->setDelegate(this);
    }
}

DirViewer::~DirViewer() {
    // The connection outlives its browsers: its reports must not reach this one any more.
    if (sftp_ && sftp_->delegate() == this) sftp_->setDelegate(nullptr);
    // Sheets, picker, table and search bar hold this browser as a plain pointer and may be kept
    // alive by others, so each one that exists is told to forget it.
    for (auto* sheet : {menuPictureFrom_.get(), menuHeadTail_.get(), menuSort_.get(), menuAnonymous_.get()})
        if (sheet) sheet->setDelegate(nullptr);
    if (imagePicker_) imagePicker_->setDelegate(nullptr);
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
    if (searchBar_) searchBar_->setDelegate(nullptr);
}

std::shared_ptr<DirViewer> DirViewer::self() { return std::static_pointer_cast<DirViewer>(sharedSelf()); }

std::weak_ptr<DirViewer> DirViewer::weakSelf() { return self(); }

std::string DirViewer::serverName() const { return sftp_ ? sftp_->server : ftp_ ? ftp_->currentServerName() : ""; }

// Tells an anonymous FTP login by its empty user name; an SFTP browser answers false.
bool DirViewer::anonymousLogin() const { return ftp_ && ftp_->loginUser.empty(); }

std::string DirViewer::folderForTransfers() {
    if (!currentWorkingDirectory_.empty() || !ftp_) return currentWorkingDirectory_;
    // After what was asked of the connection so far: the connect names its folder.
    std::string folder;
    // The caller is blocked until the connection has run the block, which is also what makes
    // capturing the local string by reference valid.
    ftp_->performAndWait([&] { folder = ftp_->folderToShow(); });
    return folder;
}

std::string DirViewer::pathOf(const std::string& name) const { return joinPath(currentWorkingDirectory_, name); }

DirViewer::EntryRef DirViewer::refOf(const DirItemInfo& item) {
    return {item.name().value_or(""), item.isDirectory, item.isLink};
}

// Searches the whole listing, including rows the search field hides. Name and folder kind identify
// an entry, so a reference taken before a refresh still finds its successor object; the link flag
// is not compared.
DirItemPtr DirViewer::findEntry(const EntryRef& ref) const {
    for (const auto& item : currentDirectoryEverything_)
        if (item->name() == ref.name && item->isDirectory == ref.isFolder) return item;
    return nullptr;
}

// Compares objects, so the answer follows the entry to its new row after a sort. There is none
// when nothing is checked or the search hides the checked entry.
std::optional<int> DirViewer::checkedRow() const {
    for (std::size_t i = 0; i < currentDirectory_.size(); ++i)
        if (currentDirectory_[i] == checkedItem_) return static_cast<int>(i);
    return std::nullopt;
}

// Unlike findEntry, this looks through the shown rows, so an entry filtered out by the search has
// no row.
std::optional<int> DirViewer::rowOfEntry(const EntryRef& ref) const {
    for (std::size_t i = 0; i < currentDirectory_.size(); ++i)
        if (currentDirectory_[i]->name() == ref.name && currentDirectory_[i]->isDirectory == ref.isFolder)
            return static_cast<int>(i);
    return std::nullopt;
}

// Lifecycle

void DirViewer::makeTableIfNeeded() {
    if (tableView_) return;
    tableView_ = std::make_shared<platform::UITableView>(view()->bounds());
    tableView_->setAutoresizingMask(platform::UIViewAutoresizingFlexibleWidth | platform::UIViewAutoresizingFlexibleHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    view()->addSubview(tableView_);
}

void DirViewer::viewDidLoad() {
    makeTableIfNeeded();
    const bool root = currentTitle.empty() || currentTitle == ".";
    setTitle(root ? "/" : currentTitle);
    auto back = std::make_shared<UIBarButtonItem>();
    back->setTitle(myEllipseAfter(currentTitle, 8));
    navigationItem().setBackBarButtonItem(back);
    updateTitleView();
    if (sftp_) originalRootDir = sftp_->userRootDir;
    showFolderExtra = browserSettings().integerForKey(kExtraFolderDetailsKey);
    loadSortColumn();
    // Has to follow the creation of the back button, whose title it replaces with the server's
    // name in a root browser. If the name is not known yet, showListing tries again.
    takeServerName();
    hasVideoMedia_ =
        !platform::UIImagePickerController::availableMediaTypesForSourceType(
             platform::UIImagePickerControllerSourceType::PhotoLibrary).empty() ||
        !platform::UIImagePickerController::availableMediaTypesForSourceType(
             platform::UIImagePickerControllerSourceType::Camera).empty();

    // Made before any toolbar is chosen: showDirToolbar places this button among its items, and
    // showEditSaveButton sets its enabled state.
    downloadBtn_ = imageItem("downloads.png", L("Download"), [this] { clickDownloadBtn(); });
    // Forced, so that the right-hand button is set even if the remembered kind is already None.
    showEditSaveButton(static_cast<int>(FileButton::None), true);
    downloadBtn_->setEnabled(false);
    showAppropriateToolbar();

    searchBar_ = std::make_shared<platform::UISearchBar>(platform::Rect{0, 0, 320, 44});
    searchBar_->setText(searchString_);
    searchBar_->setTintColor(searchBarColor());
    searchBar_->setPlaceholder(L("Search Folder"));
    searchBar_->traits().autocapitalization = platform::UITextAutocapitalization::None;
    searchBar_->traits().autocorrection = false;
    searchBar_->setDelegate(this);
    tableView_->setTableHeaderView(searchBar_);
    // The search bar starts scrolled out of view, above the first row.
    tableView_->setContentOffset({0, 44});
    view()->setBackgroundColor(platform::UIColor::lightGrayColor());
}

void DirViewer::updateTitleView() {
    // From version 7 on the plain title set in viewDidLoad is used. Earlier systems get a two-line
    // view, the server above the folder, built once and given new texts at later calls.
    if (osVersionIsAtLeast(7.0f)) return;
    if (!titleServer_) {
        auto view = std::make_shared<platform::UIView>(platform::Rect{0, 0, 160, 42});
        view->setAutoresizingMask(platform::UIViewAutoresizingFlexibleWidth);
        auto label = [&](platform::Rect frame, platform::UIFont font, double smallest) {
            auto l = std::make_shared<platform::UILabel>(frame);
            l->setFont(std::move(font));
            l->setAdjustsFontSizeToFitWidth(true);
            l->setMinimumFontSize(smallest);
            l->setTextAlignment(platform::NSTextAlignment::Center);
            l->setBackgroundColor(platform::UIColor::clearColor());
            l->setTextColor(navigationTitleColor());
            l->setShadowColor(navigationTitleHighlightColor());
            l->setShadowOffset({0, -1});
            l->setAutoresizingMask(platform::UIViewAutoresizingFlexibleWidth);
            view->addSubview(l);
            return l;
        };
        constexpr double kSystemFontSize = 17;
        titleServer_ = label({0, 0, 160, 14}, platform::UIFont::boldSystemFontOfSize(12), 8);
        titleServer_->setAlpha(0.975);
        // The folder's name starts at 17 + 5 = 22 points and may shrink to 17 to fit the width.
        titleFolder_ = label({0, 13, 160, 24}, platform::UIFont::boldSystemFontOfSize(kSystemFontSize + 5), kSystemFontSize);
        navigationItem().setTitleView(view);
    }
    titleServer_->setText(serverName());
    titleFolder_->setText(currentTitle.empty() || currentTitle == "." ? "/" : currentTitle);
}

void DirViewer::viewWillAppear(bool animated) {
    updateTitleView();
    // The browser on top hears its SFTP connection's reports.
    if (sftp_) {
        // Another browser heard them while this one was covered: a change shown here ahead of
        // the server may have been refused, so the folder is listed again once shown.
        listAgainOnAppear_ = listingOwed_ && sftp_->delegate() != this;
        // Must come after the test above: once this browser is the delegate, that test could no
        // longer tell that another one had been listening.
        sftp_->setDelegate(this);
    }
    showAppropriateToolbar();
    reloadTableView();
    deselectSelectedRow();
    // The right-hand button and Download are worked out again from the checked entry, which may
    // have changed its row or gone while the browser was covered.
    doButtonStatesForRow(checkedRow());
    appServices().viewUsesMyScroller(true);
}

void DirViewer::viewDidAppear(bool animated) {
    showAppropriateToolbar();
    // The exchange clears the flag as it reads it, so one return to this browser causes at most
    // one extra listing.
    if (std::exchange(listAgainOnAppear_, false)) clickRefresh();
    if (auto* nav = navigationController()) nav->setToolbarHidden(false, nav->topViewController() != nav->viewControllers().front().get());
}

void DirViewer::didReceiveMemoryWarning() {
    if (ftp_) ftp_->didReceiveMemoryWarning();
}

bool DirViewer::shouldAutorotateToInterfaceOrientation(int orientation) {
    return appServices().allowLandscapeView() || orientation == 1;
}

// Toolbars

UIBarButtonItemPtr DirViewer::imageItem(const std::string& image, const std::string& label, std::function<void()> action) {
    auto item = UIBarButtonItem::withImage(platform::UIImage::imageNamed(image), platform::UIBarButtonItemStyle::Plain,
                                           [action = std::move(action)](UIBarButtonItem*) { action(); });
    item->setAccessibilityLabel(label);
    return item;
}

// Picks the toolbar from the connection's state. For SFTP the row buttons need a loaded folder and
// a connected, idle connection; its progress bar is brought up by the progress reports, not here.
// For FTP a running transfer on a live stream comes first, then any other work or a missing
// listing, then the row buttons.
void DirViewer::showAppropriateToolbar() {
    if (sftp_) {
        if (!loadedDirectory_ || !sftp_->isConnected() || sftp_->isActive()) showWorkingTextToolbar();
        else showDirToolbar();
        return;
    }
    // A disconnect leaves the task as it was: a cut transfer shows no progress.
    if (ftp_ && ftp_->isFileTransferInProgress() && ftp_->isStreamConnected()) showWorkingToolbar();
    else if (!loadedDirectory_ || (ftp_ && ftp_->isAnythingInProgress())) showWorkingTextToolbar();
    else showDirToolbar();
}

void DirViewer::showWorkingToolbar() {
    // currentToolbar_ is 1 for the progress bar, 2 for the folder buttons and 3 for the status
    // text. Returning early keeps a stream of progress reports from setting the items again at
    // each one.
    if (currentToolbar_ == 1) return;
    currentToolbar_ = 1;
    if (!progress_) {
        progress_ = std::make_shared<platform::UIProgressView>(platform::UIProgressViewStyle::Bar);
        progressItem_ = UIBarButtonItem::withCustomView(progress_);
    }
    // Both working toolbars share this indicator; whichever is shown first makes it.
    if (!activity_) {
        activity_ = std::make_shared<platform::UIActivityIndicatorView>(platform::UIActivityIndicatorViewStyle::White);
        activity_->startAnimating();
        activityItem_ = UIBarButtonItem::withCustomView(activity_);
    }
    setToolbarItems({UIBarButtonItem::flexibleSpace(), progressItem_, UIBarButtonItem::flexibleSpace()}, true);
    navigationItem().setRightBarButtonItem(activityItem_, true);
    // Recorded so that showDirToolbar knows the indicator occupies the right-hand place and has to
    // be removed.
    currentEditButton_ = static_cast<int>(FileButton::Spinner);
}

void DirViewer::showWorkingTextToolbar() {
    // When the status text is already showing, its words are left alone. On a switch they are
    // emptied further down, so callers set their text after this call, not before.
    if (currentToolbar_ == 3) return;
    currentToolbar_ = 3;
    if (!progressText_) {
        progressText_ = std::make_shared<platform::UILabel>(platform::Rect{0, 0, 180, 16});
        progressText_->setFont(platform::UIFont::boldSystemFontOfSize(12));
        progressText_->setTextAlignment(platform::NSTextAlignment::Left);
        progressText_->setBackgroundColor(platform::UIColor::clearColor());
        progressText_->setNumberOfLines(1);
        progressText_->sizeToFit();
        const platform::Rect fitted = progressText_->frame();
        // The width is fixed at 180 here and the height is the fitted one plus a point;
        // updateProgressText later fits both to the actual words.
        progressText_->setFrame({fitted.origin.x, fitted.origin.y, 180, fitted.size.height + 1});
        progressTextItem_ = UIBarButtonItem::withCustomView(progressText_);
    }
    progressText_->setTextColor(toolbarMessageColor());
    progressText_->setShadowColor(navigationTitleHighlightColor());
    const ShadowOffset shadow = toolbarShadowOffset();
    progressText_->setShadowOffset({shadow.width, shadow.height});
    // A new wait starts without the last one's words ("Downloading..." on a Refresh): the
    // engine's report names what is being done.
    updateProgressText("");
    if (!activity_) {
        activity_ = std::make_shared<platform::UIActivityIndicatorView>(platform::UIActivityIndicatorViewStyle::White);
        activity_->startAnimating();
        activityItem_ = UIBarButtonItem::withCustomView(activity_);
    }
    // The indicator may be one that showStoppedStatus halted, so it is started again and not just
    // when made.
    activity_->startAnimating();
    setToolbarItems({UIBarButtonItem::flexibleSpace(), progressTextItem_, UIBarButtonItem::flexibleSpace(), activityItem_},
                    true);
    navigationItem().setRightBarButtonItem(activityItem_, true);
    currentEditButton_ = static_cast<int>(FileButton::Spinner);
}

void DirViewer::showDirToolbar() {
    // Frees the right-hand place after a wait. The remembered kind goes back to None, so the next
    // showEditSaveButton with a real kind is not taken for a repeat and skipped.
    if (currentEditButton_ == static_cast<int>(FileButton::Spinner)) {
        navigationItem().setRightBarButtonItem(nullptr, true);
        currentEditButton_ = static_cast<int>(FileButton::None);
    }
    if (currentToolbar_ != 2) {
        currentToolbar_ = 2;
        const bool v7 = osVersionIsAtLeast(7);
        if (!refreshBtn_) {
            refreshBtn_ = v7 ? imageItem("760-refresh-3.png", L("Refresh"), [this] { clickRefresh(); })
                             : UIBarButtonItem::withSystemItem(platform::UIBarButtonSystemItemRefresh,
                                                               [this](UIBarButtonItem*) { clickRefresh(); });
            refreshBtn_->setAccessibilityLabel(L("Refresh"));
            sortBtn_ = imageItem(v7 ? "890-sort-ascending.png" : "sort24.png", L("Sort"), [this] { clickSort(); });
            multiSelectBtn_ =
                imageItem(v7 ? "888-checkmarks.png" : "multiselect.png", L("Multi Select"), [this] { clickMultiSelectOn(); });
            moreBtn_ = imageItem(v7 ? "ios7-foldermenu2.png" : "menu-v3.png", L("Menu"), [this] { clickMenuBtn(); });
        }
        auto flex = [] { return UIBarButtonItem::flexibleSpace(); };
        setToolbarItems({refreshBtn_, flex(), sortBtn_, flex(), flex(), downloadBtn_, flex(), flex(), multiSelectBtn_,
                         flex(), moreBtn_},
                        true);
    }
    // Runs even when the folder toolbar was already up: calling showDirToolbar ends a multiple
    // selection, then sorts and redraws the list.
    if (inMultiSelect()) clickMultiSelectOff();
    reSort();
    reloadTableView();
}

void DirViewer::showEditSaveButton(int kind, bool force) {
    // A repeated kind leaves the bar button untouched unless forced. Each titled button is made at
    // its first use and kept, so its title and action are those of that first call.
    if (kind != currentEditButton_ || force) {
        auto titled = [this](UIBarButtonItemPtr& item, const char* title, const char* label, std::function<void()> act) {
            if (!item) {
                item = UIBarButtonItem::withTitle(L(title), osVersionIsAtLeast(7) ? platform::UIBarButtonItemStyle::Done
                                                                                  : platform::UIBarButtonItemStyle::Bordered,
                                                  [act = std::move(act)](UIBarButtonItem*) { act(); });
                item->setAccessibilityLabel(L(label));
            }
            navigationItem().setRightBarButtonItem(item, true);
        };
        switch (static_cast<FileButton>(kind)) {
            case FileButton::View: titled(saveBtn_, "View", "View", [this] { clickEditBtn(); }); break;
            case FileButton::Edit: titled(editBtn_, "Edit", "Edit", [this] { clickEditBtn(); }); break;
            case FileButton::UnZip: titled(unzipBtn_, "UnZip", "Unzip", [this] { clickUnZip(); }); break;
            case FileButton::UnTar: titled(untarBtn_, "UnTar", "Untar", [this] { clickUnTar(); }); break;
            case FileButton::Play: titled(playBtn_, "Play", "Play", [this] { clickEditBtn(); }); break;
            case FileButton::None: navigationItem().setRightBarButtonItem(nullptr, true); break;
            // The spinner kind is not placed from here; the working toolbars put the indicator up
            // themselves.
            default: break;
        }
    }
    if (downloadBtn_)
        downloadBtn_->setEnabled(tableView_ && tableView_->indexPathForSelectedRow().has_value() && !checkedRow());
    currentEditButton_ = kind;
}

void DirViewer::doButtonStates() { doButtonStatesForRow(checkedRow()); }

void DirViewer::doButtonStatesForRow(std::optional<int> row) {
    // No row and a row outside the shown list are treated alike: no action button and no download.
    if (!row || *row < 0 || *row >= static_cast<int>(currentDirectory_.size())) {
        showEditSaveButton(static_cast<int>(FileButton::None), false);
        if (downloadBtn_) downloadBtn_->setEnabled(false);
        return;
    }
    const DirItemInfo& item = *currentDirectory_[static_cast<std::size_t>(*row)];
    showEditSaveButton(static_cast<int>(fileButtonFor(item, sftp_ != nullptr, anonymousLogin())), false);
    // After showEditSaveButton, which sets Download by its own rule and disables it while an entry
    // is checked.
    if (downloadBtn_) downloadBtn_->setEnabled(true);
}

void DirViewer::updateProgress(float value) {
    if (progress_) progress_->setProgress(value);
}

void DirViewer::updateProgressText(const std::string& text) {
    if (!progressText_) return;
    progressText_->setText(text);
    // A status with a line break gets two lines. The label is then resized to its text, keeping
    // its origin, with two points of extra height.
    progressText_->setNumberOfLines(text.find('\n') != std::string::npos ? 2 : 1);
    const platform::Rect frame = progressText_->frame();
    const platform::Size fitted = progressText_->sizeThatFits({1000, 1000});
    progressText_->setFrame({frame.origin.x, frame.origin.y, fitted.width, fitted.height + 2});
}

// The list

void DirViewer::showListing(const DirItemList& entries, const std::string& folder) {
    // A listing may arrive before the view exists. Then just the data is stored, the table calls
    // below do nothing, and viewDidLoad takes the server's name later.
    if (isViewLoaded()) {
        // The server's name is known once logged in, which may be after this view loaded.
        takeServerName();
        updateTitleView();
    }
    currentDirectoryEverything_ = entries;
    currentWorkingDirectory_ = folder;
    // The new listing brings new objects, so the old checked entry could not be matched to a row
    // by identity.
    checkedItem_.reset();
    reSort();
    reloadTableView();
    deselectSelectedRow();
}

// An FTP connection names its server on its own thread when it starts connecting, which may be
// after the root's view loaded: what depends on the name is taken again when it arrives.
void DirViewer::takeServerName() {
    const std::string name = serverName();
    // Takes the first name that is not empty and ignores later calls, so a sort order the user
    // picks afterwards is not replaced by the stored one.
    if (name.empty() || !serverNameTaken_.empty()) return;
    serverNameTaken_ = name;
    const bool root = currentTitle.empty() || currentTitle == ".";
    if (auto& back = navigationItem().backBarButtonItem(); back && root) back->setTitle(myEllipseAfter(name, 8));
    // The stored column is kept under a key made from the server's name, so what was loaded before
    // the name was known belongs to another key.
    loadSortColumn();
}

void DirViewer::loadSortColumn() {
    const std::string stored = browserSettings().stringForKey(sortKeyForServer(serverName()));
    sortColumn_ = stored.empty() ? 0 : myIntValue(stored);
    // The direction is not stored: a browser starts ascending whatever was used last. A server
    // without a stored column sorts by name, column 0.
    descending_ = false;
}

void DirViewer::storeSortColumn() {
    const std::string key = sortKeyForServer(serverName());
    const std::string value = std::to_string(sortColumn_);
    // Every keystroke of the search field sorts again: write only a change.
    if (browserSettings().stringForKey(key) != value) browserSettings().setObject(value, key);
}

void DirViewer::reSort() {
    // Filters from the full listing at every call, so shortening the search brings rows back. It
    // does not reload the table; until the caller does, row numbers known to the table may not
    // match the list.
    currentDirectory_ = subarrayWithCompareString(currentDirectoryEverything_, searchString_);
    using Compare = int (DirItemInfo::*)(const DirItemInfo&) const;
    Compare compare = &DirItemInfo::compareByName;
    switch (sortColumn_) {
        case 0: compare = descending_ ? &DirItemInfo::compareByNameDescending : &DirItemInfo::compareByName; break;
        case 1: compare = descending_ ? &DirItemInfo::compareBySizeDescending : &DirItemInfo::compareBySize; break;
        case 2: compare = descending_ ? &DirItemInfo::compareByDateDescending : &DirItemInfo::compareByDate; break;
        // Any other stored column, such as -1, keeps the comparison by name.
        default: break;
    }
    if (compare == &DirItemInfo::compareByName || compare == &DirItemInfo::compareByNameDescending) {
        sortByName(currentDirectory_, descending_);
    } else {
        // Entries that compare equal, such as files of the same size, keep the order they had in
        // the listing.
        std::stable_sort(currentDirectory_.begin(), currentDirectory_.end(),
                         [compare](const DirItemPtr& a, const DirItemPtr& b) { return ((*a).*compare)(*b) < 0; });
    }
    storeSortColumn();
}

// From column 0, choosing 1 sorts by size ascending and choosing 1 again turns it around; choosing
// 2 starts descending. Passing -1 keeps the current order, unless the column itself is -1, which
// becomes name descending. The caller reloads the table, as this only sorts.
void DirViewer::sortByDataColumn(int column) {
    if (column == -1) {
        if (sortColumn_ == -1) {
            sortColumn_ = 0;
            descending_ = true;
        }
    } else if (column == sortColumn_) {
        descending_ = !descending_;
    } else {
        descending_ = column == 2;
        sortColumn_ = column;
    }
    reSort();
}

void DirViewer::sortDirectory() {
    reSort();
    reloadTableView();
}

void DirViewer::reloadTableView() {
    if (tableView_) tableView_->reloadData();
}

std::map<std::string, std::string> DirViewer::getFolderContentsDictionary() const {
    std::map<std::string, std::string> names;
    for (const auto& item : currentDirectory_) names[item->name().value_or("")] = "1";
    return names;
}

std::vector<std::string> DirViewer::shownNameList() const {
    std::vector<std::string> names;
    for (const auto& item : currentDirectory_) names.push_back(item->name().value_or(""));
    return names;
}

bool DirViewer::filenameExists(const std::string& name) const {
    return std::any_of(currentDirectory_.begin(), currentDirectory_.end(),
                       [&](const DirItemPtr& item) { return item->name() == name; });
}

// True means the name is taken and the user has already been told, so the caller has just to stop.
bool DirViewer::filenameAlreadyInUse(const std::string& name) {
    if (!filenameExists(name)) return false;
    alert(L("File Name Error"), L("A file with that name already exists in the folder."));
    return true;
}

// Answers like filenameAlreadyInUse: true when the name was refused and the alert is on its way.
bool DirViewer::refuseName(const std::string& name) {
    if (acceptableEntryName(name)) return false;
    alert(L("File Name Error"), L("A name cannot be empty, \".\" or \"..\", or contain \"/\"."));
    return true;
}

void DirViewer::alert(const std::string& title, const std::string& message) {
    // The alert can outlast the browser; the weak reference turns a late OK into nothing. While
    // the browser lives, closing the alert clears the selection and the check.
    auto weak = weakSelf();
    showOnMainThread(UIAlertViewBlock::alertWithTitle(title, message, L("OK"), {}, [weak](int) {
        if (auto self = weak.lock()) self->afterAlert();
    }));
}

void DirViewer::scrollToPercent(int percent) {
    if (currentDirectory_.empty() || !tableView_) return;
    percent = std::clamp(percent, 0, 100);
    // With 40 rows, 50 percent gives row 20 and 100 percent gives 40, which the next line brings
    // back to the last row, 39. The product is taken in 64 bits so that a long list cannot
    // overflow it.
    int row = static_cast<int>(static_cast<int64_t>(currentDirectory_.size()) * percent / 100);
    row = std::min(row, static_cast<int>(currentDirectory_.size()) - 1);
    tableView_->scrollToRowAtIndexPath({0, row}, platform::UITableViewScrollPosition::Middle, true);
}

// Navigation

void DirViewer::pushOnBrowserStack(const platform::UIViewControllerPtr& screen) {
    auto& app = appServices();
    // Order of choice: the web stack in a Skylark app off the iPad, then the application's main
    // stack, then the stack this browser is in. A stack that is missing passes the choice on to
    // the next.
    if (app.isSkylark() && !isiPad()) {
        if (auto* web = app.navigationControllerWeb()) return web->pushViewController(screen, true);
    }
    if (auto* nav = app.navigationController()) return nav->pushViewController(screen, true);
    if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

void DirViewer::pushScreen(const platform::UIViewControllerPtr& screen) {
    // Prefers this browser's own stack, the reverse of pushOnBrowserStack, and falls back to that
    // one when it is in none.
    if (auto* nav = navigationController()) return nav->pushViewController(screen, true);
    pushOnBrowserStack(screen);
}

void DirViewer::changeDirectory(const std::string& name) {
    const std::string path = pathOf(name);
    // The next browser is made and pushed before the listing is asked for. For SFTP its
    // constructor takes over the delegate and it is given its path first, so the report finds the
    // right browser and passes the folder check.
    auto next = ftp_ ? initWithExistingConnection(ftp_) : initWithExistingSFTPConnection(sftp_);
    next->currentTitle = name;
    if (sftp_) next->setCurrentWorkingDirectory(path);
    pushOnBrowserStack(next);
    if (ftp_) {
        ftp_->changeDirectory(path);
    } else {
        runSFTP([path](SFTPWrapper& c) { c.getThisDirectory(path); });
    }
}

void DirViewer::clickRefresh() {
    showFolderExtra = browserSettings().integerForKey(kExtraFolderDetailsKey);
    showWorkingTextToolbar();
    // Follows the toolbar call, which empties the text when it switches to the status toolbar.
    updateProgressText(L("Loading Directory..."));  // what either engine reports first for a listing
    if (ftp_) {
        ftp_->changeDirectory(currentWorkingDirectory_);
    } else if (sftp_) {
        const std::string path = currentWorkingDirectory_;
        runSFTP([path](SFTPWrapper& c) { c.getThisDirectory(path); });
    }
}

void DirViewer::clickDisconnect() {
    if (ftp_) ftp_->disconnectFromServer();
}

void DirViewer::runSFTP(std::function<void(SFTPWrapper&)> operation) {
    // Each SFTP operation blocks: the connection's worker runs it after those asked before it (a
    // refresh may be asked while a delete still runs).
    if (sftp_) sftp_->runInTurn(std::move(operation));
}

void DirViewer::runSFTPChange(std::function<void(SFTPWrapper&)> operation) {
    // Marks the shown list as possibly ahead of the server. An accepted SFTP listing clears the
    // mark; a refusal or a return to this browser while it is set asks for a new one.
    listingOwed_ = true;
    runSFTP(std::move(operation));
}

void DirViewer::runSFTPSequence(std::function<void(SFTPWrapper&)> operations) {
    if (!sftp_) return;
    // While set, refresh requests from the single steps are ignored, and one refresh follows the
    // last step.
    sftpSequenceRunning_ = true;
    auto weak = weakSelf();
    runSFTPChange([weak, operations = std::move(operations)](SFTPWrapper& c) {
        operations(c);
        // The steps run on the connection's worker, so the flag and the refresh are handed to the
        // main loop. If the browser has gone by then, nothing is left to do.
        platform::RunLoop::main().post([weak] {
            if (auto self = weak.lock()) {
                self->sftpSequenceRunning_ = false;
                self->clickRefresh();
            }
        });
    });
}

int DirViewer::queueJob(TransferAction action, const std::string& name, const std::string& path, int64_t size,
                        const std::string& localPath, bool cleanWhenDone, bool kickstart) {
    const auto queue = transferQueueServices();
    // The two calls differ in the connection's type alone; the result is the queue's own, passed
    // on unchanged.
    if (sftp_) return queue->addBatchItemAction(action, name, path, size, sftp_.get(), localPath, cleanWhenDone, kickstart);
    return queue->addBatchItemAction(action, name, path, size, ftp_.get(), localPath, cleanWhenDone, kickstart);
}

// Table

int DirViewer::numberOfRowsInSection(platform::UITableView*, int) { return static_cast<int>(currentDirectory_.size()); }

platform::UITableViewCellPtr DirViewer::cellForRowAtIndexPath(platform::UITableView* table, NSIndexPath path) {
    // The table may still ask for a row of a longer, earlier list.
    if (path.row < 0 || path.row >= static_cast<int>(currentDirectory_.size())) return nullptr;
    const DirItemPtr& item = currentDirectory_[static_cast<std::size_t>(path.row)];
    auto weak = weakSelf();
    // The cell keeps this callback through its reuse, so it holds the browser weakly and takes the
    // row from the button instead of capturing the current one.
    auto cell = makeDirRow(table, kDirCellIdentifier, item, path.row, [weak](int row) {
        if (auto self = weak.lock()) self->accessoryButtonTappedForRowWithIndexPath(self->tableView_.get(), {0, row});
    });
    // A person reads the size and detail line the row view draws beside the name.
    cell->setAccessibilityValue(dirRowShownValue(*item, showFolderExtra));
    // makeDirRow has just cleared the check, so it is put back for the checked entry here. Folders
    // open when tapped and show none.
    if (auto* view = dirTableCellOf(cell.get()); view && item == checkedItem_ && !item->isDirectory) {
        view->setSelected(true);
        view->setNeedsDisplay();
    }
    // In multiple selection the entry itself carries the mark, so a row that scrolls away and
    // returns is selected again.
    if (inMultiSelect() && item->selected) cell->setSelected(true);
    return cell;
}

bool DirViewer::canEditRowAtIndexPath(platform::UITableView*, NSIndexPath path) {
    if (path.row < 0 || path.row >= static_cast<int>(currentDirectory_.size())) return false;
    const DirItemInfo& item = *currentDirectory_[static_cast<std::size_t>(path.row)];
    // Multiple selection covers files and folders but not pseudo entries; outside it the table's
    // own delete is offered for files alone.
    if (inMultiSelect()) return !isPseudoEntry(item);
    return !item.isDirectory;
}

void DirViewer::commitEditingStyle(platform::UITableView*, platform::UITableViewCellEditingStyle style, NSIndexPath path) {
    if (style != platform::UITableViewCellEditingStyle::Delete) return;
    if (path.row < 0 || path.row >= static_cast<int>(currentDirectory_.size())) return;
    const DirItemPtr item = currentDirectory_[static_cast<std::size_t>(path.row)];
    checkedItem_ = item;
    doSelectRowAtIndexPath(path.row);
    // The question is asked about a name and kind, not a row: the list may be sorted or replaced
    // before the answer comes.
    confirmDelete(refOf(*item));
}

// Changes the drawing only; checkedItem_ remains the record. A row without a cell at hand is
// skipped and gets its check in cellForRowAtIndexPath when it is next built.
void DirViewer::setCheckedDrawn(std::optional<int> row, bool checked) {
    if (!row || !tableView_) return;
    if (auto* view = dirTableCellOf(tableView_->cellForRowAtIndexPath({0, *row}))) {
        view->setSelected(checked);
        view->setNeedsDisplay();
    }
}

// Leaves checkedItem_ set on purpose: didSelectRowAtIndexPath, which runs next, compares it with
// the tapped entry to notice a second tap.
void DirViewer::deselectOldRow() { setCheckedDrawn(checkedRow(), false); }

void DirViewer::deselectCheckedRow() {
    // The drawing is cleared first, since checkedRow finds the row through the entry that the next
    // line forgets.
    setCheckedDrawn(checkedRow(), false);
    checkedItem_.reset();
    showEditSaveButton(static_cast<int>(FileButton::None), false);
}

void DirViewer::deselectSelectedRow() {
    if (!tableView_) return;
    for (const auto& p : tableView_->indexPathsForSelectedRows()) tableView_->deselectRowAtIndexPath(p, true);
}

void DirViewer::afterAlert() {
    deselectSelectedRow();
    deselectCheckedRow();
}

std::optional<NSIndexPath> DirViewer::willSelectRowAtIndexPath(platform::UITableView*, NSIndexPath path) {
    if (!inMultiSelect()) deselectOldRow();
    return path;
}

void DirViewer::didSelectRowAtIndexPath(platform::UITableView* table, NSIndexPath path) {
    if (path.row < 0 || path.row >= static_cast<int>(currentDirectory_.size())) return;
    const DirItemPtr item = currentDirectory_[static_cast<std::size_t>(path.row)];
    if (inMultiSelect()) {
        // A pseudo entry is deselected at once and never marked, so it cannot join a multiple
        // action.
        if (isPseudoEntry(*item)) table->deselectRowAtIndexPath(path, false);
        else item->selected = true;
        updateMultiSelectButtons();
        return;
    }
    // A second tap on the checked file takes the check away. Its image was already erased in
    // willSelectRowAtIndexPath, so the state, the buttons and the highlight are left to clear.
    if (checkedItem_ == item) {
        checkedItem_.reset();
        showEditSaveButton(static_cast<int>(FileButton::None), false);
        doButtonStatesForRow(std::nullopt);
        deselectSelectedRow();
        return;
    }
    checkedItem_ = item;
    doSelectRowAtIndexPath(path.row);
}

void DirViewer::didDeselectRowAtIndexPath(platform::UITableView*, NSIndexPath path) {
    if (!inMultiSelect() || path.row < 0 || path.row >= static_cast<int>(currentDirectory_.size())) return;
    currentDirectory_[static_cast<std::size_t>(path.row)]->selected = false;
    updateMultiSelectButtons();
}

// The row must be valid; callers test the range. A file stays checked with its buttons shown,
// while a folder gives up the check and is opened in a new browser.
void DirViewer::doSelectRowAtIndexPath(int row) {
    doButtonStatesForRow(row);
    // Held by its own shared pointer, so the entry stays alive even if the list is replaced during
    // the calls below.
    const DirItemPtr item = currentDirectory_[static_cast<std::size_t>(row)];
    deselectSelectedRow();
    if (!item->isDirectory) {
        setCheckedDrawn(row, true);
        return;
    }
    checkedItem_.reset();
    changeDirectory(item->name().value_or(""));
}

// Search field

void DirViewer::searchChanged() {
    reSort();
    reloadTableView();
}

// SFTP connection reports

void DirViewer::sftpConnectionConnectStatus(SFTPWrapper*, const std::string& status) {
    // The toolbar comes first because it makes the label at its first use and empties the text on
    // a switch.
    showWorkingTextToolbar();
    updateProgressText(status);
}

void DirViewer::sftpConnectionProgress(SFTPWrapper*, float fraction) {
    showWorkingToolbar();
    updateProgress(fraction);
}

bool DirViewer::sftpReportIsForAnotherFolder(SFTPWrapper* c) {
    // True tells the caller to drop the report. Going back from "/a/b" to "/a" while "/a/b" is
    // still being listed makes the "/a" browser the delegate, and its rows must not be replaced by
    // that listing. An empty folder on either side, or no connection given, counts as this
    // browser's own.
    const std::string& listed = c ? c->reportedFolder() : currentWorkingDirectory_;
    if (currentWorkingDirectory_.empty() || listed.empty() || sameRemoteFolder(listed, currentWorkingDirectory_))
        return false;
    // The dropped report still ends the wait, so a browser that has its rows already gets its
    // folder buttons back.
    if (loadedDirectory_) {
        showDirToolbar();
        doButtonStates();
    }
    return true;
}

void DirViewer::sftpConnectionGotDirectory(SFTPWrapper* c, const DirItemList& items) {
    if (sftpReportIsForAnotherFolder(c)) return;
    // A root browser made before its connection logged in learns the login folder now.
    if (originalRootDir.empty() && sftp_) originalRootDir = sftp_->userRootDir;
    currentDirectoryEverything_ = items;
    // The rows now come from the server, so no change shown ahead of it is left to check.
    listingOwed_ = false;
    checkedItem_.reset();
    loadedDirectory_ = true;
    // No toolbar has this value, so showDirToolbar sets its items again even if the folder toolbar
    // was recorded as shown.
    currentToolbar_ = -1;
    showDirToolbar();
    doButtonStates();
    reSort();
    reloadTableView();
}

void DirViewer::showStoppedStatus(const std::string& text) {
    // The text is set after the switch and the indicator halted last, since showing the status
    // toolbar both empties the one and starts the other.
    showWorkingTextToolbar();
    updateProgressText(text);
    if (activity_) activity_->stopAnimating();
}

void DirViewer::sftpConnectionDirError(SFTPWrapper* c, const std::string& error) {
    if (!sftpReportIsForAnotherFolder(c)) showStoppedStatus(error);
}

void DirViewer::sftpConnectionErrorStatus(SFTPWrapper* c, const std::string& error) {
    // The toolbar and the list are touched when the report concerns this folder; the alert further
    // down appears in either case, as the user should hear of a failed operation wherever it ran.
    if (!sftpReportIsForAnotherFolder(c)) {
        showStoppedStatus(error);
        auto weak = weakSelf();
        // The error gives way to the folder buttons after the delay; the weak reference covers a
        // browser closed in the meantime.
        performBlockAfterDelay([weak] {
            if (auto self = weak.lock()) self->showDirToolbar();
        }, 6);
        // As over FTP, the folder's list matches the server again after a refusal.
        if (listingOwed_) clickRefresh();
    }
    // "Upload failed\nDisk full" gives the title "Upload failed" and the message "Disk full".
    // Later line breaks stay in the message, and a text without one goes under the title "Error".
    const auto newline = error.find('\n');
    const std::string title = newline == std::string::npos ? L("Error") : error.substr(0, newline);
    const std::string message = newline == std::string::npos ? error : error.substr(newline + 1);
    alert(title, message);
}

void DirViewer::sftpConnectionDownloadError(SFTPWrapper* c, const std::string& error) {
    sftpConnectionErrorStatus(c, error);
}

void DirViewer::sftpConnectionUploadError(SFTPWrapper* c, const std::string& error) {
    sftpConnectionErrorStatus(c, error);
}

void DirViewer::sftpConnectionShouldRefreshDirectory(SFTPWrapper*) {
    // A sequence refreshes once at its end, so the requests in between would just add listings to
    // the connection's turn.
    if (!sftpSequenceRunning_) clickRefresh();
}

void DirViewer::sftpConnectionDone(SFTPWrapper*) {
    showDirToolbar();
    // Follows showDirToolbar, which removes the indicator from the right-hand place, and puts back
    // the button that suits the checked entry, if there is one.
    doButtonStates();
    reSort();
    reloadTableView();
}

}  // namespace tw
