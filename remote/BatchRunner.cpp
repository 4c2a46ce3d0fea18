#include "remote/BatchRunner.h"

#include <filesystem>
#include <utility>

#include <sys/stat.h>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/LocalFileServices.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/ShowDone.h"
#include "platform/Clock.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/UIImage.h"
#include "protocols/RemoteBrowserView.h"
#include "protocols/SavedFilesLayout.h"
#include "protocols/archives/TARWrapper.h"
#include "protocols/archives/ZipArchive.h"
#include "protocols/ftp/FTPConnection.h"

namespace tw {

namespace fs = std::filesystem;
using platform::logLine;
using A = TransferAction;
using Phase = BatchRunState::Phase;

namespace {

// A failed job's row shows its reason and no bar: nothing of it is complete.
void failJob(BatchItem& job, std::string reason) {
    job.errorMsg = std::move(reason);
    job.progress = 0;
}

std::string joinRemote(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == ".") return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The name an SFTP download's target takes: the last component of the remote file it is given.
std::string partialTargetName(const BatchItem& job) {
    std::string name = job.filename;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

platform::UIApplication& app() { return platform::UIApplication::sharedApplication(); }

// Which file is at path and how it was last written: a save puts a new file in its place.
std::optional<struct stat> statOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

std::string fileStamp(const std::optional<struct stat>& st) {
    if (!st) return "";
    return std::to_string(st->st_dev) + ":" + std::to_string(st->st_ino) + ":" + std::to_string(st->st_size) + ":" +
           std::to_string(st->st_mtim.tv_sec) + "." + std::to_string(st->st_mtim.tv_nsec);
}

bool aliveWhileTransfer() { return platform::UserDefaults::standard().integerForKey(kAliveWhileTransferKey) != 0; }

}  // namespace

std::string BatchRunState::name() const {
    switch (phase) {
        case Phase::idle: return "idle";
        case Phase::running: return "running " + std::to_string(job);
        case Phase::paused: return "paused";
        case Phase::pausedByFailures: return "paused by failures";
    }
    return "idle";
}

BatchRunner::BatchRunner(BatchJobs& jobs, BatchRunnerView& view, BatchTiming timing)
    : jobs_(jobs), view_(view), timing_(timing), connections_(*this, timing.maxRedirects) {
    connections_.sftpFolderChanged = [this](SFTPWrapper* c) { view_.sftpFolderChanged(c); };
    connections_.sftpPartialLeft = [this](int key, const std::string& file) { partialLeft(key, file); };
    connections_.sftpOperationEnded = [this] {
        if (!startWhenSFTPEnds_) return;
        startWhenSFTPEnds_ = false;
        startIfNoneInProgress();
    };
}

BatchRunner::~BatchRunner() { shutDown(); }

void BatchRunner::shutDown() {
    for (auto id : timers_) platform::RunLoop::main().cancel(id);
    timers_.clear();
    alive_.end();
    connections_.close();
}

void BatchRunner::schedule() {
    setState({});
    afterDelay(timing_.firstStart, [this] { startIfNoneInProgress(); });
    afterDelay(timing_.firstKick, [this] { kicker(); });
}

void BatchRunner::onMain(std::function<void()> fn) {
    platform::RunLoop::main().post([alive = alive_.watch(), fn = std::move(fn)] {
        if (alive.lock()) fn();
    });
}

platform::RunLoop::TimerId BatchRunner::afterDelay(double seconds, std::function<void()> fn) {
    auto id = platform::RunLoop::main().after(seconds, [alive = alive_.watch(), fn = std::move(fn)] {
        if (alive.lock()) fn();
    });
    timers_.push_back(id);
    if (timers_.size() > 64) timers_.erase(timers_.begin(), timers_.begin() + 32);  // long fired
    return id;
}

// The state

void BatchRunner::setState(BatchRunState next) {
    const std::string before = state_.name();
    state_ = next;
    if (const std::string after = state_.name(); after != before) logLine("queue: " + before + " -> " + after);
}

void BatchRunner::setPaused(bool paused, bool byFailures) {
    BatchRunState next = state_;
    if (paused) {
        // Not every engine reports on a job it was told to stop (a paused SFTP download does
        // not): waiting for one would hold the queue for good. Its connection stays busy until it
        // has let go, so nothing else starts on it meanwhile.
        next = {byFailures ? Phase::pausedByFailures : Phase::paused, -1, BatchEngine::none};
    } else if (state_.paused()) {
        next.phase = Phase::idle;
    }
    setState(next);
    // The bar's button says what pressing it does: it changes with the state, never apart.
    view_.pausedChanged(paused);
}

void BatchRunner::released(int key) {
    if (key < 0 || state_.job != key) return;
    setState({state_.phase == Phase::running ? Phase::idle : state_.phase, -1, BatchEngine::none});
}

int BatchRunner::jobOn(BatchEngine engine) const { return state_.engine == engine ? state_.job : -1; }

bool BatchRunner::isAnythingTransferring() {
    if (isPaused() || jobs_.count() == 0) return false;
    auto* ftp = connections_.ftp();
    if (ftp && ftp->isAnythingInProgress()) return true;
    return connections_.sftpActive();
}

// Starting and choosing

void BatchRunner::startIfNoneInProgress() {
    if (jobs_.count() == 0) {
        doneInBackground();
        notifyTransfersDone();
    } else if (connections_.web().busy()) {
        return;
    } else if (runningInTheBackground_ && backgroundTimeLeft() < 60) {
        doneInBackground();
    } else {
        doNextBatchItem();
    }
}

void BatchRunner::startAlwaysIfNoneInProgress() {
    if (isPaused()) setPaused(false);
    // Jobs the caller added over an FTP connection may still be on their way.
    if (pendingAdds_ > 0) startWhenAdded_ = true;
    startIfNoneInProgress();
}

void BatchRunner::addArrived() {
    if (--pendingAdds_ == 0 && startWhenAdded_) {
        startWhenAdded_ = false;
        startIfNoneInProgress();
    }
}

void BatchRunner::uploadRenewed(int key, const std::string& copy) {
    if (copy.empty()) return;
    {
        auto lock = jobs_.lock();
        auto job = jobs_.find(key);
        if (!job) return;
        job->replacedCopies.push_back(copy);
    }
    // Its connection may have been handed the earlier copy and not opened it yet.
    if (key != runningJob()) dropReplacedCopies(key);
}

void BatchRunner::added(bool added, bool kickstart) {
    if (!kickstart) return;
    if (added && isPaused()) setPaused(false);
    startIfNoneInProgress();
}

void BatchRunner::retrySoon() {
    if (retryPending_) return;
    retryPending_ = true;
    afterDelay(timing_.restart, [this] {
        retryPending_ = false;
        startIfNoneInProgress();
    });
}

void BatchRunner::kicker() {
    auto* ftp = connections_.ftp();
    const bool runnable = !isPaused() && jobs_.count() > 0 && !connections_.web().busy() &&
                          !(ftp && ftp->isAnythingInProgress());
    if (runnable) afterDelay(timing_.restart, [this] { startIfNoneInProgress(); });
    afterDelay(timing_.kick, [this] { kicker(); });
}

void BatchRunner::doNextBatchItem() {
    auto lock = jobs_.lock();
    if (isPaused()) {
        lock.unlock();
        return doneInBackground();
    }
    if (jobs_.items().empty()) {
        lock.unlock();
        // Old downloads go, but nothing a queued job or an open file still needs.
        appServices().cleanupDownloadedFiles();
        doneInBackground();
        return notifyTransfersDone();
    }
    auto* ftp = connections_.ftp();
    // The end of an SFTP operation still on its thread (its report may come first) starts again.
    startWhenSFTPEnds_ = startWhenSFTPEnds_ || connections_.sftpOperationRunning();
    if ((ftp && ftp->isAnythingInProgress()) || connections_.sftpActive() || connections_.web().busy()) {
        // A job's end can arrive before its FTP connection has let go of it: no job of the queue
        // is on it then, and none would start before the periodic check.
        if (ftp && ftp->isAnythingInProgress() && state_.phase != Phase::running) retrySoon();
        return;
    }
    // A job handed to a connection runs until it reports back, through reconnects too.
    if (state_.engine == BatchEngine::ftp || state_.engine == BatchEngine::sftp) {
        auto held = state_.job >= 0 ? jobs_.find(state_.job) : nullptr;
        if (held && held->errorMsg.empty()) return;
    }
    if (runningInTheBackground_ && backgroundTimeLeft() < 60) {
        lock.unlock();
        return doneInBackground();
    }
    BatchItemPtr job;
    bool skipped = false;
    for (const auto& item : jobs_.items()) {
        if (!item->errorMsg.empty()) continue;
        if (!isKnownAction(item->action)) {
            // Left first in line it would stall everything behind it.
            std::string text = L("Unknown transfer type %i");
            failJob(*item, text.replace(text.find("%i"), 2, std::to_string(actionCode(item->action))));
            skipped = true;
            continue;
        }
        job = item;
        break;
    }
    if (skipped) view_.jobsChanged();
    if (!job) {
        lock.unlock();
        pause(true);
        showDoneBadge(L("Transfer\nErrors"), true);
        return doneInBackground();
    }
    if (auto* browser = appServices().ftpConnection()) {
        if (browser->isDownloading({job->server, job->path, job->filename})) {
            logLine("Preventing Double-Dipping");
            return;
        }
    }
    if (isPhotoLibraryAddress(job->localpath)) {
        if (!job->working) {
            job->working = true;
            job->statusMsg = L("Retrieving from Photo Library...");
            logLine("Converting from AssetLibrary: " + job->localpath);
            const std::string url = job->localpath;
            // The answer goes to this job, whatever its request is by then.
            localFileServices().getSelectedAsset(
                url, "", job->filename,
                [this, key = job->primaryKey, alive = alive_.watch()](
                    const std::map<std::string, std::string>& reply) {
                    if (alive.lock()) onMain([this, key, reply] { getAssetConvertReply(key, reply); });
                });
            view_.jobsChanged();
        }
        return;
    }
    if (runningInTheBackground_) app().setApplicationIconBadgeNumber(static_cast<int>(jobs_.items().size()));
    if (job->action == A::WebDownload) return startWebDownload(job);
    const BatchLogin login{job->server, job->port, job->user, job->password, job->protocol};
    if (isSFTPJob(job->action, job->protocol)) {
        connections_.sftpFor(login);
        if (connections_.sftpBusy()) return;
    } else {
        FTPConnection& ftp = connections_.ftpFor(login);
        if (connections_.ftpBusy()) return;
        // The names as the browser's listing brought them, whichever connection listed them.
        ftp.takeListedNames(job->path, job->filename, job->nameEncoding);
    }
    logLine("DoingBatchAction:" + std::to_string(actionCode(job->action)));
    startJob(job);
    if (runningJob() >= 0 && aliveWhileTransfer()) app().setIdleTimerDisabled(true);
}

void BatchRunner::startJob(const BatchItemPtr& job) {
    const int key = job->primaryKey;
    const auto roots = currentLocalRoots();
    auto uploadFile = [&]() -> std::optional<std::string> {
        auto file = uploadSourceFile(job->localpath, roots);
        if (!file) {
            failJob(*job, L("The file to upload is outside the application's folders."));
            view_.jobsChanged();
            return std::nullopt;
        }
        return file->string();
    };
    auto running = [&](BatchEngine engine) { setState({Phase::running, key, engine}); };
    job->sendingAgain = false;
    switch (job->action) {
        case A::Download:
            running(BatchEngine::ftp);
            connections_.ftpDownload(job->filename, job->path, job->filesize, ownPartOffset(*job, roots.tmp),
                                     job->localpath, job->validator, key);
            break;
        case A::Upload:
        case A::UploadUnlessSameSize: {
            auto file = uploadFile();
            if (!file) return;
            const auto st = statOf(*file);
            job->sentFileStamp = fileStamp(st);
            job->sentLocalPath = job->localpath;
            keepOffsetOnlyForItsSource(*job, st);
            running(BatchEngine::ftp);
            connections_.ftpUpload(job->filename, *file, job->path, job->start, key);
            break;
        }
        case A::MakeFolder:
            running(BatchEngine::ftp);
            connections_.ftpMakeDirectory(job->filename, job->path, key);
            break;
        case A::FolderDownload:
            running(BatchEngine::ftp);
            connections_.ftpFolderDownload(job->filename, job->path, key);
            break;
        case A::SFTPDownload:
            running(BatchEngine::sftp);
            connections_.sftpDownload(joinRemote(job->path, job->filename), job->localpath, key);
            break;
        case A::SFTPUpload:
        case A::SFTPUploadUnlessSameSize: {
            auto file = uploadFile();
            if (!file) return;
            job->sentFileStamp = fileStamp(statOf(*file));
            job->sentLocalPath = job->localpath;
            running(BatchEngine::sftp);
            const std::string remote = myEndsWith(job->path, job->filename) ? job->path : joinRemote(job->path, job->filename);
            connections_.sftpUpload(*file, remote, key);
            break;
        }
        case A::SFTPMakeFolder:
            running(BatchEngine::sftp);
            connections_.sftpMakeFolder(joinRemote(job->path, job->filename), key);
            break;
        case A::SFTPFolderDownload: {
            running(BatchEngine::sftp);
            // As over FTP: below the Saved Files folder shown last, under the folder's own name.
            const FolderDownloadPlace place = folderDownloadPlace(job->localpath, job->filename);
            connections_.sftpFolderDownload(joinRemote(job->path, job->filename),
                                            place.localFolder + "/" + place.rootName, key);
            break;
        }
        default: return;
    }
}

void BatchRunner::startWebDownload(const BatchItemPtr& job) {
    didDownload_ = true;
    auto file = webDownloadFile(job->localpath, currentLocalRoots());
    if (!file) {
        failJob(*job, L("The download's file is outside the application's folders."));
        view_.jobsChanged();
        return;
    }
    setState({Phase::running, job->primaryKey, BatchEngine::web});
    connections_.web().start(job->primaryKey, job->server, file->string(),
                             {job->start, job->filesize, job->validator, job->sourceSize, job->sourceTime});
}

void BatchRunner::getAssetConvertReply(int key, const std::map<std::string, std::string>& reply) {
    const auto url = reply.find("url");
    const auto path = reply.find("path");
    const std::string exported = path == reply.end() ? "" : path->second;
    bool taken = false;
    {
        auto lock = jobs_.lock();
        if (auto job = jobs_.find(key)) {
            job->working = false;
            job->statusMsg.clear();
            // Asked again meanwhile: the export is no longer what the job sends, nor its failure
            // this request's. The next choice exports or sends what it asks now.
            if (url != reply.end() && job->localpath == url->second) {
                if (auto error = reply.find("error"); error != reply.end()) {
                    failJob(*job, error->second);
                    return;
                }
                if (path == reply.end()) return;
                job->localpath = exported;
                job->exportedFrom = url->second;
                job->cleanFileWhenDone = true;
                logLine("Asset Converted to File: " + exported);
                taken = true;
            }
        }
    }
    if (!taken && !exported.empty()) {
        logLine("Export no longer sent, removed: " + exported);
        removeFileInside(currentLocalRoots().tmp, exported);
    }
    if (!isPaused()) doNextBatchItem();
    view_.jobsChanged();
}

// The engines' reports

void BatchRunner::progress(int key, int64_t bytes, float percent) {
    // A report still on its way when its job was deleted changes nothing, and one for a job the
    // runner did not start (the browser's) does not make it running.
    if (isPaused()) return;
    auto lock = jobs_.lock();
    auto job = jobs_.find(key);
    if (!job) return;
    if (percent < 0) lastTimeUpdateStart_ = 0;
    job->progress = percent < 0 ? -1 : percent;
    const double now = platform::Clock::nowSeconds();
    if (bytes > 0 && (now - lastTimeUpdateStart_ > timing_.saveOffset || job->start == 0)) {
        jobs_.store().saveStart(key, bytes);
        lastTimeUpdateStart_ = now;
    }
    // The stored offset lags by up to the save interval; a job started again without a restart
    // (Play after Pause) goes on from the newest.
    if (bytes > 0) job->start = bytes;
    view_.jobProgressed(*job, percent, bytes);
}

void BatchRunner::sized(int key, int64_t bytes, bool stored) {
    {
        auto lock = jobs_.lock();
        auto job = jobs_.find(key);
        if (!job) return;
        if (!stored) {
            job->filesize = bytes;
            return;
        }
        if (bytes <= 0 || job->filesize == bytes) return;
        job->filesize = bytes;
        jobs_.store().saveSize(key, bytes);
    }
    view_.jobsChanged();  // the row shows the size now known
}

void BatchRunner::began(int key, int64_t total, const std::string& validator) {
    {
        auto lock = jobs_.lock();
        auto job = jobs_.find(key);
        if (!job) return;
        job->filesize = total;
        job->validator = validator;
        jobs_.store().saveVersion(key, total, validator);
    }
    view_.jobsChanged();
}

void BatchRunner::versioned(int key, const std::string& version) {
    auto lock = jobs_.lock();
    auto job = jobs_.find(key);
    if (!job || job->action != A::Download || job->validator == version) return;
    job->validator = version;
    jobs_.store().saveServerVersion(key, version);
}

void BatchRunner::wrote(int key, const std::string& file) {
    if (file.empty() || key < 0) return;
    auto lock = jobs_.lock();
    auto job = jobs_.find(key);
    if (!job) return;
    job->writtenFile = file;
    // A web download that went beside a held copy keeps its new name, after a restart too.
    if (job->action == A::WebDownload) {
        job->localpath = stripDocumentsPrefix(file, currentLocalRoots().documents);
        jobs_.store().saveLocalPath(key, job->localpath);
    }
}

void BatchRunner::left(int key, int64_t size, int64_t time) {
    auto lock = jobs_.lock();
    auto job = jobs_.find(key);
    const bool partLeft = job && (job->action == A::WebDownload || job->action == A::Download);
    if (!partLeft || (size < 0 && job->sourceSize < 0)) return;
    if (size >= 0) job->start = size;
    job->sourceSize = size;
    job->sourceTime = size < 0 ? 0 : time;
    jobs_.store().saveSource(key, job->start, job->sourceSize, job->sourceTime);
}

void BatchRunner::done(int key, const std::string& file) {
    bool known;
    {
        auto lock = jobs_.lock();
        auto job = jobs_.find(key);
        // Back in line to send a later file: a second report of the run before (an SFTP upload
        // reports its end twice) ends nothing.
        if (job && job->sendingAgain) return;
        known = job != nullptr;
    }
    // The name stands for the job only when the key named none: never a second job of that name.
    if (!known && !file.empty() && key < 0) {
        jobs_.removeNamed(file);
        return;
    }
    if (known) finished(key);
}

void BatchRunner::finished(int key) {
    view_.titleCleared();
    BatchItemPtr job;
    {
        auto lock = jobs_.lock();
        job = jobs_.find(key);
        if (!job) return;
        job = std::make_shared<BatchItem>(*job);
    }
    lastTimeUpdateStart_ = 0;
    if (isUploadAction(job->action) && !job->sentFileStamp.empty()) {
        // Asked again while it was sent (from another file, an editor's copy, a photo or video), or
        // its file saved again: the connection had the old one open. The job sends the latest
        // request before its copy may go.
        const auto file = localFileOfJob(*job);
        const std::string now = file ? fileStamp(statOf(*file)) : "";
        if (job->localpath != job->sentLocalPath || (!now.empty() && now != job->sentFileStamp)) {
            sendAgain(key);
            return dropReplacedCopies(key);
        }
    }
    if (job->action == A::Download || job->action == A::SFTPDownload) didDownload_ = true;
    if (isUploadAction(job->action)) didUpload_ = true;
    finishFile(*job);
    if (connections_.web().busy() && connections_.web().key() == key) connections_.web().stop();
    progress(key, -1, -1);
    released(key);
    dropReplacedCopies(key);
    // A finished job's removal needs no flush of its own: lost with a power cut, the job only
    // runs again. A kill cannot lose it (the log is written before the call returns).
    jobs_.remove(key, SQLSync::normal);
    view_.jobsChanged();
    view_.badgeChanged();
    if (isDownloadAction(job->action)) {
        if (auto shown = localFileServices().currentFolderOfTopSavedFiles()) {
            // An SFTP download records no written file: its folder is unknown, so re-list.
            const auto file = localFileOfJob(*job);
            const std::string folder = file ? fs::path(*file).parent_path().string() : "";
            if (shown->empty() || !file || myEndsWith(folder, *shown)) localFileServices().loadFolderDataOfTopSavedFiles();
        }
    }
    onMain([this] { startIfNoneInProgress(); });
}

int64_t BatchRunner::ownPartOffset(const BatchItem& job, const fs::path& tmp) const {
    // A run cut by a kill left no record: the file as found is the job's, as before.
    if (job.start <= 0 || job.sourceSize < 0) return job.start;
    const auto part = queueDownloadPartFile(job.primaryKey, job.filename, tmp);
    struct stat st {};
    const bool same = part && ::lstat(part->c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                      static_cast<int64_t>(st.st_size) == job.sourceSize &&
                      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == job.sourceTime;
    if (same) return job.start;
    logLine("Download's partial file changed since its run stopped, from byte 0: " + std::to_string(job.primaryKey));
    return 0;
}

void BatchRunner::keepOffsetOnlyForItsSource(BatchItem& job, const std::optional<struct stat>& st) {
    const bool known = st.has_value();
    const int64_t size = known ? static_cast<int64_t>(st->st_size) : -1;
    const int64_t time = known ? static_cast<int64_t>(st->st_mtim.tv_sec) * 1000000000 + st->st_mtim.tv_nsec : 0;
    if (known && job.sourceSize == size && job.sourceTime == time) return;
    // The server's part (or whole copy under the temporary name) may hold another version's
    // bytes: neither continued nor taken as it is.
    const bool serverCopyStale = job.start > 0 || job.sourceSize >= 0;
    if (serverCopyStale)
        logLine("Upload's file changed since its part was sent, starting over: " + std::to_string(job.primaryKey));
    job.start = 0;
    job.sourceSize = size;
    job.sourceTime = time;
    if (serverCopyStale) sendWhole(job);
    jobs_.store().saveSource(job.primaryKey, 0, size, time);
}

void BatchRunner::sendWhole(BatchItem& job) {
    // The server holds another version: one of the same size is no reason to skip this one.
    if (const auto always = alwaysSentUpload(job.action); always != job.action) {
        job.action = always;
        jobs_.store().saveAction(job.primaryKey, always);
    }
}

void BatchRunner::sendAgain(int key) {
    logLine("Upload changed while sent, sending again: " + std::to_string(key));
    {
        auto lock = jobs_.lock();
        if (auto job = jobs_.find(key)) {
            job->start = 0;  // never resumed onto the old bytes
            job->sentFileStamp.clear();
            job->sendingAgain = true;
            // The run before ended whole: its bytes on the server become the backup in turn.
            job->backupMade = false;
            sendWhole(*job);
        }
        jobs_.store().saveStart(key, 0);
        jobs_.store().saveBackupMade(key, false);
    }
    stop(key, false);
    released(key);
    view_.jobsChanged();
    onMain([this] { startIfNoneInProgress(); });
}

void BatchRunner::aborted(int key) {
    {
        auto lock = jobs_.lock();
        if (!jobs_.find(key)) return;
    }
    view_.titleCleared();
    released(key);
    view_.jobsChanged();
    afterDelay(timing_.restart, [this] { startIfNoneInProgress(); });
}

void BatchRunner::failed(int key, const std::string& error) {
    {
        auto lock = jobs_.lock();
        auto job = jobs_.find(key);
        if (!job) return;
        failJob(*job, error.empty() ? L("Transfer failed") : error);
    }
    logLine("Batch error " + std::to_string(key) + ": " + error);
    released(key);
    view_.jobsChanged();
    view_.badgeChanged();
    afterDelay(timing_.restart, [this] { startIfNoneInProgress(); });
}

// Stopping and pausing

void BatchRunner::stop(int key, bool disconnectFTP) {
    view_.titleCleared();
    if (key == -1 || key != runningJob()) return;
    if (state_.engine == BatchEngine::web && connections_.web().busy() && connections_.web().key() == key) {
        connections_.web().stop();
    } else if (disconnectFTP) {
        connections_.ftpDisconnect();
    }
    progress(key, -1, -1);
}

void BatchRunner::stopForDelete(int key) {
    const bool runningSFTP = key == runningJob() && state_.engine == BatchEngine::sftp;
    stop(key, true);
    // A running download's partial file comes back when its operation ends, its job gone.
    if (runningSFTP) connections_.sftpPause();
    if (state_.job == key) setState({state_.phase == Phase::running ? Phase::idle : state_.phase, -1, BatchEngine::none});
    std::string partial, target;
    {
        auto lock = jobs_.lock();
        if (auto job = jobs_.find(key)) {
            partial = std::exchange(job->partialFile, {});
            target = partialTargetName(*job);
        }
    }
    removePartial(partial, target);
}

void BatchRunner::stopForDeleteAll() {
    const bool runningSFTP = state_.phase == Phase::running && state_.engine == BatchEngine::sftp;
    stop(runningJob(), true);
    if (runningSFTP) connections_.sftpPause();
    setState({state_.phase == Phase::running ? Phase::idle : state_.phase, -1, BatchEngine::none});
    std::vector<std::pair<std::string, std::string>> partials;
    {
        auto lock = jobs_.lock();
        for (auto& job : jobs_.items()) partials.emplace_back(std::exchange(job->partialFile, {}), partialTargetName(*job));
    }
    for (const auto& [partial, target] : partials) removePartial(partial, target);
}

void BatchRunner::partialLeft(int key, const std::string& file) {
    {
        auto lock = jobs_.lock();
        if (auto job = jobs_.find(key)) {
            // Replaced when the job runs again, removed when it goes; kept relative to Documents
            // as the other local paths, in the row too: a job deleted after a restart still
            // takes it along.
            job->partialFile = stripDocumentsPrefix(file, currentLocalRoots().documents);
            jobs_.store().savePartialFile(key, job->partialFile);
            return;
        }
    }
    removePartial(file, std::nullopt);
}

void BatchRunner::removePartial(const std::string& stored, const std::optional<std::string>& targetName) {
    removeJobPartialFile(stored, targetName, currentLocalRoots().documents);
}

void BatchRunner::resetErrorMsgs() {
    {
        auto lock = jobs_.lock();
        for (auto& item : jobs_.items()) item->errorMsg.clear();
    }
    view_.jobsChanged();
}

void BatchRunner::pause(bool byFailures) {
    stop(runningJob(), true);
    connections_.sftpPause();
    setPaused(true, byFailures);
    view_.sizeChanged();
    view_.badgeChanged();
}

void BatchRunner::clickedPause() { pause(false); }

void BatchRunner::clickedResume() {
    setPaused(false);
    resetErrorMsgs();
    doNextBatchItem();
    view_.badgeChanged();
}

// Finishing

void BatchRunner::finishFile(const BatchItem& job) {
    if (!job.cleanFileWhenDone || job.action == A::FolderDownload) return;
    const auto file = localFileOfJob(job);
    std::error_code ec;
    if (!file || !fs::is_regular_file(*file, ec)) return;
    const fs::path path(*file);
    if (job.action == A::Download || job.action == A::SFTPDownload) {
        switch (archiveKindOf(job.filename)) {
            case ArchiveKind::zip: {
                const std::string name = path.filename().string();
                const fs::path folder = HeldLocalFiles::unheldFolderPath(path.parent_path() / name.substr(0, name.rfind('.')));
                fs::create_directories(folder, ec);
                ZipArchive zip;
                zip.setBoundary(platform::Sandbox::documents().string());
                if (zip.UnzipOpenFile(path.string())) {
                    if (!zip.UnzipFileTo(folder.string(), true)) logLine("Unzip failed: " + path.string());
                    zip.UnzipCloseFile();
                }
                break;
            }
            case ArchiveKind::tar:
                if (!TARWrapper::unTARFile(path.string(), platform::Sandbox::documents().string())) logLine("Untar failed: " + path.string());
                break;
            case ArchiveKind::none: break;
        }
        return;
    }
    if (job.action == A::WebDownload) return;
    // Only a copy made for the upload goes: an editor saving a Saved File uploads the file itself.
    removeFileInside(currentLocalRoots().tmp, path.string());
}

void BatchRunner::dropReplacedCopies(int key) {
    std::vector<std::string> copies;
    {
        auto lock = jobs_.lock();
        auto job = jobs_.find(key);
        if (!job) return;
        copies = std::exchange(job->replacedCopies, {});
        // Still had by a job (this one sending it again, or another one): kept.
        auto queued = [&](const std::string& copy) {
            for (const auto& item : jobs_.items()) {
                if (auto file = localFileOfJob(*item); file && *file == copy) return true;
                for (const auto& other : item->replacedCopies)
                    if (other == copy) return true;
            }
            return false;
        };
        std::erase_if(copies, queued);
    }
    // On a tablet the editor of the earlier save can still be open after "Save".
    for (const auto& copy : copies)
        if (!HeldLocalFiles::hasHold(copy)) removeFileInside(currentLocalRoots().tmp, copy);
}

void BatchRunner::showDoneBadge(const std::string& text, bool warning) {
    lastDoneBadge_ = text;
    logLine("Done badge: " + text);
    platform::UIImagePtr image;
    if (warning) image = platform::UIImage::imageNamed(osVersionIsAtLeast(7.0f) ? "ios7-bigwarning.png" : "ios6-bigwarning.png");
    ShowDone::sharedManager().showNow(text, image);
}

void BatchRunner::notifyTransfersDone() {
    if (didDownload_) showDoneBadge(didUpload_ ? L("Transfers\nComplete") : L("Download\nComplete"), false);
    else if (didUpload_) showDoneBadge(L("Upload\nComplete"), false);
    didDownload_ = didUpload_ = false;
}

// Background

void BatchRunner::enterBackground() {
    if (runningJob() == -1) return;
    runningInTheBackground_ = true;
    app().setApplicationIconBadgeNumber(static_cast<int>(jobs_.count()));
    if (bgTask_ == platform::UIBackgroundTaskInvalid) {
        bgTask_ = app().beginBackgroundTask([this, alive = alive_.watch()] {
            if (!alive.lock() || bgTask_ == platform::UIBackgroundTaskInvalid) return;
            app().setApplicationIconBadgeNumber(0);
            app().endBackgroundTask(bgTask_);
            bgTask_ = platform::UIBackgroundTaskInvalid;
        });
    }
    // Checked again when 90 s are left: the running job may go on until then, not later.
    afterDelay(std::max(0.0, app().backgroundTimeRemaining() - 90), [this] { backgroundCheck(); });
}

void BatchRunner::backgroundCheck() {
    if (!runningInTheBackground_) return;
    const double left = backgroundTimeLeft();
    if (left <= 90) {
        clickedPause();
        doneInBackground();
        return;
    }
    afterDelay(left - 90, [this] { backgroundCheck(); });
}

double BatchRunner::backgroundTimeLeft() const {
    return bgTask_ == platform::UIBackgroundTaskInvalid ? 0 : app().backgroundTimeRemaining();
}

void BatchRunner::resumeFromBackground() { doneInBackground(); }

void BatchRunner::doneInBackground() {
    view_.sizeChanged();
    if (aliveWhileTransfer()) app().setIdleTimerDisabled(false);
    if (!runningInTheBackground_) return;
    runningInTheBackground_ = false;
    logLine("******BACKGROUND STOPPING******");
    app().setApplicationIconBadgeNumber(0);
    if (bgTask_ != platform::UIBackgroundTaskInvalid) app().endBackgroundTask(bgTask_);
    bgTask_ = platform::UIBackgroundTaskInvalid;
}

}  // namespace tw
