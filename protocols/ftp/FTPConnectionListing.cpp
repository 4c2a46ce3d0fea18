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
    hiddenFolders_.clear();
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
    // The browser's local folder is read on the caller's (main) thread.
    const FolderDownloadPlace place = folderDownloadPlace(job.saveToLocalFolder, rootName);
    const std::string localFolder = place.localFolder, localRoot = place.rootName;
    loop().post([this, localRoot, pk = job.batchPK, localFolder] {
        if (directoryBatch_) return;
        directoryBatch_.emplace();
        directoryBatchRefused_ = 0;
        walk_.clear();
        walkPlaces_.clear();
        walkLearning_.reset();
        walkStep_ = FolderWalkStep{};
        walkStep_.local = localRoot;
        batchPK_ = pk;
        directoryBatchCurRoot_ = localRoot;
        currentLocalFolderBatch_ = localFolder;
    });
}

namespace {

std::string joinedPath(const std::string& a, const std::string& b) {
    return a.empty() ? b : (a.back() == '/' ? a + b : a + "/" + b);
}

// The folder part and the name of a path the walk made by joining.
std::pair<std::string, std::string> splitLast(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

void FTPConnection::walkFileJob(const std::string& name, const std::string& remoteFolder,
                                const std::string& localFolder, const std::string& listedSize,
                                std::vector<QueuedJob>& jobs) {
    const auto queue = transferQueueServices();
    if (queue->alreadyExists(TransferAction::Download, name, remoteFolder, 0, currentServerName_, currentPort, loginUser,
                             loginPass) >= 0)
        return;
    const fs::path documents = platform::Sandbox::documents();
    // The root name and the entries come from the server: the copy stays inside Documents.
    const fs::path local = (localFolderPath(documents, localFolder) / name).lexically_normal();
    if (!platform::pathIsInsideLexically(documents, local) || platform::DocumentsDoor(documents).leadsOut(local)) {
        addToLog("!!! Refused local path for " + name + "\r\n");
        ++directoryBatchRefused_;
        return;
    }
    std::error_code ec;
    const bool present = fs::exists(local, ec);
    const auto size = present ? fs::file_size(local, ec) : 0;
    if (present && !ec && std::to_string(size) == listedSize) return;
    // The listing's size goes with the job: its download need not store one it learns.
    jobs.push_back({TransferAction::Download, name, remoteFolder, sizeFromListing(listedSize), localFolder,
                    listedNameEncoding(remoteFolder, name)});
}

void FTPConnection::noteWalkListing(const std::string& place) {
    ListedFolders::Entries entries;
    // Hidden folders are not walked, but a link may lead through one.
    for (const DirItemList* list : {&currentDirectory, &hiddenFolders_}) {
        for (const auto& item : *list) {
            if (!item->isDirectory || !item->name()) continue;
            const bool link = item->isLink || !item->linksTo.empty();
            entries[*item->name()] = {link ? ListedFolders::Kind::Link : ListedFolders::Kind::Folder, item->linksTo};
        }
    }
    for (const std::string& folder : {directoryToGetList, cwd_, place})
        if (!folder.empty()) walkPlaces_.note(folder, entries);
}

bool FTPConnection::queueFolderEntries() {
    const std::string protocol = fSecureLogin ? "ftps" : "ftp";
    const std::string localFolder = joinedPath(currentLocalFolderBatch_, directoryBatchCurRoot_);
    // Where this folder really is: the server's answer to PWD, and for a link also where its
    // target was worked out to lead. The walked folder is where the server says.
    FolderWalkStep here = walkStep_;
    if (here.passed.empty()) here.place = cwd_;
    if (!here.place.empty() && here.place != cwd_) here.passed.push_back(here.place);
    noteWalkListing(here.guessed ? "" : here.place);
    std::vector<QueuedJob> jobs;
    for (const auto& item : currentDirectory) {
        const std::string name = item->name().value_or("");
        if (!item->isDirectory) {
            walkFileJob(name, directoryToGetList, localFolder, item->size, jobs);
            continue;
        }
        const bool link = item->isLink || !item->linksTo.empty();
        // A real folder inside a known place is below it; where a link leads is worked out when
        // the walk comes to it, from what the listings showed by then.
        const std::string place = link || here.place.empty() ? "" : joinedPath(here.place, name);
        FolderWalkStep next = FolderWalk::below(here, cwd_, joinedPath(directoryToGetList, name),
                                                joinedPath(directoryBatchCurRoot_, name), link, place);
        if (link) {
            next.placePending = true;
            next.target = item->linksTo;
            next.from = here.place.empty() ? cwd_ : here.place;
        }
        directoryBatch_->push_back(std::move(next));
    }
    if (!jobs.empty())
        transferQueueServices()->addBatchItemActions(jobs, currentServerName_, currentPort, loginUser, loginPass, protocol);
    return nextWalkFolder();
}

bool FTPConnection::nextWalkFolder() {
    while (!directoryBatch_->empty()) {
        walkStep_ = std::move(directoryBatch_->front());
        directoryBatch_->pop_front();
        directoryBatchCurRoot_ = walkStep_.local;
        walkLearnings_ = 0;
        if (walkIntoStep()) return true;
    }
    directoryBatch_.reset();
    // Idle before the queue hears of the end: it hands this connection its next job at once.
    becomeIdle();
    // Files or folders left out are not a folder downloaded: the job ends with the reason.
    std::string reason;
    if (directoryBatchRefused_ > 0) reason = L("The download could not be saved: ") + refusedDownloadTargetText();
    if (!walk_.complete()) reason += (reason.empty() ? "" : "; ") + walk_.resultText();
    if (!reason.empty()) updateViewWithError(reason, false);
    else reportDoneToQueue(batchPK_, "");
    return false;
}

namespace {

// Folders listed to learn where one link leads, beyond which its place counts as unknown.
constexpr int kListingsPerLink = 16;

}  // namespace

bool FTPConnection::walkIntoStep() {
    if (walkStep_.placePending) {
        // A link is left out only where it is known to lead: never from its text alone, which
        // through another link names another folder.
        const auto resolution = walkPlaces_.resolve(walkStep_.from, walkStep_.target);
        if (!resolution.toList.empty() && walkLearnings_ < kListingsPerLink) {
            ++walkLearnings_;
            walkLearning_ = resolution.toList;
            addToLog("*** Listed to learn where " + walkStep_.local + " leads: " + resolution.toList + "\r\n");
            startTimer(0.01, [this, folder = resolution.toList] { doChangeDirectory(folder); });
            return true;
        }
        walkStep_.placePending = false;
        FolderWalk::placeLearnt(walkStep_, resolution.place);
        // Not placed (a server that lists no hidden names, a target in its own disk paths): the
        // text is taken at its word, and only once the server's PWD said nothing better.
        if (resolution.place.empty())
            FolderWalk::placeGuessed(walkStep_, FolderWalk::linkPlace(walkStep_.from, walkStep_.target));
        if (FolderWalk::leadsBack(walkStep_.passed, resolution.place)) {
            addToLog("*** " + FolderWalk::notFollowedText(walkStep_.local) + "\r\n");
            return false;
        }
        if (!FolderWalk::withinBound(walkStep_)) {
            walk_.stoppedAtBound(walkStep_.local);
            return false;
        }
    }
    startTimer(0.01, [this, folder = walkStep_.remote] { doChangeDirectory(folder); });
    return true;
}

bool FTPConnection::learntListing(bool listed) {
    if (listed) noteWalkListing(*walkLearning_);
    else walkPlaces_.note(*walkLearning_, std::nullopt);
    walkLearning_.reset();
    return walkIntoStep() || nextWalkFolder();
}

void FTPConnection::walkGoesOn(bool goesOn) {
    if (goesOn) return;
    becomeIdle();
    if (fDisconnectWhenDone) doDisconnect();
}

bool FTPConnection::walkLeavesOut(bool refused) {
    if (directoryBatch_ && walkLearning_) {
        if (!refused) return false;
        walkGoesOn(learntListing(false));
        return true;
    }
    // The walked folder itself ends the job as any listing does.
    if (!directoryBatch_ || walkStep_.passed.empty()) return false;
    if (refused) {
        if (walkStep_.link) {
            // A link the server will not enter leads to a file, or nowhere: it is fetched as a
            // file, and its own job says why when that fails too.
            const auto [remoteFolder, name] = splitLast(walkStep_.remote);
            const std::string localFolder = joinedPath(currentLocalFolderBatch_, splitLast(walkStep_.local).first);
            addToLog("*** Not a folder, fetched as a file: " + walkStep_.local + "\r\n");
            std::vector<QueuedJob> jobs;
            walkFileJob(name, remoteFolder, localFolder, "", jobs);
            if (!jobs.empty())
                transferQueueServices()->addBatchItemActions(jobs, currentServerName_, currentPort, loginUser, loginPass,
                                                            fSecureLogin ? "ftps" : "ftp");
        } else {
            walk_.notEntered(walkStep_.local);
        }
    } else {
        // A PWD other than the path asked is the server's own word on where the folder is; one
        // that repeats the path, or none, says nothing.
        if (cwd_ == "." || FolderWalk::linkPlace("", cwd_) == FolderWalk::linkPlace("", directoryToGetList)) {
            if (!walkStep_.guessed || !FolderWalk::leadsBack(walkStep_.passed, walkStep_.place)) return false;
        } else if (!walkStep_.link || !FolderWalk::leadsBack(walkStep_.passed, cwd_)) {
            FolderWalk::placeLearnt(walkStep_, cwd_);
            return false;
        }
        addToLog("*** " + FolderWalk::notFollowedText(walkStep_.local) + "\r\n");
    }
    walkGoesOn(nextWalkFolder());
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
            if (code >= 300 && !directoryToGetList.empty() && cwd_ != ".") {
                if (walkLeavesOut(true)) return;
                return listingError();
            }
            setProgressText(L("Getting Directory..."));
            updateProgressMarkValue(0.35f);
            if (fSecureLogin) ftpSettings().setObject("0", ftpFormatKey(kSSLNoFormatKey, currentServerName_));
            setState(FTPState::Pwd);
            sendCommand();
            return;
        case FTPState::Pwd:
            takeWorkingFolderFromPWD();
            if (walkLeavesOut(false)) return;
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
                // A folder the walk only wanted to learn from: where the link leads stays unknown.
                if (directoryBatch_ && walkLearning_) {
                    closeDataConnection();
                    return walkGoesOn(learntListing(false));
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
    updateViewWithError(replyText, true, directoryToGetList);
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
        std::optional<DirItemInfo> hidden;
        if (auto item = parser_->parseLine(*line, mentionsTotal, directoryBatch_ ? &hidden : nullptr)) {
            if (readAsSent && !utf8Safe && item->name()) listedNames_.note(bytes, *item->name());
            currentDirectory.push_back(std::make_shared<DirItemInfo>(std::move(*item)));
        } else if (hidden && hidden->isDirectory) {
            hiddenFolders_.push_back(std::make_shared<DirItemInfo>(std::move(*hidden)));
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
    onMain([list = currentDirectory, folder = cwd_, upload = editorUpload()](FTPConnection& self) {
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
        if (!isiPad() && !editing.empty() && fs::exists(editing, ec)) self.editPreviouslySavedFile(upload);
    });
}

}  // namespace tw
