#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace tw::platform {

class URLDownload;

// What the server answered before the body.
struct URLResponse {
    long status = 0;                     // HTTP status
    int64_t expectedContentLength = -1;  // -1 when unknown
    std::string contentRange;            // the Content-Range header, "" when absent
    std::string etag;                    // the ETag header, "" when absent
    std::string lastModified;            // the Last-Modified header, "" when absent
    std::string finalURL;                // after redirects
};

// Receives a download's events on the main loop, in order; none after cancel().
class URLDownloadDelegate {
public:
    virtual ~URLDownloadDelegate() = default;
    virtual void downloadDidReceiveResponse(URLDownload& download, const URLResponse& response) {}
    virtual void downloadDidReceiveData(URLDownload& download, std::string_view bytes) {}
    virtual void downloadDidFinish(URLDownload& download) {}
    virtual void downloadDidFail(URLDownload& download, const std::string& error) {}
};

// Streams an http(s) address with the platform's URL loading (certificates checked, redirects
// only to http(s) and bounded) on a thread of its own, reporting to the delegate on the main loop.
class URLDownload {
public:
    URLDownload(std::string url, std::map<std::string, std::string> headers, URLDownloadDelegate* delegate,
                int maxRedirects = 10);
    ~URLDownload();  // cancels and waits for the thread
    URLDownload(const URLDownload&) = delete;
    URLDownload& operator=(const URLDownload&) = delete;

    void start();
    void cancel();
    const std::string& url() const { return url_; }

    struct Shared;

private:
    void run();

    std::string url_;
    std::map<std::string, std::string> headers_;
    int maxRedirects_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace tw::platform
