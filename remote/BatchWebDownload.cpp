#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include <unistd.h>

#include "_SharedCode/KestrelWrenFiles.h"
#include "platform/Clock.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/ui/UIApplication.h"
#include "remote/BatchListView.h"

namespace tw {

namespace fs = std::filesystem;
using platform::logLine;

namespace {

double nowSeconds() {
    return std::chrono::duration<double>(platform::Clock::now().time_since_epoch()).count();
}

std::string format1(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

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

}  // namespace

// Progress

void BatchListView::updateBatchItemPK(int key, float progress, int64_t bytes) {
    {
        // A report still on its way when its job was deleted must not mark the job running again.
        std::lock_guard lock(lock_);
        if (!itemForPK(key)) return;
    }
    // Only the queue's own jobs count as running: the browser's reports do not move it.
    if (key == ftpJobPK_ || key == sftpJobPK_ || (httpConnection_ && key == httpDownloadPK_)) inProgressPK_ = key;
    if (fPaused_) return;
    std::unique_lock lock(lock_);
    auto job = itemForPK(key);
    if (!job) return;
    // The row's own bar moves: a reload would rebuild every row of a long queue.
    auto bar = job->progressBar.lock();
    if (progress < 0) {
        job->progress = -1;
        lastTimeUpdateStart_ = 0;
        if (bar) bar->setHidden(true);
    } else {
        job->progress = progress;
        if (bar) {
            if (auto label = job->messageLabel.lock()) label->setHidden(true);
            bar->setHidden(false);
            bar->setProgress(progress);
            bar->setNeedsDisplay();
        }
    }
    const double now = nowSeconds();
    bool showDetails = false;
    if (bytes > 0 && (now - lastTimeUpdateStart_ > timing_.saveOffset || job->start == 0)) {
        store_.saveStart(key, bytes);
        job->start = bytes;
        lastTimeUpdateStart_ = now;
    }
    if (job->lastTime > 0) {
        if (bytes > job->lastBytes && now - job->lastTime > timing_.speedSample) {
            titleSpeed_ = format1("%0.1f KB/Sec", static_cast<double>(bytes - job->lastBytes) / (now - job->lastTime) / 1024);
            int64_t total = 0;
            for (const auto& item : batchItemList_)
                if (item->errorMsg.empty()) total += item->filesize;
            titleSize_ = format1("%0.1f MB", static_cast<double>(total) / 1048576);
            titleDetails_ = titleSize_ + (!titleSize_.empty() && !titleSpeed_.empty() ? " @ " : "") + titleSpeed_;
            showDetails = true;
            job->lastTime = now;
            job->lastBytes = bytes;
        }
    } else {
        job->lastTime = now;
        job->lastBytes = bytes;
    }
    lock.unlock();
    if (showDetails) showTitleDetails(true);
}

void BatchListView::updateBatchItemObject(int batchPK, float progress, int64_t bytes) {
    updateBatchItemPK(batchPK, progress, bytes);
}

void BatchListView::updateFileSizeBatchItemObject(int batchPK, int64_t bytes) {
    std::lock_guard lock(lock_);
    if (auto job = itemForPK(batchPK)) job->filesize = bytes;
}

void BatchListView::updateSizeDisplay() {
    int64_t total = 0;
    bool anyRunnable = false;
    {
        std::lock_guard lock(lock_);
        for (const auto& item : batchItemList_) {
            total += item->filesize;
            anyRunnable = anyRunnable || item->errorMsg.empty();
        }
    }
    titleSize_ = format1("%0.1f MB", static_cast<double>(total) / 1048576);
    titleDetails_ = titleSize_ + (!titleSize_.empty() && !titleSpeed_.empty() ? "  " : "") + titleSpeed_;
    showTitleDetails(!fPaused_ && anyRunnable);
}

// Web downloads

void BatchListView::startWebDownload(const BatchItemPtr& job) {
    httpDownloadPK_ = job->primaryKey;
    inProgressPK_ = job->primaryKey;
    resumeAtLocation_ = job->start;
    didDownload_ = true;
    webURL_ = job->server;
    auto file = webDownloadFile(job->localpath, currentLocalRoots());
    if (!file) {
        job->errorMsg = L("The download's file is outside the application's folders.");
        inProgressPK_ = -1;
        reloadTable();
        return;
    }
    webFilePath_ = file->string();
    if (resumeAtLocation_ > 0) {
        std::error_code ec;
        const auto onDisk = fs::file_size(webFilePath_, ec);
        resumeAtLocation_ = ec ? 0 : static_cast<int64_t>(onDisk);
    }
    requestWebDownload();
}

void BatchListView::requestWebDownload() {
    const std::string range = "bytes=" + std::to_string(resumeAtLocation_) + "-";
    logLine(range);
    webFinishOnEnd_ = false;
    closeFile();
    httpConnection_ = std::make_unique<platform::URLDownload>(webURL_, std::map<std::string, std::string>{{"Range", range}},
                                                             this, timing_.maxRedirects);
    httpConnection_->start();
}

void BatchListView::closeFile() {
    webFile_.close();
}

void BatchListView::endWebDownload() {
    closeFile();
    httpConnection_.reset();
    platform::UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(false);
}

void BatchListView::downloadDidReceiveResponse(platform::URLDownload&, const platform::URLResponse& response) {
    platform::UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(true);
    const int key = httpDownloadPK_;
    logLine("HTTP status " + std::to_string(response.status));
    int64_t rangeStart = -1, rangeTotal = -1;
    const bool hasRange = parseContentRange(response.contentRange, &rangeStart, &rangeTotal);
    int64_t total = response.expectedContentLength;
    if (response.status == 200) {
        // The whole file follows: what was there goes.
        resumeAtLocation_ = 0;
        contentDownloaded_ = 0;
        fs::create_directories(fs::path(webFilePath_).parent_path());
        webFile_.open(webFilePath_, DownloadFileWriter::Mode::Truncate);
    } else if (response.status == 206) {
        if (!hasRange || rangeStart != resumeAtLocation_) {
            // Not the part asked for: the file starts again from zero.
            logLine("Content-Range " + response.contentRange + " does not continue at " + std::to_string(resumeAtLocation_));
            resumeAtLocation_ = 0;
            return requestWebDownload();
        }
        total = rangeTotal > 0 ? rangeTotal : resumeAtLocation_ + std::max<int64_t>(0, response.expectedContentLength);
        contentDownloaded_ = resumeAtLocation_;
        fs::create_directories(fs::path(webFilePath_).parent_path());
        if (webFile_.open(webFilePath_, resumeAtLocation_ == 0 ? DownloadFileWriter::Mode::Truncate
                                                                : DownloadFileWriter::Mode::Existing))
            webFile_.seek(resumeAtLocation_);
    } else if (response.status == 416 && hasRange && rangeTotal >= 0 && rangeTotal == sizeOfFileAtPath(webFilePath_)) {
        webFinishOnEnd_ = true;  // the file is already whole
        return;
    } else {
        endWebDownload();
        return errorBatchItemPK(key, "HTTP " + std::to_string(response.status));
    }
    if (!webFile_.isOpen() || !webFile_.error().empty()) {
        const std::string text = webFile_.failureText();
        endWebDownload();
        return errorBatchItemPK(key, text);
    }
    contentLength_ = total > 0 ? total : 0;
    bool learnt = false;
    {
        std::lock_guard lock(lock_);
        if (auto job = itemForPK(key); job && contentLength_ > 0 && job->filesize != contentLength_) {
            job->filesize = contentLength_;
            store_.saveSize(key, contentLength_);
            learnt = true;
        }
    }
    if (learnt) reloadTable();  // the row shows the size now known
}

void BatchListView::downloadDidReceiveData(platform::URLDownload&, std::string_view bytes) {
    if (!webFile_.isOpen()) return;
    if (!webFile_.write(bytes)) {
        const int key = httpDownloadPK_;
        const std::string text = webFile_.failureText();
        endWebDownload();
        return errorBatchItemPK(key, text);
    }
    contentDownloaded_ += static_cast<int64_t>(bytes.size());
    if (contentLength_ > 0)
        updateBatchItemPK(httpDownloadPK_,
                          static_cast<float>(static_cast<double>(contentDownloaded_) / static_cast<double>(contentLength_)),
                          contentDownloaded_);
}

void BatchListView::downloadDidFinish(platform::URLDownload&) {
    const int key = httpDownloadPK_;
    const bool wrote = webFile_.isOpen();
    const bool ok = wrote && webFile_.sync() && webFile_.close();
    const std::string text = webFile_.failureText();
    endWebDownload();
    if (ok || webFinishOnEnd_) return doneBatchItemPK(key);
    errorBatchItemPK(key, text);
}

void BatchListView::downloadDidFail(platform::URLDownload&, const std::string& error) {
    const int key = httpDownloadPK_;
    endWebDownload();
    errorBatchItemPK(key, error);
}

}  // namespace tw
