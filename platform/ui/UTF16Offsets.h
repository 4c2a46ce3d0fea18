#pragma once

#include <cstddef>
#include <string_view>

namespace tw::platform {

struct NSRange;

// Text is held as UTF-8 while ranges that people and the editor count are UTF-16 units (as the
// phone's strings count them). Every conversion between the two goes through these.

std::size_t utf16Length(std::string_view text);
// UTF-16 index -> UTF-8 byte offset. An index inside a character (a surrogate pair's second
// unit) goes to that character's start; past the end, the end.
std::size_t utf8OffsetOfUTF16(std::string_view text, std::size_t utf16Index);
// UTF-8 byte offset -> UTF-16 index. A byte inside a sequence counts as the sequence's start.
std::size_t utf16OffsetOfUTF8(std::string_view text, std::size_t utf8Offset);
// The byte offset moved back to the start of the character it falls in.
std::size_t utf8CharacterStart(std::string_view text, std::size_t utf8Offset);
// The composed character sequence (a base and its combining marks, a surrogate pair, an emoji
// sequence) at a UTF-16 index, in UTF-16 units; the last one for an index past the end.
NSRange composedCharacterRange(std::string_view text, std::size_t utf16Index);
// The byte offset `count` composed characters before a byte offset (the keyboard's delete key
// takes a whole character, an accent and its base together); 0 when fewer stand before it.
std::size_t utf8OffsetCharactersBefore(std::string_view text, std::size_t utf8Offset, std::size_t count);

}  // namespace tw::platform
