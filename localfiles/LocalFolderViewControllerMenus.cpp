/*
 * Builds the action menus of a saved-files screen and turns each tap into a file operation.
 * Opening a menu resets the index fields, adds the commands that apply and stores the index each
 * one was given, leaving the rest at kNotOffered. The sheet's delegate callback recognises the
 * sheet by pointer, turns a cancel into a "nothing" value and hands the index to a choice
 * function, which compares it with those fields. deleteButtonIndex_ serves the folder menu and
 * both row menus, so the fields describe just the menu opened last. Row menus also keep an
 * EntryRef in menuEntry_, which is looked up again before a command runs.
 */
#include <algorithm>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/RememberedScreens.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "localfiles/LocalFolderViewController.h"
#include "localfiles/LocalStoreHooks.h"
#include "localfiles/SavedFileOperations.h"
#include "platform/Localize.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPrintInteractionController.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIWindow.h"

namespace tw {

namespace fs = std::filesystem;
using platform::NSIndexPath;

namespace {

// Compared with DirItemInfo::fileType() to decide which file commands a row menu offers.
constexpr int kPictureType = 1, kVideoType = 5, kZipType = 9;
// Stands both for a command the current menu lacks and for a cancelled menu, so the choice
// functions must reject it before they compare indexes.
constexpr int kNot = MyActionSheet::kNotOffered;

platform::UIImagePtr actionImage(const char* name) { return MyActionSheet::imageNamedAction(name); }

// The match is exact and case-sensitive. In the file menu such a file gets Import Bookmarks in the
// place of Open In.
bool isBookmarkFile(const std::string& name) { return name == "bookmarks.txt" || name == "bookmarks-p.txt"; }

}  // namespace

// Helpers shared by the screen's actions

std::shared_ptr<LocalFolderViewController> LocalFolderViewController::self() {
    // The screen must already be owned by a shared_ptr, so this cannot be used from the
    // constructor.
    return std::static_pointer_cast<LocalFolderViewController>(shared_from_this());
}

// Goes through self(), so it has the same ownership precondition. The result does not keep the
// screen alive and must be locked before use.
std::weak_ptr<LocalFolderViewController> LocalFolderViewController::weakSelf() { return self(); }

platform::UIView* LocalFolderViewController::menuHost() { return menuHostFor(*this); }

void LocalFolderViewController::showMenu(const std::shared_ptr<MyActionSheet>& menu, platform::UIBarButtonItem* from, std::optional<int> row) {
    // The popover is stored only when one was returned, so that actionSheetClickedButtonAtIndex
    // can dismiss it. Without one, menuPopover_ keeps its value.
    if (auto popover = showScreenMenu(menu, *this, from, row, tableView_.get())) menuPopover_ = popover;
}

void LocalFolderViewController::showSystemSheet(const platform::UIActionSheetPtr& sheet) {
    // On an iPad the sheet is anchored to the menu button. Without that button, or on other
    // devices, it rises from the host view.
    if (iPAD && menuBtn_) sheet->showFromBarButtonItem(menuBtn_.get(), true);
    else sheet->showFromTabBar(menuHost());
    showingActionSheet(sheet);
}

void LocalFolderViewController::pushScreen(const platform::UIViewControllerPtr& screen) {
    // Without a navigation controller the screen is silently not shown.
    if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

void LocalFolderViewController::alert(const std::string& title, const std::string& message) {
    showOnMainThread(UIAlertViewBlock::alertWithTitle(title, message, L("OK"), {}, [](int) {}));
}

// An empty list shows nothing, so callers can pass their result without testing it.
void LocalFolderViewController::reportLeftOut(const std::vector<std::string>& names) {
    if (names.empty()) return;
    std::string list;
    // Each name gets a leading line break, so {"a.txt", "b.txt"} becomes "\na.txt\nb.txt" and
    // starts on the line below the message's colon.
    for (const auto& name : names) list += "\n" + name;
    alert(L("Files Left Out"), L("These files could not be read and are not in the archive:") + list);
}

// NameTaken and KeptName share one text, and only LeadsOut mentions the entry's name. An error
// value not tested here shows nothing.
void LocalFolderViewController::reportSavedFileError(SavedFileError error, const std::string& name) {
    if (error == SavedFileError::NameTaken || error == SavedFileError::KeptName)
        alert(L("File Name Error"), L("A file with that name already exists in the folder."));
    else if (error == SavedFileError::LeadsOut)
        alert(leadsOutTitle(), leadsOutMessage(name));
    else if (error == SavedFileError::Failed)
        alert(L("File Error"), L("The action could not be completed on this device."));
}

void LocalFolderViewController::reportLedOut(const std::vector<std::string>& names) {
    if (!names.empty()) alert(leadsOutTitle(), leadsOutMessage(names));
}

// Keeps name and kind instead of a pointer or row, so the reference outlives a re-list. An item
// without a name becomes "", which findEntry will not match back to it, because an empty optional
// never equals a string.
LocalFolderViewController::EntryRef LocalFolderViewController::refOf(const DirItemInfo& item) const {
    return {item.name().value_or(""), item.isDirectory};
}

// Searches folderItemsEverything_ and not the shown rows, so an entry stays reachable while a
// filter hides it. The rows that lead to iCloud, the photo library or iTunes are skipped, so a
// real folder of the same name is not mistaken for one of them. Null means the entry is gone.
DirItemPtr LocalFolderViewController::findEntry(const EntryRef& entry) const {
    for (const auto& item : folderItemsEverything_)
        if (item->name() == entry.name && item->isDirectory == entry.isFolder && !item->isToiCloud &&
            !item->isToPhotoLibrary && !item->isToiTunes)
            return item;
    return nullptr;
}

// Searches the shown rows, since the result is a table row. An entry can therefore be found by
// findEntry and still have no row here.
std::optional<int> LocalFolderViewController::rowOfEntry(const EntryRef& entry) const {
    for (std::size_t i = 0; i < folderItems_.size(); ++i)
        if (folderItems_[i]->name() == entry.name && folderItems_[i]->isDirectory == entry.isFolder)
            return static_cast<int>(i);
    return std::nullopt;
}

// Yields one string per shown row, in row order. A nameless item adds "" instead of being skipped,
// which keeps positions equal to row numbers.
std::vector<std::string> LocalFolderViewController::shownNames() const {
    std::vector<std::string> names;
    for (const auto& item : folderItems_) names.push_back(item->name().value_or(""));
    return names;
}

// Only shown rows count, in list order. The rows leading to iCloud, the photo library or iTunes
// are left out even when selected, as they are not entries of this folder.
std::vector<LocalFolderViewController::EntryRef> LocalFolderViewController::selectedEntries() const {
    std::vector<EntryRef> entries;
    for (const auto& item : folderItems_)
        if (item->selected && !item->isToiCloud && !item->isToPhotoLibrary && !item->isToiTunes)
            entries.push_back(refOf(*item));
    return entries;
}

// The name must be relative: joining an absolute path would replace the folder instead of
// extending it.
std::string LocalFolderViewController::fullPath(const std::string& name) const { return (fs::path(getPath()) / name).string(); }

void LocalFolderViewController::clearHighlight() {
    deselectSelectedRow();
    deselectCheckedRow();
}

// The highlight goes first because it belongs to rows of the old list, and a re-list can put other
// entries at those rows.
void LocalFolderViewController::afterChange() {
    clearHighlight();
    loadFolderData();
}

bool LocalFolderViewController::anyMenuVisible() const {
    // Generic so that it accepts both MyActionSheet and UIActionSheet pointers. A menu that was
    // never opened, or was moved out by its callback, is null and counts as not visible.
    auto up = [](const auto& menu) { return menu && menu->isVisible(); };
    return up(menuSort_) || up(menuButton_) || up(menuButtoniTunes_) || up(menuPictureFrom_) ||
           up(menuMultiSelActions_) || up(menuUploadActions_) || (imagePopover_ && imagePopover_->isPopoverVisible());
}

// Folder commands

void LocalFolderViewController::clickMenuBtn() {
    // Besides preventing a second menu, this protects the index fields, which the open menu still
    // needs to interpret its tap.
    if (anyMenuVisible()) return;
    // Clears what an earlier menu stored, so that a command left out this time cannot match by its
    // old index.
    createDirButtonIndex_ = importPhotoButton_ = createFileButton_ = uploadOptionsButton_ = uploadAllButtonIndex_ =
        uploadAllTreeButtonIndex_ = transferSavedFilesIndex_ = deleteButtonIndex_ = kNot;
    // The iTunes-shared view gets a system sheet without Create Directory. Its single Upload...
    // entry opens a second sheet with the two upload choices that the other menu offers directly.
    if (sharedWithiTunes_) {
        menuButtoniTunes_ = std::make_shared<platform::UIActionSheet>(L("Folder Commands"), this);
        deleteButtonIndex_ = menuButtoniTunes_->addButtonWithTitle(L("Delete All Files"));
        menuButtoniTunes_->setDestructiveButtonIndex(deleteButtonIndex_);
        importPhotoButton_ = menuButtoniTunes_->addButtonWithTitle(L("Import Picture/Video"));
        createFileButton_ = menuButtoniTunes_->addButtonWithTitle(L("Create File"));
        uploadOptionsButton_ = menuButtoniTunes_->addButtonWithTitle(L("Upload..."));
        // The index has to be registered as the cancel index, because clickedButtonAtIndex
        // recognises a cancel by comparing with it.
        menuButtoniTunes_->setCancelButtonIndex(menuButtoniTunes_->addButtonWithTitle(L("Cancel")));
        showSystemSheet(menuButtoniTunes_);
        return;
    }
    auto menu = MyActionSheet::initWithDelegate(this);
    menu->addTitle(L("Folder Commands"));
    deleteButtonIndex_ = menu->addDeleteIconTitle(L("Delete\nAll Files"), actionImage("action-trash.png"));
    uploadAllButtonIndex_ = menu->addIconTitle(L("Upload All\nFiles"), actionImage("action-upload2.png"));
    uploadAllTreeButtonIndex_ = menu->addIconTitle(L("Upload All\nFiles & Folders"), actionImage("action-upload2.png"));
    createFileButton_ = menu->addIconTitle(L("Create\nFile"), actionImage("action-add2.png"));
    createDirButtonIndex_ = menu->addIconTitle(L("Create\nDirectory"), actionImage("action-add-dir.png"));
    importPhotoButton_ = menu->addIconTitle(L("Import\nPhoto/Video"), actionImage("action-camera.png"));
    auto& app = platform::UIApplication::sharedApplication();
    // Offered only in the real root folder, and only when an app on the device answers one of the
    // two URL schemes. Otherwise the index stays kNot.
    if (reallyIsRootFolder_ &&
        (app.canOpenURL("tidewaterpro7://isInstalled/") || app.canOpenURL("tidewater7://isInstalled/")))
        transferSavedFilesIndex_ = menu->addIconTitle(L("Transfer\nSaved Files"), actionImage("transition6to7.png"));
    menu->setCancelButtonIndex(menu->addCancel());
    // Stored before showing, because the callback recognises the sheet by comparing it with this
    // member.
    menuButton_ = menu;
    showMenu(menu, menuBtn_.get(), std::nullopt);
}

void LocalFolderViewController::folderCommandChoice(int index) {
    // Needed because commands that were not offered also hold kNot. In the iTunes-shared sheet
    // uploadAllButtonIndex_ is kNot, so without this test a cancel would equal it and start
    // uploadAll(false).
    if (index == kNot || index < 0) return;
    if (index == deleteButtonIndex_) confirmDeleteAll();
    else if (index == uploadAllButtonIndex_) uploadAll(false);
    else if (index == uploadAllTreeButtonIndex_) uploadAll(true);
    else if (index == createFileButton_) showCreateFilePrompt();
    else if (index == createDirButtonIndex_) showCreateDirectoryPrompt();
    else if (index == importPhotoButton_) importPicture();
    else if (index == transferSavedFilesIndex_) transferSavedFiles();
    else if (index == uploadOptionsButton_) {
        // The cancel button is passed to the constructor here, so the callback subtracts
        // firstOtherButtonIndex() to get 0 or 1 for the two options.
        menuUploadActions_ = std::make_shared<platform::UIActionSheet>(
            L("Upload Options"), this, L("Cancel"), "",
            std::vector<std::string>{L("Upload All Files"), L("Upload All Files & Folders")});
        showSystemSheet(menuUploadActions_);
    }
}

// Takes the option's position, not the sheet's raw index: 0 uploads files only, 1 includes
// folders. A cancel arrives as -1 and does nothing.
void LocalFolderViewController::uploadOptionsChoice(int index) {
    if (index == 0) uploadAll(false);
    else if (index == 1) uploadAll(true);
}

// Row menus

void LocalFolderViewController::accessoryButtonTappedForRowWithIndexPath(platform::UITableView*, NSIndexPath path) {
    if (inMultiSelect()) return;
    DirItemPtr item = itemAt(path);
    // Rows that lead to other places are not entries of this folder, so there is nothing for a row
    // menu to act on.
    if (!item || item->isToiCloud || item->isToPhotoLibrary || item->isToiTunes) return;
    openRowMenu(path.row);
}

void LocalFolderViewController::openRowMenu(int row) {
    if (anyMenuVisible()) return;
    DirItemPtr item = itemAt({0, row});
    if (!item) return;
    // The old row is released and this one selected before the menu opens. fileMenuChoice calls
    // clickUpload and clickEmail without an entry, so they rely on the screen state set here.
    deselectOldRow();
    tableView_->selectRowAtIndexPath(NSIndexPath{0, row}, false, platform::UITableViewScrollPosition::None);
    doButtonStatesForIndexPath(NSIndexPath{0, row});
    // Only a file becomes the chosen one. A folder is just highlighted while its menu is up.
    if (!item->isDirectory) {
        choose(item->name());
        setIndexPath({0, row}, true);
    }
    // Resets the fields of both row menus together, since the folder menu fills only four of them.
    // zipButtonIndex_ means Compress for a folder and Add to ZIP for a file.
    deleteButtonIndex_ = renameButtonIndex_ = moveButtonIndex_ = openInButtonIndex_ = editImageButtonIndex_ =
        copyButtonIndex_ = importBookmarksButtonIndex_ = emailButtonIndex_ = printButtonIndex_ = uploadButtonIndex_ =
            zipButtonIndex_ = addToButtonIndex_ = shareButtonIndex_ = kNot;
    const std::string name = item->name().value_or("");
    // Name and kind are remembered instead of the row number, because the list may change while
    // the menu is up.
    menuEntry_ = refOf(*item);
    auto menu = MyActionSheet::initWithDelegate(this);
    if (item->isDirectory) {
        menu->addTitle(formatText(L("Folder: %@"), {name}));
        deleteButtonIndex_ = menu->addDeleteIconTitle(L("Delete"), actionImage("action-trash.png"));
        renameButtonIndex_ = menu->addIconTitle(L("Rename"), actionImage("action-rename.png"));
        moveButtonIndex_ = menu->addIconTitle(L("Move"), actionImage("action-move.png"));
        zipButtonIndex_ = menu->addIconTitle(L("Compress to\nZIP File"), actionImage("action-zip.png"));
        menu->setCancelButtonIndex(menu->addCancel());
        menuFolderActions_ = menu;
        showMenu(menu, nullptr, row);
        return;
    }
    const int type = item->fileType();
    const std::string url = "file://" + fullPath(name);
    const LocalStoreHooks& hooks = localStoreHooks();
    menu->addTitle(formatText(L("File: %@"), {name}));
    deleteButtonIndex_ = menu->addDeleteIconTitle(L("Delete"), actionImage("action-trash.png"));
    uploadButtonIndex_ = menu->addIconTitle(L("Upload"), actionImage("action-upload2.png"));
    // Commands that depend on the device or the file type are added conditionally. When one is
    // skipped its field stays kNot, and the later commands simply get other indexes.
    if (platform::MFMailComposeViewController::canSendMail())
        emailButtonIndex_ = menu->addIconTitle(L("Email"), actionImage("action-email.png"));
    renameButtonIndex_ = menu->addIconTitle(L("Rename"), actionImage("action-rename.png"));
    moveButtonIndex_ = menu->addIconTitle(L("Move"), actionImage("action-move.png"));
    copyButtonIndex_ = menu->addIconTitle(L("Copy"), actionImage("action-copy.png"));
    if (type == kPictureType) editImageButtonIndex_ = menu->addIconTitle(L("Edit Image"), actionImage("action-imgedit.png"));
    if (isBookmarkFile(name))
        importBookmarksButtonIndex_ = menu->addIconTitle(L("Import\nBookmarks"), actionImage("action-book.png"));
    else openInButtonIndex_ = menu->addIconTitle(L("Open In..."), actionImage("action-openin.png"));
    if (platform::UIPrintInteractionController::isPrintingAvailable() &&
        platform::UIPrintInteractionController::canPrintURL(url))
        printButtonIndex_ = menu->addIconTitle(L("Print"), actionImage("action-print.png"));
    if (type != kZipType) zipButtonIndex_ = menu->addIconTitle(L("Add to\nZIP File"), actionImage("action-zip.png"));
    // Hooks may be unset, so each is tested before it is called. A picture needs only viewable,
    // while a video must also pass the compatibility hook for its full path.
    const bool viewable = hooks.canViewPhotoGallery && hooks.canViewPhotoGallery();
    const bool takenVideo = type == kVideoType && hooks.videoCompatibleWithSavedPhotosAlbum &&
                            hooks.videoCompatibleWithSavedPhotosAlbum(fullPath(name));
    if (viewable && (type == kPictureType || takenVideo))
        addToButtonIndex_ = menu->addIconTitle(L("Add to Photo\nLibrary"), actionImage("action-photolib.png"));
    menu->setCancelButtonIndex(menu->addCancel());
    menuFileActions_ = menu;
    showMenu(menu, nullptr, row);
}

void LocalFolderViewController::actionSheetClickedButtonAtIndex(MyActionSheet* sheet, int index) {
    // Holds a reference until the callback returns, so a command that makes others let go of the
    // screen cannot destroy it midway.
    auto keep = self();
    // The popover is dismissed before the command runs, so that a prompt or chooser opened by the
    // command does not meet the old menu.
    if (menuPopover_) {
        menuPopover_->dismissPopoverAnimated(true);
        menuPopover_.reset();
    }
    // Copied because the branches below reset menuEntry_ before they act on it.
    const std::optional<EntryRef> entry = menuEntry_;
    if (sheet == menuButton_.get()) {
        // Moving the menu out empties the member, so the command may open a new menu, while the
        // local pointer keeps this sheet alive for cancelButtonIndex() and the rest of the call.
        auto menu = std::move(menuButton_);
        folderCommandChoice(index == menu->cancelButtonIndex() ? kNot : index);
    } else if (sheet == menuFileActions_.get()) {
        auto menu = std::move(menuFileActions_);
        menuEntry_.reset();
        if (entry) fileMenuChoice(*entry, index == menu->cancelButtonIndex() ? kNot : index);
    } else if (sheet == menuFolderActions_.get()) {
        auto menu = std::move(menuFolderActions_);
        menuEntry_.reset();
        if (entry) folderMenuChoice(*entry, index == menu->cancelButtonIndex() ? kNot : index);
    } else if (sheet == menuMultiSelActions_.get()) {
        auto menu = std::move(menuMultiSelActions_);
        multiMenuChoice(index == menu->cancelButtonIndex() ? kNot : index);
    }
}

void LocalFolderViewController::clickedButtonAtIndex(platform::UIActionSheet* sheet, int index) {
    auto keep = self();
    if (menuSort_ && sheet == menuSort_.get()) {
        // The button index doubles as the sort column, so only 0 to 2 are accepted. Unlike the
        // other sheets, this one stays in its member after the tap.
        if (index < 0 || index > 2 || index == sheet->cancelButtonIndex()) return;
        deselectCheckedRow();
        sortByDataColumn(index);
        reloadTableView();
        // The column is saved as text, so the second button stores "1". The sort direction is not
        // saved here.
        platform::UserDefaults::standard().setObject(std::to_string(index), kDefaultSortKey);
        platform::UserDefaults::standard().synchronize();
    } else if (menuButtoniTunes_ && sheet == menuButtoniTunes_.get()) {
        auto menu = std::move(menuButtoniTunes_);
        folderCommandChoice(index == sheet->cancelButtonIndex() ? kNot : index);
    } else if (menuUploadActions_ && sheet == menuUploadActions_.get()) {
        auto menu = std::move(menuUploadActions_);
        // Turns the sheet's index into an option position. If the first option has index 1, a tap
        // on index 2 gives 1, which uploads with folders.
        uploadOptionsChoice(index == sheet->cancelButtonIndex() ? -1 : index - sheet->firstOtherButtonIndex());
    } else if (menuPictureFrom_ && sheet == menuPictureFrom_.get()) {
        auto menu = std::move(menuPictureFrom_);
        pictureSourceChoice(index == sheet->cancelButtonIndex() ? -1 : index - sheet->firstOtherButtonIndex());
    }
}

void LocalFolderViewController::fileMenuChoice(const EntryRef& entry, int index) {
    // The entry may have been removed or renamed while the menu was up. Then, as after a cancel,
    // only the highlight is cleared and no command runs.
    if (index == kNot || index < 0 || !findEntry(entry)) return clearHighlight();
    if (index == deleteButtonIndex_) confirmDelete(entry);
    else if (index == uploadButtonIndex_) clickUpload(true);
    else if (index == emailButtonIndex_) clickEmail(false);
    else if (index == renameButtonIndex_) showRenamePrompt(entry);
    else if (index == moveButtonIndex_) showMoveChooser({entry}, false);
    else if (index == copyButtonIndex_) showCopyPrompt(entry);
    else if (index == editImageButtonIndex_) editImage(entry);
    else if (index == importBookmarksButtonIndex_) importBookmarks(entry);
    else if (index == openInButtonIndex_) openIn(entry);
    else if (index == printButtonIndex_) print(entry);
    else if (index == zipButtonIndex_) showZipChooser({entry}, false);
    else if (index == addToButtonIndex_) {
        const LocalStoreHooks& hooks = localStoreHooks();
        // Looked up again for its file type, which tells the hook whether it is saving a video or
        // a picture. Nothing happens when the hook is unset.
        const DirItemPtr item = findEntry(entry);
        if (hooks.writeToSavedPhotosAlbum && item)
            hooks.writeToSavedPhotosAlbum(fullPath(entry.name), item->fileType() == kVideoType);
    }
}

void LocalFolderViewController::folderMenuChoice(const EntryRef& entry, int index) {
    // Applies the same rule as the file menu: a cancel or a vanished folder only clears the
    // highlight. The last branch below does so too for an index that matches no command.
    if (index == kNot || index < 0 || !findEntry(entry)) return clearHighlight();
    if (index == deleteButtonIndex_) confirmDelete(entry);
    else if (index == renameButtonIndex_) showRenamePrompt(entry);
    else if (index == moveButtonIndex_) showMoveChooser({entry}, false);
    else if (index == zipButtonIndex_) compressFolder(entry);
    else clearHighlight();
}

}  // namespace tw
