/*
 * Carries out the commands of the Cloud Files list, from its menus through to mail, uploads,
 * copies and new files. An opener resets and records the entry indexes, stores its sheet and shows
 * it; the callback finds the sheet by pointer and passes the index to that menu's choice method.
 * Commands on file contents go through access, which calls a doClick method with the path to use.
 * Alerts, prompts and queued work that need the screen hold it weakly. Created files, pictures and
 * videos are checked by name and then share moveNewFileIn, which builds them in a temporary folder
 * first.
 */
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/BlocksAdditions.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/KestrelWrenDrawing.h"
#include "_SharedCode/MediaPickers.h"
#include "_SharedCode/PickerVideoQuality.h"
#include "_SharedCode/RememberedScreens.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TextPromptViewer.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "localfiles/CloudFilesText.h"
#include "localfiles/LocalListParts.h"
#include "localfiles/SavedFileOperations.h"
#include "localfiles/iCloudFolderView.h"
#include "platform/DateFormatter.h"
#include "platform/DocumentsDoor.h"
#include "platform/FileIO.h"
#include "platform/FileMoves.h"
#include "platform/LinkPublisher.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/RemoteBrowserView.h"
#include "remote/BatchListView.h"
#include "remote/DirViewer.h"

namespace tw {

namespace fs = std::filesystem;
using platform::NSIndexPath;
using platform::UIBarButtonItem;
using Source = platform::UIImagePickerControllerSourceType;

namespace {

constexpr const char* kProductName = "Tidewater PRO";
constexpr int kNot = MyActionSheet::kNotOffered;

platform::UserDefaults& settings() { return platform::UserDefaults::standard(); }

// A stored page wins; with none stored the result is the root page of the product's host over
// https.
std::string productWebPage() {
    const std::string page = settings().stringForKey(kProductWebPageKey);
    return page.empty() ? std::string("https://") + kProductWebSiteHost + "/" : page;
}

// Only a stored 1 turns the links on; any other number leaves them out.
bool includeEmailLinks() { return settings().integerForKey(kIncludeEmailLinksKey) == 1; }

platform::UIImagePtr actionImage(const char* name) { return MyActionSheet::imageNamedAction(name); }

// Null both when no remote browser is on top and when the one on top is not a DirViewer, so
// callers need just one test.
DirViewer* browserOnTop() { return dynamic_cast<DirViewer*>(remoteBrowserOnTop()); }

void networkIndicator(bool on) { platform::UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(on); }

// The publisher follows the settings each time a link is asked for.
void configureLinkPublisher() {
    // Links last 30 days unless the setting holds a positive number. "7" gives 7 days, while
    // "abc", "0" and "-3" keep the 30.
    double days = 30;
    const std::string text = settings().stringForKey(kCloudLinkLifetimeDaysKey);
    if (!text.empty()) {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // strtod leaves end at the start of the text when it read no number. Trailing text is
        // accepted, so "7 days" counts as 7.
        if (end != text.c_str() && value > 0) days = value;
    }
    // The lifetime is passed in seconds: 7 days become 7 * 24 * 3600 = 604800.
    platform::LinkPublisher::configure({settings().stringForKey(kCloudLinkFolderKey),
                                        settings().stringForKey(kCloudLinkAddressKey), days * 24 * 3600,
                                        platform::Sandbox::library() / "CloudLinks"});
}

}  // namespace

// Helpers

void iCloudFolderView::access(const DirItemPtr& entry, bool write,
                              void (iCloudFolderView::*method)(const CloudFilesStore::Access&), bool logFailure) {
    // The access can finish after the user has left the screen, and a strong reference would keep
    // the screen alive until then.
    std::weak_ptr<iCloudFolderView> weak = weakSelf();
    CloudFilesStore::coordinatedAccess(
        entry, write,
        [weak, method](const CloudFilesStore::Access& a) {
            // The locked pointer lasts for the whole call, so the screen cannot disappear in the
            // middle of the method.
            if (auto self = weak.lock()) ((*self).*method)(a);
        },
        logFailure);
}

void iCloudFolderView::showMenu(const std::shared_ptr<MyActionSheet>& menu, UIBarButtonItem* from, std::optional<int> row) {
    // When no popover comes back, menuPopover_ keeps what it had; it is replaced only by a new
    // popover.
    if (auto popover = showScreenMenu(menu, *this, from, row, tableView_.get())) menuPopover_ = popover;
}

void iCloudFolderView::showSystemSheet(const platform::UIActionSheetPtr& sheet) {
    // On a tablet the sheet points at the menu button; elsewhere, or before that button exists, it
    // comes up from the tab bar.
    if (iPAD && menuBtn_) sheet->showFromBarButtonItem(menuBtn_.get(), true);
    else sheet->showFromTabBar(menuHostFor(*this));
    showingActionSheet(sheet);
}

void iCloudFolderView::pushScreen(const platform::UIViewControllerPtr& screen) {
    // Without a navigation controller there is nowhere to push, and the call does nothing.
    if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

void iCloudFolderView::alert(const std::string& title, const std::string& message) {
    showOnMainThread(UIAlertViewBlock::alertWithTitle(title, message, L("OK"), {}, [](int) {}));
}

std::vector<std::string> iCloudFolderView::shownNames() const {
    std::vector<std::string> names;
    // An entry without a name adds an empty string, so the result has as many items as the list.
    for (const auto& item : folderItems_) names.push_back(item->name().value_or(""));
    return names;
}

bool iCloudFolderView::anyMenuVisible() const {
    // Generic because the sort menu is a system sheet and the other three are MyActionSheet; a
    // menu that was never opened is null and counts as not visible.
    auto up = [](const auto& menu) { return menu && menu->isVisible(); };
    return up(menuSort_) || up(menuButton_) || up(menuFileActions_) || up(menuMultiSelActions_);
}

// Row menu

void iCloudFolderView::clickedTableButton(int row) {
    // The menus share index fields, so opening a second one would change the meaning of a choice
    // in the first. In multi-select a row is there to be selected, not to offer a menu.
    if (anyMenuVisible() || inMultiSelect()) return;
    const NSIndexPath path{0, row};
    DirItemPtr item = itemAt(path);
    // The row may have lost its entry since the button was drawn; then no menu opens.
    if (!item) return;
    // The old mark is removed while markedURL_ still names the old file; the new URL is stored
    // further down.
    if (auto old = saveIndexPath()) markRow(old, false);
    deselectOldRow();
    tableView_->selectRowAtIndexPath(path, false, platform::UITableViewScrollPosition::None);
    doButtonStatesForIndexPath(path);
    markedURL_ = item->iCloudURL;
    markRow(path, true);
    menuEntry_ = item;
    // Clears what an earlier menu recorded. Email and Open In may be left out this time, and an
    // old index could then match a different entry.
    deleteButtonIndex_ = uploadButtonIndex_ = emailFileIndex_ = openWithIndex_ = copyFileIndex_ = kNot;
    auto menu = MyActionSheet::initWithDelegate(this);
    menu->addTitle(formatText(L("File: %@"), {item->name().value_or("")}));
    deleteButtonIndex_ = menu->addDeleteIconTitle(L("Delete"), actionImage("action-trash.png"));
    uploadButtonIndex_ = menu->addIconTitle(L("Upload"), actionImage("action-upload2.png"));
    // These two entries are optional, so the ones after them have no fixed position. That is why
    // the indexes returned by the menu are stored rather than written as constants.
    if (canEmailFiles_) emailFileIndex_ = menu->addIconTitle(L("Email"), actionImage("action-email.png"));
    if (canOpenWith_) openWithIndex_ = menu->addIconTitle(L("Open In..."), actionImage("action-openin.png"));
    copyFileIndex_ = menu->addIconTitle(L("Copy From\nCloud Files"), actionImage("action-cloud.png"));
    menu->setCancelButtonIndex(menu->addCancel());
    // Stored before it is shown, since the callback recognizes the menu by this pointer.
    menuFileActions_ = menu;
    showMenu(menu, nullptr, row);
}

void iCloudFolderView::rowMenuChoice(const DirItemPtr& entry, int index) {
    // A null entry means the file went while the menu was open. kNot has to be refused before the
    // comparisons, because the index of an entry that was not offered is also kNot and would
    // match.
    if (!entry || index == kNot || index < 0) return;
    if (index == deleteButtonIndex_) confirmDelete(entry);
    else if (index == emailFileIndex_) askEmail(entry);
    else if (index == uploadButtonIndex_) {
        // The connection is tested first, so no access begins for an upload that has nowhere to
        // go. Upload asks for a reading access, while Open In and Copy below ask for a writing
        // one.
        if (uploadConnected()) access(entry, false, &iCloudFolderView::doClickUpload);
    } else if (index == openWithIndex_) access(entry, true, &iCloudFolderView::doClickOpenWith);
    else if (index == copyFileIndex_) access(entry, true, &iCloudFolderView::doClickCopyFile);
}

void iCloudFolderView::actionSheetClickedButtonAtIndex(MyActionSheet* sheet, int index) {
    // The null test matters: a menu that was never opened is null too, and a null sheet would
    // otherwise match it.
    if (sheet && sheet == menuFileActions_.get()) {
        // The entry the menu was opened for, as it is now; nothing when it went meanwhile.
        DirItemPtr entry = menuEntry_ ? entryByURL(menuEntry_->iCloudURL) : nullptr;
        rowMenuChoice(entry, index);
    } else if (sheet && sheet == menuButton_.get()) {
        folderMenuChoice(index);
    } else if (sheet && sheet == menuMultiSelActions_.get()) {
        multiMenuChoice(index);
    }
    // Removes the row's highlight whatever was chosen. In multi-select the selected rows are the
    // user's choice and stay. markedURL_ is not changed here.
    if (!inMultiSelect() && tableView_)
        if (auto selected = tableView_->indexPathForSelectedRow()) tableView_->deselectRowAtIndexPath(*selected, false);
}

void iCloudFolderView::clickedButtonAtIndex(platform::UIActionSheet* sheet, int index) {
    if (sheet && sheet == menuSort_.get()) {
        // The index is the column to sort by, 0 to 2. Any other index leaves both the order and
        // the stored setting as they were.
        if (index >= 0 && index <= 2) {
            // Sorting moves rows to new positions, so the checked row is released before the order
            // changes.
            deselectCheckedRow();
            sortByDataColumn(index);
            if (tableView_) tableView_->reloadData();
            // Stores the column as text, for example "1" for the second one. The direction is not
            // stored here.
            settings().setObject(std::to_string(index), kDefaultSortKey);
            settings().synchronize();
        }
        menuSort_.reset();
    } else if (sheet && sheet == menuPictureFrom_.get()) {
        // The numbers follow the order of the titles in importPicture: 0 is the library and 1 the
        // camera. Any other index opens nothing.
        if (index == 0) openPicker(Source::PhotoLibrary);
        else if (index == 1) openPicker(Source::Camera);
    }
}

// Folder menu

void iCloudFolderView::clickMenuBtn() {
    if (anyMenuVisible()) return;
    // The indexes for this menu's own entries start afresh; deleteButtonIndex_ is shared with the
    // other menus and gets its new value below.
    importPhotoButton_ = createFileButton_ = uploadAllButtonIndex_ = kNot;
    auto menu = MyActionSheet::initWithDelegate(this);
    menu->addTitle(L("Folder Commands"));
    deleteButtonIndex_ = menu->addDeleteIconTitle(L("Delete\nAll Files"), actionImage("action-trash.png"));
    uploadAllButtonIndex_ = menu->addIconTitle(L("Upload All\nFiles"), actionImage("action-upload2.png"));
    createFileButton_ = menu->addIconTitle(L("Create\nFile"), actionImage("action-add2.png"));
    importPhotoButton_ = menu->addIconTitle(L("Import\nPhoto/Video"), actionImage("action-camera.png"));
    menu->setCancelButtonIndex(menu->addCancel());
    menuButton_ = menu;
    showMenu(menu, menuBtn_.get(), std::nullopt);
}

void iCloudFolderView::folderMenuChoice(int index) {
    if (index == kNot || index < 0) return;
    // Delete All is matched by the fixed index 0, not by deleteButtonIndex_, so it has to stay the
    // first entry that clickMenuBtn adds.
    if (index == 0) {
        confirmDeleteAll();
    } else if (index == importPhotoButton_) {
        importPicture();
    } else if (index == createFileButton_) {
        // The name arrives from a pushed screen at some later time, so the block must not assume
        // that this screen still exists.
        std::weak_ptr<iCloudFolderView> weak = weakSelf();
        auto prompt = TextPromptViewer::initWithTitle(L("Create File"), "", L("New File Name:"), "TextPromptView",
                                                      [weak](TextPromptViewer& p) {
                                                          if (auto s = weak.lock()) s->doCreateFile(p.filename()->text());
                                                      });
        // These are the names shown at this moment. doCreateFile checks the typed name again, as
        // the list may have changed by the time it arrives.
        prompt->currentDirectory = shownNames();
        pushScreen(prompt);
    } else if (index == uploadAllButtonIndex_) {
        // One test for the whole batch gives at most one alert here, not one for each file.
        if (!uploadConnected()) return;
        // Goes through the shown entries and skips folders; each file gets an access of its own
        // and joins the queue when that access succeeds.
        for (const auto& item : folderItems_)
            if (!item->isDirectory) access(item, false, &iCloudFolderView::doClickUpload);
    }
}

// Multi-select

void iCloudFolderView::clickMultiSelectOn() {
    // The marked file and its buttons belong to the normal mode, so they are cleared before the
    // rows become selectable.
    showEditViewButton(EditButtonKind::None, true);
    deselectOldRow();
    deselectCheckedRow();
    // Runs over the full list and not just the shown rows: a flag left on an entry that is not
    // shown now would count as selected when it appears again.
    for (const auto& item : folderItemsEverything_) item->selected = false;
    tableView_->setAllowsMultipleSelectionDuringEditing(true);
    // This call is what makes inMultiSelect true.
    tableView_->setEditing(true, true);
    multiSelectToolbar();
}

void iCloudFolderView::multiSelectToolbar() {
    const bool seven = osVersionIsAtLeast(7.0f);
    auto flex = [] { return UIBarButtonItem::flexibleSpace(); };
    auto done = UIBarButtonItem::withSystemItem(platform::UIBarButtonSystemItemDone,
                                                [this](UIBarButtonItem*) { clickMultiSelectOff(); });
    auto all = UIBarButtonItem::withTitle(L("  All  "), platform::UIBarButtonItemStyle::Bordered,
                                          [this](UIBarButtonItem*) { clickMultiSelectAll(); });
    // A screen reader speaks this label instead of the short, space-padded title.
    all->setAccessibilityLabel(L("Select All"));
    auto none = UIBarButtonItem::withTitle(L("None"), platform::UIBarButtonItemStyle::Bordered,
                                           [this](UIBarButtonItem*) { clickMultiSelectNone(); });
    none->setAccessibilityLabel(L("Unselect All"));
    multiActionBtn_ = UIBarButtonItem::withImage(
        platform::UIImage::imageNamed(seven ? "ios7-foldermenu2.png" : "multi-action.png"),
        platform::UIBarButtonItemStyle::Plain, [this](UIBarButtonItem*) { clickMultiSelectAction(); });
    multiActionBtn_->setAccessibilityLabel(L("Actions for Selected Files"));
    // clickMultiSelectOn has just cleared all the flags, so there is nothing to act on yet.
    multiActionBtn_->setEnabled(false);
    setToolbarItems({done, flex(), all, none, flex(), multiActionBtn_}, true);
}

void iCloudFolderView::updateMultiActionButton() {
    // Derived from the flags and not from the table's own selection, because the flags are what
    // the actions read.
    if (multiActionBtn_) multiActionBtn_->setEnabled(anySelectedRows(folderItems_));
}

void iCloudFolderView::clickMultiSelectOff() {
    // The menu's title and choices are about the selection, so it is closed before the mode ends.
    if (menuMultiSelActions_ && menuMultiSelActions_->isVisible()) menuMultiSelActions_->clickCancel();
    // The selected flags are left as they are; clickMultiSelectOn clears them the next time the
    // mode starts.
    if (tableView_) tableView_->setEditing(false, true);
    normalToolbar();
}

void iCloudFolderView::clickMultiSelectAll() {
    // Only shown entries are flagged, so Delete and Copy do not reach files that are missing from
    // the list.
    for (const auto& item : folderItems_) item->selected = true;
    tableView_->reloadData();
    // No count is taken here. With an empty list the button is enabled too, but
    // clickMultiSelectAction then returns at once.
    if (multiActionBtn_) multiActionBtn_->setEnabled(true);
}

void iCloudFolderView::clickMultiSelectNone() {
    for (const auto& item : folderItems_) item->selected = false;
    // The table keeps a selection of its own beside the flags, and both have to be emptied or they
    // would disagree.
    for (const auto& path : tableView_->indexPathsForSelectedRows()) tableView_->deselectRowAtIndexPath(path, false);
    tableView_->reloadData();
    if (multiActionBtn_) multiActionBtn_->setEnabled(false);
}

void iCloudFolderView::clickMultiSelectAction() {
    if (anyMenuVisible() || folderItems_.empty()) return;
    int count = 0;
    // Counts the flags at the moment of the tap; with none set no menu opens, even though the
    // button could be pressed.
    for (const auto& item : folderItems_) count += item->selected ? 1 : 0;
    if (count == 0) return;
    deleteButtonIndex_ = copyFileIndex_ = kNot;
    auto menu = MyActionSheet::initWithDelegate(this);
    // One file gives "1 File" and three give "3 Files".
    menu->addTitle(std::to_string(count) + " " + (count == 1 ? "File" : "Files"));
    deleteButtonIndex_ = menu->addDeleteIconTitle(L("Delete"), actionImage("action-trash.png"));
    copyFileIndex_ = menu->addIconTitle(L("Copy From\nCloud Files"), actionImage("action-cloud.png"));
    menu->setCancelButtonIndex(menu->addCancel());
    menuMultiSelActions_ = menu;
    showMenu(menu, multiActionBtn_.get(), std::nullopt);
}

void iCloudFolderView::multiMenuChoice(int index) {
    if (index == kNot || index < 0) return;
    if (index == deleteButtonIndex_) {
        confirmDeleteSelected();
    } else if (index == copyFileIndex_) {
        // Each selected file has its own access, so a failed copy brings its own alert and does
        // not stop the rest.
        for (const auto& item : folderItems_)
            if (item->selected) access(item, true, &iCloudFolderView::doClickCopyFile);
    }
}

// Deleting

void iCloudFolderView::confirmDelete(const DirItemPtr& entry) {
    // Keeps the URL and not the entry, because the list may be rebuilt while the question is on
    // screen.
    const std::string url = entry->iCloudURL;
    std::weak_ptr<iCloudFolderView> weak = weakSelf();
    showOnMainThread(UIAlertViewBlock::alertWithTitle(
        L("Confirm File Delete"),
        formatText(L("\"%@\" will be deleted from your Cloud Files and ALL devices.  Continue?"), {entry->name().value_or("")}),
        L("Cancel"), {L("Delete")}, [weak, url](int index) {
            auto self = weak.lock();
            // Index 1 is Delete, the first title after Cancel. Any other answer leaves the file
            // alone.
            if (!self || index != 1) return;
            // The entry the question named, if it is still listed.
            if (DirItemPtr now = self->entryByURL(url)) CloudFilesStore::coordinatedRemoval(now);
            if (auto selected = self->tableView_->indexPathForSelectedRow())
                self->tableView_->deselectRowAtIndexPath(*selected, false);
        }));
}

void iCloudFolderView::confirmDeleteAll() {
    // Folders are left out of both the number and the deletion. The list is fixed before the
    // question appears, so a file that arrives while it is open is not deleted unasked.
    DirItemList files;
    for (const auto& item : folderItems_)
        if (!item->isDirectory) files.push_back(item);
    showOnMainThread(UIAlertViewBlock::alertWithTitle(
        L("Confirm Deleting All Files"),
        formatText(L("All %i files in your Cloud Files will be deleted from ALL devices.  Continue?"),
                   {std::to_string(files.size())}),
        L("Cancel"), {L("Delete All")}, [files](int index) {
            // The block owns its files and does not use the screen, so a confirmed deletion goes
            // ahead even after the screen has gone.
            if (index != 1) return;
            for (const auto& file : files) CloudFilesStore::coordinatedRemoval(file);  // the files counted
        }));
}

void iCloudFolderView::confirmDeleteSelected() {
    // A snapshot of the selection. Changing the selected rows while the alert is up alters neither
    // the number shown nor the files deleted.
    DirItemList chosen;
    for (const auto& item : folderItems_)
        if (item->selected) chosen.push_back(item);
    showOnMainThread(UIAlertViewBlock::alertWithTitle(
        L("Confirm Delete"),
        formatText(L("%i files will be deleted from your Cloud Files and ALL devices.  Continue?"),
                   {std::to_string(chosen.size())}),
        L("Cancel"), {L("Delete")}, [chosen](int index) {
            if (index != 1) return;
            for (const auto& file : chosen) CloudFilesStore::coordinatedRemoval(file);
        }));
}

// E-mail

void iCloudFolderView::clickEmail() {
    DirItemPtr item = markedEntry();
    // With no marked file in the list the buttons are out of date, so they go back to the state
    // for no file and nothing is sent.
    if (!item) {
        showEditViewButton(EditButtonKind::None, false);
        if (uploadBtn_) uploadBtn_->setEnabled(false);
        return;
    }
    askEmail(item);
}

void iCloudFolderView::askEmail(const DirItemPtr& entry) {
    // Strictly greater: at 2,097,152 the question below still appears, one more and the link is
    // sent without asking.
    if (entrySizeValue(*entry) > kSendLinkAboveSize) {
        menuEmailLink_.reset();
        sendLink(entry);
        return;
    }
    const std::string url = entry->iCloudURL;
    std::weak_ptr<iCloudFolderView> weak = weakSelf();
    auto question = UIAlertViewBlock::alertWithTitle(
        L("Send File or Link?"),
        L("Cloud Files can either attach the file to the email or send a Link for downloading the file instead."),
        L("Cancel"), {L("Send File"), L("Send Link")}, [weak, url](int index) {
            auto self = weak.lock();
            if (!self) return;
            // Dropped for every answer, Cancel included, before the entry is looked up.
            self->menuEmailLink_.reset();
            DirItemPtr now = self->entryByURL(url);
            if (!now) return;
            // 1 is Send File and 2 is Send Link, in the order of the titles. Cancel falls through
            // both tests.
            if (index == 1) self->access(now, false, &iCloudFolderView::doClickEmail);
            else if (index == 2) self->sendLink(now);
        });
    // Assigned before the alert is shown, so that the reset in its answer comes after this and not
    // before.
    menuEmailLink_ = question;
    showOnMainThread(question);
}

void iCloudFolderView::doClickEmail(const CloudFilesStore::Access& a) {
    // Asked before the file is read, so no contents are loaded for a mail that cannot be sent.
    if (!platform::MFMailComposeViewController::canSendMail()) return;
    const std::string name = a.dinfo->name().value_or("");
    MailAttachments read = readMailAttachments({{name, a.path}});
    // The front() below depends on this exit: one file was asked for, so with none unread there is
    // one to attach.
    if (!read.unread.empty()) {
        const auto [title, message] = unreadAttachmentsAlert(read.unread);
        return alert(title, message);
    }
    auto composer = std::make_shared<platform::MFMailComposeViewController>();
    composer->setMailComposeDelegate(this);
    const std::string body = cloudFileMailBody(name, productWebPage(), kProductName, includeEmailLinks());
    // An empty body is not set at all, and the composer keeps its own.
    if (!body.empty()) composer->setMessageBody(body, true);
    composer->addAttachmentData(std::move(read.files.front().second), myMimeType(name), name);
    mailComposer_ = composer;
    // A tablet's composer floats over the split view instead of covering it.
    if (iPAD) composer->setModalPresentationStyle(platform::UIModalPresentationStyle::FormSheet);
    presentViewController(composer, true);
}

void iCloudFolderView::sendLink(const DirItemPtr& entry) {
    configureLinkPublisher();
    platform::WorkQueue* queue = CloudFilesStore::workQueue();
    // With no work queue there is nowhere to publish from, and the call ends without a message.
    if (!queue) return;
    std::weak_ptr<iCloudFolderView> weak = weakSelf();
    // The path is worked out before the job is queued, so the job carries its own copy and needs
    // the screen only for the result.
    const fs::path path = CloudFilesStore::pathOfURL(entry->iCloudURL);
    // Publishing may copy the file: off the main loop, under a coordinated read.
    queue->async([weak, entry, path] {
        // Stays empty both when the coordinated read gives no access and when publishing fails, so
        // one alert below covers both cases.
        std::optional<platform::PublishedLink> link;
        platform::FileCoordinator coordinator;
        // Publishing uses the path the coordinator hands over, which can differ from the one that
        // was requested.
        CloudFilesStore::myReadingItemAtURL(coordinator, path,
                                            [&](const fs::path& use) { link = platform::LinkPublisher::publish(use); });
        // The block refers to link and the other locals by reference, so performOnMain has to
        // finish running it before this job returns.
        platform::FileCoordinator::performOnMain([&] {
            auto self = weak.lock();
            if (!self) return;
            if (!link) {
                self->alert(L("File Link Error"),
                            L("Unable to create a link for downloading the file.  Make sure you are connected to the "
                              "Internet."));
                return;
            }
            if (!platform::MFMailComposeViewController::canSendMail()) return;
            // Without a date formatter the expiry text is empty, and the mail is still composed.
            const std::string expiry = dateFormatDateOnlyNicely ? dateFormatDateOnlyNicely->format(link->expires) : "";
            auto composer = std::make_shared<platform::MFMailComposeViewController>();
            composer->setMailComposeDelegate(self.get());
            composer->setMessageBody(cloudLinkMailBody(link->url, entry->name().value_or(""), productWebPage(),
                                                       kProductName, expiry, includeEmailLinks()),
                                     true);
            self->mailComposer_ = composer;
            // The same sheet style as in doClickEmail, again for tablets only.
            if (iPAD) composer->setModalPresentationStyle(platform::UIModalPresentationStyle::FormSheet);
            self->presentViewController(composer, true);
        });
    });
}

void iCloudFolderView::mailComposeControllerDidFinish(platform::MFMailComposeViewController*,
                                                      platform::MFMailComposeResult, const std::string&) {
    // Dismissing the composer could release the last other reference to this screen while the
    // method is still running.
    auto keep = self();
    networkIndicator(false);
    dismissViewController(true);
    // The composer is the object calling this method, so it is released last.
    mailComposer_.reset();
}

// Upload

bool iCloudFolderView::uploadConnected() {
    FTPConnection* ftp = appServices().ftpConnection();
    // A live connection alone is not enough: the browser on top supplies the destination folder.
    if (ftp && ftp->fIsConnected() && browserOnTop()) return true;
    alert(L("Not Connected"), L("Connect to an FTP Server and browse to the folder where you want the file to be "
                                "uploaded.\n\nThen touch Upload again."));
    return false;
}

void iCloudFolderView::clickUpload() {
    DirItemPtr item = markedEntry();
    // The marked file may have left the list since it was marked. Both buttons are then withdrawn,
    // and no upload starts.
    if (!item) {
        showEditViewButton(EditButtonKind::None, false);
        if (uploadBtn_) uploadBtn_->setEnabled(false);
        return;
    }
    if (uploadConnected()) access(item, false, &iCloudFolderView::doClickUpload);
}

void iCloudFolderView::doClickUpload(const CloudFilesStore::Access& a) {
    BatchListView* queue = appServices().batchView();
    FTPConnection* ftp = appServices().ftpConnection();
    // The access takes time, so what uploadConnected found may be gone by now; the file is then
    // not queued.
    if (!queue || !ftp) return;
    // The connection that was tested, into the folder its browser shows.
    DirViewer* browser = browserOnTop();
    // If the user has left the remote browser in the meantime, the connection's current folder
    // takes its place.
    const std::string folder = browser ? browser->folderForTransfers() : ftp->cwd();
    queue->addBatchItemAction(TransferAction::Upload, a.dinfo->name().value_or(""), folder, entrySizeValue(*a.dinfo), ftp,
                              a.path, false, true);
}

// Open In

void iCloudFolderView::doClickOpenWith(const CloudFilesStore::Access& a) {
    // Kept in a member because the menu stays up after this method returns and needs its
    // controller.
    documentController_ = platform::UIDocumentInteractionController::interactionControllerWithURL("file://" + a.path);
    if (!documentController_) return;
    documentController_->setDelegate(this);
    // A file that has lost its row uses row 0 as anchor. Rows are 44 high, so row 3 puts the menu
    // at 132.
    const int row = rowOfURL(a.dinfo->iCloudURL).value_or(0);
    if (!documentController_->presentOpenInMenuFromRect({0, 44.0 * row, 320, 44}, tableView_.get(), true)) {
        // No menu came up that needs the controller, so it is released before the alert explains
        // why.
        documentController_.reset();
        alert(L("Can't Open File"), L("There are no Apps installed for viewing this type of file."));
    }
}

// documentController_ is kept here; the next Open In replaces it.
void iCloudFolderView::documentInteractionControllerDidDismissOpenInMenu(platform::UIDocumentInteractionController* c) {
    if (c) c->dismissMenuAnimated(true);
}

// Copy into Saved Files

void iCloudFolderView::doClickCopyFile(const CloudFilesStore::Access& a) {
    // The file name comes from the path the access supplied, not from the entry's display name.
    const fs::path target = platform::Sandbox::savedFiles() / fs::path(a.path).filename();
    const auto door = platform::DocumentsDoor::containing(target);
    // The target folder has to exist before the copy can be made into it.
    door.makeFolders(target.parent_path());
    // Nothing was copied: say so rather than celebrate, with the real reason.
    if (const std::error_code ec = door.copyFileIn(a.path, target)) {
        // A file already in Saved Files is not replaced; the copy fails with file_exists, which
        // gets its own message.
        if (ec == std::errc::file_exists)
            alert(L("File Name Error"), L("A file with that name already exists in the folder."));
        else if (platform::leadsOutError(ec))
            alert(leadsOutTitle(), leadsOutMessage(target.parent_path().filename().string()));
        else
            alert(L("Copy Failed"), formatText(L("%@ could not be copied into Saved Files: %@"),
                                               {target.filename().string(), ec.message()}));
        return;
    }
    // Only a finished copy gets here: an icon of the file slides out of the bottom of the view to
    // show that it went to Saved Files.
    auto icon = std::make_shared<platform::UIImageView>(a.dinfo->imageForFileType());
    platform::Rect frame{1, 0, 44, 44};
    // The icon starts on the file's row, for example at 88 for row 2. In multi-select, or when the
    // row has gone, it starts at the top.
    if (auto row = rowOfURL(a.dinfo->iCloudURL); row && !inMultiSelect()) frame.origin.y = 44.0 * *row;
    icon->setFrame(frame);
    view()->addSubview(icon);
    // The height is copied into the block, so the animation needs only the icon, which the block
    // keeps alive.
    const double viewHeight = view()->bounds().size.height;
    platform::UIView::animate(
        0.75,
        [icon, viewHeight] {
            // The center moves from x 23 to 119 and to 64 below the view's bottom edge: in a view
            // 400 high it ends at 464. At half scale the icon is 22 high and so completely out of
            // sight.
            auto f = icon->frame();
            icon->setCenter({f.origin.x + f.size.width / 2 + 96, viewHeight + 64});
            icon->setAlpha(0.5);
            icon->layer().scaleX = 0.5;
            icon->layer().scaleY = 0.5;
        },
        [icon](bool) { icon->removeFromSuperview(); });
    badgeSavedFilesTab();
}

// New files

bool iCloudFolderView::moveNewFileIn(const std::string& name, const std::function<bool(const std::string&)>& make) {
    // A fresh private folder: nothing of the user's can be at that path.
    std::string pattern = (platform::Sandbox::tmp() / "cloud-new-XXXXXX").string();
    // The error is ignored because a missing folder makes mkdtemp fail on the next line, and that
    // is reported.
    std::error_code ec;
    fs::create_directories(platform::Sandbox::tmp(), ec);
    // mkdtemp writes the name it chose over the Xs, so from here on pattern holds the path of the
    // real folder.
    if (!::mkdtemp(pattern.data())) return false;
    // The name is joined as it is, so callers check it with isEntryName first; a name containing
    // "/" or ".." could point outside this folder.
    const std::string path = (fs::path(pattern) / name).string();
    // The store is asked only when make succeeded, so a file that was not fully made is never
    // moved in.
    const bool made = make(path) && CloudFilesStore::copyToCloud(path);
    // Both paths are handed over for cleanup whether or not the move worked, the file ahead of the
    // folder that holds it.
    tempFilesToCleanup.push_back(path);
    tempFilesToCleanup.push_back(pattern);
    return made;
}

void iCloudFolderView::doCreateFile(const std::string& name) {
    // Refused before anything is created, because moveNewFileIn joins the name to a path without
    // checking it.
    if (!isEntryName(name)) {
        alert(L("File Name Error"), L("A name cannot be empty, \".\" or \"..\", or contain \"/\"."));
        return;
    }
    if (filenameAlreadyInUse(name)) return;
    // createSavedFile wants a folder and a name, so the path is split again: its parent is the
    // fresh temporary folder.
    if (!moveNewFileIn(name, [name](const std::string& path) {
            return createSavedFile(fs::path(path).parent_path(), name) == SavedFileError::None;
        }))
        alert(L("File Error"), L("The action could not be completed on this device."));
}

void iCloudFolderView::importPicture() {
    using Picker = platform::UIImagePickerController;
    // With a camera there are two sources and the user is asked. Without one the library opens
    // directly, and with neither an alert says so.
    if (Picker::isSourceTypeAvailable(Source::Camera)) {
        // clickedButtonAtIndex relies on this order of the two titles.
        menuPictureFrom_ = std::make_shared<platform::UIActionSheet>(
            L("Picture/Video Importing"), this, L("Cancel"), "",
            std::vector<std::string>{L("Select from Library"), L("Use Camera")});
        showSystemSheet(menuPictureFrom_);
    } else if (Picker::isSourceTypeAvailable(Source::PhotoLibrary)) {
        openPicker(Source::PhotoLibrary);
    } else {
        alert(L("Photo Error"), L("No camera or photo library was found!"));
    }
}

void iCloudFolderView::openPicker(Source source) {
    // A new picker for each import, so no setting or source carries over from the last one.
    imagePicker_ = std::make_shared<platform::UIImagePickerController>();
    imagePicker_->setSourceType(source);
    imagePicker_->setDelegate(this);
    imagePicker_->setAllowsEditing(false);
    imagePicker_->setMediaTypes({platform::kUTTypeImage, platform::kUTTypeMovie});
    applyVideoQuality(*imagePicker_, settings().integerForKey(kVideoQualityKey), false);
    imagePopover_ = presentMediaPicker(*this, imagePicker_, menuBtn_.get(), iPAD);
}

void iCloudFolderView::dismissPicker() {
    // The block reads imagePicker_ when it is called, so the picker must still be set at that
    // moment.
    releaseMediaPicker(imagePicker_, imagePopover_, [&] { imagePicker_->dismissViewController(true); });
}

void iCloudFolderView::imagePickerControllerDidCancel(platform::UIImagePickerController*) {
    // Closing the picker may release the last other reference to this screen during the callback.
    auto keep = self();
    dismissPicker();
}

void iCloudFolderView::imagePickerDidFinishPickingMedia(platform::UIImagePickerController*,
                                                        const platform::UIImagePickerMedia& media) {
    auto keep = self();
    std::weak_ptr<iCloudFolderView> weak = weakSelf();
    const bool movie = media.mediaType == platform::kUTTypeMovie;
    std::string proposed;
    if (movie) {
        videoFilePath_ = platform::filePathOf(media.mediaURL);
        // The file's own name is proposed, so a path ending in "/clip.mov" proposes "clip.mov".
        // With no path the proposal is empty, and doNameVideo will later do nothing.
        proposed = videoFilePath_.empty() ? "" : fs::path(videoFilePath_).filename().string();
    } else {
        imageToSave_ = media.originalImage;
        // The reference URL serves only to propose a name; the pixels come from originalImage.
        // Without such a URL the name field starts empty.
        const std::string picture = platform::filePathOf(media.referenceURL);
        proposed = picture.empty() ? "" : fs::path(picture).filename().string();
        // The pixels themselves are turned upright, so the saved file does not depend on an
        // orientation mark being kept.
        if (imageToSave_ && imageToSave_->imageOrientation() != platform::UIImageOrientation::Up) {
            networkIndicator(true);
            imageToSave_ = scaleAndRotateImage(imageToSave_);
            networkIndicator(false);
            // Turning needs memory for a second picture. When that fails the picker is still
            // dismissed, and no name is asked for.
            if (!imageToSave_) {
                dismissPicker();
                return alert(L("Import Picture"), pictureMemoryText() + " " + L("Nothing was saved."));
            }
        }
    }
    dismissPicker();
    // The prompt is pushed from a later turn of the main loop, so the push does not happen in the
    // same step as the picker's dismissal.
    performBlockAfterDelay([weak, proposed, movie] {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<TextPromptViewer> prompt;
        if (movie) {
            prompt = TextPromptViewer::initWithTitle(L("Video File Name"), proposed, L("Video File Name:"), "TextPromptView",
                                                     [weak](TextPromptViewer& p) {
                                                         if (auto s = weak.lock()) s->doNameVideo(p.filename()->text());
                                                     });
            prompt->extraMessage = L("Videos are .mov type; .mov will be added to the file name if needed.");
        } else {
            prompt = TextPromptViewer::initWithTitle(L("Import Picture"), proposed, L("File Name:"), "TextPromptView",
                                                     [weak](TextPromptViewer& p) {
                                                         auto s = weak.lock();
                                                         if (!s) return;
                                                         // Segment 0 means JPEG and any other segment PNG;
                                                         // without a segment control the picture is saved as
                                                         // JPEG.
                                                         const bool png = p.segmentFileType() &&
                                                                          p.segmentFileType()->selectedSegmentIndex() != 0;
                                                         s->doNamePicture(p.filename()->text(), png);
                                                     });
            prompt->promptImageUpload = true;
        }
        // The names are taken when the prompt is made, not when the picture was picked.
        prompt->currentDirectory = self->shownNames();
        self->pushScreen(prompt);
    }, 0.01);
}

void iCloudFolderView::doNamePicture(const std::string& typed, bool png) {
    // From here on this method alone holds the picture, so its memory is freed on every way out
    // and a repeated call finds nothing to save.
    platform::UIImagePtr image = std::move(imageToSave_);
    imageToSave_.reset();
    if (!image) return;
    // The chosen format takes part in the name, so the checks below work on the finished name and
    // not on the typed one.
    const std::string name = importedPictureName(typed, png);
    if (!isEntryName(name)) {
        alert(L("File Name Error"), L("A name cannot be empty, \".\" or \"..\", or contain \"/\"."));
        return;
    }
    if (filenameAlreadyInUse(name)) return;
    const std::optional<std::string> data = png ? image->pngData() : image->jpegData(0.99);
    // Once encoded, the pixels are no longer needed, and a large picture should not stay in memory
    // during the write.
    image.reset();
    // No data means the picture could not be encoded; no file has been started by then.
    if (!data) return alert(L("Import Picture"), pictureMemoryText() + " " + L("Nothing was saved."));
    if (!moveNewFileIn(name, [&](const std::string& path) { return writeFileAtomically(path, *data); }))
        alert(L("Import Picture"), L("The picture could not be written."));
}

void iCloudFolderView::doNameVideo(const std::string& typed) {
    const std::string name = importedVideoName(typed);
    // Nothing was picked, so there is nothing to copy and the typed name is dropped.
    if (videoFilePath_.empty()) return;
    if (!isEntryName(name)) {
        alert(L("File Name Error"), L("A name cannot be empty, \".\" or \"..\", or contain \"/\"."));
        return;
    }
    if (filenameAlreadyInUse(name)) return;
    // videoFilePath_ is only read, so after a refused name another one can still be given for the
    // same video.
    const std::string source = videoFilePath_;
    // The copy reports an error value, so "!" turns no error into the true that make must return.
    // The picked video itself stays where it is.
    if (!moveNewFileIn(name, [&](const std::string& path) { return !platform::copyFileExclusive(source, path); }))
        alert(L("Video File Name"), L("The video could not be written."));
}

}  // namespace tw
