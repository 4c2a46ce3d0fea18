/*
 * Runs the queue of file transfers one job at a time over FTP, SFTP or a web download.
 * startIfNoneInProgress and doNextBatchItem take the first job without an error, and startJob
 * hands it to a connection and records its key. The connection reports back by that key: done
 * removes the job or sends it again, error marks it, abort leaves it queued, and each of these
 * then schedules the next start. The list is read and changed under lock_, while an errorMsg that
 * isn't empty is the mark of a failed job. In the background the queue runs only while enough
 * background time is left.
 */
#include <filesystem>

#include <sys/stat.h>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/LocalFileServices.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/ShowDone.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/PathInside.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIBarButtonItem.h"
#include "protocols/RemoteBrowserView.h"
#include "protocols/archives/TARWrapper.h"
#include "protocols/archives/ZipArchive.h"
#include "remote/BatchListView.h"

namespace tw {

namespace fs = std::filesystem;
using platform::logLine;
using A = TransferAction;

namespace {

// An empty or "." folder gives the bare name. Otherwise exactly one slash is put between the
// parts: "/pub" and "a.txt" give "/pub/a.txt", and "/" gives "/a.txt".
std::string joinRemote(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == ".") return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

platform::UIApplication& app() { return platform::UIApplication::sharedApplication(); }

// Which file is at path and how it was last written: a save puts a new file in its place.
std::string fileStamp(const std::string& path) {
    struct stat st {};
    // An empty stamp means the file couldn't be examined. Callers take it as "nothing to compare",
    // not as a change.
    if (::stat(path.c_str(), &st) != 0) return "";
    // Size and time alone could miss a quick save of equal length. The device and inode numbers
    // also tell a replaced file from the one that was there before.
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

bool aliveWhileTransfer() { return platform::UserDefaults::standard().integerForKey(kAliveWhileTransferKey) != 0; }

}  // namespace

// Starting and choosing

void BatchListView::startIfNoneInProgress() {
    bool empty;
    {
        // Held only for the check, because doNextBatchItem takes the same lock itself.
        std::lock_guard lock(lock_);
        empty = batchItemList_.empty();
    }
    if (empty) {
        // An empty queue ends the run: background state is wound up first, then the finished badge
        // is shown. notifyTransfersDone clears its flags, so coming here again shows nothing new.
        doneInBackground();
        notifyTransfersDone();
    } else if (httpConnection_) {
        return;
    } else if (runningInTheBackground_ && backgroundTimeLeft() < 60) {
        // With less than a minute of background time no new job is begun. backgroundTimeLeft gives
        // 0 when no background task is held, so that case ends here too.
        doneInBackground();
    } else {
        doNextBatchItem();
    }
}

void BatchListView::startAlwaysIfNoneInProgress() {
    // Has to come before the start, since doNextBatchItem gives up at once while the queue is
    // paused.
    if (fPaused_) setPaused(false);
    // Jobs the caller added over an FTP connection may still be on their way.
    if (pendingAdds_ > 0) startWhenAdded_ = true;
    startIfNoneInProgress();
}

// A periodic check that arms itself again on each pass, whether or not it found work. It gets the
// queue going again when doNextBatchItem returned without starting a job and no callback is due to
// call it.
void BatchListView::kicker() {
    bool runnable;
    {
        std::lock_guard lock(lock_);
        runnable = !fPaused_ && !batchItemList_.empty() && !httpConnection_ && !(ftp() && ftp()->isAnythingInProgress());
    }
    // Conditions may change during the delay, so startIfNoneInProgress and doNextBatchItem check
    // the state again before they start anything.
    if (runnable) afterDelay(timing_.restart, [this] { startIfNoneInProgress(); });
    afterDelay(timing_.kick, [this] { kicker(); });
}

// Returning without having started a job is normal here: a busy connection, a photo still being
// fetched or a paused queue all leave the list as it is, and a later call tries again.
void BatchListView::doNextBatchItem() {
    std::unique_lock lock(lock_);
    if (fPaused_) {
        lock.unlock();
        return doneInBackground();
    }
    if (batchItemList_.empty()) {
        lock.unlock();
        // Old downloads go, but nothing a queued job or an open file still needs.
        appServices().cleanupDownloadedFiles();
        doneInBackground();
        return notifyTransfersDone();
    }
    // One transfer at a time, whatever its kind: a busy FTP, SFTP or web connection holds back the
    // whole queue.
    if ((ftp() && ftp()->isAnythingInProgress()) || (sftp() && sftp()->isActive()) || httpConnection_) return;
    // A job handed to a connection runs until it reports back, through reconnects too.
    auto stillRunning = [&](int key) {
        // A key of -1 means no job. A key whose job has left the queue or carries an error doesn't
        // count either, so a stale key can't hold up the jobs behind it.
        auto job = key >= 0 ? itemForPK(key) : nullptr;
        return job && job->errorMsg.empty();
    };
    if (stillRunning(ftpJobPK_) || stillRunning(sftpJobPK_)) return;
    if (runningInTheBackground_ && backgroundTimeLeft() < 60) {
        lock.unlock();
        return doneInBackground();
    }
    BatchItemPtr job;
    bool skipped = false;
    for (const auto& item : batchItemList_) {
        // Failed jobs keep their place and their message until resetErrorMsgs clears it, so they
        // are passed over rather than retried on each pass.
        if (!item->errorMsg.empty()) continue;
        if (!isKnownAction(item->action)) {
            // Left first in line it would stall everything behind it.
            std::string text = L("Unknown transfer type %i");
            item->errorMsg = text.replace(text.find("%i"), 2, std::to_string(actionCode(item->action)));
            skipped = true;
            continue;
        }
        job = item;
        break;
    }
    if (skipped) reloadTable();
    // Jobs remain but each has failed. Pausing keeps kicker from trying the queue again, and
    // leaves the errors to be read until the user resumes.
    if (!job) {
        lock.unlock();
        clickedPause();
        showDoneBadge(L("Transfer\nErrors"), true);
        return doneInBackground();
    }
    // The browser may already be fetching this very file. Server, folder and name must all match;
    // the job then stays first in line and is looked at again on a later pass.
    if (auto* browser = appServices().ftpConnection()) {
        if (auto current = browser->currentDownload();
            current && current->server == job->server && current->folder == job->path && current->file == job->filename) {
            logLine("Preventing Double-Dipping");
            return;
        }
    }
    // A photo library URL is no file a connection could read, so it is turned into one first. The
    // working flag stops later passes from asking twice, and the return makes the queue wait for
    // this job instead of overtaking it.
    if (myStartsWith(job->localpath, "assets-library://")) {
        if (!job->working) {
            job->working = true;
            job->statusMsg = L("Retrieving from Photo Library...");
            logLine("Converting from AssetLibrary: " + job->localpath);
            const std::string url = job->localpath;
            localFileServices().getSelectedAsset(
                url, "", job->filename, [this, alive = std::weak_ptr<int>(alive_)](const std::map<std::string, std::string>& reply) {
                    // The reply can arrive after this object has gone, so the weak token is tested
                    // before "this" is used. The job itself is then changed on the main thread.
                    if (alive.lock()) onMain([this, reply] { getAssetConvertReply(reply); });
                });
            reloadTable();
        }
        return;
    }
    // Counts the whole list, failed jobs included.
    if (runningInTheBackground_) app().setApplicationIconBadgeNumber(static_cast<int>(batchItemList_.size()));
    if (job->action == A::WebDownload) return startWebDownload(job);
    const BatchLogin login{job->server, job->port, job->user, job->password, job->protocol};
    if (isSFTPJob(job->action, job->protocol)) {
        connections_.sftpFor(login);
        // No key has been recorded yet, so returning here leaves the job untouched for a later
        // pass. The same holds for the FTP branch below.
        if (connections_.sftpBusy()) return;
    } else {
        connections_.ftpFor(login);
        if (connections_.ftpBusy()) return;
    }
    logLine("DoingBatchAction:" + std::to_string(actionCode(job->action)));
    startJob(job);
    // startJob doesn't set inProgressPK_ when it refuses an upload, so the test looks for a job
    // that was really handed over before the screen is kept awake.
    if (inProgressPK_ >= 0 && aliveWhileTransfer()) app().setIdleTimerDisabled(true);
}

// Each case records the job's key before it calls the connection, since the callbacks find the job
// through ftpJobPK_ or sftpJobPK_ and a report made during the call must find it too.
void BatchListView::startJob(const BatchItemPtr& job) {
    const int key = job->primaryKey;
    const auto roots = currentLocalRoots();
    auto uploadFile = [&]() -> std::optional<std::string> {
        // No result means the path doesn't resolve to a file the roots allow. The job is then
        // marked failed and its case returns before any key is set, so the next pass skips it.
        auto file = uploadSourceFile(job->localpath, roots);
        if (!file) {
            job->errorMsg = L("The file to upload is outside the application's folders.");
            reloadTable();
            return std::nullopt;
        }
        return file->string();
    };
    switch (job->action) {
        case A::Download:
            ftpJobPK_ = key;
            connections_.ftpDownload(job->filename, job->path, job->filesize, job->start, job->localpath, key);
            break;
        case A::Upload:
        case A::UploadUnlessSameSize: {
            auto file = uploadFile();
            if (!file) return;
            // Taken before the upload begins. A save that happens during the transfer then differs
            // from this stamp, which is how doneBatchItemPK notices it.
            job->sentFileStamp = fileStamp(*file);
            ftpJobPK_ = key;
            connections_.ftpUpload(job->filename, *file, job->path, job->start);
            break;
        }
        case A::MakeFolder:
            ftpJobPK_ = key;
            connections_.ftpMakeDirectory(job->filename, job->path, key);
            break;
        case A::FolderDownload:
            ftpJobPK_ = key;
            connections_.ftpFolderDownload(job->filename, job->path, key);
            break;
        case A::SFTPDownload:
            sftpJobPK_ = key;
            connections_.sftpDownload(joinRemote(job->path, job->filename), job->localpath, key);
            break;
        case A::SFTPUpload:
        case A::SFTPUploadUnlessSameSize: {
            auto file = uploadFile();
            if (!file) return;
            job->sentFileStamp = fileStamp(*file);
            sftpJobPK_ = key;
            // The path may already include the name: "/pub/a.txt" with "a.txt" is used as it is,
            // while "/pub" becomes "/pub/a.txt".
            const std::string remote = myEndsWith(job->path, job->filename) ? job->path : joinRemote(job->path, job->filename);
            connections_.sftpUpload(*file, remote, key);
            break;
        }
        case A::SFTPMakeFolder:
            sftpJobPK_ = key;
            connections_.sftpMakeFolder(joinRemote(job->path, job->filename), key);
            break;
        case A::SFTPFolderDownload:
            sftpJobPK_ = key;
            // The folder's own name is added to the local path, and "/Files" stands in for an
            // empty one: "docs" with no local path goes to "/Files/docs".
            connections_.sftpFolderDownload(joinRemote(job->path, job->filename),
                                            (job->localpath.empty() ? std::string("/Files") : job->localpath) + "/" +
                                                job->filename,
                                            key);
            break;
        // doNextBatchItem sends web downloads elsewhere and marks unknown actions as failed before
        // calling this, so nothing is started for them here.
        default: return;
    }
    // Reached only when a connection was given the job. stopBatchItemPK acts on this key alone.
    inProgressPK_ = key;
}

// The reply names the URL, not the job's key, so the first job with that localpath receives it. A
// second job with the same URL keeps it and is converted when its own turn comes. If the job was
// deleted meanwhile, the reply is dropped.
void BatchListView::getAssetConvertReply(const std::map<std::string, std::string>& reply) {
    const auto url = reply.find("url");
    if (url == reply.end()) return;
    {
        std::lock_guard lock(lock_);
        BatchItemPtr job;
        for (const auto& item : batchItemList_)
            if (item->localpath == url->second) {
                job = item;
                break;
            }
        if (!job) return;
        job->working = false;
        job->statusMsg.clear();
        if (auto error = reply.find("error"); error != reply.end()) {
            job->errorMsg = error->second;
            return;
        }
        auto path = reply.find("path");
        if (path == reply.end()) return;
        // With a file path in place of the URL, the next pass goes past the photo branch and
        // uploads. The flag set below lets finishFile remove this copy afterwards.
        job->localpath = path->second;
        job->cleanFileWhenDone = true;
        logLine("Asset Converted to File: " + path->second);
    }
    // Called outside the block above, so lock_ is free when doNextBatchItem takes it.
    if (!fPaused_) doNextBatchItem();
    reloadTable();
}

// Finishing

void BatchListView::clearTitleTexts() {
    titleSpeed_.clear();
    titleSize_.clear();
    titleDetails_.clear();
    if (titleDetailsLabel_) titleDetailsLabel_->setText("");
}

std::optional<std::string> BatchListView::localFileForJob(const BatchItem& job) const {
    const auto roots = currentLocalRoots();
    // A recorded written file wins over anything worked out from the job. Without one, uploads and
    // web downloads are resolved against the allowed roots, and other kinds give no result, which
    // callers must expect.
    if (!job.writtenFile.empty()) return job.writtenFile;
    if (isUploadAction(job.action)) {
        auto file = uploadSourceFile(job.localpath, roots);
        return file ? std::optional<std::string>(file->string()) : std::nullopt;
    }
    if (job.action == A::WebDownload) {
        auto file = webDownloadFile(job.localpath, roots);
        return file ? std::optional<std::string>(file->string()) : std::nullopt;
    }
    return std::nullopt;
}

std::vector<std::string> BatchListView::localFilesOfQueuedJobs() {
    const fs::path temp = globalTempPath.empty() ? platform::Sandbox::tmp() : fs::path(globalTempPath);
    std::vector<std::string> files;
    std::lock_guard lock(lock_);
    for (const auto& job : batchItemList_) {
        if (auto file = localFileForJob(*job)) files.push_back(*file);
        // A waiting download may have no written file recorded yet, so the temp path under its
        // name is listed as well: "a.zip" in "/tmp" adds "/tmp/a.zip" if myBetterFileName leaves
        // the name alone.
        if (job->action == A::Download || job->action == A::SFTPDownload) {
            const std::string name = myBetterFileName(job->filename);
            if (!name.empty()) files.push_back((temp / name).string());
        }
    }
    return files;
}

// cleanFileWhenDone means different things by direction: a finished download is unpacked if it is
// an archive, and a finished upload loses its temporary copy.
void BatchListView::finishFile(const BatchItem& job) {
    if (!job.cleanFileWhenDone || job.action == A::FolderDownload) return;
    const auto file = localFileForJob(job);
    std::error_code ec;
    // Also ends the work when the file has gone or the path is a folder. The error_code form
    // reports a failed lookup without throwing.
    if (!file || !fs::is_regular_file(*file, ec)) return;
    const fs::path path(*file);
    if (job.action == A::Download || job.action == A::SFTPDownload) {
        switch (archiveKindOf(job.filename)) {
            case ArchiveKind::zip: {
                const std::string name = path.filename().string();
                // Cuts the last extension only and unpacks beside the archive: "photos.zip" goes
                // to "photos", "a.b.zip" to "a.b".
                const fs::path folder = path.parent_path() / name.substr(0, name.rfind('.'));
                fs::create_directories(folder, ec);
                ZipArchive zip;
                if (zip.UnzipOpenFile(path.string())) {
                    if (!zip.UnzipFileTo(folder.string(), true)) logLine("Unzip failed: " + path.string());
                    zip.UnzipCloseFile();
                }
                break;
            }
            case ArchiveKind::tar:
                if (!TARWrapper::unTARFile(path.string())) logLine("Untar failed: " + path.string());
                break;
            case ArchiveKind::none: break;
        }
        return;
    }
    if (job.action == A::WebDownload) return;
    // Only a copy made for the upload goes: an editor saving a Saved File uploads the file itself.
    std::error_code tmpError;
    const fs::path tmp = fs::weakly_canonical(currentLocalRoots().tmp, tmpError);
    const fs::path resolved = fs::weakly_canonical(path, ec);
    // Both paths had links resolved before they are compared, so a link inside tmp that leads
    // elsewhere is judged by its target. If either can't be resolved, the file is kept.
    if (!ec && !tmpError && platform::pathIsInside(tmp, resolved)) fs::remove(resolved, ec);
}

// A known key takes the full route through doneBatchItemPK. A match by name only drops the job
// from store and list, with no file clean-up and no start of the next job.
void BatchListView::doneBatchItemObject(int batchPK, const std::string& fileName) {
    bool known;
    {
        std::lock_guard lock(lock_);
        known = batchIndexForPK(batchPK) >= 0;
        // The name stands for the job only when the key named none: never a second job of that name.
        if (!known && !fileName.empty() && batchPK < 0) {
            const int i = batchIndexForFileName(fileName);
            if (i >= 0) {
                const int key = batchItemList_[static_cast<std::size_t>(i)]->primaryKey;
                // Store and list change under one lock, so no other holder of it sees a job in one
                // but not in the other.
                store_.remove(key);
                batchItemList_.erase(batchItemList_.begin() + i);
            }
            return;
        }
    }
    if (known) doneBatchItemPK(batchPK);
}

void BatchListView::doneBatchItemPK(int key) {
    clearTitleTexts();
    BatchItemPtr job;
    {
        std::lock_guard lock(lock_);
        job = itemForPK(key);
        if (!job) return;
        // A private copy, so that the steps below can read the job without the lock and after
        // removeJob has taken it off the queue.
        job = std::make_shared<BatchItem>(*job);
    }
    // stopBatchItemPK ignores any key but the one in progress, so the key is set here to make sure
    // the call further down takes effect.
    inProgressPK_ = key;
    lastTimeUpdateStart_ = 0;
    if (isUploadAction(job->action) && !job->sentFileStamp.empty()) {
        // Saved again while it was sent (the save folded into this job): the connection had the
        // old file open. The job sends the new one before its copy may go.
        const auto file = localFileForJob(*job);
        // A file that can no longer be read gives an empty stamp and counts as sent. Only a
        // readable file with a different stamp is sent again.
        const std::string now = file ? fileStamp(*file) : "";
        if (!now.empty() && now != job->sentFileStamp) return sendAgain(key);
    }
    // These flags are gathered over the whole run and choose the badge text once the queue is
    // empty.
    if (job->action == A::Download || job->action == A::SFTPDownload) didDownload_ = true;
    if (isUploadAction(job->action)) didUpload_ = true;
    finishFile(*job);
    // Passing false keeps the FTP connection open for the next job.
    stopBatchItemPK(key, false);
    // Cleared only if the key is this job's, so a late report can't release another job's
    // connection slot.
    if (ftpJobPK_ == key) ftpJobPK_ = -1;
    if (sftpJobPK_ == key) sftpJobPK_ = -1;
    removeJob(key);
    reloadTable();
    badge();
    if (isDownloadAction(job->action)) {
        if (auto shown = localFileServices().currentFolderOfTopSavedFiles()) {
            // An SFTP download records no written file: its folder is unknown, so re-list.
            const auto file = localFileForJob(*job);
            const std::string folder = file ? fs::path(*file).parent_path().string() : "";
            // The shown folder is matched as the end of the full one: "/root/docs" matches "docs".
            // An empty shown folder always re-lists.
            if (shown->empty() || !file || myEndsWith(folder, *shown)) localFileServices().loadFolderDataOfTopSavedFiles();
        }
    }
    // Also needed after the last job, because the finished badge is shown when
    // startIfNoneInProgress finds the queue empty.
    onMain([this] { startIfNoneInProgress(); });
}

// The job stays in the queue at its place and isn't marked failed, so the next pass picks it up
// like a fresh one. startJob then takes a new stamp.
void BatchListView::sendAgain(int key) {
    logLine("Upload changed while sent, sending again: " + std::to_string(key));
    {
        std::lock_guard lock(lock_);
        if (auto job = itemForPK(key)) {
            job->start = 0;  // never resumed onto the old bytes
            job->sentFileStamp.clear();
        }
        // The stored offset is reset along with the one in memory, so that a queue loaded from the
        // store doesn't resume partway either.
        store_.saveStart(key, 0);
    }
    stopBatchItemPK(key, false);
    if (ftpJobPK_ == key) ftpJobPK_ = -1;
    if (sftpJobPK_ == key) sftpJobPK_ = -1;
    reloadTable();
    onMain([this] { startIfNoneInProgress(); });
}

void BatchListView::abortBatchItemObject(int batchPK) { abortBatchItemPK(batchPK); }

// Unlike an error, an abort leaves errorMsg empty. The job therefore stays runnable and is tried
// again after the restart delay.
void BatchListView::abortBatchItemPK(int key) {
    {
        std::lock_guard lock(lock_);
        if (!itemForPK(key)) return;
    }
    clearTitleTexts();
    if (inProgressPK_ == key) inProgressPK_ = -1;
    if (ftpJobPK_ == key) ftpJobPK_ = -1;
    if (sftpJobPK_ == key) sftpJobPK_ = -1;
    reloadTable();
    afterDelay(timing_.restart, [this] { startIfNoneInProgress(); });
}

void BatchListView::errorBatchItemPK(int key, const std::string& error) {
    {
        std::lock_guard lock(lock_);
        auto job = itemForPK(key);
        if (!job) return;
        // The text doubles as the failed mark, so it must not be empty: without the fallback the
        // job would look runnable and be started again and again.
        job->errorMsg = error.empty() ? L("Transfer failed") : error;
    }
    logLine("Batch error " + std::to_string(key) + ": " + error);
    if (inProgressPK_ == key) inProgressPK_ = -1;
    if (ftpJobPK_ == key) ftpJobPK_ = -1;
    if (sftpJobPK_ == key) sftpJobPK_ = -1;
    reloadTable();
    badge();
    afterDelay(timing_.restart, [this] { startIfNoneInProgress(); });
}

// The title is cleared in any case, but the rest applies only to the job in progress. A web
// download is stopped by dropping its connection and closing its file; FTP is disconnected only
// when the caller asks for it.
void BatchListView::stopBatchItemPK(int key, bool disconnectFTP) {
    clearTitleTexts();
    if (key == -1 || key != inProgressPK_) return;
    if (httpConnection_ && httpDownloadPK_ == key) {
        httpConnection_.reset();
        closeFile();
    } else if (disconnectFTP) {
        connections_.ftpDisconnect();
    }
    updateBatchItemPK(key, -1, -1);
    inProgressPK_ = -1;
}

void BatchListView::resetErrorMsgs() {
    {
        std::lock_guard lock(lock_);
        for (auto& item : batchItemList_) item->errorMsg.clear();
    }
    reloadTable();
}

void BatchListView::clickedPause() {
    stopBatchItemPK(inProgressPK_, true);
    // The stop above acts on web and FTP transfers only, so SFTP is paused by its own call.
    connections_.sftpPause();
    // Set before badge(), which shows "!" only for a paused queue.
    setPaused(true);
    updateSizeDisplay();
    badge();
}

void BatchListView::clickedResume() {
    setPaused(false);
    // Errors go before the next start, since doNextBatchItem skips failed jobs. Resuming is
    // therefore also the way to retry them.
    resetErrorMsgs();
    doNextBatchItem();
    badge();
}

void BatchListView::setPaused(bool paused) {
    // The bar's button says what pressing it does: it changes with the flag, never apart.
    fPaused_ = paused;
    setPauseButton(paused);
}

void BatchListView::showDoneBadge(const std::string& text, bool warning) {
    lastDoneBadge_ = text;
    logLine("Done badge: " + text);
    platform::UIImagePtr image;
    if (warning) image = platform::UIImage::imageNamed(osVersionIsAtLeast(7.0f) ? "ios7-bigwarning.png" : "ios6-bigwarning.png");
    ShowDone::sharedManager().showNow(text, image);
}

void BatchListView::notifyTransfersDone() {
    if (didDownload_) showDoneBadge(didUpload_ ? L("Transfers\nComplete") : L("Download\nComplete"), false);
    else if (didUpload_) showDoneBadge(L("Upload\nComplete"), false);
    // Reset so that the next run is judged on its own transfers, and a repeated call with an empty
    // queue stays silent.
    didDownload_ = didUpload_ = false;
}

// Background

void BatchListView::enterBackground() {
    // With no job in progress there is nothing to keep the app running for, so no background task
    // is requested.
    if (inProgressPK_ == -1) return;
    runningInTheBackground_ = true;
    {
        std::lock_guard lock(lock_);
        app().setApplicationIconBadgeNumber(static_cast<int>(batchItemList_.size()));
    }
    if (bgTask_ == platform::UIBackgroundTaskInvalid) {
        // Called by the system when the time runs out. The task must be ended then or iOS
        // terminates the app; the check of bgTask_ keeps one already ended by doneInBackground
        // from being ended twice.
        bgTask_ = app().beginBackgroundTask([this, alive = std::weak_ptr<int>(alive_)] {
            if (!alive.lock() || bgTask_ == platform::UIBackgroundTaskInvalid) return;
            app().setApplicationIconBadgeNumber(0);
            app().endBackgroundTask(bgTask_);
            bgTask_ = platform::UIBackgroundTaskInvalid;
        });
    }
    // Checked again when 90 s are left: the running job may go on until then, not later.
    afterDelay(std::max(0.0, app().backgroundTimeRemaining() - 90), [this] { backgroundCheck(); });
}

// With 170 s left it looks again after 80 s; at 90 s or less it pauses the queue and ends the
// background task. The time is measured afresh on each pass.
void BatchListView::backgroundCheck() {
    if (!runningInTheBackground_) return;
    const double left = backgroundTimeLeft();
    if (left <= 90) {
        clickedPause();
        doneInBackground();
        return;
    }
    afterDelay(left - 90, [this] { backgroundCheck(); });
}

double BatchListView::backgroundTimeLeft() const {
    return bgTask_ == platform::UIBackgroundTaskInvalid ? 0 : app().backgroundTimeRemaining();
}

void BatchListView::resumeFromBackground() { doneInBackground(); }

void BatchListView::doneInBackground() {
    updateSizeDisplay();
    if (aliveWhileTransfer()) app().setIdleTimerDisabled(false);
    if (!runningInTheBackground_) return;
    // Cleared first, which also makes a backgroundCheck still waiting on its timer return without
    // doing anything.
    runningInTheBackground_ = false;
    logLine("******BACKGROUND STOPPING******");
    app().setApplicationIconBadgeNumber(0);
    if (bgTask_ != platform::UIBackgroundTaskInvalid) app().endBackgroundTask(bgTask_);
    bgTask_ = platform::UIBackgroundTaskInvalid;
}

// Connection callbacks

bool BatchListView::ftpConnectionHandleError(FTPConnection*, const std::string& textOrPage) {
    // On the connection's thread: the job is told on the main thread.
    onMain([this, textOrPage] {
        // The key is read when the main thread gets here, not when the error occurred. If no FTP
        // job is recorded by then, the error is dropped.
        if (ftpJobPK_ >= 0) errorBatchItemPK(ftpJobPK_, textOrPage);
    });
    return true;
}

void BatchListView::sftpConnectionDownloadedFile(SFTPWrapper*, const std::string&) {
    // The callback doesn't say which job it means, so the recorded key does. That works because
    // only one SFTP job runs at a time, and finishing it resets the key, so a repeated report is
    // ignored.
    if (sftpJobPK_ >= 0) doneBatchItemPK(sftpJobPK_);
}

void BatchListView::sftpConnectionUploadedFile(SFTPWrapper*, const std::string&) {
    if (sftpJobPK_ >= 0) doneBatchItemPK(sftpJobPK_);
}

void BatchListView::sftpConnectionProgressDic(SFTPWrapper*, double bytes, float percent) {
    if (sftpJobPK_ >= 0) updateBatchItemPK(sftpJobPK_, percent, static_cast<int64_t>(bytes));
}

void BatchListView::sftpConnectionShouldRefreshDirectory(SFTPWrapper* c) {
    {
        std::lock_guard lock(lock_);
        if (!batchItemList_.empty()) return;  // the browser is refreshed once the queue has emptied
    }
    // Only the browser that shows the folder the upload went to lists it again.
    auto* browser = remoteBrowserOnTop();
    auto* listener = dynamic_cast<SFTPWrapperDelegate*>(browser);
    // A null browser gives a null listener, so testing the listener also covers the use of browser
    // here.
    if (c && listener && browser->currentWorkingDirectory() == c->lastOperationDir)
        listener->sftpConnectionShouldRefreshDirectory(c);
}

void BatchListView::sftpFailed(const std::string& error) {
    // errorBatchItemPK resets the key, so if one failure is reported through several of the
    // callbacks below, only the first text is kept.
    if (sftpJobPK_ >= 0) errorBatchItemPK(sftpJobPK_, error);
}

void BatchListView::sftpConnectionDownloadError(SFTPWrapper*, const std::string& e) { sftpFailed(e); }
void BatchListView::sftpConnectionUploadError(SFTPWrapper*, const std::string& e) { sftpFailed(e); }
void BatchListView::sftpConnectionConnectError(SFTPWrapper*, const std::string& e) { sftpFailed(e); }
void BatchListView::sftpConnectionLoginError(SFTPWrapper*, const std::string& e) { sftpFailed(e); }
void BatchListView::sftpConnectionSftpError(SFTPWrapper*, const std::string& e) { sftpFailed(e); }
void BatchListView::sftpConnectionDirError(SFTPWrapper*, const std::string& e) { sftpFailed(e); }
void BatchListView::sftpConnectionErrorStatus(SFTPWrapper*, const std::string& e) { sftpFailed(e); }

}  // namespace tw
