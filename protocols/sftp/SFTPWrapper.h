#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "protocols/DirItemInfo.h"
#include "protocols/FolderWalk.h"
#include "protocols/SavedFilesLayout.h"

struct ssh_session_struct;
struct sftp_session_struct;
struct ssh_key_struct;

namespace tw {

class SFTPWrapper;

// Receives what an SFTPWrapper reports, always on the main loop and in the order sent. Every
// callback is optional.
class SFTPWrapperDelegate {
public:
    virtual ~SFTPWrapperDelegate() = default;
    virtual void sftpConnectionConnectError(SFTPWrapper* c, const std::string& error) {}
    virtual void sftpConnectionLoginError(SFTPWrapper* c, const std::string& error) {}
    virtual void sftpConnectionSftpError(SFTPWrapper* c, const std::string& error) {}
    virtual void sftpConnectionConnectStatus(SFTPWrapper* c, const std::string& status) {}
    virtual void sftpConnectionProgress(SFTPWrapper* c, float fraction) {}
    virtual void sftpConnectionProgressDic(SFTPWrapper* c, double bytes, float percent) {}
    virtual void sftpConnectionGotDirectory(SFTPWrapper* c, const DirItemList& items) {}
    virtual void sftpConnectionDownloadedFile(SFTPWrapper* c, const std::string& localFile) {}
    virtual void sftpConnectionDownloadError(SFTPWrapper* c, const std::string& error) {}
    virtual void sftpConnectionUploadedFile(SFTPWrapper* c, const std::string& localFile) {}
    virtual void sftpConnectionUploadError(SFTPWrapper* c, const std::string& error) {}
    virtual void sftpConnectionDirError(SFTPWrapper* c, const std::string& error) {}
    virtual void sftpConnectionErrorStatus(SFTPWrapper* c, const std::string& error) {}
    virtual void sftpConnectionShouldRefreshDirectory(SFTPWrapper* c) {}
    virtual void sftpConnectionDone(SFTPWrapper* c) {}
};

// One SSH connection with SFTP. Every operation blocks: callers run them off the main loop, one
// operation at a time (the browser through runInTurn); reports go to the delegate on the main loop.
class SFTPWrapper : public std::enable_shared_from_this<SFTPWrapper> {
public:
    SFTPWrapper();
    ~SFTPWrapper();
    SFTPWrapper(const SFTPWrapper&) = delete;
    SFTPWrapper& operator=(const SFTPWrapper&) = delete;

    // Set-up and state
    void setDelegate(SFTPWrapperDelegate* delegate);  // not owned; main thread
    // The screens let go of this connection: what it still runs (a queued connect and listing)
    // reports nothing more to them, neither to a delegate nor as an error page. Main thread.
    void letGo();
    SFTPWrapperDelegate* delegate() const;
    void setServer(const std::string& address);  // host, host:port, host/folder, host:port/folder
    void reinit();
    void paused() { userPaused = true; }
    // The application is ending: no transfer of this connection starts or goes on from now on,
    // whatever begins after (a connect, an operation already posted). Any thread.
    void endTransfers() {
        transfersEnded_ = true;
        userPaused = true;
    }
    // The application is ending and waits for nothing a server or the network owes: as
    // endTransfers, and a call blocked on the server (a connect, a listing, a read) ends at once,
    // its session's socket shut down under it. From now on the connection reports nothing and
    // connects no more. Any thread.
    void cut();
    bool isConnected() const;
    bool isActive() const;
    bool isActiveExceptBatchDir() const;
    bool isAnythingPending() const;
    void closeActiveHandle();
    void clearBatch();
    std::string serverErrorMessage() const;
    std::string error(const std::string& text) const;
    std::string lastErrorText() const;
    // The folder the report being delivered is about: a listing, a listing error, or the error of
    // an operation in that folder; empty for a report about no folder. Main thread, set as it is
    // reported.
    const std::string& reportedFolder() const { return reportedFolder_; }

    // The browser's operations run on a worker of this connection, one at a time and in the order
    // asked; the caller never waits. A connection held by shared_ptr stays alive until the
    // operations asked of it have run; one owned otherwise waits for its running one as it goes.
    // Main thread.
    void runInTurn(std::function<void(SFTPWrapper&)> operation);
    // The application ends: every connection drops the operations not started yet and is cut
    // (the queue's too); answers once the running ones have ended. Main thread.
    static void endOperations();

    // Connection and listing
    bool connectToServer();
    bool getDirectory();
    bool getThisDirectory(const std::string& path);

    // File operations
    // local: the folder the queue's job names ("Files/..." relative to Documents), or "".
    // localFolder: the browser's local folder, read by the caller on the main thread when the
    // download was asked for (the operation itself runs on a thread of its own).
    bool setupToDownloadThisFile(const std::string& remote, const std::string& local, bool editWhenDone,
                                 const std::optional<std::string>& localFolder);
    bool downloadThisFile(const std::string& remote, const std::string& local, bool editWhenDone,
                          const std::optional<std::string>& localFolder);
    bool downloadFile();
    bool setupToUploadThisFile(const std::string& local, const std::string& remote);
    bool uploadThisFile(const std::string& local, const std::string& remote);
    bool uploadFile();
    bool createDirectory(const std::string& path);
    bool deleteDirectory(const std::string& path);
    bool deleteFile(const std::string& path);
    bool deleteFileBatch(std::deque<std::string> paths);
    bool renameFile(const std::map<std::string, std::string>& record);  // {"oldName", "newName"}
    bool renameFile(const std::string& oldPath, const std::string& newPath);
    struct PermissionRecord {
        std::string name;
        int permissions = 0;
    };
    bool changePermissions(const PermissionRecord& record);
    bool changePermissions(const std::string& path, int mode);
    bool changePermissionsBatch(std::deque<PermissionRecord> records);
    // localFolder: the Saved Files folder (relative to Documents) the tree is copied below.
    bool batchDirectoryDownload(const std::string& folder, const std::string& localFolder);
    bool nextBatchDirectory();
    std::string getSavedFilesPath();
    // Answer to the "Saved File Exists" question: 0 Cancel, 1 Replace, 2 Replace & Don't Ask Again.
    void alertViewClickedButtonAtIndex(int index);
    // Main thread, after a download meant for opening.
    void doneEditViewFile(const std::string& path);
    // The queue may hand this connection its next job as soon as it hears of the last one's end,
    // so a job's key is taken before anything about its end is posted.
    int takeBatchKey();
    void doneBatchItem(int pk);
    void doneBatchItem();

    // The browser's connection tells its screen of each login (main thread); set before connecting.
    std::function<void()> addRecentConnection;
    // The queue's pause as its folder walk hears it, on the walk's thread: once it says so the
    // walk lists no further folder and queues nothing more, and its job is neither done nor failed.
    std::function<bool()> walkPaused;

    // Fields readable and writable from outside
    std::string server, username, password;
    int port = 22;
    std::string dir = ".", userRootDir, lastOperationDir;
    std::string localFile, remoteFile, nextOperationData, nextOperationData2;
    int nextOperationNumber = 0;
    bool mainConnection = false, editWhenDone = false, replaceExisitingFile = false;
    std::atomic<bool> getDirectoryNext{false}, downloadFileNext{false}, uploadFileNext{false}, mkdirNext{false},
        rmdirNext{false}, rmfileNext{false}, renameNext{false}, chmodNext{false};
    std::atomic<int> batchPK{-1};
    std::atomic<bool> connecting{false}, userPaused{false}, active{false};
    std::atomic<double> connectedAt{0};
    std::string activeHandle;
    DirItemList currentDirectory;
    std::deque<std::string> fileBatch;
    std::deque<PermissionRecord> permissionBatch;
    bool hasFileBatch = false;  // a batch list exists, even an emptied one
    std::unique_ptr<std::deque<FolderWalkStep>> directoryBatch;
    std::string dirBatchRoot, localBatchRoot, dirBatchRelative;
    std::atomic<bool> gettingDirectoryBatch{false};
    bool errorSavedFileExists = false;  // the question is waiting for its answer
    // The partial file the last download left beside its target when it stopped (a pause, or a
    // disk that refused it); "" when it left none. Read only while no operation runs.
    std::string partialFileLeft;

    // Seconds of idle time after which a failure is taken for a dropped connection.
    static constexpr double kReconnectAfterSeconds = 60.0;
    // The client's time-outs: reaching the server and its key exchange, then every later wait
    // that the client bounds by the session's time-out.
    static constexpr double kConnectTimeoutSeconds = 12;
    static constexpr double kIdleTimeoutSeconds = 60;
    // Read requests kept in flight by a download.
    static constexpr int kReadsInFlight = 32;
    static constexpr uint32_t kChunk = 65536;
    // An upload waits for each write's reply: fewer, larger writes wait less. OpenSSH's server
    // takes messages of up to 256 KiB.
    static constexpr uint32_t kUploadChunk = 196608;

    // Shows the "Saved File Exists" question (main thread); the answer comes back through
    // alertViewClickedButtonAtIndex. Installed by the screens; unset, the download is cancelled.
    static std::function<void(SFTPWrapper*, const std::string& title, const std::string& message)> presentQuestion;

    // The debug log path of this connection.
    std::string debugLogPath() const;

    struct Impl;
    struct Operations;

private:
    std::string reportedFolder_;  // main thread only
    friend struct Impl;
    enum class KeyResult { none, loaded, error };
    KeyResult loadPrivateKey(ssh_key_struct** key);
    bool willRetryConnectBecauseOfTimeoutThenTask(std::atomic<bool>& flag);
    bool gotBatchDirectory();
    bool runPendingOperation();
    bool runPendingOperationNow();
    // A connect that failed ends the operation waiting for it: none runs at a later connect.
    void dropPendingOperations();
    bool busy() const;
    // The opening every file operation shares once it noted its arguments for a rerun: the
    // connection and busy test; then a transfer is marked active and unpaused, and the folder it
    // works in and its status text are set. An answer ends the operation (a connect that reruns
    // it, or a refusal); none means go on.
    std::optional<bool> startOperation(std::atomic<bool>& pendingFlag, const std::string& folder,
                                       const std::string& statusText, bool transfer = false);
    void releaseClient();
    void resetConnection();
    void status(const std::string& text);
    void post(std::function<void(SFTPWrapperDelegate*)> call);
    // A report about one folder: reportedFolder() names it while the delegate hears it.
    void postAbout(std::string folder, std::function<void(SFTPWrapperDelegate*)> call);
    // Runs on the main loop only while this object still exists.
    void postToSelf(std::function<void(SFTPWrapper*)> call);
    // The main connection's error page on the FTP tab.
    void showPageOnMain(const std::string& page);
    void progress(int64_t total, int64_t size);
    void setLastError(const std::string& text);
    void captureSftpError(const std::string& operation);
    // The session was closed under the last call (the server or the network went away): its
    // failure is no answer of the server's.
    bool sessionClosed() const;
    void refreshAndDone();

    enum class Core { ok, failed, retried };
    Core uploadFileCore(const std::string& remotePath, bool& paused);
    bool reportFailure(std::atomic<bool>& flag, const std::string& message);
    void askSavedFileExists();

    // Lifts a pause, unless the transfers have ended (read after the write, so an end that
    // comes in between still holds).
    void unpause() {
        userPaused = false;
        if (transfersEnded_) userPaused = true;
    }
    std::atomic<bool> transfersEnded_{false};
    std::atomic<bool> cut_{false};
    // Connects the session in short waits, so that a cut is heard at once; the whole connect keeps
    // the connect time-out. SSH_OK, or SSH_ERROR with the reason in errorText.
    int connectSession(std::string& errorText);
    // Keeps a duplicate of the connected session's socket for cut() to shut down: a shutdown
    // through it ends the blocked call, while the descriptor libssh polls stays libssh's to close.
    void keepSocketForCut();
    std::mutex cutMutex_;  // guards cutFd_
    int cutFd_ = -1;
    std::atomic<bool> afterOwnConnect_{false};  // the operation that asked for the connect runs now
    bool retryResult_ = false;  // what the reconnect that reran the failed operation answered
    SavedFilesDestination destination_;  // of the download set up last
    // File names on the wire: the character set "SFTPEncoding" names, else UTF-8 as they are.
    void readNameCharset();
    std::string wire(const std::string& path) const;
    std::string fromWire(const std::string& bytes) const;
    std::string nameCharset_;
    bool walkingBatch_ = false;
    bool keepWalk_ = false;  // a reconnect that reruns a listing of the walk keeps the walk
    // The folder walk is over (done, or failed with its error): the connection is free again.
    void endBatchWalk();
    // Where a folder of the walk really is on the server; "" when the server does not say.
    std::string realPlace(const std::string& folder);
    // A listing of the walk that failed while the connection stays: only that folder is left out.
    bool walkEntryFailed();
    FolderWalkStep walkStep_;  // the folder of the walk being listed
    std::string walkPlace_;    // where it really is
    FolderWalk walk_;          // what the walk met, for the job's result
    bool entryFailed_ = false;  // the last listing of the walk failed for its folder alone
    // The size of the file a link leads to (0 when it leads nowhere); none when it leads to a folder.
    std::optional<int64_t> linkedFileSize(const std::string& path);
    std::thread replaceThread_;  // the download after "Replace"; joined before the object goes
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<Operations> operations_;  // what runInTurn was asked
    // Read by the main thread (isConnected, isActive) while an operation sets them.
    std::atomic<ssh_session_struct*> session_{nullptr};
    std::atomic<sftp_session_struct*> sftp_{nullptr};
    mutable std::mutex stateMutex_;  // guards activeHandle, and directoryBatch as isActive reads it
    mutable std::mutex errorMutex_;  // guards lastError_
    std::string lastError_;
    struct DelegateSlot;
    std::shared_ptr<DelegateSlot> slot_;
};

// The character set of an "SFTPEncoding" value, "" for the client's default.
std::string sftpNameCharset(int setting);

// Three characters "rwx"/"-" of the low three bits.
std::string sftpPerm(int bits);

// One entry of an SFTP folder listing as the server described it.
struct SFTPEntry {
    std::string name;
    int64_t mtime = 0;  // seconds since 1970
    int64_t size = 0;
    bool isFolder = false;
    bool isLink = false;
    int permissions = 0;
    std::string owner;
};
// The list entry for it; links open as folders.
DirItemPtr makeSftpDirItem(const SFTPEntry& entry);
// Should the listing show it: a usable name (no "/" or NUL, not "." or ".."), and hidden
// entries only when asked.
bool sftpEntryListed(const DirItemInfo& item, bool showHidden);

}  // namespace tw
