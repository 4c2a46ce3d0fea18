/*
 * Chooses where a closure runs: on the shared work queue, on a thread of its own, or on a run loop
 * at once, later or after a delay.
 */
#include "_SharedCode/BlocksAdditions.h"

#include <thread>

#include "platform/WorkQueue.h"

namespace tw {
void dispatchAsync(Block block) { platform::WorkQueue::global().async(std::move(block)); }

void dispatchAsyncMain(Block block) { platform::RunLoop::main().post(std::move(block)); }

void performBlock(platform::RunLoop& thread, Block block) {
    if (thread.isCurrent()) {
        block();
        return;
    }
    thread.post(std::move(block));
}

// Without waiting, the closure is posted even from the loop's own thread, so it runs later, unlike
// in the two-argument form.
void performBlock(platform::RunLoop& thread, Block block, bool waitUntilDone) {
    if (waitUntilDone) {
        thread.postAndWait(std::move(block));
    } else {
        thread.post(std::move(block));
    }
}

void performBlockInBackground(Block block) { std::thread(std::move(block)).detach(); }

void performBlockOnMainThread(Block block) { platform::RunLoop::main().post(std::move(block)); }

void performBlockOnMainThreadWait(Block block) { platform::RunLoop::main().postAndWait(std::move(block)); }

PerformRequest performBlockAfterDelay(Block block, double seconds) {
    platform::RunLoop* loop = platform::RunLoop::current();
    if (!loop) loop = &platform::RunLoop::main();
    // The loop travels with the timer id, because cancelling has to reach the loop that issued it.
    return PerformRequest{loop, loop->after(seconds, std::move(block))};
}

void cancelPerformBlock(const PerformRequest& request) {
    if (request.loop) request.loop->cancel(request.id);
}

}  // namespace tw
