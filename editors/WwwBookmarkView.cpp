/*
 * Shows and edits one folder of web bookmarks, each folder being a list of text maps under a
 * settings key of its own. Choosing a folder row pushes another instance for that folder's key,
 * with the same field, web view, popover and owner. A chosen page goes into the main text field
 * and on to its delegate, as if typed, unless it asks for a new tab. bookmarks_ is the working
 * copy behind the table: row numbers are its indexes, and each edit is followed by saveData.
 */
#include "editors/WwwBookmarkView.h"

#include "_SharedCode/AppServices.h"
#include "_SharedCode/EditDataViewController.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/SettingsKeys.h"
#include "editors/SiteIcons.h"
#include "editors/WebAddressing.h"
#include "editors/WebListCell.h"
#include "platform/Localize.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/web/WebAddress.h"

namespace tw {

using namespace platform;

namespace {

UserDefaults& store() { return UserDefaults::standard(); }

std::string folderStoreKey(const std::string& folderKey) { return composedSettingsKey(kWwwBookmarksFormatKey, {folderKey}); }

// A missing key reads as empty text, so an entry without "Folder" or "NewTab" is an ordinary
// bookmark.
std::string valueOf(const WwwBookmarkView::Entry& e, const std::string& key) {
    auto it = e.find(key);
    return it == e.end() ? std::string{} : it->second;
}

}  // namespace

// Members are initialised in the order the class declares them, not the order written here.
// bookmarkKey_ must be declared before folderKey_, which moves the parameter away, and isRoot_
// after folderKey_, which it reads.
WwwBookmarkView::WwwBookmarkView(std::string folderKey, std::shared_ptr<UITextField> field,
                                 std::shared_ptr<UIWebView> webView, std::shared_ptr<UIPopoverController> popover,
                                 SkylarkWebBrowserView* owner)
    : UIViewController("WwwBookmarkView"),
      bookmarkKey_(folderStoreKey(folderKey)),
      folderKey_(std::move(folderKey)),
      isRoot_(folderKey_.empty()),
      mainTextField_(std::move(field)),
      mainWebView_(std::move(webView)),
      popover_(popover),
      mainSkylark_(owner) {}

// No value means the folder was never stored, and an empty list means it was stored with nothing
// in it; viewDidLoad relies on the difference. Items that are not dictionaries are skipped, and a
// stored value that is not a list gives an empty folder.
std::optional<std::vector<WwwBookmarkView::Entry>> WwwBookmarkView::storedFolder(const std::string& folderKey) {
    auto value = store().propertyForKey(folderStoreKey(folderKey));
    if (!value) return std::nullopt;
    std::vector<Entry> entries;
    if (const auto* list = value->asArray())
        for (const PropertyValue& item : *list) {
            const auto* dict = item.asDictionary();
            if (!dict) continue;
            Entry e;
            for (auto& [k, v] : *dict) e[k] = v.text();
            entries.push_back(std::move(e));
        }
    return entries;
}

// Replaces the whole folder, so the order of the vector is the order of the rows the next time it
// is opened.
void WwwBookmarkView::storeFolder(const std::string& folderKey, const std::vector<Entry>& entries) {
    PropertyValue::Array list;
    for (const Entry& e : entries) {
        PropertyValue::Dictionary dict;
        for (auto& [k, v] : e) dict[k] = PropertyValue::string(v);
        list.push_back(PropertyValue::dictionary(std::move(dict)));
    }
    store().setProperty(PropertyValue::array(std::move(list)), folderStoreKey(folderKey));
    store().synchronize();
}

void WwwBookmarkView::saveData() { storeFolder(folderKey_, bookmarks_); }

// Adds to bookmarks_ only; the caller has to save.
void WwwBookmarkView::builtInEntries() {
    bool pad = iPAD;
    std::string help = webServiceSetting(kWebHelpHostKey, kProductWebSiteHost);
    Entry helpEntry{{"Name", "Skylark Help"},
                    {"URL", "http://" + help + "/sk-help-ios.php?device=" + (pad ? "ipad" : "iphone")},
                    {"Server", help}};
    // With this mark didSelectRowAtIndexPath opens the page in a new tab; on other devices the
    // entry lacks it and loads through the text field.
    if (pad) helpEntry["NewTab"] = "1";
    std::string chart = webServiceSetting(kAppChartHostKey, kDefaultAppChartHost);
    // The identifier comes from a setting and is escaped, so that a character such as "&" in it
    // cannot start another parameter.
    std::string query = "show=author&authorid=" + escapedQueryValue(webServiceSetting(kDeveloperIdentifierKey, kDefaultDeveloperIdentifier)) +
                        "&price=any&embed=1&showgraphs=0&showranks=0" + (pad ? "" : "&iphone=1");
    bookmarks_.push_back(helpEntry);
    bookmarks_.push_back({{"Name", L("More of Our Apps")}, {"URL", "http://" + chart + "/search.php?" + query}, {"Server", chart}});
}

void WwwBookmarkView::viewDidLoad() {
    // A folder just created has nothing stored under its key yet and opens empty; the built-in
    // entries are for the top list alone.
    if (auto stored = storedFolder(folderKey_)) {
        bookmarks_ = *stored;
    } else if (isRoot_) {
        // Only a list never stored gets them: an emptied one stays empty.
        builtInEntries();
        saveData();
    }
    if (iPAD) setContentSizeForViewInPopover({320, 436});
    setTitle(L("Bookmarks"));
    navigationItem().setTitle(L("Bookmarks"));

    tableView_ = std::make_shared<UITableView>(view()->bounds());
    tableView_->setRowHeight(kWebListRowHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    view()->addSubview(tableView_);

    editButton_ = UIBarButtonItem::withSystemItem(UIBarButtonSystemItemEdit, [this](UIBarButtonItem*) { clickEdit(); });
    editButton_->setAccessibilityLabel(L("Edit"));
    doneEditButton_ = UIBarButtonItem::withSystemItem(UIBarButtonSystemItemDone, [this](UIBarButtonItem*) { clickDone(); });
    doneEditButton_->setAccessibilityLabel(L("Done"));
    addCurrentPageButton_ = UIBarButtonItem::withSystemItem(UIBarButtonSystemItemAdd,
                                                            [this](UIBarButtonItem*) { clickAddCurrent(); });
    addCurrentPageButton_->setAccessibilityLabel(L("Add Bookmark"));
    newFolderButton_ = UIBarButtonItem::withTitle(L("New Folder"), UIBarButtonItemStyle::Bordered,
                                                  [this](UIBarButtonItem*) { clickAddFolder(); });
    separator_ = UIBarButtonItem::flexibleSpace();
    closeButton_ = UIBarButtonItem::withTitle(L("Close"), UIBarButtonItemStyle::Done, [this](UIBarButtonItem*) { clickOK(); });
    closeButton_->setAccessibilityLabel(L("Close"));
    navigationItem().setRightBarButtonItem(closeButton_);
    // Without a field, or with nothing in it, there is no address to bookmark.
    if (!mainTextField_ || mainTextField_->text().empty()) addCurrentPageButton_->setEnabled(false);
    bottomToolbar_ = std::make_shared<UIToolbar>(Rect{0, view()->bounds().size.height - 44, view()->bounds().size.width, 44});
    bottomToolbar_->setItems({editButton_, separator_, addCurrentPageButton_});
    view()->addSubview(bottomToolbar_);
}

int WwwBookmarkView::numberOfRowsInSection(UITableView*, int) { return static_cast<int>(bookmarks_.size()); }

UITableViewCellPtr WwwBookmarkView::cellForRowAtIndexPath(UITableView*, NSIndexPath path) {
    // The folder label is asked for on every row, page rows included, so all four tags exist and
    // the casts below match the types makeWebListCell created.
    auto cell = makeWebListCell("Skylark_WwwBookmarks", true);
    const Entry& e = bookmarks_.at(static_cast<std::size_t>(path.row));
    auto& content = cell->contentView();
    auto* icon = static_cast<UIImageView*>(content.viewWithTag(kWebListIcon));
    auto* name = static_cast<UILabel*>(content.viewWithTag(kWebListTitle));
    auto* server = static_cast<UILabel*>(content.viewWithTag(kWebListAddress));
    auto* folder = static_cast<UILabel*>(content.viewWithTag(kWebListFolder));
    const bool isFolder = valueOf(e, "Folder") == "1";
    name->setHidden(isFolder);
    server->setHidden(isFolder);
    folder->setHidden(!isFolder);
    if (isFolder) {
        folder->setText(valueOf(e, "Name"));
        icon->setImage(UIImage::imageNamed("folder.png"));
        cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
    name->setText(valueOf(e, "Name"));
    server->setText(valueOf(e, "Server"));
    // The "Server" text is the host under which doAddCurrent stores an icon, so the two must stay
    // the same.
    icon->setImage(storedSiteIcon(valueOf(e, "Server")));
    return cell;
}

void WwwBookmarkView::commitEditingStyle(UITableView* table, UITableViewCellEditingStyle style, NSIndexPath path) {
    if (style != UITableViewCellEditingStyle::Delete || path.row < 0 || path.row >= static_cast<int>(bookmarks_.size())) return;
    // The entry goes before the table row does: the table asks numberOfRowsInSection again and
    // expects one row fewer.
    bookmarks_.erase(bookmarks_.begin() + path.row);
    table->deleteRowsAtIndexPaths({path}, UITableViewRowAnimation::Fade);
    saveData();
}

// The target row counts positions after the removal. Moving row 0 to row 2 in A, B, C, D leaves B,
// C, D and then gives B, C, A, D. A target of n - 1 is the end of the shortened list, so the
// insert stays in range.
void WwwBookmarkView::moveRowAtIndexPath(UITableView*, NSIndexPath from, NSIndexPath to) {
    int n = static_cast<int>(bookmarks_.size());
    if (from.row < 0 || from.row >= n || to.row < 0 || to.row >= n) return;
    Entry moved = bookmarks_[static_cast<std::size_t>(from.row)];
    bookmarks_.erase(bookmarks_.begin() + from.row);
    bookmarks_.insert(bookmarks_.begin() + to.row, std::move(moved));
    saveData();
}

// Takes the first way that fits how the list was shown: a popover on an iPad, a presented screen,
// or a place in a navigation stack. The popover is reached through lock because it may already be
// gone.
void WwwBookmarkView::closeAfterChoice() {
    if (auto popover = popover_.lock(); iPAD && popover) popover->dismissPopoverAnimated(true);
    // The Web View tab shows the list as a screen of its own: it goes as a whole.
    else if (presentingViewController()) dismissViewController(true);
    else if (auto* nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

void WwwBookmarkView::didSelectRowAtIndexPath(UITableView* table, NSIndexPath path) {
    table->deselectRowAtIndexPath(path, true);
    // A tap during editing opens nothing, and a row outside the list is ignored.
    if (table->isEditing() || path.row < 0 || path.row >= static_cast<int>(bookmarks_.size())) return;
    Entry e = bookmarks_[static_cast<std::size_t>(path.row)];
    if (valueOf(e, "Folder") == "1") {
        auto sub = std::make_shared<WwwBookmarkView>(valueOf(e, "Key"), mainTextField_, mainWebView_, popover_.lock(), mainSkylark_);
        if (auto* nav = navigationController()) nav->pushViewController(sub, true);
        // Leaves before closeAfterChoice, so the list stays open to show the folder's contents.
        return;
    }
    if (valueOf(e, "NewTab") == "1") {
        appServices().newSkylarkTab(valueOf(e, "URL"));
    } else if (mainTextField_) {
        mainTextField_->setText(valueOf(e, "URL"));
        // Stands in for pressing Go. When the Web View tab is the delegate, its
        // textFieldShouldReturn loads the address and stores it as the last one shown.
        if (auto* d = mainTextField_->delegate()) d->textFieldShouldReturn(mainTextField_.get());
    }
    closeAfterChoice();
}

void WwwBookmarkView::clickOK() { closeAfterChoice(); }

// Editing swaps the whole set of buttons: Close goes away, and New Folder takes the place of Add.
// clickDone puts both back.
void WwwBookmarkView::clickEdit() {
    tableView_->setEditing(true, true);
    navigationItem().setRightBarButtonItem(nullptr, true);
    bottomToolbar_->setItems({doneEditButton_, separator_, newFolderButton_}, true);
}

void WwwBookmarkView::clickDone() {
    tableView_->setEditing(false, true);
    // Without it a list shown as a screen of its own could not be closed any more.
    navigationItem().setRightBarButtonItem(closeButton_, true);
    bottomToolbar_->setItems({editButton_, separator_, addCurrentPageButton_}, true);
}

// The page's own title is offered as the name, or an empty text without a web view. Nothing is
// added until the edit screen calls back into doAddCurrent.
void WwwBookmarkView::clickAddCurrent() {
    std::string title = mainWebView_ ? mainWebView_->stringByEvaluatingJavaScriptFromString("document.title;") : "";
    auto entry = EditDataViewController::initWithTitle(L("Add Bookmark"), title, L("New Bookmark:"), "EditDataView",
                                                       [this](EditDataViewController& e) { doAddCurrent(e.textData()->text()); });
    entry->spellChecker = true;
    entry->allowCancel = true;
    // Shows the address to be saved, without a login, just as doAddCurrent will store it.
    entry->extraMessage = mainTextField_ ? withoutUserInfo(mainTextField_->text()) : "";
    if (auto* nav = navigationController()) nav->pushViewController(entry, true);
}

// An empty name or a missing field adds nothing.
void WwwBookmarkView::doAddCurrent(const std::string& name) {
    if (name.empty() || !mainTextField_) return;
    std::string text = withoutUserInfo(mainTextField_->text());
    std::string address = text;
    if (!startsWithNoCase(text, "http://") && !startsWithNoCase(text, "https://") && !startsWithNoCase(text, "ftp://"))
        address = "http://" + text;
    std::string host = WebAddress::parse(address).host;
    bookmarks_.push_back({{"URL", text}, {"Server", host}, {"Name", name}});
    saveData();
    // The bookmark is saved by now, so it stays whatever the icon lookup brings. An address that
    // gives no host has no key to keep an icon under.
    if (!host.empty()) {
        store().setObject("1", composedSettingsKey(kNeedIconFormatKey, {host}));
        std::string png = SiteIcons::shared().colorIcon(host);
        // Only bytes that make an image are stored, so an unusable answer does not replace an icon
        // already kept for the host.
        if (!png.empty() && UIImage::imageWithData(png))
            store().setProperty(PropertyValue::data(png), composedSettingsKey(kIconFormatKey, {host}));
        store().synchronize();
    }
    // The table exists only after viewDidLoad; before that the new entry is simply in the list
    // when the table is built.
    if (tableView_) tableView_->reloadData();
}

void WwwBookmarkView::clickAddFolder() {
    auto entry = EditDataViewController::initWithTitle(L("Add Folder"), std::string(), L("New Bookmark Folder:"),
                                                       "EditDataView",
                                                       [this](EditDataViewController& e) { doAddBookmarkFolder(e.textData()->text()); });
    entry->spellChecker = true;
    entry->allowCancel = true;
    if (auto* nav = navigationController()) nav->pushViewController(entry, true);
}

// Folders are numbered by a counter in the settings: a stored 4 makes the new key "5". The counter
// is raised before the folder is added and does not go down in this class, so the number of a
// deleted folder is not given out again. The new folder goes to the front of the list, whereas a
// new page goes to the end.
void WwwBookmarkView::doAddBookmarkFolder(const std::string& name) {
    if (name.empty()) return;
    int key = store().integerForKey(kWwwBookmarkKeysKey) + 1;
    store().setObject(std::to_string(key), kWwwBookmarkKeysKey);
    store().synchronize();
    bookmarks_.insert(bookmarks_.begin(), {{"Folder", "1"}, {"Name", name}, {"Key", std::to_string(key)}});
    saveData();
    if (tableView_) tableView_->reloadData();
}

}  // namespace tw
