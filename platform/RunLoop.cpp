/*
 * Runs tasks and timers on one asio io_context per loop. Posted tasks go straight to the context,
 * while timers wait in a mutex-guarded map with deadlines on the shared Clock. fireDueTimers()
 * runs those that are due, then arms a single asio timer for the earliest one left; adding a timer
 * or advancing the clock only posts that work to the loop. A LoopThread gives a loop its own
 * thread, and a process-wide list lets stopAll() stop and join the threads registered in it.
 */
#include "platform/RunLoop.h"

#include <asio/post.hpp>

#include <chrono>
#include <future>
#include <vector>

namespace tw::platform {
namespace {

// Static initialisation runs on the process's main thread.
const std::thread::id gMainThread = std::this_thread::get_id();
thread_local RunLoop* tRunning = nullptr;

// Restores the earlier loop on exit, so a task of one loop that pumps another sees the inner one
// from current() and then its own again.
class RunningScope {
public:
    explicit RunningScope(RunLoop* loop) : previous_(tRunning) { tRunning = loop; }
    ~RunningScope() { tRunning = previous_; }

private:
    RunLoop* previous_;
};

}  // namespace

RunLoop::RunLoop()
    : work_(asio::make_work_guard(context_)), wake_(context_), owner_(std::this_thread::get_id()) {
    // The listener only posts, so timer tasks run where the loop is pumped, not inside the call
    // that advanced the clock.
    clockListener_ = Clock::addAdvanceListener([this] {
        asio::post(context_, [this] { fireDueTimers(); });
    });
}

RunLoop::~RunLoop() {
    Clock::removeAdvanceListener(clockListener_);
    wake_.cancel();
}

RunLoop& RunLoop::main() {
    static RunLoop* loop = [] {
        auto* l = new RunLoop();  // lives for the whole process
        l->owner_ = gMainThread;
        return l;
    }();
    return *loop;
}

RunLoop* RunLoop::current() {
    if (tRunning) return tRunning;
    if (isMainThread()) return &main();
    return nullptr;
}

bool RunLoop::isMainThread() { return std::this_thread::get_id() == gMainThread; }

bool RunLoop::isCurrent() const { return owner_.load() == std::this_thread::get_id(); }

void RunLoop::bindToCurrentThread() { owner_ = std::this_thread::get_id(); }

void RunLoop::post(Task task) { asio::post(context_, std::move(task)); }

void RunLoop::postAndWait(Task task) {
    // Waiting here on the loop's own thread would block the only thread able to run the task.
    if (isCurrent()) {
        task();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    post([&] {
        task();
        done.set_value();
    });
    finished.wait();
}

RunLoop::TimerId RunLoop::after(double seconds, Task task) { return addTimer(seconds, 0, std::move(task)); }

RunLoop::TimerId RunLoop::every(double seconds, Task task) {
    // An interval of 0 marks a one-shot timer, so every(0, task) is due at once and then repeats
    // each 0.001 s.
    return addTimer(seconds, seconds > 0 ? seconds : 0.001, std::move(task));
}

RunLoop::TimerId RunLoop::addTimer(double seconds, double interval, Task task) {
    TimerId id;
    {
        std::lock_guard lock(timersMutex_);
        id = nextTimer_++;
        timers_[id] = Timer{Clock::now() + secondsToDuration(seconds < 0 ? 0 : seconds), interval,
                            std::move(task)};
    }
    // The wake timer belongs to the loop's thread: re-arm it there.
    asio::post(context_, [this] { armWakeTimer(); });
    return id;
}

void RunLoop::cancel(TimerId id) {
    std::lock_guard lock(timersMutex_);
    timers_.erase(id);
}

void RunLoop::fireDueTimers() {
    for (;;) {
        Task task;
        {
            std::lock_guard lock(timersMutex_);
            auto now = Clock::now();
            auto due = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                // The strict comparison lets the lower id, added first, win between equal
                // deadlines.
                if (it->second.deadline <= now && (due == timers_.end() || it->second.deadline < due->second.deadline))
                    due = it;
            }
            if (due == timers_.end()) break;
            if (due->second.interval > 0) {
                task = due->second.task;
                // With interval 1, deadline 10 and now 13.5, the deadline becomes 11. A real clock
                // then skips to 14.5; a manual one also fires for 11, 12 and 13 and ends at 14.
                due->second.deadline += secondsToDuration(due->second.interval);
                // A real clock that fell behind does not replay missed ticks; a manual one does.
                if (due->second.deadline <= now && !Clock::isManual())
                    due->second.deadline = now + secondsToDuration(due->second.interval);
            } else {
                task = std::move(due->second.task);
                timers_.erase(due);
            }
        }
        // Runs without the lock, since the task may itself add or cancel timers; the next pass
        // therefore searches the map afresh.
        task();
    }
    armWakeTimer();
}

void RunLoop::armWakeTimer() {
    Clock::TimePoint earliest{};
    bool any = false;
    {
        std::lock_guard lock(timersMutex_);
        for (auto& [id, t] : timers_) {
            if (!any || t.deadline < earliest) earliest = t.deadline;
            any = true;
        }
    }
    // A manual clock needs no real wake-up, because its advance listener fires the timers.
    if (!any || Clock::isManual()) {
        wake_.cancel();
        return;
    }
    // Setting a new expiry cancels the wait already pending, whose handler then gets an error and
    // does nothing.
    wake_.expires_after(earliest - Clock::now());
    wake_.async_wait([this](std::error_code ec) {
        if (!ec) fireDueTimers();
    });
}

void RunLoop::run() {
    RunningScope scope(this);
    // No restart here: a stop() that came before run() must still end it.
    fireDueTimers();
    context_.run();
}

void RunLoop::stop() { context_.stop(); }

std::size_t RunLoop::runPending() {
    RunningScope scope(this);
    if (context_.stopped()) context_.restart();
    // Timer tasks run directly here are not part of the returned count.
    fireDueTimers();
    return context_.poll();
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    RunningScope scope(this);
    if (context_.stopped()) context_.restart();
    auto limit = std::chrono::steady_clock::now() + secondsToDuration(timeoutSeconds);
    fireDueTimers();
    while (!done()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= limit) return done();
        // Short slices recheck done() even when no handler runs: an idle 25 ms timeout waits about
        // 10, 10 and 5 ms.
        auto slice = std::min<std::chrono::steady_clock::duration>(limit - now, std::chrono::milliseconds(10));
        context_.run_one_for(slice);
        context_.poll();
        if (context_.stopped()) context_.restart();
    }
    return true;
}

void RunLoop::runFor(double seconds) {
    runUntil([] { return false; }, seconds);
}

// The thread of a LoopThread. Shared with the list of running ones, so that stopAll() and the
// owner may both stop it, one after the other.
struct LoopThread::Runner {
    explicit Runner(RunLoop& l) : loop(l) {}
    // A second caller blocks on the mutex until the join is over, then finds the thread not
    // joinable and leaves the loop untouched.
    void stop() {
        std::lock_guard lock(mutex);
        if (!thread.joinable()) return;
        loop.stop();
        thread.join();
        loop.bindToCurrentThread();
    }
    std::mutex mutex;  // guards thread
    RunLoop& loop;     // outlives the thread: its owner stops it before the loop goes
    std::thread thread;
};

namespace {

struct RunningThreads {
    std::mutex mutex;  // guards all
    std::vector<std::shared_ptr<LoopThread::Runner>> all;
};

RunningThreads& runningThreads() {
    static auto* running = new RunningThreads;  // used while statics go
    return *running;
}

}  // namespace

LoopThread::LoopThread(std::string name)
    : name_(std::move(name)), loop_(std::make_unique<RunLoop>()), runner_(std::make_shared<Runner>(*loop_)) {
    std::promise<void> bound;
    auto ready = bound.get_future();
    runner_->thread = std::thread([loop = loop_.get(), &bound] {
        loop->bindToCurrentThread();
        bound.set_value();
        loop->run();
    });
    // Until the new thread has bound itself, the loop still counts the constructing thread as its
    // owner, and a postAndWait() from there would run inline.
    ready.wait();
    auto& running = runningThreads();
    std::lock_guard lock(running.mutex);
    running.all.push_back(runner_);
}

LoopThread::~LoopThread() {
    {
        auto& running = runningThreads();
        std::lock_guard lock(running.mutex);
        std::erase(running.all, runner_);
    }
    stop();
}

void LoopThread::stop() { runner_->stop(); }

void LoopThread::stopAll() {
    std::vector<std::shared_ptr<Runner>> all;
    {
        auto& running = runningThreads();
        std::lock_guard lock(running.mutex);
        // The copied pointers keep each Runner alive even if its LoopThread is destroyed
        // meanwhile.
        all = running.all;
    }
    // Outside the list's lock: a task that ends as its loop stops may let another LoopThread go.
    for (const auto& runner : all) runner->stop();
}

}  // namespace tw::platform
