/*
 * Supplies the program's named colours and reads or mixes the components of a given one. Colours
 * are built afresh on each call, and those that differ by device or system version make that
 * choice at the call, so nothing is cached or shared here. Components are fractions from 0 to 1,
 * which is why values known on the 0 to 255 scale are divided by 255.0.
 */
#include "_SharedCode/KestrelWrenColor.h"

#include "_SharedCode/Hardware.h"

namespace tw {

using platform::UIColor;

UIColor lightBlueColor() { return {0, 0.55, 1}; }
UIColor veryLightGrayColor() { return {0.85, 0.85, 0.85}; }
UIColor veryLightGrayColor2() { return {0.82, 0.82, 0.82}; }
UIColor grayColorAt(double gray) { return {gray, gray, gray}; }
UIColor searchBarColor() { return isiPad() ? UIColor(214 / 255.0, 216 / 255.0, 233 / 255.0) : UIColor(0.83, 0.83, 0.87); }
UIColor buttonTextColor() { return {50 / 255.0, 79 / 255.0, 133 / 255.0}; }

UIColor myBackgroundColor() {
    // The fixed colour serves tablets of whatever version and phones from 6.0; a phone below 6.0
    // gets the grouped table background.
    if (isiPad() || osVersionIsAtLeast(6.0f)) return {0.88, 0.89, 0.91};
    return UIColor::groupTableViewBackgroundColor();
}

namespace {
// The flat look of system 7 and later, else the tablet's or the phone's colour.
UIColor byLook(const UIColor& flat, const UIColor& tablet, const UIColor& phone) {
    // The version is tested first, so a tablet on 7.0 or later gets the flat colour, not the
    // tablet one.
    if (osVersionIsAtLeast(7.0f)) return flat;
    return isiPad() ? tablet : phone;
}
}  // namespace

UIColor navigationTitleColor() {
    return byLook(UIColor::blackColor(), {0.443, 0.471, 0.502}, UIColor::whiteColor());
}
UIColor toolbarMessageColor() {
    return byLook(UIColor::darkGrayColor(), {0.443, 0.471, 0.502}, UIColor::whiteColor());
}
UIColor navigationTitleDarkerColor() {
    return byLook(UIColor::blackColor(), {0.221, 0.235, 0.251}, UIColor::whiteColor());
}
UIColor navigationTitleHighlightColor() {
    return byLook(UIColor::clearColor(), {0.90, 0.91, 0.92}, UIColor::darkGrayColor());
}

UIColor bluetoothColor() { return {0.72, 0.90, 0.99}; }
UIColor wifiColor() { return {0.96, 0.91, 0.86}; }
UIColor darkGreenColor() { return {0, 0.5, 0}; }
UIColor darkBlueColor() { return {0, 0, 0.66}; }
UIColor darkRedColor() { return {0.5, 0, 0}; }
UIColor darkBrownColor() { return {0.3, 0.2, 0.1}; }
UIColor grayAlphaBlack() { return {0, 0, 0, 0.5}; }
UIColor grayAlphaBlackLight() { return {0, 0, 0, 0.25}; }
UIColor veryDarkGreenColor() { return {0, 0.3, 0}; }
UIColor veryDarkRedColor() { return {0.3, 0, 0}; }
UIColor veryDarkGrayColor() { return {0.2, 0.2, 0.2}; }

UIColor createColorRefR(double red, double green, double blue) { return {red, green, blue, 1}; }

// Converts once and fills the four outputs together; the result is true for whatever colour is
// passed, so it carries no information.
bool safeGetHue(const UIColor& color, double& hue, double& saturation, double& brightness, double& alpha) {
    auto hsba = color.hsba();
    hue = hsba.hue;
    saturation = hsba.saturation;
    brightness = hsba.brightness;
    alpha = hsba.alpha;
    return true;
}

double redComponent(const UIColor& color) { return color.red(); }
double greenComponent(const UIColor& color) { return color.green(); }
double blueComponent(const UIColor& color) { return color.blue(); }
double alphaComponent(const UIColor& color) { return color.alpha(); }

UIColor matchSaturation(const UIColor& color, const UIColor& other) {
    auto own = color.hsba();
    // The product can't raise the saturation: 0.8 matched with 0.5 gives 0.4, and a gray other
    // gives gray.
    return UIColor::colorWithHue(own.hue, own.saturation * other.hsba().saturation, own.brightness, own.alpha);
}

}  // namespace tw
