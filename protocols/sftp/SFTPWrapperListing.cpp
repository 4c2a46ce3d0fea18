/*
 * Lists remote folders over SFTP and walks whole folder trees to queue their files for download. A
 * listing fills currentDirectory and goes to the delegate; on a connection other than the main one
 * with a batch running, it also goes to gotBatchDirectory, which adds subfolders to the walk and
 * files to the transfer queue. batchDirectoryDownload must first seed the walk with its root, then
 * nextBatchDirectory takes folders until none is left or a cut or pause stops it. The listing's
 * own call back into nextBatchDirectory returns at once, so one outer loop drives the walk.
 * walkStep_, walkPlace_ and entryFailed_ carry the current folder's state between these methods.
 */
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <sys/stat.h>

#include <filesystem>
#include <utility>

#include "_SharedCode/Globals.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TransferQueueServices.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/DocumentsDoor.h"
#include "platform/PathInside.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "protocols/sftp/SFTPWrapper.h"
#include "protocols/SavedFilesLayout.h"
#include "protocols/sftp/SFTPWrapperImpl.h"

namespace tw {
namespace fs = std::filesystem;
using platform::logLine;

namespace {

platform::UserDefaults& defaults() { return globalUserDefaults ? *globalUserDefaults : platform::UserDefaults::standard(); }

}  // namespace

// A link is marked as a folder too, so isDirectory alone does not prove a real folder: callers
// must look at isLink as well. The shifts bring the owner, group and other bits lowest in turn:
// 0754 is passed as 07, 075 and 0754, whose last three bits are 7, 5 and 4.
DirItemPtr makeSftpDirItem(const SFTPEntry& e) {
    auto item = std::make_shared<DirItemInfo>();
    item->setName(e.name);
    item->date = std::chrono::system_clock::time_point(std::chrono::seconds(e.mtime));
    item->size = std::to_string(e.size);
    item->isDirectory = e.isFolder || e.isLink;
    item->isLink = e.isLink;
    item->setupSizeDisplay();
    item->attrib = std::string(item->isDirectory ? "d" : "-") + sftpPerm(e.permissions >> 6) +
                   sftpPerm(e.permissions >> 3) + sftpPerm(e.permissions);
    item->owner = e.owner;
    item->group.clear();
    item->linksTo.clear();
    item->extraText.clear();
    return item;
}

bool sftpEntryListed(const DirItemInfo& item, bool showHidden) {
    if (!item.validDirectoryItem()) return false;
    const std::string& name = *item.name();
    // A name with a separator or NUL would reach other files when used as a path.
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return false;
    return showHidden || name[0] != '.';
}

bool SFTPWrapper::getThisDirectory(const std::string& path) {
    dir = path;
    return getDirectory();
}

bool SFTPWrapper::getDirectory() {
    // The request is remembered before connecting, and dir already names the folder. False here
    // means not listed yet, without an error being reported.
    if (!isConnected()) {
        getDirectoryNext = true;
        connectToServer();
        return false;
    }
    clearBatch();
    getDirectoryNext = false;
    // directoryBatch stays set for the length of a walk, so the walk's own listings go through the
    // check that leaves the batch out of account.
    if (directoryBatch ? isActiveExceptBatchDir() : isActive()) {
        logLine("Huh?SomethingInProgress");
        return false;
    }
    SFTPLogBinding binding(*impl_);
    active = true;
    unpause();
    lastOperationDir = dir;
    logLine("getDirectory:" + dir);
    currentDirectory.clear();
    status(L("Loading Directory..."));
    readNameCharset();

    sftp_dir handle = sftp_opendir(sftp_, wire(dir).c_str());
    if (!handle) {
        captureSftpError(L("Error Opening Directory!"));
        // Three outcomes, tried in this order: a retried connection supplies the result, a folder
        // below the walk's root is noted and skipped, and anything else ends the walk and reaches
        // the delegate as an error.
        if (willRetryConnectBecauseOfTimeoutThenTask(getDirectoryNext)) return retryResult_;
        if (walkEntryFailed()) return false;
        endBatchWalk();
        postAbout(dir,
                  [this](SFTPWrapperDelegate* d) { d->sftpConnectionDirError(this, L("Error Opening Directory!")); });
        closeActiveHandle();
        return false;
    }
    {
        std::lock_guard lock(stateMutex_);
        activeHandle = dir;
    }
    std::vector<SFTPEntry> entries;
    while (sftp_attributes a = sftp_readdir(sftp_, handle)) {
        SFTPEntry e;
        e.name = fromWire(a->name ? a->name : "");
        // A zero mtime64 means the server sent no 64-bit time, so the 32-bit field is used.
        e.mtime = int64_t(a->mtime64 ? a->mtime64 : a->mtime);
        e.size = int64_t(a->size);
        e.isFolder = a->type == SSH_FILEXFER_TYPE_DIRECTORY;
        e.isLink = a->type == SSH_FILEXFER_TYPE_SYMLINK;
        // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky
        // bits: 0100644 becomes 0644.
        e.permissions = int(a->permissions & 07777);
        e.owner = fromWire(a->owner ? a->owner : "");
        entries.push_back(std::move(e));
        sftp_attributes_free(a);
    }
    // sftp_readdir gives null both at the end and on an error, and sftp_dir_eof tells them apart.
    // Ask it, and capture the error, before sftp_closedir: that call frees the handle and is
    // itself a request to the server.
    bool readOk = sftp_dir_eof(handle);
    if (!readOk) captureSftpError(L("Error Reading Directory!"));
    sftp_closedir(handle);
    // A listing that broke off is not published in part: currentDirectory is still empty from the
    // clear above.
    if (!readOk) {
        if (walkEntryFailed()) return false;
        endBatchWalk();
        postAbout(dir,
                  [this](SFTPWrapperDelegate* d) { d->sftpConnectionDirError(this, L("Error Reading Directory!")); });
        closeActiveHandle();
        return false;
    }

    // Any value but "0" shows the dot files.
    const bool showHidden = defaults().stringForKey(kShowHiddenFilesKey) != "0";
    for (size_t i = 0; i < entries.size(); ++i) {
        auto item = makeSftpDirItem(entries[i]);
        // Status goes out at every tenth entry, so 35 entries give updates at 10, 20 and 30.
        if (i > 0 && i % 10 == 0) status(withCount(L("Loading Directory (%i)..."), i));
        if (sftpEntryListed(*item, showHidden)) currentDirectory.push_back(item);
    }
    closeActiveHandle();
    // The callback captures its own copy, so the delegate gets this folder's items even if the
    // walk has refilled currentDirectory by the time it runs.
    DirItemList listing = currentDirectory;
    postAbout(dir, [this, listing](SFTPWrapperDelegate* d) { d->sftpConnectionGotDirectory(this, listing); });
    if (!mainConnection && (directoryBatch || gettingDirectoryBatch)) gotBatchDirectory();
    return true;
}

// Seeds the walk but lists nothing itself. The root step has no local part, so the root's own
// files land directly in localBatchRoot, and clearing walk_ keeps folders missed by an earlier
// walk out of this one's result.
bool SFTPWrapper::batchDirectoryDownload(const std::string& folder, const std::string& localFolder) {
    if (!directoryBatch) {
        directoryBatch = std::make_unique<std::deque<FolderWalkStep>>();
        localBatchRoot = sftpJoin(localFolder, folder);
    }
    dirBatchRoot = folder;
    dirBatchRelative.clear();
    FolderWalkStep root;
    root.remote = folder;
    directoryBatch->push_back(root);
    gettingDirectoryBatch = true;
    walk_.clear();
    return true;
}

// May be called again when no walk is left. Freeing the queue also stops nextBatchDirectory's
// loop, which tests directoryBatch before using it.
void SFTPWrapper::endBatchWalk() {
    if (!directoryBatch && !gettingDirectoryBatch) return;
    {
        std::lock_guard lock(stateMutex_);
        directoryBatch.reset();
    }
    gettingDirectoryBatch = false;
}

// Asks the server for the absolute path; an empty result means the place is unknown. libssh
// allocated the text, so it goes back through ssh_string_free_char.
std::string SFTPWrapper::realPlace(const std::string& folder) {
    char* real = sftp_canonicalize_path(sftp_, wire(folder).c_str());
    if (!real) return "";
    const std::string place = fromWire(real);
    ssh_string_free_char(real);
    return place;
}

// Decides whether a failed listing costs one folder or the whole walk. A failure at the root,
// after a cut or without a connection returns false, and the caller then ends the walk. Otherwise
// the folder is recorded in walk_ and entryFailed_ tells nextBatchDirectory that the coming false
// concerns this folder alone.
bool SFTPWrapper::walkEntryFailed() {
    if (mainConnection || !walkingBatch_ || walkStep_.remote == dirBatchRoot || cut_ || !isConnected()) return false;
    logLine("nextBatchDirectory: could not list " + walkStep_.remote);
    walk_.notEntered(sftpJoin(fs::path(dirBatchRoot).filename().string(), walkStep_.local));
    closeActiveHandle();
    entryFailed_ = true;
    return true;
}

// sftp_stat follows the link, so the type and size are those of what it leads to. No value means a
// folder to walk into; a value, even 0, means a file to fetch.
std::optional<int64_t> SFTPWrapper::linkedFileSize(const std::string& path) {
    sftp_attributes a = sftp_stat(sftp_, wire(path).c_str());
    // A link that leads nowhere is fetched as a file: its own job says why it failed.
    if (!a) return 0;
    const bool file = a->type != SSH_FILEXFER_TYPE_DIRECTORY;
    const auto size = int64_t(a->size);
    sftp_attributes_free(a);
    return file ? std::optional<int64_t>(size) : std::nullopt;
}

bool SFTPWrapper::nextBatchDirectory() {
    // Each listing continues the walk; a loop here instead of recursion keeps a deep or wide
    // tree from growing the stack.
    if (walkingBatch_) return true;
    // While this is set, the call at the end of gotBatchDirectory returns at once and the loop
    // here goes on. Both ways out after this point must clear it, or no later walk could start.
    walkingBatch_ = true;
    const auto paused = [this] { return walkPaused && walkPaused(); };
    while (directoryBatch && !directoryBatch->empty() && !cut_ && !paused()) {
        // Steps leave at the front and subfolders join at the back, so a whole level is listed
        // before the next one.
        walkStep_ = directoryBatch->front();
        directoryBatch->pop_front();
        dirBatchRelative = walkStep_.local;
        gettingDirectoryBatch = true;
        // A real folder below a known place is known; the server is asked for the rest.
        walkPlace_ = !walkStep_.place.empty() ? walkStep_.place : realPlace(walkStep_.remote);
        entryFailed_ = false;
        if (!getThisDirectory(walkStep_.remote)) {
            // The exchange also resets the flag, so a later failure is not taken for a skipped
            // folder.
            if (std::exchange(entryFailed_, false)) continue;
            walkingBatch_ = false;
            return false;
        }
    }
    // After a cut or pause the remaining steps are dropped too, and a rerun starts from the root.
    // Files already here at full size are then not queued again.
    walkingBatch_ = false;
    endBatchWalk();
    // A walk the application's own cut or a pause stopped is not whole: its job stays, to run
    // again at the next start or on Play.
    if (cut_ || paused()) return false;
    if (walk_.complete()) {
        doneBatchItem();
    } else {
        const std::string result = walk_.resultText();
        logLine("nextBatchDirectory: " + result);
        postAbout("", [this, result](SFTPWrapperDelegate* d) { d->sftpConnectionErrorStatus(this, result); });
    }
    return true;
}

bool SFTPWrapper::gotBatchDirectory() {
    logLine("containsFiles:" + std::to_string(currentDirectory.size()));
    // The loop works on copies of this folder's values, because the members move on with the
    // walk's next step.
    const std::string listed = dir;
    const FolderWalkStep step = walkStep_;
    const std::string place = walkPlace_;
    const std::string rootName = fs::path(dirBatchRoot).filename().string();
    const fs::path documents = platform::Sandbox::documents().lexically_normal();
    // A listing that ends after a pause queues nothing: the walk runs again on Play.
    if (walkPaused && walkPaused()) return nextBatchDirectory();
    for (const auto& item : currentDirectory) {
        const std::string& name = *item->name();
        const std::string remote = sftpJoin(listed, name);
        // A link to a file is listed as a folder: the walk takes it as the file it leads to.
        std::optional<int64_t> linkedSize;
        if (item->isLink) linkedSize = linkedFileSize(remote);
        // The application's own cut stops the walk: a link whose look it failed is no file.
        if (cut_) break;
        // Links carry isDirectory as well, so a link with a size falls through to the file part.
        // What enters here is a real folder or a link to one.
        if (item->isDirectory && !linkedSize) {
            const std::string local = sftpJoin(step.local, name);
            // A real folder's place is its parent's joined with its name; a link's, the server's.
            const std::string known =
                item->isLink ? realPlace(remote) : place.empty() ? "" : sftpJoin(place, name);
            FolderWalkStep next = FolderWalk::below(step, place, remote, local, item->isLink, known);
            // A link to a folder already passed on the way down would send the walk round in
            // circles. It is logged and left out, while a folder beyond the bound is recorded in
            // walk_.
            if (item->isLink && FolderWalk::leadsBack(next.passed, known)) {
                logLine(FolderWalk::notFollowedText(sftpJoin(rootName, local)));
                continue;
            }
            if (!FolderWalk::withinBound(next)) {
                walk_.stoppedAtBound(sftpJoin(rootName, local));
                continue;
            }
            if (directoryBatch) directoryBatch->push_back(std::move(next));
            continue;
        }
        const auto queue = transferQueueServices();
        if (queue->alreadyExists(TransferAction::SFTPDownload, name, listed, 0, server, port, username, password) >= 0)
            continue;
        fs::path localFolder = localBatchRoot + (step.local.empty() ? "" : "/" + step.local);
        // rfind with position 0 is a test for the prefix: other paths are mapped by
        // localFolderPath. Normalising afterwards resolves any ".." before the check below
        // compares folders.
        if (localFolder.string().rfind("/var/mobile/", 0) != 0) localFolder = localFolderPath(documents, localFolder.string());
        localFolder = localFolder.lexically_normal();
        // Remote names decide the local path: it stays inside Documents.
        if (!platform::pathIsInsideLexically(documents, localFolder, platform::FolderItself::Inside) ||
            platform::DocumentsDoor(documents).leadsOut(localFolder)) {
            logLine("gotBatchDirectory: refused local folder " + localFolder.string());
            continue;
        }
        std::error_code ec;
        auto localSize = fs::file_size(localFolder / name, ec);
        int64_t have = ec ? 0 : int64_t(localSize);
        const int64_t size = linkedSize ? *linkedSize : std::stoll(item->size.empty() ? "0" : item->size);
        // Equal size counts as already downloaded: 1000 of 4000 bytes is queued again, 4000 of
        // 4000 is not. An empty or missing local file is always queued.
        if (have < 1 || have != size) {
            std::string folderText = localFolder.string();
            if (!folderText.empty() && folderText.back() == '/') folderText.pop_back();
            queue->addBatchItemAction(TransferAction::SFTPDownload, name, listed, 0, server, port, username, password,
                                      "sftp", folderText, false, false);
        }
    }
    // Inside the walk's loop this returns true at once; for a listing made outside it, this call
    // takes the walk up again.
    return nextBatchDirectory();
}

}  // namespace tw
