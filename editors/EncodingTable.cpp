/*
 * Maps the editor's numeric encoding codes to chooser rows, labels and ICU charset names, and
 * converts text through those names. Row lookups fall back to the first row, while charset lookups
 * return nothing for an unknown code. decode() and encode() both resolve the code first and hand
 * the conversion to FTPTextCodec, with UTF-16 input treated separately because its byte order
 * depends on the data.
 */
#include "editors/EncodingTable.h"

#include "protocols/FTPTextCodec.h"

namespace tw {
namespace {

// ASCII has to stay at index 0, where row() and rowOfCode() fall back. The count must equal
// kRowCount: a missing row would leave a null converter for converterOfCode() to build a string
// from.
const EncodingTable::Row kRows[EncodingTable::kRowCount] = {
    {7, "ASCII", "ASCII", "US-ASCII"},
    {4, "Unicode (UTF-8)", "UTF-8", "UTF-8"},
    {10, "Unicode (UTF-16)", "UTF-16", "UTF-16LE"},
    {5, "Latin 1 (ISO-8859-1)", "ISO-8859-1", "ISO-8859-1"},
    {9, "Latin 2 (ISO-8859-2)", "ISO-8859-2", "ISO-8859-2"},
    {8, "Japanese (Shift JIS)", "Shift JIS", "Shift_JIS"},
    {11, "Cyrillic (Win-1251)", "Win-1251", "windows-1251"},
    {2562, "Cyrillic (KOI8-R)", "KOI8-R", "KOI8-R"},
    {12, "WinLatin 1 (Win-1252)", "Win-1252", "windows-1252"},
    {13, "Greek (Win-1253)", "Win-1253", "windows-1253"},
    {14, "Turkish (Win-1254)", "Win-1254", "windows-1254"},
    {1285, "Hebrew (Win-1255)", "Win-1255", "windows-1255"},
    {1286, "Arabic (Win-1256)", "Win-1256", "windows-1256"},
    {2368, "Korean (EUC-KR)", "EUC-KR", "EUC-KR"},
    {2563, "Traditional Chinese (Big5)", "Big5", "Big5"},
    {1586, "Simplified Chinese (GB18030)", "GB18030", "GB18030"},
    {15, "European (Win-1250)", "Win-1250", "windows-1250"},
};

}  // namespace

// An index out of range gives the ASCII row, so the returned reference is valid for any argument.
const EncodingTable::Row& EncodingTable::row(int index) {
    return kRows[index >= 0 && index < kRowCount ? index : 0];
}

int EncodingTable::rowOfCode(uint32_t code) {
    for (int i = 0; i < kRowCount; ++i)
        if (kRows[i].code == code) return i;
    return 0;
}

// Unlike row(), this tells a bad index apart from ASCII: row 3 gives 5, while -1 or 17 gives
// nothing.
std::optional<uint32_t> EncodingTable::codeOfRow(int index) {
    if (index < 0 || index >= kRowCount) return std::nullopt;
    return kRows[index].code;
}

// A code without a row gets the label "ASCII", even where converterOfCode() knows its charset, as
// with 3 and 21.
std::string EncodingTable::labelOfCode(uint32_t code) { return kRows[rowOfCode(code)].label; }

std::optional<std::string> EncodingTable::converterOfCode(uint32_t code) {
    if (code == kEUCJP) return std::string("EUC-JP");
    if (code == kISO2022JP) return std::string("ISO-2022-JP");
    for (const auto& r : kRows)
        if (r.code == code) return std::string(r.converter);
    return std::nullopt;
}

// The mark is removed before conversion so that it does not turn into a character at the start of
// the text. FF FE 41 00 is converted as 41 00 little-endian, and FE FF 00 41 as 00 41 big-endian;
// both give "A".
std::optional<std::string> EncodingTable::decode(std::string_view bytes, uint32_t code) {
    if (code == kUTF16) {
        // ICU's own "UTF-16" would read unmarked data big-endian; unmarked files here are little-endian.
        const char* order = "UTF-16LE";
        if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
            static_cast<unsigned char>(bytes[1]) == 0xFE) {
            bytes.remove_prefix(2);
        } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
                   static_cast<unsigned char>(bytes[1]) == 0xFF) {
            bytes.remove_prefix(2);
            order = "UTF-16BE";
        }
        return FTPTextCodec::decode(bytes, order);
    }
    auto converter = converterOfCode(code);
    if (!converter) return std::nullopt;
    return FTPTextCodec::decode(bytes, *converter);
}

std::optional<std::string> EncodingTable::encode(std::string_view text, uint32_t code) {
    auto converter = converterOfCode(code);
    if (!converter) return std::nullopt;
    return FTPTextCodec::encode(text, *converter);
}

}  // namespace tw
