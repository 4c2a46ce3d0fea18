#pragma once

#include <cstdint>
#include <string>

namespace tw {

// The engines that run the queue's jobs.
enum class BatchEngine { none, ftp, sftp, web };

// The one way the queue's engines (FTP, SFTP, web) tell the runner about a job. Main thread: the
// engines' own delegate calls and reports are adapters that land here. A report for a key that is
// no longer queued changes nothing.
class BatchEngineReports {
public:
    virtual ~BatchEngineReports() = default;
    // The job this engine was given and has not reported back on; -1 when none. The adapters ask
    // it for the callbacks that name no job.
    virtual int jobOn(BatchEngine engine) const = 0;
    // How far the job got: a fraction (below 0 the bar hides) and a byte position (below 0 none).
    virtual void progress(int key, int64_t bytes, float percent) = 0;
    // The engine learnt the size of the job's file; stored: the job's row keeps it too (else
    // only the screen shows it until the job is loaded again).
    virtual void sized(int key, int64_t bytes, bool stored) = 0;
    // The engine writes the job's file from byte 0 from this copy on the server: its whole size
    // (0 unknown) and its validator (an ETag or a Last-Modified date; "" none) are the job's now,
    // stored with it, and a later resume continues only that copy.
    virtual void began(int key, int64_t total, const std::string& validator) = 0;
    // The local file the engine wrote for the job (a download's Saved Files copy; a web
    // download's file, which stays the job's from then on).
    virtual void wrote(int key, const std::string& file) = 0;
    // The web engine stopped writing the job's file and left it with this size and modification
    // time (nanoseconds), stored with the job: a resume continues the file only while it is still
    // so. Size -1: it is being written again.
    virtual void left(int key, int64_t size, int64_t time) = 0;
    // The engine finished the job (file: an upload's name, which stands for the job when the key
    // is below 0).
    virtual void done(int key, const std::string& file) = 0;
    // The job failed with this text; it stays queued, marked, until the person resumes.
    virtual void failed(int key, const std::string& error) = 0;
    // The job's transfer was cut; it stays queued and runs again.
    virtual void aborted(int key) = 0;
};

}  // namespace tw
