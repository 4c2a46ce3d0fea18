#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>

#include <filesystem>

#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TransferQueueServices.h"
#include "platform/Localize.h"
#include "platform/DocumentsDoor.h"
#include "platform/PathInside.h"
#include "platform/Sandbox.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIApplication.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/RemoteBrowserView.h"
#include "protocols/SavedFilesLayout.h"
#include "protocols/ftp/FTPConnectionSupport.h"
#include "protocols/ftp/FTPListingParser.h"
#include "protocols/ftp/FTPReplyAssembler.h"
#include "protocols/FTPTextCodec.h"
#include "protocols/ftp/zLibHelper.h"
#include "platform/net/NetStream.h"

namespace tw {

namespace fs = std::filesystem;
using platform::logLine;

namespace {

std::string countText(std::size_t count) {
    std::string text = L("Getting Directory (%i)...");
    auto at = text.find("%i");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(count));
    return text;
}

int yearNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_year + 1900;
}

// Decimal digits only, else 0 (unknown): the download then learns the size from SIZE.
int64_t sizeFromListing(const std::string& text) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::stoll(text);
}

}  // namespace

void FTPConnection::changeDirectory(const std::string& folder) {
    ask([this, folder] { doChangeDirectory(folder); });
}

void FTPConnection::doChangeDirectory(const std::string& folder) {
    if (!control_ || !fIsLoggedIn()) {
        keepFolderForLogin(folder);
        pendingTask_ = FTPTask::Listing;
        doConnect();
        return;
    }
    if (loginAgainForDataSession(FTPTask::Listing, folder.empty() ? cwd_ : folder)) return;
    currentDirectory.clear();
    allCommandsDone();
    if (ftpSettings().stringForKey(kAlwaysUseUnicode) == "1") utf8Safe = true;
    if (!parser_) {
        currentYear_ = yearNow();
        parser_ = std::make_unique<FTPListingParser>(currentYear_);
    }
    parser_->serverType = iServerType;
    setProgressText(L("Loading Directory..."));
    setTask(FTPTask::Listing);
    setState(FTPState::Cwd);
    iDirectoryLines_ = 0;
    directoryToGetList = folder.empty() ? cwd_ : folder;
    updateProgressMarkValue(0.3f);
    sendCommand(directoryToGetList);
}

void FTPConnection::batchDirectoryDownload(const std::string& rootName, const FTPQueueJob& job) {
    // The browser's local folder is read on the caller's (main) thread. Before any Saved Files
    // folder was shown the folder goes where a file download goes, Files, not Documents itself.
    const std::string shownLast = currentLocalFolder.value_or("");
    const std::string localFolder =
        !job.saveToLocalFolder.empty() ? job.saveToLocalFolder : !shownLast.empty() ? shownLast : "Files";
    loop().post([this, rootName, pk = job.batchPK, localFolder] {
        if (directoryBatch_) return;
        directoryBatch_.emplace();
        directoryBatchRefused_ = 0;
        batchPK_ = pk;
        directoryBatchCurRoot_ = rootName;
        currentLocalFolderBatch_ = localFolder;
    });
}

bool FTPConnection::queueFolderEntries() {
    auto& queue = transferQueueServices();
    const fs::path documents = platform::Sandbox::documents();
    const platform::DocumentsDoor door(documents);
    const std::string protocol = fSecureLogin ? "ftps" : "ftp";
    auto joined = [](const std::string& a, const std::string& b) {
        return a.empty() ? b : (a.back() == '/' ? a + b : a + "/" + b);
    };
    const std::string localFolder = joined(currentLocalFolderBatch_, directoryBatchCurRoot_);
    std::vector<QueuedJob> jobs;
    for (const auto& item : currentDirectory) {
        const std::string name = item->name().value_or("");
        if (item->isDirectory) {
            directoryBatch_->push_back({joined(directoryToGetList, name), joined(directoryBatchCurRoot_, name)});
            continue;
        }
        if (queue.alreadyExists(TransferAction::Download, name, directoryToGetList, 0, currentServerName_, currentPort,
                                loginUser, loginPass) >= 0)
            continue;
        // The root name and the entries come from the server: the copy stays inside Documents.
        const fs::path local = (localFolderPath(documents, localFolder) / name).lexically_normal();
        if (!platform::pathIsInsideLexically(documents, local) || door.leadsOut(local)) {
            addToLog("!!! Refused local path for " + name + "\r\n");
            ++directoryBatchRefused_;
            continue;
        }
        std::error_code ec;
        const bool present = fs::exists(local, ec);
        const auto size = present ? fs::file_size(local, ec) : 0;
        if (present && !ec && std::to_string(size) == item->size) continue;
        // The listing's size goes with the job: its download need not store one it learns.
        const int64_t listed = sizeFromListing(item->size);
        jobs.push_back({TransferAction::Download, name, directoryToGetList, listed, localFolder,
                        listedNameEncoding(directoryToGetList, name)});
    }
    if (!jobs.empty()) queue.addBatchItemActions(jobs, currentServerName_, currentPort, loginUser, loginPass, protocol);
    if (directoryBatch_->empty()) {
        directoryBatch_.reset();
        // Idle before the queue hears of the end: it hands this connection its next job at once.
        becomeIdle();
        // Files left out are not a folder downloaded: the job ends with the reason.
        if (directoryBatchRefused_ > 0)
            updateViewWithError(L("The download could not be saved: ") + refusedDownloadTargetText(), false);
        else
            reportDoneToQueue(batchPK_, "");
        return false;
    }
    auto next = directoryBatch_->front();
    directoryBatch_->erase(directoryBatch_->begin());
    directoryBatchCurRoot_ = next.second;
    startTimer(0.01, [this, folder = next.first] { doChangeDirectory(folder); });
    return true;
}

void FTPConnection::startPendingOperation() {
    const FTPTask task = pendingTask_;
    pendingTask_ = FTPTask::Idle;
    // A login that no operation asked for (a reconnect after a question) lists the folder.
    if (task == FTPTask::Listing || task == FTPTask::Idle)
        doChangeDirectory(folderToShow());
    if (task == FTPTask::Download) doDownload();
    if (task == FTPTask::Upload) doUpload();
    if (isFileOperationTask(task)) {
        pendingTask_ = task;
        doFileOperation();
    }
}

void FTPConnection::doTaskDir() {
    const int code = iReplyCode;
    if (code < 100) return doDisconnect();
    if (code == 257 && iState != FTPState::Pwd) {
        addToLog("!!! Resyncing to PWD Response\r\n");
        setState(FTPState::Pwd);
    } else if (code == 250 && iState != FTPState::Cwd && myContains(replyText, "CWD")) {
        addToLog("!!! Resyncing to CWD Response\r\n");
        setState(FTPState::Cwd);
    }
    switch (iState) {
        case FTPState::Cwd:
            if (code >= 300 && !directoryToGetList.empty() && cwd_ != ".") return listingError();
            setProgressText(L("Getting Directory..."));
            updateProgressMarkValue(0.35f);
            if (fSecureLogin) ftpSettings().setObject("0", ftpFormatKey(kSSLNoFormatKey, currentServerName_));
            setState(FTPState::Pwd);
            sendCommand();
            return;
        case FTPState::Pwd:
            takeWorkingFolderFromPWD();
            updateProgressMarkValue(0.4f);
            return requestDataConnection();
        case FTPState::Pasv:
        case FTPState::Port:
            if (const auto reply = takeDataReply(); reply != DataReply::Ready)
                return reply == DataReply::Refused ? listingError() : void();
            updateProgressMarkValue(0.45f);
            setState(FTPState::List);
            sendCommand();
            return;
        case FTPState::List:
            if (code < 200) return;
            if (code >= 400) {
                if (fSecureLogin) {
                    addToLog("!!! Can't Connect Data, security problem?\r\n");
                    // Never a silent retry in clear text: ask first, or report the refusal.
                    if (warnIfNoSSL) {
                        closeDataConnection();
                        doDisconnect();
                        warnNoSSLAvailable();
                        return;
                    }
                }
                return listingError();
            }
            return completionReply();
        default:
            if (code >= 400) listingError();
            return;
    }
}

void FTPConnection::listingError() {
    closeDataConnection();
    becomeIdle();
    const bool disconnect = fDisconnectWhenDone;
    if (disconnect) doDisconnect();
    updateViewWithError(replyText, true);
}

void FTPConnection::parseDirectoryListing(bool final) {
    const auto converter = FTPTextCodec::converterName(
        static_cast<unsigned long>(ftpSettings().integerForKey(kFolderTextEncodingKey)));
    const bool mentionsTotal = myContains(replyText, "total ");
    parser_->showHiddenFiles = ftpSettings().stringForKey(kShowHiddenFilesKey) == "1";
    // Per line only the parse; the log file, the settings and the screen's progress are dealt
    // with once per block read, which for a large folder is thousands of lines.
    std::string fileLog;
    const int linesBefore = iDirectoryLines_;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = dataBuffer_.find('\n', start);
        if (end == std::string::npos && !final) break;
        std::string_view bytes(dataBuffer_);
        bytes = bytes.substr(start, end == std::string::npos ? std::string_view::npos : end - start);
        start = end == std::string::npos ? dataBuffer_.size() : end + 1;
        if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
        if (bytes.empty()) {
            if (start >= dataBuffer_.size()) break;
            continue;
        }
        std::optional<std::string> line;
        if (converter && !utf8Safe) line = FTPTextCodec::decode(std::string(bytes), *converter);
        const bool readAsSent = !line;  // not through the folder encoding: UTF-8 when valid
        if (!line) line = decodeReplyLine(bytes);
        if (line->size() >= 10) {
            if (currentDirectory.size() < 3) {
                if (!fileLog.empty()) addToLogFile(fileLog);
                fileLog.clear();
                addToLog("*** " + *line + "\r\n");
            } else {
                fileLog += "*** ";
                fileLog += *line;
                fileLog += "\r\n";
            }
        }
        if (auto item = parser_->parseLine(*line, mentionsTotal)) {
            if (readAsSent && !utf8Safe && item->name()) listedNames_.note(bytes, *item->name());
            currentDirectory.push_back(std::make_shared<DirItemInfo>(std::move(*item)));
        }
        ++iDirectoryLines_;
    }
    if (!fileLog.empty()) addToLogFile(fileLog);
    dataBuffer_.erase(0, start);
    if (iDirectoryLines_ != linesBefore) {
        if (!final) setProgressText(countText(currentDirectory.size()));
        updateProgressMarkValue(0.5f + 0.005f * static_cast<float>(iDirectoryLines_ % 100));
    }
    if (final) setProgressText(countText(currentDirectory.size()));
}

void FTPConnection::updateViewWithDirectory() {
    iServerType = parser_->serverType;
    if (parser_->canDoChmod) canDoChmod_ = true;
    addToLog("*** Got " + std::to_string(currentDirectory.size()) + " Folder Items\r\n");
    onMain([list = currentDirectory, folder = cwd_](FTPConnection& self) {
        if (self.directoryListed) self.directoryListed(list, folder);
        platform::UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(false);
        if (RemoteBrowserView* browser = remoteBrowserOnTopOf(self)) {
            // A listing of another folder than the browser shows is not shown.
            const std::string shown = browser->currentWorkingDirectory();
            if (shown == folder || shown.empty()) browser->showListing(list, folder);
            browser->setLoadedDirectory(true);
            self.showToolbarAfterOperation(*browser);
        }
        // A phone's restored edit opens once its server's folder is listed (a tablet restores tabs).
        const std::string editing = ftpSettings().stringForKey(composedSettingsKey(kSlotEditingFTPFileKey, {"0"}));
        std::error_code ec;
        if (!isiPad() && !editing.empty() && fs::exists(editing, ec)) self.editPreviouslySavedFile();
    });
}

}  // namespace tw
