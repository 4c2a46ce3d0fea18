#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// The editor's encoding codes: the numbers "DefaultEncoding" stores, the encoding chooser's rows
// and the tools panel's label. Conversions are strict both ways: bytes a charset does not
// define, or text it cannot hold, give nothing rather than a guess.
class EncodingTable {
public:
    static constexpr uint32_t kASCII = 7;
    static constexpr uint32_t kUTF8 = 4;
    static constexpr uint32_t kUTF16 = 10;
    static constexpr uint32_t kLatin1 = 5;
    static constexpr uint32_t kShiftJIS = 8;
    static constexpr uint32_t kWindows1252 = 12;
    static constexpr uint32_t kISO2022JP = 21;
    static constexpr uint32_t kEUCJP = 3;
    static constexpr int kRowCount = 17;

    struct Row {
        uint32_t code;
        const char* chooserText;
        const char* label;
        const char* converter;  // ICU's name
    };

    static const Row& row(int index);
    // The chooser row of a code; 0 ("ASCII") for codes without a row (3, 21, unknown).
    static int rowOfCode(uint32_t code);
    static std::optional<uint32_t> codeOfRow(int index);
    static std::string labelOfCode(uint32_t code);
    // The charset a code converts with, also for the row-less detected codes 3 and 21.
    static std::optional<std::string> converterOfCode(uint32_t code);

    // Bytes to UTF-8 text. Code 10 reads its byte order from a leading FF FE or FE FF, which is
    // dropped, else little-endian. Code 7 is 7-bit ASCII read literally.
    static std::optional<std::string> decode(std::string_view bytes, uint32_t code);
    // UTF-8 text to bytes; code 10 gives little-endian UTF-16 without a mark.
    static std::optional<std::string> encode(std::string_view text, uint32_t code);
};

}  // namespace tw
