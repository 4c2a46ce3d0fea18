#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ui/RunStyle.h"

namespace tw::platform {

// A style over part of an attributed text, in UTF-16 units; what is unset is the view's own.
struct AttributedRun {
    std::size_t location = 0;
    std::size_t length = 0;
    RunStyle<UIColor> color;
    RunStyle<UIFont> font;
    RunStyle<UIColor> background;
};

struct AttributedString {
    std::string text;  // UTF-8
    std::vector<AttributedRun> runs;
};

}  // namespace tw::platform
