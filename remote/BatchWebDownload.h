#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/WorkQueue.h"
#include "platform/web/URLDownload.h"
#include "protocols/DownloadFileWriter.h"
#include "remote/BatchEngineReports.h"

namespace tw {

// The queue's web engine: one HTTP(S) download at a time into a local file, resumed with a Range
// request, reporting to the runner. Main thread (the URL loading callbacks arrive there).
class BatchWebDownload : public platform::URLDownloadDelegate {
public:
    BatchWebDownload(BatchEngineReports& reports, int maxRedirects);
    ~BatchWebDownload() override;
    BatchWebDownload(const BatchWebDownload&) = delete;
    BatchWebDownload& operator=(const BatchWebDownload&) = delete;

    // What the job recorded of its file: how far it got, and the server's copy it began from.
    struct Resume {
        int64_t at = 0;         // above 0: continue the file where it ends, when still there
        int64_t total = 0;      // the whole size that copy had; 0 unknown
        std::string validator;  // its ETag or Last-Modified; "" none
        // The file as the job last left it (size, modification time in nanoseconds); size -1 when
        // not recorded (a run cut before it stopped, or an older row): then its length counts.
        int64_t leftSize = -1;
        int64_t leftTime = 0;
    };
    // Downloads url into file (created with its folders). A resume continues only the job's own
    // bytes (the file still as the job left it) of the copy the job recorded: the server must give
    // the same total and agree through If-Range to the validator; otherwise the file is written
    // again from byte 0. A file another holds is never written: the download goes beside it, and
    // that name is the job's from then on (the runner hears of it).
    void start(int key, const std::string& url, const std::string& file, const Resume& resume);
    // A download runs exactly while busy.
    bool busy() const { return connection_ != nullptr; }
    int key() const { return key_; }
    // Ends the download without a report; its thread is joined on a worker, not here.
    void stop();
    // Ends the download and waits for its thread: the application is ending.
    void shutDown();

    void downloadDidReceiveResponse(platform::URLDownload& d, const platform::URLResponse& response) override;
    void downloadDidReceiveData(platform::URLDownload& d, std::string_view bytes) override;
    void downloadDidFinish(platform::URLDownload& d) override;
    void downloadDidFail(platform::URLDownload& d, const std::string& error) override;

private:
    void request();
    // Closes the file; one that was written is reported as the job leaves it.
    void closeFile();
    void end();
    // Ends the job with a told reason.
    void fail(const std::string& text);
    // A reply that does not continue the file where it was asked to: one fresh request from byte 0,
    // then a failure.
    void unusableReply(const std::string& text);
    // The copy an open editor or a queued upload holds keeps its bytes: the job's file becomes the
    // free name beside it, written from byte 0, and the runner hears of it. True when it moved.
    bool leaveHeldCopy();
    // Lets go of the connection without waiting for its thread on this one.
    void release();

    BatchEngineReports& reports_;
    int maxRedirects_;
    int key_ = -1;
    std::unique_ptr<platform::URLDownload> connection_;
    DownloadFileWriter file_;  // open once the reply says what to write
    std::string url_;
    std::string path_;
    int64_t resumeAt_ = 0;
    int64_t contentLength_ = 0;
    int64_t downloaded_ = 0;
    // The whole size of the server's copy the bytes on disk came from; -1 when not known.
    int64_t total_ = -1;
    std::string validator_;      // that copy's ETag or Last-Modified; "" none
    int64_t replyStart_ = 0;     // where the running reply's bytes go
    bool askedAfresh_ = false;   // the one request from byte 0 an unusable reply may cost
    bool finishOnEnd_ = false;  // a 416 for a file that is already whole
    bool written_ = false;      // the file took bytes since it was last reported left
    // Cancelled connections end here, off the main thread; waited for only when the application ends.
    std::unique_ptr<platform::WorkQueue> reaper_ = std::make_unique<platform::WorkQueue>(1);
};

}  // namespace tw
