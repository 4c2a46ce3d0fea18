#include <cstdio>
#include <filesystem>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TransferQueueServices.h"
#include "platform/Clock.h"
#include "platform/DateFormatter.h"
#include "platform/Localize.h"
#include "platform/Log.h"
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

fs::path tempFolder() { return globalTempPath.empty() ? platform::Sandbox::tmp() : fs::path(globalTempPath); }

}  // namespace

// Data connection

void FTPConnection::requestDataConnection() {
    closeDataConnection();
    if (modeZ) {
        if (!zlibHelp) zlibHelp = std::make_unique<zLibHelper>();
        if (iTask == 3 || iTask == 10) zlibHelp->resetDeflate();
        else zlibHelp->resetInflate();
    }
    // Unset reads as the registered default, "1".
    const std::string pasv = ftpSettings().stringForKey(kUsePASVKey);
    iState = forcePORT || !(pasv.empty() || pasv == "1") ? 43 : 10;
    if (iState == 43 && !listenForActiveData()) return;
    sendCommand();
}

FTPConnection::DataReply FTPConnection::takeDataReply() {
    if (iState == 43) {
        if (iReplyCode >= 400) return DataReply::Refused;
        if (!dataConnectionOpen) startDataTimer();
        return DataReply::Ready;
    }
    if (iReplyCode >= 400 && !forcePORT) {
        addToLog("!!! No PASV allowed? Trying PORT...\r\n");
        forcePORT = true;
        iState = 43;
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
                                  dataDone_ = false;
                                  dataConnected();
                              },
                              &error)) {
        portListener_.reset();
        setTask(-1);
        iState = 0;
        std::string text = L("Error creating socket for PORT command: %@");
        updateViewWithFatalError(text.replace(text.find("%@"), 2, error));
        return false;
    }
    operation.portAddress = portListener_->hostArgument();
    operation.portNumber = portListener_->port();
    dataConnectionOpen = false;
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
    dataConnectionOpen = false;
    dataDone_ = false;
    dataBuffer_.clear();
    startDataTimer();
    data_->connect(asio::ip::tcp::endpoint(peer->address(), port), 20, [this, gen](std::error_code ec) {
        if (gen != dataGeneration_) return;
        if (ec) {
            logLine("data connect: " + ec.message());
            return;  // the data timer reports it
        }
        dataConnected();
    });
}

void FTPConnection::startDataTimer() {
    stopTimer(dataConnectTimer_);
    dataConnectTimer_ = startTimer(20, [this] {
        dataConnectTimer_ = 0;
        const bool secure = fSecureLogin || fSecureData;
        const bool privateNet = pasvIPPrefix == 10 || pasvIPPrefix == 169 || pasvIPPrefix == 172 || pasvIPPrefix == 192;
        std::string page = privateNet ? "error-timeout-data192" : "error-timeout-data";
        page += secure ? (privateNet ? "-ssl.html" : "-ssl.html") : ".html";
        closeDataConnection();
        setTask(-1);
        iState = 0;
        updateViewWithFileError(page);
    });
}

void FTPConnection::dataConnected() {
    stopTimer(dataConnectTimer_);
    loggedInAgainForSession_ = false;
    dataConnectionOpen = true;
    // The transfer command goes first (the data may end at once); sending it starts the data
    // flow. A connection that opens while REST still waits for its reply just waits too.
    if (sendCommandWhenDataOpen) {
        sendCommandWhenDataOpen = false;
        sendCommand();
    } else if (awaitingActiveData_) {
        awaitingActiveData_ = false;
        startDataFlow();
    }
}

void FTPConnection::startDataFlow() {
    if (!data_ || !dataConnectionOpen) return;
    const uint64_t gen = dataGeneration_;
    if (fSecureData && tls_) {
        // The server starts its side after it has the command, so the command goes out first.
        data_->startTLS(*tls_, currentServerName, true, [this, gen](const platform::TLSOutcome& outcome) {
            if (gen != dataGeneration_) return;
            if (!outcome.ok) {
                addToLog("*** Data connection TLS failed: " + outcome.reason + "\r\n");
                closeDataConnection();
                setTask(-1);
                iState = 0;
                updateViewWithError(L("The secure data connection could not be made."), false);
                return;
            }
            if (iTask == 3 || iTask == 10) pumpUpload();
            else readData();
        });
    } else if (iTask == 3 || iTask == 10) {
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
            if (iTask == 1) parseDirectoryListing(false);
            else if (iTask == 2) writeDownloadBuffer();
            if (gen != dataGeneration_) return;
        }
        // Any end of the data stream, clean or not: the completion reply and the size decide.
        if (ec) return dataEnded();
        readData();
    });
}

void FTPConnection::dataEnded() {
    if (iTask == 1) parseDirectoryListing(true);
    else if (iTask == 2) writeDownloadBuffer();
    closeDataConnection();
    dataDone_ = true;
    if (completionDone_) transferDone();
}

void FTPConnection::closeDataConnection() {
    ++dataGeneration_;
    if (portListener_) portListener_->stop();
    awaitingActiveData_ = false;
    stopTimer(dataConnectTimer_);
    dataConnectionOpen = false;
    sendCommandWhenDataOpen = false;
    if (data_) {
        data_->close();
        data_.reset();
    }
}

void FTPConnection::transferDone() {
    if (iTask == 1) {
        if (directoryBatch_) {
            iServerType = parser_->serverType;
            if (queueFolderEntries()) return;
            setTask(-1);
            iState = 0;
            if (fDisconnectWhenDone) doDisconnect();
            return;
        }
        updateViewWithDirectory();
        setTask(-1);
        iState = 0;
        if (fDisconnectWhenDone) doDisconnect();
    } else if (iTask == 2) {
        finishDownload();
    }
}

// Downloads

std::optional<FTPConnection::CurrentDownload> FTPConnection::currentDownload() const {
    std::lock_guard lock(currentDownloadMutex_);
    return currentDownload_;
}

void FTPConnection::setCurrentDownload(std::optional<CurrentDownload> download) {
    std::lock_guard lock(currentDownloadMutex_);
    currentDownload_ = std::move(download);
}

void FTPConnection::downloadFile(const std::string& name, int64_t size, const std::string& fromFolder, bool head,
                                 bool tail, int64_t resumeAt, bool justDownloadIt) {
    loop().post([=, this] {
        if (overwritePromptShowing_) return;
        fileToDownload_ = name;
        fileDownloadSize_ = std::max<int64_t>(size, 0);
        fromFolderDownload = fromFolder.empty() ? cwd : fromFolder;
        downloadHead = head;
        downloadTail = tail;
        resumeDownloadAt_ = std::max<int64_t>(resumeAt, 0);
        justDownload = justDownloadIt;
        replaceExisting = true;
        registerDownloadJob();
        // From the request on, until it ends: the queue must not fetch the same file meanwhile.
        setCurrentDownload(CurrentDownload{queueLogin().first, fromFolderDownload, fileToDownload_});
        allCommandsDone();
        if (!control_ || !fIsLoggedIn()) {
            setTask(-1);
            keepFolderForLogin(fromFolder);
            pendingTask_ = 2;
            doConnect();
            return;
        }
        doDownload();
    });
}

void FTPConnection::doDownload() {
    if (fromFolderDownload.empty()) fromFolderDownload = cwd;
    if (loginAgainForDataSession(2, fromFolderDownload)) return;
    logLine("!!!!!!!!!!!!DOWNLOAD!!!!!!!!!!");
    if (askIfSavedFileExists()) return;
    const fs::path temp = tempFolder();
    const std::string localName = myBetterFileName(fileToDownload_);
    const fs::path target = temp / localName;
    if (!FTPListingParser::isSafeName(fileToDownload_) || localName.empty() || localName == "." || localName == ".." ||
        !staysInside(target, temp))
        return downloadError(L("The file name cannot be saved on this device."));
    downloadTempPath_ = target.string();
    std::error_code ec;
    if (resumeDownloadAt_ == 0 || downloadHead || downloadTail) fs::remove(target, ec);
    if (downloadStream_) std::fclose(downloadStream_);
    downloadStream_ = std::fopen(downloadTempPath_.c_str(), resumeDownloadAt_ > 0 ? "ab" : "wb");
    if (!downloadStream_) return downloadError(L("The download could not be written."));
    if (resumeDownloadAt_ > 0) {
        resumeDownloadAt_ = static_cast<int64_t>(fs::file_size(target, ec));
        if (ec) resumeDownloadAt_ = 0;
        logLine("Resuming At: " + std::to_string(resumeDownloadAt_));
    }
    logLine("Downloading To: " + downloadTempPath_);
    setTask(2);
    iState = 13;
    dataDone_ = completionDone_ = completionOK_ = headOpened_ = false;
    wasAnError = false;
    bytesReceived_ = 0;
    serverSize_ = -1;
    batchProgress_ = 0;
    operation.fileToDownload = fileToDownload_;
    updateProgressMarkValue(0.05f);
    sendCommand(fromFolderDownload);
}

void FTPConnection::doTaskDownload() {
    const int code = iReplyCode;
    if (code < 100) return doDisconnect();
    if (code == 257 && iState != 15) {
        addToLog("!!! Resyncing to PWD Response\r\n");
        iState = 15;
    } else if (code == 213 && iState != 54) {
        addToLog("!!! Resyncing to SIZE Response\r\n");
        iState = 54;
    } else if (code == 226 && iState == 13) {
        addToLog("!!! Late Reply? Ignore and wait for actual CWD response\r\n");
        return;
    }
    auto truncateTemp = [this] {
        resumeDownloadAt_ = 0;
        if (downloadStream_) std::fclose(downloadStream_);
        downloadStream_ = std::fopen(downloadTempPath_.c_str(), "wb");
    };
    switch (iState) {
        case 13:
            if (code >= 300 && cwd != ".") return downloadError(replyText);
            iState = 15;
            updateProgressMarkValue(0.05f);
            sendCommand();
            return;
        case 15:
            takeWorkingFolderFromPWD();
            iState = 12;
            sendCommand();
            return;
        case 12:
            iState = 54;
            operation.task = 2;
            sendCommand();
            return;
        case 54: {
            const int64_t server = sizeInReply(code, replyText);
            serverSize_ = code < 400 ? server : -1;
            if (fileDownloadSize_ == 0 && server > 0) {
                fileDownloadSize_ = server;
                if (batchPK >= 0)
                    platform::RunLoop::main().post([pk = batchPK, server] {
                        transferQueueServices().updateFileSizeBatchItemObject(pk, server);
                    });
            }
            if (server != fileDownloadSize_ || server == 0 || (resumeDownloadAt_ > 0 && resumeDownloadAt_ >= server)) {
                if (resumeDownloadAt_ > 0 && server > 0) addToLog("!!! File Size Mismatch! Don't Resume.\r\n");
                if (resumeDownloadAt_ > 0) truncateTemp();
                resumeDownloadAt_ = 0;
            }
            updateProgressMarkValue(0.1f);
            return requestDataConnection();
        }
        case 10:
        case 43:
            if (const auto reply = takeDataReply(); reply != DataReply::Ready)
                return reply == DataReply::Refused ? downloadError(replyText) : void();
            updateProgressMarkValue(0.15f);
            dataBuffer_.clear();
            // A tail of a file no longer than the view is the whole file.
            if (downloadTail && fileDownloadSize_ > kPartialViewBytes) {
                operation.fileDownloadSize = fileDownloadSize_;
                iState = 40;
            } else if (resumeDownloadAt_ > 0) {
                operation.resumeDownloadAt = resumeDownloadAt_;
                iState = 53;
            } else {
                iState = 18;
            }
            sendCommand();
            return;
        case 40:
            if (code >= 400) {
                updateViewWithError(L("The FTP Server does not allow requesting only the end of the file.  View will show the beginning of the file."), false);
                downloadTail = false;
                downloadHead = true;
            }
            iState = 18;
            sendCommand();
            return;
        case 53:
            if (code >= 400) {
                addToLog("!!! Can't resume, starting at 0...\r\n");
                logLine("No Resuming :(");
                truncateTemp();
            }
            iState = 18;
            sendCommand();
            return;
        case 18:
            if (code < 200) return;
            if (code >= 400) return downloadError(replyText);
            completionDone_ = true;
            completionOK_ = true;
            if (dataDone_) transferDone();
            return;
        default:
            if (code >= 400) downloadError(replyText);
            return;
    }
}

void FTPConnection::writeDownloadBuffer() {
    if (!downloadStream_ || dataBuffer_.empty() || headOpened_) {
        if (headOpened_) dataBuffer_.clear();
        return;
    }
    std::fwrite(dataBuffer_.data(), 1, dataBuffer_.size(), downloadStream_);
    bytesReceived_ += static_cast<int64_t>(dataBuffer_.size());
    dataBuffer_.clear();
    if (downloadHead) {
        updateProgressMarkValue(std::min(1.0f, static_cast<float>(bytesReceived_) / kPartialViewBytes));
        if (bytesReceived_ > kPartialViewBytes) {
            // Enough for the view: the rest is refused with ABOR.
            headOpened_ = true;
            setCurrentDownload(std::nullopt);
            std::fclose(downloadStream_);
            downloadStream_ = nullptr;
            closeDataConnection();
            if (control_) control_->write("ABOR\r\n", [](std::error_code, std::size_t) {});
            addToLog(">>> ABOR\r\n");
            const std::string temp = downloadTempPath_;
            if (downloadFinished) platform::RunLoop::main().post([fn = downloadFinished, temp] { fn(temp, ""); });
            doEditDownloadedFile(false, temp, "");
            setTask(-1);
            iState = 0;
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
    closeFile(downloadStream_);
    std::error_code ec;
    const int64_t onDisk = static_cast<int64_t>(fs::file_size(downloadTempPath_, ec));
    const bool partial = downloadHead || downloadTail;
    // A whole file counts only when the server said so and the size it gave is what arrived.
    const bool complete = completionOK_ && !ec && (partial || serverSize_ <= 0 || onDisk == serverSize_);
    logLine("----------Download Done----------");
    resumeDownloadAt_ = 0;
    setTask(-1);
    iState = 0;
    tellShell([] { appServices().finishedTransfer(); });
    std::string saved;
    if (!complete) {
        setCurrentDownload(std::nullopt);
        addToLog("!!! Download incomplete: " + std::to_string(onDisk) + " of " + std::to_string(serverSize_) + "\r\n");
        updateViewWithError(L("The download ended before the whole file arrived."), false);
    } else if (!partial && replaceExisting &&
               (ftpSettings().stringForKey(kAutoSaveAllDownloadsKey) != "0" || justDownload)) {
        saved = getSavedFilesPath();
        if (!saved.empty()) {
            // Copied under a temporary name first so a good copy is never replaced by half a file.
            const std::string staging = saved + ".tw-part";
            fs::copy_file(downloadTempPath_, staging, fs::copy_options::overwrite_existing, ec);
            if (!ec) fs::rename(staging, saved, ec);
            if (ec) {
                fs::remove(staging, ec);
                saved.clear();
            } else {
                logLine("CopyFrom: " + downloadTempPath_);
            }
        }
    }
    if (complete) {
        checkDoneBatchDownload();
        if (downloadFinished)
            platform::RunLoop::main().post([fn = downloadFinished, temp = downloadTempPath_, saved] { fn(temp, saved); });
        doEditDownloadedFile(!saved.empty(), downloadTempPath_, saved);
    }
    if (complete && justDownload) fs::remove(downloadTempPath_, ec);
    if (fDisconnectWhenDone) doDisconnect();
}

void FTPConnection::downloadError(const std::string& text) {
    logLine("----------FileDownload ERROR----------");
    setCurrentDownload(std::nullopt);
    closeDataConnection();
    closeFile(downloadStream_);
    setTask(-1);
    iState = 0;
    fileToDownload_.clear();
    if (fDisconnectWhenDone) doDisconnect();
    updateViewWithError(text, false);
}

std::string FTPConnection::getSavedFilesPath() {
    const fs::path documents = platform::Sandbox::documents();
    std::error_code ec;
    fs::create_directories(documents, ec);
    const std::string name = myBetterFileName(fileToDownload_);
    fs::path folder = savedFilesFolder(ftpSettings().integerForKey(kDefaultDownloadFolderKey), documents,
                                       currentServerName, name, cwd,
                                       saveToLocalFolder.empty() ? currentLocalFolder : saveToLocalFolder);
    folder = folder.lexically_normal();
    // Server names and the PWD reply take part: the result stays inside Documents.
    if (!FTPListingParser::isSafeName(name) || name.empty() || name == "." || name == ".." ||
        !staysInside(folder, documents) ||
        !staysInside(folder / name, documents)) {
        logLine("getSavedFilesPath: refused " + fileToDownload_);
        return "";
    }
    fs::create_directories(folder, ec);
    const std::string target = (folder / name).string();
    logLine("getSavedFilesPath: " + target);
    return target;
}

}  // namespace tw
