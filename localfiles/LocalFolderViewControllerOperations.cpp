/*
 * Carries out the changes a user can make to the entries of one saved-files folder: rename, copy,
 * create, move, delete, pack and unpack. Most actions come in two halves. A show or confirm method
 * builds a prompt, chooser or alert and returns at once; its callback later calls the method that
 * touches the disk. Because the folder can change between the halves, an entry travels as an
 * EntryRef value and is looked up again with findEntry before use. The disk work goes to free
 * functions whose results are turned into alerts here, and the list is then reloaded so that
 * folderItems_ matches the disk again.
 */
#include <algorithm>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/BlocksAdditions.h"
#include "_SharedCode/EditDataViewController.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/TextPromptViewer.h"
#include "_SharedCode/UIAlertViewBlock.h"
#include "localfiles/LocalFolderViewController.h"
#include "localfiles/LocalStoreHooks.h"
#include "localfiles/SavedFileOperations.h"
#include "platform/Localize.h"
#include "platform/Sandbox.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "protocols/archives/ZipArchive.h"
#include "protocols/SavedFilesLayout.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

// Values compared with fileType(). Picture and video decide what may go to the photo library, the
// ZIP value picks the archives offered as destinations, and the TAR value selects the other
// unpacking path and skips the password question.
constexpr int kPictureType = 1, kVideoType = 5, kZipType = 9, kTarType = 10;

}  // namespace

// Names

bool LocalFolderViewController::acceptName(const std::string& name) {
    // Shows the alert itself, so callers simply return on false. They call this before
    // filenameAlreadyInUse, and the short circuit of || means a bad name gives one alert, not two.
    if (isEntryName(name)) return true;
    alert(L("File Name Error"), L("A name cannot be empty, \".\" or \"..\", or contain \"/\"."));
    return false;
}

bool LocalFolderViewController::filenameAlreadyInUse(const std::string& name) {
    // The disk too: a search filter hides names that exist.
    const auto names = shownNames();
    // An exact string comparison against the list comes first; the disk is asked only when the
    // list has no match. A true result has already been reported to the user.
    const bool used = std::find(names.begin(), names.end(), name) != names.end() || entryExistsOnDisk(getPath(), name);
    if (used) alert(L("File Name Error"), L("A file with that name already exists in the folder."));
    return used;
}

// Rename and copy

void LocalFolderViewController::showRenamePrompt(const EntryRef& entry) {
    // The callback holds a weak reference, so an open prompt does not keep this screen alive. If
    // the screen has gone by the time the prompt finishes, lock() gives null and nothing is
    // renamed.
    auto weak = weakSelf();
    auto prompt = TextPromptViewer::initWithTitle(
        entry.isFolder ? L("Rename Folder") : L("Rename File"), entry.name,
        entry.isFolder ? L("Rename Folder To:") : L("Rename File To:"), "TextPromptView", [weak](TextPromptViewer& p) {
            auto self = weak.lock();
            // The pointer form of any_cast gives null instead of throwing when extraInfo holds
            // something other than an EntryRef, so the test below covers both a missing screen and
            // a missing entry.
            const auto* entry = std::any_cast<EntryRef>(&p.extraInfo);
            if (self && entry) self->doRenameFile(*entry, p.filename()->text());
        });
    // Its own name is no clash: keeping it changes nothing.
    auto names = shownNames();
    std::erase(names, entry.name);
    prompt->currentDirectory = names;
    // Travels with the prompt and is read back in the callback above, which is how doRenameFile
    // learns which entry was meant.
    prompt->extraInfo = entry;
    pushScreen(prompt);
}

// Works on the entry as it is now, not as it was when the prompt opened. The checks run from quiet
// to loud: a vanished entry or an unchanged name ends without a word, and then an unusable or
// taken name raises an alert.
void LocalFolderViewController::doRenameFile(const EntryRef& entry, const std::string& newName) {
    // findEntry needs a filled list, and the list may have been emptied while the prompt was on
    // screen.
    if (folderItems_.empty()) loadFolderData();
    // The unchanged name must be caught before filenameAlreadyInUse, which would find the entry
    // itself and report a clash. Keeping "a.txt" as "a.txt" therefore ends here silently.
    if (!findEntry(entry) || newName == entry.name) return;
    if (!acceptName(newName) || filenameAlreadyInUse(newName)) return;
    reportSavedFileError(renameSavedEntry(getPath(), entry.name, newName), entry.name);
    afterChange();
}

void LocalFolderViewController::showCopyPrompt(const EntryRef& entry) {
    // Same shape as the rename prompt: weak reference, entry carried in extraInfo, and the list of
    // names handed over for the prompt to compare with.
    auto weak = weakSelf();
    auto prompt = TextPromptViewer::initWithTitle(L("Copy File"), entry.name, L("Copy File To:"), "TextPromptView",
                                                  [weak](TextPromptViewer& p) {
                                                      auto self = weak.lock();
                                                      const auto* entry = std::any_cast<EntryRef>(&p.extraInfo);
                                                      if (self && entry) self->doCopyFile(*entry, p.filename()->text());
                                                  });
    // Its own name is no clash: keeping it changes nothing.
    auto names = shownNames();
    std::erase(names, entry.name);
    prompt->currentDirectory = names;
    prompt->extraInfo = entry;
    pushScreen(prompt);
}

// Copies a single file within this folder. A folder is refused here as well as a vanished entry,
// and an unchanged name counts as a change of mind, not as a clash.
void LocalFolderViewController::doCopyFile(const EntryRef& entry, const std::string& newName) {
    if (folderItems_.empty()) loadFolderData();
    if (!findEntry(entry) || entry.isFolder || newName == entry.name) return;
    if (!acceptName(newName) || filenameAlreadyInUse(newName)) return;
    // The documents folder goes along as a further argument, as it does for moving, packing and
    // unpacking. The error is reported under the source's name, not the new one.
    reportSavedFileError(copySavedFile(getPath(), entry.name, newName, platform::Sandbox::documents()), entry.name);
    afterChange();
}

// New file and folder

void LocalFolderViewController::showCreateFilePrompt() {
    auto weak = weakSelf();
    auto prompt = TextPromptViewer::initWithTitle(L("Create File"), "", L("New File Name:"), "TextPromptView",
                                                  [weak](TextPromptViewer& p) {
                                                      if (auto self = weak.lock()) self->doCreateFile(p.filename()->text());
                                                  });
    // Nothing is taken out of the names here, unlike for rename and copy: a new file has no
    // earlier name of its own that could be kept.
    prompt->currentDirectory = shownNames();
    pushScreen(prompt);
}

// No entry is looked up, since none exists yet. The list is reloaded even when creating fails, so
// it shows what is really on disk.
void LocalFolderViewController::doCreateFile(const std::string& name) {
    if (!acceptName(name) || filenameAlreadyInUse(name)) return;
    reportSavedFileError(createSavedFile(getPath(), name), name);
    loadFolderData();
}

void LocalFolderViewController::showCreateDirectoryPrompt() {
    auto weak = weakSelf();
    auto prompt = TextPromptViewer::initWithTitle(L("Create Directory"), "", L("New Directory Name:"), "TextPromptView",
                                                  [weak](TextPromptViewer& p) {
                                                      if (auto self = weak.lock()) self->doCreateDirectory(p.filename()->text());
                                                  });
    prompt->currentDirectory = shownNames();
    pushScreen(prompt);
}

void LocalFolderViewController::doCreateDirectory(const std::string& name) {
    // Folder names follow a different rule from acceptName. The alert forbids a leading "/" and
    // "." or ".." parts but, unlike the one for files, does not forbid a "/" further inside.
    if (!isFolderPathName(name)) {
        alert(L("File Name Error"), L("A folder name cannot be empty, start with \"/\" or contain \".\" or \"..\" parts."));
        return;
    }
    if (filenameAlreadyInUse(name)) return;
    // The name can still be refused here after passing both checks above, so the errors are turned
    // into the same texts the checks use. A taken name and a kept name read alike to the user.
    // Results without a case of their own pass without an alert.
    switch (createSavedFolder(getPath(), name)) {
        case SavedFileError::NameTaken:
        case SavedFileError::KeptName:
            alert(L("File Name Error"), L("A file with that name already exists in the folder."));
            break;
        case SavedFileError::BadName:
            alert(L("File Name Error"), L("A folder name cannot be empty, start with \"/\" or contain \".\" or \"..\" parts."));
            break;
        case SavedFileError::LeadsOut: reportSavedFileError(SavedFileError::LeadsOut, name); break;
        default: break;
    }
    loadFolderData();
}

// Move

void LocalFolderViewController::showMoveChooser(const std::vector<EntryRef>& entries, bool multi) {
    // entries.front() is read below without a further check, so an empty list has to stop here.
    if (entries.empty()) return;
    // rows, images and targets run in parallel: the chosen row number indexes targets, so each
    // added row needs a push to all three. Below the root, with folders A and B, the rows are 0
    // cancel, 1 up, 2 A, 3 B, and choosing row 2 yields targets[2], which is A.
    std::vector<EditDataViewController::TableItem> rows{L("Cancel, Don't Move")};
    std::vector<platform::UIImagePtr> images{imageBlank24};
    std::vector<MoveTarget> targets{{MoveTarget::Cancel, ""}};
    // The root has no folder above it to offer, so there the folders start at row 1.
    if (!reallyIsRootFolder_) {
        rows.emplace_back(L("Up a Folder"));
        images.push_back(imageUpFolder);
        targets.push_back({MoveTarget::UpAFolder, ""});
    }
    const bool oneFile = !multi && !entries.front().isFolder;
    const DirItemPtr first = findEntry(entries.front());
    // Only used to decide whether the photo library is offered. An entry that is no longer found
    // gets 0, which matches neither pictures nor videos.
    const int type = first ? first->fileType() : 0;
    for (const auto& item : folderItems_) {
        if (!item->isDirectory) continue;
        const std::string name = item->name().value_or("");
        // Starts as a real folder and is changed when the item is one of the three special
        // entries, which stand in the list as directories but lead elsewhere.
        MoveTarget target{MoveTarget::Folder, name};
        if (item->isToiTunes) target.kind = MoveTarget::iTunes;
        else if (item->isToPhotoLibrary) target.kind = MoveTarget::PhotoLibrary;
        else if (item->isToiCloud) target.kind = MoveTarget::Cloud;
        // Special entries take single files or a multiple selection, but not a single folder; the
        // last branch below relies on this flag.
        const bool pseudo = target.kind != MoveTarget::Folder;
        if (multi) {
            // A selected folder is itself among the things being moved, so it cannot also be the
            // destination.
            if (item->selected) continue;
        } else if (oneFile) {
            // One file can go to any folder listed, but to the photo library only if it is a
            // picture or video. With a multiple selection the library is offered regardless, and
            // doMoveFile sorts out the unsuitable entries one by one.
            if (target.kind == MoveTarget::PhotoLibrary && type != kPictureType && type != kVideoType) continue;
        } else if (pseudo || name == entries.front().name) {
            continue;
        }
        rows.emplace_back(name);
        images.push_back(item->imageForFileTypeForMove());
        targets.push_back(target);
    }
    // A snapshot for doMoveFile, which puts it back if the list has been emptied by the time a row
    // is chosen.
    if (multi) folderItemsSave_ = folderItems_;
    const std::string title =
        multi ? formatText(L("Move %i %@"), {std::to_string(entries.size()), entries.size() == 1 ? L("File") : L("Files")})
              : formatText(L("Move %@"), {entries.front().name});
    const std::string label = multi ? L("Move To...") : entries.front().isFolder ? L("Move Folder To...") : L("Move File To...");
    auto weak = weakSelf();
    auto chooser = EditDataViewController::initWithTitle(
        title, rows, 0, label, "EditDataView", [weak, entries, targets, multi](EditDataViewController& editor) {
            auto self = weak.lock();
            const int row = editor.rowSelected;
            // Row 0 is the cancel row and a negative row means no choice, so both end here; the
            // upper bound protects the index into targets.
            if (!self || row <= 0 || row >= static_cast<int>(targets.size())) return;
            self->doMoveFile(entries, targets[static_cast<std::size_t>(row)], multi);
        });
    chooser->tableItemsAreStrings = true;
    chooser->doSelectorOnChange = false;
    chooser->tableItemImages = images;
    chooser->wasMultiselect = multi;
    pushScreen(chooser);
}

// Turns the target into a destination folder, handles the entries one at a time, and refreshes the
// screen at the end. An entry that cannot be moved does not stop the ones after it.
void LocalFolderViewController::doMoveFile(const std::vector<EntryRef>& entries, const MoveTarget& target, bool multi) {
    if (folderItems_.empty()) {
        // A multiple selection gets back the snapshot taken when the chooser opened, because the
        // items in it carry the selection; a single entry can do with a fresh load.
        if (multi) folderItems_ = folderItemsSave_;
        else loadFolderData();
    }
    const LocalStoreHooks& hooks = localStoreHooks();
    fs::path folder;
    // For the Cloud and the photo library, folder stays empty: those entries are handed to hooks
    // by their path and never reach moveSavedEntry.
    switch (target.kind) {
        case MoveTarget::Cancel: return;
        case MoveTarget::UpAFolder:
            // Seen from the shared iTunes folder, going up means the saved-files folder, whatever
            // the path's own parent is. Elsewhere the last path part is dropped, so /x/a/b gives
            // /x/a.
            folder = sharedWithiTunes_ ? platform::Sandbox::savedFiles() : fs::path(getPath()).parent_path();
            break;
        case MoveTarget::iTunes: folder = platform::Sandbox::documents(); break;
        case MoveTarget::Folder: folder = fs::path(getPath()) / target.name; break;
        case MoveTarget::Cloud:
        case MoveTarget::PhotoLibrary: break;
    }
    // Holds the first kept name met in the loop, so that ten such entries still give one alert
    // after it.
    std::optional<std::string> keptName;
    for (const auto& entry : entries) {
        const DirItemPtr item = findEntry(entry);
        if (!item) continue;  // gone meanwhile
        const std::string path = fullPath(entry.name);
        if (target.kind == MoveTarget::Cloud) {
            // The Cloud store is flat: folders stay.
            if (!entry.isFolder && hooks.copyToCloud) hooks.copyToCloud(path);
        } else if (target.kind == MoveTarget::PhotoLibrary) {
            // The type is checked per entry because a multiple selection can mix pictures with
            // other files. Anything unsuitable is skipped, as is everything when the hook is not
            // set. The second argument tells the hook whether it gets a video.
            const int type = item->fileType();
            if (!entry.isFolder && (type == kPictureType || type == kVideoType) && hooks.writeToSavedPhotosAlbum)
                hooks.writeToSavedPhotosAlbum(path, type == kVideoType);
        } else {
            // Errors other than the two tested below are passed over, and the loop goes on to the
            // next entry.
            const SavedFileError error = moveSavedEntry(getPath(), entry.name, folder, platform::Sandbox::documents());
            if (error == SavedFileError::LeadsOut)
                reportSavedFileError(error, target.kind == MoveTarget::Folder ? target.name : entry.name);
            // Moving onto a name in use fails silently; onto a kept name it is told, once.
            if (error == SavedFileError::KeptName && !keptName) keptName = entry.name;
        }
    }
    if (keptName) reportSavedFileError(SavedFileError::KeptName, *keptName);
    if (multi) {
        // The list is reloaded before multiple selection is switched off, the same order as after
        // deleting and packing.
        loadFolderData();
        clickMultiSelectOff();
        return;
    }
    clearHighlight();
    // The two hook targets do not go through moveSavedEntry, so the reload is left out for them.
    if (target.kind != MoveTarget::Cloud && target.kind != MoveTarget::PhotoLibrary) loadFolderData();
}

// Delete

void LocalFolderViewController::confirmDelete(const EntryRef& entry) {
    const std::string title = entry.isFolder ? L("Delete Folder") : L("Delete File");
    const std::string message =
        entry.isFolder ? formatText(L("\"%@\" and all files it contains will be deleted from your saved files.  Continue?"),
                                   {entry.name})
                       : formatText(L("\"%@\" will be deleted from your saved files.  Continue?"), {entry.name});
    // The entry is captured by value, as the row it came from may be gone by the time the alert is
    // answered.
    auto weak = weakSelf();
    showOnMainThread(UIAlertViewBlock::alertWithTitle(
        title, message, L("Cancel"), {entry.isFolder ? L("Delete All") : L("Delete")}, [weak, entry](int index) {
            auto self = weak.lock();
            // Index 1 is the first button after Cancel, here the one that deletes. Any other index
            // leaves the entry alone.
            if (!self || index != 1) return;
            self->removeEntries({entry});
            self->clearHighlight();
            self->loadFolderData();
        }));
}

void LocalFolderViewController::confirmDeleteAll() {
    // The files are fixed when the question is asked, so the number in the message and the files
    // removed come from one list. A file that arrives while the alert is open is not deleted with
    // them. Folders are not collected.
    std::vector<EntryRef> files;
    for (const auto& item : folderItems_)
        if (!item->isDirectory) files.push_back(refOf(*item));
    auto weak = weakSelf();
    showOnMainThread(UIAlertViewBlock::alertWithTitle(
        L("Delete All Files"), formatText(L("All %i files in this folder will be deleted.  Continue?"), {std::to_string(files.size())}),
        L("Cancel"), {L("Delete All")}, [weak, files](int index) {
            auto self = weak.lock();
            if (!self || index != 1) return;
            self->removeEntries(files);
            self->clearHighlight();
            self->loadFolderData();
        }));
}

void LocalFolderViewController::confirmDeleteSelected() {
    // Taken before the alert appears, so changing the selection afterwards does not change what is
    // deleted.
    const std::vector<EntryRef> entries = selectedEntries();
    auto weak = weakSelf();
    showOnMainThread(UIAlertViewBlock::alertWithTitle(
        L("Delete Selected Files"),
        formatText(L("All %i selected files will be deleted.  Continue?"), {std::to_string(entries.size())}), L("Cancel"),
        {L("Delete")}, [weak, entries](int index) {
            auto self = weak.lock();
            if (!self || index != 1) return;
            self->removeEntries(entries);
            self->loadFolderData();
            self->clickMultiSelectOff();
        }));
}

// Shared by the three confirmations, which have already asked the user and which reload the list
// afterwards. Entries that are skipped or fail stay on disk and so show up again after that
// reload.
void LocalFolderViewController::removeEntries(const std::vector<EntryRef>& entries) {
    for (const auto& entry : entries) {
        // Kept names count only in the shared iTunes folder; elsewhere a file of the same name is
        // deleted like any other. The skip is silent.
        if (sharedWithiTunes_ && HeldLocalFiles::isKeptName(entry.name)) continue;
        if (!findEntry(entry)) continue;  // gone or replaced by another kind meanwhile
        const SavedFileError error = removeSavedEntryChecked(getPath(), entry.name);
        // Just this one error is told to the user, and once for each entry concerned.
        if (error == SavedFileError::LeadsOut) reportSavedFileError(error, entry.name);
    }
}

// ZIP archives

void LocalFolderViewController::showZipChooser(const std::vector<EntryRef>& entries, bool multi) {
    if (entries.empty()) return;
    // As in the move chooser, the three lists are parallel and row 0 cancels. archives holds the
    // bare file name behind each row, since the visible text may carry a "(new)" mark that must
    // not end up in the name.
    std::vector<EditDataViewController::TableItem> rows{L("Cancel, Don't Add")};
    std::vector<platform::UIImagePtr> images{imageBlank24};
    std::vector<std::string> archives{""};
    const auto newImage = platform::UIImage::imageNamed("3-doc-zip-new.png");
    std::string base;
    if (multi) {
        // A multiple selection has no single name to build on, so the archive's name is derived
        // from the folder's path.
        const std::string proposal = multiArchiveProposal(getPath());
        rows.emplace_back(proposal + L(" (new)"));
        archives.push_back(proposal);
        folderItemsSave_ = folderItems_;
    } else {
        base = myFName(entries.front().name);
        // Only the row's text depends on this. With base "notes" it reads "notes.zip (new)" if
        // there is no such file and "notes.zip" if there is, while the stored name is "notes.zip"
        // both times.
        const bool exists = entryExistsOnDisk(getPath(), base + ".zip");
        rows.emplace_back(base + (exists ? ".zip" : L(".zip (new)")));
        archives.push_back(base + ".zip");
    }
    images.push_back(newImage);
    for (const auto& item : folderItems_) {
        if (item->isDirectory || item->fileType() != kZipType) continue;
        const std::string name = item->name().value_or("");
        // A selected archive is one of the files being packed, so it is not offered as their
        // destination. For a single entry, names that begin with base are left out: "notes.zip"
        // already has its row above.
        if (multi ? item->selected : name.rfind(base, 0) == 0) continue;
        rows.emplace_back(name);
        images.push_back(imageZip);
        archives.push_back(name);
    }
    const std::string title = multi ? formatText(L("ZIP %i Files"), {std::to_string(entries.size())})
                                    : formatText(L("ZIP %@"), {entries.front().name});
    auto weak = weakSelf();
    auto chooser = EditDataViewController::initWithTitle(
        title, rows, 0, L("Add To ZIP File..."), "EditDataView", [weak, entries, archives, multi](EditDataViewController& editor) {
            auto self = weak.lock();
            const int row = editor.rowSelected;
            // The same bounds rule as for moving: row 0 and negative rows do nothing.
            if (!self || row <= 0 || row >= static_cast<int>(archives.size())) return;
            self->doZipFile(entries, archives[static_cast<std::size_t>(row)], multi);
        });
    chooser->tableItemsAreStrings = true;
    chooser->doSelectorOnChange = false;
    chooser->tableItemImages = images;
    chooser->showWorkingOnExit = true;
    chooser->wasMultiselect = multi;
    pushScreen(chooser);
}

// Adds the entries that still exist to the named archive in this folder. Reports come last, once
// the list and the buttons are up to date.
void LocalFolderViewController::doZipFile(const std::vector<EntryRef>& entries, const std::string& archiveName, bool multi) {
    // findEntry below needs a filled list, and for a multiple selection the snapshot from the
    // chooser is put back.
    if (folderItems_.empty()) {
        if (multi) folderItems_ = folderItemsSave_;
        else loadFolderData();
    }
    if (!isEntryName(archiveName)) return;
    std::vector<std::string> names;
    for (const auto& entry : entries)
        if (findEntry(entry)) names.push_back(entry.name);
    // If all the entries have gone meanwhile, stopping here avoids touching the archive for
    // nothing.
    if (names.empty()) return;
    const ArchiveResult result = addToArchive(fs::path(getPath()) / archiveName, getPath(), names, platform::Sandbox::documents());
    loadFolderData();
    if (multi) clickMultiSelectOff();
    reportLeftOut(result.leftOut);
    reportLedOut(result.ledOut);
}

void LocalFolderViewController::compressFolder(const EntryRef& folder) {
    // The folder may have disappeared since its row was chosen; then nothing is packed and the
    // screen is left as it is.
    if (!findEntry(folder)) return;
    const ArchiveResult result = compressFolderToZip(getPath(), folder.name, platform::Sandbox::documents());
    clearHighlight();
    loadFolderData();
    reportLeftOut(result.leftOut);
    reportLedOut(result.ledOut);
}

// UnZip and UnTar

void LocalFolderViewController::clickUnZip() {
    DirItemPtr item = chosenFileOrResetButtons();
    if (!item) return;
    // A value that the delayed block and the password prompt can hold on to. unzipNow uses it to
    // find the item again.
    const EntryRef archive = refOf(*item);
    auto spinner = std::make_shared<platform::UIActivityIndicatorView>(platform::UIActivityIndicatorViewStyle::White);
    spinner->startAnimating();
    // The spinner takes the place of the edit button until unzipNow puts that back through
    // showEditViewButton.
    navigationItem().setRightBarButtonItem(platform::UIBarButtonItem::withCustomView(spinner), false);
    currentEditButton_ = EditButtonKind::Spinner;
    auto weak = weakSelf();
    // TAR files go straight to unpacking; the password question is asked for encrypted ZIP files
    // only.
    if (item->fileType() != kTarType && ZipArchive::UnzipIsEncrypted(fullPath(archive.name))) {
        auto editor = EditDataViewController::initWithTitle(
            L("ZIP Password"), std::string(), L("The ZIP file needs a password:"), "EditDataView",
            [weak, archive](EditDataViewController& e) {
                if (auto self = weak.lock()) self->enteredZipPassword(archive, e.textData()->text());
            });
        editor->showWorkingOnExit = true;
        pushScreen(editor);
        return;
    }
    // Unpacking starts from a delayed block, not from this call, so that control returns first and
    // the spinner can be drawn. The empty string stands for no password.
    performBlockAfterDelay([weak, archive] {
        if (auto self = weak.lock()) self->unzipNow(archive, "");
    }, 0.001);
}

void LocalFolderViewController::enteredZipPassword(const EntryRef& archive, const std::string& password) {
    if (password.empty()) return;
    // Joins the path of an unprotected archive from here on: the same short delay and the same
    // unzipNow, this time with the typed password.
    auto weak = weakSelf();
    performBlockAfterDelay([weak, archive, password] {
        if (auto self = weak.lock()) self->unzipNow(archive, password);
    }, 0.001);
}

void LocalFolderViewController::unzipNow(const EntryRef& archive, const std::string& password) {
    const DirItemPtr item = findEntry(archive);
    // The archive may have gone since the button was pressed. The buttons still have to be reset,
    // or the spinner would stay in the bar.
    if (!item || archive.isFolder) {
        showEditViewButton(EditButtonKind::None, true);
        if (uploadBtn_) uploadBtn_->setEnabled(false);
        return;
    }
    // Whether to read it as TAR comes from the item found just now, not from the one seen when the
    // button was pressed.
    const ArchiveResult result =
        extractSavedArchive(fullPath(archive.name), item->fileType() == kTarType, password, platform::Sandbox::documents());
    // At most one of these messages appears, the gravest first: items that led out, then a failure
    // to open, then items merely left out. An archive with both of the item lists filled reports
    // just the first.
    if (!result.ledOut.empty())
        reportLedOut(result.ledOut);
    else if (!result.ok)
        alert(L("Error Opening"), L("Unable to open the file."));
    else if (!result.leftOut.empty())
        alert(L("Files Left Out"),
              result.leftOut.size() == 1
                  ? L("1 item of the archive was not unpacked. The log names it.")
                  : formatText(L("%i items of the archive were not unpacked. The log names each."),
                               {std::to_string(result.leftOut.size())}));
    // Runs after failures too, so the list shows whatever is on disk and the spinner gives way to
    // the normal button.
    loadFolderData();
    clearHighlight();
    showEditViewButton(EditButtonKind::None, true);
}

}  // namespace tw
