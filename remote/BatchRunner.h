#pragma once

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/LifeToken.h"
#include "platform/RunLoop.h"
#include "platform/ui/UIApplication.h"
#include "remote/BatchConnections.h"
#include "remote/BatchEngineReports.h"
#include "remote/BatchJobs.h"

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

// What the runner is doing. Running names its job and the engine that has it. A pause (by the
// person, the background limit, or because every job failed) lets go of the running job: an
// engine that still ends it later reports to no one, and the job runs again after Play.
struct BatchRunState {
    enum class Phase { idle, running, paused, pausedByFailures };
    Phase phase = Phase::idle;
    int job = -1;
    BatchEngine engine = BatchEngine::none;
    bool paused() const { return phase == Phase::paused || phase == Phase::pausedByFailures; }
    // "idle", "running 12", "paused", "paused by failures".
    std::string name() const;
};

// What the runner tells the screen. Main thread.
class BatchRunnerView {
public:
    virtual ~BatchRunnerView() = default;
    virtual void jobsChanged() {}                      // rows to draw again
    virtual void badgeChanged() {}
    virtual void pausedChanged(bool /*paused*/) {}     // the bar's Pause/Play button
    virtual void sizeChanged() {}                      // the title's size line
    virtual void titleCleared() {}                     // the size and speed texts go
    // A job's bar moved (progress below 0: hidden); lock held.
    virtual void jobProgressed(BatchItem& /*job*/, float /*progress*/, int64_t /*bytes*/) {}
    virtual void sftpFolderChanged(SFTPWrapper* /*connection*/) {}
};

// The runner: one job at a time on the queue's own connections. It alone picks the next job,
// starts it, hears the engines' reports and keeps the one state of the queue, which changes only
// in setState (logged by name). Main thread.
class BatchRunner : public BatchEngineReports {
public:
    BatchRunner(BatchJobs& jobs, BatchRunnerView& view, BatchTiming timing);
    ~BatchRunner() override;
    // No job starts again and the connections stop now.
    void shutDown();
    // The first start and the periodic check.
    void schedule();

    const BatchRunState& state() const { return state_; }
    int runningJob() const { return state_.phase == BatchRunState::Phase::running ? state_.job : -1; }
    bool isPaused() const { return state_.paused(); }
    bool isAnythingTransferring();
    BatchConnections& connections() { return connections_; }
    const BatchTiming& timing() const { return timing_; }
    const std::string& lastDoneBadge() const { return lastDoneBadge_; }

    // The person's and the callers' asks
    void startIfNoneInProgress();
    void startAlwaysIfNoneInProgress();
    void doNextBatchItem();
    // Jobs were added; kickstart: unpause (when one is new) and start.
    void added(bool added, bool kickstart);
    void clickedPause();
    void clickedResume();
    void resetErrorMsgs();
    // The job is going from the queue (a delete): its transfer stops.
    void stopForDelete(int key);
    // Every job is going.
    void stopForDeleteAll();
    // The job's SFTP download stopped and left this partial file: kept while the job is queued.
    void partialLeft(int key, const std::string& file);
    // The upload now sends a later file; copy: the copy made for it that it sent before ("" none).
    void uploadRenewed(int key, const std::string& copy);
    // Adds a caller makes over an FTP connection arrive later; a start asked meanwhile waits for them.
    void addPending() { ++pendingAdds_; }
    void addArrived();

    // Background (the application delegate)
    void enterBackground();
    void resumeFromBackground();
    void doneInBackground();
    double backgroundTimeLeft() const;
    bool runningInTheBackground() const { return runningInTheBackground_; }

    // The engines' reports (and the tests' stand-ins for them)
    int jobOn(BatchEngine engine) const override;
    void progress(int key, int64_t bytes, float percent) override;
    void sized(int key, int64_t bytes, bool stored) override;
    void began(int key, int64_t total, const std::string& validator) override;
    void wrote(int key, const std::string& file) override;
    void left(int key, int64_t size, int64_t time) override;
    void done(int key, const std::string& file) override;
    void failed(int key, const std::string& error) override;
    void aborted(int key) override;
    // An FTP download's server copy as MDTM names it, kept with the job: a later resume continues
    // only a part of that copy.
    void versioned(int key, const std::string& version);

    // Runs on the main loop later, unless the runner is gone by then.
    void onMain(std::function<void()> fn);
    platform::RunLoop::TimerId afterDelay(double seconds, std::function<void()> fn);
    std::weak_ptr<int> aliveToken() const { return alive_.watch(); }

private:
    void setState(BatchRunState next);
    void setPaused(bool paused, bool byFailures = false);
    // Stops the running job and pauses; byFailures: no job is left that has not failed.
    void pause(bool byFailures);
    // The job left the running state, its engine done with it.
    void released(int key);
    void kicker();
    // One more start shortly, for a connection still finishing a job that has ended.
    void retrySoon();
    void startJob(const BatchItemPtr& job);
    void startWebDownload(const BatchItemPtr& job);
    void finished(int key);
    // An upload goes on from its offset only while its file is the one the server's copy was
    // made from (same size and time); otherwise it starts again from the first byte.
    void keepOffsetOnlyForItsSource(BatchItem& job, const std::optional<struct stat>& file);
    // An FTP download goes on from its partial file only as its last run left it (same size and
    // time); otherwise from the first byte.
    int64_t ownPartOffset(const BatchItem& job, const std::filesystem::path& tmp) const;
    // The job's next run sends every byte, even when the server has a file of that size.
    void sendWhole(BatchItem& job);
    // An upload whose file changed while it was sent goes back in line, its file kept.
    void sendAgain(int key);
    // Stops the running job's transfer when it is key (its engine keeps it until it reports back).
    void stop(int key, bool disconnectFTP);
    void finishFile(const BatchItem& job);
    // Removes copies made for earlier saves of the job's file, now that no connection reads them:
    // each one that no open editor and no queued job still has.
    void dropReplacedCopies(int key);
    // Removes the partial download file a job that went recorded (only the name its rule gives
    // its target, targetName; any target's for the engine's own report of a job gone).
    void removePartial(const std::string& stored, const std::optional<std::string>& targetName);
    void notifyTransfersDone();
    void showDoneBadge(const std::string& text, bool warning);
    void backgroundCheck();
    // The photo-library export started for the job with this key has answered.
    void getAssetConvertReply(int key, const std::map<std::string, std::string>& reply);

    BatchJobs& jobs_;
    BatchRunnerView& view_;
    BatchTiming timing_;
    BatchRunState state_;
    BatchConnections connections_;
    std::atomic<int> pendingAdds_{0};  // adds waiting for their FTP connection's login
    bool startWhenAdded_ = false;      // a start was asked while adds were on their way
    bool startWhenSFTPEnds_ = false;   // a start found an SFTP operation still on its thread
    bool retryPending_ = false;        // retrySoon's start is scheduled
    bool didDownload_ = false;
    bool didUpload_ = false;
    bool runningInTheBackground_ = false;
    platform::UIBackgroundTaskIdentifier bgTask_ = platform::UIBackgroundTaskInvalid;
    double lastTimeUpdateStart_ = 0;
    std::string lastDoneBadge_;
    std::vector<platform::RunLoop::TimerId> timers_;
    platform::LifeToken alive_;  // read by onMain on any thread
};

}  // namespace tw
