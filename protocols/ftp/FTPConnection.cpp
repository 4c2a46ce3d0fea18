#include "protocols/ftp/FTPConnection.h"

#include <algorithm>
#include <cstdio>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TransferQueueServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "platform/Clock.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/net/InterfaceAddresses.h"
#include "platform/net/NetStream.h"
#include "platform/net/TLSClientContext.h"
#include "protocols/ftp/FTPConnectionSupport.h"
#include "protocols/ftp/FTPListingParser.h"
#include "protocols/FTPTextCodec.h"
#include "protocols/ftp/zLibHelper.h"

namespace tw {

using platform::logLine;

namespace {

constexpr std::size_t kControlReadSize = 16384;

// "(WiFi," when an interface other than loopback is up, "(???," otherwise; no cellular here.
std::string networkKind() {
    auto addresses = platform::interfaceAddresses();
    if (!addresses) return "(???,";
    bool up = std::any_of(addresses->begin(), addresses->end(), [](const auto& a) { return a.up && !a.loopback; });
    return up ? "(WiFi," : "(???,";
}

bool isLoginTask(int task) { return task == 0 || task == 7; }

}  // namespace

platform::UserDefaults& ftpSettings() {
    return globalUserDefaults ? *globalUserDefaults : platform::UserDefaults::standard();
}

std::string ftpFormatKey(const std::string& format, const std::string& a, const std::string& b) {
    std::string out = format;
    auto first = out.find("%@");
    if (first != std::string::npos) out.replace(first, 2, a);
    auto second = out.find("%@", first == std::string::npos ? 0 : first + a.size());
    if (second != std::string::npos) out.replace(second, 2, b);
    return out;
}

FTPConnection::FTPConnection() : thread_(std::make_unique<platform::LoopThread>("FTPConnection")) {
    initVariables();
    utf8Safe = ftpSettings().stringForKey(kAlwaysUseUnicode) == "1";
}

FTPConnection::~FTPConnection() {
    logLine("Deallocated FTPConnection!");
    *self_ = nullptr;
    thread_->loop().postAndWait([this] { doDisconnect(); });
    thread_->stop();
    control_.reset();
}

platform::RunLoop& FTPConnection::loop() { return thread_->loop(); }

void FTPConnection::performAndWait(const std::function<void()>& fn) { thread_->loop().postAndWait(fn); }

bool FTPConnection::isFileTransferInProgress() const {
    int t = iTaskAtomic_.load();
    return t == 2 || t == 3 || t == 10;
}

void FTPConnection::setTask(int task) {
    iTask = task;
    iTaskAtomic_ = task;
}

void FTPConnection::initVariables() {
    replyText.clear();
    cwd.clear();
    initialCurrentDirectory.clear();
    currentServerName.clear();
    ftpStatusMessage.clear();
    operation = FTPCommandInputs{};
    assembler_.clear();
}

void FTPConnection::connect() {
    loop().post([this] { doConnect(); });
}

void FTPConnection::reinit() {
    loop().post([this] {
        doDisconnect();
        initVariables();
        skipSSL = fSecureLogin = fSecureData = sslProblems = false;
        isConnected_ = isLoggedIn_ = false;
        forcePORT = implicitSSL = canDoUTF8 = useModeZ = modeZ = false;
        maximumCompatability = false;
        utf8Safe = ftpSettings().stringForKey(kAlwaysUseUnicode) == "1";
        if (tls_) tls_->forgetSessions();
        log_.clear();
    });
}

void FTPConnection::disconnectFromServer() {
    loop().post([this] { doDisconnect(); });
}

void FTPConnection::iPhoneIsLocking() {
    loop().post([this] {
        if (iTask == -1)
            doDisconnect();
        else
            fDisconnectWhenDone = true;
    });
}

void FTPConnection::didReceiveMemoryWarning() {
    loop().post([this] { addToLog("*** Received Memory Warning!\r\n"); });
}

void FTPConnection::doConnect() {
    doDisconnect();
    setTask(0);
    iState = 0;
    const FTPServerAddress address = splitServerAddress(serverAddress);
    // The address's folder is where a connect starts, unless the operation that connects named its own.
    if (address.folder && !folderForLoginGiven_) initialCurrentDirectory = *address.folder;
    folderForLoginGiven_ = false;
    connectToServer(address.host, address.port);
}

void FTPConnection::connectToServer(const std::string& host, int port) {
    if (port == 0) port = 21;
    currentPort = port;
    setTask(0);
    iState = 0;
    auto tmp = globalTempPath.empty() ? platform::Sandbox::tmp() : std::filesystem::path(globalTempPath);
    log_.openFile(tmp / (mainConnection ? "Tidewater.log" : "Tidewater-2.log"), mainConnection);
    assembler_.clear();
    guard_.reset();
    replyText.clear();
    currentServerName = host;
    useRenames = true;
    skipRenames = fDisconnectWhenDone = fSecureLogin = fSecureData = false;
    controlReady_ = forcePORT = wasAnError = welcomeComplete = canDoUTF8 = false;
    readPaused_ = tlsUpgradePending_ = false;
    writeRetries_ = 0;
    isConnected_ = false;

    setProgressText(L("Connecting to Server..."));
    char line[512];
    std::snprintf(line, sizeof line, "*** %s %s %s %s)\r\n", "Tidewater PRO", "3.2.1", networkKind().c_str(),
                  devicePlatform(platform::Device::current()).c_str());
    addToLog(line);
    addToLog("*** Connect To " + host + ":" + std::to_string(port) + "\r\n");

    implicitSSL = false;
    if (port == 990 || useImplicitTLS) {
        tellShell([] { appServices().setProtocol("FTPS"); });
        iState = 1;
        fSecureLogin = fSecureData = implicitSSL = true;
    }
    if (sslProblems) skipSSL = true;
    auto& settings = ftpSettings();
    if (settings.stringForKey(ftpFormatKey(kNoRenamingFormatKey, currentServerName, loginUser)) == "1" ||
        settings.stringForKey(kUploadToTempNameKey) == "0")
        useRenames = false;

    if (!tls_) tls_ = std::make_unique<platform::TLSClientContext>();
    const uint64_t gen = ++generation_;
    control_ = platform::NetStream::create(loop().context());
    streamConnected_ = true;
    const bool noAdvanced = settings.stringForKey(kNoAdvancedFTPFeaturesKey) == "1";
    const double connectTime = noAdvanced ? timing.connectNoAdvancedFeatures : timing.connect;
    connectTimer_ = startTimer(connectTime, [this] { didntConnect(); });
    welcomeTimer_ = startTimer(timing.welcome, [this] { oddWelcome(); });
    control_->connect(host, static_cast<uint16_t>(port), connectTime, [this, gen](std::error_code ec) {
        if (gen != generation_) return;  // an earlier connection's completion
        controlConnected(ec);
    });
}

void FTPConnection::controlConnected(std::error_code ec) {
    if (ec) {
        if (ec == asio::error::timed_out) return;  // the connect timer reports it
        logLine("ERROR1 connectToServer: " + ec.message());
        doDisconnect();
        updateViewWithFatalError(L("Unable to connect to the FTP server."));
        return;
    }
    addToLog("*** Connected to Server\r\n");
    if (auto local = control_->localEndpoint())
        logLine("*** My IP Address " + local->address().to_string());
    if (implicitSSL) {
        startImplicitTLS();
        return;
    }
    controlReady_ = true;
    readControl();
}

void FTPConnection::readControl() {
    if (!control_ || readPaused_) return;
    control_->readSome(kControlReadSize, [this, gen = generation_](std::error_code ec, std::string_view bytes) {
        if (gen != generation_) return;  // completion of an earlier connection: ignore
        controlRead(ec, bytes);
    });
}

void FTPConnection::controlRead(std::error_code ec, std::string_view bytes) {
    restartIdleTimer();
    if (ec == asio::error::eof) {
        addToLog("*** Server Disconnected Us\r\n");
        const bool login = isLoginTask(iTask);
        doDisconnect();
        if (login) updateViewWithError(L("Server disconnected while logging in."), true);
        return;
    }
    if (ec == asio::error::operation_aborted && readPaused_) return;
    if (ec) return streamError(ec.message());
    assembler_.append(bytes);
    const uint64_t gen = generation_;
    doTasks(false);
    if (gen != generation_) return;  // a handler disconnected or reconnected
    if (tlsUpgradePending_) {
        tlsUpgradePending_ = false;
        switchControlToTLS();
        return;
    }
    readControl();
}

void FTPConnection::streamError(const std::string& what) {
    if (iState == 4 && !maximumCompatability) {
        doDisconnect();
        addToLog("*** Retrying in Compatability mode\r\n");
        maximumCompatability = true;
        doConnect();
        return;
    }
    logLine("******** SERVER ERROR ********");
    logLine("ERR: " + what);
    const int task = iTask;
    doDisconnect();
    if (task == 7) tlsFailed(what);
}

void FTPConnection::doTasks(bool takeUnterminated) {
    stopTimer(unterminatedTimer_);
    const uint64_t gen = generation_;
    for (;;) {
        std::vector<std::string> lines;
        const bool login = isLoginTask(iTask);
        auto reply = assembler_.next(lines, login, takeUnterminated && login);
        for (const auto& line : lines) {
            logLine(":::Line:" + line);
            addToLog(line);
        }
        if (!reply) break;
        guard_.replyArrived();
        iReplyCode = reply->code;
        replyText = reply->text;
        if (login && !welcomeComplete) {
            welcomeComplete = true;
            stopTimer(welcomeTimer_);
        }
        doTaskItems();
        if (gen != generation_ || tlsUpgradePending_) return;
    }
    // At login, bytes without a line end are taken as they are once nothing more follows.
    if (assembler_.hasBufferedBytes() && isLoginTask(iTask)) scheduleUnterminatedLine();
}

void FTPConnection::scheduleUnterminatedLine() {
    stopTimer(unterminatedTimer_);
    unterminatedTimer_ = startTimer(timing.unterminatedLine, [this] {
        unterminatedTimer_ = 0;
        doTasks(true);
        if (tlsUpgradePending_) {
            tlsUpgradePending_ = false;
            // The read still waiting on the clear connection must end before TLS takes over.
            readPaused_ = true;
            if (control_) control_->cancelReads();
            switchControlToTLS();
        }
    });
}

void FTPConnection::doTaskItems() {
    switch (iTask) {
        case 0:
            if (welcomeComplete) doTaskLogin();
            break;
        case 7: doTaskLoginSecure(); break;
        case 1: doTaskDir(); break;
        case 2: doTaskDownload(); break;
        case 3:
        case 10: doTaskUpload(); break;
        case 4:
        case 5:
        case 6:
        case 8:
        case 9: doTaskFileOperation(); break;
        case -1: logLine("readyTask:code:" + std::to_string(iReplyCode)); break;
        default:
            // The operations of folders, transfers and file commands are not built yet.
            logLine("readyTask:" + std::to_string(iTask) + ":code:" + std::to_string(iReplyCode));
            break;
    }
}

void FTPConnection::sendCommand(const std::string& argument) {
    if (iTask == -1) return;
    if (iState == 0 && (loginUser.empty() || skipSSL)) iState = 2;
    const bool transferCommand = iState == 16 || iState == 18 || iState == 19;
    if (transferCommand && !dataConnectionOpen) {
        // An active-mode server connects only once it has the command.
        if (!portListener_ || !portListener_->isListening()) {
            sendCommandWhenDataOpen = true;
            return;
        }
        awaitingActiveData_ = true;
    }
    FTPCommandInputs in = operation;
    in.task = iTask;
    in.argument = argument;
    in.loginUser = loginUser;
    in.loginPass = loginPass;
    in.cwd = cwd;
    in.useRenames = useRenames;
    in.skipRenames = skipRenames;
    in.anonymousPassword = ftpSettings().objectForKey(kAnonymousPasswordKey).value_or(kDefaultAnonymousPassword);
    in.showHiddenFiles = ftpSettings().stringForKey(kShowHiddenFilesKey) == "1";
    const int stateWhenBuilt = iState;
    FTPCommand command = FTPCommandTable::build(iState, in);
    iState = command.state;
    if (command.refused) {
        logLine("sendCommand:REFUSED:" + std::to_string(stateWhenBuilt));
        const int task = iTask;
        setTask(-1);
        iState = 0;
        if (task != -1)
            updateViewWithError(L("The name contains a line break or a NUL character and cannot be sent."), false);
        return;
    }
    if (stateWhenBuilt == 35 || stateWhenBuilt == 990)
        pbszConnectTimer_ = pbszConnectTimer_ ? pbszConnectTimer_
                                              : startTimer(timing.pbsz, [this] { pbszConnectTimeout(); });
    const double now = platform::Clock::secondsSince(platform::Clock::TimePoint{});
    if (guard_.isDuplicate(command.line, now)) {
        logLine("sendCommand:DUPLICATE:" + command.line);
        return;
    }
    writeRetries_ = 0;
    sendCommandToStream(command.line, iState, command.isPassword, false);
    if (transferCommand) startDataFlow();
}

void FTPConnection::sendCommandToStream(const std::string& command, int stateWhenBuilt, bool isPassword,
                                        bool isRetry) {
    if (!control_) return;
    if (command.empty()) {
        logLine("sendCommand:WTFstate:" + std::to_string(iState));
        return;
    }
    addToLog(isPassword || iState == 3 ? std::string(">>> PASS [hidden]\r\n") : ">>> " + command);
    const unsigned long folderEncoding = static_cast<unsigned long>(ftpSettings().integerForKey(kFolderTextEncodingKey));
    std::string bytes = FTPTextCodec::encodeCommand(command, utf8Safe, folderEncoding);
    const double now = platform::Clock::secondsSince(platform::Clock::TimePoint{});
    guard_.written(command, now);
    if (command.rfind("RETR ", 0) == 0 || command.rfind("STOR ", 0) == 0)
        tellShell([] { appServices().activeTransfer(); });  // keeps the device awake while data moves
    control_->write(std::move(bytes), [this, gen = generation_, command, stateWhenBuilt, isPassword,
                                       isRetry](std::error_code ec, std::size_t) {
        if (gen != generation_) return;
        if (!ec) {
            logLine(isPassword ? std::string("sendCommand:sent:PASS [hidden]") : "sendCommand:sent:" + command);
            return;
        }
        guard_.writeFailed();
        logLine("sendCommand:SEND-ERROR:" + ec.message());
        if (stateWhenBuilt == 11 || stateWhenBuilt == 35) {
            if (!sslHelperTimer_) sslHelperTimer_ = startTimer(timing.sslKick, [this] { kickSSL(); });
            return;
        }
        // One retry of the current state's command; a second failure is the stream's end.
        if (isRetry) return streamError(ec.message());
        FTPCommandInputs in = operation;
        in.task = iTask;
        in.loginUser = loginUser;
        in.loginPass = loginPass;
        in.cwd = cwd;
        FTPCommand again = FTPCommandTable::build(iState, in);
        sendCommandToStream(again.line, iState, again.isPassword, true);
    });
}

void FTPConnection::addToLog(const std::string& text) { log_.add(text); }

void FTPConnection::addToLogFile(const std::string& text) { log_.addToFile(text); }

void FTPConnection::setProgressText(const std::string& text) {
    ftpStatusMessage = text;
    if (updateProgressText) platform::RunLoop::main().post([fn = updateProgressText, text] { fn(text); });
}

void FTPConnection::keepFolderForLogin(const std::string& folder) {
    if (folder.empty()) return;
    initialCurrentDirectory = folder;
    folderForLoginGiven_ = true;
}

void FTPConnection::takeWorkingFolderFromPWD() {
    if (iReplyCode < 400) cwd = folderFromPWD(replyText, true);
    if (cwd.empty()) cwd = ".";
}

void FTPConnection::updateProgressMarkValue(float x) {
    if (delegate) delegate->ftpConnectionProgressPercent(this, iTask == 0 ? x * 0.1f : x * 0.9f + 0.1f);
    if (updateProgressMark) platform::RunLoop::main().post([fn = updateProgressMark, x] { fn(x); });
}

platform::RunLoop::TimerId FTPConnection::startTimer(double seconds, std::function<void()> fn, bool repeats) {
    auto guarded = [this, gen = generation_, fn = std::move(fn)] {
        if (gen == generation_) fn();
    };
    return repeats ? loop().every(seconds, guarded) : loop().after(seconds, guarded);
}

void FTPConnection::stopTimer(platform::RunLoop::TimerId& id) {
    if (id) loop().cancel(id);
    id = 0;
}

void FTPConnection::restartIdleTimer() {
    stopTimer(inactiveTimer_);
    inactiveTimer_ = startTimer(timing.idle, [this] {
        inactiveTimer_ = 0;
        logLine("inactiveConnection");
        doDisconnect();
    });
}

void FTPConnection::allCommandsDone() {
    operation.rawCommand.clear();
    operation.fileToUpload.clear();
    operation.renameFrom.clear();
    operation.renameTo.clear();
    operation.makeDirectoryName.clear();
    operation.deleteFilename.clear();
    operation.chmodFilename.clear();
}

void FTPConnection::doDisconnect() {
    stopTimer(welcomeTimer_);
    fDisconnectWhenDone = false;
    const bool hadStream = control_ != nullptr;
    if (hadStream) {
        logLine("disconnectFromServer");
        control_->close();
        control_.reset();
        addToLog("*** Disconnected\r\n\r\n");
    }
    ++generation_;
    streamConnected_ = false;
    controlReady_ = readPaused_ = tlsUpgradePending_ = false;
    for (auto* id : {&sslHelperTimer_, &sslDataHelperTimer_, &dataConnectTimer_, &pbszConnectTimer_,
                     &inactiveTimer_, &connectTimer_, &unterminatedTimer_})
        stopTimer(*id);
    closeDataConnection();
    closeFile(downloadStream_);
    closeFile(uploadStream_);
    if (hadStream) tellShell([] { appServices().finishedTransfer(); });
    dataConnectionOpen = false;
    // A queue transfer cut by the disconnect goes back to the queue, unless a new login took over.
    loop().after(timing.batchAbort, [this, gen = generation_] {
        if (gen != generation_ || !(iTask == 2 || iTask == 3 || iTask == 10)) return;
        setCurrentDownload(std::nullopt);
        if (batchPK < 0) return;
        platform::RunLoop::main().post([pk = batchPK] { transferQueueServices().abortBatchItemObject(pk); });
        setTask(-1);
    });
}

}  // namespace tw
