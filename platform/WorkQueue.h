#pragma once

#include <functional>
#include <memory>

namespace asio {
class thread_pool;
}

namespace tw::platform {

// A concurrent queue of worker threads: the global queue of default priority, or a queue of
// one's own (a serial queue is a WorkQueue of one thread).
class WorkQueue {
public:
    explicit WorkQueue(unsigned threads);
    ~WorkQueue();  // waits for the queued work
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    static WorkQueue& global();
    void async(std::function<void()> task);
    void wait();  // blocks until everything queued so far has run; the queue stays usable

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tw::platform
