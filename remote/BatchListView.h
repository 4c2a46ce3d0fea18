#pragma once

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "_SharedCode/TransferQueueServices.h"
#include "platform/RunLoop.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"
#include "platform/web/URLDownload.h"
#include "protocols/DownloadFileWriter.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/sftp/SFTPWrapper.h"
#include "remote/BatchConnections.h"
#include "remote/BatchItem.h"
#include "remote/BatchJobRules.h"
#include "remote/BatchJobStore.h"
#include "remote/LocalPathSuffixes.h"

namespace tw {

// The queue's intervals, with their defaults; network tests shrink them.
struct BatchTiming {
    double firstStart = 1;     // after creation, the first start
    double firstKick = 15;     // after creation, the first periodic check
    double kick = 10;          // the periodic check
    double restart = 1;        // after an error, an abort or a kick
    double saveOffset = 10;    // the resume offset is written at most this often
    double speedSample = 1;    // the speed is sampled at most this often
    int maxRedirects = 10;     // a web download follows at most this many
};

// The persistent transfer queue: every download, upload, remote folder and web download the user
// asks for is a job here, stored as a batchlist row so that it survives restarts and kills, and
// run one at a time on the queue's own connections. Main thread, except the TransferQueueServices
// calls the engines make from their threads, which take the queue's lock.
class BatchListView : public platform::UIViewController,
                      public TransferQueueServices,
                      public FTPConnectionDelegate,
                      public SFTPWrapperDelegate,
                      public platform::UITableViewDataSource,
                      public platform::UITableViewDelegate,
                      public platform::URLDownloadDelegate {
public:
    explicit BatchListView(BatchTiming timing = {});
    ~BatchListView() override;
    // The application is going: no job starts again and the connections stop now, even if
    // something still holds this screen.
    void shutDown();

    // Creation: loads the saved jobs, schedules the first start and the periodic check.
    void viewDidLoad() override;
    void loadDatabaseData();

    // Adding and finding (any thread)
    // Off the connection's own thread the job is added once the connection's login has come
    // back from that thread (in the order asked): the answer is then 0, the key not known yet.
    int addBatchItemAction(TransferAction action, const std::string& filename, const std::string& path, int64_t size,
                           FTPConnection* connection, const std::string& localpath, bool cleanWhenDone, bool kickstart);
    int addBatchItemAction(TransferAction action, const std::string& filename, const std::string& path, int64_t size,
                           SFTPWrapper* connection, const std::string& localpath, bool cleanWhenDone, bool kickstart);
    int addBatchItemAction(TransferAction action, const std::string& filename, const std::string& path, int64_t size,
                           const std::string& server, int port, const std::string& user, const std::string& password,
                           const std::string& protocol, const std::string& localpath, bool cleanWhenDone,
                           bool kickstart) override;
    int alreadyExists(TransferAction action, const std::string& filename, const std::string& path, int64_t size,
                      const std::string& server, int port, const std::string& user,
                      const std::string& password) override;
    bool isInProgress(const std::string& localPath);
    // The jobs' local paths taken once, under the lock, for a listing that asks about every entry.
    LocalPathSuffixes inProgressPaths();
    bool isAnythingTransferring();

    // TransferQueueServices (engines)
    std::vector<int> addBatchItemActions(const std::vector<QueuedJob>& jobs, const std::string& server, int port,
                                         const std::string& user, const std::string& password,
                                         const std::string& protocol) override;
    std::optional<TransferAction> actionForBatchItemPK(int batchPK) override;
    void updateBatchItemObject(int batchPK, float progress, int64_t bytes) override;
    void updateFileSizeBatchItemObject(int batchPK, int64_t bytes) override;
    void abortBatchItemObject(int batchPK) override;
    void doneBatchItemObject(int batchPK, const std::string& fileName) override;

    // Runner (main thread)
    void startIfNoneInProgress();
    void startAlwaysIfNoneInProgress();
    void doNextBatchItem();
    void doneBatchItemPK(int key);
    void abortBatchItemPK(int key);
    void errorBatchItemPK(int key, const std::string& error);
    void stopBatchItemPK(int key, bool disconnectFTP);
    void resetErrorMsgs();
    void clickedPause();
    void clickedResume();
    void notifyTransfersDone();

    // Background (the application delegate)
    void enterBackground();
    void resumeFromBackground();
    void doneInBackground();
    double backgroundTimeLeft() const;
    bool runningInTheBackground() const { return runningInTheBackground_; }

    // Progress (main thread)
    void updateBatchItemPK(int key, float progress, int64_t bytes);
    void updateSizeDisplay();

    // Connection callbacks
    bool ftpConnectionHandleError(FTPConnection* connection, const std::string& textOrPage) override;
    void sftpConnectionDownloadedFile(SFTPWrapper* c, const std::string& localFile) override;
    void sftpConnectionUploadedFile(SFTPWrapper* c, const std::string& localFile) override;
    void sftpConnectionProgressDic(SFTPWrapper* c, double bytes, float percent) override;
    void sftpConnectionDownloadError(SFTPWrapper* c, const std::string& error) override;
    void sftpConnectionUploadError(SFTPWrapper* c, const std::string& error) override;
    void sftpConnectionConnectError(SFTPWrapper* c, const std::string& error) override;
    void sftpConnectionLoginError(SFTPWrapper* c, const std::string& error) override;
    void sftpConnectionSftpError(SFTPWrapper* c, const std::string& error) override;
    void sftpConnectionDirError(SFTPWrapper* c, const std::string& error) override;
    void sftpConnectionErrorStatus(SFTPWrapper* c, const std::string& error) override;
    void sftpConnectionShouldRefreshDirectory(SFTPWrapper* c) override;

    // Web downloads (URL loading callbacks, main thread)
    void downloadDidReceiveResponse(platform::URLDownload& d, const platform::URLResponse& response) override;
    void downloadDidReceiveData(platform::URLDownload& d, std::string_view bytes) override;
    void downloadDidFinish(platform::URLDownload& d) override;
    void downloadDidFail(platform::URLDownload& d, const std::string& error) override;

    // Screen (main thread)
    void viewWillAppear(bool animated) override;
    void setEditing(bool editing, bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    void didRotateFromInterfaceOrientation(int fromOrientation) override;
    // The Transfers tab's badge and the delegate's badge text, from the jobs now queued.
    void badge();
    void clickEdit();
    void clickDeleteAll();
    bool editMode() const { return fEditMode_; }
    platform::UITableView* tableView() const { return table_.get(); }
    const std::shared_ptr<platform::UIView>& myTitleView() const { return myTitleView_; }

    // Table
    int numberOfRowsInSection(platform::UITableView* table, int section) override;
    platform::UITableViewCellPtr cellForRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    bool canMoveRowAtIndexPath(platform::UITableView*, platform::NSIndexPath) override { return true; }
    void commitEditingStyle(platform::UITableView* table, platform::UITableViewCellEditingStyle style,
                            platform::NSIndexPath path) override;
    void moveRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath from, platform::NSIndexPath to) override;
    std::optional<platform::NSIndexPath> willSelectRowAtIndexPath(platform::UITableView* table,
                                                                  platform::NSIndexPath path) override;

    // State, for the screen and for tests (main thread)
    BatchItemList batchItems() const;
    int inProgressPK() const { return inProgressPK_; }
    bool isPaused() const { return fPaused_; }
    const std::string& titleDetails() const { return titleDetails_; }
    FTPConnection* ftp() const { return connections_.ftp(); }
    SFTPWrapper* sftp() const { return connections_.sftp(); }
    BatchConnections& connections() { return connections_; }
    const BatchTiming& timing() const { return timing_; }
    // The badge text the queue last showed (the done overlay's), for tests.
    const std::string& lastDoneBadge() const { return lastDoneBadge_; }
    // The one resolver of a job's local file: what an upload sends, a download or web download
    // writes (the file the engine reported, once it did). None when it would leave its folders.
    std::optional<std::string> localFileForJob(const BatchItem& job) const;
    // What the age clean-up must spare: every job's local file, and a download's partial file
    // in the temporary folder, which the job resumes. Main thread.
    std::vector<std::string> localFilesOfQueuedJobs() override;

private:
    // Runs on the main loop later, unless the queue is gone by then.
    void onMain(std::function<void()> fn);
    platform::RunLoop::TimerId afterDelay(double seconds, std::function<void()> fn);
    void kicker();
    void reloadTable();
    void makeTitleView();
    // The two-line title while transfers are shown, else the plain title.
    void showTitleDetails(bool shown);
    void setPauseButton(bool paused);
    void setPaused(bool paused);
    void deleteJobAtRow(int row);
    void deleteAllAnswered(int buttonIndex);
    void showDoneBadge(const std::string& text, bool warning);
    BatchItemPtr itemForPK(int key) const;                       // lock held
    int batchIndexForPK(int key) const;                          // lock held
    int batchIndexForFileName(const std::string& name) const;    // lock held
    int addLocked(const BatchJobAddress& job, int64_t size, const std::string& protocol, bool cleanWhenDone,
                  bool* added, bool* inTable);
    void afterAdd(bool added, bool kickstart);
    void removeJob(int key);
    void startJob(const BatchItemPtr& job);
    void finishFile(const BatchItem& job);
    // An upload whose file changed while it was sent goes back in line, its file kept.
    void sendAgain(int key);
    void clearTitleTexts();
    void sftpFailed(const std::string& error);
    void saveStart(int key, int64_t bytes);
    void backgroundCheck();
    void getAssetConvertReply(const std::map<std::string, std::string>& reply);

    // Web downloads
    void startWebDownload(const BatchItemPtr& job);
    void closeFile();
    void requestWebDownload();
    void endWebDownload();

    BatchTiming timing_;
    mutable std::recursive_mutex lock_;  // guards batchItemList_, the items' fields and store_
    BatchItemList batchItemList_;
    BatchJobStore store_;
    std::atomic<int> inProgressPK_{-1};
    bool fPaused_ = false;
    std::atomic<int> pendingAdds_{0};  // adds waiting for their FTP connection's login
    bool startWhenAdded_ = false;      // a start was asked while adds were on their way
    // The key of the job each own connection was given; the browser's reports do not move them.
    int ftpJobPK_ = -1;
    int sftpJobPK_ = -1;
    BatchConnections connections_;
    bool didDownload_ = false;
    bool didUpload_ = false;
    bool runningInTheBackground_ = false;
    platform::UIBackgroundTaskIdentifier bgTask_ = platform::UIBackgroundTaskInvalid;
    double lastTimeUpdateStart_ = 0;
    std::string titleSize_, titleSpeed_, titleDetails_;
    std::string lastDoneBadge_;

    // Web download state: a web download runs exactly while httpConnection_ is set.
    int httpDownloadPK_ = -1;
    std::unique_ptr<platform::URLDownload> httpConnection_;
    DownloadFileWriter webFile_;  // open once the reply says what to write
    std::string webURL_;
    std::string webFilePath_;
    int64_t resumeAtLocation_ = 0;
    int64_t contentLength_ = 0;
    int64_t contentDownloaded_ = 0;
    bool webFinishOnEnd_ = false;  // a 416 for a file that is already whole

    std::shared_ptr<platform::UITableView> table_;
    std::shared_ptr<platform::UIView> myTitleView_;
    std::shared_ptr<platform::UILabel> titleDetailsLabel_;
    bool fEditMode_ = false;
    std::shared_ptr<platform::UIAlertView> deleteAll_;  // the open "Delete All" confirmation
    std::vector<platform::RunLoop::TimerId> timers_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tw
