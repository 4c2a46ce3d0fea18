/*
 * Runs the multi-select mode of a local file list and turns local files and folders into jobs on
 * the transfer queue. The selection lives in the selected flag of the folder items, which the menu
 * and the uploads read, so a method that needs it has to run before the mode is switched off and
 * the flags are cleared. The uploads meet in one method that picks the connection and adds the
 * job. A single file or a folder goes to the remote browser on top, while files of a batch go to
 * the folder of the connected server.
 */
#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "localfiles/LocalFolderViewController.h"
#include "localfiles/LocalListParts.h"
#include "localfiles/LocalStoreHooks.h"
#include "localfiles/SavedFileOperations.h"
#include "platform/Localize.h"
#include "platform/ui/UITabBarController.h"
#include "protocols/RemoteBrowserView.h"
#include "remote/BatchListView.h"
#include "remote/DirViewer.h"

namespace tw {

using platform::NSIndexPath;
using platform::UIBarButtonItem;

namespace {

constexpr int kPictureType = 1, kVideoType = 5;

// Rows with one of these flags are left unmarked by All, and an upload of the selection passes
// over them.
bool isPseudo(const DirItemInfo& item) { return item.isToiCloud || item.isToPhotoLibrary || item.isToiTunes; }

// The browser on top when it is the remote browser of a connection.
DirViewer* browserOnTop() { return dynamic_cast<DirViewer*>(remoteBrowserOnTop()); }

}  // namespace

// Selection mode

void LocalFolderViewController::clickMultiSelectOn() {
    showEditViewButton(EditButtonKind::None, true);
    clearHighlight();
    // Clears the flags in the full list rather than in folderItems_, so an entry that is absent
    // from the latter cannot bring an old mark into the new selection.
    for (const auto& item : folderItemsEverything_) item->selected = false;
    // Has to be on before editing starts, or the rows would show delete controls instead of
    // selection marks.
    tableView_->setAllowsMultipleSelectionDuringEditing(true);
    tableView_->setEditing(true, true);
    buildMultiSelectToolbar();
}

void LocalFolderViewController::buildMultiSelectToolbar() {
    MultiSelectToolbar bar = makeMultiSelectToolbar({[this] { clickMultiSelectOff(); }, [this] { clickMultiSelectAll(); },
                                                     [this] { clickMultiSelectNone(); }, [this] { clickUploadSelected(); },
                                                     [this] { clickMultiSelectAction(); }},
                                                    L(" All "));
    // Kept so that updateMultiButtons() can switch them later. Both arrive disabled, which fits
    // the empty selection the mode starts with.
    multiUploadBtn_ = bar.upload;
    multiActionBtn_ = bar.actions;
    setToolbarItems(bar.items, true);
}

void LocalFolderViewController::updateMultiButtons() {
    const bool any = anySelectedRows(folderItems_);
    // Either pointer is null until the multi-select toolbar has been built once.
    if (multiUploadBtn_) multiUploadBtn_->setEnabled(any);
    if (multiActionBtn_) multiActionBtn_->setEnabled(any);
}

void LocalFolderViewController::clickMultiSelectOff() {
    // An open action menu works on the selection that is about to be cleared, so it is cancelled
    // first.
    if (menuMultiSelActions_ && menuMultiSelActions_->isVisible()) menuMultiSelActions_->clickCancel();
    menuMultiSelActions_.reset();
    if (tableView_) tableView_->setEditing(false, true);
    for (const auto& item : folderItemsEverything_) item->selected = false;
    buildNormalToolbar();
}

// Marks the items first, then makes the table agree. The order matters because a reload drops the
// table's own row selection, so rows are selected again only after it.
void LocalFolderViewController::clickMultiSelectAll() {
    for (const auto& item : folderItems_) item->selected = !isPseudo(*item);
    reloadTableView();
    for (std::size_t i = 0; i < folderItems_.size(); ++i)
        if (folderItems_[i]->selected)
            tableView_->selectRowAtIndexPath(NSIndexPath{0, static_cast<int>(i)}, false,
                                             platform::UITableViewScrollPosition::None);
    updateMultiButtons();
}

void LocalFolderViewController::clickMultiSelectNone() {
    for (const auto& item : folderItems_) item->selected = false;
    for (const auto& path : tableView_->indexPathsForSelectedRows()) tableView_->deselectRowAtIndexPath(path, false);
    reloadTableView();
    updateMultiButtons();
}

void LocalFolderViewController::didDeselectRowAtIndexPath(platform::UITableView*, NSIndexPath path) {
    if (!inMultiSelect()) return;
    // The table has already dropped the row, so only the item's flag has to follow. A path without
    // an item is ignored.
    if (DirItemPtr item = itemAt(path)) item->selected = false;
    updateMultiButtons();
}

void LocalFolderViewController::clickMultiSelectAction() {
    if (anyMenuVisible()) return;
    const auto entries = selectedEntries();
    if (entries.empty()) return;
    // One selected picture or video is enough to offer the photo library entry. Other files in a
    // mixed selection are filtered out in multiMenuChoice().
    bool media = false;
    for (const auto& item : folderItems_)
        if (item->selected && (item->fileType() == kPictureType || item->fileType() == kVideoType)) media = true;
    constexpr int kNot = MyActionSheet::kNotOffered;
    // Entries left out below must not keep an index from an earlier menu. It could equal the index
    // another entry gets now, and multiMenuChoice() would then take the wrong branch.
    deleteButtonIndex_ = uploadButtonIndex_ = emailButtonIndex_ = moveButtonIndex_ = zipButtonIndex_ = addToButtonIndex_ = kNot;
    auto menu = MyActionSheet::initWithDelegate(this);
    // One entry gives "1 File", three give "3 Files".
    menu->addTitle(formatText(L("%i %@"), {std::to_string(entries.size()), entries.size() == 1 ? L("File") : L("Files")}));
    auto image = [](const char* name) { return MyActionSheet::imageNamedAction(name); };
    deleteButtonIndex_ = menu->addDeleteIconTitle(L("Delete"), image("action-trash.png"));
    uploadButtonIndex_ = menu->addIconTitle(L("Upload"), image("action-upload2.png"));
    if (platform::MFMailComposeViewController::canSendMail())
        emailButtonIndex_ = menu->addIconTitle(L("Email"), image("action-email.png"));
    moveButtonIndex_ = menu->addIconTitle(L("Move"), image("action-move.png"));
    zipButtonIndex_ = menu->addIconTitle(L("Add to\nZIP File"), image("action-zip.png"));
    const LocalStoreHooks& hooks = localStoreHooks();
    // The hook itself may be unset, so it is tested before it is called.
    if (media && hooks.canViewPhotoGallery && hooks.canViewPhotoGallery())
        addToButtonIndex_ = menu->addIconTitle(L("Images to\nPhoto Lib"), image("action-photolib.png"));
    menu->setCancelButtonIndex(menu->addCancel());
    menuMultiSelActions_ = menu;
    showMenu(menu, multiActionBtn_.get(), std::nullopt);
}

void LocalFolderViewController::multiMenuChoice(int index) {
    constexpr int kNot = MyActionSheet::kNotOffered;
    // An entry that was not offered holds kNotOffered, so without this test such an index would
    // match the first of them.
    if (index == kNot || index < 0) return;
    const auto entries = selectedEntries();
    if (index == deleteButtonIndex_) {
        confirmDeleteSelected();
    } else if (index == uploadButtonIndex_) {
        clickUploadSelected();
    } else if (index == emailButtonIndex_) {
        // The email has to be started before the mode is left, because leaving it clears the
        // selected flags.
        clickEmail(true);
        clickMultiSelectOff();
    } else if (index == moveButtonIndex_) {
        showMoveChooser(entries, true);
    } else if (index == zipButtonIndex_) {
        showZipChooser(entries, true);
    } else if (index == addToButtonIndex_) {
        // Splits the selected pictures and videos in two: names that stay inside the documents go
        // to the photo hook, the others are only reported. With two pictures and a text file
        // selected, at most two names are passed on.
        std::vector<std::string> names, ledOut;
        for (const auto& item : folderItems_) {
            if (!item->selected || (item->fileType() != kPictureType && item->fileType() != kVideoType)) continue;
            const std::string name = item->name().value_or("");
            (leadsOutOfDocuments(fullPath(name)) ? ledOut : names).push_back(name);
        }
        if (localStoreHooks().addPhotoBatch) localStoreHooks().addPhotoBatch(names, getPath());
        reportLedOut(ledOut);
    }
}

// Uploads

bool LocalFolderViewController::connectedToServer() const {
    FTPConnection* ftp = appServices().ftpConnection();
    SFTPWrapper* sftp = appServices().sftpConnection();
    return (ftp && ftp->fIsConnected()) || (sftp && sftp->isConnected());
}

// Chooses the connection, then adds one job to the queue. With useBrowser it is the connection of
// the remote browser on top, otherwise the one the user is connected with. Without a queue or a
// connection it returns silently, so callers check and alert beforehand.
void LocalFolderViewController::queueUpload(TransferAction action, const std::string& name, const std::string& remoteFolder,
                                            int64_t size, const std::string& localPath, bool kickstart, bool useBrowser) {
    BatchListView* queue = appServices().batchView();
    if (!queue) return;
    FTPConnection* ftp = nullptr;
    SFTPWrapper* sftp = nullptr;
    if (useBrowser) {
        if (DirViewer* browser = browserOnTop()) {
            ftp = browser->theConnection();
            sftp = browser->sftpConnection();
        }
    } else {
        // The connection the user is connected with, not merely the one the shell holds.
        ftp = appServices().ftpConnection();
        // An FTP object can exist without being connected. It is dropped here so that the SFTP
        // connection gets its turn.
        if (!ftp || !ftp->fIsConnected()) {
            ftp = nullptr;
            sftp = appServices().sftpConnection();
        }
    }
    // SFTP wins if a browser supplies both. In the other case above at most one pointer is set.
    if (sftp) queue->addBatchItemAction(action, name, remoteFolder, size, sftp, localPath, false, kickstart);
    else if (ftp) queue->addBatchItemAction(action, name, remoteFolder, size, ftp, localPath, false, kickstart);
}

// Returns the remote folder for a batch, or nothing after showing the alert, so callers simply
// stop on an empty result.
std::optional<std::string> LocalFolderViewController::connectedFolder() {
    if (!connectedToServer()) {
        alert(L("Not Connected"), L("Connect to a Server and browse to the folder where you want the files to be "
                                    "uploaded.\n\nThen choose the menu item again."));
        return std::nullopt;
    }
    // The connected one's folder, even while the user browses another server.
    FTPConnection* ftp = appServices().ftpConnection();
    // FTP is asked first, as in queueUpload(), so that folder and connection belong together. If
    // FTP is not connected, the check above has proved that the SFTP pointer is set and connected.
    return ftp && ftp->fIsConnected() ? ftp->cwd() : appServices().sftpConnection()->dir;
}

void LocalFolderViewController::clickUpload(bool fromButton) {
    DirItemPtr item = chosenItem();
    if (!item) return;
    DirViewer* browser = browserOnTop();
    if (!connectedToServer() || !browser) {
        alert(L("Not Connected"), L("Connect to a Server and browse to the folder where you want the file to be "
                                    "uploaded.\n\nThen touch Upload again."));
        return;
    }
    const std::string name = item->name().value_or("");
    const std::string path = fullPath(name);
    // Only a tap on the button asks about unsaved edits. The answers below call this method again
    // with false, which keeps the question from coming up twice.
    if (fromButton && appServices().editingThisFileUnsaved(path)) {
        // The answer comes later, when this controller may be gone, so the block holds only a weak
        // reference.
        auto weak = weakSelf();
        auto question = UIAlertViewBlock::alertWithTitle(
            L("Unsaved Changes"), L("Save changes in the text editor before uploading?"), L("Cancel"),
            {L("Save Changes & Upload"), L("Upload Old File")}, [weak, path](int index) {
                auto self = weak.lock();
                if (!self) return;
                self->alertForceSave_.reset();
                // Index 0 is Cancel and does nothing, 1 saves before uploading, and 2 uploads the
                // file as it is on disk.
                if (index == 1) {
                    appServices().editingThisFileForceSave(path);
                    self->loadFolderData();  // the size changed
                    self->clickUpload(false);
                } else if (index == 2) {
                    self->clickUpload(false);
                }
            });
        alertForceSave_ = question;
        showOnMainThread(question);
        return;
    }
    queueUpload(TransferAction::Upload, name, browser->folderForTransfers(), entrySizeValue(*item), path, true, true);
}

// Queues the files without kickstart and starts the queue once after the loop. Folders are handed
// to uploadFolder(), which gets the shared list so that names leading out of the documents are
// reported together at the end.
void LocalFolderViewController::clickUploadSelected() {
    const std::optional<std::string> remote = connectedFolder();
    if (!remote) return;
    std::vector<std::string> ledOut;
    for (const auto& item : folderItems_) {
        if (!item->selected || isPseudo(*item)) continue;
        const std::string name = item->name().value_or("");
        if (leadsOutOfDocuments(std::filesystem::path(getPath()) / name)) ledOut.push_back(name);
        else if (item->isDirectory) uploadFolder(name, &ledOut);
        else queueUpload(TransferAction::UploadUnlessSameSize, name, *remote, entrySizeValue(*item), fullPath(name), false, false);
    }
    if (BatchListView* queue = appServices().batchView()) queue->startAlwaysIfNoneInProgress();
    // Must follow the loop, which reads the flags this call clears.
    clickMultiSelectOff();
    reportLedOut(ledOut);
}

void LocalFolderViewController::uploadAll(bool withFolders) {
    const std::optional<std::string> remote = connectedFolder();
    if (!remote) return;
    // Loops over a copy of the list, so a change to folderItems_ while jobs are being queued does
    // not disturb the iteration.
    const DirItemList shown = folderItems_;
    std::vector<std::string> ledOut;
    for (const auto& item : shown) {
        const std::string name = item->name().value_or("");
        if (!isPseudo(*item) && leadsOutOfDocuments(std::filesystem::path(getPath()) / name)) {
            ledOut.push_back(name);
            continue;
        }
        // Folders are skipped without a message unless withFolders is set.
        if (!item->isDirectory)
            queueUpload(TransferAction::UploadUnlessSameSize, name, *remote, entrySizeValue(*item), fullPath(name), false, false);
        else if (withFolders && !isPseudo(*item))
            uploadFolder(name, &ledOut);
    }
    if (BatchListView* queue = appServices().batchView()) queue->startAlwaysIfNoneInProgress();
    reportLedOut(ledOut);
}

// Expands one folder into jobs and queues each of them for the browser on top. A caller that
// handles several folders passes ledOut and reports it itself; with null the names are collected
// and reported here.
void LocalFolderViewController::uploadFolder(const std::string& relativePath, std::vector<std::string>* ledOut) {
    DirViewer* browser = browserOnTop();
    if (!connectedToServer() || !browser) {
        alert(L("Not Connected"), L("Connect to an FTP Server and browse to the place where you want the folder to be "
                                    "uploaded.\n\nThen pick to Upload again."));
        return;
    }
    std::vector<std::string> own;
    for (const auto& job : folderUploadJobs(getPath(), relativePath, browser->folderForTransfers(), ledOut ? ledOut : &own))
        queueUpload(job.action, job.filename, job.path, job.size, job.localpath, true, true);
    reportLedOut(own);
}

}  // namespace tw
