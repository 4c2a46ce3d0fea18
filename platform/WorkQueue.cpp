#include "platform/WorkQueue.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tw::platform {

struct WorkQueue::State {
    explicit State(unsigned threads) : pool(threads) {}
    asio::thread_pool pool;
    std::mutex mutex;  // guards pending
    std::condition_variable idle;
    size_t pending = 0;
};

WorkQueue::WorkQueue(unsigned threads) : state_(std::make_unique<State>(std::max(1u, threads))) {}

WorkQueue::~WorkQueue() {
    wait();
    state_->pool.join();
}

WorkQueue& WorkQueue::global() {
    // Lives for the whole process: work may still be queued while statics are destroyed.
    static WorkQueue* queue = new WorkQueue(std::max(4u, std::thread::hardware_concurrency()));
    return *queue;
}

void WorkQueue::async(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        ++state_->pending;
    }
    State* s = state_.get();
    asio::post(s->pool, [s, task = std::move(task)] {
        task();
        std::lock_guard lock(s->mutex);
        if (--s->pending == 0) s->idle.notify_all();
    });
}

void WorkQueue::wait() {
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [&] { return state_->pending == 0; });
}

}  // namespace tw::platform
