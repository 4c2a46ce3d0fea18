/*
 * Carries out the file operations of one SFTP connection with blocking libssh calls: download,
 * upload, create, delete, rename and change permissions. An operation first notes its arguments in
 * the object, so that a reconnect can run it again, then passes startOperation, talks to the
 * server and posts its outcome to the delegate. Downloads are written to a partial file and
 * uploads normally to a temporary remote name, and both are renamed into place once complete.
 * Because the arguments, the batch lists and the transfer fields are shared members, a second
 * operation must not start while one is running. A queued transfer takes its batch key before it
 * posts its end, since the next job may overwrite those members right after.
 */
#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <cerrno>
#include <vector>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/FileViewerServices.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/MyRevealViewController.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TransferQueueServices.h"
#include "platform/Clock.h"
#include "platform/DocumentsDoor.h"
#include "platform/PathInside.h"
#include "platform/ui/UIViewController.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIApplication.h"
#include "protocols/DownloadViewer.h"
#include "protocols/RemoteBrowserView.h"
#include "protocols/DownloadFileWriter.h"
#include "protocols/sftp/SFTPWrapper.h"
#include "protocols/sftp/SFTPWrapperImpl.h"
#include "protocols/SavedFilesLayout.h"

namespace tw {
namespace fs = std::filesystem;
using platform::logLine;

std::function<void(SFTPWrapper*, const std::string&, const std::string&)> SFTPWrapper::presentQuestion;

namespace {

// Falls back to the standard store while globalUserDefaults is null.
platform::UserDefaults& defaults() { return globalUserDefaults ? *globalUserDefaults : platform::UserDefaults::standard(); }

// Searching backwards from position 0 can match only at the start, so the rest of the string is
// not scanned.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Remote path without extension, and the extension, of the last component.
void splitExtension(const std::string& path, std::string& base, std::string& ext) {
    // "/www/site.tar.gz" gives "/www/site.tar" and "gz". A dot in a folder name ("/a.b/readme") or
    // one that opens the name ("/www/.htaccess") does not count: the base is then the whole path
    // and the extension is empty.
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == (slash == std::string::npos ? 0 : slash + 1)) {
        base = path;
        ext.clear();
        return;
    }
    base = path.substr(0, dot);
    ext = path.substr(dot + 1);
}


}  // namespace

// Works out the local target from remoteFile, editWhenDone and destination_, so
// setupToDownloadThisFile must have filled these first. An empty answer means that no acceptable
// target exists, and the caller has to treat it as a refusal.
std::string SFTPWrapper::getSavedFilesPath() {
    const std::string name = sftpLastComponent(remoteFile);
    std::string target;
    if (downloadGoesToSavedFiles(editWhenDone)) {
        target = savedFilesPathForDownload(destination_, server, name, sftpParentFolder(remoteFile));
    } else {
        // Opened only: the temporary folder.
        const fs::path folder = globalTempPath.empty() ? platform::Sandbox::tmp() : fs::path(globalTempPath);
        std::error_code ec;
        fs::create_directories(folder, ec);
        // The name comes from a remote path, so it must be a plain component that stays inside the
        // temporary folder; otherwise the target remains empty.
        if (!name.empty() && name != "." && name != ".." && name.find('\0') == std::string::npos &&
            platform::pathIsInside(folder, folder / name))
            target = (folder / name).string();
    }
    // A queued upload or an open editor reads that name: the download goes beside it.
    if (!target.empty()) target = HeldLocalFiles::unheldPath(target).string();
    logLine(target.empty() ? "getSavedFilesPath: refused " + remoteFile : "getSavedFilesPath: " + target);
    return target;
}

bool SFTPWrapper::setupToDownloadThisFile(const std::string& remote, const std::string& local, bool edit,
                                          const std::optional<std::string>& localFolder) {
    logLine("setupToDownloadThisFile:" + remote + " to " + local);
    remoteFile = remote;
    localFile = local;
    editWhenDone = edit;
    replaceExisitingFile = false;
    // The queue hands its jobs' folders relative to Documents; a folder walk's begin with "/" and
    // may lie outside Files (a walk started in the Documents view).
    const bool queueFolder = startsWith(local, "/") || startsWith(local, "Files/") || startsWith(local, "./Files/");
    // A local folder of another form is not handed on as the job's folder; the destination then
    // has an empty one beside localFolder.
    destination_ = {queueFolder ? local : "", localFolder};
    // Comes last because getSavedFilesPath reads the remote name, the edit flag and the
    // destination set above.
    if (local.empty()) localFile = getSavedFilesPath();
    return true;
}

bool SFTPWrapper::downloadThisFile(const std::string& remote, const std::string& local, bool edit,
                                   const std::optional<std::string>& localFolder) {
    setupToDownloadThisFile(remote, local, edit, localFolder);
    return downloadFile();
}

// Puts the question on the main loop and returns without waiting. The flag is set before the post,
// so an answer finds it, and the message is captured by value because the operation's thread has
// gone on by then.
void SFTPWrapper::askSavedFileExists() {
    errorSavedFileExists = true;
    std::string message = L("A file named \"%@\" already exists in the Saved Files tab.");
    message.replace(message.find("%@"), 2, sftpLastComponent(remoteFile));
    postToSelf([message](SFTPWrapper* self) {
        if (presentQuestion) presentQuestion(self, L("Saved File Exists"), message);
        else self->alertViewClickedButtonAtIndex(0);
    });
}

// Continues or ends the download that askSavedFileExists stopped. The flag lets one answer
// through; a second one finds it cleared and does nothing.
void SFTPWrapper::alertViewClickedButtonAtIndex(int index) {
    if (!errorSavedFileExists) return;  // answers to other alerts
    errorSavedFileExists = false;
    // Cancel ends the job as done, not as failed: the delegate hears Done and no download error.
    if (index == 0) {
        const int pk = takeBatchKey();
        post([this](SFTPWrapperDelegate* d) { d->sftpConnectionDone(this); });
        doneBatchItem(pk);
        return;
    }
    if (index == 2) defaults().setObject("1", kOverwriteSavedFilesKey);
    // Set before the thread starts, so that the new run of downloadFile passes the question
    // instead of asking it again.
    replaceExisitingFile = true;
    // Assigning to a std::thread that is still joinable would end the program, so the thread of an
    // earlier answer is joined first. The download blocks, hence a thread of its own rather than
    // the main loop.
    if (replaceThread_.joinable()) replaceThread_.join();
    replaceThread_ = std::thread([this] { downloadFile(); });
}

// Fetches remoteFile into a partial file beside the target and renames it over the target at the
// end, so a stopped or failed transfer leaves the old copy as it was. False covers a failure, a
// pause and a question still open; a pause and a question post no download error.
bool SFTPWrapper::downloadFile() {
    logLine("DownloadFile:" + remoteFile);
    if (auto r = startOperation(downloadFileNext, sftpParentFolder(remoteFile), L("Downloading..."), true)) return *r;
    SFTPLogBinding binding(*impl_);
    partialFileLeft.clear();

    // Posts the error for the folder of this operation and returns false, so that a failing step
    // can end the download in one statement.
    auto failWith = [this](const std::string& text) {
        logLine("DownloadError:" + text);
        postAbout(lastOperationDir,
                  [this, text](SFTPWrapperDelegate* d) { d->sftpConnectionDownloadError(this, text); });
        closeActiveHandle();
        return false;
    };

    const std::string target = getSavedFilesPath();
    if (target.empty()) return failWith(L("The download could not be saved: ") + refusedDownloadTargetText());
    std::error_code ec;
    // A missing target sets ec, and an empty one has size 0; neither leads to the question.
    auto existing = fs::file_size(target, ec);
    // Only a download to open is asked about; one only to be saved replaces its copy.
    if (!ec && existing > 0 && defaults().integerForKey(kOverwriteSavedFilesKey) == 0 && editWhenDone &&
        downloadGoesToSavedFiles(true) && !replaceExisitingFile) {
        // This run ends here. "Replace" starts downloadFile from the beginning, with
        // replaceExisitingFile set.
        askSavedFileExists();
        closeActiveHandle();
        return false;
    }
    // Otherwise the old copy is replaced, but only once the new one is complete.

    int64_t size = 0;
    // The size is an estimate for the progress and the read-ahead, not a limit. It stays 0 when
    // the call fails, and for a link it is that of the link itself; the loop below then goes on as
    // far as the replies reach.
    if (sftp_attributes a = sftp_lstat(sftp_, wire(remoteFile).c_str())) {
        size = int64_t(a->size);
        sftp_attributes_free(a);
    }
    sftp_file file = sftp_open(sftp_, wire(remoteFile).c_str(), O_RDONLY, 0);
    if (!file) {
        captureSftpError(L("Error opening file"));
        // When a reconnect has rerun the whole download, its answer is in retryResult_, and
        // nothing more may be reported here.
        if (willRetryConnectBecauseOfTimeoutThenTask(downloadFileNext)) return retryResult_;
        return failWith(lastErrorText());
    }

    const fs::path finalPath(target);
    const fs::path partPath = finalPath.parent_path() / partialFileName(finalPath.filename().string());
    const auto door = platform::DocumentsDoor::containing(finalPath);
    // Clears whatever an earlier stopped download left at the partial name, as the writer is
    // opened to create a new file.
    door.remove(partPath);
    DownloadFileWriter writer;
    if (!writer.open(partPath.string(), DownloadFileWriter::Mode::CreateNew)) {
        sftp_close(file);
        return failWith(writer.failureText());
    }

    // Reads are pipelined: each request names its offset, replies are written where they
    // belong, and a short reply asks again for the rest.
    struct Request {
        uint32_t id;
        uint64_t offset;
        uint32_t length;
    };
    // Requests wait here in the order sent, and replies are collected from the front. The stored
    // offset and length tell where a reply belongs and whether it was short.
    std::deque<Request> inFlight;
    std::vector<char> buffer(kChunk);
    uint64_t nextOffset = 0, highestEnd = 0;
    int64_t total = 0;
    bool eof = false, failed = false, writeFailed = false;
    std::string failure;
    auto issue = [&](uint64_t offset, uint32_t length) {
        // A read starts at the handle's own position, which libssh moves on by the length asked.
        // Without the seek, a request for the rest of a short reply would start in the wrong
        // place.
        if (sftp_seek64(file, offset) < 0) return false;
        int id = sftp_async_read_begin(file, length);
        if (id < 0) return false;
        inFlight.push_back({uint32_t(id), offset, length});
        return true;
    };
    // With a size of 100000, requests go out at 0 and 65536; 131072 lies past the end. The second
    // reply brings 34464 bytes, so the missing 31072 are asked for at 100000, and the empty reply
    // to that sets eof.
    while (!failed) {
        // At most one request past the expected end, so a growing file still completes.
        while (!eof && !userPaused && int(inFlight.size()) < kReadsInFlight &&
               nextOffset <= std::max<uint64_t>(uint64_t(size), highestEnd)) {
            if (!issue(nextOffset, kChunk)) {
                failed = true;
                break;
            }
            nextOffset += kChunk;
        }
        // Reached once nothing is left to collect: after the end of the file, or after a pause,
        // which stops new chunks but still lets the replies under way be written.
        if (inFlight.empty()) break;
        Request r = inFlight.front();
        inFlight.pop_front();
        int n = sftp_async_read(file, buffer.data(), r.length, r.id);
        if (n < 0) {
            failed = true;
            break;
        }
        // An empty reply marks the end of the file. No new request is sent, but those already
        // queued are still taken out.
        if (n == 0) {
            eof = true;
            continue;
        }
        if (!writer.writeAt(int64_t(r.offset), std::string_view(buffer.data(), size_t(n)))) {
            failed = writeFailed = true;
            failure = writer.failureText();
            break;
        }
        // total counts the bytes received and highestEnd marks the furthest one written. They
        // agree only when no gap lies between the pieces, which is checked after the loop.
        total += n;
        highestEnd = std::max<uint64_t>(highestEnd, r.offset + uint64_t(n));
        progress(total, size);
        // A reply of 32768 bytes to a request for 65536 at 131072 is followed by a request for
        // 32768 at 163840.
        if (uint32_t(n) < r.length && !eof && !issue(r.offset + uint64_t(n), r.length - uint32_t(n))) failed = true;
    }
    // A disk failure has brought its own text; the server's error is fetched only when there is
    // none.
    if (failed && failure.empty()) captureSftpError(L("Error reading file"));
    // A cut at the application's end stops the download as a pause does.
    const bool paused = userPaused && (!failed || (cut_ && !writeFailed));
    // A hole left by a short reply that never got its rest is a failure, not a file.
    if (!failed && !paused && uint64_t(total) != highestEnd) {
        failed = true;
        failure = L("The file arrived incomplete.");
    }
    // The result of closing counts like that of a write: if it fails, the partial file must not be
    // renamed over the target.
    const bool closed = writer.close();
    sftp_close(file);
    closeActiveHandle();
    if (!failed && !closed) {
        failed = writeFailed = true;
        failure = writer.failureText();
    }

    if (paused) {
        // The queue job stays; its partial file stays beside the untouched target.
        partialFileLeft = partPath.string();
        // No error is reported, so the queue does not take the pause for a failed job.
        reinit();
        return false;
    }
    if (failed) {
        // What the disk took stays beside the untouched target, as after a pause.
        if (writeFailed) partialFileLeft = partPath.string();
        else door.remove(partPath);
        return failWith(failure.empty() ? lastErrorText() : failure);
    }
    // The first step that touches the target. It comes after the completeness check and the close,
    // so only a whole file takes the old one's place.
    ec = door.rename(partPath, finalPath, true);
    if (ec) {
        const std::string reason = platform::leadsOutError(ec) ? refusedDownloadTargetText() : ec.message();
        door.remove(partPath);
        return failWith(L("The download could not be saved: ") + reason);
    }
    // Read before the first report: the next job may set these up as soon as it arrives.
    const std::string done = finalPath.string();
    const bool open = editWhenDone;
    const int pk = takeBatchKey();
    post([this, done](SFTPWrapperDelegate* d) { d->sftpConnectionDownloadedFile(this, done); });
    doneBatchItem(pk);
    if (open) {
        std::string path = finalPath.string();
        postToSelf([path](SFTPWrapper* self) { self->doneEditViewFile(path); });
    }
    return true;
}

// Chooses a viewer by the remote name, since the local file may have been given another one to
// avoid a held file. Media go straight to the player; the other viewers yield a screen, which is
// shown as a tab or pushed.
void SFTPWrapper::doneEditViewFile(const std::string& path) {
    static const char* kMedia = ".mpg.mpeg.mp4.m4v.avi.qt.mov.3gp.flc..mp3.wav.aac.";
    static const char* kDocuments =
        ".gif.png.jpg.jpeg.tif.tiff.svg..pdf.doc.xls.ppt.docx.xlsx.pptx.rtf..key.pages.numbers..mp3.wav.aac..mpg.mpeg."
        "mp4.m4v.avi.qt.";
    platform::UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(false);
    if (RemoteBrowserView* browser = remoteBrowserOnTopOf(*this)) {
        browser->showEditSaveButton(3, false);
        browser->showDirToolbar();
    }
    const std::string name = sftpLastComponent(remoteFile);
    std::shared_ptr<platform::UIViewController> screen;
    switch (viewerForDownload(name, kMedia, kDocuments)) {
        case DownloadViewer::mediaPlayer:
            appServices().playMediaFile(path, false);
            return;
        case DownloadViewer::documentViewer:
            screen = fileViewerServices().makeWebDocumentViewController(name, path);
            break;
        case DownloadViewer::textEditor:
            if (auto editor = fileViewerServices().makeEditFileView(path)) {
                editor->setFReadOnly(false);
                // The editor keeps this login's port, not the object: it is let go on Disconnect.
                editor->setUploadProtocol("sftp", std::to_string(port));
                editor->setTextFileName(name);
                editor->setDirectoryOfTheFile(remoteFile);
                screen = editor->viewController() ? editor->viewController()->sharedSelf() : nullptr;
            }
            break;
    }
    // No editor, or an editor without a view controller, leaves nothing to show.
    if (!screen) return;
    // A tablet opens it as a file tab; a phone pushes it on the browser's stack.
    if (isiPad()) {
        appServices().showFtpFileTab(screen.get(), name, true);
    } else if (auto* nav = appServices().navigationController()) {
        nav->pushViewController(screen, true);
    }
}

// Only notes the two paths; nothing is opened or checked until uploadFile runs.
bool SFTPWrapper::setupToUploadThisFile(const std::string& local, const std::string& remote) {
    localFile = local;
    remoteFile = remote;
    return true;
}

bool SFTPWrapper::uploadThisFile(const std::string& local, const std::string& remote) {
    setupToUploadThisFile(local, remote);
    return uploadFile();
}

// Sends localFile to remotePath, which may be the temporary name. A pause answers Core::failed
// with paused set, so the caller must look at paused before it reads the error. Core::retried
// means a reconnect has already rerun the whole upload, and the caller returns retryResult_
// without further steps.
SFTPWrapper::Core SFTPWrapper::uploadFileCore(const std::string& remotePath, bool& paused) {
    std::error_code ec;
    const platform::UniqueFd in = platform::openPlainFileForReading(localFile, ec);
    // The size is taken from the open descriptor, so it belongs to the same file that is read
    // below, even if the path is replaced meanwhile.
    struct stat st {};
    if (!in || ::fstat(in.get(), &st) != 0) {
        setLastError(L("The local file could not be read."));
        return Core::failed;
    }
    const int64_t size = st.st_size;
    // Truncates what is there: an upload starts from the first byte and does not resume an earlier
    // one.
    sftp_file file = sftp_open(sftp_, wire(remotePath).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!file) {
        captureSftpError(L("Error opening file"));
        if (willRetryConnectBecauseOfTimeoutThenTask(uploadFileNext)) return Core::retried;
        return Core::failed;
    }
    bool failed = false;
    std::vector<char> buffer(kUploadChunk);
    int64_t total = 0;
    // An empty local file skips the loop, and the open above has already created the empty remote
    // one.
    while (!failed && total < size) {
        if (userPaused) {
            paused = true;
            break;
        }
        // Never asks beyond the size taken at the start: 400000 bytes go as 196608, 196608 and
        // 6784. What is added to the file during the upload is left out.
        const auto want = static_cast<std::size_t>(std::min<int64_t>(int64_t(buffer.size()), size - total));
        ssize_t n;
        do n = ::read(in.get(), buffer.data(), want);
        while (n < 0 && errno == EINTR);
        // A file that shrank after its size was taken ends the loop as a failure.
        if (n <= 0) {
            failed = true;
            setLastError(L("The local file could not be read."));
            break;
        }
        if (sftp_write(file, buffer.data(), size_t(n)) != ssize_t(n)) {
            failed = true;
            captureSftpError(L("Error writing file"));
            break;
        }
        total += n;
        progress(total, size);
    }
    // A server may report a failed write only at the close, so this result counts too, unless an
    // earlier error or a pause has already decided the outcome.
    if (sftp_close(file) != SSH_NO_ERROR && !failed && !paused) {
        failed = true;
        captureSftpError(L("Error writing file"));
    }
    return failed || paused ? Core::failed : Core::ok;
}

// Uploads to a temporary name, moves the existing remote file to a backup name, then renames the
// upload into place. If the server refuses that last rename, the file is sent again straight to
// its own name. The steps keep their order so that the previous file exists under one of the names
// until the new one is complete.
bool SFTPWrapper::uploadFile() {
    logLine("UploadFile:" + localFile);
    if (auto r = startOperation(uploadFileNext, sftpParentFolder(remoteFile), L("Uploading..."), true)) return *r;
    SFTPLogBinding binding(*impl_);

    // A step the application's own cut failed says nothing about the server: the upload stops as
    // a pause does, learns nothing, and its job runs whole again at the next start.
    auto stoppedByCut = [this] {
        logLine("UploadCut:" + remoteFile);
        reinit();
        return false;
    };
    // Also ends a paused upload, with "Paused" set as the error text beforehand. The cut is tested
    // first, because it must not be reported as an upload error.
    auto failed = [this, &stoppedByCut] {
        if (cut_) return stoppedByCut();
        std::string text = lastErrorText();
        logLine("UpError:" + text);
        postAbout(lastOperationDir, [this, text](SFTPWrapperDelegate* d) { d->sftpConnectionUploadError(this, text); });
        closeActiveHandle();
        return false;
    };

    const std::string noRenamingKey = composedSettingsKey(kSFTPNoRenamingFormatKey, {server, username});
    bool paused = false;
    // Either the refusal remembered for this server and user, or the general setting at "0", skips
    // the temporary name.
    bool direct = defaults().stringForKey(noRenamingKey) == "1" || defaults().stringForKey(kUploadToTempNameKey) == "0";
    if (!direct) {
        std::string base, ext;
        splitExtension(remoteFile, base, ext);
        // "/www/index.html" is sent as "/www/index.upload.html" and backed up as
        // "/www/index.old.html". Both stay in the target's folder and keep the extension at the
        // end.
        const std::string temp = base + ".upload." + ext, old = base + ".old." + ext;
        logLine("UploadTempName:" + temp);
        Core r = uploadFileCore(temp, paused);
        if (r == Core::retried) return retryResult_;
        if (r == Core::failed) {
            if (paused) setLastError(L("Paused"));
            return failed();
        }
        // A step the end of the connection failed says nothing about the server's files.
        auto connectionEnded = [this] { return cut_ || sessionClosed(); };
        // Ends the upload at a step where the connection went away: as a stop when the application
        // cut it, otherwise as a failure with the error of that step.
        auto endedHere = [this, &stoppedByCut, &failed] {
            if (cut_) return stoppedByCut();
            captureSftpError(L("Error Renaming File!"));
            return failed();
        };
        // A backup an earlier run of this job made holds the file the job replaces; the name may
        // hold this job's bytes by now, which give way (a rename does not replace a file here).
        const int pk = batchPK;
        bool keptBackup = false;
        if (pk >= 0 && transferQueueServices()->batchItemMadeBackup(pk)) {
            sftp_attributes backup = sftp_lstat(sftp_, wire(old).c_str());
            if (!backup && connectionEnded()) return endedHere();
            keptBackup = backup != nullptr;
            if (backup) sftp_attributes_free(backup);
            // A refusal on a live connection is passed over: the name may be free already, and the
            // final rename shows whether it is.
            if (keptBackup && sftp_unlink(sftp_, wire(remoteFile).c_str()) < 0 && connectionEnded()) return endedHere();
        }
        // With nothing at the name there is nothing to back up: the backup there stays. It may be
        // the only copy of the previous file, when an earlier run of this job was cut after
        // renaming the name to it.
        sftp_attributes named = keptBackup ? nullptr : sftp_lstat(sftp_, wire(remoteFile).c_str());
        if (named) sftp_attributes_free(named);
        else if (!keptBackup && connectionEnded()) return endedHere();
        // The error read here is that of the lstat above, so no other SFTP call may come between
        // them. Any error but "no such file" leaves open whether a file is there, and the backup
        // is then tried all the same.
        if (!keptBackup && (named || sftp_get_error(sftp_) != SSH_FX_NO_SUCH_FILE)) {
            bool backupFree = true;
            if (sftp_unlink(sftp_, wire(old).c_str()) < 0) {
                if (connectionEnded()) return endedHere();
                // A backup name that was empty to begin with is as free as one just cleared; after
                // any other error an old file may still hold it, and the job does not claim it.
                backupFree = sftp_get_error(sftp_) == SSH_FX_NO_SUCH_FILE;
                logLine("ErrorDelDotOld:MayNotExist:" + old);
            }
            // Nothing but the rename below puts a file at the backup name now: a later run of
            // this job keeps what it finds there.
            if (pk >= 0 && backupFree) transferQueueServices()->batchItemMakesBackup(pk);
            // Failing on a live connection is only logged; the rename of the upload then decides
            // whether the temporary name works here.
            if (sftp_rename(sftp_, wire(remoteFile).c_str(), wire(old).c_str()) < 0) {
                if (connectionEnded()) return endedHere();
                logLine("ErrorRenameToDotOld:MayNotExist:" + remoteFile + " to " + old);
            }
        }
        if (sftp_rename(sftp_, wire(temp).c_str(), wire(remoteFile).c_str()) < 0) {
            if (cut_) return stoppedByCut();
            logLine("ErrorRenameUpload:" + temp + " to " + remoteFile);
            // A connection that ended is no refusal: the job fails as any dropped transfer does and
            // goes through the temporary name again when it runs next.
            if (sessionClosed()) return endedHere();
            // Remembered per server and user, so later uploads there go directly to the final
            // name.
            defaults().setObject("1", noRenamingKey);
            direct = true;
        } else if (defaults().integerForKey(kDeleteDotOldKey) == 1 && sftp_unlink(sftp_, wire(old).c_str()) < 0) {
            logLine("ErrorDeleteDotOld:" + old);
        }
    }
    if (direct) {
        // Runs either as the first transfer or, after a refused rename, as a second complete one.
        Core r = uploadFileCore(remoteFile, paused);
        if (r == Core::retried) return retryResult_;
        if (r == Core::failed) {
            if (paused) setLastError(L("Paused"));
            return failed();
        }
    }
    closeActiveHandle();
    const std::string done = localFile;
    const int pk = takeBatchKey();
    post([this, done](SFTPWrapperDelegate* d) { d->sftpConnectionUploadedFile(this, done); });
    post([this](SFTPWrapperDelegate* d) { d->sftpConnectionShouldRefreshDirectory(this); });
    doneBatchItem(pk);
    // A pause that arrived after the last block does not undo the upload: the job is already
    // reported as done, and only the connection is reset.
    if (userPaused) reinit();
    return true;
}

// Gives a dropped connection its chance first: if the reconnect reran the operation, that answer
// is returned and no error is shown. Otherwise it posts the error for the operation's folder and
// returns false.
bool SFTPWrapper::reportFailure(std::atomic<bool>& flag, const std::string& message) {
    if (willRetryConnectBecauseOfTimeoutThenTask(flag)) return retryResult_;
    std::string text = error(message);
    postAbout(lastOperationDir, [this, text](SFTPWrapperDelegate* d) { d->sftpConnectionErrorStatus(this, text); });
    return false;
}

// The path is noted before startOperation, because a connect started there may have to run the
// operation again.
bool SFTPWrapper::createDirectory(const std::string& path) {
    logLine("createDirectory:" + path);
    nextOperationData = path;
    if (auto r = startOperation(mkdirNext, sftpParentFolder(path), L("Creating Directory..."))) return *r;
    SFTPLogBinding binding(*impl_);
    if (sftp_mkdir(sftp_, wire(path).c_str(), 0755) < 0) {
        captureSftpError(L("Error Creating Directory!"));
        if (willRetryConnectBecauseOfTimeoutThenTask(mkdirNext)) return retryResult_;
        // Asked only once the failure is not put down to a dropped connection. The first error
        // does not tell whether the path exists, so a second look at the server decides.
        sftp_attributes a = sftp_stat(sftp_, wire(path).c_str());
        if (!a) return reportFailure(mkdirNext, L("Error Creating Directory!"));
        sftp_attributes_free(a);  // it exists already: done
    }
    refreshAndDone();
    return true;
}

// Removes a single folder and does not descend into it; a server refuses to remove one that still
// has entries.
bool SFTPWrapper::deleteDirectory(const std::string& path) {
    logLine("deleteDirectory:" + path);
    nextOperationData = path;
    if (auto r = startOperation(rmdirNext, sftpParentFolder(path), L("Deleting Directory..."))) return *r;
    SFTPLogBinding binding(*impl_);
    if (sftp_rmdir(sftp_, wire(path).c_str()) < 0) {
        captureSftpError(L("Error Deleting Directory!"));
        return reportFailure(rmdirNext, L("Error Deleting Directory!"));
    }
    refreshAndDone();
    return true;
}

// Starts the chain with the first path and leaves the rest in fileBatch, which deleteFile works
// through. An empty list returns false without a report.
bool SFTPWrapper::deleteFileBatch(std::deque<std::string> paths) {
    if (paths.empty()) return false;
    fileBatch = std::move(paths);
    // Stays set after the list has run empty, so that the last path is still treated as part of a
    // batch.
    hasFileBatch = true;
    std::string first = fileBatch.front();
    fileBatch.pop_front();
    return deleteFile(first);
}

// Deletes one path and then calls itself with the next one in fileBatch. Each path is noted and
// passes startOperation anew, so a rerun begins at the path that failed and not at the start of
// the batch.
bool SFTPWrapper::deleteFile(const std::string& path) {
    logLine("deleteFile:" + path);
    nextOperationData = path;
    // Counts the paths still waiting, without the current one: a batch of three shows 2, then 1,
    // then the plain text.
    const std::string statusText =
        fileBatch.empty() ? L("Deleting File...") : withCount(L("Deleting (%i)..."), fileBatch.size());
    if (auto r = startOperation(rmfileNext, sftpParentFolder(path), statusText)) return *r;
    SFTPLogBinding binding(*impl_);
    bool ok = sftp_unlink(sftp_, wire(path).c_str()) == 0;
    if (!ok) captureSftpError(L("Error Deleting File!"));
    // A batch may contain folders, which unlink does not remove, so rmdir is tried next. The error
    // was captured before, so the message speaks of the unlink.
    if (!ok && hasFileBatch) ok = sftp_rmdir(sftp_, wire(path).c_str()) == 0;
    if (!ok) {
        bool r = reportFailure(rmfileNext, L("Error Deleting File!"));
        // While the flag is set the operation still waits for a connection and needs the remaining
        // paths; otherwise the failure ends the batch.
        if (!rmfileNext) clearBatch();
        return r;
    }
    if (!fileBatch.empty()) {
        std::string next = fileBatch.front();
        fileBatch.pop_front();
        return deleteFile(next);
    }
    // Reached by the last path alone, so a batch refreshes the listing once.
    refreshAndDone();
    clearBatch();
    return true;
}

bool SFTPWrapper::renameFile(const std::map<std::string, std::string>& record) {
    auto o = record.find("oldName"), n = record.find("newName");
    // A record that lacks either key is turned down without a report.
    if (o == record.end() || n == record.end()) return false;
    return renameFile(o->second, n->second);
}

bool SFTPWrapper::renameFile(const std::string& oldPath, const std::string& newPath) {
    logLine("renameFileOrDir:" + oldPath + " to " + newPath);
    nextOperationData = oldPath;
    nextOperationData2 = newPath;
    // The folder of the new name counts as the one worked in: moving "/a/x" to "/b/x" reports its
    // errors about "/b".
    if (auto r = startOperation(renameNext, sftpParentFolder(newPath), L("Renaming File..."))) return *r;
    SFTPLogBinding binding(*impl_);
    if (sftp_rename(sftp_, wire(oldPath).c_str(), wire(newPath).c_str()) < 0) {
        captureSftpError(L("Error Renaming File!"));
        return reportFailure(renameNext, L("Error Renaming File!"));
    }
    refreshAndDone();
    return true;
}

// Works as deleteFileBatch does, with the records left in permissionBatch and changePermissions
// taking them one after another.
bool SFTPWrapper::changePermissionsBatch(std::deque<PermissionRecord> records) {
    if (records.empty()) return false;
    permissionBatch = std::move(records);
    hasFileBatch = true;
    PermissionRecord first = permissionBatch.front();
    permissionBatch.pop_front();
    return changePermissions(first);
}

bool SFTPWrapper::changePermissions(const PermissionRecord& record) {
    return changePermissions(record.name, record.permissions);
}

// Sets the mode of one path, then goes on with the next record in permissionBatch. The log shows
// the mode in decimal: octal 644 appears as 420.
bool SFTPWrapper::changePermissions(const std::string& path, int mode) {
    logLine("changePermissions:" + path + " to " + std::to_string(mode));
    nextOperationData = path;
    nextOperationNumber = mode;
    const std::string statusText = permissionBatch.empty()
                                       ? L("Changing Permissions...")
                                       : withCount(L("Changing Permissions (%i)..."), permissionBatch.size());
    if (auto r = startOperation(chmodNext, sftpParentFolder(path), statusText)) return *r;
    SFTPLogBinding binding(*impl_);
    if (sftp_chmod(sftp_, wire(path).c_str(), mode_t(mode)) < 0) {
        captureSftpError(L("Error Changing Permissions!"));
        logLine(lastErrorText());
        bool r = reportFailure(chmodNext, L("Error Changing Permissions!"));
        // As in deleteFile, the remaining records are dropped unless the operation still waits to
        // be run again.
        if (!chmodNext) clearBatch();
        return r;
    }
    if (!permissionBatch.empty()) {
        PermissionRecord next = permissionBatch.front();
        permissionBatch.pop_front();
        return changePermissions(next);
    }
    refreshAndDone();
    clearBatch();
    return true;
}

}  // namespace tw
