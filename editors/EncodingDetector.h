#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// What the editor keeps about a file's text besides the text itself.
struct TextEncodingState {
    uint32_t useEncoding = 7;
    bool unicodeWithFFFE = false;  // the save writes FF FE first
    bool wasCRLF = false;
};

struct LoadedText {
    TextEncodingState state;
    std::string text;  // UTF-8
};

// Chooses how a file's bytes are read as text: a stored default code, or the byte-order mark, a
// charset declaration in the head and two byte-statistics votes, then strict decoding with
// retries. Pure: bytes in, text out.
class EncodingDetector {
public:
    struct Votes {
        uint64_t good = 0;  // 64-bit: 16-bit counts wrap on large files and flip the vote
        uint64_t bad = 0;
    };

    // 10 for at least 3 bytes beginning FF FE.
    static std::optional<uint32_t> markCode(std::string_view bytes);
    // The first charset= / encoding= declaration in the first 2048 bytes, when those are UTF-8.
    static std::optional<uint32_t> declarationCode(std::string_view bytes);
    static Votes utf8Votes(std::string_view bytes);
    static Votes shiftJISVotes(std::string_view bytes);

    // defaultEncoding is "DefaultEncoding" as a number: 0 detects, any other code is used as is.
    static LoadedText load(std::string_view bytes, uint32_t defaultEncoding);
};

}  // namespace tw
