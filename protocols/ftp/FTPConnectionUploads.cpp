#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/KestrelWrenFiles.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TransferQueueServices.h"
#include "platform/DocumentsDoor.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/net/NetStream.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/ftp/FTPConnectionSupport.h"
#include "protocols/ftp/zLibHelper.h"

namespace tw {

namespace fs = std::filesystem;
using platform::logLine;

namespace {

constexpr int64_t kMinimumResume = 262144;


}  // namespace

void FTPConnection::uploadFile(const std::string& name, const std::string& localPath, const std::string& toFolder,
                               bool skipRenaming, int64_t resumeAt) {
    ask([=, this] { startFileUpload(name, localPath, toFolder, skipRenaming, resumeAt, std::nullopt); });
}

void FTPConnection::uploadFile(const std::string& name, const std::string& localPath, const std::string& toFolder,
                               bool skipRenaming, int64_t resumeAt, const FTPQueueJob& job) {
    ask([=, this] { startFileUpload(name, localPath, toFolder, skipRenaming, resumeAt, job); });
}

void FTPConnection::startFileUpload(const std::string& name, const std::string& localPath,
                                    const std::string& toFolder, bool skipRenaming, int64_t resumeAt,
                                    std::optional<FTPQueueJob> job) {
    operation.fileToUpload = name;
    filePathToUpload_ = localPath;
    uploadFromMemory_ = false;
    dataToWrite_.clear();
    if (job) {
        // The queue's own job: found by its key, never by a lookup that another job could answer.
        batchPK_ = job->batchPK;
    } else {
        std::error_code ec;
        const auto size = fs::file_size(localPath, ec);
        const auto [server, port] = queueLogin();
        const std::string folder = toFolder.empty() ? cwd_ : toFolder;
        batchPK_ = transferQueueServices()->addListedBatchItemAction(
            listedNameEncoding(folder, name), TransferAction::Upload, name, folder,
            ec ? 0 : static_cast<int64_t>(size), server, port, loginUser, loginPass, fSecureLogin ? "ftps" : "ftp",
            localPath, false, false);
    }
    startUpload(toFolder, skipRenaming, std::max<int64_t>(0, resumeAt));
}

void FTPConnection::uploadFile(const std::string& name, std::string data, const std::string& toFolder,
                               bool skipRenaming) {
    ask([=, this, data = std::move(data)]() mutable {
        operation.fileToUpload = name;
        filePathToUpload_.clear();
        uploadFromMemory_ = true;
        // Empty stays empty: the server gets a zero-byte file, not a blank.
        dataToWrite_ = std::move(data);
        batchPK_ = -1;
        startUpload(toFolder, skipRenaming, 0);
    });
}

void FTPConnection::startUpload(const std::string& toFolder, bool skipRenaming, int64_t jobOffset) {
    skipRenames = skipRenaming;
    uploadJobOffset_ = jobOffset;
    if (!control_ || !fIsLoggedIn()) {
        keepFolderForLogin(toFolder);
        fromFolderDownload = toFolder;
        pendingTask_ = FTPTask::Upload;
        doConnect();
        return;
    }
    fromFolderDownload = toFolder.empty() ? cwd_ : toFolder;
    doUpload();
}

void FTPConnection::doUpload() {
    if (fromFolderDownload.empty()) fromFolderDownload = cwd_;
    if (loginAgainForDataSession(FTPTask::Upload, fromFolderDownload)) return;
    closeFile(uploadStream_);
    if (uploadFromMemory_) {
        dataToWriteOffset_ = 0;
        iBytesTotal_ = static_cast<int64_t>(dataToWrite_.size());
    } else {
        std::error_code ec;
        platform::UniqueFd file = platform::openPlainFileForReading(filePathToUpload_, ec);
        struct stat st {};
        if (file && ::fstat(file.get(), &st) == 0) uploadStream_ = ::fdopen(file.get(), "rb");
        if (!uploadStream_) return uploadError(L("The file to upload could not be read."));
        file.release();  // the stream owns it now
        iBytesTotal_ = static_cast<int64_t>(st.st_size);
        addToLogFile("Upload File: " + filePathToUpload_ + "\r\n");
        logLine("Upload File Size: " + std::to_string(iBytesTotal_));
    }
    currentDirectory.clear();
    // The queue runs some uploads as "skip when the server already has it" (10).
    setTask(!mainConnection && batchPK_ >= 0 &&
                    transferQueueServices()->actionForBatchItemPK(batchPK_) == TransferAction::UploadUnlessSameSize
                ? FTPTask::UploadUnlessSameSize
                : FTPTask::Upload);
    setState(FTPState::Cwd);
    resumeUploadAt_ = 0;
    operation.resumeUploadAt = 0;
    finalNameMissing_ = false;
    bytesSaved_ = 0;
    updateProgressMarkValue(0.05f);
    sendCommand(fromFolderDownload);
}

bool FTPConnection::positionUploadReader(int64_t offset) {
    resumeUploadAt_ = offset;
    operation.resumeUploadAt = offset;
    if (uploadFromMemory_) {
        if (offset < 0 || offset > static_cast<int64_t>(dataToWrite_.size())) return false;
        dataToWriteOffset_ = static_cast<std::size_t>(offset);
        return true;
    }
    return uploadStream_ && fseeko(uploadStream_, static_cast<off_t>(offset), SEEK_SET) == 0;
}


void FTPConnection::doTaskUpload() {
    const int code = iReplyCode;
    if (code < 100) return doDisconnect();
    const bool temporaryNames = useRenames && !skipRenames;
    switch (iState) {
        case FTPState::Cwd:
            if (code >= 300 && cwd_ != ".") return uploadError(replyText);
            updateProgressMarkValue(0.03f);
            setState(FTPState::Pwd);
            sendCommand();
            return;
        case FTPState::Pwd:
            takeWorkingFolderFromPWD();
            updateProgressMarkValue(0.07f);
            if (temporaryNames) {
                addToLog("!!! Checking that server supports renames...\r\n");
                setState(FTPState::ProbeRenames);
            } else {
                setState(FTPState::TypeI);
            }
            sendCommand();
            return;
        case FTPState::RenameFromUpload:  // the probe's RNFR of the temporary name
            if (myContains(replyText, "Command not implemented")) {
                addToLog("!!! Doesn't support renaming files?  Setting to upload the file directly.\r\n");
                useRenames = false;
                setState(FTPState::SizeStored);
            } else {
                setState(code >= 400 ? FTPState::TypeI : FTPState::RenameToUpload);
            }
            sendCommand();
            return;
        case FTPState::RenameToUpload:
            setState(FTPState::TypeI);
            sendCommand();
            return;
        case FTPState::TypeI:
            if (code < 400) binaryKnownOn_ = generation_;
            // The queue's connection asks for the final name's size first.
            setState(mainConnection ? FTPState::SizeStored : FTPState::SizeFinal);
            sendCommand();
            return;
        case FTPState::SizeFinal:
            finalNameMissing_ = code == 550;
            if (skipUploadOfSameSize(sizeInReply(code, replyText))) return;
            setState(FTPState::SizeStored);
            sendCommand();
            return;
        case FTPState::SizeStored: {
            // Only a cut upload of this job continues, and only onto a partial copy of it.
            const int64_t server = sizeInReply(code, replyText);
            const bool mayResume =
                uploadJobOffset_ >= kMinimumResume && ftpSettings().stringForKey(kNoAdvancedFTPFeaturesKey) != "1";
            if (temporaryNames) {
                // The whole file under the temporary name (an upload cut after its last byte, or
                // paused once the server had it all) is no reason to skip, nor to send it again:
                // the real name does not have it yet. It takes the real name, but only when this
                // job sent it: the job's offset is kept only while its source is unchanged, and a
                // same-sized copy another client left there is sent over.
                const bool ownCopy = uploadJobOffset_ > 0;
                if (ownCopy && (iTask == FTPTask::UploadUnlessSameSize || mayResume) && server > 0 &&
                    server == iBytesTotal_) {
                    addToLog("*** File Size Correct (" + std::to_string(server) + "), Renaming the Upload!\r\n");
                    setState(firstBackupStep());
                    sendCommand();
                    return;
                }
            } else if (skipUploadOfSameSize(server)) {
                return;
            }
            int64_t offset = 0;
            if (mayResume && server >= kMinimumResume && server < iBytesTotal_) offset = server;
            if (!positionUploadReader(offset)) return uploadError(L("The file to upload could not be read."));
            return requestDataConnection();
        }
        case FTPState::Pasv:
        case FTPState::Port:
            if (const auto reply = takeDataReply(); reply != DataReply::Ready)
                return reply == DataReply::Refused ? uploadError(replyText) : void();
            updateProgressMarkValue(0.15f);
            iBytesProcessed_ = 0;
            uploadDataSent_ = false;
            uploadWritesInFlight_ = 0;
            uploadWireBytes_ = uploadWireInFlight_ = 0;
            uploadBehindPeer_ = -1;
            closeUploadTail();
            modeZGuard_.reset();
            batchProgress_ = 0;
            setState(resumeUploadAt_ > 0 ? FTPState::RestResume : FTPState::Stor);
            sendCommand();
            return;
        case FTPState::RestResume:
            if (code >= 400 && !positionUploadReader(0)) return uploadError(L("The file to upload could not be read."));
            updateProgressMarkValue(0.1f);
            setState(FTPState::Stor);
            sendCommand();
            return;
        case FTPState::Stor:
            if (code < 200) return;
            reportUploadProgress();
            closeUploadTail();
            if (code >= 400) return uploadError(replyText);
            logLine("----------Upload Done----------");
            reportFinishedTransfer();
            if (modeZ) addToLog("*** Compression saved " + std::to_string(bytesSaved_) + " bytes.\r\n");
            if (temporaryNames) setState(firstBackupStep());
            else if (ftpSettings().stringForKey(kDeleteDotOldKey) == "1") setState(FTPState::DeleteBackupAfter);
            else return uploadComplete();
            sendCommand();
            return;
        case FTPState::DeleteBackupBefore:
            setState(FTPState::RenameFromOld);
            sendCommand();
            return;
        case FTPState::SizeBackup:  // this job's backup from a cut run, kept while it is there
            // (not RNFR: a server may refuse a second RNFR and rename the first name instead)
            setState(code == 213 ? FTPState::RenameFromUploadStored : FTPState::RenameFromOld);
            sendCommand();
            return;
        case FTPState::RenameFromOld:  // RNFR of the final name: refused when the server had no file there
            if (const int pk = batchPK_; code < 400 && pk >= 0) transferQueueServices()->batchItemMakesBackup(pk);
            setState(code >= 400 ? FTPState::RenameFromUploadStored : FTPState::RenameOldToBackup);
            sendCommand();
            return;
        case FTPState::RenameOldToBackup:
            setState(FTPState::RenameFromUploadStored);
            sendCommand();
            return;
        case FTPState::RenameFromUploadStored:
            if (code == 421) return uploadError(replyText);  // the server is closing: no refusal
            if (code >= 400) return renamingRefused();
            setState(FTPState::RenameUploadToName);
            sendCommand();
            return;
        case FTPState::RenameUploadToName:
            if (code == 421) return uploadError(replyText);
            if (code >= 400) return renamingRefused();
            if (ftpSettings().stringForKey(kDeleteDotOldKey) == "1") {
                setState(FTPState::DeleteBackupAfter);
                sendCommand();
                return;
            }
            return uploadComplete();
        case FTPState::DeleteBackupAfter:
            return uploadComplete();
        default:
            if (code >= 400) uploadError(replyText);
            return;
    }
}

bool FTPConnection::skipUploadOfSameSize(int64_t serverSize) {
    if (iTask != FTPTask::UploadUnlessSameSize || serverSize <= 0 || serverSize != iBytesTotal_) return false;
    addToLog("*** File Size Correct (" + std::to_string(serverSize) + "), Skipping Upload!\r\n");
    closeFile(uploadStream_);
    becomeIdle();
    allCommandsDone();
    // Not dropped when the server closes meanwhile: the job is done either way.
    if (const int pk = batchPK_; pk >= 0) loop().after(1.0, [this, pk] { reportDoneToQueue(pk, ""); });
    return true;
}

FTPState FTPConnection::firstBackupStep() const {
    const int pk = batchPK_;
    if (pk >= 0 && transferQueueServices()->batchItemMadeBackup(pk)) return FTPState::SizeBackup;
    // With nothing at the name there is nothing to back up: the backup there stays. It may be the
    // only copy of the previous file, when an earlier run of this job lost its connection after
    // renaming the name to it.
    return finalNameMissing_ ? FTPState::RenameFromOld : FTPState::DeleteBackupBefore;
}

void FTPConnection::renamingRefused() {
    addToLog("!!! Error Renaming.  Setting to upload the file directly and retrying...\r\n");
    useRenames = false;
    ftpSettings().setObject("1", ftpFormatKey(kNoRenamingFormatKey, currentServerName_, loginUser));
    if (!positionUploadReader(0)) return uploadError(L("The file to upload could not be read."));
    setState(FTPState::SizeStored);
    sendCommand();
}


// An editor's restore record ends with the upload of the copy it names, which goes with it; an
// upload of any other file leaves the record of an edit still going on.
void FTPConnection::endEditRecordsOf(const std::string& uploaded) {
    auto samePath = [&](const std::string& path) {
        std::error_code ec;
        return !path.empty() && fs::weakly_canonical(path, ec) == fs::weakly_canonical(uploaded, ec) && !ec;
    };
    auto& settings = ftpSettings();
    auto clear = [&](const char* key) {
        if (!settings.stringForKey(key).empty()) settings.setObject("", key);  // each write is a synced rewrite
    };
    auto slotKey = [](const char* format) { return composedSettingsKey(format, {"0"}); };
    if (const std::string copy = settings.stringForKey(slotKey(kSlotEditingFTPFileKey)); samePath(copy)) {
        deleteTemporaryCopy(copy);
        clear(slotKey(kSlotEditingFTPFileKey).c_str());
        for (const char* key : {kSlotEditingServerAddressKey, kSlotEditingUserNameKey, kSlotEditingUserPassKey,
                                kSlotEditingInFolderKey, kSlotEditingFileNameKey, kSlotEditingProtocolKey,
                                kSlotEditingPortKey})
            clear(slotKey(key).c_str());
    }
    if (const std::string copy = settings.stringForKey(kEditingFTPFile); samePath(copy)) {
        deleteTemporaryCopy(copy);
        for (const char* key : {kEditingFTPFile, kWasEditingServerNameKey, kWasEditingUserNameKey,
                                kWasEditingUserPassKey, kWasEditingInFolder, kWasEditingFileName})
            clear(key);
    }
}

void FTPConnection::uploadComplete() {
    addToLog("*** Upload Complete.\r\n");
    closeFile(uploadStream_);
    std::string().swap(dataToWrite_);
    becomeIdle();
    if (!uploadFromMemory_) endEditRecordsOf(filePathToUpload_);
    const std::string name = operation.fileToUpload;
    allCommandsDone();
    onMain([name](FTPConnection& self) {
        if (self.uploadFinished) self.uploadFinished(name);
    });
    if (mainConnection) reloadDirectoryViewIfNeeded();
    else doneBatchItem(name);
    if (fDisconnectWhenDone) doDisconnect();
}

void FTPConnection::uploadError(const std::string& text) {
    logLine("----------FileUpload ERROR----------");
    closeDataConnection();
    closeFile(uploadStream_);
    std::string().swap(dataToWrite_);
    becomeIdle();
    if (fDisconnectWhenDone) doDisconnect();
    updateViewWithError(text, false);
}

}  // namespace tw
