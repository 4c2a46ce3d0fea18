/*
 * Converts between UTF-8 byte offsets and UTF-16 indexes, and finds whole composed characters for
 * the editor. The plain conversions share one walk from the start of the text, which stops before
 * a byte limit or a unit limit and answers both counts. Composed characters are found by ICU on a
 * temporary UTF-16 copy, and the results are given in UTF-16 units.
 */
#include "platform/ui/UTF16Offsets.h"

#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include <memory>
#include <string>

#include "platform/ui/UITextView.h"

namespace tw::platform {

namespace {

// Bytes of the UTF-8 sequence a lead byte starts; 1 for anything else, so bad bytes still advance.
std::size_t sequenceLength(unsigned char lead) {
    // Only the lead byte is looked at; stray continuation bytes (0x80 to 0xBF) and 0xF8 upwards
    // fall through to 1.
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Walks the characters until the next one would pass either limit; answers {bytes, units}.
std::pair<std::size_t, std::size_t> walk(std::string_view text, std::size_t byteLimit, std::size_t unitLimit) {
    std::size_t bytes = 0, units = 0;
    while (bytes < text.size()) {
        std::size_t len = sequenceLength(static_cast<unsigned char>(text[bytes]));
        // A sequence cut off by the end of the text is taken byte by byte, so the walk never reads
        // past the end.
        if (bytes + len > text.size()) len = 1;
        // Four-byte characters need a surrogate pair. "a", "é" and an emoji make 7 bytes and 4
        // units; with a unit limit of 3 the walk stops before the emoji at {3, 2}.
        const std::size_t width = len == 4 ? 2 : 1;
        if (bytes + len > byteLimit || units + width > unitLimit) break;
        units += width;
        bytes += len;
    }
    return {bytes, units};
}

constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

}  // namespace

std::size_t utf16Length(std::string_view text) { return walk(text, kNoLimit, kNoLimit).second; }

std::size_t utf8OffsetOfUTF16(std::string_view text, std::size_t utf16Index) {
    return walk(text, kNoLimit, utf16Index).first;
}

std::size_t utf16OffsetOfUTF8(std::string_view text, std::size_t utf8Offset) {
    return walk(text, utf8Offset, kNoLimit).second;
}

std::size_t utf8CharacterStart(std::string_view text, std::size_t utf8Offset) {
    return walk(text, utf8Offset, kNoLimit).first;
}

NSRange composedCharacterRange(std::string_view text, std::size_t utf16Index) {
    const std::size_t length = utf16Length(text);
    if (length == 0) return {0, 0};
    if (utf16Index >= length) utf16Index = length - 1;
    // One unit more than the text needs, for the terminator. The break iterator reads this buffer
    // in place, so it must outlive the iterator.
    std::u16string units(length + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t written = 0;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()), &written,
                         text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    // When ICU fails, a single unit at the index is answered instead of a composed character.
    if (U_FAILURE(status)) return {utf16Index, 1};
    std::unique_ptr<UBreakIterator, void (*)(UBreakIterator*)> it(
        ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(units.data()), written, &status), ubrk_close);
    if (U_FAILURE(status)) return {utf16Index, 1};
    // The boundary after the index is found first, then the one before that. For "e" with a
    // combining acute and index 1, these are 2 and 0, giving {0, 2}.
    int32_t end = ubrk_following(it.get(), static_cast<int32_t>(utf16Index));
    int32_t start = ubrk_preceding(it.get(), end);
    if (end == UBRK_DONE) end = written;
    if (start == UBRK_DONE) start = 0;
    return {static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
}

std::size_t utf8OffsetCharactersBefore(std::string_view text, std::size_t utf8Offset, std::size_t count) {
    std::size_t at = utf16OffsetOfUTF8(text, std::min(utf8Offset, text.size()));
    // at - 1 is the last unit of the character before, so each step lands on that character's
    // start. An offset inside a composed character counts that character as the first one.
    for (; count > 0 && at > 0; --count) at = composedCharacterRange(text, at - 1).location;
    return utf8OffsetOfUTF16(text, at);
}

}  // namespace tw::platform
