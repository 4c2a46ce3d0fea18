#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace tw::platform {

// A load that did not give a page, in the platform's terms (NSURLErrorDomain codes).
struct WebError {
    int code = 0;
    std::string domain = "NSURLErrorDomain";
    std::string localizedDescription;
    std::string failingURL;

    static constexpr int kBadURL = -1000;
    static constexpr int kTimedOut = -1001;
    static constexpr int kUnsupportedURL = -1002;
    static constexpr int kCannotFindHost = -1003;
    static constexpr int kCannotConnectToHost = -1004;
    static constexpr int kNetworkConnectionLost = -1005;
    static constexpr int kCancelled = -999;
    static constexpr int kSecureConnectionFailed = -1200;
    static constexpr int kFileDoesNotExist = -1100;
    static constexpr int kDataLengthExceedsMaximum = -1103;
    static constexpr int kHTTPTooManyRedirects = -1007;
    static constexpr int kFrameLoadInterrupted = 102;  // WebKitErrorDomain

    static WebError make(int code, const std::string& url);
};

struct WebFetchResult {
    bool ok = false;
    WebError error;
    std::string finalURL;  // after redirects
    long status = 0;       // HTTP status; 0 for files
    std::string contentType;
    std::string body;
    std::string redirectLocation;  // absolute; set when redirects are not followed and one came
};

struct WebFetchLimits {
    double connectTimeout = 20;
    double totalTimeout = 60;
    std::int64_t maxBytes = 32LL * 1024 * 1024;
    // Off: a redirect answer comes back as it is, with its target in redirectLocation.
    bool followRedirects = true;
    // ftp: addresses are fetched only when the caller asks for them.
    bool allowFTP = false;
};

// Fetches an http(s) address (redirects only to http(s)), an ftp address when the limits allow
// it, or reads a file: address. Blocking;
// run it on a worker. Returns early, cancelled, once `cancelled` becomes true.
WebFetchResult fetchWebAddress(const std::string& url, const std::atomic<bool>& cancelled,
                               const WebFetchLimits& limits = {});

// The local path a file: address names ("" when it is not one).
std::string filePathOfAddress(const std::string& url);
std::string fileAddressOfPath(const std::string& path);

}  // namespace tw::platform
