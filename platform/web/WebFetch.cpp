/*
 * Loads a whole document into memory, from the disk for file addresses and through libcurl for the
 * others, and blocks until it is done. The scheme picks the path before any network work, and both
 * paths fill the same result, with either ok set or an error made from a code. During a transfer,
 * libcurl calls back into a small record on the caller's stack that gathers the body, enforces the
 * size limit and watches the cancel flag. The libcurl handle belongs to the thread and outlives a
 * load, so each load sets its options anew.
 */
#include "platform/web/WebFetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <system_error>
#include <filesystem>

#include "platform/FileIO.h"
#include "platform/web/WebAddress.h"

namespace tw::platform {
namespace {

// What the libcurl callbacks share with the fetch that started them. It owns nothing: body and
// flag belong to the fetch and its caller and must outlive curl_easy_perform.
struct Transfer {
    std::string* body;
    std::int64_t maxBytes;
    bool tooLarge = false;
    const std::atomic<bool>* cancelled;
};

size_t onData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    // Tested before appending, so the body never grows past the limit. Returning less than was
    // offered makes libcurl stop with a write error, and tooLarge keeps the real reason.
    if (static_cast<std::int64_t>(t->body->size() + n) > t->maxBytes) {
        t->tooLarge = true;
        return 0;
    }
    t->body->append(data, n);
    return n;
}

// A non-zero return makes libcurl abort the transfer. It is called regularly even while no data
// arrives, so a stalled load can be cancelled too.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->cancelled->load() ? 1 : 0;
}

// Codes without a case of their own count as a lost connection. A write error caused by the size
// limit must not get here, so the caller tests tooLarge first.
int errorForCurl(CURLcode code) {
    switch (code) {
        case CURLE_URL_MALFORMAT: return WebError::kBadURL;
        case CURLE_UNSUPPORTED_PROTOCOL: return WebError::kUnsupportedURL;
        case CURLE_COULDNT_RESOLVE_HOST: return WebError::kCannotFindHost;
        case CURLE_COULDNT_CONNECT: return WebError::kCannotConnectToHost;
        case CURLE_OPERATION_TIMEDOUT: return WebError::kTimedOut;
        case CURLE_ABORTED_BY_CALLBACK: return WebError::kCancelled;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION: return WebError::kSecureConnectionFailed;
        default: return WebError::kNetworkConnectionLost;
    }
}

WebFetchResult readFile(const std::string& url, const std::atomic<bool>& cancelled, const WebFetchLimits& limits) {
    WebFetchResult r;
    r.finalURL = url;
    std::string path = filePathOfAddress(url);
    std::error_code ec;
    // The error_code overload reports trouble as false instead of throwing, so an unreadable path
    // ends up as a missing file. Folders and devices are refused here as well.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
        r.error = WebError::make(WebError::kFileDoesNotExist, url);
        return r;
    }
    auto size = std::filesystem::file_size(path, ec);
    // ec is tested first because file_size gives no usable number when it fails. The size check
    // comes before the read, so an oversized file is not loaded just to be dropped.
    if (ec || static_cast<std::int64_t>(size) > limits.maxBytes) {
        r.error = WebError::make(ec ? WebError::kFileDoesNotExist : WebError::kDataLengthExceedsMaximum, url);
        return r;
    }
    // Checked again on the descriptor read: a pipe put in the file's place is refused, not waited on.
    auto bytes = readWholeFile(path);
    if (!bytes) {
        r.error = WebError::make(WebError::kFileDoesNotExist, url);
        return r;
    }
    r.body = std::move(*bytes);
    // The flag is looked at once, after the read. A cancelled result may therefore still carry a
    // body, and callers must go by ok.
    if (cancelled.load()) {
        r.error = WebError::make(WebError::kCancelled, url);
        return r;
    }
    // There is no server to name the type, so it comes from the extension in any case: "A.HTM" is
    // text/html. Other extensions leave it empty.
    std::string ext = asciiLower(std::filesystem::path(path).extension().string());
    r.contentType = ext == ".html" || ext == ".htm" ? "text/html" : ext == ".txt" ? "text/plain" : "";
    r.ok = true;
    return r;
}

}  // namespace

// The domain keeps its default, and the failing address is the one the caller asked for, not one
// reached by redirects.
WebError WebError::make(int code, const std::string& url) {
    WebError e;
    e.code = code;
    e.failingURL = url;
    switch (code) {
        case kBadURL: e.localizedDescription = "bad URL"; break;
        case kTimedOut: e.localizedDescription = "The request timed out."; break;
        case kUnsupportedURL: e.localizedDescription = "unsupported URL"; break;
        case kCannotFindHost: e.localizedDescription = "A server with the specified hostname could not be found."; break;
        case kCannotConnectToHost: e.localizedDescription = "Could not connect to the server."; break;
        case kCancelled: e.localizedDescription = "cancelled"; break;
        case kSecureConnectionFailed:
            e.localizedDescription = "An SSL error has occurred and a secure connection to the server cannot be made.";
            break;
        case kFileDoesNotExist: e.localizedDescription = "The requested URL was not found on this server."; break;
        case kDataLengthExceedsMaximum: e.localizedDescription = "The resource exceeds the maximum size."; break;
        case kHTTPTooManyRedirects: e.localizedDescription = "too many HTTP redirects"; break;
        default: e.localizedDescription = "The network connection was lost."; break;
    }
    return e;
}

std::string filePathOfAddress(const std::string& url) {
    WebAddress a = WebAddress::parse(url);
    if (asciiLower(a.scheme) != "file") return {};
    // A file address may name this machine by an empty host or "localhost"; any other host would
    // mean a file elsewhere.
    if (a.hasAuthority && !a.host.empty() && asciiLower(a.host) != "localhost") return {};
    std::string path = percentDecoded(a.path);
    // Decoding follows the split, so an escaped "#" stays in the path. A zero byte is refused
    // because system calls would end the path there and open another file.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return {};
    return path;
}

std::string fileAddressOfPath(const std::string& path) {
    std::string escaped;
    for (unsigned char c : path) {
        // These three are escaped first because percentEscapeAddress would keep them: "?" and "#"
        // would end the path, and a file named "a%41" would read back as "aA". It becomes
        // "a%2541", which the second pass leaves alone.
        if (c == '?' || c == '#' || c == '%') {
            static const char* kHex = "0123456789ABCDEF";
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 15];
        } else {
            escaped += static_cast<char>(c);
        }
    }
    return "file://" + percentEscapeAddress(escaped);
}

WebFetchResult fetchWebAddress(const std::string& url, const std::atomic<bool>& cancelled,
                               const WebFetchLimits& limits) {
    WebAddress address = WebAddress::parse(url);
    std::string scheme = asciiLower(address.scheme);
    if (scheme == "file") return readFile(url, cancelled, limits);
    WebFetchResult r;
    r.finalURL = url;
    bool ftp = scheme == "ftp" && limits.allowFTP;
    if (scheme != "http" && scheme != "https" && !ftp) {
        // With no scheme the address itself is bad; with an unknown one, or ftp when the limits do
        // not allow it, it is merely unsupported.
        r.error = WebError::make(address.scheme.empty() ? WebError::kBadURL : WebError::kUnsupportedURL, url);
        return r;
    }
    // Blanks and non-ASCII bytes are refused here, not repaired, so the caller escapes the address
    // beforehand.
    if (!address.isWellFormed()) {
        r.error = WebError::make(WebError::kBadURL, url);
        return r;
    }
    static std::once_flag once;
    // Global setup must be complete before the first handle exists, and several loader threads may
    // arrive here together.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // One handle per loader thread: reset between loads, it keeps its connections alive and its
    // resolved names, so a run of pages from one server skips the connect.
    thread_local std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(nullptr, curl_easy_cleanup);
    if (!curl) curl.reset(curl_easy_init());
    if (!curl) {
        r.error = WebError::make(WebError::kNetworkConnectionLost, url);
        return r;
    }
    // The handle keeps pointers to t and, through it, to r.body. They are used only inside
    // curl_easy_perform, and the next load resets the handle before it sets new ones.
    Transfer t{&r.body, limits.maxBytes, false, &cancelled};
    CURL* h = curl.get();
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, ftp ? "ftp" : "http,https");
    // Redirects have a list of their own, so a server cannot send the loader on to a file or ftp
    // address.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // a folder lists its names only, which the view shows as links
    if (ftp && !address.path.empty() && address.path.back() == '/') curl_easy_setopt(h, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, limits.followRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // Without this libcurl may use signals for its timeouts, which is unsafe in a process with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // The limits are in seconds and libcurl wants milliseconds: 20 becomes 20000. The total
    // timeout includes the time spent connecting.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout * 1000));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeout * 1000));
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Mozilla/5.0 (Tidewater)");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    // The progress callback is off by default; without this line the cancel flag would not be seen
    // during the transfer.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    CURLcode rc = curl_easy_perform(h);
    char* effective = nullptr;
    // These strings belong to the handle and last only until it is used again, so they are copied
    // into the result. They are read before the error check, so a failed load can still report its
    // last address and status.
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) r.finalURL = effective;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
    char* type = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) r.contentType = type;
    char* location = nullptr;
    if (!limits.followRedirects && curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        r.redirectLocation = location;
    if (rc != CURLE_OK) {
        r.body.clear();
        // Part of a page is not handed out. The size limit is tested first, since it surfaces as a
        // plain write error, and then the flag, since a cancelled load can also end with some
        // other code.
        int code = t.tooLarge ? WebError::kDataLengthExceedsMaximum
                   : cancelled.load() ? WebError::kCancelled
                                      : errorForCurl(rc);
        r.error = WebError::make(code, url);
        return r;
    }
    r.ok = true;  // an HTTP error status still gives the server's page, as a browser shows it
    return r;
}

}  // namespace tw::platform
