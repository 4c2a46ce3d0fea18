/*
 * Packs bytes into 24-bit groups written as four symbols, and unpacks them again. Both directions
 * use the position of a symbol in the shared alphabet as its six-bit value, so they have to change
 * together.
 */
#include "_SharedCode/Scrambler.h"

#include "_SharedCode/KestrelWren.h"

#include <unicode/unistr.h>

#include <cstdint>

namespace tw {
namespace {

// Symbol value from the low 8 bits of a code unit: "=" is 0, an unknown symbol -1 (all bits set).
uint32_t symbolValue(char16_t unit) {
    char c = static_cast<char>(unit & 0xFF);
    if (c == '=') return 0;
    size_t at = szBASE_64Encrypt.find(c);
    // Being unsigned, this value can be shifted and added with well-defined wraparound.
    return at == std::string_view::npos ? 0xFFFFFFFFu : static_cast<uint32_t>(at);
}

}  // namespace

std::string myEncryptString1(std::string_view text) {
    const auto* b = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    std::string out;
    for (size_t p = 0; p < n; p += 3) {
        uint32_t v = static_cast<uint32_t>(b[p]) << 16;
        if (p + 1 < n) v += static_cast<uint32_t>(b[p + 1]) << 8;
        if (p + 2 < n) v += b[p + 2];
        out += szBASE_64Encrypt[(v >> 18) & 63];
        out += szBASE_64Encrypt[(v >> 12) & 63];
        // A short last group writes fewer symbols instead of padding: one byte gives two symbols,
        // two bytes give three, three give four.
        if (p + 1 < n) out += szBASE_64Encrypt[(v >> 6) & 63];
        if (p + 2 < n) out += szBASE_64Encrypt[v & 63];
    }
    return out;
}

std::string myDecryptString1(std::string_view scrambled) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(scrambled.data(), static_cast<int32_t>(scrambled.size())));
    const int32_t m = u.length();
    std::string bytes;
    for (int32_t q = 0; q < m; q += 4) {
        uint32_t v = symbolValue(u.charAt(q)) << 18;
        if (q + 1 < m) v += symbolValue(u.charAt(q + 1)) << 12;
        if (q + 2 < m) v += symbolValue(u.charAt(q + 2)) << 6;
        if (q + 3 < m) v += symbolValue(u.charAt(q + 3));
        for (int shift : {16, 8, 0}) {
            char b = static_cast<char>((v >> shift) & 0xFF);
            // Symbols missing from a short group count as zero bits, so two symbols unpack to one
            // real byte and two zero bytes. Dropping zeros removes that filler.
            if (b != 0) bytes += b;
        }
    }
    return isUtf8(bytes) ? bytes : latin1ToUtf8(bytes);
}

}  // namespace tw
