/*
 * Runs the commands that concern a whole remote folder or a set of marked entries: sorting,
 * creating files and folders, and deleting or downloading in bulk. The click methods build a menu
 * and record the index of its buttons, and the choice methods compare the picked index with those
 * records, so a menu has to be opened before its choice can be read. In multi-select mode the
 * marks live in the listing's items, and markedEntries collects them for the batch commands.
 * Deletions ask first and work on a list fixed when the question was put. FTP and SFTP take
 * separate branches.
 */
#include <algorithm>
#include <filesystem>

#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TextPromptViewer.h"
#include "_SharedCode/TransferQueueServices.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "platform/Localize.h"
#include "platform/UserDefaults.h"
#include "remote/DirViewer.h"

namespace tw {

using platform::UIBarButtonItem;

namespace {

// Only exactly one gives the singular: 1 becomes "1 File", while 0 and 3 become "0 Files" and "3
// Files".
std::string countTitle(std::size_t count) {
    return std::to_string(count) + " " + (count == 1 ? L("File") : L("Files"));
}

}  // namespace

// The browser is the delegate, so a pick ends up in actionSheetClickedButtonAtIndex. That compares
// pointers, so the caller has to store the menu in its member.
std::shared_ptr<MyActionSheet> DirViewer::newMenu(const std::string& title) {
    auto menu = MyActionSheet::initWithDelegate(this);
    menu->addTitle(title);
    return menu;
}

// Sort

void DirViewer::clickSort() {
    if (anyMenuVisible()) return;
    menuSort_ = std::make_shared<platform::UIActionSheet>(
        L("Sort Folder"), this, L("Cancel"), "",
        std::vector<std::string>{sortMenuTitle(0, sortColumn_, descending_), sortMenuTitle(1, sortColumn_, descending_),
                                 sortMenuTitle(2, sortColumn_, descending_)});
    showSystemSheet(menuSort_, sortBtn_.get());
}

void DirViewer::sortChoice(int index) {
    // A cancelled sheet arrives as -1 and leaves the order as it is; 0 to 2 are the three columns
    // offered by clickSort.
    if (index < 0 || index > 2) return;
    // Cleared before the sort, while the checked entry is still at the row where its mark was
    // drawn.
    deselectCheckedRow();
    sortByDataColumn(index);
    reloadTableView();
}

// Folder commands

void DirViewer::clickMenuBtn() {
    if (anyMenuVisible()) return;
    // An anonymous FTP login gets a sheet with just a Close button. The test doesn't apply to
    // SFTP.
    if (ftp_ && anonymousLogin()) {
        menuAnonymous_ = std::make_shared<platform::UIActionSheet>(L("Anonymous Login; No Menu Commands"), this, L("Close"));
        showSystemSheet(menuAnonymous_, moreBtn_.get());
        return;
    }
    auto menu = newMenu(L("Server Folder Commands"));
    // clickMultiSelectAction stores its delete button in the same member. This works because each
    // menu sets it again on opening.
    deleteButtonIndex_ = menu->addDeleteIconTitle(L("Delete\nAll Files"), MyActionSheet::imageNamedAction("action-trash.png"));
    downloadAllButtonIndex_ =
        menu->addIconTitle(L("Download\nAll Files"), MyActionSheet::imageNamedAction("action-download2.png"));
    downloadAllAllButtonIndex_ =
        menu->addIconTitle(L("Download All\nFiles & Folders"), MyActionSheet::imageNamedAction("action-download2.png"));
    createFileButtonIndex_ = menu->addIconTitle(L("Create File"), MyActionSheet::imageNamedAction("action-add2.png"));
    createFolderButtonIndex_ = menu->addIconTitle(L("Create Folder"), MyActionSheet::imageNamedAction("action-add-dir.png"));
    uploadPictureButtonIndex_ = menu->addIconTitle(hasVideoMedia_ ? L("Upload\nPicture/Video") : L("Upload Picture"),
                                                   MyActionSheet::imageNamedAction("action-camera.png"));
    // The row menu shares this member. Without the reset its old index could match a button here
    // when the raw command is not offered.
    rawBtnIndex_ = -1;
    if (ftp_ && browserSettings().stringForKey(kRawMenuOptionKey) == "1")
        rawBtnIndex_ = menu->addIconTitle(L("Raw FTP Command"), MyActionSheet::imageNamedAction("action-raw.png"));
    menu->setCancelButtonIndex(menu->addCancel());
    menuFolderActions_ = menu;
    showMenu(menu, moreBtn_.get(), std::nullopt);
}

void DirViewer::folderMenuChoice(int index) {
    if (index == deleteButtonIndex_) confirmDeleteAllFiles();
    else if (index == downloadAllButtonIndex_) queueAllFiles(false);
    else if (index == downloadAllAllButtonIndex_) queueAllFiles(true);
    else if (index == createFileButtonIndex_) showCreatePrompt(false);
    else if (index == createFolderButtonIndex_) showCreatePrompt(true);
    else if (index == uploadPictureButtonIndex_) uploadChoice();
    else if (index == rawBtnIndex_) showRawPrompt(rawLast);
    else deselectSelectedRow();
}

void DirViewer::confirmDeleteAllFiles() {
    // The question counts these files; the answer deletes exactly them.
    std::vector<std::string> files;
    // Only files in the shown listing are collected; subfolders and their contents are left alone.
    for (const auto& item : currentDirectory_)
        if (!item->isDirectory) files.push_back(item->name().value_or(""));
    std::string message = L("This will delete %i files in the folder!  Continue?");
    message.replace(message.find("%i"), 2, std::to_string(files.size()));
    auto weak = weakSelf();
    showOnMainThread(UIAlertViewBlock::alertWithTitle(
        L("Confirm Delete All Files"), message, L("Cancel"), {L("Delete All")}, [weak, files](int index) {
            auto self = weak.lock();
            if (!self) return;
            // With no files the question still appears, with a count of 0, but confirming it sends
            // nothing. afterAlert runs whatever the answer.
            if (index == 1 && !files.empty()) {
                if (self->ftp_) {
                    self->ftp_->deleteFileBatch(files, self->currentWorkingDirectory_, false);
                } else {
                    std::deque<std::string> paths;
                    // FTP takes the bare names with the working directory, while SFTP needs a full
                    // path for each file.
                    for (const auto& name : files) paths.push_back(self->pathOf(name));
                    self->runSFTPChange([paths](SFTPWrapper& c) { c.deleteFileBatch(paths); });
                }
                self->showWorkingTextToolbar();
            }
            self->afterAlert();
        }));
}

// Queues one entry with the path form its engine expects. For "img" inside "pub", SFTP gets "pub"
// and FTP the path of "img". A file job also carries the current local folder, or an empty string
// if there is none.
void DirViewer::queueFolderOrFile(const DirItemInfo& item) {
    const std::string name = item.name().value_or("");
    if (!item.isDirectory) {
        queueJob(TransferAction::Download, name, currentWorkingDirectory_, entrySize(item), currentLocalFolder.value_or(""),
                 false, false);
    } else {
        // Over SFTP the folder job appends the name to its parent folder.
        queueJob(TransferAction::FolderDownload, name, sftp_ ? currentWorkingDirectory_ : pathOf(name), 0, "", false,
                 true);
    }
}

// Without folders, a listing of "a.txt", "img" and "b.txt" queues two jobs; with folders it queues
// three. One start call after the loop serves them all.
void DirViewer::queueAllFiles(bool folders) {
    for (const auto& item : currentDirectory_)
        if (!item->isDirectory || folders) queueFolderOrFile(*item);
    transferQueueServices()->startAlwaysIfNoneInProgress();
}

// Create file and folder

void DirViewer::showCreatePrompt(bool folder) {
    // The same prompt serves files and folders. The flag is captured by value because the answer
    // comes after this method has returned.
    auto weak = weakSelf();
    auto prompt = TextPromptViewer::initWithTitle(
        folder ? L("Create Directory") : L("Create File"), "", folder ? L("New Directory Name:") : L("New File Name:"),
        "TextPromptView", [weak, folder](TextPromptViewer& p) {
            auto self = weak.lock();
            if (!self) return;
            if (folder) self->doCreateDirectory(p.filename()->text());
            else self->doCreateFile(p.filename()->text());
        });
    prompt->currentDirectory = shownNameList();
    pushScreen(prompt);
}

void DirViewer::doCreateFile(const std::string& name) {
    // The name is checked before anything is written or sent, so a refused or used name leaves no
    // trace.
    if (refuseName(name) || filenameAlreadyInUse(name)) return;
    // The new file holds a single blank and is not empty. FTP is handed this text directly, while
    // SFTP uploads from a local file that has to be written first.
    const std::string oneBlank = " ";
    if (sftp_) {
        // A folder of its own: another upload of the same name cannot overwrite this copy.
        const auto folder = makePrivateTempFolder(globalTempPath.empty() ? std::filesystem::temp_directory_path().string()
                                                                         : globalTempPath);
        // Either step can fail: no private folder, or no usable local path for the name. Both end
        // in the same alert, before anything goes to the server.
        const auto local = folder ? localPathInFolder(*folder, name) : std::nullopt;
        if (!local) return alert(L("Error"), L("The file could not be written."));
        if (!writeFileAtomically(*local, oneBlank)) return alert(L("Error"), L("The file could not be written."));
        // The folder is noted for later cleanup and not removed here, because the upload task
        // still has to read the file in it.
        tempFilesToCleanup.push_back(*folder);
        const std::string remote = pathOf(name);
        // The local path is copied into the task, since the variable is gone once this method
        // returns.
        runSFTP([local = *local, remote](SFTPWrapper& c) {
            c.setupToUploadThisFile(local, remote);
            c.uploadFile();
        });
    } else if (ftp_) {
        ftp_->uploadFile(name, oneBlank, currentWorkingDirectory_, true);
    }
    showWorkingTextToolbar();
    deselectSelectedRow();
}

void DirViewer::doCreateDirectory(const std::string& name) {
    if (refuseName(name) || filenameAlreadyInUse(name)) return;
    if (sftp_) {
        // The browser's path already starts with the address's folder, like every SFTP path here
        // relative to the login folder: joining that folder again would ask for "t1/t1/name".
        const std::string path = (std::filesystem::path(currentWorkingDirectory_) / name).lexically_normal().string();
        runSFTP([path](SFTPWrapper& c) { c.createDirectory(path); });
    } else if (ftp_) {
        ftp_->makeDirectory(name, currentWorkingDirectory_);
        showWorkingTextToolbar();
    }
    deselectSelectedRow();
}

// Multi-select

void DirViewer::clickMultiSelectOn() {
    showEditSaveButton(static_cast<int>(FileButton::None), true);
    deselectCheckedRow();
    // Marks left from an earlier round would otherwise count as chosen, since the batch commands
    // read them and not the table's selection.
    for (const auto& item : currentDirectory_) item->selected = false;
    tableView_->setAllowsMultipleSelectionDuringEditing(true);
    tableView_->setEditing(true, true);
    setEditing(true, true);
    auto done = UIBarButtonItem::withSystemItem(platform::UIBarButtonSystemItemDone,
                                                [this](UIBarButtonItem*) { clickMultiSelectOff(); });
    auto all = UIBarButtonItem::withTitle(" All ", platform::UIBarButtonItemStyle::Bordered,
                                          [this](UIBarButtonItem*) { clickMultiSelectAll(); });
    all->setAccessibilityLabel(L("Select All"));
    auto none = UIBarButtonItem::withTitle(L("None"), platform::UIBarButtonItemStyle::Bordered,
                                           [this](UIBarButtonItem*) { clickMultiSelectNone(); });
    none->setAccessibilityLabel(L("Deselect All"));
    multiDownloadBtn_ = imageItem("downloads.png", L("Download Selected"), [this] { clickDownloadSelected(); });
    multiActionBtn_ = imageItem(osVersionIsAtLeast(7) ? "ios7-foldermenu2.png" : "multi-action.png",
                                L("Actions for Selected Files"), [this] { clickMultiSelectAction(); });
    // Nothing is marked yet, so both start disabled; updateMultiSelectButtons switches them on
    // with the first mark.
    multiDownloadBtn_->setEnabled(false);
    multiActionBtn_->setEnabled(false);
    auto flex = [] { return UIBarButtonItem::flexibleSpace(); };
    setToolbarItems({done, flex(), all, none, flex(), flex(), multiDownloadBtn_, UIBarButtonItem::fixedSpace(12),
                     multiActionBtn_},
                    true);
    currentToolbar_ = -99;
}

void DirViewer::clickMultiSelectOff() {
    // An open actions menu is cancelled before the mode ends. When multiMenuChoice leads here, the
    // menu has already been taken out of its member and there is nothing to cancel.
    if (menuMultiSelActions_ && menuMultiSelActions_->isVisible()) menuMultiSelActions_->clickCancel();
    tableView_->setEditing(false, true);
    setEditing(false, true);
    // After a multi-select action the FTP browser stays busy until its operation is over.
    if (ftp_) showAppropriateToolbar();
    else showDirToolbar();
}

// Returns the marked entries in the order shown. The result shares the items with the listing, so
// callers that act later turn them into EntryRef values first.
std::vector<DirItemPtr> DirViewer::markedEntries() const {
    std::vector<DirItemPtr> marked;
    for (const auto& item : currentDirectory_)
        if (item->selected) marked.push_back(item);
    return marked;
}

void DirViewer::updateMultiSelectButtons() {
    const bool any = !markedEntries().empty();
    // The buttons are created by clickMultiSelectOn, so they may not exist yet.
    if (multiDownloadBtn_) multiDownloadBtn_->setEnabled(any);
    if (multiActionBtn_) multiActionBtn_->setEnabled(any);
}

void DirViewer::clickMultiSelectAll() {
    // Pseudo entries are left unmarked, so that select-all can't bring them into a batch download,
    // move or delete.
    for (const auto& item : currentDirectory_) item->selected = !isPseudoEntry(*item);
    reloadTableView();
    // The rows are selected after the reload, because reloading a table view drops its selection.
    // The index in the listing is the row number, so item 2 is row 2.
    for (std::size_t i = 0; i < currentDirectory_.size(); ++i)
        if (currentDirectory_[i]->selected)
            tableView_->selectRowAtIndexPath(platform::NSIndexPath{0, static_cast<int>(i)}, false,
                                             platform::UITableViewScrollPosition::None);
    updateMultiSelectButtons();
}

// Clears the marks before the button update, which counts them and so disables both buttons.
void DirViewer::clickMultiSelectNone() {
    for (const auto& item : currentDirectory_) item->selected = false;
    deselectSelectedRow();
    reloadTableView();
    updateMultiSelectButtons();
}

// Leaves multi-select on, as the toolbar button calls it directly. From the menu, multiMenuChoice
// ends the mode afterwards.
void DirViewer::clickDownloadSelected() {
    for (const auto& item : markedEntries()) queueFolderOrFile(*item);
    transferQueueServices()->startAlwaysIfNoneInProgress();
}

void DirViewer::clickMultiSelectAction() {
    if (anyMenuVisible()) return;
    const auto marked = markedEntries();
    if (marked.empty()) return;
    auto menu = newMenu(countTitle(marked.size()));
    deleteButtonIndex_ = menu->addDeleteIconTitle(L("Delete"), MyActionSheet::imageNamedAction("action-trash.png"));
    downloadButtonIndex_ = menu->addIconTitle(L("Download"), MyActionSheet::imageNamedAction("action-download2.png"));
    // Move is added for FTP only, and permissions only where they can be changed. -1 keeps an
    // index from an earlier opening from matching.
    moveButtonIndex_ = chmodButtonIndex_ = -1;
    if (ftp_) moveButtonIndex_ = menu->addIconTitle(L("Move"), MyActionSheet::imageNamedAction("action-move.png"));
    if (sftp_ || (ftp_ && ftp_->canDoChmod()))
        chmodButtonIndex_ =
            menu->addIconTitle(L("Permissions\n(CHMOD)"), MyActionSheet::imageNamedAction("action-permissions.png"));
    menu->setCancelButtonIndex(menu->addCancel());
    menuMultiSelActions_ = menu;
    showMenu(menu, multiActionBtn_.get(), std::nullopt);
}

void DirViewer::multiMenuChoice(int index) {
    std::vector<EntryRef> marked;
    // The marks are read when the choice arrives, not when the menu opened, so the choice applies
    // to what is marked now.
    for (const auto& item : markedEntries()) marked.push_back(refOf(*item));
    if (marked.empty()) return;
    if (index == deleteButtonIndex_) {
        confirmDeleteSelected();
    } else if (index == downloadButtonIndex_) {
        clickDownloadSelected();
        clickMultiSelectOff();
    } else if (index == moveButtonIndex_) {
        // Nothing is named to leave out, because the multi flag already makes showMoveList skip
        // the marked folders.
        showMoveList(countTitle(marked.size()), L("Move To..."), marked, std::nullopt, true);
    } else if (index == chmodButtonIndex_) {
        showChmod(marked);
    }
}

void DirViewer::confirmDeleteSelected() {
    // The question keeps its own list, so marks changed while it is up don't alter what gets
    // deleted.
    std::vector<EntryRef> marked;
    for (const auto& item : markedEntries()) marked.push_back(refOf(*item));
    std::string message = L("All %i selected files will be deleted.  Continue?");
    message.replace(message.find("%i"), 2, std::to_string(marked.size()));
    auto weak = weakSelf();
    showOnMainThread(UIAlertViewBlock::alertWithTitle(
        L("Delete Selected Files"), message, L("Cancel"), {L("Delete")}, [weak, marked](int index) {
            auto self = weak.lock();
            if (!self) return;
            if (index == 1) {
                // Files as file deletions, then folders as folder deletions.
                std::vector<std::string> files, folders;
                for (const auto& ref : marked)
                    if (self->findEntry(ref)) (ref.deletedAsFolder() ? folders : files).push_back(ref.name);
                if (self->ftp_) {
                    // FTP takes both lists in one call. SFTP runs one sequence, with a batch for
                    // the files and then a separate call per folder, and starts none if both lists
                    // are empty.
                    self->ftp_->deleteFileBatch(files, folders, self->currentWorkingDirectory_);
                } else if (!files.empty() || !folders.empty()) {
                    std::deque<std::string> filePaths;
                    std::vector<std::string> folderPaths;
                    for (const auto& name : files) filePaths.push_back(self->pathOf(name));
                    for (const auto& name : folders) folderPaths.push_back(self->pathOf(name));
                    self->runSFTPSequence([filePaths, folderPaths](SFTPWrapper& c) {
                        if (!filePaths.empty()) c.deleteFileBatch(filePaths);
                        for (const auto& path : folderPaths) c.deleteDirectory(path);
                    });
                }
                self->showWorkingTextToolbar();
                // The mode may have ended while the question was open, so it is switched off only
                // if still on.
                if (self->inMultiSelect()) self->clickMultiSelectOff();
            }
            self->afterAlert();
        }));
}

}  // namespace tw
