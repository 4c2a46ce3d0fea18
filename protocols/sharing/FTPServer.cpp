/*
 * Serves the saved files folder over FTP, with one FTPServer object per client driven by
 * asynchronous handlers. Control bytes gather in dataRead_, are cut into lines and go to
 * handleLine, which deals with login and passes the rest to handleLoggedIn; replies leave in order
 * through outbox_. A transfer needs a job from a command and a data connection from PASV, and
 * whichever comes second starts it. Replacing or closing the data connection raises
 * dataGeneration_, which makes older transfer handlers return without effect. self_ keeps a client
 * alive until disconnectFromClient releases it.
 */
#include "protocols/sharing/FTPServer.h"

#include "platform/FileIO.h"

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/KestrelWrenFiles.h"
#include "_SharedCode/LocalFileServices.h"
#include "_SharedCode/Scrambler.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/DateFormatter.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "protocols/sharing/SharingLogs.h"

#include <asio/write.hpp>
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace tw {

namespace fs = std::filesystem;

namespace {

// Transfers move this much per write; the next block goes when the previous one completed.
constexpr size_t kDataChunk = 256 * 1024;
constexpr size_t kControlRead = 4096;
constexpr size_t kLongestLine = 16 * 1024;  // a long path and its verb fit well below it
// Replies a client has not read yet: above this, its commands wait unread until it catches up.
constexpr size_t kOutboxLimit = 256 * 1024;

// The first snprintf reports the length needed without the terminator: 1023 characters still fit
// the buffer, 1024 do not. Longer text is formatted again into a string with one extra place for
// the terminator, which resize then removes.
std::string format(const char* fmt, auto... args) {
    char buf[1024];
    int n = std::snprintf(buf, sizeof buf, fmt, args...);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, n);
    std::string out(n + 1, '\0');
    std::snprintf(out.data(), out.size(), fmt, args...);
    out.resize(n);
    return out;
}

// Compares without revealing, through timing, where or whether the texts differ.
bool sameSecret(const std::string& a, const std::string& b) {
    // Both digests are 32 bytes whatever the lengths of the texts, so CRYPTO_memcmp has the same
    // amount to compare each time.
    unsigned char da[SHA256_DIGEST_LENGTH], db[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(a.data()), a.size(), da);
    SHA256(reinterpret_cast<const unsigned char*>(b.data()), b.size(), db);
    return CRYPTO_memcmp(da, db, sizeof da) == 0;
}

// Changes ASCII letters alone, so the bytes of UTF-8 characters pass through as they are.
std::string upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Pads or cuts to the width of a listing column: "root" gains four blanks, "administrator" becomes
// "administ".
std::string fitTo8(std::string s) {
    s.resize(8, ' ');
    return s;
}

// getpwuid_r returns 0 with a null result when the id has no entry, so both are tested. The number
// stands in for the name then, and also when the entry does not fit the buffer. The name points
// into buf, so it is copied out on return.
std::string userName(uid_t uid) {
    passwd pw{}, *found = nullptr;
    char buf[1024];
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found) return pw.pw_name;
    return std::to_string(uid);
}

// Works like userName; a group whose member list overflows the buffer is shown by its number.
std::string groupName(gid_t gid) {
    group gr{}, *found = nullptr;
    char buf[1024];
    if (getgrgid_r(gid, &gr, buf, sizeof buf, &found) == 0 && found) return gr.gr_name;
    return std::to_string(gid);
}

// Looks at the entry itself, so a link that leads nowhere still exists here. A failed look counts
// as absent.
bool itemExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

// One set of times shared by all connections; a change applies the next time a timer is armed or
// checked.
FTPServer::Timing& FTPServer::timing() {
    static Timing t;
    return t;
}

// The object must belong to a shared_ptr from the start, since accepting a connection calls
// shared_from_this.
std::shared_ptr<FTPServer> FTPServer::create() { return std::shared_ptr<FTPServer>(new FTPServer()); }

// The root is stored with its own links resolved, so paths below it can be compared with it as
// text. today_ stays at the time of creation, and the listings measure file ages against it.
FTPServer::FTPServer() : readBuffer_(kControlRead), today_(std::chrono::system_clock::now()) {
    std::error_code ec;
    root_ = fs::weakly_canonical(platform::Sandbox::savedFiles(), ec);
    if (ec) root_ = platform::Sandbox::savedFiles();
}

FTPServer::~FTPServer() { closeFile(); }

std::string FTPServer::welcome() const { return format("220 %s v%s ready...\r\n", kServerName, kServerVersion); }

// An object serves one client: with a control connection present, the new socket is closed as it
// goes out of scope. The greeting is queued before the first read, so it precedes any reply to a
// command.
void FTPServer::didAcceptIncomingConnection(TCPServer* listener, asio::ip::tcp::socket socket) {
    if (control_) return;
    control_.emplace(std::move(socket));
    std::error_code ec;
    // This fails when the client has already gone; the listener's note of the peer then stands in.
    // The address matters later, because data connections are compared with it.
    auto remote = control_->remote_endpoint(ec);
    if (!ec)
        fromAddress_ = remote;
    else if (listener)
        fromAddress_ = listener->peer();
    // The host keeps weak pointers, so this reference holds the object between handlers.
    // disconnectFromClient must run to release it.
    self_ = shared_from_this();
    if (!control_->is_open()) {
        disconnectFromClient();
        return;
    }
    control_->set_option(asio::ip::tcp::no_delay(true), ec);
    appServices().serverIsActive();
    auto& settings = platform::UserDefaults::standard();
    if (settings.stringForKey(kFileShareUserKey).empty() &&
        myDecryptString1(settings.stringForKey(kFileSharePassKey)).empty()) {
        // Sharing without a login is the user's choice; leave a trace of every such client.
        platform::logLine("no login required");
        log("no login required");
    }
    sendCommandToStream(welcome());
    touch();
    armIdleTimer(timing().idleTimeout);
    readControl();
}

// Keeps at most one read under way, so several callers may ask for it. While the outbox is full
// nothing is read, and the client's further commands wait in the socket.
void FTPServer::readControl() {
    if (!control_ || closing_ || reading_ || outboxFull()) return;
    reading_ = true;
    control_->async_read_some(asio::buffer(readBuffer_), [self = shared_from_this()](std::error_code ec, size_t n) {
        // Cleared first, so that takeCommands below can start the next read.
        self->reading_ = false;
        if (!self->control_) return;
        if (ec) {
            if (ec != asio::error::operation_aborted) {
                platform::logLine("Disconnected by client or network");
                self->disconnectFromClient();
            }
            return;
        }
        appServices().serverIsActive();
        self->touch();
        self->dataRead_.append(self->readBuffer_.data(), n);
        self->takeCommands();
    });
}

// Runs the commands that arrived and reads on, unless the client leaves its replies unread:
// then the rest waits, unread, until the replies drain (writeNextReply comes back here).
void FTPServer::takeCommands() {
    parseControlData();
    if (!control_ || closing_ || outboxFull()) return;
    // At this point the whole lines have been taken out, so what is left is one unfinished line.
    // 16384 bytes are still accepted, one more is not.
    if (dataRead_.size() > kLongestLine) {
        // A client that never ends its line would have us buffer without bound.
        dataRead_.clear();
        sendCommandToStream("500 Command line too long.\r\n");
        closeAfterReplies();
        return;
    }
    readControl();
}

bool FTPServer::outboxFull() const { return outboxBytes_ > kOutboxLimit; }

std::string FTPServer::popLineFromData(std::string& data) {
    // The explicit length 2 makes the NUL part of the search set; a plain literal would end before
    // it.
    size_t end = data.find_first_of(std::string_view("\n\0", 2));
    if (end == std::string::npos) return {};
    std::string raw = data.substr(0, end + 1);
    data.erase(0, end + 1);
    // Telnet interrupt/synch bytes that some clients put before ABOR.
    size_t skip = 0;
    while (skip < raw.size() && static_cast<unsigned char>(raw[skip]) >= 0xf0) ++skip;
    raw.erase(0, skip);
    // The line end stays in the result, so a blank line is never empty text. An empty return thus
    // means that no whole line has arrived yet.
    if (raw.empty()) raw = "\n";
    // Text that is not valid UTF-8 is read as Latin-1: the single byte E9 becomes C3 A9.
    return isUtf8(raw) ? raw : latin1ToUtf8(raw);
}

void FTPServer::parseControlData() {
    // The conditions are tested again before each line, because the previous command may have
    // closed the connection or filled the outbox. Lines not yet taken stay in dataRead_.
    while (!closing_ && control_ && !outboxFull()) {
        std::string line = popLineFromData(dataRead_);
        if (line.empty()) break;
        handleLine(myTrimWS(line));
    }
}

// Replies keep their order: while a write is under way a new one waits in the queue, and that
// write's handler takes it up.
void FTPServer::sendCommandToStream(const std::string& reply) {
    if (reply.empty() || !control_) return;
    outbox_.push_back(reply);
    outboxBytes_ += reply.size();
    if (!writing_) writeNextReply();
}

void FTPServer::writeNextReply() {
    if (!control_) return;
    if (outbox_.empty()) {
        writing_ = false;
        if (closing_) disconnectFromClient();
        return;
    }
    writing_ = true;
    // The buffer refers to the queued string without copying it, so the reply stays at the front
    // until its write has finished. Appending to a deque does not move the strings already in it.
    asio::async_write(*control_, asio::buffer(outbox_.front()), [self = shared_from_this()](std::error_code ec, size_t) {
        if (!self->control_) return;
        if (ec) {
            platform::logLine("sendCommand:SEND-ERROR:" + ec.message());
            self->disconnectFromClient();
            return;
        }
        self->outboxBytes_ -= self->outbox_.front().size();
        self->outbox_.pop_front();
        self->writeNextReply();
        // Reading stopped if the outbox was full. Once it has drained far enough, the lines
        // already in dataRead_ run first, then the next read starts.
        if (!self->reading_ && !self->outboxFull()) self->takeCommands();
    });
}

// Queue the last reply before calling this: with no write under way it disconnects at once, and
// control_ is gone on return. Otherwise writeNextReply disconnects when the outbox is empty.
void FTPServer::closeAfterReplies() {
    closing_ = true;
    if (!writing_) disconnectFromClient();
}

void FTPServer::touch() { lastActivity_ = platform::Clock::now(); }

// The timer holds a weak pointer, so waiting does not keep a finished client alive. The id is
// cleared before checkIdle, which may arm a new timer.
void FTPServer::armIdleTimer(double seconds) {
    idleTimer_ = platform::RunLoop::main().after(seconds, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->idleTimer_ = 0;
            self->checkIdle();
        }
    });
}

// One timer per connection, moved on lazily: activity only stamps the time, so a transfer
// does not re-arm a timer for every block it moves.
void FTPServer::checkIdle() {
    if (!control_) return;
    double idle = platform::Clock::secondsSince(lastActivity_);
    // With a timeout of 300 seconds and activity 100 seconds ago, the timer is set for the
    // remaining 200.
    if (idle < timing().idleTimeout) return armIdleTimer(timing().idleTimeout - idle);
    if (closing_) return disconnectFromClient();  // its last replies went unread
    platform::logLine("FTP client idle: closed");
    sendCommandToStream("421 Timeout.\r\n");
    closeAfterReplies();
    // The close above may have completed at once, and then no grace timer is needed.
    if (!control_) return;
    // A client that reads nothing would keep the connection waiting for its last replies.
    idleTimer_ = platform::RunLoop::main().after(timing().closeGrace, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->idleTimer_ = 0;
            if (self->control_) self->disconnectFromClient();
        }
    });
}

// Raising the generation makes handlers still pending for the old socket return without touching
// the next job. A restart offset belongs to one transfer and is dropped here, so a caller that
// wants to keep it must save it first.
void FTPServer::disconnectDataFromClient() {
    ++dataGeneration_;
    if (data_) {
        std::error_code ec;
        data_->shutdown(asio::socket_base::shutdown_both, ec);
        data_->close(ec);
        data_.reset();
    }
    RESTat_ = 0;
}

// May be called more than once: a second call finds nothing left to close. The job goes first, so
// that an unfinished upload is cut to what arrived and its file is closed.
void FTPServer::disconnectFromClient() {
    dropDataJob();
    disconnectDataFromClient();
    pasvListener_.reset();
    if (control_) {
        std::error_code ec;
        control_->shutdown(asio::socket_base::shutdown_both, ec);
        control_->close(ec);
        control_.reset();
    }
    // Cleared after the socket is closed, since a write under way refers to the front string.
    outbox_.clear();
    outboxBytes_ = 0;
    writing_ = false;
    if (idleTimer_) platform::RunLoop::main().cancel(idleTimer_);
    idleTimer_ = 0;
    // Released after the handler that called us returns.
    if (auto self = std::move(self_)) platform::RunLoop::main().post([self] {});
}

void FTPServer::log(const std::string& text) {
    if (platform::UserDefaults::standard().stringForKey(kWebServerLogsKey) != "1") return;
    std::string address;
    if (fromAddress_ && fromAddress_->address().is_v4()) {
        auto b = fromAddress_->address().to_v4().to_bytes();
        address = format("%i.%i.%i.%i", b[0], b[1], b[2], b[3]);
    }
    static const auto fallback =
        platform::DateFormatter::withPattern("dd/MMM/yyyy:HH:mm:ss", platform::DateFormatter::Locale::Posix,
                                             platform::DateFormatter::Zone::GMT);
    const platform::DateFormatter& when = dateFormatHTTPLog ? *dateFormatHTTPLog : *fallback;
    std::string line =
        address + " - - [" + when.format(std::chrono::system_clock::now()) + " -0000] \"" + myTrimWS(text) + "\"\r\n";
    if (const auto logs = SharingLogs::open()) logs->append("ftp_log", line);
}

void FTPServer::filesChanged() { localFileServices().loadFolderDataOfTopSavedFiles(); }

// With "/docs" current, "a.txt" gives "/docs/a.txt"; with "/" current it gives "/a.txt" without a
// doubled slash. A ".." is left in the text for resolveSharedPath to deal with.
std::string FTPServer::getFTPPathFor(const std::string& argument) const {
    if (argument.empty()) return currentDirectory_;
    if (argument.front() == '/') return argument;
    if (!currentDirectory_.empty() && currentDirectory_.back() == '/') return currentDirectory_ + argument;
    return currentDirectory_ + "/" + argument;
}

// When nothing is returned, the 550 reply has already been sent and the caller must just return.
// In the result, entry is the named item itself, which may be a link, while target is the place it
// leads to.
std::optional<FTPServer::Target> FTPServer::resolveArgument(const std::string& argument) {
    Target t;
    t.ftpPath = getFTPPathFor(argument);
    auto shared = resolveSharedPath(root_, t.ftpPath);
    if (!shared) {
        sendCommandToStream(format("550 %s: Bad path argument.\r\n", argument.c_str()));
        return std::nullopt;
    }
    t.shared = std::move(*shared);
    return t;
}

// Tests the path as asked for and the entry's place below the root, so either one is enough. The
// match is on part of the text: "/PrivateKeys/id" counts, and so does "/docs/PrivateKeysOld".
bool FTPServer::isPrivate(const SharedPath& path) const {
    std::string entry = path.entry.lexically_relative(root_).generic_string();
    return myContains(path.relative, "PrivateKeys") || myContains(entry, "PrivateKeys");
}

// Removing a folder removes everything below it: the keys are refused through an ancestor too.
// Links are not followed, as the removal does not follow them.
platform::DocumentsDoor FTPServer::door() const { return platform::DocumentsDoor(root_); }

// A plain file or a link has nothing below it that would be removed, so it returns false here; its
// own name is covered by isPrivate.
bool FTPServer::removesPrivateKeys(const SharedPath& path) const {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path.entry, ec))) return false;
    fs::recursive_directory_iterator it(path.entry, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (myContains(it->path().lexically_relative(path.entry).generic_string(), "PrivateKeys")) return true;
    return static_cast<bool>(ec);  // what cannot be looked into is not removed either
}

// Splits at the first blank, so "retr  My File.txt" gives the verb "RETR" and the argument "My
// File.txt" with its inner blank kept. Verbs handled here work without a login.
void FTPServer::handleLine(const std::string& line) {
    size_t blank = line.find(' ');
    std::string verb = upper(line.substr(0, blank));
    std::string argument = blank == std::string::npos ? "" : myTrimWS(line.substr(blank + 1));
    auto& settings = platform::UserDefaults::standard();

    if (verb == "USER") {
        // A new USER ends the login that was in force, whatever the answer will be.
        loggedIn_ = false;
        std::string user = settings.stringForKey(kFileShareUserKey);
        std::string password = myDecryptString1(settings.stringForKey(kFileSharePassKey));
        // With no user name configured, any name is accepted.
        gotUsername_ = user.empty() || sameSecret(argument, user);
        if (!password.empty()) {
            // Kept on purpose rather than answering a wrong name "530 Login incorrect." at once:
            // with a password configured every name is asked for it and a wrong name fails at
            // PASS ("530 Login incorrect.", counted as a bad login), so a client cannot tell a
            // wrong name from a wrong password, as vsftpd does. With a name and no password, a
            // wrong name is refused here and counted: wrong names count like wrong passwords.
            sendCommandToStream("331 Please specify the password.\r\n");
        } else if (gotUsername_) {
            loggedIn_ = true;
            sendCommandToStream("230 Login successful.\r\n");
        } else {
            sendCommandToStream("530 Login incorrect.\r\n");
            appServices().incrementBadLogins();
        }
        return;
    }
    if (verb == "PASS") {
        std::string password = myDecryptString1(settings.stringForKey(kFileSharePassKey));
        // Needs an accepted USER first. With no password configured, any PASS after it logs in.
        bool ok = gotUsername_ && (password.empty() || sameSecret(argument, password));
        if (ok) {
            loggedIn_ = true;
            sendCommandToStream("230 Login successful.\r\n");
            return;
        }
        loggedIn_ = false;
        sendCommandToStream("530 Login incorrect.\r\n");
        // One wrong password ends the connection, once the 530 queued above has gone out.
        closeAfterReplies();
        appServices().incrementBadLogins();
        return;
    }
    if (verb == "HOST") return sendCommandToStream(welcome());
    if (verb == "SYST") return sendCommandToStream("215 UNIX Type: L8\r\n");
    if (verb == "FEAT")
        return sendCommandToStream(
            "211-Features:\r\n HOST domain\r\n UTF8\r\n SIZE\r\n REST STREAM\r\n MDTM\r\n MFMT\r\n211 End\r\n");
    // Before login the remaining verbs, QUIT included, get the same answer as an unknown one.
    if (!loggedIn_) return sendCommandToStream(format("500 '%s': command not understood.\r\n", verb.c_str()));
    handleLoggedIn(verb, argument);
}

void FTPServer::handleLoggedIn(const std::string& verb, const std::string& argument) {
    auto notUnderstood = [&] { sendCommandToStream(format("500 '%s': command not understood.\r\n", verb.c_str())); };
    std::error_code ec;

    if (verb == "QUIT") {
        sendCommandToStream("221 Goodbye.\r\n");
        closeAfterReplies();
    } else if (verb == "PWD") {
        sendCommandToStream(format("257 \"%s\" is current directory.\r\n", currentDirectory_.c_str()));
    } else if (verb == "OPTS") {
        if (argument == "UTF-8 ON" || argument == "UTF8 ON")
            sendCommandToStream("200 UTF-8 Set.\r\n");
        else
            notUnderstood();
    } else if (verb == "CDUP") {
        // Normalising first lets the parent be found in the text: "/a/b/" gives "/a", "/a/../b/c"
        // gives "/b", and "/a" or "/" gives "/".
        std::string normal = fs::path(currentDirectory_).lexically_normal().generic_string();
        while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
        size_t slash = normal.rfind('/');
        currentDirectory_ = slash == std::string::npos || slash == 0 ? "/" : normal.substr(0, slash);
        sendCommandToStream("250 CDUP command successful.\r\n");
    } else if (verb == "CWD") {
        auto t = resolveArgument(argument);
        if (!t) return;
        // A private folder gets the same answer as a missing one. The client's own text is kept as
        // the current directory, and later arguments are joined to it.
        if (fs::is_directory(t->shared.target, ec) && !isPrivate(t->shared)) {
            currentDirectory_ = t->ftpPath;
            sendCommandToStream("250 CWD command successful.\r\n");
        } else {
            sendCommandToStream(format("550 %s: No such file or directory.\r\n", t->ftpPath.c_str()));
        }
    } else if (verb == "TYPE") {
        std::string t = upper(argument);
        if (t == "A") {
            // The type changes the wording of the 150 reply; file bytes are sent as they are in
            // both modes.
            type_ = 0;
            sendCommandToStream("200 Type set to A.\r\n");
        } else if (t == "I") {
            type_ = 1;
            sendCommandToStream("200 Type set to I.\r\n");
        } else {
            sendCommandToStream("500 Type not understood.\r\n");
        }
    } else if (verb == "PASV") {
        sendCommandToStream(doPASVCommand());
    } else if (verb == "REIN") {
        loggedIn_ = false;
        gotUsername_ = false;
        sendCommandToStream(welcome());
    } else if (verb == "ABOR") {
        // The client gets this one reply and none from the transfer, whose pending handler finds
        // another generation and returns.
        dropDataJob();
        disconnectDataFromClient();
        sendCommandToStream("226 Transfer interrupted.\r\n");
    } else if (verb == "MKD") {
        auto t = resolveArgument(argument);
        if (!t) return;
        ec = door().makeFolders(t->shared.target);
        if (!ec) {
            filesChanged();
            sendCommandToStream(format("257 \"%s\" created.\r\n", t->ftpPath.c_str()));
        } else {
            sendCommandToStream("550 Error creating directory.\r\n");
        }
    } else if (verb == "RMD" || verb == "DELE") {
        // Both verbs remove a file or a folder; the verb just picks the wording of the error.
        bool folder = verb == "RMD";
        auto t = resolveArgument(argument);
        if (!t) return;
        const fs::path& entry = t->shared.entry;
        bool removable = !t->shared.isRoot() && itemExists(entry) && !isPrivate(t->shared) &&
                         !removesPrivateKeys(t->shared);
        if (removable) ec = door().removeAll(entry);  // a link is removed, not what it points at
        // Success is judged by the entry being gone, not by the error code.
        if (removable && !itemExists(entry)) {
            filesChanged();
            sendCommandToStream("250 Deleted.\r\n");
        } else {
            sendCommandToStream(folder ? "550 Error deleting folder.\r\n" : "550 Error deleting file.\r\n");
        }
    } else if (verb == "RNFR") {
        renameFrom_.reset();
        auto t = resolveArgument(argument);
        if (!t) return;
        if (!t->shared.isRoot() && itemExists(t->shared.entry) && !isPrivate(t->shared)) {
            // The resolved path is kept, so a CWD between the two commands does not change what is
            // renamed.
            renameFrom_ = t->shared;
            sendCommandToStream("350 Ready to rename.\r\n");
        } else {
            sendCommandToStream("550 File not found.\r\n");
        }
    } else if (verb == "RNTO") {
        // Taken out at once, so an RNTO that fails for any reason needs a new RNFR before it.
        auto from = std::move(renameFrom_);
        renameFrom_.reset();
        auto t = resolveArgument(argument);
        if (!t) return;
        if (!from) return sendCommandToStream("550 send RNFR command first.\r\n");
        // Both are tested because a link that leads nowhere exists as an entry while its target
        // does not. A rename could otherwise replace what has that name.
        if (itemExists(t->shared.entry) || itemExists(t->shared.target))
            return sendCommandToStream("550 Rename-To file already exists.\r\n");
        if (!isPrivate(t->shared) && !t->shared.isRoot()) ec = door().rename(from->entry, t->shared.entry);
        // The conditions are repeated because ec is also clear when no rename was tried.
        if (!isPrivate(t->shared) && !t->shared.isRoot() && !ec) {
            filesChanged();
            sendCommandToStream("250 Renamed OK.\r\n");
        } else {
            sendCommandToStream("550 Error renaming file.\r\n");
        }
    } else if (verb == "SIZE" || verb == "MDTM") {
        auto t = resolveArgument(argument);
        if (!t) return;
        struct stat st {};
        if (isPrivate(t->shared) || ::stat(t->shared.target.c_str(), &st) != 0)
            return sendCommandToStream("550 File not found.\r\n");
        if (verb == "SIZE") return sendCommandToStream(format("213 %lld\r\n", static_cast<long long>(st.st_size)));
        std::tm tm{};
        time_t when = st.st_mtime;
        // The time goes out in UTC. tm_year counts from 1900 and tm_mon from 0, so 124 and 2 stand
        // for March 2024 and the reply begins with 202403.
        gmtime_r(&when, &tm);
        sendCommandToStream(format("213 %04i%02i%02i%02i%02i%02i\r\n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                   tm.tm_hour, tm.tm_min, tm.tm_sec));
    } else if (verb == "MFMT") {
        doMfmt(argument);
    } else if (verb == "STAT") {
        if (argument.empty()) return sendCommandToStream(welcome());
        auto t = resolveArgument(argument);
        if (!t) return;
        std::string name = t->shared.entry.filename().string();
        // Hidden items are allowed here, since the client named this one itself.
        std::string line = isPrivate(t->shared) ? "" : getDirectoryLISTItem(name, t->shared.entry, false, true);
        if (line.empty()) return sendCommandToStream("550 File not found.\r\n");
        sendCommandToStream("211-Begin File Status\r\n" + line + "211 End File Status\r\n");
    } else if (verb == "REST") {
        // Text without a number gives 0, and a negative offset is raised to 0. The value waits for
        // the next RETR or STOR, and closing the data connection clears it.
        RESTat_ = std::max<int64_t>(0, std::strtoll(argument.c_str(), nullptr, 10));
        sendCommandToStream(format("350 Restarting at %lld, send STOR or RETR\r\n", static_cast<long long>(RESTat_)));
    } else if (verb == "RETR") {
        doRetr(argument);
    } else if (verb == "STOR" || verb == "APPE") {
        doStor(argument, verb == "APPE");
    } else if (verb == "LIST" || verb == "NLST") {
        doList(argument, verb == "NLST");
    } else if (verb == "NOOP") {
        sendCommandToStream("200 Command OK.\r\n");
    } else {
        notUnderstood();
    }
}

// Takes "20240305070809 a.txt": the stamp up to the first blank, then a path that may itself
// contain blanks. Checking for 14 digits first means none of the std::stoi calls below can throw.
void FTPServer::doMfmt(const std::string& argument) {
    size_t blank = argument.find(' ');
    std::string stamp = argument.substr(0, blank);
    std::string path = blank == std::string::npos ? "" : myTrimWS(argument.substr(blank + 1));
    bool digits = stamp.size() == 14 && stamp.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) return sendCommandToStream("501 Time must be YYYYMMDDHHMMSS.\r\n");
    auto t = resolveArgument(path);
    if (!t) return;
    if (isPrivate(t->shared) || !itemExists(t->shared.target)) return sendCommandToStream("550 File not found.\r\n");
    std::tm tm{};
    tm.tm_year = std::stoi(stamp.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(stamp.substr(4, 2)) - 1;
    tm.tm_mday = std::stoi(stamp.substr(6, 2));
    tm.tm_hour = std::stoi(stamp.substr(8, 2));
    tm.tm_min = std::stoi(stamp.substr(10, 2));
    tm.tm_sec = std::stoi(stamp.substr(12, 2));
    // UTIME_OMIT leaves the access time alone. timegm reads the fields as UTC and carries over
    // what is out of range, so 20241301000000 is set as 20250101000000.
    timespec times[2] = {{0, UTIME_OMIT}, {timegm(&tm), 0}};
    if (utimensat(AT_FDCWD, t->shared.target.c_str(), times, 0) != 0)
        return sendCommandToStream("550 File not found.\r\n");
    // The reply is built from the time that was set, so the client sees any such carrying over.
    std::tm set{};
    gmtime_r(&times[1].tv_sec, &set);
    sendCommandToStream(format("213 ModifyTime=%04i%02i%02i%02i%02i%02i\r\n", set.tm_year + 1900, set.tm_mon + 1,
                               set.tm_mday, set.tm_hour, set.tm_min, set.tm_sec));
}

// Mode 0644 gives "-rw-r--r--" for a file; a folder or a link with 0755 gives "drwxr-xr-x".
std::string FTPServer::dirAttribString(unsigned mode, bool folderOrLink) {
    std::string s(1, folderOrLink ? 'd' : '-');
    const unsigned bits[] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP, S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
    const char letters[] = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) s += (mode & bits[i]) ? letters[i] : '-';
    return s;
}

// An empty result means the item is left out, because it is missing or hidden. lstat describes a
// link itself, so its size and date are not those of its target. NLST returns before the test for
// dot names and so includes them.
std::string FTPServer::getDirectoryLISTItem(const std::string& name, const fs::path& path, bool nlst,
                                            bool hidden) const {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    if (nlst) return name + "\r\n";
    if (!hidden && !name.empty() && name.front() == '.') return {};
    bool folder = S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode);
    std::string line = format("%s    1 %s %s %9lld ", dirAttribString(st.st_mode, folder).c_str(),
                              fitTo8(userName(st.st_uid)).c_str(), fitTo8(groupName(st.st_gid)).c_str(),
                              static_cast<long long>(st.st_size));
    time_t mtime = st.st_mtime;
    std::tm tm{};
    localtime_r(&mtime, &tm);
    std::string month = myIntToMonth(tm.tm_mon + 1);
    double apart = std::abs(std::difftime(mtime, std::chrono::system_clock::to_time_t(today_)));
    // The limit is 365 days and one second, in the past or the future. Within it the line shows
    // the time of day, beyond it the year.
    if (apart < 31536001)
        line += format("%s %02i %02i:%02i ", month.c_str(), tm.tm_mday, tm.tm_hour, tm.tm_min);
    else
        line += format("%s %02i  %04i ", month.c_str(), tm.tm_mday, tm.tm_year + 1900);
    return line + name + "\r\n";
}

// A folder always gives some text: an empty one, an unreadable one and the PrivateKeys folder
// itself all list as "total 0". Empty text therefore means a missing, hidden or private file,
// which doList answers with 550.
std::string FTPServer::getDirectoryLISTReply(const SharedPath& path, bool nlst, bool hidden) const {
    std::error_code ec;
    std::string out;
    if (fs::is_directory(path.target, ec)) {
        if (!myEndsWith(path.relative, "PrivateKeys") && !myEndsWith(path.entry.string(), "PrivateKeys")) {
            if (auto items = door().list(path.target, ec))
                for (const auto& item : *items)
                    out += getDirectoryLISTItem(item.name, path.target / item.name, nlst, hidden);
        }
        if (out.empty()) out = "total 0\r\n";
        return out;
    }
    if (isPrivate(path)) return {};
    return getDirectoryLISTItem(path.entry.filename().string(), path.entry, nlst, hidden);
}

std::string FTPServer::doPASVCommand() {
    int64_t restart = RESTat_;  // a REST sent before PASV still holds for the next transfer
    dropDataJob();
    disconnectDataFromClient();
    RESTat_ = restart;
    pasvListener_.reset();
    std::error_code ec;
    auto local = control_ ? control_->local_endpoint(ec) : asio::ip::tcp::endpoint();
    // The 227 reply has room for four address bytes, so a client that came over IPv6 is refused.
    if (ec || !local.address().is_v4()) return "530 Unable to listen for connections.\r\n";
    auto listener = std::make_unique<TCPServer>();
    listener->setDelegate(this);
    // Only the address the client reached us on: the data port is not offered elsewhere.
    listener->setBindAddress(local.address().to_v4());
    if (!listener->start(platform::RunLoop::main())) return "530 Unable to listen for connections.\r\n";
    pasvListener_ = std::move(listener);
    auto b = local.address().to_v4().to_bytes();
    uint16_t port = pasvListener_->port();
    // The port is sent as two bytes: 50000 becomes 195,80, since 195 * 256 + 80 = 50000.
    return format("227 Entering Passive Mode (%i,%i,%i,%i,%i,%i)\r\n", b[0], b[1], b[2], b[3], port / 256, port % 256);
}

// Completes the PASV half of a transfer. A socket from an older listener, or one that arrives
// while a data connection exists, is closed.
void FTPServer::didAcceptConnectionForServer(TCPServer* server, asio::ip::tcp::socket socket) {
    std::error_code ec;
    if (server != pasvListener_.get() || data_ || !control_) {
        socket.close(ec);
        return;
    }
    auto peer = socket.remote_endpoint(ec);
    if (ec || !fromAddress_ || peer.address() != fromAddress_->address()) {
        // Someone else raced for the announced port: turn them away and keep waiting.
        platform::logLine("Refused data connection from " + (ec ? std::string("?") : peer.address().to_string()));
        socket.close(ec);
        return;
    }
    data_.emplace(std::move(socket));
    data_->set_option(asio::ip::tcp::no_delay(true), ec);
    ++dataGeneration_;
    pasvListener_.reset();  // safe: the listener touches nothing after handing the socket over
    appServices().serverIsActive();
    touch();
    // The command may have come before the connection. If no job is waiting, the next LIST, RETR
    // or STOR finds data_ set and starts its own.
    if (job_ != DataJob::None) startDataJob();
}

// A listener still waiting is enough, as the job then starts when the client connects. On false
// the 425 has been sent and the caller must just return.
bool FTPServer::needData() {
    if (data_ || pasvListener_) return true;
    sendCommandToStream("425 Use PASV first.\r\n");
    return false;
}

void FTPServer::doList(const std::string& argument, bool nlst) {
    std::string path = argument;
    bool hidden = nlst;
    // "-la docs" lists "docs" with hidden files. Other options are dropped without effect, and a
    // path that itself begins with "-" is read as an option.
    if (!argument.empty() && argument.front() == '-') {
        size_t blank = argument.find(' ');
        std::string option = argument.substr(0, blank);
        hidden = hidden || option == "-a" || option == "-la";
        path = blank == std::string::npos ? "" : myTrimWS(argument.substr(blank + 1));
    }
    auto t = resolveArgument(path);
    if (!t) return;
    if (!needData()) return;
    std::string listing = getDirectoryLISTReply(t->shared, nlst, hidden);
    if (listing.empty()) return sendCommandToStream("550 File or Folder not found.\r\n");
    // Must come before the assignment below, because dropping the old job clears dataToWrite_.
    dropDataJob();
    dataToWrite_ = std::move(listing);
    job_ = DataJob::Listing;
    sendCommandToStream(format("150 Opening %s mode data connection for LIST (%lld bytes).\r\n",
                               type_ == 1 ? "BINARY" : "ASCII", static_cast<long long>(dataToWrite_.size())));
    // Started after the 150 is queued, so the final 226 cannot overtake it. Without a connection
    // yet, didAcceptConnectionForServer starts the job.
    if (data_) startDataJob();
}

void FTPServer::doRetr(const std::string& argument) {
    auto t = resolveArgument(argument);
    if (!t) return;
    log(format("RETR %s  (CWD %s)", argument.c_str(), currentDirectory_.c_str()));
    std::error_code ec;
    int fd = -1;
    // The open is tried for regular files alone, so a folder or a pipe is answered with 550.
    if (!isPrivate(t->shared) && fs::is_regular_file(t->shared.target, ec))
        fd = door().openForReading(t->shared.target, ec).release();
    if (fd < 0) return sendCommandToStream("550 File not found.\r\n");
    // Until the job below takes it over, the descriptor belongs to this method, and each early
    // return has to close it.
    if (!needData()) {
        ::close(fd);
        return;
    }
    struct stat st {};
    ::fstat(fd, &st);
    // The offset serves one transfer, so it is cleared as it is taken.
    int64_t offset = RESTat_;
    RESTat_ = 0;
    if (offset > 0 && ::lseek(fd, offset, SEEK_SET) < 0) {
        ::close(fd);
        return sendCommandToStream("550 File not found.\r\n");
    }
    // Closes the previous job's file; run after the next line, it would close the new descriptor
    // instead.
    dropDataJob();
    fileDescriptor_ = fd;
    filePath_ = t->shared.target;
    announcedSize_ = st.st_size;
    // Counting starts at the offset because the announced size is that of the whole file. For 1000
    // bytes restarted at 400, sending 600 brings it to 1000, which counts as complete.
    sentEnd_ = offset;
    job_ = DataJob::SendFile;
    sendCommandToStream(format("150 Opening %s mode data connection for '%s' (%lld bytes).\r\n",
                               type_ == 1 ? "BINARY" : "ASCII", argument.c_str(), static_cast<long long>(st.st_size)));
    if (data_) startDataJob();
}

void FTPServer::doStor(const std::string& argument, bool append) {
    auto t = resolveArgument(argument);
    if (!t) return;
    log(format("STOR %s  (CWD %s)", argument.c_str(), currentDirectory_.c_str()));
    bool privateFile = isPrivate(t->shared);
    // Storing a key into the private folder is allowed; appending reads what is there.
    if (append && privateFile) return sendCommandToStream("550 Error opening file.\r\n");
    // Written in place, a file an open editor or a queued upload still reads would change under it.
    if (HeldLocalFiles::isHeld(t->shared.target))
        return sendCommandToStream("450 File busy: open in the editor or waiting to upload.\r\n");
    if (!needData()) return;
    int64_t offset = RESTat_;
    RESTat_ = 0;
    // Appending starts at the file's present end, or at 0 when there is none, and overrides a REST
    // offset.
    if (append) {
        struct stat st {};
        offset = ::stat(t->shared.target.c_str(), &st) == 0 ? st.st_size : 0;
    }
    std::error_code ec;
    // A plain file only, opened without waiting: a named pipe at the name would hold the main loop
    // in open(2) until a reader came.
    int fd = door().openForWriting(t->shared.target, O_WRONLY | O_CREAT | O_NOFOLLOW, 0644, ec).release();
    // The old bytes are written over and the file is cut where the upload ends: cutting it here
    // would free a large file's blocks before the first byte could flow.
    bool ok = fd >= 0 && ::lseek(fd, offset, SEEK_SET) == offset;
    if (!ok) {
        if (fd >= 0) ::close(fd);
        return sendCommandToStream("550 Error opening file.\r\n");
    }
    platform::logLine("Saving to: " + t->shared.target.string());
    dropDataJob();
    fileDescriptor_ = fd;
    filePath_ = t->shared.target;
    filePrivate_ = privateFile;
    // The end of the upload is tracked from the offset, and the file is cut there. Over an old
    // file of 1000 bytes, an upload of 300 leaves 300 bytes, or 500 after REST 200.
    receivedEnd_ = offset;
    job_ = DataJob::ReceiveFile;
    sendCommandToStream(format("150 OK to send '%s'.\r\n", argument.c_str()));
    if (data_) startDataJob();
}

// Needs data_ to be set. Its callers are the command that finds a connection ready and the
// connection that finds a job waiting.
void FTPServer::startDataJob() {
    switch (job_) {
        case DataJob::Listing:
            asio::async_write(*data_, asio::buffer(dataToWrite_),
                              [self = shared_from_this(), gen = dataGeneration_](std::error_code ec, size_t n) {
                                  // Tested before anything else: a handler of a connection that
                                  // has since been dropped must not finish the job that followed
                                  // it.
                                  if (gen != self->dataGeneration_) return;
                                  if (ec) return self->finishDataJob("426 Connection closed; transfer aborted.\r\n");
                                  self->finishDataJob(format("226 Transfer complete. %lld bytes sent.\r\n",
                                                             static_cast<long long>(n)));
                              });
            break;
        case DataJob::SendFile:
            chunk_.resize(kDataChunk);
            sendNextFileChunk();
            break;
        case DataJob::ReceiveFile:
            chunk_.resize(kDataChunk);
            receiveNextChunk();
            break;
        case DataJob::None:
            break;
    }
}

// Reads a block, sends it and comes back from the write's handler. chunk_ can thus be used again,
// and a large file does not deepen the stack.
void FTPServer::sendNextFileChunk() {
    ssize_t n;
    do n = ::read(fileDescriptor_, chunk_.data(), chunk_.size());
    while (n < 0 && errno == EINTR);
    if (n < 0) return finishDataJob("451 Error reading file.\r\n");
    // A file cut while it was sent ends before the size the 150 reply announced: not complete.
    if (n == 0)
        return finishDataJob(sentEnd_ < announcedSize_ ? "451 Error reading file.\r\n" : "226 Transfer complete.\r\n");
    sentEnd_ += n;
    asio::async_write(*data_, asio::buffer(chunk_.data(), static_cast<size_t>(n)),
                      [self = shared_from_this(), gen = dataGeneration_](std::error_code ec, size_t) {
                          if (gen != self->dataGeneration_) return;
                          if (ec) return self->finishDataJob("426 Connection closed; transfer aborted.\r\n");
                          appServices().serverIsActive();
                          // Marks activity, so a long transfer is not closed by the idle timer
                          // while blocks still move.
                          self->touch();
                          self->sendNextFileChunk();
                      });
}

// Reads what has arrived, writes it to the file and asks for more. Bytes are stored before the
// error code is looked at, so nothing delivered together with an error is lost.
void FTPServer::receiveNextChunk() {
    data_->async_read_some(asio::buffer(chunk_), [self = shared_from_this(), gen = dataGeneration_](std::error_code ec,
                                                                                                   size_t n) {
        if (gen != self->dataGeneration_) return;
        if (n > 0 && !platform::writeAll(self->fileDescriptor_, self->chunk_.data(), n))
            return self->finishDataJob("452 Error writing file.\r\n");
        self->receivedEnd_ += static_cast<int64_t>(n);
        // The client marks the end of its upload by closing the data connection, so eof is the
        // normal finish; other errors abort.
        if (ec == asio::error::eof) {
            struct stat st {};
            // Cut before fstat, so the size in the 226 reply is that of the finished file.
            bool cut = ::ftruncate(self->fileDescriptor_, self->receivedEnd_) == 0;
            const bool stated = ::fstat(self->fileDescriptor_, &st) == 0;
            int64_t size = stated ? st.st_size : 0;
            // Removed or replaced under its name while it arrived (a Save in the editor renames
            // its text over it): what arrived is in no file anyone can reach.
            const bool gone = stated && st.st_nlink == 0;
            if (::close(self->fileDescriptor_) != 0 || !cut || gone) {
                // The descriptor is closed by now. Left in place, closeFile would cut and close
                // the same number again, which may belong to another file by then.
                self->fileDescriptor_ = -1;
                return self->finishDataJob("452 Error writing file.\r\n");
            }
            self->fileDescriptor_ = -1;
            // Protection is applied after the file is closed and before the client is told of
            // success.
            if (self->filePrivate_) protectFile(self->filePath_);
            self->filesChanged();
            return self->finishDataJob(format("226 File Received OK, (%lld bytes).\r\n", static_cast<long long>(size)));
        }
        if (ec) return self->finishDataJob("426 Connection closed; transfer aborted.\r\n");
        appServices().serverIsActive();
        self->touch();
        self->receiveNextChunk();
    });
}

// The data connection is closed before the reply is queued, because its end is what tells the
// client that a listing or file is complete. The job is dropped first, while job_ still says
// whether an upload has to be cut.
void FTPServer::finishDataJob(const std::string& reply) {
    touch();
    dropDataJob();
    disconnectDataFromClient();
    sendCommandToStream(reply);
}

void FTPServer::dropDataJob() {
    // Has to come before job_ is reset, since closeFile cuts the file just for a receiving job.
    closeFile();
    job_ = DataJob::None;
    dataToWrite_.clear();
    filePrivate_ = false;
}

// Does nothing without an open file, so it may be called from any clean-up path.
void FTPServer::closeFile() {
    if (fileDescriptor_ < 0) return;
    // An upload cut short leaves what arrived, and nothing of the old file after it.
    if (job_ == DataJob::ReceiveFile) (void)::ftruncate(fileDescriptor_, receivedEnd_);
    ::close(fileDescriptor_);
    fileDescriptor_ = -1;
}

// The client keeps itself alive through self_, and the list holds weak pointers to it. Entries of
// clients that are gone are cleared out here, at the next connection.
void FTPServerHost::didAcceptConnectionForServer(TCPServer* server, asio::ip::tcp::socket socket) {
    auto client = FTPServer::create();
    client->didAcceptIncomingConnection(server, std::move(socket));
    std::erase_if(clients_, [](const std::weak_ptr<FTPServer>& c) { return c.expired(); });
    clients_.push_back(client);
}

// The lock holds a client alive while it disconnects, which gives up its own reference.
void FTPServerHost::disconnectAll() {
    for (auto& c : clients_)
        if (auto client = c.lock()) client->disconnectFromClient();
    clients_.clear();
}

// A client that has closed can stay in the list for a while, so being connected is tested as well
// as being alive.
size_t FTPServerHost::connectedClients() {
    size_t n = 0;
    for (auto& c : clients_)
        if (auto client = c.lock(); client && client->isConnected()) ++n;
    return n;
}

}  // namespace tw
