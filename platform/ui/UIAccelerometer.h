#pragma once

#include <vector>

namespace tw::platform {

class UIAccelerometer;

// One sample in g along the device's axes; timestamp in seconds of the platform clock.
struct UIAcceleration {
    double x = 0, y = 0, z = 0;
    double timestamp = 0;
};

class UIAccelerometerDelegate {
public:
    virtual ~UIAccelerometerDelegate() = default;
    virtual void didAccelerate(UIAccelerometer* accelerometer, const UIAcceleration& acceleration) {}
};

// The device's accelerometer. Headless there is no sensor: tests and the console inject the
// samples, which reach the delegate on the main thread while one is set.
class UIAccelerometer {
public:
    static UIAccelerometer& sharedAccelerometer();

    double updateInterval() const { return updateInterval_; }
    void setUpdateInterval(double seconds) { updateInterval_ = seconds; }
    UIAccelerometerDelegate* delegate() const { return delegate_; }
    void setDelegate(UIAccelerometerDelegate* delegate) { delegate_ = delegate; }  // not owned; main thread

    // Delivers one sample (its timestamp set from the clock when 0); false with no delegate.
    bool inject(UIAcceleration sample);
    // A person shakes the device: a jolt one way, one back, then rest.
    bool shake();

private:
    double updateInterval_ = 0;
    UIAccelerometerDelegate* delegate_ = nullptr;
};

}  // namespace tw::platform
