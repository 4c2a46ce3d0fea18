#pragma once

#include <string>
#include <string_view>

namespace tw {

// The stored form of every saved password: six bits at a time like Base64, but in the
// product's own alphabet and without padding. It hides a password from a glance, nothing more.

// The 64 symbols in their fixed order; writer and reader must agree, so it never changes.
inline constexpr std::string_view szBASE_64Encrypt = "cAItl5f3YxQbRiZeMXoJ2d1WOqgUSw9NyvmG78/ah6ksnuHBzpDj0+FrKPC4EVTL";

// Scrambles the text's UTF-8 bytes, so any password survives (ASCII gives the same symbols as
// scrambling code units would).
std::string myEncryptString1(std::string_view text);
// Never fails: unknown symbols spoil their group. Clear bytes that are not UTF-8 are read as
// Latin-1, the form older stored passwords were scrambled from.
std::string myDecryptString1(std::string_view scrambled);

}  // namespace tw
