#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/WorkQueue.h"
#include "support/TestSupport.h"

namespace tw::platform {
namespace {

class RunLoopTest : public ::testing::Test {
protected:
    void TearDown() override { Clock::useReal(); }
};

TEST_F(RunLoopTest, PostRunsAfterThePosterContinues) {
    LoopThread worker("worker");
    std::atomic<int> order{0};
    std::atomic<int> ranAt{-1};
    std::atomic<bool> release{false};
    // Hold the worker so the posted task cannot run before the poster moves on.
    worker.loop().post([&] {
        while (!release) std::this_thread::yield();
    });
    worker.loop().post([&] { ranAt = order++; });
    int posterAt = order++;
    release = true;
    worker.loop().postAndWait([] {});
    EXPECT_EQ(posterAt, 0);
    EXPECT_EQ(ranAt.load(), 1);
}

TEST_F(RunLoopTest, PostAndWaitReturnsAfterTheTaskRan) {
    LoopThread worker("worker");
    std::thread::id ranOn;
    bool ran = false;
    worker.loop().postAndWait([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ranOn = std::this_thread::get_id();
        ran = true;
    });
    EXPECT_TRUE(ran);
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST_F(RunLoopTest, PostAndWaitOnOwnThreadRunsInline) {
    RunLoop& main = RunLoop::main();
    bool ran = false;
    main.postAndWait([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(RunLoop::isMainThread());
    EXPECT_EQ(RunLoop::current(), &main);
}

TEST_F(RunLoopTest, DelayedTaskFiresAtItsManualTimeAndNotBefore) {
    Clock::useManual();
    RunLoop& main = RunLoop::main();
    int fired = 0;
    int cancelledFired = 0;
    main.after(0.5, [&] { ++fired; });
    auto cancelled = main.after(0.5, [&] { ++cancelledFired; });
    main.cancel(cancelled);

    main.runPending();
    Clock::advance(0.499);
    main.runPending();
    EXPECT_EQ(fired, 0);
    Clock::advance(0.001);
    main.runPending();
    EXPECT_EQ(fired, 1);
    Clock::advance(10);
    main.runPending();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cancelledFired, 0);
}

TEST_F(RunLoopTest, RepeatingTimerTicksUntilCancelled) {
    Clock::useManual();
    RunLoop& main = RunLoop::main();
    int ticks = 0;
    auto id = main.every(1.0, [&] { ++ticks; });
    Clock::advance(3.0);
    main.runPending();
    EXPECT_EQ(ticks, 3);
    main.cancel(id);
    Clock::advance(3.0);
    main.runPending();
    EXPECT_EQ(ticks, 3);
}

TEST_F(RunLoopTest, RealTimerFiresOnALoopThread) {
    LoopThread worker("timers");
    std::atomic<bool> fired{false};
    worker.loop().after(0.02, [&] { fired = true; });
    EXPECT_TRUE(test::waitUntil([&] { return fired.load(); }, 5));
}

TEST_F(RunLoopTest, StopBeforeRunStillEndsTheThread) {
    // A stop that comes before the loop runs must not be lost: each stop() has to join. The
    // threads are made and stopped on a thread of their own so that a lost stop shows as a
    // failure here instead of a hung test.
    auto ended = std::make_shared<std::atomic<int>>(0);
    std::thread starter([ended] {
        for (int i = 0; i < 20; ++i) {
            LoopThread worker;
            worker.stop();
            ++*ended;
        }
    });
    const bool joined = test::waitUntil([&] { return ended->load() == 20; }, 10);
    if (!joined) {
        starter.detach();  // blocked in a join that never returns
        FAIL() << "stop() before run() left thread " << ended->load() + 1 << " of 20 running";
    }
    starter.join();
}

// The threads of this process, as the kernel lists them.
std::size_t threadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

TEST_F(RunLoopTest, StopAllEndsEveryThreadStillRunningAndLaterWorkRunsOnTheCaller) {
    // What the application may still hold as it ends: a loop thread whose owner outlives the
    // screens, a queue of its own, the process-wide queue that is never destroyed.
    // A sanitizer's runtime starts a thread of its own with the first thread made: count after it.
    std::thread([] {}).join();
    const std::size_t before = threadCount();
    auto kept = std::make_unique<LoopThread>("kept");
    WorkQueue own(2);
    std::atomic<int> ran{0};
    for (int i = 0; i < 20; ++i) {
        own.async([&] { ++ran; });
        WorkQueue::global().async([&] { ++ran; });
    }
    kept->loop().postAndWait([&] { ++ran; });
    ASSERT_GT(threadCount(), before);

    WorkQueue::stopAll();
    LoopThread::stopAll();
    EXPECT_EQ(threadCount(), before);
    EXPECT_EQ(ran.load(), 41);  // what the queues held ran first
    // Nothing waits for a thread that is gone: the work runs here.
    const auto here = std::this_thread::get_id();
    std::thread::id queued, waited;
    WorkQueue::global().async([&] { queued = std::this_thread::get_id(); });
    kept->loop().postAndWait([&] { waited = std::this_thread::get_id(); });
    EXPECT_EQ(queued, here);
    EXPECT_EQ(waited, here);
    kept.reset();  // its owner's own stop finds it stopped
}

}  // namespace
}  // namespace tw::platform
