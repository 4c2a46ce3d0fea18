#pragma once

#include "platform/graphics/UIColor.h"

namespace tw {

// The system's palette. Colours that depend on the device ask the current one.
platform::UIColor lightBlueColor();
platform::UIColor veryLightGrayColor();
platform::UIColor veryLightGrayColor2();
platform::UIColor grayColorAt(double gray);
platform::UIColor searchBarColor();
platform::UIColor buttonTextColor();
platform::UIColor myBackgroundColor();
platform::UIColor navigationTitleColor();
platform::UIColor toolbarMessageColor();
platform::UIColor navigationTitleDarkerColor();
platform::UIColor navigationTitleHighlightColor();
platform::UIColor bluetoothColor();
platform::UIColor wifiColor();
platform::UIColor darkGreenColor();
platform::UIColor darkBlueColor();
platform::UIColor darkRedColor();
platform::UIColor darkBrownColor();
platform::UIColor grayAlphaBlack();
platform::UIColor grayAlphaBlackLight();
platform::UIColor veryDarkGreenColor();
platform::UIColor veryDarkRedColor();
platform::UIColor veryDarkGrayColor();

// A drawing colour (device RGB, alpha 1); the syntax colouring makes its colours with it.
platform::UIColor createColorRefR(double red, double green, double blue);

bool safeGetHue(const platform::UIColor& color, double& hue, double& saturation, double& brightness, double& alpha);
double redComponent(const platform::UIColor& color);
double greenComponent(const platform::UIColor& color);
double blueComponent(const platform::UIColor& color);
double alphaComponent(const platform::UIColor& color);
// The colour's hue, brightness and alpha with its saturation multiplied by other's saturation.
platform::UIColor matchSaturation(const platform::UIColor& color, const platform::UIColor& other);

}  // namespace tw
