#include "remote/BatchWebDownload.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <utility>

#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/KestrelWrenFiles.h"
#include "platform/DocumentsDoor.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/WorkQueue.h"
#include "platform/ui/UIApplication.h"

namespace tw {

namespace fs = std::filesystem;
using platform::logLine;

namespace {

// "bytes START-END/TOTAL" or "bytes */TOTAL": the start and end (-1 for "*") and the total
// (-1 unknown).
bool parseContentRange(const std::string& header, int64_t* start, int64_t* last, int64_t* total) {
    long long a = -1, b = -1, t = -1;
    char totalText[32] = {};
    if (std::sscanf(header.c_str(), "bytes %lld-%lld/%31s", &a, &b, totalText) == 3) {
    } else if (std::sscanf(header.c_str(), "bytes */%31s", totalText) == 1) {
        a = b = -1;
    } else {
        return false;
    }
    if (totalText[0] != '*') t = std::strtoll(totalText, nullptr, 10);
    *start = a;
    *last = b;
    *total = t;
    return true;
}

// Beneath Documents, and never thrown: a folder that cannot be made fails the open after it,
// with its reason.
void makeFolderOf(const std::string& file) {
    const fs::path folder = fs::path(file).parent_path();
    platform::DocumentsDoor::containing(folder).makeFolders(folder);
}

// What names the server's copy of a reply: a strong ETag, else its Last-Modified date (a weak
// ETag never matches through If-Range).
std::string validatorOf(const platform::URLResponse& response) {
    if (!response.etag.empty() && response.etag.rfind("W/", 0) != 0) return response.etag;
    return response.lastModified;
}

// Does a reply name the copy the validator stands for? A reply without that kind of validator
// leaves it to If-Range.
bool sameCopy(const std::string& validator, const platform::URLResponse& response) {
    if (validator.empty()) return true;
    const std::string& given = validator.front() == '"' ? response.etag : response.lastModified;
    return given.empty() || given == validator;
}

// A stored validator goes into a request header: one that could end the line is no validator.
bool sendable(const std::string& validator) {
    for (unsigned char c : validator)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// A file's size and modification time in nanoseconds; size -1 when it cannot be read.
std::pair<int64_t, int64_t> fileStampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {-1, 0};
    return {static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void networkIndicator(bool shown) { platform::UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(shown); }

}  // namespace

BatchWebDownload::BatchWebDownload(BatchEngineReports& reports, int maxRedirects)
    : reports_(reports), maxRedirects_(maxRedirects) {}

BatchWebDownload::~BatchWebDownload() { shutDown(); }

void BatchWebDownload::start(int key, const std::string& url, const std::string& file, const Resume& resume) {
    key_ = key;
    url_ = url;
    path_ = file;
    resumeAt_ = resume.at;
    total_ = -1;
    validator_.clear();
    askedAfresh_ = false;
    leaveHeldCopy();
    if (resumeAt_ > 0) {
        // Another writer of the name meanwhile (a same-named download, a copy put in its place):
        // its bytes are no start of this file.
        const auto [size, time] = fileStampOf(path_);
        const bool recorded = resume.leftSize >= 0;
        const bool own = !recorded || (size == resume.leftSize && time == resume.leftTime);
        if (size >= 0 && !own) logLine("Web download's file was written by another, from byte 0: " + path_);
        resumeAt_ = own ? std::max<int64_t>(size, 0) : 0;
        // A run cut by a kill left no record: the file as found now is the job's, recorded before
        // anything else may write it, so that a run failing before its first byte still keeps one.
        if (!recorded && size >= 0) reports_.left(key_, size, time);
    }
    if (resumeAt_ > 0 && !sendable(resume.validator)) resumeAt_ = 0;
    if (resumeAt_ > 0) {
        total_ = resume.total > 0 ? resume.total : -1;
        validator_ = resume.validator;
    }
    request();
}

bool BatchWebDownload::leaveHeldCopy() {
    const std::string free = HeldLocalFiles::unheldPath(path_).string();
    if (free == path_) return false;
    logLine("Web download beside a held copy: " + free);
    // What it wrote at the held name is the holder's to read now.
    written_ = false;
    path_ = free;
    resumeAt_ = 0;
    total_ = -1;
    validator_.clear();
    reports_.wrote(key_, path_);
    return true;
}

void BatchWebDownload::stop() {
    release();
    closeFile();
}

void BatchWebDownload::closeFile() {
    file_.close();
    if (!std::exchange(written_, false)) return;
    const auto [size, time] = fileStampOf(path_);
    reports_.left(key_, size, time);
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
    std::map<std::string, std::string> headers{{"Range", range}};
    // The server sends the whole file instead when its copy is no longer the one recorded.
    if (resumeAt_ > 0 && !validator_.empty()) headers["If-Range"] = validator_;
    connection_ = std::make_unique<platform::URLDownload>(url_, std::move(headers), this, maxRedirects_);
    connection_->start();
}

void BatchWebDownload::end() {
    closeFile();
    release();
    networkIndicator(false);
}

void BatchWebDownload::fail(const std::string& text) {
    const int key = key_;
    end();
    reports_.failed(key, text);
}

void BatchWebDownload::unusableReply(const std::string& text) {
    logLine(text);
    if (resumeAt_ > 0 && !askedAfresh_) {
        askedAfresh_ = true;
        resumeAt_ = 0;
        total_ = -1;
        validator_.clear();
        return request();
    }
    fail(text);
}

void BatchWebDownload::downloadDidReceiveResponse(platform::URLDownload&, const platform::URLResponse& response) {
    networkIndicator(true);
    logLine("HTTP status " + std::to_string(response.status));
    int64_t rangeStart = -1, rangeLast = -1, rangeTotal = -1;
    const bool hasRange = parseContentRange(response.contentRange, &rangeStart, &rangeLast, &rangeTotal);
    // Taken up by an editor or an upload since the request went: a reply that continues it is
    // asked again from byte 0 for the free name.
    const int64_t askedAt = resumeAt_;
    if ((response.status == 200 || response.status == 206) && leaveHeldCopy() && response.status == 206 && askedAt > 0)
        return request();
    int64_t total = response.expectedContentLength;
    bool fromStart = false;  // the file is written again from byte 0, from the reply's copy
    if (response.status == 200) {
        // The whole file follows: what was there goes.
        resumeAt_ = 0;
        downloaded_ = 0;
        total_ = total >= 0 ? total : -1;
        fromStart = true;
        makeFolderOf(path_);
        file_.open(path_, DownloadFileWriter::Mode::Truncate);
    } else if (response.status == 206) {
        if (!hasRange || rangeStart != resumeAt_ || rangeLast < rangeStart ||
            (rangeTotal >= 0 && rangeLast >= rangeTotal))
            return unusableReply(L("The web server sent another part of the file than the one asked for.") + " (" +
                                 (hasRange ? response.contentRange : std::string("no Content-Range")) + ")");
        if (resumeAt_ == 0) {
            total_ = rangeTotal;
            fromStart = true;
        } else if ((total_ >= 0 && rangeTotal != total_) || !sameCopy(validator_, response)) {
            // Another size or another validator than the copy the bytes already here came from.
            return unusableReply(L("The file on the web server changed during the download."));
        }
        if (rangeTotal >= 0) total_ = rangeTotal;
        total = total_ >= 0 ? total_ : resumeAt_ + std::max<int64_t>(0, response.expectedContentLength);
        downloaded_ = resumeAt_;
        makeFolderOf(path_);
        if (file_.open(path_, resumeAt_ == 0 ? DownloadFileWriter::Mode::Truncate : DownloadFileWriter::Mode::Existing))
            file_.seek(resumeAt_);
    } else if (response.status == 416 && hasRange && rangeTotal >= 0 && rangeTotal == sizeOfFileAtPath(path_) &&
               (total_ < 0 || total_ == rangeTotal) && sameCopy(validator_, response)) {
        finishOnEnd_ = true;  // the file is already whole
        return;
    } else if (response.status == 416 && resumeAt_ > 0) {
        // Nothing left past the end of the file here: the server's copy is shorter than it was.
        return unusableReply("HTTP 416");
    } else {
        return fail("HTTP " + std::to_string(response.status));
    }
    if (!file_.isOpen() || !file_.error().empty()) return fail(file_.failureText());
    // Written again: until it stops, its length is all a resume has to go by.
    written_ = true;
    reports_.left(key_, -1, 0);
    // Recorded only once the file holds nothing of another copy.
    if (fromStart) {
        validator_ = validatorOf(response);
        reports_.began(key_, std::max<int64_t>(total_, 0), validator_);
    }
    replyStart_ = downloaded_;
    contentLength_ = total > 0 ? total : 0;
    if (contentLength_ > 0) reports_.sized(key_, contentLength_, true);
}

void BatchWebDownload::downloadDidReceiveData(platform::URLDownload&, std::string_view bytes) {
    if (!file_.isOpen()) return;
    if (total_ >= 0 && downloaded_ + static_cast<int64_t>(bytes.size()) > total_)
        return fail(L("The web server sent more than the size it gave for the file."));
    if (!file_.write(bytes)) return fail(file_.failureText());
    downloaded_ += static_cast<int64_t>(bytes.size());
    if (contentLength_ > 0)
        reports_.progress(key_, downloaded_,
                          static_cast<float>(static_cast<double>(downloaded_) / static_cast<double>(contentLength_)));
}

void BatchWebDownload::downloadDidFinish(platform::URLDownload&) {
    const int key = key_;
    if (finishOnEnd_) {
        end();
        return reports_.done(key, "");
    }
    const bool wrote = file_.isOpen();
    if (!(wrote && file_.sync() && file_.close())) return fail(file_.failureText());
    // Complete only once the file reaches the size the server gave; a reply without one is whole
    // at its end.
    if (total_ >= 0 && downloaded_ < total_) {
        if (downloaded_ == replyStart_) return fail(L("The web server stopped before the whole file arrived."));
        logLine("Short reply: " + std::to_string(downloaded_) + " of " + std::to_string(total_));
        resumeAt_ = downloaded_;
        return request();
    }
    written_ = false;  // whole: nothing left to resume
    end();
    reports_.done(key, "");
}

void BatchWebDownload::downloadDidFail(platform::URLDownload&, const std::string& error) {
    const int key = key_;
    end();
    reports_.failed(key, error);
}

}  // namespace tw
