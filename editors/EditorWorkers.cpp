#include "editors/EditorWorkers.h"

#include <chrono>
#include <thread>

namespace tw {

void EditorWorkers::start(std::function<void()> work) {
    {
        std::lock_guard lock(state_->mutex);
        ++state_->running;
    }
    std::thread([state = state_, work = std::move(work)]() mutable {
        {
            // What the work captured goes with it, before the owner may stop waiting.
            auto run = std::move(work);
            run();
        }
        std::lock_guard lock(state->mutex);
        --state->running;
        state->done.notify_all();
    }).detach();
}

void EditorWorkers::wait() {
    // Bounded: a worker waiting on the main loop must not hold the editor's owner forever.
    std::unique_lock lock(state_->mutex);
    state_->done.wait_for(lock, std::chrono::seconds(2), [&] { return state_->running == 0; });
}

}  // namespace tw
