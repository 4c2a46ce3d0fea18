/*
 * Builds colours from RGB, white or HSB values, and converts them back to HSB or to a
 * premultiplied pixel. The public constructor clamps each channel, and the factories go through
 * it, so the conversions can rely on channels from 0 to 1.
 */
#include "platform/graphics/UIColor.h"

#include <algorithm>
#include <cmath>

namespace tw::platform {

namespace {
// std::clamp would pass a NaN through, as its comparisons are false for it; here it becomes 0.
double clamp01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }
}  // namespace

UIColor::UIColor(double red, double green, double blue, double alpha)
    : r_(clamp01(red)), g_(clamp01(green)), b_(clamp01(blue)), a_(clamp01(alpha)) {}

UIColor UIColor::colorWithWhite(double white, double alpha) { return {white, white, white, alpha}; }

UIColor UIColor::colorWithHue(double hue, double saturation, double brightness, double alpha) {
    double h = clamp01(hue), s = clamp01(saturation), v = clamp01(brightness);
    if (s == 0) return {v, v, v, alpha};
    double sector = h * 6;
    // Hue 1 is the same red as hue 0, so it wraps to the first sector.
    if (sector >= 6) sector = 0;
    int i = static_cast<int>(sector);
    // Hue 0.25 at full saturation and brightness gives sector 1.5, so i = 1, f = 0.5, q = 0.5 and
    // p = 0: the colour (0.5, 1, 0).
    double f = sector - i;
    double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
        case 0: return {v, t, p, alpha};
        case 1: return {q, v, p, alpha};
        case 2: return {p, v, t, alpha};
        case 3: return {p, q, v, alpha};
        case 4: return {t, p, v, alpha};
        default: return {v, p, q, alpha};
    }
}

UIColor UIColor::blackColor() { return {0, 0, 0, 1}; }
UIColor UIColor::whiteColor() { return {1, 1, 1, 1}; }
UIColor UIColor::clearColor() { return {0, 0, 0, 0}; }
UIColor UIColor::viewFlipsideBackgroundColor() { return {0.12, 0.12, 0.14, 1}; }
UIColor UIColor::darkGrayColor() { return colorWithWhite(1.0 / 3); }
UIColor UIColor::grayColor() { return colorWithWhite(0.5); }
UIColor UIColor::lightGrayColor() { return colorWithWhite(2.0 / 3); }
UIColor UIColor::redColor() { return {1, 0, 0, 1}; }
UIColor UIColor::greenColor() { return {0, 1, 0, 1}; }
UIColor UIColor::blueColor() { return {0, 0, 1, 1}; }
UIColor UIColor::yellowColor() { return {1, 1, 0, 1}; }
UIColor UIColor::orangeColor() { return {1, 0.5, 0, 1}; }
UIColor UIColor::groupTableViewBackgroundColor() { return {0.937, 0.937, 0.957, 1}; }

HSBA UIColor::hsba() const {
    double mx = std::max({r_, g_, b_}), mn = std::min({r_, g_, b_});
    double delta = mx - mn;
    HSBA out;
    out.alpha = a_;
    out.brightness = mx;
    out.saturation = mx > 0 ? delta / mx : 0;
    // Greys have no hue, so it keeps its default of 0 and the division by delta is avoided.
    if (delta > 0) {
        double h;
        if (mx == r_) h = (g_ - b_) / delta;
        else if (mx == g_) h = 2 + (b_ - r_) / delta;
        else h = 4 + (r_ - g_) / delta;
        h /= 6;
        // Reds leaning to blue come out negative: (1, 0, 0.5) gives -0.5 / 6, about -0.083, which
        // wraps to 0.917.
        if (h < 0) h += 1;
        out.hue = h;
    }
    return out;
}

UIColor UIColor::colorWithAlphaComponent(double alpha) const { return {r_, g_, b_, alpha}; }

unsigned int UIColor::premultipliedARGB() const {
    auto byte = [](double v) { return static_cast<unsigned int>(std::lround(clamp01(v) * 255)); };
    // Channels are multiplied by alpha before rounding, so none exceeds the alpha byte. Red at
    // alpha 0.5 gives 0x80800000.
    return byte(a_) << 24 | byte(r_ * a_) << 16 | byte(g_ * a_) << 8 | byte(b_ * a_);
}

}  // namespace tw::platform
