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
    // Runs what was queued, then ends the threads; what is queued after that runs at once on the
    // caller's thread. Idempotent.
    void stop();
    // Stops every queue still alive, the process-wide ones that are never destroyed among them:
    // the application ends its workers before its statics go.
    static void stopAll();

    struct State;  // the threads and the count of queued work, shared with the list stopAll() reads

private:
    std::shared_ptr<State> state_;
};

}  // namespace tw::platform
