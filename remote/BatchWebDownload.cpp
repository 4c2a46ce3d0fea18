#include "remote/BatchWebDownload.h"

#include <cstdio>
#include <filesystem>

#include "_SharedCode/KestrelWrenFiles.h"
#include "platform/Log.h"
#include "platform/WorkQueue.h"
#include "platform/ui/UIApplication.h"

namespace tw {

namespace fs = std::filesystem;
using platform::logLine;

namespace {

// "bytes START-END/TOTAL" or "bytes */TOTAL": the start (-1 for "*") and the total (-1 unknown).
bool parseContentRange(const std::string& header, int64_t* start, int64_t* total) {
    long long a = -1, b = -1, t = -1;
    char totalText[32] = {};
    if (std::sscanf(header.c_str(), "bytes %lld-%lld/%31s", &a, &b, totalText) == 3) {
    } else if (std::sscanf(header.c_str(), "bytes */%31s", totalText) == 1) {
        a = -1;
    } else {
        return false;
    }
    if (totalText[0] != '*') t = std::strtoll(totalText, nullptr, 10);
    *start = a;
    *total = t;
    return true;
}

void networkIndicator(bool shown) { platform::UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(shown); }

}  // namespace

BatchWebDownload::BatchWebDownload(BatchEngineReports& reports, int maxRedirects)
    : reports_(reports), maxRedirects_(maxRedirects) {}

BatchWebDownload::~BatchWebDownload() { shutDown(); }

void BatchWebDownload::start(int key, const std::string& url, const std::string& file, int64_t resumeAt) {
    key_ = key;
    url_ = url;
    path_ = file;
    resumeAt_ = resumeAt;
    if (resumeAt_ > 0) {
        std::error_code ec;
        const auto onDisk = fs::file_size(path_, ec);
        resumeAt_ = ec ? 0 : static_cast<int64_t>(onDisk);
    }
    request();
}

void BatchWebDownload::stop() {
    release();
    file_.close();
}

void BatchWebDownload::shutDown() {
    connection_.reset();
    file_.close();
    if (reaper_) reaper_->wait();
}

void BatchWebDownload::release() {
    if (!connection_) return;
    // No report comes after the cancel; the transfer's thread ends at its next check, joined on a
    // worker rather than here.
    connection_->cancel();
    std::shared_ptr<platform::URLDownload> gone(std::move(connection_));
    reaper_->async([gone]() mutable { gone.reset(); });
}

void BatchWebDownload::request() {
    const std::string range = "bytes=" + std::to_string(resumeAt_) + "-";
    logLine(range);
    finishOnEnd_ = false;
    file_.close();
    release();
    connection_ = std::make_unique<platform::URLDownload>(url_, std::map<std::string, std::string>{{"Range", range}},
                                                          this, maxRedirects_);
    connection_->start();
}

void BatchWebDownload::end() {
    file_.close();
    release();
    networkIndicator(false);
}

void BatchWebDownload::downloadDidReceiveResponse(platform::URLDownload&, const platform::URLResponse& response) {
    networkIndicator(true);
    const int key = key_;
    logLine("HTTP status " + std::to_string(response.status));
    int64_t rangeStart = -1, rangeTotal = -1;
    const bool hasRange = parseContentRange(response.contentRange, &rangeStart, &rangeTotal);
    int64_t total = response.expectedContentLength;
    if (response.status == 200) {
        // The whole file follows: what was there goes.
        resumeAt_ = 0;
        downloaded_ = 0;
        fs::create_directories(fs::path(path_).parent_path());
        file_.open(path_, DownloadFileWriter::Mode::Truncate);
    } else if (response.status == 206) {
        if (!hasRange || rangeStart != resumeAt_) {
            // Not the part asked for: the file starts again from zero.
            logLine("Content-Range " + response.contentRange + " does not continue at " + std::to_string(resumeAt_));
            resumeAt_ = 0;
            return request();
        }
        total = rangeTotal > 0 ? rangeTotal : resumeAt_ + std::max<int64_t>(0, response.expectedContentLength);
        downloaded_ = resumeAt_;
        fs::create_directories(fs::path(path_).parent_path());
        if (file_.open(path_, resumeAt_ == 0 ? DownloadFileWriter::Mode::Truncate : DownloadFileWriter::Mode::Existing))
            file_.seek(resumeAt_);
    } else if (response.status == 416 && hasRange && rangeTotal >= 0 && rangeTotal == sizeOfFileAtPath(path_)) {
        finishOnEnd_ = true;  // the file is already whole
        return;
    } else {
        end();
        return reports_.failed(key, "HTTP " + std::to_string(response.status));
    }
    if (!file_.isOpen() || !file_.error().empty()) {
        const std::string text = file_.failureText();
        end();
        return reports_.failed(key, text);
    }
    contentLength_ = total > 0 ? total : 0;
    if (contentLength_ > 0) reports_.sized(key, contentLength_, true);
}

void BatchWebDownload::downloadDidReceiveData(platform::URLDownload&, std::string_view bytes) {
    if (!file_.isOpen()) return;
    if (!file_.write(bytes)) {
        const int key = key_;
        const std::string text = file_.failureText();
        end();
        return reports_.failed(key, text);
    }
    downloaded_ += static_cast<int64_t>(bytes.size());
    if (contentLength_ > 0)
        reports_.progress(key_, downloaded_,
                          static_cast<float>(static_cast<double>(downloaded_) / static_cast<double>(contentLength_)));
}

void BatchWebDownload::downloadDidFinish(platform::URLDownload&) {
    const int key = key_;
    const bool wrote = file_.isOpen();
    const bool ok = wrote && file_.sync() && file_.close();
    const std::string text = file_.failureText();
    end();
    if (ok || finishOnEnd_) return reports_.done(key, "");
    reports_.failed(key, text);
}

void BatchWebDownload::downloadDidFail(platform::URLDownload&, const std::string& error) {
    const int key = key_;
    end();
    reports_.failed(key, error);
}

}  // namespace tw
