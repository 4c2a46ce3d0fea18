/*
 * Runs rename, delete, make folder, chmod and raw commands as a sequence of FTP commands driven by
 * the server's replies. A public method hands ask a closure that fills the operation fields and
 * calls startFileOperation, which logs in first if needed. doFileOperation then sends CWD or the
 * operation's first command, and doTaskFileOperation picks the next step from the reply code and
 * the state. Batches keep their first entry in operation and the rest in member lists, which
 * nextInBatch works through. fileOperationDone or fileOperationError ends the run and empties
 * those lists.
 */
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/ui/UIApplication.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/ftp/FTPConnectionSupport.h"
#include "protocols/RemoteBrowserView.h"

namespace tw {

using platform::logLine;

namespace {

// The progress text and the system log line of a failure, of each file operation.
struct OperationTexts {
    const char* progress;
    const char* errorLine;
};

OperationTexts textsOf(FTPTask task) {
    switch (task) {
        case FTPTask::Rename: return {"Renaming File...", "----------FileRename ERROR----------"};
        case FTPTask::Delete: return {"Deleting...", "----------doTaskDelete ERROR----------"};
        case FTPTask::MakeFolder: return {"Creating Directory...", "----------doTaskMkDir ERROR----------"};
        case FTPTask::Chmod: return {"Changing Permissions...", "----------doTaskChmod ERROR----------"};
        case FTPTask::Raw: return {"Sending %@...", "----------doTaskRaw ERROR----------"};
        default: return {"", ""};
    }
}

// The operation's own first command, once in its folder.
FTPState firstCommandOf(FTPTask task, bool deletingFolder) {
    switch (task) {
        case FTPTask::Rename: return FTPState::RenameFrom;
        case FTPTask::MakeFolder: return FTPState::MakeFolder;
        // A folder goes through DeleteFolderFiles before its own Delete, while a plain file starts
        // at Delete.
        case FTPTask::Delete: return deletingFolder ? FTPState::DeleteFolderFiles : FTPState::Delete;
        case FTPTask::Chmod: return FTPState::Chmod;
        default: return FTPState::Raw;
    }
}

// Fills in the first %i only: "Rename (%i)..." with 3 gives "Rename (3)...". A text without %i, as
// a translation might be, comes back unchanged.
std::string withCount(std::string text, std::size_t count) {
    auto at = text.find("%i");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(count));
    return text;
}

}  // namespace

void FTPConnection::renameFile(const std::string& from, const std::string& to, const std::string& inFolder,
                               bool reloadWhenDone) {
    renameFileBatch({{from, to}}, inFolder, reloadWhenDone);
}

void FTPConnection::renameFileBatch(const std::vector<std::pair<std::string, std::string>>& renames,
                                    const std::string& inFolder, bool reloadWhenDone) {
    // front() and begin() + 1 below are undefined on an empty vector, so an empty batch must stop
    // here.
    if (renames.empty()) return;
    ask([this, renames, inFolder, reloadWhenDone] {
        allCommandsDone();
        reloadDirWhenDone = reloadWhenDone;
        // The first pair runs at once from operation and only the rest wait here: three renames
        // leave two.
        renameBatch_.assign(renames.begin() + 1, renames.end());
        operation.renameFrom = renames.front().first;
        operation.renameTo = renames.front().second;
        startFileOperation(FTPTask::Rename, inFolder);
    });
}

void FTPConnection::makeDirectory(const std::string& name, const std::string& inFolder, int batchPK) {
    ask([this, name, inFolder, batchPK] {
        allCommandsDone();
        batchPK_ = batchPK;
        operation.makeDirectoryName = name;
        startFileOperation(FTPTask::MakeFolder, inFolder);
    });
}

void FTPConnection::deleteFile(const std::string& name, const std::string& inFolder, bool isFolder) {
    deleteFileBatch({name}, inFolder, isFolder);
}

void FTPConnection::deleteFileBatch(const std::vector<std::string>& names, const std::string& inFolder, bool isFolder) {
    if (names.empty()) return;
    if (isFolder) return deleteFileBatch({}, names, inFolder);
    deleteFileBatch(names, {}, inFolder);
}

// Deletes files before folders. With files {a, b} and folders {c}, operation gets a, fileBatch_
// gets {b} and folderBatch_ gets {c}; nextInBatch moves c across once b is gone. Without files,
// the folders take the files' place from the start and toDeleteIsFolder is already true.
void FTPConnection::deleteFileBatch(const std::vector<std::string>& files, const std::vector<std::string>& folders,
                                    const std::string& inFolder) {
    if (files.empty() && folders.empty()) return;
    ask([this, files, folders, inFolder] {
        allCommandsDone();
        const bool isFolder = files.empty();
        const std::vector<std::string>& names = isFolder ? folders : files;
        fileBatch_.assign(names.begin() + 1, names.end());
        // Folders that already lead the batch must not be parked here as well, or nextInBatch
        // would go through them a second time.
        folderBatch_ = isFolder ? std::vector<std::string>{} : folders;
        operation.deleteFilename = names.front();
        operation.toDeleteIsFolder = isFolder;
        startFileOperation(FTPTask::Delete, inFolder);
    });
}

void FTPConnection::chmodFile(const std::string& name, const std::string& inFolder, const std::string& permissions) {
    chmodFileBatch({name}, inFolder, permissions);
}

void FTPConnection::chmodFileBatch(const std::vector<std::string>& names, const std::string& inFolder,
                                   const std::string& permissions) {
    if (names.empty()) return;
    ask([this, names, inFolder, permissions] {
        allCommandsDone();
        fileBatch_.assign(names.begin() + 1, names.end());
        operation.chmodFilename = names.front();
        // Set once for the whole batch: nextInBatch changes only the file name.
        operation.chmodTo = permissions;
        startFileOperation(FTPTask::Chmod, inFolder);
    });
}

void FTPConnection::doRawFTPCommand(const std::string& command, const std::string& inFolder) {
    ask([this, command, inFolder] {
        allCommandsDone();
        operation.rawCommand = command;
        startFileOperation(FTPTask::Raw, inFolder);
    });
}

void FTPConnection::startFileOperation(FTPTask task, const std::string& folder) {
    onMain([](FTPConnection& self) {
        platform::UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(true);
        if (RemoteBrowserView* browser = remoteBrowserOnTopOf(self)) browser->showWorkingToolbar();
    });
    currentDirectory.clear();
    // An empty folder means the current one, fixed now because a login in between may change cwd_.
    fileOperationFolder_ = folder.empty() ? cwd_ : folder;
    // Must be set before the login check: doFileOperation takes its task from here, whether it is
    // called below or by startPendingOperation after the login.
    pendingTask_ = task;
    if (!control_ || !fIsLoggedIn()) {
        keepFolderForLogin(folder);
        doConnect();
        return;
    }
    doFileOperation();
}

void FTPConnection::doFileOperation() {
    const FTPTask task = pendingTask_;
    // Taken once, so a later login does not start the same operation again. From here on iTask
    // carries the task.
    pendingTask_ = FTPTask::Idle;
    const std::string& folder = fileOperationFolder_.empty() ? cwd_ : fileOperationFolder_;
    std::string text = L(textsOf(task).progress);
    if (task == FTPTask::Raw) {
        // The raw command's first line takes the place of %@, so the progress text shows what is
        // being sent.
        auto at = text.find("%@");
        if (at != std::string::npos) text.replace(at, 2, FTPCommandTable::firstLine(operation.rawCommand));
    }
    setProgressText(text);
    setTask(task);
    updateProgressMarkValue(0.05f);
    // A delete always starts with CWD.
    if (folder == cwd_ && task != FTPTask::Delete) {
        // The false is harmless for folders, since deletes take the other branch and choose their
        // first command after PWD.
        setState(firstCommandOf(task, false));
        sendCommand();
    } else {
        setState(FTPState::Cwd);
        sendCommand(folder);
    }
}

// Sends the command for the next waiting entry and returns true, or returns false when the batch
// is used up. The count is read before the entry is removed, so it includes the one now starting:
// with two left the text shows 2, then 1.
bool FTPConnection::nextInBatch() {
    if (iTask == FTPTask::Rename) {
        if (renameBatch_.empty()) return false;
        setProgressText(withCount(L("Rename (%i)..."), renameBatch_.size()));
        operation.renameFrom = renameBatch_.front().first;
        operation.renameTo = renameBatch_.front().second;
        renameBatch_.erase(renameBatch_.begin());
        setState(FTPState::RenameFrom);
    } else {
        if (iTask == FTPTask::Delete && fileBatch_.empty() && !folderBatch_.empty()) {
            // The files are gone: the folders follow, each removed as a folder.
            fileBatch_ = std::move(folderBatch_);
            // A moved-from vector has no promised content, and folders left in it would be taken
            // for another round.
            folderBatch_.clear();
            operation.toDeleteIsFolder = true;
        }
        if (fileBatch_.empty()) return false;
        if (iTask == FTPTask::Delete) {
            setProgressText(withCount(L("Deleting (%i)..."), fileBatch_.size()));
            operation.deleteFilename = fileBatch_.front();
            setState(FTPState::Delete);
        } else {
            setProgressText(withCount(L("Permissions (%i)..."), fileBatch_.size()));
            operation.chmodFilename = fileBatch_.front();
            setState(FTPState::Chmod);
        }
        fileBatch_.erase(fileBatch_.begin());
    }
    sendCommand();
    return true;
}

void FTPConnection::doTaskFileOperation() {
    const int code = iReplyCode;
    // FTP reply codes start at 100, so a lower value is no server answer and must not advance the
    // sequence.
    if (code < 100) {
        if (iTask == FTPTask::MakeFolder && !mainConnection) return fileOperationDone();
        return doDisconnect();
    }
    // Only 4xx and 5xx are refusals. A 3xx asks for more, such as the 350 that answers a rename's
    // first command and lets RenameTo follow.
    const bool refused = code >= 400;
    // The state matters too: a raw command's CWD and PWD replies must still go through the switch,
    // or the operation would end before the command is sent.
    if (iTask == FTPTask::Raw && iState == FTPState::Raw) return refused ? fileOperationError() : fileOperationDone();
    switch (iState) {
        case FTPState::Cwd:
            // While cwd_ is ".", a failed CWD is let through and PWD is asked anyway.
            if (code >= 300 && cwd_ != ".") return fileOperationError();
            updateProgressMarkValue(0.05f);
            setState(FTPState::Pwd);
            sendCommand();
            return;
        case FTPState::Pwd:
            takeWorkingFolderFromPWD();
            // The folder step is over, so the operation's own command follows. Later batch entries
            // skip CWD and PWD because they share this folder.
            setState(firstCommandOf(iTask, operation.toDeleteIsFolder));
            sendCommand();
            return;
        case FTPState::RenameFrom:
            if (refused) return fileOperationError();
            setState(FTPState::RenameTo);
            sendCommand();
            return;
        case FTPState::DeleteFolderFiles:  // the folder's contents; a refusal is fine
            setState(FTPState::Delete);
            sendCommand();
            return;
        case FTPState::MakeFolder:
            // The queue makes folders that may already exist.
            if (refused && mainConnection) return fileOperationError();
            return fileOperationDone();
        case FTPState::RenameTo:
        case FTPState::Delete:
        case FTPState::Chmod:
            if (refused) return fileOperationError();
            // A success ends the operation only when nothing waits; otherwise nextInBatch has
            // already set the state and sent the next command.
            if (!nextInBatch()) fileOperationDone();
            return;
        default:
            if (refused) fileOperationError();
            return;
    }
}

void FTPConnection::fileOperationDone() {
    // The task and reply are copied before becomeIdle, so the choices below do not depend on what
    // it leaves in the members.
    const FTPTask task = iTask;
    const std::string reply = replyText;
    becomeIdle();
    allCommandsDone();
    fileBatch_.clear();
    folderBatch_.clear();
    renameBatch_.clear();
    if (task == FTPTask::Rename && reloadDirWhenDone) {
        reloadDirWhenDone = false;
        // Lists the folder again from the server, and the flag is cleared first so that it serves
        // one rename run only.
        doChangeDirectory(cwd_);
        onMain([](FTPConnection& self) {
            if (RemoteBrowserView* browser = remoteBrowserOnTopOf(self)) browser->showWorkingTextToolbar();
        });
    } else if (task == FTPTask::Rename) {
        operationDoneUpdateView();
    } else if (task == FTPTask::MakeFolder && !mainConnection) {
        // On a connection that is not the main one, the folder was a batch item: its end is
        // reported there and no view is reloaded.
        doneBatchItem("");
    } else {
        if (task == FTPTask::Raw) updateViewWithReply(reply);
        reloadDirectoryViewIfNeeded();
    }
    if (fDisconnectWhenDone) doDisconnect();
}

// One refusal ends the whole batch. If the second of five deletes fails, the first stays done and
// the last three are not tried.
void FTPConnection::fileOperationError() {
    const FTPTask task = iTask;
    logLine(textsOf(task).errorLine);
    std::string text = replyText;
    if (task == FTPTask::Delete && operation.toDeleteIsFolder)
        text += "\n" + L("(You may need to delete files in this folder before deleting the folder.)");
    becomeIdle();
    allCommandsDone();
    fileBatch_.clear();
    folderBatch_.clear();
    renameBatch_.clear();
    if (fDisconnectWhenDone) doDisconnect();
    // A refused raw command is shown as a reply, since its answer is what the person asked for.
    // The other tasks pass popView as false, which keeps the waiting operations and leaves the
    // alert without a Help button.
    if (task == FTPTask::Raw) updateViewWithReply(text);
    else updateViewWithError(text, false);
    reloadDirectoryViewIfNeeded();
}

}  // namespace tw
