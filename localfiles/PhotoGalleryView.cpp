/*
 * Shows either the photo library's albums or, when built with an album, that album's pictures and
 * videos, with sorting, searching, marking one row and multi-select. A refresh stops the old
 * reading, raises generation_ and reads on another thread, whose result is posted to the main loop
 * and accepted if the generation still matches. doneLoading stores the full list in
 * folderItemsEverything_, and reSort derives the shown folderItems_ from it. Outside multi-select
 * the choice is marked_; within it, the choice is the selected flag on the entries, which the
 * table's highlights follow.
 */
#include "localfiles/PhotoGalleryView.h"

#include <algorithm>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "_SharedCode/RememberedScreens.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/EditDataViewController.h"
#include "localfiles/LocalListParts.h"
#include "localfiles/SavedFileRow.h"
#include "platform/Localize.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"

namespace tw {

using platform::NSIndexPath;
using platform::UIBarButtonItem;
using platform::UIImage;

namespace {

platform::UserDefaults& settings() { return platform::UserDefaults::standard(); }

bool isPseudo(const DirItemInfo& item) { return item.isToiCloud || item.isToPhotoLibrary || item.isToiTunes; }

// Entries between two progress posts: an album of 50 assets with one form each reports at 20 and
// 40, as 0.4 and 0.8.
constexpr int kProgressEvery = 20;

}  // namespace

// showingAssetGroup_ is empty for the album list, and the methods below tell the two kinds of
// screen apart by it. The asset count is capped because totalCount_ is an int.
PhotoGalleryView::PhotoGalleryView(platform::PhotoAlbumPtr gallery)
    : platform::UIViewController("PhotoGalleryView"), showingAssetGroup_(std::move(gallery)) {
    if (showingAssetGroup_) totalCount_ = static_cast<int>(std::min<int64_t>(showingAssetGroup_->numberOfAssets, INT32_MAX));
}

PhotoGalleryView::~PhotoGalleryView() {
    // The bar may outlive this screen as the first responder: it must not call back.
    if (searchBar_) searchBar_->setDelegate(nullptr);
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
    // The reader must be joined before its std::thread member is destroyed, or the program would
    // terminate.
    stopReading();
    assetLib_.reset();
    clickViewQues_.clear();  // waits for exports under way; they never wait for the main loop
    folderItems_.clear();
}

std::shared_ptr<PhotoGalleryView> PhotoGalleryView::self() {
    return std::static_pointer_cast<PhotoGalleryView>(shared_from_this());
}

// Lifecycle

void PhotoGalleryView::viewDidLoad() {
    setTitle(showingAssetGroup_ ? showingAssetGroup_->name : L("Photo Library"));
    canEmailFiles_ = platform::MFMailComposeViewController::canSendMail();
    canOpenWith_ = true;
    showEditViewButton(kButtonNone, true);

    ListTable list = makeListTable(*view(), this, this, this, searchString_);
    tableView_ = list.table;
    searchBar_ = list.searchBar;

    buildNormalToolbar();
    // A view that is loaded again finds the entries still there and shows them without a new
    // reading. doneLoading takes its list by value, so the member can be both source and target.
    if (!folderItems_.empty()) {
        doneLoading(folderItemsEverything_);
    } else {
        std::weak_ptr<PhotoGalleryView> weak = self();
        // The first reading starts from the main loop shortly after viewDidLoad returns; the weak
        // pointer covers a screen that has gone by then.
        platform::RunLoop::main().after(0.01, [weak] {
            if (auto me = weak.lock()) me->clickRefresh();
        });
    }
}

void PhotoGalleryView::viewWillAppear(bool animated) {
    if (loaded_) showEditViewButton(currentEditButton_, true);
    if (auto* nav = navigationController(); nav && nav->isToolbarHidden()) nav->setToolbarHidden(false, false);
}

bool PhotoGalleryView::shouldAutorotateToInterfaceOrientation(int orientation) {
    return appServices().allowLandscapeView() || orientation == platform::UIInterfaceOrientationPortrait;
}

// Reading

void PhotoGalleryView::stopReading() {
    // The flag is set before the join, since the reader looks at it after each asset and would
    // otherwise read the album to its end. The reader's posts do not wait for the main loop, so
    // joining it from the main thread does not deadlock on them.
    if (readerCancelled_) *readerCancelled_ = true;
    if (albumReader_.joinable()) albumReader_.join();
}

void PhotoGalleryView::clickRefresh() {
    stopReading();
    // Results posted by the stopped reading may still be waiting in the main loop. They carry the
    // old number and are dropped: a list of generation 1 that arrives when generation_ is 2 is
    // ignored.
    ++generation_;
    folderItemsEverything_.clear();
    folderItems_.clear();
    unmark();
    reloadTable();
    showWorkingToolbar();
    showEditViewButton(kButtonSpinner, true);
    if (showingAssetGroup_) loadAlbum();
    else loadAlbums();
}

void PhotoGalleryView::loadAlbums() {
    showFolderExtra = settings().integerForKey(kExtraFolderDetailsKey);
    // A new library for every reading: the old one's enumeration is stopped and waited for.
    assetLib_ = std::make_unique<platform::PhotoLibrary>();
    auto found = std::make_shared<DirItemList>();  // the library thread's own until handed over
    std::weak_ptr<PhotoGalleryView> weak = self();
    const int generation = generation_;
    // Albums arrive one by one, and a null album marks the end of the enumeration. Up to then
    // found is touched by this callback alone; the post then hands it over.
    assetLib_->enumerateGroups(
        [weak, found, generation](const platform::PhotoAlbumPtr& album) {
            if (album) {
                found->push_back(makeAlbumEntry(album));
                return;
            }
            found->push_back(makeHelpEntry());
            platform::RunLoop::main().post([weak, found, generation] {
                auto me = weak.lock();
                if (me && me->generation_ == generation) me->doneLoading(std::move(*found));
            });
        },
        [](int error) {
            const std::string page = error == platform::PhotoLibrary::kAccessDeniedError ? "error-photo-library-global.html"
                                                                                        : "error-photo-library.html";
            platform::RunLoop::main().post([page] { appServices().showErrorForTopSavedFilesTab(page); });
        });
}

void PhotoGalleryView::loadAlbum() {
    showFolderExtra = settings().integerForKey(kExtraFolderDetailsKey);
    // A fresh flag for each reading, as the previous one stays set once its reader has been
    // cancelled.
    readerCancelled_ = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<PhotoGalleryView> weak = self();
    const int generation = generation_;
    const int total = totalCount_;
    // The thread gets copies and a weak pointer instead of this, so it does not touch the screen's
    // members. The assignment needs albumReader_ to be joined already, which clickRefresh sees to:
    // assigning over a joinable thread terminates the program.
    albumReader_ = std::thread([weak, generation, total, album = showingAssetGroup_, cancelled = readerCancelled_] {
        DirItemList found;
        platform::PhotoLibrary::enumerateAssets(
            *album,
            [&](const platform::PhotoAssetPtr& asset) {
                for (auto& entry : makeAssetEntries(asset)) {
                    found.push_back(std::move(entry));
                    // The count is of entries and the total of assets: two forms each pass 1.0.
                    if (found.size() % kProgressEvery == 0 && total >= 1) {
                        // For 40 assets of two forms each, the posts give 0.5, 1.0, 1.5 and 2.0.
                        const float progress = static_cast<float>(found.size()) / static_cast<float>(total);
                        platform::RunLoop::main().post([weak, generation, progress] {
                            auto me = weak.lock();
                            if (me && me->generation_ == generation) me->setProgress(progress);
                        });
                    }
                }
                return !*cancelled;
            },
            cancelled.get());
        if (*cancelled) return;
        platform::RunLoop::main().post([weak, generation, found = std::move(found)]() mutable {
            auto me = weak.lock();
            if (me && me->generation_ == generation) me->doneLoading(std::move(found));
        });
    });
}

void PhotoGalleryView::doneLoading(DirItemList entries) {
    if (albumReader_.joinable()) albumReader_.join();  // it has finished: its last act was to post this
    loaded_ = true;
    folderItemsEverything_ = std::move(entries);
    reSort();
    reloadTable();
    buildNormalToolbar();
    showEditViewButton(kButtonNone, true);
}

void PhotoGalleryView::setProgress(float progress) {
    lastProgress_ = progress;
    if (progressBar_) progressBar_->setProgress(progress);
}

platform::Rect PhotoGalleryView::rectForItem(const DirItemPtr& entry) const {
    const auto row = rowOf(entry);
    if (!row || !tableView_) return {};
    const double header = tableView_->tableHeaderView() ? tableView_->tableHeaderView()->frame().size.height : 0;
    // The row's top is worked out from a fixed row height of 44: row 3 under a header 44 high,
    // scrolled by 20, lies at 44 + 132 - 20 = 156. The caller gets the rectangle in the
    // coordinates of the table's superview.
    const platform::Rect inTable{0, header + 44.0 * *row - tableView_->contentOffset().y, tableView_->frame().size.width, 44};
    return tableView_->convertRect(inTable, tableView_->superview());
}

void PhotoGalleryView::scrollToPercent(int percent) {
    scrollListToPercent(tableView_.get(), static_cast<int>(folderItems_.size()), percent);
}

// Toolbars and the right button

void PhotoGalleryView::buildNormalToolbar() {
    if (!showingAssetGroup_) {
        // The album list has nothing to upload, select or act on.
        setToolbarItems({}, false);
        return;
    }
    ListToolbar bar = makeNormalListToolbar({[this] { clickRefresh(); }, [this] { clickSort(); }, [this] { clickUpload(); },
                                             [this] { clickMultiSelectOn(); }, [this] { clickMenuBtn(); }},
                                            true);
    refreshBtn_ = bar.refresh;
    sortBtn_ = bar.sort;
    uploadBtn_ = bar.upload;
    multiSelectBtn_ = bar.multiSelect;
    menuBtn_ = bar.menu;
    uploadBtn_->setEnabled(marked_ && !isHelpEntry(*marked_));
    setToolbarItems(bar.items, false);
}

void PhotoGalleryView::showWorkingToolbar() {
    // While a reading runs, the bar stands in for the refresh, sort and select buttons, so they
    // cannot be pressed on a list that is not there yet.
    progressBar_ = std::make_shared<platform::UIProgressView>(platform::UIProgressViewStyle::Bar);
    progressBar_->setFrame({0, 0, 240, 9});
    lastProgress_ = 0;
    auto flex = [] { return UIBarButtonItem::flexibleSpace(); };
    setToolbarItems({flex(), UIBarButtonItem::withCustomView(progressBar_), flex()}, false);
}

// Sets the navigation bar's right button: View, a spinner, or nothing for any other code. A call
// with the current code changes nothing unless it is forced.
void PhotoGalleryView::showEditViewButton(int code, bool force) {
    if (code != currentEditButton_ || force) {
        platform::UIBarButtonItemPtr button;
        if (code == kButtonView) {
            if (!viewBtn_) {
                viewBtn_ = UIBarButtonItem::withTitle(L("View"), platform::UIBarButtonItemStyle::Bordered,
                                                      [this](UIBarButtonItem*) { clickView(); });
            }
            button = viewBtn_;
        } else if (code == kButtonSpinner) {
            auto spinner = std::make_shared<platform::UIActivityIndicatorView>(platform::UIActivityIndicatorViewStyle::White);
            spinner->startAnimating();
            spinnerBtn_ = UIBarButtonItem::withCustomView(spinner);
            button = spinnerBtn_;
        }
        navigationItem().setRightBarButtonItem(button, true);
        const bool rowChosen = (tableView_ && tableView_->indexPathForSelectedRow()) || marked_;
        // Upload needs a chosen row, and a marked one must be neither the help note nor an album.
        if (uploadBtn_) uploadBtn_->setEnabled(rowChosen && !(marked_ && isHelpEntry(*marked_)) && !(marked_ && marked_->isDirectory));
    }
    currentEditButton_ = code;
}

void PhotoGalleryView::doButtonStatesForEntry(const DirItemPtr& entry) {
    if (!entry || entry->isDirectory) {
        showEditViewButton(kButtonNone, false);
        if (uploadBtn_) uploadBtn_->setEnabled(false);
        return;
    }
    showEditViewButton(kButtonView, false);
    // Set here too, because moving the mark from a photo to the help note keeps the code at
    // kButtonView, and showEditViewButton then changes nothing.
    if (uploadBtn_) uploadBtn_->setEnabled(!isHelpEntry(*entry));
}

// Table

int PhotoGalleryView::numberOfRowsInSection(platform::UITableView*, int) { return static_cast<int>(folderItems_.size()); }

platform::UITableViewCellPtr PhotoGalleryView::cellForRowAtIndexPath(platform::UITableView* table, NSIndexPath path) {
    const DirItemPtr& item = folderItems_[static_cast<std::size_t>(path.row)];
    std::weak_ptr<PhotoGalleryView> weak = self();
    auto cell = makeSavedFileRow(table, item, path.row, [weak](int row) {
        if (auto me = weak.lock()) me->clickedTableButton(row);
    });
    if (auto* button = dynamic_cast<platform::UIButton*>(cell->contentView().viewWithTag(2))) {
        // An album has no menu: its button only marks the row as one to open.
        const bool album = item->isDirectory;
        auto image = platform::UIImage::imageNamed(album ? "iall-gallery-dir.png" : "iphone-button.png");
        button->setImage(image, platform::UIControlStateNormal);
        button->setImage(image, platform::UIControlStateSelected);
        button->setEnabled(!album);
        button->setHidden(album && osVersionIsAtLeast(7.0f));
    }
    // The check mark and the highlight are put back here, because a reload builds the cells anew;
    // marked_ and the selected flags outlast it.
    if (item == marked_) setSavedFileRowChecked(cell.get(), true);
    if (inMultiSelect() && item->selected) table->selectRowAtIndexPath(path, false, platform::UITableViewScrollPosition::None);
    return cell;
}

DirItemPtr PhotoGalleryView::itemAt(NSIndexPath path) const {
    // A path outside the present list gives null, which the callers take as nothing to do.
    if (path.section != 0 || path.row < 0 || path.row >= static_cast<int>(folderItems_.size())) return nullptr;
    return folderItems_[static_cast<std::size_t>(path.row)];
}

std::optional<int> PhotoGalleryView::rowOf(const DirItemPtr& entry) const {
    // Compares pointers, not names, as two rows may bear the same name.
    for (std::size_t i = 0; i < folderItems_.size(); ++i)
        if (folderItems_[i] == entry) return static_cast<int>(i);
    return std::nullopt;
}

void PhotoGalleryView::markRow(const DirItemPtr& entry, bool marked) {
    if (!entry || !tableView_) return;
    if (auto row = rowOf(entry)) setSavedFileRowChecked(tableView_->cellForRowAtIndexPath({0, *row}), marked);
}

void PhotoGalleryView::unmark() {
    markRow(marked_, false);
    marked_.reset();
}

void PhotoGalleryView::deselectTableRow() {
    // In multi-select the highlights are the user's choice, so they are left alone.
    if (!tableView_ || inMultiSelect()) return;
    if (auto highlighted = tableView_->indexPathForSelectedRow()) tableView_->deselectRowAtIndexPath(*highlighted, true);
}

std::optional<NSIndexPath> PhotoGalleryView::willSelectRowAtIndexPath(platform::UITableView*, NSIndexPath path) {
    deselectTableRow();
    return path;
}

void PhotoGalleryView::didSelectRowAtIndexPath(platform::UITableView*, NSIndexPath path) {
    DirItemPtr item = itemAt(path);
    if (!item) return;
    if (inMultiSelect()) {
        // Albums cannot be part of a selection, so the highlight that the tap made is taken back.
        if (item->isDirectory) {
            tableView_->deselectRowAtIndexPath(path, true);
            item->selected = false;
        } else {
            item->selected = true;
        }
        updateMultiButtons();
        return;
    }
    // The old check mark goes in both cases: a tap on the marked row just clears the mark, and a
    // tap on another row moves it.
    markRow(marked_, false);
    if (item == marked_) {
        marked_.reset();
        showEditViewButton(kButtonNone, false);
        if (uploadBtn_) uploadBtn_->setEnabled(false);
        deselectTableRow();
        return;
    }
    marked_ = item;
    doButtonStatesForEntry(item);
    if (item->isDirectory) {
        // An album is opened, not marked, so coming back from it finds no row chosen.
        marked_.reset();
        const PhotoEntrySource* source = photoSourceOf(*item);
        if (source && source->album) {
            auto album = std::make_shared<PhotoGalleryView>(source->album);
            album->setTotalCount(item->fileCount);
            if (auto* nav = navigationController()) nav->pushViewController(album, true);
        }
    } else {
        markRow(item, true);
    }
    // The highlight goes; for a file the check mark stays as the sign of the choice.
    deselectTableRow();
}

void PhotoGalleryView::didDeselectRowAtIndexPath(platform::UITableView*, NSIndexPath path) {
    if (!inMultiSelect()) return;
    if (DirItemPtr item = itemAt(path)) item->selected = false;
    updateMultiButtons();
}

bool PhotoGalleryView::canEditRowAtIndexPath(platform::UITableView*, NSIndexPath path) {
    DirItemPtr item = itemAt(path);
    return inMultiSelect() && item && !item->isDirectory && showingAssetGroup_;
}

void PhotoGalleryView::reloadTable() {
    if (tableView_) tableView_->reloadData();
}

// Sort and search

void PhotoGalleryView::reSort() {
    // Starts from the full list each time, so shortening the search text brings rows back.
    folderItems_ = filterAndSort(folderItemsEverything_, searchString_, sort_);
    if (showingAssetGroup_) return;
    // The album list's note sorts among the albums by its name, not after them as a file.
    std::stable_sort(folderItems_.begin(), folderItems_.end(), [this](const DirItemPtr& a, const DirItemPtr& b) {
        // The album list is ordered by name whichever column sort_ names, with the direction taken
        // from it. Swapping the operands, rather than negating the comparison, keeps equal names
        // equal, and the stable sort leaves those in filterAndSort's order.
        const std::string ka = nameSortKey(a->name().value_or("")), kb = nameSortKey(b->name().value_or(""));
        return sort_.descending ? kb < ka : ka < kb;
    });
}

void PhotoGalleryView::searchChanged() {
    reSort();
    reloadTable();
}

void PhotoGalleryView::clickSort() {
    if (anyMenuVisible()) return;
    menuSort_ = std::make_shared<platform::UIActionSheet>(L("Sort Folder"), this);
    // Buttons 0 to 2 are the sort columns in order and Cancel follows them as 3, so
    // clickedButtonAtIndex can use the index as the column.
    for (int column = 0; column < 3; ++column) menuSort_->addButtonWithTitle(sortMenuTitle(column, sort_));
    menuSort_->setCancelButtonIndex(menuSort_->addButtonWithTitle(L("Cancel")));
    showSystemSheet(menuSort_, sortBtn_.get());
}

void PhotoGalleryView::clickedButtonAtIndex(platform::UIActionSheet* sheet, int index) {
    if (menuSort_ && sheet == menuSort_.get()) {
        // Dropping the member may destroy the sheet, so the sheet pointer is not used after this.
        menuSort_.reset();
        deselectTableRow();
        if (index < 0 || index > 2) return;
        unmark();
        showEditViewButton(kButtonNone, false);
        sort_.sortByDataColumn(index);
        reSort();
        reloadTable();
        settings().setObject(std::to_string(sort_.column), kDefaultSortKey);
        settings().synchronize();
        return;
    }
    if (menuButton_ && sheet == menuButton_.get()) {
        menuButton_.reset();
        deselectTableRow();
        folderCommandChoice(index);
    }
}

// Multi-select

void PhotoGalleryView::clickMultiSelectOn() {
    showEditViewButton(kButtonNone, true);
    // Has to come before editing starts, as deselectTableRow does nothing in multi-select.
    deselectTableRow();
    unmark();
    // Goes over the full list, so that flags on rows hidden by a search are cleared as well.
    for (const auto& item : folderItemsEverything_) item->selected = false;
    tableView_->setAllowsMultipleSelectionDuringEditing(true);
    tableView_->setEditing(true, true);
    buildMultiSelectToolbar();
}

void PhotoGalleryView::buildMultiSelectToolbar() {
    MultiSelectToolbar bar = makeMultiSelectToolbar({[this] { clickMultiSelectOff(); }, [this] { clickMultiSelectAll(); },
                                                     [this] { clickMultiSelectNone(); }, [this] { clickUploadSelected(); },
                                                     [this] { clickMultiSelectAction(); }},
                                                    L("  All  "));
    multiUploadBtn_ = bar.upload;
    multiActionBtn_ = bar.actions;
    setToolbarItems(bar.items, true);
}

void PhotoGalleryView::updateMultiButtons() {
    // Looks at the shown rows: a selected entry that the search hides does not enable the buttons.
    const bool any = anySelectedRows(folderItems_);
    if (multiUploadBtn_) multiUploadBtn_->setEnabled(any);
    if (multiActionBtn_) multiActionBtn_->setEnabled(any);
}

void PhotoGalleryView::clickMultiSelectOff() {
    // An open action menu is closed first, since its choices are meant for a selection that is
    // about to be cleared.
    if (menuMultiSelActions_ && menuMultiSelActions_->isVisible()) menuMultiSelActions_->clickCancel();
    menuMultiSelActions_.reset();
    if (tableView_) tableView_->setEditing(false, true);
    for (const auto& item : folderItemsEverything_) item->selected = false;
    buildNormalToolbar();
}

void PhotoGalleryView::clickMultiSelectAll() {
    for (const auto& item : folderItems_) item->selected = !isPseudo(*item) && !item->isDirectory;
    // The reload drops the table's highlights, so they are set from the flags after it; set
    // before, they would be lost.
    reloadTable();
    for (std::size_t i = 0; i < folderItems_.size(); ++i)
        if (folderItems_[i]->selected)
            tableView_->selectRowAtIndexPath(NSIndexPath{0, static_cast<int>(i)}, false,
                                             platform::UITableViewScrollPosition::None);
    updateMultiButtons();
}

void PhotoGalleryView::clickMultiSelectNone() {
    // Clears both sides, the flags and the table's highlights; the reload would bring back a
    // highlight whose flag was still set.
    for (const auto& item : folderItems_) item->selected = false;
    for (const auto& path : tableView_->indexPathsForSelectedRows()) tableView_->deselectRowAtIndexPath(path, false);
    reloadTable();
    updateMultiButtons();
}

}  // namespace tw
