/*
 * Fills a set of editable values from one bookmark node, shows them as table rows and opens a
 * one-value editor for the row tapped. An editor's answer comes back through a change handler,
 * which updates the held value and marks the screen dirty. The node's own values are rewritten and
 * the store saved only when the screen disappears, or when the popover around it has closed.
 * Moving to another folder is the exception: the tree changes at once and only the save waits.
 * Which rows exist depends on the node and on two user settings, so the table methods all go
 * through the same layout.
 */
#include "remote/BookmarkEditViewController.h"

#include "_SharedCode/Scrambler.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/Localize.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UINavigationController.h"
#include "remote/Bookmarker.h"

namespace tw {

using namespace platform;

namespace {

// Only the exact text "1" counts as on; any other stored text is off.
bool settingOn(const char* key) { return UserDefaults::standard().stringForKey(key) == "1"; }

// The order must match the Row enum, since the row's number is the index and nothing checks its
// range: Row::web is 5 and gives the sixth label. The texts are keys for L(), so the line break
// belongs to the key.
const char* labelFor(int row) {
    static const char* labels[] = {"Name", "Protocol", "Server", "User Name", "Password", "Open URL\nIn Web Tab", "Folder"};
    return labels[row];
}

// Depth first, so each folder is followed by its own subfolders. With an indent of three spaces, a
// folder in the root is listed with three and a folder inside it with six. Plain bookmarks are
// skipped.
void addFolders(const BookmarkList& list, const std::string& indent,
                std::vector<BookmarkEditViewController::FolderChoice>& out) {
    for (const auto& node : list)
        if (node->isFolder()) {
            out.push_back({indent + node->name(), node->folderList()});
            addFolders(*node->folderList(), indent + "   ", out);
        }
}

}  // namespace

BookmarkEditViewController::BookmarkEditViewController(BookmarkNodePtr node)
    : UIViewController("BookmarkEditView"), editingBookmark_(std::move(node)) {
    name = editingBookmark_->name();
    server = editingBookmark_->server();
    username = editingBookmark_->user();
    // Held as the node stores it, in scrambled form; it is turned into plain text only for the
    // password editor.
    password = editingBookmark_->password();
    weburl = editingBookmark_->weburl();
    protocol = editingBookmark_->protocol();
}

void BookmarkEditViewController::viewDidLoad() {
    // The default name does not mark the screen dirty, so it reaches the node only if something
    // else is changed.
    if (name.empty()) name = server.empty() ? L("Bookmark") : server;
    setTitle(name);
    table_ = std::make_shared<UITableView>(view()->bounds(), UITableViewStyle::Grouped);
    table_->setDataSource(this);
    table_->setDelegate(this);
    table_->setSectionFooterHeight(6);
    view()->addSubview(table_);
}

void BookmarkEditViewController::viewWillAppear(bool animated) {
    setToolbarItems({});
    if (auto* nav = navigationController()) nav->setToolbarHidden(true, animated);
    if (table_) table_->reloadData();
}

void BookmarkEditViewController::viewWillDisappear(bool) { keepChanges(); }

void BookmarkEditViewController::changed() {
    dirty_ = true;
    if (table_) table_->reloadData();
}

// Can be called more than once for the same edit, from a closed popover and from the disappearing
// screen: the dirty flag lets only the first call write and save.
void BookmarkEditViewController::keepChanges() {
    if (!dirty_) return;
    // A folder keeps its list: only its name changes.
    if (editingBookmark_->isFolder()) {
        editingBookmark_->setText("name", name);
    } else {
        auto values = BookmarkNode::bookmark(name, server, username, password, weburl, protocol);
        // The values go into the existing node, so the list that holds it and anyone else pointing
        // to it keep the same object.
        editingBookmark_->takeBookmarkValues(*values);
    }
    dirty_ = false;
    Bookmarker::sharedBookmarks().saveBookmarks();
}

// Sections and rows have no fixed numbers. With both settings off, section 0 has four rows and
// section 1 is the folder; with the web setting on, section 1 is the web row and the folder moves
// to section 2. Index paths must therefore be looked up here.
std::vector<std::vector<BookmarkEditViewController::Row>> BookmarkEditViewController::layout() const {
    if (isFolderNode()) return {{Row::name}};
    std::vector<std::vector<Row>> sections{{Row::name, Row::protocol, Row::server, Row::user}};
    if (settingOn(kSavePasswordsKey)) sections[0].push_back(Row::password);
    if (settingOn(kWebPreviewTabKey)) sections.push_back({Row::web});
    sections.push_back({Row::folder});
    return sections;
}

int BookmarkEditViewController::numberOfSectionsInTableView(UITableView*) { return static_cast<int>(layout().size()); }

int BookmarkEditViewController::numberOfRowsInSection(UITableView*, int section) {
    auto l = layout();
    return section < static_cast<int>(l.size()) ? static_cast<int>(l[static_cast<std::size_t>(section)].size()) : 0;
}

UITableViewCellPtr BookmarkEditViewController::cellForRowAtIndexPath(UITableView*, NSIndexPath path) {
    Row row = layout()[static_cast<std::size_t>(path.section)][static_cast<std::size_t>(path.row)];
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1, "BookmarkEditTable");
    cell->textLabel().setText(L(labelFor(static_cast<int>(row))));
    std::string value;
    switch (row) {
        case Row::name: value = name; break;
        case Row::protocol: value = protocol; break;
        case Row::server: value = server; break;
        case Row::user: value = username; break;
        // The mask has a fixed length, so it shows that a password is set but not how long it is.
        case Row::password: value = password.empty() ? "" : "********"; break;
        case Row::web: value = weburl; break;
        case Row::folder: value = getBookmarkFoldersName(); break;
    }
    if (auto* detail = cell->detailTextLabel()) detail->setText(value);
    cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

// The editor gets the popover before it is shown. Without a navigation controller nothing is
// pushed and the editor is dropped.
void BookmarkEditViewController::push(std::shared_ptr<EditDataViewController> editor) {
    editor->stackPopover = popoverParent;
    if (auto* nav = navigationController()) nav->pushViewController(std::move(editor), true);
}

void BookmarkEditViewController::didSelectRowAtIndexPath(UITableView* table, NSIndexPath path) {
    table->deselectRowAtIndexPath(path, true);
    Row row = layout()[static_cast<std::size_t>(path.section)][static_cast<std::size_t>(path.row)];
    // Held weakly by the editor's callback, so that an open editor does not keep this screen
    // alive; once the screen is gone, the callback does nothing.
    std::weak_ptr<UIViewController> self = weak_from_this();
    auto handler = [self, this](void (BookmarkEditViewController::*fn)(EditDataViewController&)) {
        return [self, this, fn](EditDataViewController& e) {
            if (!self.lock()) return;
            (this->*fn)(e);
            // Told as its popover closes: this screen beneath gets no closing of its own.
            if (auto popover = popoverParent.lock(); popover && !popover->isPopoverVisible()) keepChanges();
        };
    };
    std::shared_ptr<EditDataViewController> editor;
    switch (row) {
        case Row::name: {
            std::string title = isFolderNode() ? L("Folder Name") : L("Bookmark Name");
            editor = EditDataViewController::initWithTitle(title, name, title, "EditDataView",
                                                           handler(&BookmarkEditViewController::changedName));
            break;
        }
        case Row::protocol: {
            // These positions must agree with changedProtocol, which maps them back: "sftp"
            // selects row 2 and row 2 gives "sftp". An unknown protocol selects FTP.
            int selected = protocol == "ftps" ? 1 : protocol == "sftp" ? 2 : 0;
            editor = EditDataViewController::initWithTitle(L("Protocol"), {std::string("FTP"), std::string("FTPS"), std::string("SFTP")},
                                                           selected, L("Protocol Type"), "EditDataView",
                                                           handler(&BookmarkEditViewController::changedProtocol));
            editor->tableItemsAreStrings = true;
            break;
        }
        case Row::server:
            editor = EditDataViewController::initWithTitle(L("FTP Server"), server, L("FTP Server"), "EditDataView",
                                                           handler(&BookmarkEditViewController::changedServer));
            break;
        case Row::user:
            editor = EditDataViewController::initWithTitle(L("User Name"), username, L("User Name"), "EditDataView",
                                                           handler(&BookmarkEditViewController::changedUsername));
            editor->allowBlankText = true;
            break;
        case Row::password:
            editor = EditDataViewController::initWithTitle(L("Password"), myDecryptString1(password), L("Password"),
                                                           "EditDataView", handler(&BookmarkEditViewController::changedPassword));
            editor->allowBlankText = true;
            editor->hideText = true;
            break;
        case Row::web:
            editor = EditDataViewController::initWithTitle(L("Open URL"), weburl, L("Open URL In Web View Tab"),
                                                           "EditDataView", handler(&BookmarkEditViewController::changedWebURL));
            editor->allowBlankText = true;
            editor->urlEntry = true;
            break;
        case Row::folder: {
            // Kept until the answer arrives, because the editor returns only a row number, which
            // has meaning only against this same list.
            folders_ = getBookmarkFolders();
            std::vector<EditDataViewController::TableItem> items;
            int selected = 0;
            for (std::size_t i = 0; i < folders_.size(); ++i) {
                items.push_back(std::map<std::string, std::string>{{"name", folders_[i].name}});
                // Compares node pointers, not names, so a bookmark with the same name in another
                // folder is not mistaken for this one. If no list holds the node, the root stays
                // selected.
                if (std::find(folders_[i].list->begin(), folders_[i].list->end(), editingBookmark_) != folders_[i].list->end())
                    selected = static_cast<int>(i);
            }
            editor = EditDataViewController::initWithTitle(L("Bookmark Folder"), items, selected, L("Bookmark Folder"),
                                                           "EditDataView", handler(&BookmarkEditViewController::changedFolder));
            editor->tableItemsAreDictionaries = true;
            break;
        }
    }
    push(editor);
}

std::vector<BookmarkEditViewController::FolderChoice> BookmarkEditViewController::getBookmarkFolders() {
    const auto& root = Bookmarker::sharedBookmarks().rootBookmarks();
    std::vector<FolderChoice> out{{L("Bookmarks"), root}};
    addFolders(*root, "   ", out);
    return out;
}

std::string BookmarkEditViewController::getBookmarkFoldersName() {
    for (const auto& choice : getBookmarkFolders())
        if (std::find(choice.list->begin(), choice.list->end(), editingBookmark_) != choice.list->end()) {
            // Strips the indent that is only meant for the chooser: "      Work" is shown as
            // "Work".
            auto a = choice.name.find_first_not_of(' ');
            return a == std::string::npos ? choice.name : choice.name.substr(a);
        }
    return L("Bookmarks");
}

// An unchanged text leaves the dirty flag alone, so opening an editor and leaving it as it was
// causes no save.
void BookmarkEditViewController::changedText(std::string& held, EditDataViewController& editor) {
    const std::string& text = editor.textData()->text();
    if (text == held) return;
    held = text;
    changed();
}

void BookmarkEditViewController::changedName(EditDataViewController& e) { changedText(name, e); }
void BookmarkEditViewController::changedServer(EditDataViewController& e) { changedText(server, e); }
void BookmarkEditViewController::changedUsername(EditDataViewController& e) { changedText(username, e); }
void BookmarkEditViewController::changedWebURL(EditDataViewController& e) { changedText(weburl, e); }

void BookmarkEditViewController::changedProtocol(EditDataViewController& e) {
    std::string chosen = e.rowSelected == 2 ? "sftp" : e.rowSelected == 1 ? "ftps" : "ftp";
    if (chosen == protocol) return;
    protocol = chosen;
    changed();
}

// Scrambled again before it is held, to match the form the node stores. There is no comparison
// with the old value, so every answer counts as a change.
void BookmarkEditViewController::changedPassword(EditDataViewController& e) {
    password = myEncryptString1(e.textData()->text());
    changed();
}

void BookmarkEditViewController::changedFolder(EditDataViewController& e) {
    // Filled here only when no folder editor has been opened before, so that the row number has a
    // list to refer to.
    if (folders_.empty()) folders_ = getBookmarkFolders();
    if (e.rowSelected < 0 || e.rowSelected >= static_cast<int>(folders_.size())) return;
    BookmarkListPtr target = folders_[static_cast<std::size_t>(e.rowSelected)].list;
    // Added to the target only if it was really taken out of the tree, so a node that was not
    // found there is not inserted. Choosing the present folder moves the node to the end of its
    // list.
    if (Bookmarker::sharedBookmarks().removeBookmark(editingBookmark_)) target->push_back(editingBookmark_);
    changed();
}

}  // namespace tw
