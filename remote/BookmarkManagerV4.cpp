/*
 * Runs one screen of the bookmark tree on a list shared with the tree, so a change made here is a
 * change to the tree itself. Opening a folder pushes another manager on that folder's list. A
 * picked bookmark travels to the connect screen through the user defaults. Export always takes the
 * whole tree from Bookmarker, while import decrypts the cloud copy, merges it into the list on
 * screen and saves. Alerts and prompts answer later, so their blocks hold a weak pointer and check
 * it before they touch the controller.
 */
#include "remote/BookmarkManagerV4.h"

#include "_SharedCode/BarItems.h"
#include "_SharedCode/DoubleEncryption.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/HelpViewController.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/ShowDone.h"
#include "_SharedCode/TextPromptViewer.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "platform/CloudKeyValueStore.h"
#include "platform/Localize.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UINavigationController.h"
#include "remote/BookmarkEditViewController.h"
#include "remote/Bookmarker.h"
#include "remote/ConnectLook.h"
#include "remote/ConnectV3.h"

namespace tw {

using namespace platform;

namespace {

// The wrong password that brings the count to this number deletes the cloud copy; the nine before
// it only warn.
constexpr int kMaxCloudTries = 10;

void cloudAlert(const std::string& message) {
    showOnMainThread(UIAlertView::make(L("Cloud Bookmarks"), message, L("OK")));
}

}  // namespace

std::function<bool(const std::filesystem::path&, const std::string&)> BookmarkManagerV4::writeExportFile =
    [](const std::filesystem::path& path, const std::string& bytes) { return writeFileAtomically(path, bytes, 0644); };

BookmarkManagerV4::BookmarkManagerV4(BookmarkListPtr bookmarks, std::string title, ConnectV3* connectV3)
    // A node shown as a folder for its empty server may have no list: it opens as an empty level.
    : UIViewController("BookmarkManagerV4"), bookmarks_(bookmarks ? std::move(bookmarks) : std::make_shared<BookmarkList>()),
      title_(title.empty() ? L("Bookmarks") : std::move(title)), connectV3_(connectV3) {
    setContentSizeForViewInPopover({320, 480});
}

// The sheet was given this controller as its delegate. Cutting the link keeps a sheet that is
// still held elsewhere from calling into a destroyed object.
BookmarkManagerV4::~BookmarkManagerV4() {
    if (exportSheet_) exportSheet_->setDelegate(nullptr);
}

// Lifecycle

void BookmarkManagerV4::viewDidLoad() {
    setTitle(title_);
    bookmarkTable_ = std::make_shared<UITableView>(view()->bounds());
    bookmarkTable_->setDataSource(this);
    bookmarkTable_->setDelegate(this);
    // Without this a tap in edit mode would not reach didSelectRowAtIndexPath, which opens the
    // editor for the row.
    bookmarkTable_->setAllowsSelectionDuringEditing(true);
    view()->addSubview(bookmarkTable_);
    setToolbar();
}

void BookmarkManagerV4::viewWillAppear(bool animated) {
    setToolbar();
    if (auto* nav = navigationController()) nav->setToolbarHidden(false, animated);
}

// An editor or a subfolder pushed over this screen works on the same shared nodes, so the rows may
// be out of date when it comes back.
void BookmarkManagerV4::viewDidAppear(bool animated) {
    if (bookmarkTable_) bookmarkTable_->reloadData();
}

void BookmarkManagerV4::setToolbar() {
    // Before viewDidLoad has made the table, the screen counts as not editing.
    const bool editing = bookmarkTable_ && bookmarkTable_->isEditing();
    if (editing) {
        setToolbarItems({barButtonSystemItem(UIBarButtonSystemItemDone, [this](UIBarButtonItem*) { clickEdit(); }),
                         barFlexWidth(), barButtonItemText(L("New Folder"), [this](UIBarButtonItem*) { clickNewFolder(); })});
        // While editing, the Done button in the toolbar ends the editing. The one in the
        // navigation bar, which saves and closes the screen, is taken away meanwhile.
        navigationItem().setRightBarButtonItem(nullptr);
        return;
    }
    setToolbarItems({barButtonSystemItem(UIBarButtonSystemItemEdit, [this](UIBarButtonItem*) { clickEdit(); }),
                     barFlexWidth(), barButtonItemText(L("Import"), [this](UIBarButtonItem*) { clickImport(); }),
                     barFixedWidth(20), barButtonItemText(L("Export"), [this](UIBarButtonItem*) { clickExport(); })});
    if (!iPAD)
        navigationItem().setRightBarButtonItem(
            barButtonSystemItem(UIBarButtonSystemItemDone, [this](UIBarButtonItem*) { clickDone(); }));
}

// The toolbar is rebuilt after the switch because setToolbar reads the table's new editing state
// to choose its buttons.
void BookmarkManagerV4::clickEdit() {
    bookmarkTable_->setEditing(!bookmarkTable_->isEditing(), true);
    setToolbar();
}

// A live popoverParent means the screen sits in a popover, which is then closed as a whole.
// Otherwise the navigation controller is dismissed, from whatever folder level the user has
// reached.
void BookmarkManagerV4::dismiss() {
    if (auto popover = popoverParent.lock()) popover->dismissPopoverAnimated(true);
    else if (auto* nav = navigationController()) nav->dismissViewController(true);
}

void BookmarkManagerV4::clickDone() {
    Bookmarker::sharedBookmarks().saveBookmarks();
    dismiss();
}

// Table

int BookmarkManagerV4::numberOfRowsInSection(UITableView*, int) { return static_cast<int>(bookmarks_->size()); }

// A reused cell still carries the look of its last row, so both branches set the image, label,
// detail text and accessory, even where the value is empty or none.
UITableViewCellPtr BookmarkManagerV4::cellForRowAtIndexPath(UITableView* table, NSIndexPath path) {
    auto cell = table->dequeueReusableCellWithIdentifier("Tidewater_BookmarkCell");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, "Tidewater_BookmarkCell");
    const auto& node = (*bookmarks_)[static_cast<std::size_t>(path.row)];
    // A bookmark without a name is listed by its server.
    cell->textLabel().setText(node->name().empty() ? node->server() : node->name());
    // The look depends on the empty server, not on isFolder(), as does what a tap or a delete does
    // with the row.
    if (node->server().empty()) {
        cell->imageView().setImage(UIImage::imageNamed(osVersionIsAtLeast(7.0f) ? "folder-outline-4.png" : "3-folder.png"));
        cell->imageView().setAccessibilityLabel("folder");
        if (auto* detail = cell->detailTextLabel()) detail->setText("");
        cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    } else {
        cell->imageView().setImage(protocolBadge(node->protocol()));
        cell->imageView().setAccessibilityLabel(node->protocol());
        if (auto* detail = cell->detailTextLabel()) detail->setText(node->user());
        cell->setAccessoryType(UITableViewCellAccessoryType::None);
    }
    return cell;
}

// A bookmark goes at once, a folder only after the user confirms. In both cases the node leaves
// the list before the row leaves the table, because the table's row count comes from the list and
// the two must agree.
void BookmarkManagerV4::commitEditingStyle(UITableView* table, UITableViewCellEditingStyle, NSIndexPath path) {
    if (path.row >= static_cast<int>(bookmarks_->size())) return;
    auto node = (*bookmarks_)[static_cast<std::size_t>(path.row)];
    if (!node->server().empty()) {
        bookmarks_->erase(bookmarks_->begin() + path.row);
        table->deleteRowsAtIndexPaths({path}, UITableViewRowAnimation::Fade);
        return;
    }
    // The alert can outlive this screen. The block may use its raw this pointer only after the
    // weak pointer has shown that the controller still exists.
    std::weak_ptr<UIViewController> self = weak_from_this();
    auto confirm = UIAlertViewBlock::alertWithTitle(
        L("Confirm Folder Delete"),
        "\"" + node->name() + "\"" + L(" and all bookmarks in this folder will be deleted.  Continue?"), L("Cancel"),
        {L("Delete")}, [self, node, this](int index) {
            if (!self.lock()) return;
            // The list may have been sorted or changed while the alert was open, so the row is
            // found again by its node instead of trusting the old path. The block's own reference
            // keeps the node alive until then.
            auto it = std::find(bookmarks_->begin(), bookmarks_->end(), node);
            if (index == 1 && it != bookmarks_->end()) {
                int row = static_cast<int>(it - bookmarks_->begin());
                bookmarks_->erase(it);
                bookmarkTable_->deleteRowsAtIndexPaths({{0, row}}, UITableViewRowAnimation::Fade);
            } else {
                // Reached on Cancel, or when the node has already left the list; the table is
                // drawn again from the list as it stands.
                bookmarkTable_->reloadData();
            }
        });
    confirm->show();
}

void BookmarkManagerV4::didSelectRowAtIndexPath(UITableView* table, NSIndexPath path) {
    if (path.row >= static_cast<int>(bookmarks_->size())) return;
    auto node = (*bookmarks_)[static_cast<std::size_t>(path.row)];
    // In edit mode a tap opens the editor for bookmarks and folders alike, so this test has to
    // come before the one that connects or opens a folder.
    if (table->isEditing()) {
        editRowWithIndexPath(path);
        return;
    }
    if (!node->server().empty()) {
        // The connect screen takes the choice from these settings, so they must all be written
        // before it is told of the selection or asked to fill itself.
        auto& settings = UserDefaults::standard();
        settings.setObject("0", kLastBookmarkPKKey);
        settings.setObject(node->server(), kServerNameKey);
        settings.setObject(node->user(), kUserNameKey);
        // The password is handed over only when saving passwords is switched on. Otherwise an
        // empty string replaces whatever an earlier choice left there, so an old password is not
        // paired with the new server.
        settings.setObject(settings.stringForKey(kSavePasswordsKey) == "1" ? node->password() : "", kUserPassKey);
        settings.setObject(node->weburl(), kOpenInWebViewKey);
        settings.setObject(node->protocol(), kProtocolTypeTextKey);
        settings.setObject("1", kOpenBookmarkNowKey);
        if (connectV3_) connectV3_->selectedBookmark();
        // On the phone the connect screen refills itself and connects when it appears again.
        const bool tablet = !popoverParent.expired();
        // The popover is tested before this call, since closing it may release it and the weak
        // pointer would then be expired.
        dismiss();
        if (tablet && connectV3_) {
            connectV3_->fillServerFromDefaults();
            connectV3_->doConnectFromBookmarks();
        }
        return;
    }
    // The new level gets the folder's own list, not a copy, and the same popover, so that picking
    // a bookmark at any depth closes the whole popover.
    auto folder = std::make_shared<BookmarkManagerV4>(node->folderList(), node->name(), connectV3_);
    folder->popoverParent = popoverParent;
    if (auto* nav = navigationController()) nav->pushViewController(folder, true);
    table->deselectRowAtIndexPath(path, true);
}

// The path must name an existing row: the list is indexed without a check here, and
// didSelectRowAtIndexPath tests the range first. The editor receives the shared node itself.
void BookmarkManagerV4::editRowWithIndexPath(NSIndexPath path) {
    auto node = (*bookmarks_)[static_cast<std::size_t>(path.row)];
    auto editor = std::make_shared<BookmarkEditViewController>(node);
    editor->popoverParent = popoverParent;
    if (auto* nav = navigationController()) nav->pushViewController(editor, true);
}

// Folders

void BookmarkManagerV4::clickNewFolder() {
    std::weak_ptr<UIViewController> self = weak_from_this();
    auto prompt = TextPromptViewer::initWithTitle(L("Add Folder"), "", L("New Bookmark Folder:"), "TextPromptView",
                                                  [self, this](TextPromptViewer& p) {
                                                      if (self.lock()) doAddBookmarkFolder(p.filename()->text());
                                                  });
    if (auto* nav = navigationController()) nav->pushViewController(prompt, true);
}

// An empty name adds nothing. Sorting can move the new folder away from the end, so the whole
// table is reloaded instead of one row being inserted.
void BookmarkManagerV4::doAddBookmarkFolder(const std::string& name) {
    if (name.empty()) return;
    bookmarks_->push_back(BookmarkNode::folder(name));
    Bookmarker::sharedBookmarks().sortBookmarks();
    if (bookmarkTable_) bookmarkTable_->reloadData();
}

// Export

void BookmarkManagerV4::clickExport() {
    // The sheet is kept in a member so that clickedButtonAtIndex can recognize it and the
    // destructor can detach from it.
    exportSheet_ = std::make_shared<UIActionSheet>(L("Export Type"), this, L("Cancel"), "",
                                                   std::vector<std::string>{L("iCloud"), L("Text File"), L("About...")});
    exportSheet_->showInView(view().get());
}

// Buttons are told apart by their title, so their order in the sheet may change, but a title must
// be the same localized text in both places. Cancel matches no branch and does nothing.
void BookmarkManagerV4::clickedButtonAtIndex(UIActionSheet* sheet, int index) {
    if (sheet != exportSheet_.get() || index < 0) return;
    const std::string chosen = sheet->buttonTitleAtIndex(index);
    if (chosen == L("iCloud")) {
        askCloudExportPassword();
    } else if (chosen == L("Text File")) {
        if (const auto name = exportPlainText()) {
            std::string text = L("Exported to \"bookmarks.txt\" in the Saved Files tab.");
            // The file may have been written under another name, so the 13 characters of
            // "bookmarks.txt" in the message are replaced by the real one. A translation that
            // lacks them is shown as it is.
            if (const auto at = text.find("bookmarks.txt"); at != std::string::npos) text.replace(at, 13, *name);
            showOnMainThread(UIAlertView::make(L("Exported Bookmarks"), text, L("OK")));
        } else
            showOnMainThread(UIAlertView::make(L("Export Failed"),
                                               L("Could not write \"bookmarks.txt\" in the Saved Files tab."), L("OK")));
    } else if (chosen == L("About...")) {
        auto help = HelpViewController::initWithFileURL("HelpView", L("Export Help"),
                                                        (Sandbox::resources() / "About-Export-Bookmarks.rtf").string());
        if (auto* nav = navigationController()) nav->pushViewController(help, true);
    }
}

// Starts from the root list, whichever folder is on screen.
std::optional<std::string> BookmarkManagerV4::exportPlainText() {
    std::string text = Bookmarker::plainText(*Bookmarker::sharedBookmarks().rootBookmarks());
    const std::filesystem::path file = HeldLocalFiles::unheldPath(Sandbox::savedFiles() / "bookmarks.txt");
    if (!writeExportFile(file, text)) return std::nullopt;
    return file.filename().string();
}

void BookmarkManagerV4::askCloudExportPassword() {
    // Only decides which message is shown; the export goes ahead either way once the user agrees.
    bool exists = CloudKeyValueStore::defaultStore().objectForKey(kCloudBookmarksKey).has_value();
    std::weak_ptr<UIViewController> self = weak_from_this();
    std::shared_ptr<UIAlertViewBlock> ask = UIAlertViewBlock::alertWithTitle(
        L("Cloud Bookmarks"),
        exists ? L("Warning: Exporting will overwrite existing Cloud Bookmarks!")
               : L("Store your Bookmarks in iCloud to transfer between your devices."),
        L("Cancel"), {L("OK")}, nullptr);
    ask->setAlertViewStyle(UIAlertViewStyle::LoginAndPasswordInput);
    // This alert style offers a login field and a password field. Both take the password here, so
    // the first one has to be switched to hidden input as well.
    ask->textFieldAtIndex(0)->setSecureTextEntry(true);
    ask->textFieldAtIndex(0)->setPlaceholder(L("Set Password"));
    ask->textFieldAtIndex(1)->setPlaceholder(L("Confirm Password"));
    // The block needs the alert's text fields, so it is set once the alert exists. It holds a
    // plain pointer because a shared one, stored inside the alert, would make the alert own itself
    // and never be freed.
    UIAlertViewBlock* raw = ask.get();
    ask->setClickBlock([self, this, raw](int index) {
        if (index != 1 || !self.lock()) return;
        exportToCloud(raw->textFieldAtIndex(0)->text(), raw->textFieldAtIndex(1)->text());
    });
    ask->show();
}

void BookmarkManagerV4::exportToCloud(const std::string& password, const std::string& confirm) {
    if (password != confirm) {
        cloudAlert(L("Passwords do not match."));
        return;
    }
    auto data = Bookmarker::sharedBookmarks().bookmarksAsData();
    // A failure to produce the data leaves this empty too, so the one test below covers the data,
    // the encryption and the store.
    auto sealed = data ? doubleEncryptedDataUsingKey(*data, password) : std::nullopt;
    auto& cloud = CloudKeyValueStore::defaultStore();
    if (!sealed || !cloud.setObject(PropertyValue::data(*sealed), kCloudBookmarksKey)) {
        cloudAlert(L("The bookmarks could not be stored in iCloud."));
        return;
    }
    // The new copy has a new password, so wrong tries against the old one no longer count. This
    // waits until the copy is stored: a failed export leaves the count alone.
    cloud.setObject(PropertyValue::string("0"), kCloudBookmarksBadTriesKey);
    ShowDone::sharedManager().showNow(L("Exported"), nullptr, view().get(), 1.0);
}

// Import

void BookmarkManagerV4::clickImport() {
    // With no copy in the cloud there is nothing to unlock, so the user is told before being asked
    // for a password.
    if (!CloudKeyValueStore::defaultStore().objectForKey(kCloudBookmarksKey)) {
        cloudAlert(L("No Bookmarks have been stored in iCloud.  Choose Export to store your bookmarks in iCloud to "
                     "transfer between your devices."));
        return;
    }
    std::weak_ptr<UIViewController> self = weak_from_this();
    auto ask = UIAlertViewBlock::alertWithTitle(L("Cloud Bookmarks"), L("Unlock your Cloud Bookmarks."), L("Cancel"),
                                                {L("OK")}, nullptr);
    ask->setAlertViewStyle(UIAlertViewStyle::SecureTextInput);
    ask->textFieldAtIndex(0)->setPlaceholder(L("Password"));
    UIAlertViewBlock* raw = ask.get();
    ask->setClickBlock([self, this, raw](int index) {
        if (index == 1 && self.lock()) importFromCloud(raw->textFieldAtIndex(0)->text());
    });
    ask->show();
}

void BookmarkManagerV4::importFromCloud(const std::string& password) {
    auto& cloud = CloudKeyValueStore::defaultStore();
    auto stored = cloud.objectForKey(kCloudBookmarksKey);
    const std::string* sealed = stored ? stored->asData() : nullptr;
    std::optional<BookmarkListPtr> imported;
    // The cipher has no integrity check: only bytes that read as a list of nodes count.
    if (sealed)
        if (auto clear = decryptedDoubleDataUsingKey(*sealed, password))
            if (auto value = parsePropertyList(*clear)) imported = bookmarkListFromProperty(*value);
    if (!imported) {
        // The count is kept as text in the cloud store beside the copy. With "8" stored, this try
        // makes 9, "9" is written back and the message says 1 is left; the next wrong one makes 10
        // and deletes the copy.
        int tries = leadingInteger(cloud.stringForKey(kCloudBookmarksBadTriesKey)) + 1;
        if (tries < kMaxCloudTries) {
            cloud.setObject(PropertyValue::string(std::to_string(tries)), kCloudBookmarksBadTriesKey);
            cloudAlert(L("Password is not correct.\n\nWarning: ") + std::to_string(kMaxCloudTries - tries) +
                       L(" more incorrect passwords before Cloud Bookmarks are deleted."));
        } else {
            // The count itself is not touched here; the next successful export sets it back to
            // "0".
            cloud.removeObjectForKey(kCloudBookmarksKey);
            cloudAlert(L("Too many bad passwords.  Cloud Bookmarks have been deleted."));
        }
        return;
    }
    cloud.setObject(PropertyValue::string("0"), kCloudBookmarksBadTriesKey);
    // Reset here and not in mergeBookmarks, which calls itself through checkMergeBookmark for
    // nested folders and adds to the same two totals.
    mergeCount = updateCount = 0;
    mergeBookmarks(**imported, *bookmarks_);
    ShowDone::sharedManager().showNow(L("Imported ") + std::to_string(mergeCount) + "\n" + L("Updated ") +
                                          std::to_string(updateCount),
                                      nullptr, view().get(), 1.0);
    // Saved only after the merge has finished, so the stored tree contains all of the imported
    // nodes.
    Bookmarker::sharedBookmarks().saveBookmarks();
}

// Nodes without a counterpart are added as they are, shared and not copied; a new folder brings
// its whole list along and is not counted. Every nested call sorts and reloads as well.
void BookmarkManagerV4::mergeBookmarks(const BookmarkList& imported, BookmarkList& into) {
    for (const auto& node : imported) {
        if (checkMergeBookmark(node, into)) continue;
        into.push_back(node);
        if (!node->isFolder()) ++mergeCount;
    }
    Bookmarker::sharedBookmarks().sortBookmarks();
    if (bookmarkTable_) bookmarkTable_->reloadData();
}

// Returns true when the node has been dealt with and must not be added again. A folder and a
// bookmark never match, so a folder "Work" and a bookmark named "Work" stay side by side.
bool BookmarkManagerV4::checkMergeBookmark(const BookmarkNodePtr& node, BookmarkList& list) {
    for (auto& s : list) {
        if (s->isFolder() && node->isFolder() && s->name() == node->name()) {
            // The nested merge sorts the bookmarks, which can move nodes in the list this loop
            // runs over, so the loop must end right after it.
            mergeBookmarks(*node->folderList(), *s->folderList());
            return true;
        }
        if (!s->isFolder() && !node->isFolder() && s->server() == node->server() && s->user() == node->user()) {
            ++updateCount;
            // The imported node takes the old one's place, so its name, password, web address and
            // protocol win. A screen still holding the old node keeps that one.
            s = node;
            return true;
        }
    }
    return false;
}

}  // namespace tw
