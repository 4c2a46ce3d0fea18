/*
 * Carries out the commands that a user picks for entries of a remote folder listing: delete,
 * rename, move, change permissions, send a raw FTP command, download, open or unpack. A tapped row
 * becomes a menu, and the choice comes back through the sheet callbacks, which lead to a question,
 * prompt or editor whose answer runs the matching do-method. Entries travel along this path as
 * EntryRef values and are looked up again before a delete, rename, move or permission change,
 * because the listing may have changed in between. Work then goes to the SFTP or the FTP engine,
 * whichever this browser holds.
 */
#include <algorithm>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/ChmodViewController.h"
#include "_SharedCode/EditDataViewController.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TextPromptViewer.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "platform/Localize.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIWindow.h"
#include "remote/DirViewer.h"

namespace tw {

using platform::NSIndexPath;

namespace {

// Fills the first "%@" only, and text without one comes back unchanged. "Move %@" with "a.txt"
// gives "Move a.txt"; a "%@" inside the value itself is not expanded.
std::string formatted(std::string text, const std::string& value) {
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

}  // namespace

// Menus

platform::UIView* DirViewer::menuHost() { return menuHostFor(*this); }

// The popover is stored only when showScreenMenu hands one back, so a null result leaves
// menuPopover_ as it was.
void DirViewer::showMenu(const std::shared_ptr<MyActionSheet>& menu, platform::UIBarButtonItem* from, std::optional<int> row) {
    if (auto popover = showScreenMenu(menu, *this, from, row, tableView_.get())) menuPopover_ = popover;
}

// Only an iPad with a known bar button anchors the sheet to that button; otherwise it rises from
// the tab bar of the menu host.
void DirViewer::showSystemSheet(const std::shared_ptr<platform::UIActionSheet>& sheet, platform::UIBarButtonItem* from) {
    if (iPAD && from) sheet->showFromBarButtonItem(from, true);
    else sheet->showFromTabBar(menuHost());
}

// clickSort, clickMenuBtn and clickMultiSelectAction return early when this is true, so that they
// don't open a second menu over one of these.
bool DirViewer::anyMenuVisible() const {
    auto up = [](const auto& menu) { return menu && menu->isVisible(); };
    return up(menuSort_) || up(menuFolderActions_) || up(menuPictureFrom_) || up(menuMultiSelActions_) ||
           (imagePopover_ && imagePopover_->isPopoverVisible());
}

void DirViewer::actionSheetClickedButtonAtIndex(MyActionSheet* sheet, int index) {
    // Holds a reference for the length of the call, so the browser outlives whatever the choice
    // sets off.
    auto keep = self();
    if (sheet == menuButton_.get()) {
        // Moving the pointer out empties the member before the choice runs, so the choice may
        // store a new menu there. The local keeps the old sheet alive until the branch ends.
        auto menu = std::move(menuButton_);
        fileMenuChoice(index);
    } else if (sheet == menuFolderActions_.get()) {
        auto menu = std::move(menuFolderActions_);
        folderMenuChoice(index);
    } else if (sheet == menuMultiSelActions_.get()) {
        auto menu = std::move(menuMultiSelActions_);
        multiMenuChoice(index);
    }
}

// Tells the sheets apart by pointer and turns the button index into a choice, with -1 for cancel.
// For the head/tail and picture sheets the first option becomes 0: with firstOtherButtonIndex at
// 1, button 2 gives choice 1. The sheet can still be asked for its indexes after the move, because
// the local pointer owns it.
void DirViewer::clickedButtonAtIndex(platform::UIActionSheet* sheet, int index) {
    auto keep = self();
    if (sheet == menuSort_.get()) {
        auto menu = std::move(menuSort_);
        sortChoice(index == sheet->cancelButtonIndex() ? -1 : index);
    } else if (sheet == menuHeadTail_.get()) {
        auto menu = std::move(menuHeadTail_);
        headTailChoice(index == sheet->cancelButtonIndex() ? -1 : index - sheet->firstOtherButtonIndex());
    } else if (sheet == menuPictureFrom_.get()) {
        auto menu = std::move(menuPictureFrom_);
        pictureSourceChoice(index == sheet->cancelButtonIndex() ? -1 : index - sheet->firstOtherButtonIndex());
    } else if (sheet == menuAnonymous_.get()) {
        menuAnonymous_.reset();
    }
}

// The row's menu

void DirViewer::accessoryButtonTappedForRowWithIndexPath(platform::UITableView*, NSIndexPath path) {
    // openRowMenu indexes the listing without a check of its own, so a row beyond the current
    // listing has to stop here.
    if (inMultiSelect() || path.row < 0 || path.row >= static_cast<int>(currentDirectory_.size())) return;
    openRowMenu(path.row);
}

void DirViewer::openRowMenu(int row) {
    // Takes a shared pointer and not a reference into the vector, so the entry stays valid if the
    // calls below change the listing.
    const DirItemPtr item = currentDirectory_[static_cast<std::size_t>(row)];
    deselectOldRow();
    tableView_->selectRowAtIndexPath(NSIndexPath{0, row}, false, platform::UITableViewScrollPosition::None);
    doButtonStatesForRow(row);
    // The download choice works from checkedItem_, so it has to be set here even for a folder,
    // which gets no check mark drawn.
    checkedItem_ = item;
    if (!item->isDirectory) setCheckedDrawn(row, true);
    // -1 stands for a button this menu doesn't have. Without the reset, an index left from an
    // earlier row's menu could match a different button in this one.
    renameBtnIndex_ = downloadBtnIndex_ = moveBtnIndex_ = chmodBtnIndex_ = rawBtnIndex_ = -1;
    // Remembers the entry itself and not its row number, which a new listing or a sort could give
    // to another entry while the menu is up.
    menuTarget_ = refOf(*item);

    auto menu = MyActionSheet::initWithDelegate(this);
    menu->addTitle(formatted(item->isDirectory ? L("Folder: %@") : L("File: %@"), item->name().value_or("")));
    deleteBtnIndex_ = menu->addDeleteIconTitle(L("Delete"), MyActionSheet::imageNamedAction("action-trash.png"));
    downloadBtnIndex_ = menu->addIconTitle(L("Download"), MyActionSheet::imageNamedAction("action-download2.png"));
    renameBtnIndex_ = menu->addIconTitle(L("Rename"), MyActionSheet::imageNamedAction("action-rename.png"));
    if (ftp_) moveBtnIndex_ = menu->addIconTitle(L("Move"), MyActionSheet::imageNamedAction("action-move.png"));
    if (sftp_ || (ftp_ && ftp_->canDoChmod()))
        chmodBtnIndex_ = menu->addIconTitle(L("Permissions\n(CHMOD)"), MyActionSheet::imageNamedAction("action-permissions.png"));
    if (ftp_ && browserSettings().stringForKey(kRawMenuOptionKey) == "1")
        rawBtnIndex_ = menu->addIconTitle(L("Raw FTP\nCommand"), MyActionSheet::imageNamedAction("action-raw.png"));
    menu->setCancelButtonIndex(menu->addCancel());
    menuButton_ = menu;
    showMenu(menu, nullptr, row);
}

// The target is used once: it is copied and cleared first, so a second call without a newly opened
// menu does nothing.
void DirViewer::fileMenuChoice(int index) {
    const std::optional<EntryRef> target = menuTarget_;
    menuTarget_.reset();
    if (!target) return;
    if (index == deleteBtnIndex_) {
        confirmDelete(*target);
    } else if (index == renameBtnIndex_) {
        showRenamePrompt(*target);
    } else if (index == moveBtnIndex_) {
        // A folder is passed as the entry to leave out, so that it isn't offered as a destination
        // for itself. A file needs no such exclusion.
        showMoveList(formatted(L("Move %@"), target->name),
                     target->isFolder ? L("Move Folder To...") : L("Move File To..."), {*target},
                     target->isFolder ? std::optional<EntryRef>(*target) : std::nullopt, false);
    } else if (index == chmodBtnIndex_) {
        showChmod({*target});
    } else if (index == rawBtnIndex_) {
        // Puts the remembered command in front of the name: prefix "DELE" and entry "a.txt" open
        // the prompt with "DELE a.txt", while an empty prefix opens it with just "a.txt".
        showRawPrompt(rawPrefix.empty() ? target->name : rawPrefix + " " + target->name);
    } else if (index == downloadBtnIndex_) {
        clickDownloadBtn();
        if (target->isFolder) deselectSelectedRow();
    } else {
        deselectSelectedRow();
    }
}

// Delete

void DirViewer::confirmDelete(const EntryRef& ref) {
    const std::string title = ref.isFolder ? L("Confirm Folder Delete") : L("Confirm File Delete");
    const std::string message =
        ref.isFolder ? formatted(L("Folder \"%@\" will be deleted from the server.  (Folder may need to be emptied to be "
                                   "deleted.)"),
                                 ref.name)
                     : formatted(L("\"%@\" will be deleted from the server.  Continue?"), ref.name);
    // The alert holds only a weak reference, so an open question doesn't keep a closed browser
    // alive. Button 1 is Delete, and afterAlert runs for either answer.
    auto weak = weakSelf();
    showOnMainThread(UIAlertViewBlock::alertWithTitle(title, message, L("Cancel"), {L("Delete")}, [weak, ref](int index) {
        auto self = weak.lock();
        if (!self) return;
        if (index == 1) self->doDeleteEntry(ref);
        self->afterAlert();
    }));
}

void DirViewer::doDeleteEntry(const EntryRef& ref) {
    // A listing or a re-sort while the question was up must not turn it on another entry.
    if (!findEntry(ref)) return;
    // The SFTP calls get a full path, while the FTP call gets the bare name together with the
    // working directory.
    const std::string path = pathOf(ref.name);
    if (sftp_) {
        // deletedAsFolder, not isFolder, picks the kind of deletion; the same test splits the
        // lists in confirmDeleteSelected.
        if (ref.deletedAsFolder()) runSFTPChange([path](SFTPWrapper& c) { c.deleteDirectory(path); });
        else runSFTPChange([path](SFTPWrapper& c) { c.deleteFile(path); });
    } else if (ftp_) {
        ftp_->deleteFile(ref.name, currentWorkingDirectory_, ref.deletedAsFolder());
    }
    showWorkingTextToolbar();
    // The row goes as soon as the request has been handed over; this method doesn't look at the
    // server's result.
    removeShownEntry(ref);
}

void DirViewer::removeShownEntry(const EntryRef& ref) {
    // Name and kind must both match, so deleting a file leaves a folder of the same name in place.
    // An item without a name matches nothing.
    auto same = [&](const DirItemPtr& item) { return item->name() == ref.name && item->isDirectory == ref.isFolder; };
    // Both lists have to lose the entry, or it would still be in one of them after the delete.
    std::erase_if(currentDirectory_, same);
    std::erase_if(currentDirectoryEverything_, same);
    if (checkedItem_ && same(checkedItem_)) checkedItem_.reset();
    reloadTableView();
}

// Rename

void DirViewer::showRenamePrompt(const EntryRef& ref) {
    auto weak = weakSelf();
    auto prompt = TextPromptViewer::initWithTitle(
        ref.isFolder ? L("Rename Folder") : L("Rename File"), ref.name,
        ref.isFolder ? L("Rename Folder To:") : L("Rename File To:"), "TextPromptView",
        [weak, ref](TextPromptViewer& p) {
            if (auto self = weak.lock()) self->doRenameFile(ref, p.filename()->text());
        });
    prompt->currentDirectory = shownNameList();
    pushScreen(prompt);
}

void DirViewer::doRenameFile(const EntryRef& ref, const std::string& newName) {
    // An unchanged, refused or already used name ends the rename before anything is deselected or
    // sent.
    if (newName == ref.name || refuseName(newName) || filenameAlreadyInUse(newName)) return;
    // Looked up again because the entry may have left the listing while the prompt was open. The
    // pointer is also needed below to give the shown entry its new name.
    const DirItemPtr item = findEntry(ref);
    if (!item) return;
    deselectSelectedRow();
    deselectCheckedRow();
    if (sftp_) {
        const std::string from = pathOf(ref.name);
        const std::string to = pathOf(newName);
        runSFTPChange([from, to](SFTPWrapper& c) {
            c.renameFile(std::map<std::string, std::string>{{"oldName", from}, {"newName", to}});
        });
    } else if (ftp_) {
        ftp_->renameFile(ref.name, newName, currentWorkingDirectory_);
        showWorkingTextToolbar();
    }
    // The listing is corrected locally without waiting for a new one. The new name can change the
    // entry's place, hence the sort before the reload.
    item->setName(newName);
    reSort();
    reloadTableView();
}

// Move (FTP)

void DirViewer::showMoveList(const std::string& title, const std::string& label, const std::vector<EntryRef>& entries,
                             const std::optional<EntryRef>& leaveOut, bool multi) {
    // The three lists run in parallel, so each addition must go into all of them. Below the root,
    // with subfolders "a" and "b", the targets are "", "..", "a", "b", and picking row 3 moves to
    // "b". In the root folder "a" is row 1.
    std::vector<EditDataViewController::TableItem> items{L("Leave in Current Folder")};
    std::vector<platform::UIImagePtr> images{imageBlank24};
    std::vector<std::string> targets{""};
    if (!rootFolder) {
        items.emplace_back(L("Up a Folder"));
        images.push_back(imageUpFolder);
        targets.push_back("..");
    }
    for (const auto& item : currentDirectory_) {
        if (!item->isDirectory) continue;
        const EntryRef ref = refOf(*item);
        if (leaveOut && ref.name == leaveOut->name) continue;
        // A marked folder can't be a destination for its own batch. Both the current mark and the
        // entries given are checked.
        if (multi && (item->selected || std::any_of(entries.begin(), entries.end(),
                                                    [&](const EntryRef& e) { return e.name == ref.name && e.isFolder; })))
            continue;
        items.emplace_back(ref.name);
        images.push_back(imageFolderForMoveFiles);
        targets.push_back(ref.name);
    }
    auto weak = weakSelf();
    auto list = EditDataViewController::initWithTitle(
        title, items, 0, label, "EditDataView", [weak, entries, targets](EditDataViewController& editor) {
            auto self = weak.lock();
            if (!self) return;
            const int row = editor.rowSelected;
            // Row 0 is "Leave in Current Folder", so it ends without a move, as does a row outside
            // the list.
            if (row <= 0 || row >= static_cast<int>(targets.size())) return;
            self->doMoveFile(entries, targets[static_cast<std::size_t>(row)]);
        });
    list->tableItemsAreStrings = true;
    list->doSelectorOnChange = false;
    list->tableItemImages = images;
    list->wasMultiselect = multi;
    pushScreen(list);
}

// A move is a rename to a path relative to the working directory: "a.txt" moved to ".." becomes
// "../a.txt". Only FTP has it, and entries that have since left the listing are dropped.
void DirViewer::doMoveFile(const std::vector<EntryRef>& entries, const std::string& target) {
    if (!ftp_) return;
    std::vector<std::pair<std::string, std::string>> renames;
    for (const auto& ref : entries)
        if (findEntry(ref)) renames.push_back({ref.name, target + "/" + ref.name});
    if (renames.empty()) return;
    // The single call is used only if one entry was asked for. If three were marked and one is
    // left, that one still goes through the batch call.
    if (renames.size() == 1 && entries.size() == 1)
        ftp_->renameFile(renames[0].first, renames[0].second, currentWorkingDirectory_, true);
    else ftp_->renameFileBatch(renames, currentWorkingDirectory_, true);
    showWorkingTextToolbar();
    deselectSelectedRow();
    deselectCheckedRow();
}

// Permissions

void DirViewer::showChmod(const std::vector<EntryRef>& entries) {
    if (entries.empty()) return;
    const DirItemPtr first = findEntry(entries.front());
    if (!first) return;
    auto editor = std::make_shared<ChmodViewController>("ChmodView");
    // One entry outside multi-select is shown by name. Otherwise the heading is a count, so one
    // marked entry reads "1 File" and three read "3 Files".
    editor->name = entries.size() == 1 && !inMultiSelect()
                       ? entries.front().name
                       : std::to_string(entries.size()) + " " + (entries.size() == 1 ? L("File") : L("Files"));
    editor->owner = first->owner;
    editor->group = first->group;
    editor->attribIn = first->attrib;
    auto weak = weakSelf();
    editor->setDoneTarget([weak, entries](ChmodViewController& e) {
        if (auto self = weak.lock()) self->doChmod(entries, e);
    });
    pushScreen(editor);
}

// Gives the same permissions to each entry still listed. SFTP takes full paths with the numeric
// form from attribInt, FTP takes bare names with attributes.
void DirViewer::doChmod(const std::vector<EntryRef>& entries, const ChmodViewController& editor) {
    std::vector<std::string> names;
    for (const auto& ref : entries)
        if (findEntry(ref)) names.push_back(ref.name);
    if (names.empty()) return;
    if (sftp_) {
        std::deque<SFTPWrapper::PermissionRecord> records;
        for (const auto& name : names) records.push_back({pathOf(name), editor.attribInt()});
        if (records.size() == 1)
            runSFTPChange([record = records.front()](SFTPWrapper& c) { c.changePermissions(record); });
        else runSFTPChange([records](SFTPWrapper& c) { c.changePermissionsBatch(records); });
    } else if (ftp_) {
        if (names.size() == 1) ftp_->chmodFile(names.front(), currentWorkingDirectory_, editor.attributes());
        else ftp_->chmodFileBatch(names, currentWorkingDirectory_, editor.attributes());
    }
    showWorkingToolbar();
    deselectSelectedRow();
}

// Raw command

void DirViewer::showRawPrompt(const std::string& text) {
    // The text the prompt opens with is captured as well, because doRawCommand compares it with
    // what was sent to find the part typed in front.
    auto weak = weakSelf();
    auto prompt = TextPromptViewer::initWithTitle(L("FTP Command"), text, L("Send Raw FTP Command:"), "TextPromptView",
                                                  [weak, text](TextPromptViewer& p) {
                                                      if (auto self = weak.lock()) self->doRawCommand(text, p.filename()->text());
                                                  });
    prompt->currentDirectory = shownNameList();
    prompt->extraMessage = L("Advanced!  You will need to know some details about the FTP protocol to use this feature.  "
                             "Touch ? for help.");
    prompt->extraInfo = std::string("http://") + kProductWebSiteHost + "/help-raw.php";
    pushScreen(prompt);
}

void DirViewer::doRawCommand(const std::string& opened, const std::string& typed) {
    // A prompt opened empty (the folder menu's first raw command) ends every text: it is kept too.
    if (opened.empty() || (typed.size() >= opened.size() && myEndsWith(typed, opened))) {
        // Keeps what was typed ahead of the opening text. Opened with "a.txt" and sent as "DELE
        // a.txt", it takes the first 10 - 5 = 5 characters and trims them to "DELE", which the
        // next row menu puts before its entry's name. The size test above keeps the subtraction
        // from wrapping.
        rawPrefix = myTrimWS(typed.substr(0, typed.size() - opened.size()));
        rawLast = typed;
    }
    if (ftp_ && !typed.empty()) {
        ftp_->doRawFTPCommand(typed, currentWorkingDirectory_);
        showWorkingTextToolbar();
    }
    deselectSelectedRow();
}

// Downloads and opening

void DirViewer::clickDownloadBtn() {
    const DirItemPtr item = checkedItem_;
    // The entry must still have a row, not just be remembered, before a job is queued for it.
    if (!item || !checkedRow()) return;
    const std::string name = item->name().value_or("");
    if (!item->isDirectory) {
        queueJob(TransferAction::Download, name, currentWorkingDirectory_, entrySize(*item), "", false, true);
    } else if (ftp_) {
        // For "img" inside "pub", the FTP job gets the path of "img" itself, while the SFTP job
        // below gets "pub". Folder jobs carry size 0.
        queueJob(TransferAction::FolderDownload, name, pathOf(name), 0, "", false, true);
    } else {
        // The SFTP folder job appends the name to its parent folder.
        queueJob(TransferAction::FolderDownload, name, currentWorkingDirectory_, 0, "", false, true);
    }
}

void DirViewer::clickEditBtn() {
    const DirItemPtr item = checkedItem_;
    if (!item || !checkedRow() || item->isDirectory) return;
    // Without a limit, or with a size up to and including it, the file opens whole. Only a larger
    // one leads to the head or tail question.
    const auto limit = openSizeLimit(*item, isiPad(), isRetinaDisplay(), isFasterDevice());
    // Partial views exist only in the FTP engine: over SFTP a large file opens whole.
    if (sftp_ || !limit || entrySize(*item) <= *limit) return openChecked(std::nullopt);
    headTailTarget_ = refOf(*item);
    menuHeadTail_ = std::make_shared<platform::UIActionSheet>(
        L("The Full File is Too Big to Edit"), this, L("Cancel"), "",
        std::vector<std::string>{L("View Beginning (Head)"), L("View End (Tail)")});
    showSystemSheet(menuHeadTail_, navigationItem().rightBarButtonItem().get());
}

void DirViewer::headTailChoice(int index) {
    const std::optional<EntryRef> target = headTailTarget_;
    headTailTarget_.reset();
    // openChecked acts on checkedItem_, so the file asked about must still be listed and still be
    // the checked one. Otherwise the answer is dropped and only the selection is cleared.
    if (target && (index == 0 || index == 1) && findEntry(*target) && findEntry(*target) == checkedItem_)
        openChecked(index == 0);
    deselectSelectedRow();
}

// head has three states: empty opens the whole file, true its beginning, false its end. The SFTP
// branch doesn't use it, as clickEditBtn only passes an empty value there.
void DirViewer::openChecked(std::optional<bool> head) {
    const DirItemPtr item = checkedItem_;
    if (!item) return;
    const std::string name = item->name().value_or("");
    if (sftp_) {
        const std::string path = pathOf(name);
        // Copied into a local so that the task carries its own path and folder and needn't read
        // the browser's members when it runs.
        const std::optional<std::string> localFolder = currentLocalFolder;
        runSFTP([path, localFolder](SFTPWrapper& c) {
            c.setupToDownloadThisFile(path, "", true, localFolder);
            c.downloadFile();
        });
        showWorkingTextToolbar();
        return;
    }
    if (!ftp_) return;
    const bool partialHead = head.value_or(false);
    // has_value must be tested first: an empty head means the whole file, and only an explicit
    // false means the tail.
    const bool partialTail = head.has_value() && !*head;
    ftp_->downloadFile(name, entrySize(*item), currentWorkingDirectory_, partialHead, partialTail, 0);
    showWorkingToolbar();
}

void DirViewer::clickUnZip() { downloadAndUnpack(true); }

void DirViewer::clickUnTar() { downloadAndUnpack(false); }

// The queued job is the same for both kinds of archive; zip only chooses which explanation is
// shown. That text appears once per kind, as its key is set to "1" before the alert.
void DirViewer::downloadAndUnpack(bool zip) {
    const DirItemPtr item = checkedItem_;
    if (!item || !checkedRow()) return;
    queueJob(TransferAction::Download, item->name().value_or(""), currentWorkingDirectory_, entrySize(*item), "", true,
             true);
    const char* key = zip ? kShownUnZipMessageKey : kShownUnTarMessageKey;
    if (browserSettings().stringForKey(key) == "1") return;
    browserSettings().setObject("1", key);
    if (zip)
        alert(L("Download and UnZip"),
              L("When UnZipping, the file is downloaded to \"Saved Files\" and UnZipped into a folder there."));
    else
        alert(L("Download and UnTar"),
              L("When UnTaring, the file is downloaded to \"Saved Files\" and UnTared into a folder there."));
}

}  // namespace tw
