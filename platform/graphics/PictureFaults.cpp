#include "platform/graphics/PictureFaults.h"

#include <array>
#include <atomic>
#include <new>

namespace tw::platform {

namespace {

// One countdown a step: steps run on workers while a test arms the next one. 0 is off.
std::array<std::atomic<int>, static_cast<size_t>(PictureStep::Decode) + 1> gFailIn{};

std::atomic<int>& countdownOf(PictureStep step) { return gFailIn[static_cast<size_t>(step)]; }

}  // namespace

void failNextPictureAllocationForTesting(PictureStep step, int nth) { countdownOf(step) = nth > 0 ? nth : 0; }

bool pictureAllocationFailsNow(PictureStep step) {
    auto& left = countdownOf(step);
    int n = left.load();
    while (n > 0 && !left.compare_exchange_weak(n, n - 1)) {
    }
    return n == 1;
}

void throwIfPictureAllocationFails(PictureStep step) {
    if (pictureAllocationFailsNow(step)) throw std::bad_alloc();
}

}  // namespace tw::platform
