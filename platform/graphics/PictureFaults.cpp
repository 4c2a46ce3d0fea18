/*
 * Keeps two kinds of one-shot fault for each picture step: a countdown that makes its nth
 * allocation fail, and an action run once the buffer exists. Tests arm them; the steps use them
 * up.
 */
#include "platform/graphics/PictureFaults.h"

#include <array>
#include <atomic>
#include <mutex>
#include <new>
#include <utility>

namespace tw::platform {

namespace {

// One countdown a step: steps run on workers while a test arms the next one. 0 is off.
std::array<std::atomic<int>, static_cast<size_t>(PictureStep::Decode) + 1> gFailIn{};

std::atomic<int>& countdownOf(PictureStep step) { return gFailIn[static_cast<size_t>(step)]; }

constexpr size_t kSteps = static_cast<size_t>(PictureStep::Decode) + 1;
std::mutex gActsMutex;
std::array<std::function<void()>, kSteps> gActs;
std::atomic<bool> gAnyAct{false};  // the common case, nothing armed, takes no lock

}  // namespace

void failNextPictureAllocationForTesting(PictureStep step, int nth) { countdownOf(step) = nth > 0 ? nth : 0; }

bool pictureAllocationFailsNow(PictureStep step) {
    auto& left = countdownOf(step);
    int n = left.load();
    // A failed exchange reloads n, so simultaneous callers each take a different count. Armed with
    // 3, three calls see 3, 2 and 1; the last fails and leaves 0, off again.
    while (n > 0 && !left.compare_exchange_weak(n, n - 1)) {
    }
    return n == 1;
}

void throwIfPictureAllocationFails(PictureStep step) {
    if (pictureAllocationFailsNow(step)) throw std::bad_alloc();
}

void actAfterNextPictureAllocationForTesting(PictureStep step, std::function<void()> act) {
    std::lock_guard lock(gActsMutex);
    gActs[static_cast<size_t>(step)] = std::move(act);
    gAnyAct = false;
    for (const auto& armed : gActs) gAnyAct = gAnyAct || static_cast<bool>(armed);
}

void runPictureStepHookForTesting(PictureStep step) {
    if (!gAnyAct.load()) return;
    std::function<void()> act;
    {
        std::lock_guard lock(gActsMutex);
        act = std::exchange(gActs[static_cast<size_t>(step)], nullptr);
    }
    // Runs after the lock is released, so the action may arm another one without deadlocking.
    if (act) act();
}

}  // namespace tw::platform
