#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Clock.h"

namespace tw::platform {

// One event loop per thread. The main loop belongs to the process's main thread; every
// engine that needs its own thread owns a LoopThread. Timers run on the shared Clock, so a
// manual clock in tests fires them on advance().
class RunLoop {
public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;

    RunLoop();  // bound to the constructing thread
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    static RunLoop& main();
    // The loop of the calling thread: the one running here, else the main loop on the main
    // thread, else none.
    static RunLoop* current();
    static bool isMainThread();

    void post(Task task);
    // Runs inline when called on this loop's thread; otherwise waits until the loop ran it.
    void postAndWait(Task task);
    TimerId after(double seconds, Task task);
    TimerId every(double seconds, Task task);
    void cancel(TimerId id);
    bool isCurrent() const;

    void run();  // until stop()
    void stop();
    std::size_t runPending();  // runs what is ready now, without blocking
    // Pumps the loop until done() holds or timeoutSeconds of real time passed.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds);
    void runFor(double seconds);

    asio::io_context& context() { return context_; }
    void bindToCurrentThread();

private:
    struct Timer {
        Clock::TimePoint deadline;
        double interval = 0;  // > 0 repeats
        Task task;
    };
    struct Binding;

    TimerId addTimer(double seconds, double interval, Task task);
    void fireDueTimers();
    void armWakeTimer();

    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    asio::steady_timer wake_;
    std::atomic<std::thread::id> owner_;
    std::mutex timersMutex_;  // guards timers_ and nextTimer_
    std::map<TimerId, Timer> timers_;
    TimerId nextTimer_ = 1;
    int clockListener_ = 0;
};

// A thread that runs its own RunLoop until it is stopped or destroyed.
class LoopThread {
public:
    explicit LoopThread(std::string name = {});
    ~LoopThread();
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    RunLoop& loop() { return *loop_; }
    const std::string& name() const { return name_; }
    // Stops the loop and joins; idempotent. The loop then belongs to the thread that stopped it,
    // so that a postAndWait there runs its task instead of waiting for a thread that is gone.
    void stop();
    // Stops every LoopThread still running, whoever holds it: the application ends its threads
    // before its statics go, even one whose owner outlives the screens.
    static void stopAll();

    struct Runner;  // the thread, shared with the list stopAll() reads

private:
    std::string name_;
    std::unique_ptr<RunLoop> loop_;
    std::shared_ptr<Runner> runner_;
};

}  // namespace tw::platform
