#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/PropertyList.h"

// The two readers behind parsePropertyList. Our own rather than libplist's: libplist 2.2 recurses
// once per nesting level without a limit and reads malformed scalars as zero.
namespace tw::platform::plistreaders {

std::optional<PropertyValue> parseXML(std::string_view bytes, std::string& error);
std::optional<PropertyValue> parseBinary(std::string_view bytes, std::string& error);

// Appends the code point as UTF-8; false for a surrogate or a value past U+10FFFF.
bool appendUTF8(std::string& out, std::uint32_t codePoint);

}  // namespace tw::platform::plistreaders
