#include <cstdio>
#include <filesystem>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TransferQueueServices.h"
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
    loop().post([=, this] {
        operation.fileToUpload = name;
        filePathToUpload_ = localPath;
        uploadFromMemory_ = false;
        dataToWrite_.clear();
        std::error_code ec;
        const auto size = fs::file_size(localPath, ec);
        const auto [server, port] = queueLogin();
        batchPK = transferQueueServices().addBatchItemAction(3, name, toFolder.empty() ? cwd : toFolder,
                                                             ec ? 0 : static_cast<int64_t>(size), server, port, loginUser,
                                                             loginPass, fSecureLogin ? "ftps" : "ftp", localPath, false,
                                                             false);
        startUpload(toFolder, skipRenaming, resumeAt < kMinimumResume ? 0 : resumeAt);
    });
}

void FTPConnection::uploadFile(const std::string& name, std::string data, const std::string& toFolder,
                               bool skipRenaming) {
    loop().post([=, this, data = std::move(data)]() mutable {
        operation.fileToUpload = name;
        filePathToUpload_.clear();
        uploadFromMemory_ = true;
        // Empty stays empty: the server gets a zero-byte file, not a blank.
        dataToWrite_ = std::move(data);
        batchPK = -1;
        startUpload(toFolder, skipRenaming, 0);
    });
}

void FTPConnection::startUpload(const std::string& toFolder, bool skipRenaming, int64_t jobOffset) {
    skipRenames = skipRenaming;
    uploadJobOffset_ = jobOffset;
    if (!control_ || !fIsLoggedIn()) {
        keepFolderForLogin(toFolder);
        fromFolderDownload = toFolder;
        pendingTask_ = 3;
        doConnect();
        return;
    }
    fromFolderDownload = toFolder.empty() ? cwd : toFolder;
    doUpload();
}

void FTPConnection::doUpload() {
    if (fromFolderDownload.empty()) fromFolderDownload = cwd;
    if (loginAgainForDataSession(3, fromFolderDownload)) return;
    closeFile(uploadStream_);
    if (uploadFromMemory_) {
        dataToWriteOffset_ = 0;
        iBytesTotal_ = static_cast<int64_t>(dataToWrite_.size());
    } else {
        uploadStream_ = std::fopen(filePathToUpload_.c_str(), "rb");
        std::error_code ec;
        iBytesTotal_ = uploadStream_ ? static_cast<int64_t>(fs::file_size(filePathToUpload_, ec)) : 0;
        if (!uploadStream_ || ec) return uploadError(L("The file to upload could not be read."));
        addToLogFile("Upload File: " + filePathToUpload_ + "\r\n");
        logLine("Upload File Size: " + std::to_string(iBytesTotal_));
    }
    currentDirectory.clear();
    // The queue runs some uploads as "skip when the server already has it" (10).
    setTask(!mainConnection && batchPK >= 0 && transferQueueServices().actionForBatchItemPK(batchPK) == 10 ? 10 : 3);
    iState = 13;
    renamedUploadOK_ = false;
    wasAnError = false;
    resumeUploadAt_ = 0;
    operation.resumeUploadAt = 0;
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
        case 13:
            if (code >= 300 && cwd != ".") return uploadError(replyText);
            updateProgressMarkValue(0.03f);
            iState = 15;
            sendCommand();
            return;
        case 15:
            takeWorkingFolderFromPWD();
            updateProgressMarkValue(0.07f);
            if (temporaryNames) {
                addToLog("!!! Checking that server supports renames...\r\n");
                iState = 41;
            } else {
                iState = 12;
            }
            sendCommand();
            return;
        case 24:  // the probe's RNFR of the temporary name
            if (myContains(replyText, "Command not implemented")) {
                addToLog("!!! Doesn't support renaming files?  Setting to upload the file directly.\r\n");
                useRenames = false;
                iState = 54;
            } else {
                iState = code >= 400 ? 12 : 47;
            }
            sendCommand();
            return;
        case 47:
            iState = 12;
            sendCommand();
            return;
        case 12:
            // The queue's connection asks for the final name's size first.
            iState = mainConnection ? 54 : 55;
            sendCommand();
            return;
        case 55:
            if (skipUploadOfSameSize(sizeInReply(code, replyText))) return;
            iState = 54;
            sendCommand();
            return;
        case 54: {
            // Only a cut upload of this job continues, and only onto a partial copy of it.
            const int64_t server = sizeInReply(code, replyText);
            if (skipUploadOfSameSize(server)) return;
            int64_t offset = 0;
            if (uploadJobOffset_ >= kMinimumResume && ftpSettings().stringForKey(kNoAdvancedFTPFeaturesKey) != "1" &&
                server >= kMinimumResume && server < iBytesTotal_)
                offset = server;
            if (!positionUploadReader(offset)) return uploadError(L("The file to upload could not be read."));
            return requestDataConnection();
        }
        case 10:
        case 43:
            if (const auto reply = takeDataReply(); reply != DataReply::Ready)
                return reply == DataReply::Refused ? uploadError(replyText) : void();
            updateProgressMarkValue(0.15f);
            iBytesProcessed_ = 0;
            uploadDataSent_ = false;
            uploadWritesInFlight_ = 0;
            iState = resumeUploadAt_ > 0 ? 53 : 19;
            sendCommand();
            return;
        case 53:
            if (code >= 400 && !positionUploadReader(0)) return uploadError(L("The file to upload could not be read."));
            updateProgressMarkValue(0.1f);
            iState = 19;
            sendCommand();
            return;
        case 19:
            if (code < 200) return;
            if (code >= 400) return uploadError(replyText);
            logLine("----------Upload Done----------");
            tellShell([] { appServices().finishedTransfer(); });
            if (modeZ) addToLog("*** Compression saved " + std::to_string(bytesSaved_) + " bytes.\r\n");
            if (temporaryNames) iState = 25;
            else if (ftpSettings().stringForKey(kDeleteDotOldKey) == "1") iState = 26;
            else return uploadComplete();
            sendCommand();
            return;
        case 25:
            iState = 22;
            sendCommand();
            return;
        case 22:  // RNFR of the final name: refused when the server had no file there
            iState = code >= 400 ? 48 : 21;
            sendCommand();
            return;
        case 21:
            if (code < 400) renamedUploadOK_ = true;
            iState = 48;
            sendCommand();
            return;
        case 48:
            if (code >= 400) return renamingRefused();
            iState = 45;
            sendCommand();
            return;
        case 45:
            if (code >= 400) return renamingRefused();
            if (ftpSettings().stringForKey(kDeleteDotOldKey) == "1") {
                iState = 26;
                sendCommand();
                return;
            }
            return uploadComplete();
        case 26:
            return uploadComplete();
        default:
            if (code >= 400) uploadError(replyText);
            return;
    }
}

bool FTPConnection::skipUploadOfSameSize(int64_t serverSize) {
    if (iTask != 10 || serverSize <= 0 || serverSize != iBytesTotal_) return false;
    addToLog("*** File Size Correct (" + std::to_string(serverSize) + "), Skipping Upload!\r\n");
    closeFile(uploadStream_);
    setTask(-1);
    iState = 0;
    allCommandsDone();
    startTimer(1.0, [this] { doneBatchItem(""); });
    return true;
}

void FTPConnection::renamingRefused() {
    addToLog("!!! Error Renaming.  Setting to upload the file directly and retrying...\r\n");
    useRenames = false;
    ftpSettings().setObject("1", ftpFormatKey(kNoRenamingFormatKey, currentServerName, loginUser));
    if (!positionUploadReader(0)) return uploadError(L("The file to upload could not be read."));
    iState = 54;
    sendCommand();
}


void FTPConnection::uploadComplete() {
    addToLog("*** Upload Complete.\r\n");
    closeFile(uploadStream_);
    std::string().swap(dataToWrite_);
    setTask(-1);
    iState = 0;
    auto& settings = ftpSettings();
    const std::string editing = settings.stringForKey(kEditingFTPFile);
    std::error_code ec;
    if (!editing.empty() && fs::exists(editing, ec)) fs::remove(editing, ec);
    for (const char* key : {kEditingFTPFile, kWasEditingServerNameKey, kWasEditingUserNameKey, kWasEditingUserPassKey,
                            kWasEditingInFolder, kWasEditingFileName})
        if (!settings.stringForKey(key).empty()) settings.setObject("", key);  // each write is a synced rewrite
    const std::string name = operation.fileToUpload;
    allCommandsDone();
    if (uploadFinished) platform::RunLoop::main().post([fn = uploadFinished, name] { fn(name); });
    if (mainConnection) reloadDirectoryViewIfNeeded();
    else doneBatchItem(name);
    if (fDisconnectWhenDone) doDisconnect();
}

void FTPConnection::uploadError(const std::string& text) {
    logLine("----------FileUpload ERROR----------");
    closeDataConnection();
    closeFile(uploadStream_);
    std::string().swap(dataToWrite_);
    setTask(-1);
    iState = 0;
    if (fDisconnectWhenDone) doDisconnect();
    updateViewWithError(text, false);
}

}  // namespace tw
