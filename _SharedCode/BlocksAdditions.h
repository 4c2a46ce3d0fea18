#pragma once

#include <functional>

#include "platform/RunLoop.h"

namespace tw {

using Block = std::function<void()>;

// Runs the closure on the global queue of default priority.
void dispatchAsync(Block block);
// Runs the closure on the main loop, later.
void dispatchAsyncMain(Block block);

// On a thread's loop: at once when called on that thread, otherwise handed over without waiting.
void performBlock(platform::RunLoop& thread, Block block);
// Hands the closure to the thread's loop; waiting runs it inline when already on that thread.
void performBlock(platform::RunLoop& thread, Block block, bool waitUntilDone);
// A new background thread of its own.
void performBlockInBackground(Block block);
void performBlockOnMainThread(Block block);
void performBlockOnMainThreadWait(Block block);
struct PerformRequest {
    platform::RunLoop* loop = nullptr;
    platform::RunLoop::TimerId id = 0;
};
// After the delay, on the calling thread's loop (the main loop when the thread has none).
PerformRequest performBlockAfterDelay(Block block, double seconds);
void cancelPerformBlock(const PerformRequest& request);

}  // namespace tw
