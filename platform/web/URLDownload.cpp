/*
 * Downloads one http or https address with libcurl on a thread of its own and reports to a
 * delegate on the main loop. The curl callbacks collect headers and pass on body pieces, with the
 * response posted before the first piece and a finish or failure posted last. The thread and the
 * posted reports hold a common state object, so a report still waiting when the download is
 * destroyed finds its pointers cleared and does nothing. Cancelling sets a flag that the callbacks
 * poll, which makes curl give up.
 */
#include "platform/web/URLDownload.h"

#include <curl/curl.h>

#include <mutex>

#include "platform/RunLoop.h"
#include "platform/web/WebAddress.h"
#include "platform/web/WebFetch.h"

namespace tw::platform {

// What the loading thread and the main loop share: the delegate stays reachable only until cancel.
struct URLDownload::Shared {
    std::mutex mutex;  // guards delegate and owner
    URLDownloadDelegate* delegate = nullptr;
    URLDownload* owner = nullptr;
    // Atomic because the curl callbacks poll it without taking the mutex.
    std::atomic<bool> cancelled{false};

    // The closure holds self, so the state lives until the report has run, even if the download is
    // gone by then. Whether to report is decided when the closure runs, not when it is posted, so
    // cancel also silences reports already queued.
    void deliver(std::function<void(URLDownloadDelegate&, URLDownload&)> fn, const std::shared_ptr<Shared>& self) {
        RunLoop::main().post([self, fn = std::move(fn)] {
            URLDownloadDelegate* d;
            URLDownload* o;
            {
                std::lock_guard lock(self->mutex);
                d = self->delegate;
                o = self->owner;
            }
            // Called with the mutex released, since a delegate may call cancel from its report and
            // cancel takes the same mutex.
            if (d && o && !self->cancelled) fn(*d, *o);
        });
    }
};

namespace {

// Lives on the stack of run; curl's callbacks get a pointer to it and use it only during
// curl_easy_perform.
struct Transfer {
    std::shared_ptr<URLDownload::Shared> shared;
    CURL* curl = nullptr;
    std::string contentRange{};
    std::string etag{};
    std::string lastModified{};
    bool responded = false;

    void respond() {
        // Called for each piece of body and once more at the end, but only the first call reports.
        if (responded) return;
        responded = true;
        URLResponse r;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
        // Stays at -1 when the server gives no length, which is also what curl answers then.
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) r.expectedContentLength = length;
        char* effective = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) r.finalURL = effective;
        r.contentRange = contentRange;
        r.etag = etag;
        r.lastModified = lastModified;
        shared->deliver([r](URLDownloadDelegate& d, URLDownload& o) { d.downloadDidReceiveResponse(o, r); }, shared);
    }
};

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
    std::size_t a = 0;
    while (a < s.size() && s[a] == ' ') ++a;
    return s.substr(a);
}

// Curl passes one header line per call and treats any returned count other than the full size as
// an error, so ignored lines return the full size too.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string line(data, size * count);
    // Each response of a redirect chain starts with its status line: only the last one counts.
    if (line.rfind("HTTP/", 0) == 0) {
        t->contentRange.clear();
        t->etag.clear();
        t->lastModified.clear();
    }
    // The status line and the blank line ending the headers usually hold no colon and stop here.
    // Only the first colon splits, so a line 'ETag: "a:1"' gives the name "etag" and the value
    // '"a:1"'.
    const auto colon = line.find(':');
    if (colon == std::string::npos) return size * count;
    const std::string name = asciiLower(line.substr(0, colon));
    if (name == "content-range") t->contentRange = trimmed(line.substr(colon + 1));
    else if (name == "etag") t->etag = trimmed(line.substr(colon + 1));
    else if (name == "last-modified") t->lastModified = trimmed(line.substr(colon + 1));
    return size * count;
}

size_t onData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // Returning 0 for a piece that has bytes makes curl abort the transfer.
    if (t->shared->cancelled) return 0;
    t->respond();
    // Curl's buffer is valid only during this call, while the report runs later on the main loop,
    // so the bytes are copied.
    std::string bytes(data, size * count);
    t->shared->deliver(
        [bytes = std::move(bytes)](URLDownloadDelegate& d, URLDownload& o) { d.downloadDidReceiveData(o, bytes); },
        t->shared);
    return size * count;
}

// Curl calls this even while no data arrives, so a cancel also ends a stalled transfer; a non-zero
// answer aborts.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->shared->cancelled ? 1 : 0;
}

}  // namespace

URLDownload::URLDownload(std::string url, std::map<std::string, std::string> headers, URLDownloadDelegate* delegate,
                         int maxRedirects)
    : url_(std::move(url)), headers_(std::move(headers)), maxRedirects_(maxRedirects),
      shared_(std::make_shared<Shared>()) {
    shared_->delegate = delegate;
    shared_->owner = this;
}

URLDownload::~URLDownload() {
    // Cancel comes first so the join waits only until curl notices the flag. The join is needed
    // because run reads members of this object.
    cancel();
    if (thread_.joinable()) thread_.join();
}

void URLDownload::start() {
    // The thread stays joinable after run has returned, so a finished download is not started
    // again.
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { run(); });
}

void URLDownload::cancel() {
    // The flag is set before the lock is taken, so the transfer can begin to stop at once.
    shared_->cancelled = true;
    std::lock_guard lock(shared_->mutex);
    shared_->delegate = nullptr;
    shared_->owner = nullptr;
}

void URLDownload::run() {
    const std::string scheme = asciiLower(WebAddress::parse(url_).scheme);
    // Failures found on this thread go through deliver like all other reports, so the delegate
    // hears of them on the main loop.
    auto fail = [this](const std::string& text) {
        shared_->deliver([text](URLDownloadDelegate& d, URLDownload& o) { d.downloadDidFail(o, text); }, shared_);
    };
    if (scheme != "http" && scheme != "https") {
        fail(WebError::make(WebError::kUnsupportedURL, url_).localizedDescription);
        return;
    }
    static std::once_flag once;
    // The global setup must run once for the process, and several downloads may get here at the
    // same time on their own threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        fail(WebError::make(WebError::kNetworkConnectionLost, url_).localizedDescription);
        return;
    }
    CURL* h = curl.get();
    Transfer t{shared_, h};
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers_) list = curl_slist_append(list, (name + ": " + value).c_str());
    curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are held to the same schemes as the first address; one to another scheme ends as
    // an unsupported URL.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(maxRedirects_));
    // Keeps curl from using signals for its timeouts, which is not suited to a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Limits connecting to 20 seconds. There is no limit on the whole transfer, so a long download
    // goes on as long as data keeps coming.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 20L);
    // A transfer that stalls below 1 byte/s for 60 s is given up.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Mozilla/5.0 (Tidewater)");
    // Curl uses the list in place, so it is freed only after the transfer has ended.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    // Curl leaves the progress callback uncalled unless this is switched off.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    const CURLcode rc = curl_easy_perform(h);
    curl_slist_free_all(list);
    // Checked before the result, because a cancelled transfer comes back as a curl error that must
    // not be reported as a failure.
    if (shared_->cancelled) return;
    // Only transfer errors count here. A 404 comes back as CURLE_OK and reaches the delegate as a
    // response with that status, then a finish. A connection lost midway fails after the response
    // and some data were already posted.
    if (rc != CURLE_OK) {
        int code = WebError::kNetworkConnectionLost;
        switch (rc) {
            case CURLE_URL_MALFORMAT: code = WebError::kBadURL; break;
            case CURLE_UNSUPPORTED_PROTOCOL: code = WebError::kUnsupportedURL; break;
            case CURLE_COULDNT_RESOLVE_HOST: code = WebError::kCannotFindHost; break;
            case CURLE_COULDNT_CONNECT: code = WebError::kCannotConnectToHost; break;
            // Covers both the connect limit and the stall limit set above.
            case CURLE_OPERATION_TIMEDOUT: code = WebError::kTimedOut; break;
            case CURLE_SSL_CONNECT_ERROR:
            case CURLE_PEER_FAILED_VERIFICATION: code = WebError::kSecureConnectionFailed; break;
            case CURLE_TOO_MANY_REDIRECTS: code = WebError::kBadURL; break;
            default: break;
        }
        fail(WebError::make(code, url_).localizedDescription);
        return;
    }
    t.respond();  // a reply without a body still has its status
    shared_->deliver([](URLDownloadDelegate& d, URLDownload& o) { d.downloadDidFinish(o); }, shared_);
}

}  // namespace tw::platform
