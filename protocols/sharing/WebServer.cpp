#include "protocols/sharing/WebServer.h"

#include "platform/DocumentsDoor.h"
#include "platform/FileIO.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/KestrelWrenFiles.h"
#include "_SharedCode/LocalFileServices.h"
#include "_SharedCode/Scrambler.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/Clock.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "protocols/SavedFilesLayout.h"
#include "protocols/sharing/HTTPBasicAuth.h"
#include "protocols/sharing/SharedPathResolver.h"
#include "protocols/sharing/SharingLogs.h"
#include "protocols/sharing/WebServerListing.h"
#include "protocols/sharing/WebServerPage.h"
#include "protocols/sharing/WebServerTemplates.h"

namespace fs = std::filesystem;

namespace tw {

namespace {

constexpr int64_t kOneWriteFileBytes = 64 * 1024;

int& liveCount() {
    static int count = 0;  // main loop only
    return count;
}

std::string setting(const char* key) { return globalUserDefaults ? globalUserDefaults->stringForKey(key) : std::string(); }

// The device name shown in pages and the login realm; "Tidewater" until the user names it.
std::string iPhoneName() {
    if (!globalUserDefaults) return "Tidewater";
    return globalUserDefaults->objectForKey(kiPhoneNameKey).value_or("Tidewater");
}

// Names from the network go to the system log without their control characters.
std::string printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) out.push_back(c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c));
    return out;
}

fs::path templateFolder() { return platform::Sandbox::documents() / "WebServer"; }

// The real path of a shared folder, kept while the folder its name reaches is the same one
// (device and inode): one stat per request instead of resolving every component of the root.
std::optional<fs::path> realRoot(const fs::path& root) {
    struct Known {
        dev_t device = 0;
        ino_t inode = 0;
        fs::path real;
    };
    static std::map<std::string, Known> known;  // main loop only
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) return std::nullopt;
    Known& k = known[root.string()];
    if (k.real.empty() || k.device != st.st_dev || k.inode != st.st_ino) {
        std::error_code ec;
        fs::path real = fs::canonical(root, ec);
        if (ec) return std::nullopt;
        k = {st.st_dev, st.st_ino, std::move(real)};
    }
    return k.real;
}

std::optional<SharedPath> resolveInside(const fs::path& root, const std::string& requestPath) {
    auto real = realRoot(root);
    if (!real) return std::nullopt;
    return resolveSharedPathBelow(*real, requestPath);
}

std::optional<fs::path> savedFilesPath(const std::string& requestPath, bool* isPrivate = nullptr) {
    auto resolved = resolveInside(platform::Sandbox::savedFiles(), requestPath);
    if (!resolved) return std::nullopt;
    // "PrivateKeys" at any depth and in any case, also when reached through a link.
    if (isPrivate) {
        *isPrivate = false;
        for (const auto& part : fs::path(resolved->relative))
            if (isEqualToStringInsensative(part.string(), "PrivateKeys")) *isPrivate = true;
    }
    return resolved->target;
}

std::optional<fs::path> templatePath(const std::string& requestPath) {
    auto resolved = resolveInside(templateFolder(), requestPath);
    if (!resolved) return std::nullopt;
    return resolved->target;
}

// The bundle's type table does not change while the process runs; reading it for every reply
// would cost more than the reply itself.
std::string mimeTypeOf(const std::string& name) {
    static std::map<std::string, std::string> known;  // main loop only
    std::string type = myFileType(name);
    auto it = known.find(type);
    if (it == known.end()) it = known.emplace(type, myMimeType(name)).first;
    return it->second;
}

}  // namespace

WebServer::Timing& WebServer::timing() {
    static Timing t;
    return t;
}

WebServer::WebServer() = default;

std::shared_ptr<WebServer> WebServer::create() { return std::shared_ptr<WebServer>(new WebServer()); }

void WebServer::serve(TCPServer* server, asio::ip::tcp::socket socket) {
    // sendfile has no MSG_NOSIGNAL: a client that leaves mid-reply must give EPIPE, not end the process.
    static const bool pipeIgnored = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)pipeIgnored;
    create()->didAcceptConnectionForServer(server, std::move(socket));
}

int WebServer::liveConnections() { return liveCount(); }

WebServer::~WebServer() {
    abandonUpload();
    if (readStreamSendFile_ >= 0) ::close(readStreamSendFile_);
}

void WebServer::didAcceptConnectionForServer(TCPServer* server, asio::ip::tcp::socket socket) {
    if (socket_ || closed_) return;
    socket_.emplace(std::move(socket));
    loop_ = platform::RunLoop::current();
    iTask = Task::Header;
    // The listener learnt the peer's address at accept: asking the socket again costs a call.
    std::error_code ec;
    auto peer = server ? server->peer() : std::nullopt;
    if (!peer) peer = socket_->remote_endpoint(ec);
    if (ec) {
        socket_.reset();
        return;
    }
    if (peer->address().is_v4()) peerAddress_ = peer->address().to_string();
    else if (peer->address().is_v6() && peer->address().to_v6().is_v4_mapped())
        peerAddress_ = asio::ip::make_address_v4(asio::ip::v4_mapped, peer->address().to_v6()).to_string();
    self_ = shared_from_this();
    ++liveCount();
    touch();
    readMore();
}

void WebServer::disconnectFromClient() {
    if (closed_) return;
    closed_ = true;
    platform::logLine("disconnectFromWebClient");
    if (loop_ && idleTimer_) loop_->cancel(idleTimer_);
    if (loop_ && headerTimer_) loop_->cancel(headerTimer_);
    idleTimer_ = 0;
    headerTimer_ = 0;
    abandonUpload();
    if (readStreamSendFile_ >= 0) ::close(readStreamSendFile_);
    readStreamSendFile_ = -1;
    if (socket_) {
        // close sends the FIN; unread bytes were drained first (finishedSending).
        std::error_code ec;
        socket_->close(ec);
    }
    --liveCount();
    // Completions still queued hold their own reference; the object ends after the last one.
    self_.reset();
}

void WebServer::touch() {
    appServices().serverIsActive();
    lastActivity_ = platform::Clock::now();
    // One timer for the connection's life: it looks at the last activity when it fires, instead
    // of being set again at every read and write.
    if (loop_ && !idleTimer_) armIdleTimer(timing().idleTimeout);
}

void WebServer::armIdleTimer(double seconds) {
    std::weak_ptr<WebServer> weak = weak_from_this();
    idleTimer_ = loop_->after(seconds, [weak] {
        auto me = weak.lock();
        if (!me) return;
        me->idleTimer_ = 0;
        const double quiet = platform::Clock::secondsSince(me->lastActivity_);
        if (quiet < timing().idleTimeout) return me->armIdleTimer(timing().idleTimeout - quiet);
        platform::logLine("WebServer connection idle: closed");
        me->disconnectFromClient();
    });
}

void WebServer::readMore() {
    if (closed_) return;
    socket_->async_read_some(asio::buffer(readBuffer_), [me = shared_from_this()](std::error_code ec, size_t n) {
        if (me->closed_) return;
        if (ec == asio::error::eof) {
            platform::logLine("Received Stream End\n");
            return me->disconnectFromClient();
        }
        if (ec) {
            platform::logLine("WebServer read error: " + ec.message());
            return me->disconnectFromClient();
        }
        me->didRead(n);
    });
}

void WebServer::didRead(size_t n) {
    touch();
    dataRead.append(readBuffer_.data(), n);
    if (iTask == Task::Header) parseHTMLHeader();
    if (iTask == Task::Header && !headerTimer_) {
        // Every byte restarts the idle timer; the header as a whole must still come in time. A
        // header that came whole in its first read needs no timer.
        std::weak_ptr<WebServer> weak = weak_from_this();
        headerTimer_ = loop_->after(timing().headerTimeout, [weak] {
            auto me = weak.lock();
            if (!me || me->iTask != Task::Header) return;
            me->headerTimer_ = 0;
            platform::logLine("WebServer request header too slow: closed");
            me->disconnectFromClient();
        });
    }
    if (iTask == Task::UploadBody) parseFormData();
    if (iTask == Task::Header || iTask == Task::UploadBody) readMore();
}

void WebServer::parseHTMLHeader() {
    auto status = parser_.feed(dataRead);
    if (status == HTTPRequestParser::Status::NeedMore) return;
    if (headerTimer_) loop_->cancel(headerTimer_);
    headerTimer_ = 0;
    switch (status) {
    case HTTPRequestParser::Status::NeedMore: return;
    case HTTPRequestParser::Status::TooLarge: return sendHTMLReplyHeaderCode(431, "Request Too Large");
    case HTTPRequestParser::Status::Malformed: return sendHTMLReplyHeaderCode(400, "Bad Request");
    case HTTPRequestParser::Status::Complete: break;
    }
    headOnly_ = request().httpOperation == "HEAD";
    if (!isAuthorised()) {
        if (!request().authLine.empty()) appServices().incrementBadLogins();
        return sendHTMLReplyHeaderCode(401, "Login Required!");
    }
    dispatch();
}

bool WebServer::isAuthorised() {
    std::string user = setting(kFileShareUserKey);
    std::string password = myDecryptString1(setting(kFileSharePassKey));
    if (user.empty() && password.empty()) return true;
    return basicAuthorizationMatches(request().authLine, user, password);
}

void WebServer::dispatch() {
    const auto& r = request();
    const std::string& op = r.httpOperation;
    if (op == "GET" || op == "HEAD") {
        wholeRequestRead_ = !r.contentLength || *r.contentLength == 0;
        if (!r.httpObject.empty() && r.httpObject.back() == '/') return makeDirectoryListing();
        return sendHttpObjectFileHeaderCode(200, r.httpObject);
    }
    if (op == "POST") {
        if (!r.contentLength) return sendHTMLReplyHeaderCode(411, "Length Required");
        iTask = Task::UploadBody;
        if (!r.multipartBoundary.empty())
            form_ = std::make_unique<HTTPMultipartBody>(r.multipartBoundary, *r.contentLength, *this);
        return;
    }
    sendHTMLReplyHeaderCode(501, "Not Implemented");
}

void WebServer::parseFormData() {
    if (!form_) {
        int64_t remaining = *request().contentLength - bodyBytesRead_;
        bodyBytesRead_ += std::min<int64_t>(static_cast<int64_t>(dataRead.size()), remaining);
        dataRead.clear();
        if (bodyBytesRead_ >= *request().contentLength) makeDirectoryListing();
        return;
    }
    auto status = form_->feed(dataRead);
    dataRead.clear();
    switch (status) {
    case HTTPMultipartBody::Status::NeedMore: return;
    case HTTPMultipartBody::Status::Complete:
        return uploadFailures_.empty() ? makeDirectoryListing() : sendUploadFailed();
    case HTTPMultipartBody::Status::Malformed:
    case HTTPMultipartBody::Status::CutShort:
        abandonUpload();
        return sendHTMLReplyHeaderCode(400, "Bad Request");
    }
}

void WebServer::partBegin(const std::string& fileName) {
    abandonUpload();
    bool isPrivate = false;
    auto target = savedFilesPath(request().httpObject + "/" + fileName, &isPrivate);
    if (!target || fileName == "." || fileName == ".." || !fs::is_directory(target->parent_path())) {
        platform::logLine("WebServer upload refused: " + printable(fileName));
        // Into a folder that is there, told as failed: its page would pass for the file stored.
        // A folder that is not there is answered as not found.
        const auto folder = savedFilesPath(request().httpObject);
        std::error_code ec;
        if (folder && fs::is_directory(*folder, ec)) uploadFailures_.push_back(fileName + ": " + refusedDownloadTargetText());
        return;
    }
    // Made beneath Saved Files under a fresh hidden name: a folder re-aimed out meanwhile refuses.
    const auto door = platform::DocumentsDoor::containing(*target);
    std::string pattern;
    int fd = -1;
    std::error_code openError;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        pattern = (target->parent_path() / ("." + target->filename().string() + ".upload-" +
                                            std::to_string(std::random_device{}())))
                      .string();
        fd = door.create(pattern, false, 0600, openError).release();
        if (openError != std::errc::file_exists) break;
    }
    if (fd < 0) {
        platform::logLine("WebServer upload could not create a file: " + printable(fileName));
        uploadFailures_.push_back(target->filename().string() + ": " +
                                  (platform::leadsOutError(openError) ? L("its folder is a link leading outside Saved Files")
                                                                      : openError.message()));
        return;
    }
    uploadFile_ = fd;
    uploadTemp_ = pattern;
    uploadTarget_ = *target;
    uploadProtected_ = isPrivate;
    ::fchmod(fd, uploadProtected_ ? 0600 : 0644);
}

void WebServer::partData(std::string_view bytes) {
    if (uploadFile_ < 0) return;
    if (!platform::writeAll(uploadFile_, bytes)) {
        const int error = errno;
        platform::logLine("WebServer upload write failed: " + uploadTarget_.filename().string());
        uploadFailures_.push_back(uploadTarget_.filename().string() + ": " + std::strerror(error));
        abandonUpload();
    }
}

void WebServer::partEnd() {
    if (uploadFile_ < 0) return;
    bool ok = ::close(uploadFile_) == 0;
    std::error_code ec;
    if (!ok) ec = {errno, std::generic_category()};
    uploadFile_ = -1;
    const auto door = platform::DocumentsDoor::containing(uploadTarget_);
    // The copy an open editor or a queued upload still reads keeps its bytes: the upload goes beside it.
    uploadTarget_ = HeldLocalFiles::unheldPath(uploadTarget_);
    if (ok) ec = door.rename(uploadTemp_, uploadTarget_, true);
    if (ok && !ec && uploadProtected_) protectFile(uploadTarget_);
    if (ec) {
        platform::logLine("WebServer upload could not be stored: " + uploadTarget_.filename().string());
        uploadFailures_.push_back(uploadTarget_.filename().string() + ": " + ec.message());
        door.remove(uploadTemp_);
    }
    uploadTemp_.clear();
    localFileServices().loadFolderDataOfTopSavedFiles();
}

void WebServer::partAbandoned() { abandonUpload(); }

void WebServer::abandonUpload() {
    if (uploadFile_ < 0) return;
    ::close(uploadFile_);
    uploadFile_ = -1;
    platform::DocumentsDoor::containing(uploadTemp_).remove(uploadTemp_);
    uploadTemp_.clear();
}

void WebServer::makeDirectoryListing() {
    iTask = Task::Reply;
    const auto& r = request();
    bool isPrivate = false;
    auto folder = savedFilesPath(r.httpObject, &isPrivate);
    std::error_code ec;
    if (!folder || !fs::is_directory(*folder, ec)) return sendHTMLReplyHeaderCode(404, "File Not Found");

    static WebServerTemplates templates;  // main loop only
    bool simple = webpage::useSimpleLayout(r.userAgent, r.cookieLine, r.httpCGI,
                                           templates.exists(templateFolder() / "header-pc.html"));
    const std::string name = iPhoneName();
    std::string page = webpage::replacePlaceholders(templates.text(templateFolder() / (simple ? "header.html" : "header-pc.html")),
                                                    r.httpObject, name);
    if (!isPrivate) {
        auto rows = webServerListingRows(*folder);
        page.reserve(page.size() + rows.size() * 320 + 4096);
        for (const auto& row : rows) webpage::appendRowHTML(page, row);
    }
    page += webpage::replacePlaceholders(templates.text(templateFolder() / (simple ? "footer.html" : "footer-pc.html")),
                                         r.httpObject, name);
    sendHTMLReplyHeaderCode(200, std::move(page));
}

void WebServer::sendHttpObjectFileHeaderCode(int status, const std::string& path) {
    iTask = Task::Reply;
    std::error_code ec;
    std::optional<fs::path> file;
    bool isPrivate = false;
    file = savedFilesPath(path, &isPrivate);
    if (file && isPrivate) return sendHTMLReplyHeaderCode(404, "File Not Found");
    {
        if (file && !fs::is_regular_file(*file, ec)) file.reset();
        if (!file) {
            file = templatePath(path);
            if (file && !fs::is_regular_file(*file, ec)) file.reset();
        }
    }
    if (!file) {
        if (status == 200) return sendHttpObjectFileHeaderCode(404, "/404.html");
        return sendHTMLReplyHeaderCode(404, "File Not Found");
    }
    int fd = platform::openPlainFileForReading(*file, ec).release();
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        return sendHTMLReplyHeaderCode(404, "File Not Found");
    }
    auto modified = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
    std::string header = webpage::fileReplyHeader(status, st.st_size, mimeTypeOf(file->filename().string()), modified,
                                                  webpage::layoutCookie(request().httpCGI), std::chrono::system_clock::now());
    log(status, st.st_size);
    // A small file goes out with its header in one write; a large one follows it by sendfile.
    if (!headOnly_ && st.st_size <= kOneWriteFileBytes) {
        std::string body(static_cast<size_t>(st.st_size), '\0');
        ssize_t n;
        do n = ::pread(fd, body.data(), body.size(), 0);
        while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(body.size())) {
            ::close(fd);
            return sendReply(std::move(header), std::move(body), -1, 0);
        }
    }
    sendReply(std::move(header), {}, fd, st.st_size);
}

// An upload that could not be stored is not answered with the folder page, which would look
// like success: an error status and a page that names what failed.
void WebServer::sendUploadFailed() {
    std::string page = "<html><head><title>" + htmlEscape(L("Upload Failed")) + "</title></head><body><h1>" +
                       htmlEscape(L("Upload Failed")) + "</h1>";
    for (const auto& failure : uploadFailures_)
        page += "<p>" + htmlEscape(L("Could not be saved: ") + printable(failure)) + "</p>";
    page += "</body></html>";
    sendHTMLReplyHeaderCode(500, std::move(page));
}

void WebServer::sendHTMLReplyHeaderCode(int status, std::string text) {
    iTask = Task::Reply;
    std::string header = webpage::htmlReplyHeader(status, static_cast<int64_t>(text.size()), iPhoneName(),
                                                  webpage::layoutCookie(request().httpCGI), std::chrono::system_clock::now());
    log(status, static_cast<int64_t>(text.size()));
    sendReply(std::move(header), std::move(text), -1, 0);
}

void WebServer::sendReply(std::string header, std::string text, int fileDescriptor, int64_t fileSize) {
    dataRead.clear();
    dataToWrite = std::move(header);
    if (!headOnly_) {
        dataToWrite.reserve(dataToWrite.size() + text.size());
        dataToWrite += text;
    }
    if (headOnly_ && fileDescriptor >= 0) {
        ::close(fileDescriptor);
        fileDescriptor = -1;
    }
    readStreamSendFile_ = fileDescriptor;
    sendFileSize_ = fileSize;
    // Header and file leave in full segments; the cork comes off when the reply is complete.
    corked_ = fileDescriptor >= 0;
    int on = 1;
    if (corked_) ::setsockopt(socket_->native_handle(), IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    sendFileOffset_ = 0;
    asio::async_write(*socket_, asio::buffer(dataToWrite), [me = shared_from_this()](std::error_code ec, size_t) {
        if (me->closed_) return;
        if (ec) {
            platform::logLine("WebServer write error: " + ec.message());
            return me->disconnectFromClient();
        }
        me->touch();
        me->dataToWrite.clear();
        me->sendFileBytes();
    });
}

void WebServer::sendFileBytes() {
    if (closed_) return;
    if (readStreamSendFile_ < 0 || sendFileOffset_ >= sendFileSize_) return finishedSending();
    // The kernel copies file pages to the socket; a full socket buffer waits for writability.
    int sock = socket_->native_handle();
    if (!socket_->native_non_blocking()) {
        std::error_code ec;
        socket_->native_non_blocking(true, ec);
    }
    constexpr int64_t kChunk = 4 * 1024 * 1024;
    for (int rounds = 0; rounds < 16 && sendFileOffset_ < sendFileSize_; ++rounds) {
        off_t offset = sendFileOffset_;
        ssize_t n = ::sendfile(sock, readStreamSendFile_, &offset, static_cast<size_t>(std::min(kChunk, sendFileSize_ - sendFileOffset_)));
        if (n > 0) {
            sendFileOffset_ = offset;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            socket_->async_wait(asio::ip::tcp::socket::wait_write, [me = shared_from_this()](std::error_code ec) {
                if (me->closed_) return;
                if (ec) return me->disconnectFromClient();
                me->touch();
                me->sendFileBytes();
            });
            return;
        }
        // The file shrank or the peer went away: the reply cannot be completed.
        platform::logLine("WebServer send error: " + std::string(n < 0 ? std::strerror(errno) : "file ended early"));
        return disconnectFromClient();
    }
    if (sendFileOffset_ >= sendFileSize_) return finishedSending();
    // Give other connections a turn between large bursts.
    asio::post(socket_->get_executor(), [me = shared_from_this()] { me->sendFileBytes(); });
}

void WebServer::finishedSending() {
    if (readStreamSendFile_ >= 0) ::close(readStreamSendFile_);
    readStreamSendFile_ = -1;
    int off = 0;
    if (corked_) ::setsockopt(socket_->native_handle(), IPPROTO_TCP, TCP_CORK, &off, sizeof off);
    corked_ = false;
    // Closing with unread request bytes (a refused upload) would reset the connection and could
    // destroy the reply before the client read it: then end our side and read until the client
    // closes. A request without a body that left nothing unread is closed at once.
    char next;
    ssize_t pending = ::recv(socket_->native_handle(), &next, 1, MSG_PEEK | MSG_DONTWAIT);
    if (wholeRequestRead_ && (pending == 0 || (pending < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))))
        return disconnectFromClient();
    std::error_code ec;
    socket_->shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    if (ec) return disconnectFromClient();
    drainUntilClosed();
}

void WebServer::drainUntilClosed() {
    socket_->async_read_some(asio::buffer(readBuffer_), [me = shared_from_this()](std::error_code ec, size_t) {
        if (me->closed_) return;
        if (ec) return me->disconnectFromClient();
        me->drainUntilClosed();
    });
}

void WebServer::log(int status, int64_t size) {
    if (setting(kWebServerLogsKey) != "1") return;
    const auto logs = SharingLogs::open();
    if (!logs) return;
    if (logs->missing("access_log")) {
        logs->append("access_log", "");
        logs->append("error_log", "");
    }
    logs->append(status < 400 ? "access_log" : "error_log",
                 webpage::logLine(peerAddress_, request().httpOperationLine, status, size, std::chrono::system_clock::now()));
}

}  // namespace tw
