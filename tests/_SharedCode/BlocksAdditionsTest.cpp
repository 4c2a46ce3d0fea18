/*
 * Checks the helpers that hand a block to a thread: inline, to another loop, to the main thread,
 * to a queue, to a background thread, or after a delay. Each test looks at where the block ran and
 * whether the caller waited for it. A block posted to the main loop runs only once the test pumps
 * that loop, so checks made before the pump see the old state. The delay test drives a manual
 * clock, and TearDown brings back the real one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "_SharedCode/BlocksAdditions.h"
#include "platform/Clock.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

using platform::Clock;
using platform::RunLoop;

class BlocksAdditionsTest : public ::testing::Test {
protected:
    void TearDown() override {
        Clock::useReal();
        test::pumpMain();
    }
};

TEST_F(BlocksAdditionsTest, PerformOnTheReceivingThreadRunsInline) {
    bool ran = false;
    performBlock(RunLoop::main(), [&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(BlocksAdditionsTest, PerformOnAnotherThreadDoesNotWait) {
    platform::LoopThread worker("worker");
    std::atomic<bool> release{false};
    std::atomic<bool> ran{false};
    // The block spins until release is set, so a performBlock that waited would hang here instead
    // of returning.
    performBlock(worker.loop(), [&] {
        while (!release) std::this_thread::yield();
        ran = true;
    });
    EXPECT_FALSE(ran);  // we got here while the block was still held
    release = true;
    // An empty block sent with the wait flag acts as a barrier: it queues behind the spinning one,
    // so ran is set once this returns.
    performBlock(worker.loop(), [] {}, true);
    EXPECT_TRUE(ran);
}

TEST_F(BlocksAdditionsTest, MainThreadHandOversWaitOrNot) {
    bool queued = false;
    performBlockOnMainThread([&] { queued = true; });
    EXPECT_FALSE(queued);  // posted, not run inline
    test::pumpMain();
    EXPECT_TRUE(queued);

    std::atomic<bool> waited{false};
    std::atomic<bool> returned{false};
    std::thread background([&] {
        performBlockOnMainThreadWait([&] { waited = true; });
        returned = waited.load();
    });
    // The background thread stays blocked until the main loop runs its block, so joining first
    // would deadlock.
    ASSERT_TRUE(test::waitUntil([&] { return returned.load(); }, 5));
    background.join();
    EXPECT_TRUE(returned);
}

TEST_F(BlocksAdditionsTest, GlobalQueueAndBackgroundThreadRunOffTheMainThread) {
    std::atomic<int> offMain{0};
    dispatchAsync([&] { offMain += RunLoop::isMainThread() ? 0 : 1; });
    performBlockInBackground([&] { offMain += RunLoop::isMainThread() ? 0 : 1; });
    bool mainRan = false;
    dispatchAsyncMain([&] { mainRan = RunLoop::isMainThread(); });
    EXPECT_TRUE(test::waitUntil([&] { return offMain == 2 && mainRan; }, 5));
}

TEST_F(BlocksAdditionsTest, DelayedPerformFiresAtItsTimeAndCancelledNever) {
    Clock::useManual();
    int fired = 0;
    int cancelled = 0;
    performBlockAfterDelay([&] { ++fired; }, 0.5);
    auto request = performBlockAfterDelay([&] { ++cancelled; }, 0.5);
    cancelPerformBlock(request);
    // 0.4 is short of the 0.5 delay; the further 0.1 reaches it exactly.
    Clock::advance(0.4);
    test::pumpMain();
    EXPECT_EQ(fired, 0);
    Clock::advance(0.1);
    test::pumpMain();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cancelled, 0);
}

TEST_F(BlocksAdditionsTest, DelayedPerformRunsOnTheCallingThreadsLoop) {
    platform::LoopThread worker("worker");
    std::atomic<bool> onWorker{false};
    // Scheduled from inside the worker, which makes the worker's loop the calling one.
    worker.loop().postAndWait([&] {
        performBlockAfterDelay([&] { onWorker = worker.loop().isCurrent(); }, 0.01);
    });
    EXPECT_TRUE(test::waitUntil([&] { return onWorker.load(); }, 5));
}

}  // namespace
}  // namespace tw
