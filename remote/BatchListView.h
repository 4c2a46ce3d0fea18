#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "_SharedCode/TransferQueueServices.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"
#include "protocols/ftp/FTPConnection.h"
#include "protocols/sftp/SFTPWrapper.h"
#include "remote/BatchItem.h"
#include "remote/BatchJobs.h"
#include "remote/BatchRunner.h"
#include "remote/LocalPathSuffixes.h"

namespace tw {

// The transfer queue as the rest of the application sees it, and its Transfers screen. Every
// download, upload, remote folder and web download asked for is a job in BatchJobs (a batchlist
// row, so that it survives restarts and kills); BatchRunner runs them one at a time on the
// queue's own connections; this screen draws the jobs and the runner's state and hands the
// person's actions on. Main thread, except the TransferQueueServices calls the engines make
// from their threads, which BatchJobs guards.
class BatchListView : public platform::UIViewController,
                      public TransferQueueServices,
                      public BatchRunnerView,
                      public platform::UITableViewDataSource,
                      public platform::UITableViewDelegate {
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
                           FTPConnection* connection, const std::string& localpath, bool cleanWhenDone, bool kickstart) override;
    int addBatchItemAction(TransferAction action, const std::string& filename, const std::string& path, int64_t size,
                           SFTPWrapper* connection, const std::string& localpath, bool cleanWhenDone, bool kickstart) override;
    int addBatchItemAction(TransferAction action, const std::string& filename, const std::string& path, int64_t size,
                           const std::string& server, int port, const std::string& user, const std::string& password,
                           const std::string& protocol, const std::string& localpath, bool cleanWhenDone,
                           bool kickstart) override;
    int addListedBatchItemAction(unsigned long nameEncoding, TransferAction action, const std::string& filename,
                                 const std::string& path, int64_t size, const std::string& server, int port,
                                 const std::string& user, const std::string& password, const std::string& protocol,
                                 const std::string& localpath, bool cleanWhenDone, bool kickstart) override;
    int alreadyExists(TransferAction action, const std::string& filename, const std::string& path, int64_t size,
                      const std::string& server, int port, const std::string& user,
                      const std::string& password) override;
    bool isInProgress(const std::string& localPath);
    // The jobs' local paths taken once, under the lock, for a listing that asks about every entry.
    LocalPathSuffixes inProgressPaths();
    bool isAnythingTransferring() { return runner_->isAnythingTransferring(); }

    // TransferQueueServices: the engines' reports, forwarded to the runner
    std::vector<int> addBatchItemActions(const std::vector<QueuedJob>& jobs, const std::string& server, int port,
                                         const std::string& user, const std::string& password,
                                         const std::string& protocol) override;
    std::optional<TransferAction> actionForBatchItemPK(int batchPK) override { return jobs_.actionOf(batchPK); }
    void batchItemMakesBackup(int batchPK) override;
    bool batchItemMadeBackup(int batchPK) override;
    void updateBatchItemObject(int batchPK, float progress, int64_t bytes) override {
        runner_->progress(batchPK, bytes, progress);
    }
    // Kept with the job: a resume after a restart compares it with the server's size then.
    void updateFileSizeBatchItemObject(int batchPK, int64_t bytes) override { runner_->sized(batchPK, bytes, true); }
    void leftBatchItemObject(int batchPK, int64_t size, int64_t time) override { runner_->left(batchPK, size, time); }
    void serverVersionBatchItemObject(int batchPK, const std::string& version) override {
        runner_->versioned(batchPK, version);
    }
    void abortBatchItemObject(int batchPK) override { runner_->aborted(batchPK); }
    void doneBatchItemObject(int batchPK, const std::string& fileName) override { runner_->done(batchPK, fileName); }

    // The runner (main thread)
    void startIfNoneInProgress() { runner_->startIfNoneInProgress(); }
    void startAlwaysIfNoneInProgress() override { runner_->startAlwaysIfNoneInProgress(); }
    void doNextBatchItem() { runner_->doNextBatchItem(); }
    void doneBatchItemPK(int key) { runner_->done(key, ""); }
    void abortBatchItemPK(int key) { runner_->aborted(key); }
    void errorBatchItemPK(int key, const std::string& error) { runner_->failed(key, error); }
    void updateBatchItemPK(int key, float progress, int64_t bytes) { runner_->progress(key, bytes, progress); }
    void resetErrorMsgs() { runner_->resetErrorMsgs(); }
    void clickedPause() { runner_->clickedPause(); }
    void clickedResume() { runner_->clickedResume(); }
    BatchRunner& runner() { return *runner_; }

    // Background (the application delegate)
    void enterBackground() { runner_->enterBackground(); }
    void resumeFromBackground() { runner_->resumeFromBackground(); }
    void doneInBackground() { runner_->doneInBackground(); }
    double backgroundTimeLeft() const { return runner_->backgroundTimeLeft(); }
    bool runningInTheBackground() const { return runner_->runningInTheBackground(); }

    // Only the browser showing the folder an SFTP job changed lists it again, once the queue is empty.
    void sftpConnectionShouldRefreshDirectory(SFTPWrapper* c);

    // Screen (main thread)
    void viewWillAppear(bool animated) override;
    void setEditing(bool editing, bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;
    void didRotateFromInterfaceOrientation(int fromOrientation) override;
    void updateSizeDisplay();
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
    BatchItemList batchItems() const { return jobs_.snapshot(); }
    int inProgressPK() const { return runner_->runningJob(); }
    bool isPaused() const { return runner_->isPaused(); }
    const std::string& titleDetails() const { return titleDetails_; }
    FTPConnection* ftp() const { return runner_->connections().ftp(); }
    SFTPWrapper* sftp() const { return runner_->connections().sftp(); }
    BatchConnections& connections() { return runner_->connections(); }
    const BatchTiming& timing() const { return runner_->timing(); }
    // The badge text the queue last showed (the done overlay's), for tests.
    const std::string& lastDoneBadge() const { return runner_->lastDoneBadge(); }
    std::optional<std::string> localFileForJob(const BatchItem& job) const { return localFileOfJob(job); }
    // What the age clean-up must spare: every job's local file, and a download's partial file
    // in the temporary folder, which the job resumes. Main thread.
    std::vector<std::string> localFilesOfQueuedJobs() override;
    std::vector<std::string> sourcesOfQueuedUploads() override;

    // BatchRunnerView
    void jobsChanged() override { reloadTable(); }
    void badgeChanged() override { badge(); }
    void pausedChanged(bool paused) override { setPauseButton(paused); }
    void sizeChanged() override { updateSizeDisplay(); }
    void titleCleared() override;
    void jobProgressed(BatchItem& job, float progress, int64_t bytes) override;
    void sftpFolderChanged(SFTPWrapper* connection) override { sftpConnectionShouldRefreshDirectory(connection); }

private:
    void reloadTable();
    void makeTitleView();
    // The two-line title while transfers are shown, else the plain title.
    void showTitleDetails(bool shown);
    void setPauseButton(bool paused);
    void deleteJobAtRow(int row);
    void deleteAllAnswered(int buttonIndex);
    void afterAdd(bool added, bool kickstart, const RenewedUpload& renewed = {});

    BatchJobs jobs_;
    std::unique_ptr<BatchRunner> runner_;
    std::string titleSize_, titleSpeed_, titleDetails_;

    std::shared_ptr<platform::UITableView> table_;
    std::shared_ptr<platform::UIView> myTitleView_;
    std::shared_ptr<platform::UILabel> titleDetailsLabel_;
    bool fEditMode_ = false;
    std::shared_ptr<platform::UIAlertView> deleteAll_;  // the open "Delete All" confirmation
};

}  // namespace tw
