/*
 * Runs queued tasks on an asio thread pool and counts them, so that wait() can sleep until the
 * count is back at zero. A queue's threads, count and stopped mark sit in a shared State; a
 * process-wide list holds weak references to these, which lets stopAll() reach live queues without
 * keeping them alive. Once a queue is marked stopped, async() runs tasks on the caller's thread.
 */
#include "platform/WorkQueue.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tw::platform {

struct WorkQueue::State {
    explicit State(unsigned threads) : pool(threads) {}
    void stop() {
        {
            // The lock ends before the join: workers take the mutex to lower pending, so joining
            // under it would deadlock.
            std::lock_guard lock(mutex);
            if (stopped) return;
            stopped = true;
        }
        // Everything posted before the mark runs first.
        pool.join();
    }
    asio::thread_pool pool;
    std::mutex mutex;  // guards pending and stopped
    std::condition_variable idle;
    size_t pending = 0;
    bool stopped = false;
};

namespace {

struct LiveQueues {
    std::mutex mutex;  // guards all
    std::vector<std::weak_ptr<WorkQueue::State>> all;
};

LiveQueues& liveQueues() {
    static auto* live = new LiveQueues;  // used while statics go
    return *live;
}

}  // namespace

WorkQueue::WorkQueue(unsigned threads) : state_(std::make_shared<State>(std::max(1u, threads))) {
    auto& live = liveQueues();
    std::lock_guard lock(live.mutex);
    std::erase_if(live.all, [](const auto& q) { return q.expired(); });
    live.all.push_back(state_);
}

WorkQueue::~WorkQueue() { stop(); }

WorkQueue& WorkQueue::global() {
    // Never destroyed: work may be queued from anywhere until stopAll() ends its threads.
    static WorkQueue* queue = new WorkQueue(std::max(4u, std::thread::hardware_concurrency()));
    return *queue;
}

void WorkQueue::async(std::function<void()> task) {
    State* s = state_.get();
    {
        std::lock_guard lock(s->mutex);
        if (!s->stopped) {
            // Counting and posting share the lock with the stopped check, so stop() cannot join in
            // between. asio::post does not run the task inside the call.
            ++s->pending;
            asio::post(s->pool, [s, task = std::move(task)] {
                task();
                std::lock_guard lock(s->mutex);
                if (--s->pending == 0) s->idle.notify_all();
            });
            return;
        }
    }
    // Runs outside the lock, so the task may itself call async() on this queue.
    task();
}

void WorkQueue::wait() {
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [&] { return state_->pending == 0; });
}

void WorkQueue::stop() { state_->stop(); }

void WorkQueue::stopAll() {
    // Gathered under the list's lock but stopped outside it, since a task still running may create
    // a queue and need that lock.
    std::vector<std::shared_ptr<State>> all;
    {
        auto& live = liveQueues();
        std::lock_guard lock(live.mutex);
        for (const auto& q : live.all)
            if (auto state = q.lock()) all.push_back(std::move(state));
    }
    for (const auto& state : all) state->stop();
}

}  // namespace tw::platform
