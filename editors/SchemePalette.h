#pragma once

#include <cstdint>

#include "platform/graphics/UIColor.h"

namespace tw {

// What a piece of coloured text is; the palette gives each a colour per scheme.
enum class ScanRole : std::uint8_t { base, code, comment, tag, string, keyword, value, tagValue };

// The five colour schemes, by their stored numbers.
enum class ColorScheme : int { defaultScheme = 0, cream = 1, smoke = 2, dark = 3, colorblind = 4 };

// The colour schemes' palette: a pure function of scheme and role, so colouring threads and the
// chooser's previews never share a cache. A number outside 0-4 gives the Default colours.
platform::UIColor schemeColor(ScanRole role, int scheme);
platform::UIColor backgroundTextColorScheme(int scheme);

// "colorScheme" as stored; absent or not a number counts as 0.
int currentColorScheme();

}  // namespace tw
