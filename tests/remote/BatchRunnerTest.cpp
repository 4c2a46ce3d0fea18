#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Clock.h"
#include "remote/QueueFixture.h"

namespace tw {
namespace {

using A = TransferAction;

class BatchRunnerTest : public test::QueueFixture {
protected:
    int add(const std::string& name, A action = A::Download) {
        return queue->addBatchItemAction(action, name, "/pub", 1000, "h.example", 21, "u", "p", "ftp", "", false, false);
    }
};

TEST_F(BatchRunnerTest, EndsForKeysNoLongerQueuedChangeNothing) {
    openQueue();
    const int a = add("same.txt");
    const int b = queue->addBatchItemAction(A::Download, "same.txt", "/other", 1, "h.example", 21, "u", "p", "ftp", "",
                                            false, false);
    queue->doneBatchItemObject(a, "same.txt");
    ASSERT_EQ(queue->batchItems().size(), 1u);
    EXPECT_EQ(queue->batchItems()[0]->primaryKey, b);
    // The same end reported twice (an SFTP download is told by two callbacks), and an abort for
    // a finished key: the other job of that name stays.
    queue->doneBatchItemObject(a, "same.txt");
    queue->abortBatchItemObject(a);
    queue->doneBatchItemPK(a);
    EXPECT_EQ(queue->batchItems().size(), 1u);
    EXPECT_EQ(table("pk"), std::to_string(b) + "\n");
    // Without a key the name stands for the first job that has it.
    queue->doneBatchItemObject(-1, "same.txt");
    EXPECT_TRUE(queue->batchItems().empty());
    EXPECT_EQ(table("count(*)"), "0\n");
}

// A finished job's key is never given again: its second end report (or a late progress report)
// would otherwise end a job added after it, and a clean-when-done upload would lose its copy unsent.
TEST_F(BatchRunnerTest, LateReportsOfAFinishedJobNeverReachAJobAddedAfterIt) {
    openQueue();
    const int a = add("a.txt");
    const int b = add("b.txt");
    queue->doneBatchItemPK(b);  // the last row goes
    const int c = add("c.txt");
    EXPECT_NE(c, b);
    queue->doneBatchItemPK(c);
    queue->doneBatchItemPK(a);  // and now the table is empty
    ASSERT_EQ(table("count(*)"), "0\n");
    const int d = add("d.txt", A::Upload);
    EXPECT_GT(d, c);
    for (int late : {a, b, c}) {
        queue->updateBatchItemObject(late, 0.5f, 500);
        queue->doneBatchItemObject(late, "");
    }
    ASSERT_EQ(queue->batchItems().size(), 1u);
    EXPECT_EQ(table("pk || '|' || start"), std::to_string(d) + "|0\n");
    // A queue opened again starts from what is stored.
    closeQueue();
    openQueue();
    EXPECT_GT(add("e.txt"), d);
}

TEST_F(BatchRunnerTest, ProgressOfAJobTheRunnerDidNotStartDoesNotMarkItRunning) {
    openQueue();
    const int browserJob = add("viewed.txt");
    queue->updateBatchItemObject(browserJob, 0.5f, 500);
    EXPECT_EQ(queue->inProgressPK(), -1);
    // Its offset is still kept for a resume.
    EXPECT_EQ(table("start"), "500\n");
}

TEST_F(BatchRunnerTest, ResumeOffsetIsSavedFirstAtOnceThenAtMostEveryTenSeconds) {
    platform::Clock::useManual();
    openQueue();
    const int key = add("big.bin");
    queue->updateBatchItemPK(key, 0.01f, 100);
    EXPECT_EQ(table("start"), "100\n");
    platform::Clock::advance(5);
    queue->updateBatchItemPK(key, 0.02f, 200);
    EXPECT_EQ(table("start"), "100\n");
    platform::Clock::advance(5.5);
    queue->updateBatchItemPK(key, 0.03f, 300);
    EXPECT_EQ(table("start"), "300\n");
    // A hidden bar (a stop) makes the next report save at once again.
    queue->updateBatchItemPK(key, -1, -1);
    platform::Clock::advance(1);
    queue->updateBatchItemPK(key, 0.04f, 400);
    EXPECT_EQ(table("start"), "400\n");
    platform::Clock::advance(2);
    queue->updateBatchItemPK(key, 0.05f, 400 + 2 * 2048);
    // Speed over the interval since the last sample (300 bytes, 3 s earlier): 4196 B / 3 s.
    EXPECT_EQ(queue->titleDetails(), "0.0 MB @ 1.4 KB/Sec");
}

TEST_F(BatchRunnerTest, TheQueuesStateChangesAreLoggedByName) {
    test::LogCapture log;
    openQueue();
    // A connection refused on loopback: the FTP engine's failure reaches the runner.
    const int key = queue->addBatchItemAction(A::Download, "a.bin", "/pub", 10, "127.0.0.1", 1, "u", "p", "ftp", "",
                                              false, false);
    queue->connections().configureFTP = [](FTPConnection& c) { c.timing.connect = 5; };
    queue->errorBatchItemPK(key, "530 Login incorrect.");
    queue->doNextBatchItem();
    EXPECT_TRUE(queue->isPaused());
    EXPECT_EQ(queue->runner().state().phase, BatchRunState::Phase::pausedByFailures);
    EXPECT_TRUE(log.contains("queue: idle -> paused by failures"));
    queue->clickedResume();
    const std::string running = "running " + std::to_string(key);
    EXPECT_TRUE(log.contains("queue: paused by failures -> idle"));
    EXPECT_TRUE(log.contains("queue: idle -> " + running));
    EXPECT_EQ(queue->inProgressPK(), key);
    ASSERT_TRUE(test::waitUntil([&] { return log.contains("queue: " + running + " -> idle"); }, 30));
    EXPECT_EQ(queue->inProgressPK(), -1);
    ASSERT_EQ(queue->batchItems().size(), 1u);
    EXPECT_FALSE(queue->batchItems()[0]->errorMsg.empty());
    queue->clickedPause();
    std::string last;
    for (const auto& line : log.lines())
        if (line.rfind("queue: ", 0) == 0) last = line;
    EXPECT_EQ(last, "queue: idle -> paused");
}

TEST_F(BatchRunnerTest, SizeLineSumsEveryJob) {
    openQueue();
    queue->addBatchItemAction(A::Download, "a", "/", 1048576, "h", 21, "u", "p", "ftp", "", false, false);
    queue->addBatchItemAction(A::Download, "b", "/", 3 * 1048576 / 2, "h", 21, "u", "p", "ftp", "", false, false);
    queue->updateSizeDisplay();
    EXPECT_EQ(queue->titleDetails(), "2.5 MB");
}

// Stands between the queue's FTP connection and the queue: holds the connection's thread in its
// failure report until the test lets it go, then passes the report on after a pause. Relaxed
// atomics only, so that they order the two threads in time without ordering their memory: under
// ThreadSanitizer the queue's own synchronisation is all there is between them.
class HeldFailureReport : public FTPConnectionDelegate {
public:
    explicit HeldFailureReport(std::chrono::milliseconds pause) : pause_(pause) {}
    void holdReportsOf(FTPConnection& c) {
        queue_ = c.delegate;
        c.delegate = this;
    }
    bool ftpConnectionHandleError(FTPConnection* c, const std::string& text) override {
        reached.store(true, std::memory_order_relaxed);
        while (!released.load(std::memory_order_relaxed)) std::this_thread::yield();
        std::this_thread::sleep_for(pause_);
        return queue_->ftpConnectionHandleError(c, text);
    }
    void ftpConnectionProgressPercent(FTPConnection* c, float percent) override {
        queue_->ftpConnectionProgressPercent(c, percent);
    }
    std::atomic<bool> reached{false};
    std::atomic<bool> released{false};

private:
    const std::chrono::milliseconds pause_;
    FTPConnectionDelegate* queue_ = nullptr;
};

// The queue closes (as the application quits) while its connection's thread reports a failure:
// the report is dropped, and nothing the closing writes is read by that thread unordered.
TEST_F(BatchRunnerTest, TheQueueClosesWhileItsConnectionReportsAFailure) {
    using std::chrono::milliseconds;
    // The report passed on as the close begins, in the middle of it, and after its writes.
    for (const milliseconds pause : {milliseconds(0), milliseconds(2), milliseconds(50)}) {
        SCOPED_TRACE(pause.count());
        HeldFailureReport held(pause);
        openQueue();
        queue->connections().configureFTP = [&held](FTPConnection& c) { held.holdReportsOf(c); };
        // A connection refused on loopback: the failure comes at once.
        const int key = queue->addBatchItemAction(A::Download, "a.bin", "/pub", 10, "127.0.0.1", 1, "u", "p", "ftp",
                                                  "", false, false);
        queue->doNextBatchItem();
        EXPECT_EQ(queue->inProgressPK(), key);
        const bool reported = test::waitUntil([&] { return held.reached.load(std::memory_order_relaxed); }, 30);
        held.released.store(true, std::memory_order_relaxed);
        // Its connection ends with it: nothing refers to held after this.
        closeQueue();
        ASSERT_TRUE(reported);
    }
}

}  // namespace
}  // namespace tw
