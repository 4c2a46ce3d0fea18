#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/ui/UIApplication.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/ftp/FTPConnectionSupport.h"
#include "protocols/RemoteBrowserView.h"

namespace tw {

using platform::logLine;

namespace {

constexpr int kRename = 4, kDelete = 5, kMakeFolder = 6, kChmod = 8, kRaw = 9;

std::string withCount(std::string text, std::size_t count) {
    auto at = text.find("%i");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(count));
    return text;
}

}  // namespace

void FTPConnection::renameFile(const std::string& from, const std::string& to, const std::string& inFolder) {
    renameFileBatch({{from, to}}, inFolder);
}

void FTPConnection::renameFileBatch(const std::vector<std::pair<std::string, std::string>>& renames,
                                    const std::string& inFolder) {
    if (renames.empty()) return;
    loop().post([this, renames, inFolder] {
        allCommandsDone();
        reloadDirWhenDone = false;
        renameBatch_.assign(renames.begin() + 1, renames.end());
        operation.renameFrom = renames.front().first;
        operation.renameTo = renames.front().second;
        startFileOperation(kRename, inFolder);
    });
}

void FTPConnection::makeDirectory(const std::string& name, const std::string& inFolder) {
    loop().post([this, name, inFolder] {
        allCommandsDone();
        operation.makeDirectoryName = name;
        startFileOperation(kMakeFolder, inFolder);
    });
}

void FTPConnection::deleteFile(const std::string& name, const std::string& inFolder, bool isFolder) {
    deleteFileBatch({name}, inFolder, isFolder);
}

void FTPConnection::deleteFileBatch(const std::vector<std::string>& names, const std::string& inFolder, bool isFolder) {
    if (names.empty()) return;
    loop().post([this, names, inFolder, isFolder] {
        allCommandsDone();
        fileBatch_.assign(names.begin() + 1, names.end());
        operation.deleteFilename = names.front();
        operation.toDeleteIsFolder = isFolder;
        startFileOperation(kDelete, inFolder);
    });
}

void FTPConnection::chmodFile(const std::string& name, const std::string& inFolder, const std::string& permissions) {
    chmodFileBatch({name}, inFolder, permissions);
}

void FTPConnection::chmodFileBatch(const std::vector<std::string>& names, const std::string& inFolder,
                                   const std::string& permissions) {
    if (names.empty()) return;
    loop().post([this, names, inFolder, permissions] {
        allCommandsDone();
        fileBatch_.assign(names.begin() + 1, names.end());
        operation.chmodFilename = names.front();
        operation.chmodTo = permissions;
        startFileOperation(kChmod, inFolder);
    });
}

void FTPConnection::doRawFTPCommand(const std::string& command, const std::string& inFolder) {
    loop().post([this, command, inFolder] {
        allCommandsDone();
        operation.rawCommand = command;
        startFileOperation(kRaw, inFolder);
    });
}

void FTPConnection::startFileOperation(int task, const std::string& folder) {
    onMain([](FTPConnection&) {
        platform::UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(true);
        if (RemoteBrowserView* browser = remoteBrowserOnTop()) browser->showWorkingToolbar();
    });
    currentDirectory.clear();
    fileOperationFolder_ = folder.empty() ? cwd : folder;
    pendingTask_ = task;
    if (!control_ || !fIsLoggedIn()) {
        keepFolderForLogin(folder);
        doConnect();
        return;
    }
    doFileOperation();
}

void FTPConnection::doFileOperation() {
    const int task = pendingTask_;
    pendingTask_ = -1;
    const std::string& folder = fileOperationFolder_.empty() ? cwd : fileOperationFolder_;
    static const char* texts[] = {"", "", "", "", "Renaming File...", "Deleting...", "Creating Directory...", "",
                                  "Changing Permissions...", "Sending %@..."};
    std::string text = L(texts[task]);
    if (task == kRaw) {
        auto at = text.find("%@");
        if (at != std::string::npos) text.replace(at, 2, FTPCommandTable::firstLine(operation.rawCommand));
    }
    setProgressText(text);
    setTask(task);
    wasAnError = false;
    updateProgressMarkValue(0.05f);
    if (folder == cwd && task != kDelete) {
        iState = task == kRename ? 38 : task == kMakeFolder ? 39 : task == kChmod ? 50 : 51;
        sendCommand();
    } else {
        iState = 13;
        sendCommand(folder);
    }
}

bool FTPConnection::nextInBatch() {
    if (iTask == kRename) {
        if (renameBatch_.empty()) return false;
        setProgressText(withCount(L("Rename (%i)..."), renameBatch_.size()));
        operation.renameFrom = renameBatch_.front().first;
        operation.renameTo = renameBatch_.front().second;
        renameBatch_.erase(renameBatch_.begin());
        iState = 38;
    } else {
        if (fileBatch_.empty()) return false;
        if (iTask == kDelete) {
            setProgressText(withCount(L("Deleting (%i)..."), fileBatch_.size()));
            operation.deleteFilename = fileBatch_.front();
            iState = 20;
        } else {
            setProgressText(withCount(L("Permissions (%i)..."), fileBatch_.size()));
            operation.chmodFilename = fileBatch_.front();
            iState = 50;
        }
        fileBatch_.erase(fileBatch_.begin());
    }
    sendCommand();
    return true;
}

void FTPConnection::doTaskFileOperation() {
    const int code = iReplyCode;
    if (code < 100) {
        if (iTask == kMakeFolder && !mainConnection) return fileOperationDone();
        return doDisconnect();
    }
    const bool refused = code >= 400;
    if (iTask == kRaw && iState == 51) return refused ? fileOperationError() : fileOperationDone();
    switch (iState) {
        case 13:
            if (code >= 300 && cwd != ".") return fileOperationError();
            updateProgressMarkValue(0.05f);
            iState = 15;
            sendCommand();
            return;
        case 15:
            takeWorkingFolderFromPWD();
            switch (iTask) {
                case kRename: iState = 38; break;
                case kMakeFolder: iState = 39; break;
                case kDelete: iState = operation.toDeleteIsFolder ? 27 : 20; break;
                case kChmod: iState = 50; break;
                default: iState = 51; break;
            }
            sendCommand();
            return;
        case 38:
            if (refused) return fileOperationError();
            iState = 37;
            sendCommand();
            return;
        case 27:  // the folder's contents; a refusal is fine
            iState = 20;
            sendCommand();
            return;
        case 39:
            // The queue makes folders that may already exist.
            if (refused && mainConnection) return fileOperationError();
            return fileOperationDone();
        case 37:
        case 20:
        case 50:
            if (refused) return fileOperationError();
            if (!nextInBatch()) fileOperationDone();
            return;
        default:
            if (refused) fileOperationError();
            return;
    }
}

void FTPConnection::fileOperationDone() {
    const int task = iTask;
    const std::string reply = replyText;
    setTask(-1);
    iState = 0;
    allCommandsDone();
    fileBatch_.clear();
    renameBatch_.clear();
    if (task == kRename && reloadDirWhenDone) {
        reloadDirWhenDone = false;
        doChangeDirectory(cwd);
        onMain([](FTPConnection&) {
            if (RemoteBrowserView* browser = remoteBrowserOnTop()) browser->showWorkingTextToolbar();
        });
    } else if (task == kRename) {
        operationDoneUpdateView();
    } else if (task == kMakeFolder && !mainConnection) {
        doneBatchItem("");
    } else {
        if (task == kRaw) updateViewWithReply(reply);
        reloadDirectoryViewIfNeeded();
    }
    if (fDisconnectWhenDone) doDisconnect();
}

void FTPConnection::fileOperationError() {
    const int task = iTask;
    static const char* lines[] = {"", "", "", "", "----------FileRename ERROR----------", "----------doTaskDelete ERROR----------",
                                  "----------doTaskMkDir ERROR----------", "", "----------doTaskChmod ERROR----------",
                                  "----------doTaskRaw ERROR----------"};
    logLine(lines[task]);
    std::string text = replyText;
    if (task == kDelete && operation.toDeleteIsFolder)
        text += "\n" + L("(You may need to delete files in this folder before deleting the folder.)");
    setTask(-1);
    iState = 0;
    allCommandsDone();
    fileBatch_.clear();
    renameBatch_.clear();
    if (fDisconnectWhenDone) doDisconnect();
    if (task == kRaw) updateViewWithReply(text);
    else updateViewWithError(text, false);
    reloadDirectoryViewIfNeeded();
}

}  // namespace tw
