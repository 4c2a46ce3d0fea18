/*
 * Drives an FTP control connection on a loop thread of its own. Received bytes go from
 * controlRead() into the assembler, doTasks() takes complete replies out of it, and doTaskItems()
 * passes them to the handler of the current task. Commands go the other way, from sendCommand()
 * through writeCommand() and FTPCommandTable to sendCommandToStream(). Each connect and disconnect
 * raises generation_, and completions or timers that carry an older value do nothing. Operations
 * asked for from outside wait in a queue until the engine is free.
 */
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

}  // namespace

platform::UserDefaults& ftpSettings() {
    return globalUserDefaults ? *globalUserDefaults : platform::UserDefaults::standard();
}

// The second search starts behind the inserted first value, so a "%@" inside that value is not
// taken for a placeholder: "k-%@-%@" with "host" and "user" gives "k-host-user".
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
    // Stream and timers belong to the loop, so they are taken down there. Waiting for it means the
    // members are no longer in use by that step when the thread is stopped.
    thread_->loop().postAndWait([this] {
        dropWaitingOperations();
        doDisconnect();
    });
    thread_->stop();
    control_.reset();
}

platform::RunLoop& FTPConnection::loop() { return thread_->loop(); }

void FTPConnection::performAndWait(const std::function<void()>& fn) { thread_->loop().postAndWait(fn); }

// Returns a copy made under the lock, because the loop thread may replace the string while another
// thread asks. The two getters below follow the same rule.
std::string FTPConnection::cwd() const {
    std::lock_guard lock(publishedMutex_);
    return cwd_;
}

std::string FTPConnection::currentServerName() const {
    std::lock_guard lock(publishedMutex_);
    return currentServerName_;
}

std::string FTPConnection::fileToDownload() const {
    std::lock_guard lock(publishedMutex_);
    return fileToDownload_;
}

void FTPConnection::setCwd(std::string folder) {
    std::lock_guard lock(publishedMutex_);
    cwd_ = std::move(folder);
}

void FTPConnection::setCurrentServerName(std::string host) {
    std::lock_guard lock(publishedMutex_);
    currentServerName_ = std::move(host);
}

void FTPConnection::setFileToDownload(std::string name) {
    std::lock_guard lock(publishedMutex_);
    fileToDownload_ = std::move(name);
}

// Keeps the loop's own task and its atomic copy equal. A change written straight to iTask would
// leave readers of the copy with the old task.
void FTPConnection::setTask(FTPTask task) {
    iTask = task;
    iTaskAtomic_ = task;
}

void FTPConnection::initVariables() {
    replyText.clear();
    setCwd("");
    initialCurrentDirectory.clear();
    setCurrentServerName("");
    operation = FTPCommandInputs{};
    assembler_.clear();
}

void FTPConnection::connect() {
    // Busy from the moment it is asked, as every operation.
    ++operationsAsked_;
    loop().post([this] {
        doConnect();
        // Lowered after doConnect() has set the login task, so there is no moment in between that
        // looks idle.
        --operationsAsked_;
    });
}

// The hold number rises at once in the caller, while loopHold_ follows when the posted step has
// run. After two quick calls the first step sets loopHold_ to 1 while screensHold_ is 2, and they
// agree again only after the second.
void FTPConnection::letScreensGo(std::function<void()> then) {
    const uint64_t hold = ++screensHold_;
    loop().post([this, hold, then = std::move(then)] {
        then();
        loopHold_ = hold;
    });
}

void FTPConnection::reinit() {
    letScreensGo([this] {
        // The queue is emptied before the disconnect, which would otherwise schedule the next
        // waiting operation.
        dropWaitingOperations();
        // A transfer cut here hands its job back (below); a download still waiting for its login ends now.
        if (!isFileTransferTask(iTask)) setCurrentDownload(std::nullopt);
        doDisconnect();
        initVariables();
        skipSSL = fSecureLogin = fSecureData = sslProblems = false;
        isConnected_ = isLoggedIn_ = false;
        forcePORT = implicitSSL = canDoUTF8 = useModeZ = modeZ = false;
        maximumCompatability = false;
        utf8Safe = ftpSettings().stringForKey(kAlwaysUseUnicode) == "1";
        // TLS sessions, listed names and the login folder were learned from the previous server
        // and must not be applied to the next one.
        if (tls_) tls_->forgetSessions();
        log_.clear();
        listedNames_.clear();
        loginFolder_.clear();
    });
}

// An encoding of 0 says nothing about the name and is not noted. The rest is posted because
// commands are encoded from listedNames_ on the loop.
void FTPConnection::takeListedNames(const std::string& folder, const std::string& name, unsigned long encoding) {
    if (!encoding) return;
    loop().post([this, folder, name, encoding] { listedNames_.noteListed(folder, name, encoding); });
}

void FTPConnection::disconnectFromServer() {
    letScreensGo([this] {
        dropWaitingOperations();
        // A transfer cut here hands its job back (below); a download still waiting for its login ends now.
        if (!isFileTransferTask(iTask)) setCurrentDownload(std::nullopt);
        doDisconnect();
    });
}

void FTPConnection::disconnectForBackground() {
    disconnectFromServer();
    // The browser stays shown: it no longer waits for what was cut.
    loop().post([this] {
        if (mainConnection) browserToolbarBack();
    });
}

// An idle connection is closed right away. A busy one is just marked, and both a disconnect and a
// new connect clear the mark again.
void FTPConnection::iPhoneIsLocking() {
    loop().post([this] {
        if (iTask == FTPTask::Idle)
            doDisconnect();
        else
            fDisconnectWhenDone = true;
    });
}

void FTPConnection::didReceiveMemoryWarning() {
    loop().post([this] { addToLog("*** Received Memory Warning!\r\n"); });
}

void FTPConnection::doConnect() {
    // Without handing back: the operation that wants this connection goes on over the new one, so
    // its queue job must not be returned.
    doDisconnect(false);
    setTask(FTPTask::Login);
    setState(FTPState::Start);
    const FTPServerAddress address = splitServerAddress(serverAddress);
    // The address's folder is where a connect starts, unless the operation that connects named its own.
    if (address.folder && !folderForLoginGiven_) initialCurrentDirectory = *address.folder;
    // The given folder counts for one connect; the next goes by the address again.
    folderForLoginGiven_ = false;
    connectToServer(address.host, address.port);
}

void FTPConnection::connectToServer(const std::string& host, int port) {
    // Port 0 means that none was given.
    if (port == 0) port = 21;
    currentPort = port;
    setTask(FTPTask::Login);
    setState(FTPState::Start);
    auto tmp = globalTempPath.empty() ? platform::Sandbox::tmp() : std::filesystem::path(globalTempPath);
    log_.openFile(tmp / (mainConnection ? "Tidewater.log" : "Tidewater-2.log"), mainConnection);
    assembler_.clear();
    guard_.reset();
    replyText.clear();
    setCurrentServerName(host);
    useRenames = true;
    skipRenames = fDisconnectWhenDone = fSecureLogin = fSecureData = false;
    forcePORT = welcomeComplete = canDoUTF8 = false;
    readPaused_ = tlsUpgradePending_ = false;
    isConnected_ = false;

    setProgressText(L("Connecting to Server..."));
    char line[512];
    std::snprintf(line, sizeof line, "*** %s %s %s %s)\r\n", "Tidewater PRO", "3.2.1", networkKind().c_str(),
                  devicePlatform(platform::Device::current()).c_str());
    addToLog(line);
    addToLog("*** Connect To " + host + ":" + std::to_string(port) + "\r\n");

    implicitSSL = false;
    // With implicit TLS the handshake comes before the server's welcome, so login and data are
    // marked as secure from the start.
    if (port == 990 || useImplicitTLS) {
        onMain([](FTPConnection&) { appServices().setProtocol("FTPS"); });
        setState(FTPState::ImplicitStart);
        fSecureLogin = fSecureData = implicitSSL = true;
    }
    // TLS trouble noted earlier makes this attempt go without it: sendCommand() then starts at
    // USER instead of AUTH TLS.
    if (sslProblems) skipSSL = true;
    auto& settings = ftpSettings();
    // Renaming is on by default and turned off either for this server and login ("1") or for
    // uploads in general ("0").
    if (settings.stringForKey(ftpFormatKey(kNoRenamingFormatKey, currentServerName_, loginUser)) == "1" ||
        settings.stringForKey(kUploadToTempNameKey) == "0")
        useRenames = false;

    // Raised before the timers and the connect below, because they capture it: started any
    // earlier, the timers would count as belonging to the old connection and do nothing.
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
        // Closing comes first, and the engine turns idle afterwards, so the alert below is raised
        // when nothing of the attempt is left running.
        doDisconnect();
        // A host that does not resolve or refuses: the browser's wait ends with the alert.
        isConnected_ = isLoggedIn_ = false;
        becomeIdle();
        if (mainConnection) browserToolbarBack();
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
    readControl();
}

// One read is outstanding at a time: the next is asked for when the bytes of the last have been
// handled. While reads are paused for the change to TLS, nothing is started.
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
        const FTPTask task = iTask;
        doDisconnect();
        if (isLoginTask(task)) updateViewWithError(L("Server disconnected while logging in."), true);
        else operationCutOff(task);
        return;
    }
    // Our own cancelReads() ended this read to let TLS take over; it is not an error of the
    // server.
    if (ec == asio::error::operation_aborted && readPaused_) return;
    if (ec) return streamError(ec.message());
    assembler_.append(bytes);
    // A handler may disconnect or reconnect inside doTasks(). The saved number shows that, and
    // then neither the assembler nor the stream is the one these bytes came from.
    const uint64_t gen = generation_;
    doTasks(false);
    if (gen != generation_) return;  // a handler disconnected or reconnected
    if (assembler_.pastLimit()) return streamError("reply too long");
    // The switch waits until the handlers have returned. No clear-text read is outstanding at this
    // point, and returning here avoids starting another.
    if (tlsUpgradePending_) {
        tlsUpgradePending_ = false;
        switchControlToTLS();
        return;
    }
    readControl();
}

void FTPConnection::streamError(const std::string& what) {
    // A connection lost right at the UTF8 command is tried again with maximumCompatability set.
    // The flag also ends the retries: a second loss in this state takes the normal error path.
    if (iState == FTPState::Utf8 && !maximumCompatability) {
        doDisconnect();
        addToLog("*** Retrying in Compatability mode\r\n");
        maximumCompatability = true;
        doConnect();
        return;
    }
    logLine("******** SERVER ERROR ********");
    logLine("ERR: " + what);
    // The task decides who ends the wait: a TLS login goes to tlsFailed(), a running operation to
    // operationCutOff(), and a plain login is finished here.
    const FTPTask task = iTask;
    const bool greeted = isConnected_;
    doDisconnect();
    if (task == FTPTask::LoginTLS) return tlsFailed(what);
    if (task != FTPTask::Login) return operationCutOff(task);
    // A server that resets the login (a firewall, a full server) must not leave the browser on
    // "Connecting to Server...": before its welcome it is a refused connection.
    setCurrentDownload(std::nullopt);
    isConnected_ = isLoggedIn_ = false;
    becomeIdle();
    if (greeted) updateViewWithError(L("Server disconnected while logging in."), true);
    else updateViewWithFatalError(L("Unable to connect to the FTP server."));
}

// Handles the replies that are complete so far, since one read can bring several. takeUnterminated
// has an effect during login only, where a last line without its line end may be taken as a reply.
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
        // The first reply during login is the welcome, whatever its code, and it ends the wait
        // that oddWelcome() would report.
        if (login && !welcomeComplete) {
            welcomeComplete = true;
            stopTimer(welcomeTimer_);
        }
        doTaskItems();
        // After a reconnect the assembler holds another connection's bytes, and before a change to
        // TLS no further clear-text reply may be handled.
        if (gen != generation_ || tlsUpgradePending_) return;
    }
    // At login, bytes without a line end are taken as they are once nothing more follows.
    if (assembler_.hasBufferedBytes() && isLoginTask(iTask)) scheduleUnterminatedLine();
}

void FTPConnection::scheduleUnterminatedLine() {
    stopTimer(unterminatedTimer_);
    unterminatedTimer_ = startTimer(timing.unterminatedLine, [this] {
        // Zeroed because the timer has already fired; otherwise doTasks() would try to cancel it
        // by its old id.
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
        case FTPTask::Login:
            if (welcomeComplete) doTaskLogin();
            break;
        case FTPTask::LoginTLS: doTaskLoginSecure(); break;
        case FTPTask::Listing: doTaskDir(); break;
        case FTPTask::Download: doTaskDownload(); break;
        case FTPTask::Upload:
        case FTPTask::UploadUnlessSameSize: doTaskUpload(); break;
        case FTPTask::Rename:
        case FTPTask::Delete:
        case FTPTask::MakeFolder:
        case FTPTask::Chmod:
        case FTPTask::Raw: doTaskFileOperation(); break;
        // A reply with no task waiting for it is logged and has no other effect.
        case FTPTask::Idle: logLine("readyTask:code:" + std::to_string(iReplyCode)); break;
    }
}

// The command follows from iTask and iState, so both must be set before the call. With no task
// running nothing is sent.
void FTPConnection::sendCommand(const std::string& argument) {
    if (iTask == FTPTask::Idle) return;
    // A login without a user name, or one that skips TLS, goes straight to USER. Otherwise the
    // table turns Start into AUTH TLS.
    if (iState == FTPState::Start && (loginUser.empty() || skipSSL)) setState(FTPState::User);
    if (iState != FTPState::List && iState != FTPState::Retr && iState != FTPState::Stor) {
        writeCommand(argument);
        return;
    }
    // A transfer command: the data channel decides when it goes and when data flows.
    switch (channel_.commandReady()) {
        case FTPDataChannel::Step::SendCommand: writeCommand(argument); break;
        case FTPDataChannel::Step::SendAndFlow:
            // Data flows only if the command was really written; a refused or duplicate one must
            // not start it.
            if (writeCommand(argument)) startDataFlow();
            break;
        default: break;  // it goes once the connection is open
    }
}

// True means that the line was passed on to the stream. Refused and duplicate commands give false,
// and the state may have moved on even then.
bool FTPConnection::writeCommand(const std::string& argument) {
    // Works on a copy: the operation's own fields stay as they are, and login, folder, rename
    // choice and settings are filled in as they stand at this moment.
    FTPCommandInputs in = operation;
    in.task = iTask;
    in.argument = iState == FTPState::Cwd ? fromLoginFolder(argument) : argument;
    in.loginUser = loginUser;
    in.loginPass = loginPass;
    in.cwd = cwd_;
    in.useRenames = useRenames;
    in.skipRenames = skipRenames;
    in.anonymousPassword = ftpSettings().objectForKey(kAnonymousPasswordKey).value_or(kDefaultAnonymousPassword);
    in.showHiddenFiles = ftpSettings().stringForKey(kShowHiddenFilesKey) == "1";
    // The table may move the state on, yet the checks below need the state the command was built
    // from.
    const FTPState stateWhenBuilt = iState;
    FTPCommand command = FTPCommandTable::build(iState, in);
    setState(command.state);
    if (command.refused) {
        logLine("sendCommand:REFUSED:" + toLogText(stateWhenBuilt));
        const FTPTask task = iTask;
        // The operation ends here, as no reply will come for a command that was not sent. The task
        // is saved first because becomeIdle() clears it.
        becomeIdle();
        if (task != FTPTask::Idle)
            updateViewWithError(L("The name contains a line break or a NUL character and cannot be sent."), false);
        return false;
    }
    // A timer that is already running is kept, so a repeated PBSZ does not extend the wait.
    if (stateWhenBuilt == FTPState::Pbsz || stateWhenBuilt == FTPState::PbszImplicit)
        pbszConnectTimer_ = pbszConnectTimer_ ? pbszConnectTimer_
                                              : startTimer(timing.pbsz, [this] { pbszConnectTimeout(); });
    const double now = platform::Clock::secondsSince(platform::Clock::TimePoint{});
    if (guard_.isDuplicate(command.line, now)) {
        logLine("sendCommand:DUPLICATE:" + command.line);
        return false;
    }
    noteSessionCommand(stateWhenBuilt, command.line);
    sendCommandToStream(command.line, iState, command.isPassword, false);
    return true;
}

// Keeps track of what the session is known to be in: its folder, its transfer type, and how often
// the folder may have moved since the connection began. takeWorkingFolderFromPWD() and
// learnLoginFolder() rely on it.
void FTPConnection::noteSessionCommand(FTPState built, const std::string& line) {
    // The first command on a new connection starts the count again.
    if (folderMovesOn_ != generation_) {
        folderMovesOn_ = generation_;
        folderMoves_ = 0;
        firstFolderMove_.clear();
    }
    // A raw command counts as a move because it may have changed the folder. The name is kept only
    // when the very first move is a CWD of the engine: "CWD music" leaves "music", without the
    // line end.
    if (built == FTPState::Raw || line.rfind("CWD ", 0) == 0 || line.rfind("CDUP", 0) == 0) {
        if (++folderMoves_ == 1 && built == FTPState::Cwd) {
            firstFolderMove_ = line.substr(4);
            while (!firstFolderMove_.empty() && (firstFolderMove_.back() == '\n' || firstFolderMove_.back() == '\r'))
                firstFolderMove_.pop_back();
        }
    }
    // After a raw command neither the folder nor the transfer type can be taken for granted.
    if (built == FTPState::Raw) {
        folderKnownOn_ = binaryKnownOn_ = kNotKnown;
        return;
    }
    if (line.rfind("CWD ", 0) == 0 || line.rfind("CDUP", 0) == 0) folderKnownOn_ = kNotKnown;
    if (line.rfind("TYPE ", 0) == 0) binaryKnownOn_ = kNotKnown;  // known again when TYPE I succeeds
}

void FTPConnection::sendCommandToStream(const std::string& command, FTPState stateWhenBuilt, bool isPassword,
                                        bool isRetry) {
    if (!control_) return;
    if (command.empty()) {
        logLine("sendCommand:WTFstate:" + toLogText(iState));
        return;
    }
    // Either sign of a password hides the line, the flag or the state, so a password typed as a
    // raw command is covered as well.
    addToLog(isPassword || iState == FTPState::Pass ? std::string(">>> PASS [hidden]\r\n") : ">>> " + command);
    const unsigned long folderEncoding = static_cast<unsigned long>(ftpSettings().integerForKey(kFolderTextEncodingKey));
    // What goes over the wire can differ from the logged text: the encoding depends on the names
    // listed before, the UTF-8 setting and the chosen folder encoding.
    std::string bytes = listedNames_.encode(command, stateWhenBuilt, utf8Safe, folderEncoding);
    const double now = platform::Clock::secondsSince(platform::Clock::TimePoint{});
    guard_.written(command, now);
    if (command.rfind("RETR ", 0) == 0 || command.rfind("STOR ", 0) == 0)
        reportActiveTransfer();
    control_->write(std::move(bytes), [this, gen = generation_, command, stateWhenBuilt, isPassword,
                                       isRetry](std::error_code ec, std::size_t) {
        if (gen != generation_) return;
        if (!ec) {
            logLine(isPassword ? std::string("sendCommand:sent:PASS [hidden]") : "sendCommand:sent:" + command);
            return;
        }
        guard_.writeFailed();
        logLine("sendCommand:SEND-ERROR:" + ec.message());
        // For these two commands a failed write is answered by kickSSL() after a short delay
        // instead of a retry. A timer that is already set is left alone.
        if (stateWhenBuilt == FTPState::Syst || stateWhenBuilt == FTPState::Pbsz) {
            if (!sslHelperTimer_) sslHelperTimer_ = startTimer(timing.sslKick, [this] { kickSSL(); });
            return;
        }
        // One retry of the current state's command; a second failure is the stream's end.
        if (isRetry) return streamError(ec.message());
        FTPCommandInputs in = operation;
        in.task = iTask;
        in.loginUser = loginUser;
        in.loginPass = loginPass;
        in.cwd = cwd_;
        FTPCommand again = FTPCommandTable::build(iState, in);
        sendCommandToStream(again.line, iState, again.isPassword, true);
    });
}

void FTPConnection::addToLog(const std::string& text) { log_.add(text); }

void FTPConnection::addToLogFile(const std::string& text) { log_.addToFile(text); }

void FTPConnection::setProgressText(const std::string& text) {
    onMain([text](FTPConnection& self) {
        if (self.updateProgressText) self.updateProgressText(text);
    });
}

// An empty folder leaves the choice to the server address. The flag makes doConnect() prefer this
// folder over the one in the address.
void FTPConnection::keepFolderForLogin(const std::string& folder) {
    if (folder.empty()) return;
    initialCurrentDirectory = folder;
    folderForLoginGiven_ = true;
}

// Codes from 400 up keep the folder known so far, and "." stands in when there is none. The folder
// counts as known only for this connection, because it is stamped with its generation number.
void FTPConnection::takeWorkingFolderFromPWD() {
    std::string folder = iReplyCode < 400 ? folderFromPWD(replyText, true) : cwd_;
    setCwd(folder.empty() ? "." : folder);
    folderKnownOn_ = iReplyCode < 400 && !folder.empty() ? generation_ : kNotKnown;
    if (iReplyCode < 400) learnLoginFolder(folder);
}

// Works out where the server puts this login, from a PWD reply. The first answer is kept until
// reinit() clears it, and replies that are not absolute paths are ignored.
void FTPConnection::learnLoginFolder(const std::string& pwd) {
    if (!loginFolder_.empty() || pwd.empty() || pwd.front() != '/') return;
    // Nothing has moved the folder on this connection, so the reply is the login folder itself.
    if (folderMovesOn_ != generation_ || folderMoves_ == 0) {
        loginFolder_ = pwd;
        return;
    }
    // Only one relative CWD since the login: the PWD is the login folder with it appended.
    std::string moved = firstFolderMove_;
    while (moved.size() > 1 && moved.back() == '/') moved.pop_back();
    // Dot parts are turned down because the server resolves them, so the reply need not end in the
    // text that was sent. The reply must end in the whole folder name, slash included.
    if (folderMoves_ != 1 || moved.empty() || moved.front() == '/' || moved.front() == '.' ||
        moved.find("/.") != std::string::npos || pwd.size() <= moved.size() ||
        pwd.compare(pwd.size() - moved.size() - 1, std::string::npos, "/" + moved) != 0)
        return;
    // After "CWD music" a reply of "/srv/u1/music" has 13 characters; taking off 5 for the name
    // and 1 for the slash leaves "/srv/u1". A reply of "/music" leaves nothing, which means the
    // root.
    loginFolder_ = pwd.substr(0, pwd.size() - moved.size() - 1);
    if (loginFolder_.empty()) loginFolder_ = "/";
}

// A relative CWD depends on where the session stands at that moment. With a login folder of
// "/srv/u1", "music" becomes "/srv/u1/music" and works from anywhere. The main connection sends
// its folders as given, and so do names starting with a dot.
std::string FTPConnection::fromLoginFolder(const std::string& folder) const {
    if (mainConnection || loginFolder_.empty() || folder.empty() || folder.front() == '/' || folder.front() == '.')
        return folder;
    return loginFolder_.back() == '/' ? loginFolder_ + folder : loginFolder_ + "/" + folder;
}

void FTPConnection::updateProgressMarkValue(float x) {
    // For the delegate the login fills the first tenth and the operation the rest: 0.5 becomes
    // 0.05 during login and 0.55 later. The screen's own mark gets the plain value.
    if (delegate) delegate->ftpConnectionProgressPercent(this, iTask == FTPTask::Login ? x * 0.1f : x * 0.9f + 0.1f);
    onMain([x](FTPConnection& self) {
        if (self.updateProgressMark) self.updateProgressMark(x);
    });
}

// The timer remembers the generation it was started in and does nothing in a later one, so a
// disconnect silences it even where it is not cancelled. Work that must outlive a disconnect has
// to use the loop directly.
platform::RunLoop::TimerId FTPConnection::startTimer(double seconds, std::function<void()> fn, bool repeats) {
    auto guarded = [this, gen = generation_, fn = std::move(fn)] {
        if (gen == generation_) fn();
    };
    return repeats ? loop().every(seconds, guarded) : loop().after(seconds, guarded);
}

// An id of 0 means no timer, so stopping twice does no harm.
void FTPConnection::stopTimer(platform::RunLoop::TimerId& id) {
    if (id) loop().cancel(id);
    id = 0;
}

// Called for each completed control read, so the time counts from the last sign of the server.
void FTPConnection::restartIdleTimer() {
    stopTimer(inactiveTimer_);
    inactiveTimer_ = startTimer(timing.idle, [this] {
        inactiveTimer_ = 0;
        logLine("inactiveConnection");
        const FTPTask task = iTask;
        doDisconnect();
        operationCutOff(task);  // a server silent in the middle of an operation ends its wait too
    });
}

void FTPConnection::becomeIdle() {
    setTask(FTPTask::Idle);
    setState(FTPState::Start);
    startNextWaitingSoon();
}

// The wait ends with the refused connection's alert and the browser's toolbar comes back; the
// operation is not tried again on its own.
void FTPConnection::operationCutOff(FTPTask task) {
    if (task == FTPTask::Idle || isLoginTask(task)) return;
    dropWaitingOperations();
    // The queue's job: the disconnect hands it back, to run again.
    if (!mainConnection && (jobHandedBack_ || isFileTransferTask(task))) return;
    if (isFileTransferTask(task)) {
        if (batchPK_ < 0) becomeIdle();  // no job to hand back: nothing else ends it
    } else {
        // What is left of a batch is dropped along with the names of the current command, so that
        // no later step continues an operation the user is told has failed.
        directoryBatch_.reset();
        fileBatch_.clear();
        folderBatch_.clear();
        renameBatch_.clear();
        allCommandsDone();
        reloadDirWhenDone = false;
        becomeIdle();
    }
    if (mainConnection) browserToolbarBack();
    updateViewWithFatalError(L("Unable to connect to the FTP server."));
}

void FTPConnection::ask(std::function<void()> start, std::optional<CurrentDownload> download) {
    // Counted in the caller's thread, before anything is posted: the engine is busy from the
    // moment it is asked. The asked download is listed just as early, under a lock because several
    // threads may use the list.
    ++operationsAsked_;
    if (download) {
        std::lock_guard lock(currentDownloadMutex_);
        askedDownloads_.push_back(*download);
    }
    loop().post([this, operation = WaitingOperation{std::move(start), std::move(download)}]() mutable {
        runWhenFree(std::move(operation));
    });
}

// Takes its place at the back of the queue even when the engine is free, so operations start in
// the order asked.
void FTPConnection::runWhenFree(WaitingOperation operation) {
    waiting_.push_back(std::move(operation));
    startNextWaiting();
}

void FTPConnection::startNextWaiting() {
    // Loops because an operation may end within its own start and leave the engine free for the
    // next one.
    while (!waiting_.empty() && engineFree()) {
        auto operation = std::move(waiting_.front());
        // Taken off the queue before it starts, since its start may drop or extend the queue.
        // Being off it also keeps dropWaitingOperations() from lowering the count for it a second
        // time.
        waiting_.pop_front();
        ++operationStarts_;
        operation.start();
        // Only now that its start has set its task (or ended it): no moment reads idle between.
        forgetAskedDownload(operation.download);
        --operationsAsked_;
    }
}

// Not at once: the step that ended one operation often starts the next part of it (a listing
// after renames, the login's pending operation) right after.
void FTPConnection::startNextWaitingSoon() {
    if (!waiting_.empty()) loop().post([this] { startNextWaiting(); });
}

void FTPConnection::dropWaitingOperations() {
    for (const auto& operation : waiting_) forgetAskedDownload(operation.download);
    // Each waiting entry was counted once in ask(), so dropping three lowers the count by three.
    // One that has started is no longer in the queue and lowers it itself.
    operationsAsked_ -= static_cast<int>(waiting_.size());
    waiting_.clear();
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

// Takes down whatever belongs to the current connection and may be called when there is none. With
// handBack a cut transfer returns its job to the queue a little later; doConnect() passes false
// because it is about to carry on.
void FTPConnection::doDisconnect(bool handBack) {
    stopTimer(welcomeTimer_);
    fDisconnectWhenDone = false;
    // Noted now because control_ is reset below, while the reports further down depend on whether
    // there was a connection.
    const bool hadStream = control_ != nullptr;
    if (hadStream) {
        logLine("disconnectFromServer");
        control_->close();
        control_.reset();
        addToLog("*** Disconnected\r\n\r\n");
    }
    // From here on, late completions and timers of the closed connection find a different number
    // and return without effect.
    ++generation_;
    streamConnected_ = false;
    readPaused_ = tlsUpgradePending_ = false;
    for (auto* id : {&sslHelperTimer_, &dataConnectTimer_, &pbszConnectTimer_,
                     &inactiveTimer_, &connectTimer_, &unterminatedTimer_})
        stopTimer(*id);
    abortDataConnection();
    if (downloadFile_.isOpen()) {
        downloadFile_.close();  // what arrived stays for a resume
        reportQueuePartial(true);
    }
    closeFile(uploadStream_);
    if (hadStream) reportFinishedTransfer();
    startNextWaitingSoon();
    jobHandedBack_ = false;
    if (!handBack) return;
    // A queue's folder download cut while listing starts over when its job runs again; the jobs it
    // queued already are not queued twice.
    const bool folderJobCut = hadStream && iTask == FTPTask::Listing && directoryBatch_ && batchPK_ >= 0;
    if (folderJobCut) directoryBatch_.reset();
    // Other operations have no queue job to return; their callers end the wait through
    // operationCutOff().
    if (!isFileTransferTask(iTask) && !folderJobCut) return;
    jobHandedBack_ = batchPK_ >= 0;
    // Not dropped by a later connect: a completion of the cut connection never ends its record.
    loop().after(timing.batchAbort, [this, task = iTask, pk = batchPK_.load(), starts = operationStarts_,
                                     download = currentDownload()] { handBackCutJob(task, pk, starts, download); });
}

// Runs some time after the cut with the values noted then, and finds out whether the cut operation
// still needs ending. If starts was 4 and operationStarts_ is still 4, no queued operation has
// begun since; at 5 the engine has moved on to another.
void FTPConnection::handBackCutJob(FTPTask task, int pk, uint64_t starts, std::optional<CurrentDownload> download) {
    if (operationStarts_ == starts) {
        // Nothing started since: the cut operation is still the engine's, or its own end came.
        if (iTask != task) return;
        // Nothing else has ended the cut transfer, so the engine is freed here and the next
        // waiting operation gets its turn.
        setTask(FTPTask::Idle);
        startNextWaitingSoon();
    } else if (pk >= 0 && batchPK_ == pk &&
               (isFileTransferTask(iTask) || isFileTransferTask(pendingTask_) || directoryBatch_)) {
        // Handing the job back now would abort the run that has just begun for it.
        return;  // the same job runs again
    }
    endCurrentDownload(download);
    // A negative number means the transfer came from no queue job, and then only its download
    // record is ended.
    if (pk >= 0) abortBatchItem(pk);
}

}  // namespace tw
