#include "platform/ui/UIApplication.h"

#include <atomic>

// Apart from the rest of UIApplication: long archive work in the protocols checks it, and the
// fuzz targets that reach that work link no screens.
namespace tw::platform {

namespace {

std::atomic<bool> gTerminationRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

}  // namespace

void UIApplication::requestTermination() { gTerminationRequested.store(true); }

bool UIApplication::terminationRequested() { return gTerminationRequested.load(); }

void UIApplication::clearTerminationRequest() { gTerminationRequested.store(false); }

}  // namespace tw::platform
