/*
 * Turns a file's raw bytes into UTF-8 text and reports which encoding code was used. load() drives
 * the rest: a nonzero default is taken directly, otherwise the mark, the declaration and the byte
 * votes pick a code. The chosen code is then tried with a real decode, and a failed or empty
 * result leads to further guesses, so the reported code can differ from the first choice. No state
 * is kept between calls.
 */
#include "editors/EncodingDetector.h"

#include "editors/EncodingTable.h"

#include <unicode/unistr.h>

#include <utility>

namespace tw {
namespace {

// The order matters, since declarationCode() returns the first entry that matches. Each code needs
// a charset in EncodingTable::converterOfCode(), or the later decode gives nothing.
const std::pair<const char*, uint32_t> kDeclaredNames[] = {
    {"utf-8", 4},         {"Shift_JIS", 8},     {"windows-1250", 15}, {"windows-1251", 11},
    {"windows-1252", 12}, {"windows-1253", 13}, {"windows-1254", 14}, {"ISO-2022-JP", 21},
    {"EUC-JP", 3},        {"ISO-8859-1", 5},    {"ISO-8859-2", 9},
};

bool validUTF8(std::string_view bytes) { return EncodingTable::decode(bytes, EncodingTable::kUTF8).has_value(); }

// Both the searched text and the names pass through here, so "UTF-8" and "utf-8" compare equal.
// The size is narrowed to 32 bits, which holds for the short inputs used here, at most 2048 bytes
// of head or one name.
std::string foldCase(std::string_view text) {
    std::string folded;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .foldCase()
        .toUTF8String(folded);
    return folded;
}

}  // namespace

std::optional<uint32_t> EncodingDetector::markCode(std::string_view bytes) {
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        return EncodingTable::kUTF16;
    return std::nullopt;
}

std::optional<uint32_t> EncodingDetector::declarationCode(std::string_view bytes) {
    std::string_view head = bytes.substr(0, 2048);
    if (!validUTF8(head)) return std::nullopt;
    std::string search;
    search.reserve(head.size());
    // Dropping quotes, spaces and tabs lets one search cover the different spellings: charset =
    // "UTF-8" becomes charset=UTF-8 before folding.
    for (char c : head)
        if (c != '"' && c != ' ' && c != '\'' && c != '\t') search += c;
    search = foldCase(search);
    // Loop order decides, not position in the text: all names are tried after "charset=" before
    // any after "encoding=". A head with encoding='utf-8' followed by charset=Shift_JIS therefore
    // gives 8.
    for (const char* prefix : {"charset=", "encoding="})
        for (const auto& [name, code] : kDeclaredNames)
            if (search.find(foldCase(std::string(prefix) + name)) != std::string::npos) return code;
    return std::nullopt;
}

// Judges each neighbouring pair of bytes. A lead followed by a continuation byte is good; a lead
// without one, or a continuation after ASCII, is bad; a continuation after another continuation
// counts for neither. So E3 81 82 scores one good, while E9 20 scores one bad.
EncodingDetector::Votes EncodingDetector::utf8Votes(std::string_view bytes) {
    Votes v;
    for (size_t i = 1; i < bytes.size(); ++i) {
        unsigned char previous = static_cast<unsigned char>(bytes[i - 1]);
        unsigned char current = static_cast<unsigned char>(bytes[i]);
        bool previousLead = (previous & 0xC0) == 0xC0;
        if ((current & 0xC0) == 0x80) {
            if (previousLead) ++v.good;
            else if (previous < 0x80) ++v.bad;
        } else if (previousLead) {
            ++v.bad;
        }
    }
    return v;
}

EncodingDetector::Votes EncodingDetector::shiftJISVotes(std::string_view bytes) {
    Votes v;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        unsigned char lead = static_cast<unsigned char>(bytes[i]);
        // The lead ranges of two-byte Shift_JIS characters; other bytes are passed over singly and
        // do not vote.
        if (!((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC))) continue;
        // The trail is consumed with its lead, so it is never taken for the lead of the next
        // character.
        unsigned char trail = static_cast<unsigned char>(bytes[++i]);
        // The lead's parity selects the trail range. 83 41 is good because 83 is odd and 41 lies
        // in 40 to 9E; 82 A0 is good because 82 is even and A0 lies in 9F to FC. 82 41 is bad, and
        // a wrong trail of 80 or above is not counted.
        bool valid = (lead & 1) ? (trail >= 0x40 && trail <= 0x9E && trail != 0x7F) : (trail >= 0x9F && trail <= 0xFC);
        if (valid) ++v.good;
        else if (trail < 0x80) ++v.bad;
    }
    return v;
}

LoadedText EncodingDetector::load(std::string_view bytes, uint32_t defaultEncoding) {
    LoadedText loaded;
    auto& state = loaded.state;
    bool utf8Won = false;
    uint32_t found = EncodingTable::kASCII;  // the mark's or the declaration's code
    // What detection chooses when the UTF-8 vote does not count.
    auto withoutUTF8Vote = [&] {
        if (found != EncodingTable::kASCII) return found;
        auto sjis = shiftJISVotes(bytes);
        // Integer division demands at least eight good pairs even with no bad ones: 7 / 8 is 0 and
        // loses to 0 bad, 8 / 8 is 1 and wins. With one bad pair, 16 good are needed.
        return sjis.good / 8 > sjis.bad ? EncodingTable::kShiftJIS : EncodingTable::kASCII;
    };
    if (defaultEncoding != 0) {
        state.useEncoding = defaultEncoding;
        state.unicodeWithFFFE = defaultEncoding == EncodingTable::kUTF16;
    } else if (!bytes.empty()) {
        if (auto mark = markCode(bytes)) {
            found = *mark;
            state.unicodeWithFFFE = true;
        }
        if (found == EncodingTable::kASCII)
            if (auto declared = declarationCode(bytes)) found = *declared;
        if (bytes.size() >= 2) {
            auto utf8 = utf8Votes(bytes);
            // A tie does not win, so plain ASCII, with no votes on either side, stays out of the
            // UTF-8 branch.
            utf8Won = utf8.good > utf8.bad;
        }
        // A winning UTF-8 vote outranks the mark and the declaration; found is kept for the second
        // guess below.
        state.useEncoding = utf8Won ? EncodingTable::kUTF8 : withoutUTF8Vote();
    }
    auto text = EncodingTable::decode(bytes, state.useEncoding);
    // Japanese text often wins the UTF-8 vote (kana-heavy EUC-JP, Shift_JIS hiragana) and then
    // fails strict UTF-8: the declaration, or the Shift_JIS vote, is the better guess before
    // the blind retries.
    if (utf8Won && (!text || text->empty())) {
        uint32_t other = withoutUTF8Vote();
        // An ASCII answer here means there was no better guess, so it is not accepted and the
        // retries below take over.
        if (auto again = EncodingTable::decode(bytes, other);
            other != EncodingTable::kASCII && again && !again->empty()) {
            state.useEncoding = other;
            text = std::move(again);
        }
    }
    // A stored default that fails to decode also lands here, and useEncoding then names the
    // charset that worked. Empty files skip the retries.
    if ((!text || text->empty()) && !bytes.empty()) {
        text.reset();
        for (uint32_t code : {EncodingTable::kUTF8, EncodingTable::kLatin1, EncodingTable::kWindows1252}) {
            auto attempt = EncodingTable::decode(bytes, code);
            if (attempt && !attempt->empty()) {
                state.useEncoding = code;
                text = std::move(attempt);
                break;
            }
        }
        if (!text) state.useEncoding = EncodingTable::kASCII;
    }
    // Moved, not copied: the text may be many megabytes.
    if (text) loaded.text = std::move(*text);
    // A single CR LF anywhere in the decoded text is enough to set this.
    state.wasCRLF = loaded.text.find("\r\n") != std::string::npos;
    return loaded;
}

}  // namespace tw
