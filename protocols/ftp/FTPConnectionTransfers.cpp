#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TransferQueueServices.h"
#include "platform/Clock.h"
#include "platform/DateFormatter.h"
#include "platform/DocumentsDoor.h"
#include "platform/FileMoves.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/PathInside.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/net/NetStream.h"
#include "platform/net/TLSClientContext.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/ftp/FTPConnectionSupport.h"
#include "protocols/ftp/FTPListingParser.h"
#include "protocols/SavedFilesLayout.h"
#include "protocols/ftp/zLibHelper.h"

namespace tw {

namespace fs = std::filesystem;
using platform::logLine;

namespace {

constexpr std::size_t kDataReadSize = 262144;
constexpr int64_t kPartialViewBytes = 65536;
constexpr std::size_t kMaxListingLine = std::size_t{8} << 20;

fs::path tempFolder() { return globalTempPath.empty() ? platform::Sandbox::tmp() : fs::path(globalTempPath); }

}  // namespace

// Data connection

void FTPConnection::requestDataConnection() {
    closeDataConnection();
    if (modeZ) {
        if (!zlibHelp) zlibHelp = std::make_unique<zLibHelper>();
        if (isUploadTask(iTask)) zlibHelp->resetDeflate();
        else zlibHelp->resetInflate();
    }
    // Unset reads as the registered default, "1".
    const std::string pasv = ftpSettings().stringForKey(kUsePASVKey);
    setState(forcePORT || !(pasv.empty() || pasv == "1") ? FTPState::Port : FTPState::Pasv);
    if (iState == FTPState::Port && !listenForActiveData()) return;
    sendCommand();
}

FTPConnection::DataReply FTPConnection::takeDataReply() {
    if (iState == FTPState::Port) {
        if (iReplyCode >= 400) return DataReply::Refused;
        if (channel_.awaitingConnection()) startDataTimer();
        return DataReply::Ready;
    }
    if (iReplyCode >= 400 && !forcePORT) {
        addToLog("!!! No PASV allowed? Trying PORT...\r\n");
        forcePORT = true;
        setState(FTPState::Port);
        if (!listenForActiveData()) return DataReply::Retrying;
        sendCommand();
        return DataReply::Retrying;
    }
    return iReplyCode < 400 && takePassiveReply() ? DataReply::Ready : DataReply::Refused;
}

bool FTPConnection::listenForActiveData() {
    auto local = control_ ? control_->localEndpoint() : std::nullopt;
    auto peer = control_ ? control_->peerEndpoint() : std::nullopt;
    std::string error = "no control connection";
    portListener_ = std::make_unique<FTPActiveDataListener>();
    const uint64_t gen = dataGeneration_;
    if (!local || !peer ||
        !portListener_->start(loop(), local->address(), peer->address(),
                              [this, gen](asio::ip::tcp::socket socket) {
                                  if (gen != dataGeneration_ || data_) return;
                                  data_ = platform::NetStream::create(loop().context());
                                  data_->adopt(std::move(socket));
                                  dataConnected();
                              },
                              &error,
                              [this, gen] {
                                  if (gen != dataGeneration_) return;
                                  setCurrentDownload(std::nullopt);
                                  doDisconnect();
                                  becomeIdle();
                                  updateViewWithFatalError(L("Unable to accept PORT response from the FTP server."));
                              })) {
        portListener_.reset();
        setCurrentDownload(std::nullopt);
        becomeIdle();
        std::string text = L("Error creating socket for PORT command: %@");
        updateViewWithFatalError(text.replace(text.find("%@"), 2, error));
        return false;
    }
    operation.portAddress = portListener_->hostArgument();
    operation.portNumber = portListener_->port();
    channel_.opening(FTPDataChannel::Mode::Active);
    dataBuffer_.clear();
    return true;
}

bool FTPConnection::takePassiveReply() {
    auto open = replyText.find('(');
    std::string numbers = open == std::string::npos ? replyText.substr(std::min<std::size_t>(4, replyText.size()))
                                                    : replyText.substr(open + 1);
    int h[6] = {};
    if (std::sscanf(numbers.c_str(), "%d,%d,%d,%d,%d,%d", &h[0], &h[1], &h[2], &h[3], &h[4], &h[5]) != 6) return false;
    for (int v : h)
        if (v < 0 || v > 255) return false;
    if (!control_ || !control_->peerEndpoint()) return false;
    pasvIPPrefix = h[0];
    openDataConnection(static_cast<uint16_t>(h[4] * 256 + h[5]));
    return true;
}

void FTPConnection::openDataConnection(uint16_t port) {
    auto peer = control_ ? control_->peerEndpoint() : std::nullopt;
    if (!peer) return;
    data_ = platform::NetStream::create(loop().context());
    const uint64_t gen = ++dataGeneration_;
    channel_.opening(FTPDataChannel::Mode::Passive);
    dataBuffer_.clear();
    startDataTimer();
    data_->connect(asio::ip::tcp::endpoint(peer->address(), port), timing.dataConnect, [this, gen](std::error_code ec) {
        if (gen != dataGeneration_) return;
        if (ec) {
            logLine("data connect: " + ec.message());
            return;  // the data timer reports it
        }
        dataConnected();
    });
}

// A data connection that does not open in time; with TLS on data it counts as open only once
// its handshake is done.
void FTPConnection::startDataTimer() {
    stopTimer(dataConnectTimer_);
    dataConnectTimer_ = startTimer(timing.dataConnect, [this] {
        dataConnectTimer_ = 0;
        const bool secure = fSecureLogin || fSecureData;
        const bool privateNet = pasvIPPrefix == 10 || pasvIPPrefix == 169 || pasvIPPrefix == 172 || pasvIPPrefix == 192;
        std::string page = privateNet ? "error-timeout-data192" : "error-timeout-data";
        page += secure ? "-ssl.html" : ".html";
        closeDataConnection();
        setCurrentDownload(std::nullopt);
        if (fSecureData) {
            addToLog("!!! Data Connection Won't Open\r\n");
            // Never a silent retry in clear text: the person is asked, or the operation fails.
            if (warnIfNoSSL && !implicitSSL) {
                doDisconnect();
                warnNoSSLAvailable();
                return;
            }
        }
        becomeIdle();
        updateViewWithFileError(page);
    });
}

void FTPConnection::dataConnected() {
    addToLog("*** Data Connection OK\r\n");
    if (!fSecureData || !tls_) stopTimer(dataConnectTimer_);
    loggedInAgainForSession_ = false;
    // A command that waited goes first (the data may end at once). A connection that opens
    // while REST still waits for its reply waits too: no data before the transfer command.
    switch (channel_.connected()) {
        case FTPDataChannel::Step::SendAndFlow:
            if (writeCommand({})) startDataFlow();
            break;
        case FTPDataChannel::Step::Flow: startDataFlow(); break;
        default: break;
    }
}

void FTPConnection::startDataFlow() {
    if (!data_ || !channel_.isOpen()) return;
    const uint64_t gen = dataGeneration_;
    if (fSecureData && tls_) {
        // The server starts its side after it has the command, so the command goes out first.
        data_->startTLS(*tls_, currentServerName_, true, [this, gen](const platform::TLSOutcome& outcome) {
            if (gen != dataGeneration_) return;
            stopTimer(dataConnectTimer_);
            if (!outcome.ok) {
                addToLog("*** Data connection TLS failed: " + outcome.reason + "\r\n");
                closeDataConnection();
                setCurrentDownload(std::nullopt);
                becomeIdle();
                updateViewWithError(L("The secure data connection could not be made."), false);
                return;
            }
            if (isUploadTask(iTask)) pumpUpload();
            else readData();
        });
    } else if (isUploadTask(iTask)) {
        pumpUpload();
    } else {
        readData();
    }
}

void FTPConnection::readData() {
    if (!data_) return;
    data_->readSome(kDataReadSize, [this, gen = dataGeneration_](std::error_code ec, std::string_view bytes) {
        if (gen != dataGeneration_) return;
        if (!bytes.empty()) {
            restartIdleTimer();  // data moving is activity, though the control connection is quiet
            if (modeZ && zlibHelp) zlibHelp->expandAndWriteToBuffer(dataBuffer_, bytes);
            else dataBuffer_.append(bytes);
            if (iTask == FTPTask::Listing) parseDirectoryListing(false);
            else if (iTask == FTPTask::Download) writeDownloadBuffer();
            if (gen != dataGeneration_) return;
            // What stays is a listing line not yet ended; one past any real name is dropped with
            // its sender rather than held without end.
            if (iTask == FTPTask::Listing && dataBuffer_.size() > kMaxListingLine)
                return streamError("listing line too long");
        }
        // Any end of the data stream, clean or not: the completion reply and the size decide.
        if (ec) return dataEnded();
        readData();
    });
}

void FTPConnection::dataEnded() {
    if (iTask == FTPTask::Listing) parseDirectoryListing(true);
    else if (iTask == FTPTask::Download) writeDownloadBuffer();
    closeDataSocket();
    if (channel_.dataEnded() == FTPDataChannel::Step::Finish) transferDone();
}

void FTPConnection::completionReply() {
    if (channel_.completionReply() == FTPDataChannel::Step::Finish) transferDone();
}

void FTPConnection::closeDataConnection() {
    closeDataSocket();
    channel_.close();
}

// A cut transfer: what the kernel still holds for the server is dropped, so a paused upload
// stops at once and its resume starts from what the server really has.
void FTPConnection::abortDataConnection() {
    if (data_) data_->abort();
    if (uploadTail_) uploadTail_->abort();
    closeDataConnection();
}

void FTPConnection::closeDataSocket() {
    ++dataGeneration_;
    if (portListener_) portListener_->stop();
    stopTimer(dataConnectTimer_);
    if (data_) {
        data_->close();
        data_.reset();
    }
    closeUploadTail();
}

void FTPConnection::transferDone() {
    if (iTask == FTPTask::Listing) {
        if (directoryBatch_) {
            iServerType = parser_->serverType;
            return walkGoesOn(walkLearning_ ? learntListing(true) : queueFolderEntries());
        }
        // Idle before the browser hears of the listing: a browser shown meanwhile asks whether the
        // connection is still busy, and would keep its busy toolbar for good.
        becomeIdle();
        updateViewWithDirectory();
        if (fDisconnectWhenDone) doDisconnect();
    } else if (iTask == FTPTask::Download) {
        finishDownload();
    }
}

// Downloads

std::optional<FTPConnection::CurrentDownload> FTPConnection::currentDownload() const {
    std::lock_guard lock(currentDownloadMutex_);
    if (currentDownload_ || askedDownloads_.empty()) return currentDownload_;
    return askedDownloads_.front();
}

bool FTPConnection::isDownloading(const CurrentDownload& download) const {
    std::lock_guard lock(currentDownloadMutex_);
    return currentDownload_ == download ||
           std::find(askedDownloads_.begin(), askedDownloads_.end(), download) != askedDownloads_.end();
}

void FTPConnection::forgetAskedDownload(const std::optional<CurrentDownload>& download) {
    if (!download) return;
    std::lock_guard lock(currentDownloadMutex_);
    if (auto at = std::find(askedDownloads_.begin(), askedDownloads_.end(), *download); at != askedDownloads_.end())
        askedDownloads_.erase(at);
}

std::string FTPConnection::askedServer() const {
    if (fIsConnected()) {
        std::lock_guard lock(publishedMutex_);
        return currentServerName_;
    }
    return splitServerAddress(serverAddress).host;
}

void FTPConnection::setCurrentDownload(std::optional<CurrentDownload> download) {
    std::lock_guard lock(currentDownloadMutex_);
    currentDownload_ = std::move(download);
}

void FTPConnection::endCurrentDownload(const std::optional<CurrentDownload>& download) {
    std::lock_guard lock(currentDownloadMutex_);
    if (currentDownload_ == download) currentDownload_.reset();
}

// The browser's local folder belongs to the main thread: it is read here, on the caller's
// thread, and travels with the download.

void FTPConnection::downloadFile(const std::string& name, int64_t size, const std::string& fromFolder, bool head,
                                 bool tail, int64_t resumeAt, bool justDownloadIt) {
    SavedFilesDestination destination{"", currentLocalFolder};
    // The queue must not fetch the same file from the moment it is asked, while it waits its turn.
    ask([=, this] {
        startDownload(name, size, fromFolder, head, tail, resumeAt, justDownloadIt, destination, std::nullopt);
    }, CurrentDownload{askedServer(), fromFolder.empty() ? cwd() : fromFolder, name});
}

void FTPConnection::downloadFile(const std::string& name, int64_t size, const std::string& fromFolder,
                                 int64_t resumeAt, const FTPQueueJob& job) {
    SavedFilesDestination destination{job.saveToLocalFolder, currentLocalFolder};
    ask([=, this] { startDownload(name, size, fromFolder, false, false, resumeAt, true, destination, job); });
}

void FTPConnection::startDownload(const std::string& name, int64_t size, const std::string& fromFolder, bool head,
                                  bool tail, int64_t resumeAt, bool justDownloadIt, SavedFilesDestination destination,
                                  std::optional<FTPQueueJob> job) {
    if (overwritePromptShowing_) return;
    setFileToDownload(name);
    fileDownloadSize_ = std::max<int64_t>(size, 0);
    fromFolderDownload = fromFolder.empty() ? cwd_ : fromFolder;
    downloadHead = head;
    downloadTail = tail;
    resumeDownloadAt_ = std::max<int64_t>(resumeAt, 0);
    justDownload = justDownloadIt;
    replaceExisting = true;
    destination_ = std::move(destination);
    browserDownload_ = !job;
    if (job) {
        // The queue's own job: nothing to register, nothing to ask.
        batchPK_ = job->batchPK;
        downloadJobWasNew_ = false;
        jobServerVersion_ = job->serverVersion;
    } else {
        jobServerVersion_.clear();
        // From the request on, until it ends: the queue must not fetch the same file meanwhile. Set
        // before the job is registered, or the queue could start it in between.
        setCurrentDownload(CurrentDownload{queueLogin().first, fromFolderDownload, fileToDownload_});
        registerDownloadJob();
    }
    allCommandsDone();
    if (!control_ || !fIsLoggedIn()) {
        setTask(FTPTask::Idle);
        keepFolderForLogin(fromFolder);
        pendingTask_ = FTPTask::Download;
        doConnect();
        return;
    }
    doDownload();
}

void FTPConnection::doDownload() {
    if (fromFolderDownload.empty()) fromFolderDownload = cwd_;
    if (loginAgainForDataSession(FTPTask::Download, fromFolderDownload)) return;
    logLine("!!!!!!!!!!!!DOWNLOAD!!!!!!!!!!");
    if (askIfSavedFileExists()) return;
    const fs::path temp = tempFolder();
    const std::string localName = myBetterFileName(fileToDownload_);
    // The queue's job resumes only what it wrote itself: a name of its own, which no opened
    // download, editor or other job of a same-named file writes.
    const std::string partName =
        browserDownload_ || batchPK_ < 0 || localName.empty() ? localName : queueDownloadTempName(batchPK_, localName);
    if (!FTPListingParser::isSafeName(fileToDownload_) || !platform::nameIsInside(temp, localName) ||
        !platform::nameIsInside(temp, partName))
        return downloadError(L("The file name cannot be saved on this device."));
    // A queued upload or an open editor reads the usual name (an edit saved, a same-named file of
    // another folder): this download writes beside it, from its first byte.
    const fs::path target = HeldLocalFiles::unheldPath(temp / partName);
    if (target != temp / partName) resumeDownloadAt_ = 0;
    downloadTempPath_ = target.string();
    std::error_code ec;
    if (resumeDownloadAt_ == 0 || downloadHead || downloadTail) fs::remove(target, ec);
    if (!downloadFile_.open(downloadTempPath_, resumeDownloadAt_ > 0 ? DownloadFileWriter::Mode::Append
                                                                     : DownloadFileWriter::Mode::Truncate))
        return downloadError(downloadFile_.failureText());
    if (resumeDownloadAt_ > 0) {
        resumeDownloadAt_ = static_cast<int64_t>(fs::file_size(target, ec));
        if (ec) resumeDownloadAt_ = 0;
        logLine("Resuming At: " + std::to_string(resumeDownloadAt_));
    }
    reportQueuePartial(false);
    logLine("Downloading To: " + downloadTempPath_);
    // Again here: an ending on the way (a question answered, a second login) may have let it go.
    if (browserDownload_) setCurrentDownload(CurrentDownload{queueLogin().first, fromFolderDownload, fileToDownload_});
    setTask(FTPTask::Download);
    headOpened_ = false;
    bytesReceived_ = 0;
    serverSize_ = -1;
    batchProgress_ = 0;
    operation.fileToDownload = fileToDownload_;
    updateProgressMarkValue(0.05f);
    // A queue of files from one folder goes by one CWD, PWD and TYPE I.
    if (fromFolderDownload == cwd_ && folderKnownOn_ == generation_) {
        setState(downloadStateAfterFolder());
        sendCommand();
        return;
    }
    setState(FTPState::Cwd);
    sendCommand(fromFolderDownload);
}

FTPState FTPConnection::downloadStateAfterFolder() const {
    return binaryKnownOn_ == generation_ ? FTPState::SizeStored : FTPState::TypeI;
}

void FTPConnection::doTaskDownload() {
    const int code = iReplyCode;
    if (code < 100) return doDisconnect();
    bool resynced = false;
    if (code == 257 && iState != FTPState::Pwd) {
        addToLog("!!! Resyncing to PWD Response\r\n");
        setState(FTPState::Pwd);
    } else if (code == 213 && iState != FTPState::SizeStored && iState != FTPState::MdtmDownload) {
        addToLog("!!! Resyncing to SIZE Response\r\n");
        setState(FTPState::SizeStored);
        resynced = true;
    } else if (code == 226 && iState == FTPState::Cwd) {
        addToLog("!!! Late Reply? Ignore and wait for actual CWD response\r\n");
        return;
    }
    auto truncateTemp = [this] {
        resumeDownloadAt_ = 0;
        downloadFile_.close();
        return downloadFile_.open(downloadTempPath_, DownloadFileWriter::Mode::Truncate);
    };
    switch (iState) {
        case FTPState::Cwd:
            if (code >= 300 && cwd_ != ".") return downloadError(replyText);
            setState(FTPState::Pwd);
            updateProgressMarkValue(0.05f);
            sendCommand();
            return;
        case FTPState::Pwd:
            takeWorkingFolderFromPWD();
            setState(downloadStateAfterFolder());
            sendCommand();
            return;
        case FTPState::TypeI:
            if (code < 400) binaryKnownOn_ = generation_;
            setState(FTPState::SizeStored);
            sendCommand();
            return;
        case FTPState::SizeStored: {
            const int64_t server = sizeInReply(code, replyText);
            serverSize_ = code < 400 ? server : -1;
            if (fileDownloadSize_ == 0 && server > 0) {
                fileDownloadSize_ = server;
                updateBatchFileSize(server);
            }
            if (server != fileDownloadSize_ || server == 0 || (resumeDownloadAt_ > 0 && resumeDownloadAt_ >= server)) {
                if (resumeDownloadAt_ > 0 && server > 0) addToLog("!!! File Size Mismatch! Don't Resume.\r\n");
                if (resumeDownloadAt_ > 0 && !truncateTemp()) return downloadError(downloadFile_.failureText());
                resumeDownloadAt_ = 0;
            }
            updateProgressMarkValue(0.1f);
            if (!browserDownload_ && batchPK_ >= 0) {
                // Asked only of a file the server has just sized (a download never writes), and
                // not on a late reply, which would ask again at every one; a resume it cannot
                // check then starts over.
                if (code < 400 && server > 0 && !resynced && mdtmOnlyReads(fileToDownload_)) {
                    setState(FTPState::MdtmDownload);
                    sendCommand();
                    return;
                }
                if (resumeDownloadAt_ > 0 && !jobServerVersion_.empty()) {
                    addToLog("!!! Can't resume, starting at 0...\r\n");
                    if (!truncateTemp()) return downloadError(downloadFile_.failureText());
                }
            }
            return requestDataConnection();
        }
        case FTPState::MdtmDownload: {
            // A server copy replaced by another of the same size since the job's part began: the
            // part is the start of another version. A server that no longer tells counts as changed.
            const std::string version = versionInReply(code, replyText);
            if (resumeDownloadAt_ > 0 && !jobServerVersion_.empty() && version != jobServerVersion_) {
                addToLog("!!! File Changed On Server! Don't Resume.\r\n");
                if (!truncateTemp()) return downloadError(downloadFile_.failureText());
            }
            if (!version.empty() && version != jobServerVersion_) reportQueueServerVersion(version);
            return requestDataConnection();
        }
        case FTPState::Pasv:
        case FTPState::Port:
            if (const auto reply = takeDataReply(); reply != DataReply::Ready)
                return reply == DataReply::Refused ? downloadError(replyText) : void();
            updateProgressMarkValue(0.15f);
            dataBuffer_.clear();
            // A tail of a file no longer than the view is the whole file.
            if (downloadTail && fileDownloadSize_ > kPartialViewBytes) {
                operation.fileDownloadSize = fileDownloadSize_;
                setState(FTPState::RestTail);
            } else if (resumeDownloadAt_ > 0) {
                operation.resumeDownloadAt = resumeDownloadAt_;
                setState(FTPState::RestResume);
            } else {
                setState(FTPState::Retr);
            }
            sendCommand();
            return;
        case FTPState::RestTail:
            if (code >= 400) {
                updateViewWithError(L("The FTP Server does not allow requesting only the end of the file.  View will show the beginning of the file."), false);
                downloadTail = false;
                downloadHead = true;
            }
            setState(FTPState::Retr);
            sendCommand();
            return;
        case FTPState::RestResume:
            if (code >= 400) {
                addToLog("!!! Can't resume, starting at 0...\r\n");
                logLine("No Resuming :(");
                if (!truncateTemp()) return downloadError(downloadFile_.failureText());
            }
            setState(FTPState::Retr);
            sendCommand();
            return;
        case FTPState::Retr:
            if (code < 200) return;
            if (code >= 400) return downloadError(replyText);
            return completionReply();
        default:
            if (code >= 400) downloadError(replyText);
            return;
    }
}

void FTPConnection::writeDownloadBuffer() {
    if (!downloadFile_.isOpen() || dataBuffer_.empty() || headOpened_) {
        if (headOpened_) dataBuffer_.clear();
        return;
    }
    if (!downloadFile_.write(dataBuffer_)) return downloadWriteFailed(true);
    bytesReceived_ += static_cast<int64_t>(dataBuffer_.size());
    dataBuffer_.clear();
    if (downloadHead) {
        updateProgressMarkValue(std::min(1.0f, static_cast<float>(bytesReceived_) / kPartialViewBytes));
        if (bytesReceived_ > kPartialViewBytes) {
            // Enough for the view: the rest is refused with ABOR.
            headOpened_ = true;
            if (!downloadFile_.close()) return downloadWriteFailed(true);
            setCurrentDownload(std::nullopt);
            closeDataConnection();
            if (control_) control_->write("ABOR\r\n", [](std::error_code, std::size_t) {});
            addToLog(">>> ABOR\r\n");
            const std::string temp = downloadTempPath_;
            onMain([temp](FTPConnection& self) {
                if (self.downloadFinished) self.downloadFinished(temp, "");
            });
            doEditDownloadedFile(false, temp, "");
            becomeIdle();
            if (fDisconnectWhenDone) doDisconnect();
        }
        return;
    }
    const int64_t total = downloadTail ? kPartialViewBytes : fileDownloadSize_;
    if (total > 0) {
        const int64_t position = bytesReceived_ + (downloadTail ? 0 : resumeDownloadAt_);
        float fraction = static_cast<float>(static_cast<double>(position) / static_cast<double>(total));
        if (fraction - batchProgress_ > 0.01f || batchProgress_ - fraction > 0.01f) {
            batchProgress_ = fraction;
            updateProgressMarkValue(fraction);
            updateBatchProgress(fraction, position);
        }
    }
}

void FTPConnection::finishDownload() {
    if (!downloadFile_.close()) return downloadWriteFailed(false);
    std::error_code ec;
    const int64_t onDisk = static_cast<int64_t>(fs::file_size(downloadTempPath_, ec));
    const bool partial = downloadHead || downloadTail;
    // A whole file counts only when the server said so and the size it gave is what arrived.
    const bool complete = !ec && (partial || serverSize_ <= 0 || onDisk == serverSize_);
    logLine("----------Download Done----------");
    resumeDownloadAt_ = 0;
    becomeIdle();
    reportFinishedTransfer();
    std::string saved;
    bool moved = false;
    if (!complete) {
        reportQueuePartial(true);
        setCurrentDownload(std::nullopt);
        addToLog("!!! Download incomplete: " + std::to_string(onDisk) + " of " + std::to_string(serverSize_) + "\r\n");
        updateViewWithError(L("The download ended before the whole file arrived."), false);
    } else if (!partial && replaceExisting && downloadGoesToSavedFiles(!justDownload)) {
        saved = getSavedFilesPath();
        // Moved in one step, or copied under a temporary name first: a good copy is never
        // replaced by half a file, and a failure reports the system's own reason (a full disk is
        // not an I/O error). The folder is reached beneath Documents once: its handle serves all.
        const fs::path target(saved);
        const std::string name = target.filename().string(), staging = name + ".tw-part";
        std::string reason = saved.empty() ? refusedDownloadTargetText() : "";
        if (reason.empty()) {
            const auto folder = platform::DocumentsDoor::containing(saved).folder(target.parent_path(), ec);
            // A download not opened afterwards has no more use for its temporary file: it is
            // moved into place in one step. Where it cannot be (another disk), it is copied.
            if (!ec && justDownload) moved = !folder.moveFileIn(downloadTempPath_, name);
            if (!ec && !moved) {
                folder.remove(staging);
                // Not synced, as the download it copies never is: a queue saves one small file
                // after another, and a sync each would take longer than its transfer.
                ec = folder.copyFileIn(downloadTempPath_, staging, platform::CopySync::unsynced);
                if (!ec) ec = folder.rename(staging, name, true);
                if (ec) folder.remove(staging);
            }
            if (platform::leadsOutError(ec)) reason = refusedDownloadTargetText();
            else if (ec) reason = ec.message();
        }
        if (!reason.empty()) {
            // Not saved is not done: the download stays in the temporary folder for another try.
            setCurrentDownload(std::nullopt);
            addToLog("!!! Saving the download failed: " + reason + "\r\n");
            updateViewWithError(L("The download could not be saved: ") + reason, false);
            if (fDisconnectWhenDone) doDisconnect();
            return;
        }
        logLine("CopyFrom: " + downloadTempPath_);
    }
    if (complete) {
        checkDoneBatchDownload();
        onMain([temp = downloadTempPath_, saved](FTPConnection& self) {
            if (self.downloadFinished) self.downloadFinished(temp, saved);
        });
        doEditDownloadedFile(!saved.empty(), downloadTempPath_, saved);
    }
    if (complete && justDownload && !moved) fs::remove(downloadTempPath_, ec);
    if (fDisconnectWhenDone) doDisconnect();
}

// The local file refused bytes (a full disk): the transfer fails with the system's reason and
// keeps what was written for a resume. Cut mid-way, the server is still sending: the control
// connection goes too, so its late reply cannot be taken for the next command's.
void FTPConnection::downloadWriteFailed(bool midTransfer) {
    const std::string text = downloadFile_.failureText();
    downloadFile_.close();
    reportQueuePartial(true);
    addToLog("!!! " + text + "\r\n");
    logLine("----------FileDownload ERROR----------");
    setCurrentDownload(std::nullopt);
    closeDataConnection();
    becomeIdle();
    setFileToDownload("");
    if (midTransfer || fDisconnectWhenDone) doDisconnect();
    updateViewWithError(text, false);
}

void FTPConnection::downloadError(const std::string& text) {
    logLine("----------FileDownload ERROR----------");
    setCurrentDownload(std::nullopt);
    closeDataConnection();
    if (downloadFile_.isOpen()) {
        downloadFile_.close();
        reportQueuePartial(true);
    }
    becomeIdle();
    setFileToDownload("");
    if (fDisconnectWhenDone) doDisconnect();
    updateViewWithError(text, false);
}

std::string FTPConnection::getSavedFilesPath() {
    std::string target =
        savedFilesPathForDownload(destination_, currentServerName_, myBetterFileName(fileToDownload_), cwd_);
    // An upload still to send that name (an edit over SFTP keeps its copy there) keeps it.
    if (!target.empty()) target = HeldLocalFiles::unheldPath(target).string();
    logLine(target.empty() ? "getSavedFilesPath: refused " + fileToDownload_ : "getSavedFilesPath: " + target);
    return target;
}

}  // namespace tw
