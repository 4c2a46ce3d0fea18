#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace tw {

// The editor's work off the main loop (colouring, searches). The owner waits for what still
// runs when it goes, so no worker outlives its editor, nor the process's statics at exit.
class EditorWorkers {
public:
    EditorWorkers() = default;
    EditorWorkers(const EditorWorkers&) = delete;
    EditorWorkers& operator=(const EditorWorkers&) = delete;
    ~EditorWorkers() { wait(); }

    void start(std::function<void()> work);
    void wait();

private:
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        int running = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tw
