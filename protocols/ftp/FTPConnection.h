#pragma once

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/RunLoop.h"
#include "protocols/DirItemInfo.h"
#include "protocols/DownloadFileWriter.h"
#include "protocols/FolderWalk.h"
#include "protocols/ListedFolders.h"
#include "protocols/SavedFilesLayout.h"
#include "protocols/ftp/FTPActiveDataListener.h"
#include "protocols/ftp/FTPCommandTable.h"
#include "protocols/ftp/FTPDataChannel.h"
#include "protocols/ftp/FTPDuplicateGuard.h"
#include "protocols/ftp/FTPListedNames.h"
#include "protocols/ftp/FTPEngineStates.h"
#include "protocols/ftp/FTPReplyAssembler.h"
#include "protocols/ftp/FTPTiming.h"
#include "protocols/ftp/FTPTransferLog.h"
#include "protocols/ftp/ModeZWindowGuard.h"

namespace tw {

namespace platform {
class NetStream;
class TLSClientContext;
struct TLSOutcome;
}  // namespace platform

class FTPConnection;
class FTPListingParser;
class RemoteBrowserView;
class zLibHelper;
struct QueuedJob;

// Receiver of an engine's progress and errors (the transfer queue). Calls arrive on the
// connection's thread.
class FTPConnectionDelegate {
public:
    virtual ~FTPConnectionDelegate() = default;
    virtual void ftpConnectionProgressPercent(FTPConnection* connection, float percent) {}
    // Answer true to take the error over: the engine then shows nothing itself.
    virtual bool ftpConnectionHandleError(FTPConnection* connection, const std::string& textOrPage) { return false; }
};

enum class FTPAlertKind { errorFatal, errorServer, replyServer, errorNoSSL, savedFileExists };

// An alert the engine wants shown; the answer comes back through alertViewClickedButtonAtIndex.
struct FTPAlert {
    FTPAlertKind kind = FTPAlertKind::errorFatal;
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
};

// What the engine asks of the FTP tab's screens after an alert was answered.
enum class FTPNavigation { popTopAnimated, popTop, popToRoot, pushHelp };

// The transfer queue's job an operation works for: its key, and the Saved Files folder it names
// (relative to Documents; "" lets the engine choose).
struct FTPQueueJob {
    int batchPK = -1;
    std::string saveToLocalFolder;
    // A download's server copy as MDTM named it when the job's partial file began; "" unknown.
    std::string serverVersion;
};

// The FTP/FTPS client: one control connection, at most one data connection, one operation at a
// time, driven by the server's replies on a thread of its own. Calls from other threads are
// performed on that thread; the queries read atomics.
class FTPConnection {
public:
    FTPConnection();
    ~FTPConnection();
    FTPConnection(const FTPConnection&) = delete;
    FTPConnection& operator=(const FTPConnection&) = delete;

    // Settings the owner fills in before connect (while the connection is idle).
    std::string serverAddress;
    std::string loginUser;
    std::string loginPass;
    bool mainConnection = false;
    bool warnIfNoSSL = false;
    bool skipSSL = false;
    bool sslProblems = false;
    // TLS from the first byte on any port, not only on 990.
    bool useImplicitTLS = false;
    FTPConnectionDelegate* delegate = nullptr;
    FTPTiming timing;

    // Hooks the screens above install; each runs on the main thread.
    std::function<void(const FTPAlert&)> showAlert;
    std::function<bool()> isConnectScreenOnTop;  // skipErrorAlerts
    std::function<void(FTPNavigation)> navigate;
    std::function<void()> addRecentConnection;
    std::function<void(const std::string&)> updateProgressText;
    std::function<void(float)> updateProgressMark;
    // Runs on the connection's thread when the login ends and nothing else is pending: where
    // the folder listing starts.
    std::function<void(FTPConnection&)> afterLogin;
    // A folder listing was handed on: its entries and the server's folder (main thread).
    std::function<void(const DirItemList&, const std::string& folder)> directoryListed;
    // A download reached its end: the temporary file, and the Saved Files copy or "" (main thread).
    std::function<void(const std::string& tempPath, const std::string& savedPath)> downloadFinished;

    // Folders and transfers: performed on the connection's thread, without waiting. When not
    // connected, they connect and run once logged in. Call them on the main thread: what they take
    // of the main thread's state (the browser's local folder) is read there, at the call.
    void changeDirectory(const std::string& folder);
    // The browser's download: it registers a queue job of its own.
    void downloadFile(const std::string& name, int64_t size, const std::string& fromFolder, bool head, bool tail,
                      int64_t resumeAt, bool justDownload = false);
    // The queue's download of its job: into the job's Saved Files folder, not opened.
    void downloadFile(const std::string& name, int64_t size, const std::string& fromFolder, int64_t resumeAt,
                      const FTPQueueJob& job);
    // Starts the queue's folder download: the next changeDirectory lists the folder named
    // rootName, and every file of its tree that is missing locally or differs in size is queued.
    void batchDirectoryDownload(const std::string& rootName, const FTPQueueJob& job);
    // Uploads a local file. resumeAt: the offset this job reached before it was cut; the server's
    // size of the name being stored decides where it really continues.
    void uploadFile(const std::string& name, const std::string& localPath, const std::string& toFolder,
                    bool skipRenaming, int64_t resumeAt);
    // The queue's upload of its job: nothing is registered, and its reports name that job.
    void uploadFile(const std::string& name, const std::string& localPath, const std::string& toFolder,
                    bool skipRenaming, int64_t resumeAt, const FTPQueueJob& job);
    // Uploads bytes held in memory (a picture taken on the device); no queue job is made for it.
    void uploadFile(const std::string& name, std::string data, const std::string& toFolder, bool skipRenaming);
    // How an editor opened from a login saves back: its protocol ("ftp" or "ftps") and port, taken
    // on the connection's thread when the file is handed over; the editor keeps them whatever
    // this object logs in to afterwards.
    struct EditorUpload {
        std::string protocol;
        std::string port;
    };
    // The browser sets it right after starting renames that move entries: list the folder again
    // when they end.
    // Reopens the text editor on the file whose editing was interrupted (main thread), saving back
    // the way the login that listed its folder does.
    void editPreviouslySavedFile(const EditorUpload& upload);
    // The folder toolbar once an operation is over, the busy one while another is asked or
    // under way (main thread).
    void showToolbarAfterOperation(RemoteBrowserView& browser);
    // The "Saved File Exists" question is on screen (any connection).
    static bool overwritePromptShowing() { return overwritePromptShowing_.load(); }
    // File operations on the server; the batch forms run their list one after the other and stop
    // at the first refusal.
    // reloadWhenDone: the folder is listed again when the renames end (set with the renames, so a
    // fast server cannot finish them before it is known).
    void renameFile(const std::string& from, const std::string& to, const std::string& inFolder,
                    bool reloadWhenDone = false);
    void renameFileBatch(const std::vector<std::pair<std::string, std::string>>& renames, const std::string& inFolder,
                         bool reloadWhenDone = false);
    // batchPK: the queue's job, when the queue makes the folder (its end goes to the queue).
    void makeDirectory(const std::string& name, const std::string& inFolder, int batchPK = -1);
    void deleteFile(const std::string& name, const std::string& inFolder, bool isFolder);
    void deleteFileBatch(const std::vector<std::string>& names, const std::string& inFolder, bool isFolder);
    // Deletes the files, then the folders, as one operation.
    void deleteFileBatch(const std::vector<std::string>& files, const std::vector<std::string>& folders,
                         const std::string& inFolder);
    void chmodFile(const std::string& name, const std::string& inFolder, const std::string& permissions);
    void chmodFileBatch(const std::vector<std::string>& names, const std::string& inFolder, const std::string& permissions);
    void doRawFTPCommand(const std::string& command, const std::string& inFolder);
    // An upload was completed on the server under its final name (main thread).
    std::function<void(const std::string& name)> uploadFinished;

    // Operations: performed on the connection's thread, without waiting.
    void connect();
    // Both let the screens go: whatever the connection was doing before says nothing more to
    // them (main thread); what is asked afterwards reports as usual.
    void reinit();
    void disconnectFromServer();
    // The same, with the browser left on screen (the application goes to the background): it gets
    // its folder toolbar back.
    void disconnectForBackground();
    void iPhoneIsLocking();
    void didReceiveMemoryWarning();
    void alertViewClickedButtonAtIndex(FTPAlertKind alert, int index);
    // Runs fn on the connection's thread and waits for it (tests, and owners that must read
    // engine state consistently).
    void performAndWait(const std::function<void()>& fn);

    // Queries, from any thread. An operation counts from the moment it is asked.
    bool isBusy() const { return task() != FTPTask::Idle || operationsAsked_.load() > 0; }
    bool isFileTransferInProgress() const { return isFileTransferTask(task()); }
    // The file a download was asked for and has not ended yet: its server, folder and name.
    struct CurrentDownload {
        std::string server;
        std::string folder;
        std::string file;
        bool operator==(const CurrentDownload&) const = default;
    };
    std::optional<CurrentDownload> currentDownload() const;
    // The file is the download under way or one asked and waiting for its turn.
    bool isDownloading(const CurrentDownload& download) const;
    bool isStreamConnected() const { return streamConnected_.load(); }
    bool isAnythingInProgress() const {
        return (isStreamConnected() && task() != FTPTask::Idle) || operationsAsked_.load() > 0;
    }
    bool fIsConnected() const { return isConnected_.load(); }
    bool fIsLoggedIn() const { return isLoggedIn_.load(); }
    bool didConnectOK() const { return didConnectOK_.load(); }
    void clearDidConnectOK() { didConnectOK_ = false; }
    std::string transferLog() const { return log_.text(); }
    // The operation under way (iTask).
    FTPTask task() const { return iTaskAtomic_.load(); }
    // The server's folder as its last PWD reply named it.
    std::string cwd() const;
    // The folder the connection lists first: the one it was asked to show, else its own
    // (connection's thread; empty before a login that names none: the login folder).
    std::string folderToShow() const { return initialCurrentDirectory.empty() ? cwd_ : initialCurrentDirectory; }
    // The host in use, without port or folder.
    std::string currentServerName() const;
    // The file being downloaded.
    std::string fileToDownload() const;
    // The queue's job this connection works for (-1: none).
    int batchPK() const { return batchPK_.load(); }
    // A listing showed UNIX permissions: the browser offers to change them.
    bool canDoChmod() const { return canDoChmod_.load(); }
    platform::RunLoop& loop();
    // The login's host and port as the queue records them (connection's thread).
    std::pair<std::string, int> queueLogin() const;
    // The login asked for explicit TLS (connection's thread).
    bool isSecureLogin() const { return fSecureLogin; }
    // How an editor opened from this login saves back (connection's thread).
    EditorUpload editorUpload() const;
    // How a listing of this connection brought the folders of the path and the name
    // (FTPListedNames::encodingOf; connection's thread).
    unsigned long listedNameEncoding(const std::string& folder, const std::string& name) const {
        return listedNames_.encodingOf(folder, name);
    }
    // A job's folders and name that a listing on another connection brought in that encoding:
    // they go back as listed (before the job's own operation is asked).
    void takeListedNames(const std::string& folder, const std::string& name, unsigned long encoding);

private:
    friend class FTPConnectionTestAccess;

    // Engine steps (connection's thread).
    void sendCommand(const std::string& argument = {});
    // Builds and writes the command of the state; false when nothing went out.
    bool writeCommand(const std::string& argument);
    void addToLog(const std::string& text);
    void addToLogFile(const std::string& text);
    void updateProgressMarkValue(float x);
    void setProgressText(const std::string& text);
    void setTask(FTPTask task);
    // The one place the state changes.
    void setState(FTPState next) { iState = next; }
    // The engine's copies other threads read (cwd(), currentServerName(), fileToDownload()).
    void setCwd(std::string folder);
    void setCurrentServerName(std::string host);
    void setFileToDownload(std::string name);

    // Browser updates after an operation (connection's thread; the browser is told on the main
    // thread): list the folder again when the browser shows it, or just restore its toolbar.
    void reloadDirectoryViewIfNeeded();
    void operationDoneUpdateView();
    // The browser on top gets its folder toolbar back, whatever folder it shows.
    void browserToolbarBack();

    // Failure reports (connection's thread): to the delegate, else alerts and pages.
    void updateViewWithFatalError(const std::string& text);
    void updateViewWithFileError(const std::string& page);
    // listedFolder: the folder whose listing failed; its alert is for that folder's browser only.
    void updateViewWithError(const std::string& text, bool popView, const std::string& listedFolder = {});
    void updateViewWithReply(const std::string& text);
    bool skipErrorAlerts() const;

    void initVariables();
    void doConnect();
    void connectToServer(const std::string& host, int port);
    // handBack: an operation the disconnect cuts ends (a queue job goes back to the queue). A
    // connect that carries the operation on passes false.
    void doDisconnect(bool handBack = true);
    // 0.5 s after a disconnect cut it: the queue job of the cut operation goes back to the queue
    // and the browser's download record ends, unless the same job was started again meanwhile.
    void handBackCutJob(FTPTask task, int pk, uint64_t starts, std::optional<CurrentDownload> download);
    void controlConnected(std::error_code ec);
    void readControl();
    void controlRead(std::error_code ec, std::string_view bytes);
    void doTasks(bool takeUnterminated);
    void doTaskItems();
    void sendCommandToStream(const std::string& command, FTPState stateWhenBuilt, bool isPassword, bool isRetry);
    void streamError(const std::string& what);
    void restartIdleTimer();
    void stopTimer(platform::RunLoop::TimerId& id);
    platform::RunLoop::TimerId startTimer(double seconds, std::function<void()> fn, bool repeats = false);
    void scheduleUnterminatedLine();
    // cwd from the PWD reply of an operation ("." when the server named none or refused).
    void takeWorkingFolderFromPWD();
    // An operation started while not logged in runs in folder once logged in (none: the address's).
    void keepFolderForLogin(const std::string& folder);
    void allCommandsDone();
    // The operation is over: task idle, state back at the start.
    void becomeIdle();
    // The server went away in the middle of an operation (connection's thread).
    void operationCutOff(FTPTask task);

    // Operations run one after another: one asked while another is under way (or while logging
    // in) waits for it, so that no command of one lands between two of another.
    // A download names its file: it counts as the connection's from the moment it is asked.
    struct WaitingOperation {
        std::function<void()> start;
        std::optional<CurrentDownload> download;
    };
    void ask(std::function<void()> start, std::optional<CurrentDownload> download = std::nullopt);  // any thread
    void runWhenFree(WaitingOperation operation);
    void startNextWaiting();
    void startNextWaitingSoon();
    // What was asked and has not started is not run (the person left, or was told of a failure).
    void dropWaitingOperations();
    bool engineFree() const { return !control_ || iTask == FTPTask::Idle; }

    // Login (FTPConnectionLogin.cpp)
    void doTaskLogin();
    void endOfLogin();
    void loginError();
    void oddWelcome();
    void reconnectWithoutTLS();
    void warnNoSSLAvailable();
    void didntConnect();

    // TLS (FTPConnectionTLS.cpp)
    void startImplicitTLS();
    void switchControlToTLS();
    void controlHandshakeDone(const platform::TLSOutcome& outcome);
    void doTaskLoginSecure();
    void kickSSL();
    void pbszConnectTimeout();
    void tlsFailed(const std::string& problem);
    void debugCertificateInfo();
    // Before an operation that needs a TLS data connection: logs in again, and runs the task
    // once logged in, when the server left no session to resume. True when it did.
    bool loginAgainForDataSession(FTPTask task, const std::string& folder);

    // Listing (FTPConnectionListing.cpp)
    void doChangeDirectory(const std::string& folder);
    void doTaskDir();
    void parseDirectoryListing(bool final);
    void updateViewWithDirectory();
    void startPendingOperation();
    bool queueFolderEntries();
    // The walk goes on with its next folder; false when it ended (done, or with its reason).
    bool nextWalkFolder();
    // Into the folder of walkStep_, once where a link leads is worked out (listing a folder that
    // tells first); false when it is left out.
    bool walkIntoStep();
    // A folder listed only to learn where a link leads, listed or refused: the walk goes on.
    bool learntListing(bool listed);
    // This listing's folders and links, under each path the folder is known by.
    void noteWalkListing(const std::string& place);
    // After a step of the walk: when it did not go on (it ended), the connection is idle.
    void walkGoesOn(bool goesOn);
    // The CWD or PWD reply of a folder of the walk, other than the walked one, or of a folder
    // listed to learn from: true when the walk went past it.
    bool walkLeavesOut(bool refused);
    // A download job for a file the walk met, unless it is queued or in Saved Files already.
    void walkFileJob(const std::string& name, const std::string& remoteFolder, const std::string& localFolder,
                     const std::string& listedSize, std::vector<QueuedJob>& jobs);
    void listingError();

    // Data connection and downloads (FTPConnectionTransfers.cpp)
    void requestDataConnection();
    bool takePassiveReply();
    // The reply to PASV or PORT: the data connection is on its way, PORT was asked for instead
    // of a refused PASV (wait for its reply), or the operation fails.
    enum class DataReply { Ready, Retrying, Refused };
    DataReply takeDataReply();
    bool listenForActiveData();
    void openDataConnection(uint16_t port);
    void startDataTimer();
    void dataConnected();
    void startDataFlow();  // once the transfer command is out on an open data connection
    void readData();
    void dataEnded();
    void completionReply();  // the transfer command's final positive reply
    void closeDataConnection();  // the socket, and the channel starts over
    void abortDataConnection();  // the same, dropping what was not sent yet
    void closeDataSocket();      // the socket only: the channel keeps where the transfer stands
    void transferDone();
    void startDownload(const std::string& name, int64_t size, const std::string& fromFolder, bool head, bool tail,
                       int64_t resumeAt, bool justDownload, SavedFilesDestination destination,
                       std::optional<FTPQueueJob> job);
    void doDownload();
    void doTaskDownload();
    void downloadError(const std::string& text);
    void downloadWriteFailed(bool midTransfer);
    void registerDownloadJob();
    bool askIfSavedFileExists();
    void savedFileExistsAnswered(int index);
    void checkDoneBatchDownload();
    void doneBatchItem(const std::string& fileName);
    // Reports that carry only values, to the queue and the application delegate: posted to the
    // main loop as they are, since none may be lost when the connection goes.
    void updateBatchProgress(float fraction, int64_t bytes);
    void updateBatchFileSize(int64_t bytes);
    // A queue job's partial file, being written (false) or as a stopped run left it (true).
    void reportQueuePartial(bool left);
    // The queue job's server copy as MDTM names it, kept with the job for its next resume.
    void reportQueueServerVersion(const std::string& version);
    void reportDoneToQueue(int pk, const std::string& fileName);
    void abortBatchItem(int pk);
    void reportActiveTransfer();
    void reportFinishedTransfer();
    // The downloaded file: copied into Saved Files when asked, then opened by its type (main thread).
    void doEditDownloadedFile(bool copied, const std::string& tempPath, const std::string& savedPath);
    // Runs fn on the main thread, unless the connection is gone by then: the one way back to the
    // main loop for everything that touches the connection, its owner's hooks or a screen.
    void onMain(std::function<void(FTPConnection&)> fn);
    void presentAlert(FTPAlert alert);
    // An error's alert or page, left out when the connect screen is on top (the person left the
    // browser). Asked on the main thread as it is shown: the browser a connect pushes is pushed
    // after the connect is asked, and a quick refusal must not find the screen still under it.
    // With listedFolder, left out too when the connection's browser on top shows another folder
    // (the person went back from the one that failed); that browser gets its toolbar back.
    void presentErrorAlert(FTPAlert alert, std::string listedFolder = {});
    void showErrorPage(const std::string& page);
    void finishDownload();
    void writeDownloadBuffer();
    std::string getSavedFilesPath();
    void startUpload(const std::string& toFolder, bool skipRenaming, int64_t jobOffset);
    void startFileUpload(const std::string& name, const std::string& localPath, const std::string& toFolder,
                         bool skipRenaming, int64_t resumeAt, std::optional<FTPQueueJob> job);
    void doUpload();
    void doTaskUpload();
    void pumpUpload();
    void reportUploadProgress();
    void watchUploadTail(const std::shared_ptr<platform::NetStream>& tail);
    void closeUploadTail();
    bool positionUploadReader(int64_t offset);
    // The next bytes of the upload's source (file or memory): 0 at its end, nullopt when unreadable.
    std::optional<std::size_t> readUploadSource(char* into, std::size_t room);
    bool skipUploadOfSameSize(int64_t serverSize);
    void renamingRefused();
    // The first of the renaming steps once the file is stored under the temporary name.
    FTPState firstBackupStep() const;
    void uploadComplete();
    void endEditRecordsOf(const std::string& uploadedPath);
    void uploadError(const std::string& text);

    // File operations (FTPConnectionFileOps.cpp)
    void startFileOperation(FTPTask task, const std::string& folder);
    void doFileOperation();
    void doTaskFileOperation();
    bool nextInBatch();
    void fileOperationDone();
    void fileOperationError();

    // Engine state: read and written on the connection's thread only, unless a comment says more.
    int currentPort = 21;
    std::string initialCurrentDirectory;
    FTPTask iTask = FTPTask::Idle;
    FTPState iState = FTPState::Start;
    int iReplyCode = 0;
    std::string replyText;
    int iServerType = 0;
    bool welcomeComplete = false;
    bool fDisconnectWhenDone = false;
    bool fSecureLogin = false;
    bool fSecureData = false;
    bool implicitSSL = false;
    bool maximumCompatability = false;
    bool canDoUTF8 = false;
    bool utf8Safe = false;
    bool useModeZ = false;
    bool modeZ = false;
    bool forcePORT = false;
    bool useRenames = true;
    bool skipRenames = false;
    int pasvIPPrefix = 0;
    FTPCommandInputs operation;  // names and offsets of the operation under way
    DirItemList currentDirectory;
    // Folders and links of this listing left out of it for their hidden names: a folder walk
    // still places links by them.
    DirItemList hiddenFolders_;
    std::string directoryToGetList;
    bool replaceExisting = false;
    bool justDownload = false;
    bool reloadDirWhenDone = false;
    bool downloadHead = false;
    bool downloadTail = false;
    std::string fromFolderDownload;
    std::unique_ptr<zLibHelper> zlibHelp;
    // Written on the connection's thread under publishedMutex_ and read there without it; other
    // threads read them through their getters.
    mutable std::mutex publishedMutex_;  // guards cwd_, currentServerName_, fileToDownload_
    std::string cwd_;
    std::string currentServerName_;
    std::string fileToDownload_;
    std::atomic<int> batchPK_{-1};
    std::atomic<bool> canDoChmod_{false};
    std::atomic<FTPTask> iTaskAtomic_{FTPTask::Idle};

    std::vector<std::string> fileBatch_;
    std::vector<std::string> folderBatch_;  // deleted as folders once fileBatch_ is done
    std::vector<std::pair<std::string, std::string>> renameBatch_;
    std::string fileOperationFolder_;
    // Folder download: folders still to list, first in first out.
    std::optional<std::deque<FolderWalkStep>> directoryBatch_;
    FolderWalkStep walkStep_;  // the folder being listed; its local is directoryBatchCurRoot_
    FolderWalk walk_;          // what the walk met, for the job's result
    ListedFolders walkPlaces_;  // what the walk's listings showed, to tell where links lead
    std::optional<std::string> walkLearning_;  // a folder being listed only for that
    int walkLearnings_ = 0;                    // such listings for the link of walkStep_
    std::string directoryBatchCurRoot_;
    int directoryBatchRefused_ = 0;  // entries whose place in Saved Files would lead outside
    std::string currentLocalFolderBatch_;

    FTPDataChannel channel_;  // where the data connection and its transfer stand
    std::shared_ptr<platform::NetStream> data_;
    uint64_t dataGeneration_ = 0;
    std::unique_ptr<FTPActiveDataListener> portListener_;
    std::string dataBuffer_;
    std::unique_ptr<FTPListingParser> parser_;
    int currentYear_ = 1970;
    FTPTask pendingTask_ = FTPTask::Idle;  // what to start once logged in
    bool folderForLoginGiven_ = false;  // initialCurrentDirectory is the pending operation's own
    int iDirectoryLines_ = 0;
    // Download state
    SavedFilesDestination destination_;  // where its Saved Files copy goes, fixed when it was asked for
    std::string downloadTempPath_;
    int64_t fileDownloadSize_ = 0;
    int64_t resumeDownloadAt_ = 0;
    int64_t bytesReceived_ = 0;
    int64_t serverSize_ = -1;
    float batchProgress_ = 0;
    DownloadFileWriter downloadFile_;
    bool headOpened_ = false;
    bool loggedInAgainForSession_ = false;  // the running operation already logged in again for a ticket
    // Upload state
    std::string filePathToUpload_;
    std::FILE* uploadStream_ = nullptr;
    bool uploadFromMemory_ = false;
    std::string dataToWrite_;           // a memory upload, kept whole so a retry starts over
    std::size_t dataToWriteOffset_ = 0;
    int64_t uploadJobOffset_ = 0;
    // The final name's SIZE answered that nothing is there: the backup left there is kept.
    bool finalNameMissing_ = false;
    int64_t iBytesTotal_ = 0;
    int64_t iBytesProcessed_ = 0;
    int64_t resumeUploadAt_ = 0;
    int64_t bytesSaved_ = 0;
    bool uploadDataSent_ = false;   // the whole source has been read
    int uploadWritesInFlight_ = 0;  // two writes in flight: the next chunk is read while one goes out
    int64_t uploadWireBytes_ = 0;     // bytes handed to the data connection in this run
    int64_t uploadWireInFlight_ = 0;  // of those, still in writes not yet done
    int64_t uploadBehindPeer_ = -1;   // what the server had not acknowledged at the last look
    // The data connection after the last byte went, until the STOR reply: what it still holds
    // shows how far the server is.
    std::shared_ptr<platform::NetStream> uploadTail_;
    ModeZWindowGuard modeZGuard_;  // the compressed stream within what one read of the server takes

    static std::atomic<bool> overwritePromptShowing_;
    bool downloadJobWasNew_ = false;
    std::shared_ptr<FTPConnection*> self_ = std::make_shared<FTPConnection*>(this);  // emptied when destroyed
    // The screens' hold on the connection: bumped on the main thread when they let go, taken up
    // by the connection's thread once it has dropped what came before. A report made under an
    // older hold is not shown.
    std::atomic<uint64_t> screensHold_{0};
    std::atomic<uint64_t> loopHold_{0};
    void letScreensGo(std::function<void()> then);

    std::unique_ptr<platform::LoopThread> thread_;
    std::unique_ptr<platform::TLSClientContext> tls_;  // made by tlsContext() when first needed
    platform::TLSClientContext& tlsContext();
    std::shared_ptr<platform::NetStream> control_;
    uint64_t generation_ = 0;  // bumped at every connect and disconnect
    // The generation on which the server's working folder was last confirmed to be cwd_ (by PWD)
    // and its transfer type set to binary; a later connection, a CWD or a raw command forgets it.
    static constexpr uint64_t kNotKnown = ~uint64_t{0};
    uint64_t folderKnownOn_ = kNotKnown;
    uint64_t binaryKnownOn_ = kNotKnown;
    void noteSessionCommand(FTPState built, const std::string& line);
    // The folder a login starts in, learnt from the session's first PWD ("" until then). A queue
    // job's relative folder (the browser's address folder before its first listing) is taken from
    // there, as the browser takes it, not from wherever the previous job left the connection.
    std::string loginFolder_;
    uint64_t folderMovesOn_ = kNotKnown;  // the generation whose folder moves are counted
    int folderMoves_ = 0;                  // CWD, CDUP and raw commands since that connect
    std::string firstFolderMove_;          // the first CWD's folder
    void learnLoginFolder(const std::string& pwd);
    std::string fromLoginFolder(const std::string& folder) const;
    FTPState downloadStateAfterFolder() const;
    FTPReplyAssembler assembler_;
    FTPDuplicateGuard guard_;
    FTPListedNames listedNames_;  // what the listings brought in UTF-8 (connection's thread)
    FTPTransferLog log_;
    bool readPaused_ = false;       // the control connection is being switched to TLS
    bool tlsUpgradePending_ = false;

    platform::RunLoop::TimerId connectTimer_ = 0;
    platform::RunLoop::TimerId welcomeTimer_ = 0;
    platform::RunLoop::TimerId inactiveTimer_ = 0;
    platform::RunLoop::TimerId sslHelperTimer_ = 0;
    platform::RunLoop::TimerId pbszConnectTimer_ = 0;
    platform::RunLoop::TimerId dataConnectTimer_ = 0;
    platform::RunLoop::TimerId unterminatedTimer_ = 0;

    std::deque<WaitingOperation> waiting_;  // operations asked while another was under way
    uint64_t operationStarts_ = 0;  // every operation started from waiting_
    bool jobHandedBack_ = false;    // the last disconnect cut a queue job that goes back to the queue
    // Asked and not yet started: counted until the start has set its task (read from any thread).
    std::atomic<int> operationsAsked_{0};

    std::atomic<bool> streamConnected_{false};
    std::atomic<bool> isConnected_{false};
    std::atomic<bool> isLoggedIn_{false};
    std::atomic<bool> didConnectOK_{false};
    mutable std::mutex currentDownloadMutex_;  // guards currentDownload_ and askedDownloads_
    std::optional<CurrentDownload> currentDownload_;
    std::vector<CurrentDownload> askedDownloads_;  // browser downloads asked and not yet started
    std::string askedServer() const;              // the server a download asked now is from (any thread)
    void forgetAskedDownload(const std::optional<CurrentDownload>& download);
    bool browserDownload_ = false;  // the download under way is the browser's, not a queue job's
    std::string jobServerVersion_;  // the queue job's server copy its partial file began from
    void setCurrentDownload(std::optional<CurrentDownload> download);
    // Ends the record only while it still names that download: a later one keeps its own.
    void endCurrentDownload(const std::optional<CurrentDownload>& download);
};

}  // namespace tw
