#pragma once

#include <string>
#include <string_view>

namespace tw {

// The localisation lookup: the English text is the key, and the only table is English.
inline std::string L(std::string_view english) { return std::string(english); }

}  // namespace tw
