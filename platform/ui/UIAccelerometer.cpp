/*
 * Hands injected acceleration samples to a single delegate on the main thread; shake sends a fixed
 * three-sample jolt through the same path.
 */
#include "platform/ui/UIAccelerometer.h"

#include "platform/Clock.h"
#include "platform/RunLoop.h"

namespace tw::platform {

UIAccelerometer& UIAccelerometer::sharedAccelerometer() {
    static UIAccelerometer accelerometer;
    return accelerometer;
}

bool UIAccelerometer::inject(UIAcceleration sample) {
    if (!RunLoop::isMainThread()) {
        // Off the main thread, true means only that the sample was queued; the delegate is looked
        // up when the posted call runs.
        RunLoop::main().post([this, sample] { inject(sample); });
        return true;
    }
    if (!delegate_) return false;
    if (sample.timestamp == 0)
        sample.timestamp = Clock::nowSeconds();
    delegate_->didAccelerate(this, sample);
    return true;
}

bool UIAccelerometer::shake() {
    if (!delegate_) return false;
    const UIAcceleration samples[] = {{2.2, 2.0, -1.0, 0}, {-2.2, -2.0, -1.0, 0}, {0, 0, -1.0, 0}};
    for (const auto& s : samples) inject(s);
    return true;
}

}  // namespace tw::platform
