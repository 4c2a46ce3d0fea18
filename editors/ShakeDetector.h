#pragma once

#include <limits>

namespace tw {

// Tells a shake from the accelerometer's samples: each axis low-passed (0.1 of the reading, 0.9
// of the filtered value), the shake measured as the length of the readings less their filtered
// values, acted on at 2.0 or more and at most once in any 0.4 s.
class ShakeDetector {
public:
    static constexpr double kThreshold = 2.0;
    static constexpr double kQuietSeconds = 0.4;

    // True when this sample (at an absolute time in seconds) is a shake to act on.
    bool sample(double x, double y, double z, double time);

private:
    double fx_ = 0, fy_ = 0, fz_ = 0;
    double lastAction_ = -std::numeric_limits<double>::infinity();
};

}  // namespace tw
