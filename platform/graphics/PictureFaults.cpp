#include "platform/graphics/PictureFaults.h"

#include <array>
#include <atomic>
#include <new>

namespace tw::platform {

namespace {

// One flag a step: steps run on workers while a test arms the next one.
std::array<std::atomic<bool>, 5> gFailNext{};

std::atomic<bool>& flagOf(PictureStep step) { return gFailNext[static_cast<size_t>(step)]; }

}  // namespace

void failNextPictureAllocationForTesting(PictureStep step) { flagOf(step) = true; }

void throwIfPictureAllocationFails(PictureStep step) {
    if (flagOf(step).exchange(false)) throw std::bad_alloc();
}

}  // namespace tw::platform
