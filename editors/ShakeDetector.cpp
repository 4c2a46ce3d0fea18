/*
 * Updates the running averages with every sample, accepted or not, then applies the threshold and
 * the quiet time.
 */
#include "editors/ShakeDetector.h"

#include <cmath>

namespace tw {

bool ShakeDetector::sample(double x, double y, double z, double time) {
    // Filtered before measuring: from rest, a reading of 3 measures 2.7.
    fx_ = 0.1 * x + 0.9 * fx_;
    fy_ = 0.1 * y + 0.9 * fy_;
    fz_ = 0.1 * z + 0.9 * fz_;
    const double measure = std::sqrt((x - fx_) * (x - fx_) + (y - fy_) * (y - fy_) + (z - fz_) * (z - fz_));
    if (measure < kThreshold || time - lastAction_ <= kQuietSeconds) return false;
    lastAction_ = time;
    return true;
}

}  // namespace tw
