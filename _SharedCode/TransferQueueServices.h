#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw {

class FTPConnection;
class SFTPWrapper;

// The kind of a queued job. The numbers are stored in the queue's database (its "action"
// column): they never change. A job for an SFTP connection takes the SFTP twin of its FTP code.
enum class TransferAction : int {
    FolderDownload = 1,            // a remote folder with everything in it
    Download = 2,                  // one file
    Upload = 3,
    MakeFolder = 6,                // a remote folder
    UploadUnlessSameSize = 10,     // skipped by the FTP engine when the server's copy has the local size
    WebDownload = 20,              // a web address over HTTP or HTTPS
    SFTPDownload = 30,
    SFTPUpload = 31,
    SFTPUploadUnlessSameSize = 32,
    SFTPFolderDownload = 33,
    SFTPMakeFolder = 34,
};

// One of several jobs queued at once for the same login (addBatchItemActions).
struct QueuedJob {
    TransferAction action = TransferAction::Download;
    std::string filename;
    std::string path;
    int64_t size = 0;
    std::string localpath;
    unsigned long nameEncoding = 0;  // as addListedBatchItemAction's
};

// What the protocol engines ask of the transfer queue (the batch list). The queue implements it
// and registers it at launch; until then (and in tests) the empty defaults answer.
class TransferQueueServices {
public:
    virtual ~TransferQueueServices() = default;

    // The key of a queued job with this action, name and remote folder for that login, or -1.
    // Called from worker threads: the queue guards its own state.
    virtual int alreadyExists(TransferAction action, const std::string& filename, const std::string& path, int64_t size,
                              const std::string& server, int port, const std::string& user,
                              const std::string& password) {
        return -1;
    }
    // Queues a job, or finds the same one already queued, and answers its key (-1: none). Called
    // from worker threads.
    virtual int addBatchItemAction(TransferAction action, const std::string& filename, const std::string& path,
                                   int64_t size, const std::string& server, int port, const std::string& user,
                                   const std::string& password, const std::string& protocol,
                                   const std::string& localpath, bool cleanWhenDone, bool kickstart) {
        return -1;
    }
    // The same for a job whose folders and name a listing brought in nameEncoding
    // (FTPListedNames::kListedUTF8: sent back in UTF-8 by whichever connection runs it).
    virtual int addListedBatchItemAction(unsigned long nameEncoding, TransferAction action, const std::string& filename,
                                         const std::string& path, int64_t size, const std::string& server, int port,
                                         const std::string& user, const std::string& password,
                                         const std::string& protocol, const std::string& localpath, bool cleanWhenDone,
                                         bool kickstart) {
        return addBatchItemAction(action, filename, path, size, server, port, user, password, protocol, localpath,
                                  cleanWhenDone, kickstart);
    }
    // Queues several jobs of one login in one go, neither cleaned when done nor started: a folder's
    // thousand files are one stored commit, not a thousand. Answers their keys in order (-1: none).
    // Called from worker threads.
    virtual std::vector<int> addBatchItemActions(const std::vector<QueuedJob>& jobs, const std::string& server,
                                                 int port, const std::string& user, const std::string& password,
                                                 const std::string& protocol) {
        std::vector<int> keys;
        for (const auto& job : jobs)
            keys.push_back(addBatchItemAction(job.action, job.filename, job.path, job.size, server, port, user,
                                              password, protocol, job.localpath, false, false));
        return keys;
    }
    // Queues a job for the login of a connection of the remote browser (an SFTP connection takes
    // the SFTP twin of the action). Main thread.
    virtual int addBatchItemAction(TransferAction action, const std::string& filename, const std::string& path,
                                   int64_t size, FTPConnection* connection, const std::string& localpath,
                                   bool cleanWhenDone, bool kickstart) {
        return -1;
    }
    virtual int addBatchItemAction(TransferAction action, const std::string& filename, const std::string& path,
                                   int64_t size, SFTPWrapper* connection, const std::string& localpath,
                                   bool cleanWhenDone, bool kickstart) {
        return -1;
    }
    // Unpauses the queue and starts the next job when none runs. Main thread.
    virtual void startAlwaysIfNoneInProgress() {}
    // The action of the job with this key; none when no job has it. Called from worker threads.
    virtual std::optional<TransferAction> actionForBatchItemPK(int batchPK) { return std::nullopt; }
    // An upload keeps the server's earlier file under the backup name. Before moving it there the
    // engine records so, stored before the call returns: a run of the job cut after the move (a
    // quit, a pause, a lost connection) leaves that backup alone when the job runs again, where
    // the name already holds this job's bytes. The record goes with the job. Any thread.
    virtual void batchItemMakesBackup(int batchPK) {}
    virtual bool batchItemMadeBackup(int batchPK) { return false; }
    // How far the job's transfer got: a fraction and a byte position. Main thread.
    virtual void updateBatchItemObject(int batchPK, float progress, int64_t bytes) {}
    // The engine learnt the size of the job's file. Main thread.
    virtual void updateFileSizeBatchItemObject(int batchPK, int64_t bytes) {}
    // A queued download's partial file as its stopped run left it: size and modification time in
    // nanoseconds; size -1 while a run writes it (a run cut by a kill leaves no record). Main thread.
    virtual void leftBatchItemObject(int batchPK, int64_t size, int64_t time) {}
    // A queued download's server copy as the server names its version (its MDTM time), kept with
    // the job: a resume goes on only from a part of that copy. Main thread.
    virtual void serverVersionBatchItemObject(int batchPK, const std::string& version) {}
    // The job's transfer was cut (the connection went down); the job stays queued. Main thread.
    virtual void abortBatchItemObject(int batchPK) {}
    // The engine finished the job with this key (fileName: an upload's file). Main thread.
    virtual void doneBatchItemObject(int batchPK, const std::string& fileName) {}
    // The local files queued jobs still need (a partial download they resume, an upload's
    // source), so that clean-ups spare them. Main thread.
    virtual std::vector<std::string> localFilesOfQueuedJobs() { return {}; }
    // The local files the queue's uploads (waiting, running or paused) are still to send: no
    // download may write them. Any thread.
    virtual std::vector<std::string> sourcesOfQueuedUploads() { return {}; }
};

// One use of the registered queue: while it lives, the queue it reached is not let go, so a
// worker still running as the application ends never calls into a destroyed queue. Keep it for
// the calls at hand only (a statement, a short block), never across a wait.
class TransferQueueCall {
public:
    TransferQueueCall();
    ~TransferQueueCall();
    TransferQueueCall(const TransferQueueCall&) = delete;
    TransferQueueCall& operator=(const TransferQueueCall&) = delete;
    TransferQueueServices* operator->() const { return services_; }
    TransferQueueServices& operator*() const { return *services_; }

private:
    TransferQueueServices* services_;
};

TransferQueueCall transferQueueServices();
// Registers the implementation (not owned); nullptr restores the empty defaults. Unregistering
// waits for the uses under way, so the queue may be destroyed right after it.
void setTransferQueueServices(TransferQueueServices* services);
// Is this the implementation registered now?
bool isTransferQueueServices(const TransferQueueServices* services);

}  // namespace tw
