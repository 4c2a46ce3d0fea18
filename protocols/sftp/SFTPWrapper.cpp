#include "protocols/sftp/SFTPWrapper.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/TransferQueueServices.h"
#include "platform/Clock.h"
#include "platform/FileIO.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "protocols/FTPTextCodec.h"
#include "protocols/sftp/PuttyKey.h"
#include "protocols/sftp/SFTPKnownHosts.h"
#include "protocols/sftp/SFTPWrapperImpl.h"

namespace tw {
namespace fs = std::filesystem;
using platform::logLine;

namespace {

platform::UserDefaults& defaults() { return globalUserDefaults ? *globalUserDefaults : platform::UserDefaults::standard(); }

void sshLogToFile(int priority, const char* function, const char* buffer, void* userdata) {
    auto* impl = static_cast<SFTPWrapper::Impl*>(userdata);
    if (impl && buffer) impl->write(buffer);
}

}  // namespace

SFTPWrapper::Impl::~Impl() { closeLog(); }

void SFTPWrapper::Impl::openLog(const std::string& path) {
    std::lock_guard lock(logMutex);
    if (log) std::fclose(log);
    std::error_code ec;
    fs::remove(path, ec);
    int fd = platform::Sandbox::createExclusive(path);
    log = fd >= 0 ? fdopen(fd, "w") : nullptr;
}

void SFTPWrapper::Impl::closeLog() {
    std::lock_guard lock(logMutex);
    if (log) std::fclose(log);
    log = nullptr;
}

void SFTPWrapper::Impl::write(const std::string& line) {
    std::lock_guard lock(logMutex);
    if (!log) return;
    // libssh logs no credentials at this level; this is the second belt.
    if (!secret.empty() && line.find(secret) != std::string::npos) return;
    std::fputs(line.c_str(), log);
    std::fputc('\n', log);
    std::fflush(log);
}

void SFTPWrapper::Impl::bindThread() {
    ssh_set_log_callback(sshLogToFile);
    ssh_set_log_userdata(this);
    // Protocol level: the dialogue's steps without packet dumps (which could hold key material).
    ssh_set_log_level(SSH_LOG_PROTOCOL);
}

void SFTPWrapper::Impl::unbindThread() {
    ssh_set_log_level(SSH_LOG_NOLOG);
    ssh_set_log_userdata(nullptr);
    ssh_set_log_callback(nullptr);
}

SFTPLogBinding::SFTPLogBinding(SFTPWrapper::Impl& impl)
    : previousCallback_(reinterpret_cast<void*>(ssh_get_log_callback())),
      previousUserdata_(ssh_get_log_userdata()),
      previousLevel_(ssh_get_log_level()) {
    impl.bindThread();
}

SFTPLogBinding::~SFTPLogBinding() {
    ssh_set_log_level(previousLevel_);
    ssh_set_log_userdata(previousUserdata_);
    ssh_set_log_callback(reinterpret_cast<ssh_logging_callback>(previousCallback_));
}

std::string sftpParentFolder(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string sftpJoin(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string sftpLastComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string sftpNameCharset(int setting) {
    static const std::map<int, const char*> kCharsets = {
        {4, "UTF-8"},         {5, "ISO-8859-1"},    {7, "windows-1252"},  {8, "Shift_JIS"},
        {9, "ISO-8859-2"},    {10, "UTF-16BE"},     {11, "windows-1251"}, {12, "windows-1252"},
        {13, "windows-1253"}, {14, "windows-1254"}, {15, "windows-1250"}, {1286, "windows-1256"},
        {1586, "GB18030"},    {2368, "EUC-KR"},     {2562, "KOI8-R"},     {2563, "Big5"},
    };
    auto it = kCharsets.find(setting);
    return it == kCharsets.end() || setting == 4 ? "" : it->second;
}

void SFTPWrapper::readNameCharset() {
    nameCharset_ = sftpNameCharset(defaults().integerForKey(kSFTPEncodingKey));
}

std::string SFTPWrapper::wire(const std::string& path) const {
    if (nameCharset_.empty()) return path;
    return FTPTextCodec::encode(path, nameCharset_).value_or(path);
}

std::string SFTPWrapper::fromWire(const std::string& bytes) const {
    if (nameCharset_.empty()) return bytes;
    return FTPTextCodec::decode(bytes, nameCharset_).value_or(bytes);
}

std::string withCount(std::string text, size_t n) {
    auto at = text.find("%i");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(n));
    return text;
}

std::string sftpPerm(int bits) {
    std::string s;
    s += (bits & 4) ? 'r' : '-';
    s += (bits & 2) ? 'w' : '-';
    s += (bits & 1) ? 'x' : '-';
    return s;
}

// The delegate may go away before a queued report runs: reports look it up when they run.
struct SFTPWrapper::DelegateSlot {
    std::mutex mutex;  // guards everything below
    SFTPWrapperDelegate* delegate = nullptr;
    SFTPWrapper* owner = nullptr;
    bool letGo = false;  // the screens let go of the connection: it reports nothing more
};

// The operations runInTurn was asked, and the worker that runs them.
struct SFTPWrapper::Operations {
    std::mutex mutex;  // guards everything below
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;
    bool draining = false;  // a worker runs the queue
    bool running = false;   // and is inside one of the operations now
    std::thread::id runner;
    SFTPWrapper* owner = nullptr;  // while the connection exists
};

namespace {

// Every connection's operations, and the last worker started: a worker takes over the handle of
// the one started before it and joins it before it ends, so that joining the last one waits for
// them all.
struct Workers {
    std::mutex mutex;  // guards both
    std::vector<std::weak_ptr<SFTPWrapper::Operations>> queues;
    std::thread last;
};

Workers& workers() {
    static Workers* all = new Workers;  // lives for the whole process, as its workers may
    return *all;
}

void drain(SFTPWrapper::Operations& ops) {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(ops.mutex);
            if (ops.queue.empty()) {
                ops.draining = false;
                return;
            }
            task = std::move(ops.queue.front());
            ops.queue.pop_front();
            ops.running = true;
            ops.runner = std::this_thread::get_id();
        }
        task();
        task = nullptr;  // may let the connection go, here and not under the lock
        {
            std::lock_guard lock(ops.mutex);
            ops.running = false;
        }
        ops.idle.notify_all();
    }
}

// The client counts its time-out in whole seconds plus microseconds.
void setTimeout(ssh_session_struct* session, double seconds) {
    long whole = static_cast<long>(seconds);
    long micro = static_cast<long>((seconds - static_cast<double>(whole)) * 1e6);
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &whole);
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT_USEC, &micro);
}

}  // namespace

SFTPWrapper::SFTPWrapper()
    : impl_(std::make_unique<Impl>()), operations_(std::make_shared<Operations>()), slot_(std::make_shared<DelegateSlot>()) {
    slot_->owner = this;
    operations_->owner = this;
    auto& all = workers();
    std::lock_guard lock(all.mutex);
    std::erase_if(all.queues, [](const auto& q) { return q.expired(); });
    all.queues.push_back(operations_);
}

void SFTPWrapper::runInTurn(std::function<void(SFTPWrapper&)> operation) {
    std::function<void()> task = [this, keep = weak_from_this().lock(), operation = std::move(operation)] {
        operation(*this);
    };
    {
        std::lock_guard lock(operations_->mutex);
        operations_->queue.push_back(std::move(task));
        if (operations_->draining) return;
        operations_->draining = true;
    }
    auto& all = workers();
    std::lock_guard lock(all.mutex);
    all.last = std::thread([ops = operations_, previous = std::move(all.last)]() mutable {
        drain(*ops);
        if (previous.joinable()) previous.join();
    });
}

void SFTPWrapper::endOperations() {
    auto& all = workers();
    std::vector<std::shared_ptr<Operations>> queues;
    std::thread last;
    {
        std::lock_guard lock(all.mutex);
        for (const auto& q : all.queues)
            if (auto ops = q.lock()) queues.push_back(std::move(ops));
        last = std::move(all.last);
    }
    std::deque<std::function<void()>> dropped;
    for (const auto& ops : queues) {
        std::lock_guard lock(ops->mutex);
        std::move(ops->queue.begin(), ops->queue.end(), std::back_inserter(dropped));
        ops->queue.clear();
        // Whatever a connection waits for now, the queue's included, is not waited for.
        if (ops->owner) ops->owner->cut();
    }
    dropped.clear();  // outside the locks: a connection may go with its last operation
    if (last.joinable()) last.join();
}

void SFTPWrapper::cut() {
    endTransfers();
    cut_ = true;  // before the shutdown: the failure it causes finds it set
    std::lock_guard lock(cutMutex_);
    if (cutFd_ >= 0) ::shutdown(cutFd_, SHUT_RDWR);
}

void SFTPWrapper::keepSocketForCut() {
    std::lock_guard lock(cutMutex_);
    if (cutFd_ >= 0) ::close(cutFd_);
    const socket_t fd = ssh_get_fd(session_);
    cutFd_ = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    // A cut that came while connecting ends what follows at once.
    if (cut_ && cutFd_ >= 0) ::shutdown(cutFd_, SHUT_RDWR);
}

int SFTPWrapper::connectSession(std::string& errorText) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(kConnectTimeoutSeconds));
    ssh_set_blocking(session_, 0);
    int rc;
    while ((rc = ssh_connect(session_)) == SSH_AGAIN) {
        if (cut_) {
            errorText = "The connection was cut.";
            break;
        }
        if (Clock::now() >= deadline) {
            errorText = "Timeout connecting to " + server;
            break;
        }
        // Woken by the server's bytes; what libssh has to send goes at its next step.
        const socket_t fd = ssh_get_fd(session_);
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 50);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ssh_set_blocking(session_, 1);
    if (rc == SSH_OK) return SSH_OK;
    if (rc == SSH_ERROR) errorText = ssh_get_error(session_);
    return SSH_ERROR;
}

SFTPWrapper::~SFTPWrapper() {
    if (replaceThread_.joinable()) replaceThread_.join();
    std::deque<std::function<void()>> dropped;
    {
        // Only a connection not held by shared_ptr can go while an operation of its own runs on
        // another thread; what it has not started yet is dropped.
        std::unique_lock lock(operations_->mutex);
        dropped.swap(operations_->queue);
        operations_->owner = nullptr;
        operations_->idle.wait(lock, [&] {
            return !operations_->running || operations_->runner == std::this_thread::get_id();
        });
    }
    {
        std::lock_guard lock(slot_->mutex);
        slot_->delegate = nullptr;
        slot_->owner = nullptr;
    }
    releaseClient();
}

void SFTPWrapper::setDelegate(SFTPWrapperDelegate* d) {
    std::lock_guard lock(slot_->mutex);
    slot_->delegate = d;
}

SFTPWrapperDelegate* SFTPWrapper::delegate() const {
    std::lock_guard lock(slot_->mutex);
    return slot_->delegate;
}

void SFTPWrapper::letGo() {
    std::lock_guard lock(slot_->mutex);
    slot_->letGo = true;
    slot_->delegate = nullptr;
}

void SFTPWrapper::post(std::function<void(SFTPWrapperDelegate*)> call) {
    // What a cut connection says next is the cut's own doing: an error no one should store.
    if (cut_) return;
    platform::RunLoop::main().post([slot = slot_, call = std::move(call)] {
        SFTPWrapperDelegate* d;
        {
            std::lock_guard lock(slot->mutex);
            d = slot->owner && !slot->letGo ? slot->delegate : nullptr;
        }
        if (d) call(d);
    });
}

void SFTPWrapper::postAbout(std::string folder, std::function<void(SFTPWrapperDelegate*)> call) {
    post([this, folder = std::move(folder), call = std::move(call)](SFTPWrapperDelegate* d) {
        reportedFolder_ = folder;
        call(d);
    });
}

void SFTPWrapper::postToSelf(std::function<void(SFTPWrapper*)> call) {
    if (cut_) return;
    platform::RunLoop::main().post([slot = slot_, call = std::move(call)] {
        SFTPWrapper* self;
        {
            std::lock_guard lock(slot->mutex);
            self = slot->letGo ? nullptr : slot->owner;
        }
        if (self) call(self);
    });
}

void SFTPWrapper::showPageOnMain(const std::string& page) {
    if (!mainConnection) return;
    postToSelf([page](SFTPWrapper*) { appServices().showErrorForTopFtpTab(page); });
}

void SFTPWrapper::status(const std::string& text) {
    post([this, text](SFTPWrapperDelegate* d) { d->sftpConnectionConnectStatus(this, text); });
}

void SFTPWrapper::progress(int64_t total, int64_t size) {
    float fraction = size > 0 ? float(double(total) / double(size)) : 1.0f;
    post([this, fraction, total](SFTPWrapperDelegate* d) {
        d->sftpConnectionProgress(this, fraction);
        d->sftpConnectionProgressDic(this, double(total), fraction);
    });
}

void SFTPWrapper::setServer(const std::string& address) {
    server.clear();
    userRootDir.clear();
    std::string rest = address;
    auto slash = address.find('/');
    if (slash != std::string::npos) {
        dir = address.substr(slash + 1);
        userRootDir = dir;
        rest = address.substr(0, slash);
    }
    auto colon = rest.find(':');
    if (colon != std::string::npos) {
        server = rest.substr(0, colon);
        port = platform::leadingInteger(rest.substr(colon + 1));
    } else {
        server = rest;
        port = 22;
    }
}

void SFTPWrapper::releaseClient() {
    if (sftp_) sftp_free(sftp_);
    sftp_ = nullptr;
    if (session_) {
        if (ssh_is_connected(session_)) ssh_disconnect(session_);
        ssh_free(session_);
    }
    session_ = nullptr;
    std::lock_guard lock(cutMutex_);
    if (cutFd_ >= 0) ::close(cutFd_);
    cutFd_ = -1;
}

void SFTPWrapper::reinit() {
    resetConnection();
    connecting = false;
}

void SFTPWrapper::resetConnection() {
    releaseClient();
    {
        std::lock_guard lock(stateMutex_);
        activeHandle.clear();
        if (!keepWalk_) directoryBatch.reset();
    }
    active = false;
    unpause();
    if (!keepWalk_) gettingDirectoryBatch = false;
    connectedAt = 0;
}

bool SFTPWrapper::isConnected() const {
    if (!session_) return connecting;
    if (connecting) return true;
    return ssh_is_connected(session_) && sftp_;
}

bool SFTPWrapper::isActiveExceptBatchDir() const {
    if (!session_) return false;
    std::lock_guard lock(stateMutex_);
    return active || !activeHandle.empty();
}

bool SFTPWrapper::isActive() const {
    if (!session_) return false;
    if (isActiveExceptBatchDir()) return true;
    std::lock_guard lock(stateMutex_);
    return directoryBatch != nullptr;
}

bool SFTPWrapper::isAnythingPending() const {
    return getDirectoryNext || downloadFileNext || uploadFileNext || mkdirNext || rmdirNext || rmfileNext ||
           renameNext || chmodNext;
}

void SFTPWrapper::closeActiveHandle() {
    // Folder handles are opened and closed within one listing; nothing stays open here.
    {
        std::lock_guard lock(stateMutex_);
        activeHandle.clear();
    }
    active = false;
}

void SFTPWrapper::clearBatch() {
    fileBatch.clear();
    permissionBatch.clear();
    hasFileBatch = false;
}

std::string SFTPWrapper::lastErrorText() const {
    std::lock_guard lock(errorMutex_);
    return lastError_;
}

void SFTPWrapper::setLastError(const std::string& text) {
    std::lock_guard lock(errorMutex_);
    lastError_ = text;
}

void SFTPWrapper::captureSftpError(const std::string& operation) {
    std::string text = session_ ? ssh_get_error(session_) : "";
    if (sftp_) {
        int code = sftp_get_error(sftp_);
        static const char* const kStatus[] = {"Success", "End of file", "No such file", "Permission denied",
                                              "Failure", "Bad message", "No connection", "Connection lost",
                                              "Operation unsupported"};
        if (code > 0 && code < int(std::size(kStatus))) {
            if (text.empty()) text = operation;
            text += std::string("\nStatusMessage: ") + kStatus[code];
        }
    }
    setLastError(text.empty() ? operation : text);
}

bool SFTPWrapper::sessionClosed() const {
    return !session_ || (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

std::string SFTPWrapper::serverErrorMessage() const {
    std::istringstream in(lastErrorText());
    std::string line;
    while (std::getline(in, line)) {
        auto a = line.find_first_not_of(" \t\r");
        if (a == std::string::npos) continue;
        line = line.substr(a);
        if (line.rfind("StatusMessage:", 0) == 0) {
            std::string rest = line.substr(14);
            auto b = rest.find_first_not_of(" \t");
            auto e = rest.find_last_not_of(" \t\r");
            return b == std::string::npos ? "" : rest.substr(b, e - b + 1);
        }
    }
    return "";
}

std::string SFTPWrapper::error(const std::string& text) const {
    std::string server = serverErrorMessage();
    return server.empty() ? text : text + "\n" + server;
}

std::string SFTPWrapper::debugLogPath() const {
    return (fs::path(globalTempPath.empty() ? platform::Sandbox::tmp().string() : globalTempPath) /
            (mainConnection ? "Tidewater-SFTP.log" : "Tidewater-SFTP-2.log"))
        .string();
}

SFTPWrapper::KeyResult SFTPWrapper::loadPrivateKey(ssh_key_struct** keyOut) {
    // The names are made of user and server: either one holding a path separator would
    // reach outside the key folder.
    if (username.find('/') != std::string::npos || server.find('/') != std::string::npos ||
        username.find('\0') != std::string::npos) {
        logLine("loadPrivateKey: refused a user or server name holding '/'");
        return KeyResult::none;
    }
    fs::path folder = platform::Sandbox::documents() / "Files/PrivateKeys";
    bool anyFound = false;
    for (const char* ext : {".rsa", ".dsa", ".pem", ".ppk", ".key"}) {
        fs::path file = folder / (username + "@" + server + ext);
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) continue;
        anyFound = true;
        const std::string text = platform::fileBytes(file);
        bool putty = PuttyKey::looksLikePuttyKey(text);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::string pass = attempt == 0 ? "" : password;
            ssh_key key = nullptr;
            if (!putty) {
                if (ssh_pki_import_privkey_base64(text.c_str(), attempt ? pass.c_str() : nullptr, nullptr, nullptr,
                                                  &key) == SSH_OK) {
                    impl_->write("Authenticating with key " + file.filename().string());
                    *keyOut = key;
                    return KeyResult::loaded;
                }
            } else {
                auto r = PuttyKey::toOpenSSH(text, pass);
                if (r.status == PuttyKey::Status::ok &&
                    ssh_pki_import_privkey_base64(r.opensshKey.c_str(), nullptr, nullptr, nullptr, &key) == SSH_OK) {
                    impl_->write("Authenticating with key " + file.filename().string());
                    *keyOut = key;
                    return KeyResult::loaded;
                }
                if (r.status != PuttyKey::Status::ok) impl_->write("PuTTY key " + file.filename().string() + ": " + r.error);
            }
        }
        impl_->write("Key file did not load: " + file.filename().string());
    }
    if (!anyFound) return KeyResult::none;
    // Only the browser's connection shows a page: a queue's would cover a browser it does not serve.
    showPageOnMain("error-sftp-keyerror.html");
    return KeyResult::error;
}

bool SFTPWrapper::connectToServer() {
    if (cut_) return false;
    bool expected = false;
    if (!connecting.compare_exchange_strong(expected, true)) return false;
    unpause();
    connectedAt = 0;
    // As reinit, but `connecting` stays set so that a second connect keeps refusing.
    resetConnection();
    session_ = ssh_new();
    if (!session_) {
        dropPendingOperations();
        connecting = false;
        return false;
    }

    {
        std::lock_guard lock(impl_->logMutex);
        impl_->secret = password;
    }
    impl_->openLog(debugLogPath());
    SFTPLogBinding binding(*impl_);
    status(L("Connecting To Server..."));

    if (port == 0) port = 22;
    int yes = 1, no = 0;
    ssh_options_set(session_, SSH_OPTIONS_HOST, server.c_str());
    ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session_, SSH_OPTIONS_USER, username.c_str());
    setTimeout(session_, kConnectTimeoutSeconds);
    // Without no-delay, uploads crawl at about 1 MB/s.
    ssh_options_set(session_, SSH_OPTIONS_NODELAY, &yes);
    // Only what this object is told counts: no ~/.ssh/config, no agent, no default identities.
    ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no);
    // "SFTPForceV3" asks for protocol version 3, which is the only one this client speaks.
    if (defaults().stringForKey(kSFTPForceV3Key) == "1") impl_->write("SFTPForceV3: version 3 is always used");

    // A peer that drops the connection must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    auto fail = [this](const char* logTag) {
        dropPendingOperations();
        connecting = false;
        if (logTag) logLine(logTag);
        return false;
    };
    auto connectFailed = [this](const std::string& text) {
        setLastError(text);
        post([this, text](SFTPWrapperDelegate* d) { d->sftpConnectionConnectError(this, text); });
        showPageOnMain("error-sftp-timeout.html");
    };

    readNameCharset();
    logLine("Connect: " + server + ":" + std::to_string(port));
    if (std::string reason; connectSession(reason) != SSH_OK) {
        connectFailed(reason);
        return fail(nullptr);
    }
    keepSocketForCut();
    // The connect time-out would otherwise stay the session's time-out for the later waits.
    setTimeout(session_, kIdleTimeoutSeconds);

    // The server's identity is checked before any credential leaves.
    std::string fingerprint;
    {
        ssh_key hostKey = nullptr;
        unsigned char* hash = nullptr;
        size_t hashLen = 0;
        if (ssh_get_server_publickey(session_, &hostKey) == SSH_OK &&
            ssh_get_publickey_hash(hostKey, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLen) == 0) {
            char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLen);
            if (fp) fingerprint = fp;
            ssh_string_free_char(fp);
        }
        ssh_clean_pubkey_hash(&hash);
        ssh_key_free(hostKey);
    }
    std::string remembered;
    auto verdict = fingerprint.empty() ? SFTPKnownHosts::Verdict::changed
                                       : SFTPKnownHosts::check(server, port, fingerprint, &remembered);
    if (verdict == SFTPKnownHosts::Verdict::changed) {
        connectFailed(fingerprint.empty()
                          ? L("The server did not identify itself with a host key.")
                          : L("The host key of this server has changed. Not logging in.") + "\n" +
                                L("Remembered fingerprint:") + " " + remembered + "\n" + L("Fingerprint offered:") +
                                " " + fingerprint);
        ssh_disconnect(session_);
        return fail("HostKeyChanged");
    }

    status(L("Logging In..."));
    ssh_key key = nullptr;
    KeyResult keyResult = loadPrivateKey(&key);
    if (keyResult == KeyResult::error) {
        const std::string text = L("The private key file could not be read.");
        setLastError(text);
        // As a refused login: a queue's job waits for this report to end.
        post([this, text](SFTPWrapperDelegate* d) { d->sftpConnectionLoginError(this, text); });
        ssh_disconnect(session_);
        return fail("KeyError");
    }
    int rc = keyResult == KeyResult::loaded ? ssh_userauth_publickey(session_, nullptr, key)
                                             : ssh_userauth_password(session_, nullptr, password.c_str());
    ssh_key_free(key);
    if (rc != SSH_AUTH_SUCCESS) {
        std::string text = ssh_get_error(session_);
        if (text.empty()) text = L("Access denied.");
        setLastError(text);
        post([this, text](SFTPWrapperDelegate* d) { d->sftpConnectionLoginError(this, text); });
        showPageOnMain("error-sftp-login.html");
        return fail("LoginFailed");
    }

    status(L("Starting SFTP..."));
    sftp_ = sftp_new(session_);
    if (!sftp_ || sftp_init(sftp_) != SSH_OK) {
        std::string text = ssh_get_error(session_);
        setLastError(text);
        if (sftp_) sftp_free(sftp_);
        sftp_ = nullptr;
        post([this, text](SFTPWrapperDelegate* d) { d->sftpConnectionSftpError(this, text); });
        showPageOnMain("error-sftp-error.html");
        return fail("SftpStartFailed");
    }
    logLine("Fingerprint: " + fingerprint + " SFTP version " + std::to_string(sftp_.load()->version));

    connecting = false;
    connectedAt = platform::Clock::nowSeconds();
    if (mainConnection)
        postToSelf([](SFTPWrapper* self) {
            if (self->addRecentConnection) self->addRecentConnection();
        });
    return runPendingOperation();
}

bool SFTPWrapper::runPendingOperation() {
    afterOwnConnect_ = true;
    const bool result = runPendingOperationNow();
    afterOwnConnect_ = false;
    return result;
}

void SFTPWrapper::dropPendingOperations() {
    for (auto* flag : {&getDirectoryNext, &downloadFileNext, &uploadFileNext, &mkdirNext, &rmdirNext, &rmfileNext,
                       &renameNext, &chmodNext})
        *flag = false;
}

bool SFTPWrapper::runPendingOperationNow() {
    if (getDirectoryNext) return getDirectory();
    if (downloadFileNext) return downloadFile();
    if (uploadFileNext) return uploadFile();
    if (mkdirNext) return createDirectory(nextOperationData);
    if (rmdirNext) return deleteDirectory(nextOperationData);
    if (rmfileNext) return deleteFile(nextOperationData);
    if (renameNext) return renameFile(nextOperationData, nextOperationData2);
    if (chmodNext) return changePermissions(nextOperationData, nextOperationNumber);
    logLine("ConnectionComplete");
    return true;
}

bool SFTPWrapper::willRetryConnectBecauseOfTimeoutThenTask(std::atomic<bool>& flag) {
    // A failure the application's own cut caused is no connection the server dropped.
    if (cut_) return false;
    double at = connectedAt;
    if (at == 0 || platform::Clock::nowSeconds() - at <= kReconnectAfterSeconds) return false;
    logLine("TimeOut? TryReconnecting");
    connectedAt = 0;
    flag = true;
    closeActiveHandle();
    // A folder walk goes on over the reconnect: the listing run again is one of the walk.
    keepWalk_ = true;
    retryResult_ = connectToServer();
    keepWalk_ = false;
    if (!retryResult_) endBatchWalk();
    return true;
}

std::optional<bool> SFTPWrapper::startOperation(std::atomic<bool>& pendingFlag, const std::string& folder,
                                                const std::string& statusText, bool transfer) {
    if (!isConnected()) {
        pendingFlag = true;
        return connectToServer();
    }
    pendingFlag = false;
    if (busy()) return false;
    if (transfer) {
        active = true;
        // Run after its own connect, which cleared the pause as it began: a pause since then
        // (Pause, the application's end) came while this operation ran, and stops its transfer.
        if (!afterOwnConnect_) unpause();
    }
    lastOperationDir = folder;
    status(statusText);
    return std::nullopt;
}

bool SFTPWrapper::busy() const {
    if (isActive()) {
        logLine("Huh?SomethingInProgress");
        return true;
    }
    return false;
}

int SFTPWrapper::takeBatchKey() {
    if (mainConnection) return -1;
    return batchPK.exchange(-1);
}

void SFTPWrapper::doneBatchItem(int pk) {
    if (pk < 0) return;
    platform::RunLoop::main().post([pk] { transferQueueServices()->doneBatchItemObject(pk, ""); });
}

void SFTPWrapper::doneBatchItem() { doneBatchItem(takeBatchKey()); }

void SFTPWrapper::refreshAndDone() {
    const int pk = takeBatchKey();
    post([this](SFTPWrapperDelegate* d) { d->sftpConnectionShouldRefreshDirectory(this); });
    doneBatchItem(pk);
}

}  // namespace tw
