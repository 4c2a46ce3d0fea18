#include "protocols/FTPTextCodec.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

namespace tw {
namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openStrict(const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter c(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status)) return nullptr;
    ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    return U_FAILURE(status) ? nullptr : std::move(c);
}

// Well-formed UTF-8 as the Unicode standard's table of byte sequences has it (no overlong forms,
// no surrogates, nothing past U+10FFFF): what ICU's strict UTF-8 converter accepts.
bool isWellFormedUTF8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    auto tail = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    while (p < end) {
        // ASCII runs eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull) break;
            p += 8;
        }
        if (p == end) break;
        const unsigned char b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        const std::ptrdiff_t left = end - p;
        if (b >= 0xC2 && b <= 0xDF) {
            if (left < 2 || !tail(p[1])) return false;
            p += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (left < 3 || !tail(p[1]) || !tail(p[2])) return false;
            if ((b == 0xE0 && p[1] < 0xA0) || (b == 0xED && p[1] > 0x9F)) return false;
            p += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            if (left < 4 || !tail(p[1]) || !tail(p[2]) || !tail(p[3])) return false;
            if ((b == 0xF0 && p[1] < 0x90) || (b == 0xF4 && p[1] > 0x8F)) return false;
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

std::optional<std::string> convert(std::string_view bytes, const std::string& from, const std::string& to) {
    // UTF-8 to UTF-8 is a check and a copy; ICU would go through UTF-16 and back.
    if (from == "UTF-8" && to == "UTF-8") {
        if (!isWellFormedUTF8(bytes)) return std::nullopt;
        return std::string(bytes);
    }
    Converter source = openStrict(from);
    Converter target = openStrict(to);
    if (!source || !target) return std::nullopt;
    if (bytes.empty()) return std::string();  // an empty view may have no data pointer for ICU
    // Sized for the common case and grown on overflow: a zero-filled worst-case buffer costs
    // more than the conversion on multi-megabyte files.
    std::size_t capacity = bytes.size() + bytes.size() / 2 + 16;
    for (;;) {
        std::unique_ptr<char[]> out(new char[capacity]);
        char* dst = out.get();
        const char* src = bytes.data();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_convertEx(target.get(), source.get(), &dst, out.get() + capacity, &src, bytes.data() + bytes.size(),
                       nullptr, nullptr, nullptr, nullptr, true, true, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            capacity *= 2;  // the next call starts again from the first byte (reset)
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        return std::string(out.get(), dst);
    }
}

// Bytes to UTF-8 through UTF-16 in chunks that stay in the cache: ICU's own UTF-8 converter on
// the far side of ucnv_convertEx is several times slower than u_strToUTF8, and a whole-text
// buffer costs its page faults and a copy. Strict both ways: an illegal byte sequence stops the
// decode, and so does an unpaired surrogate (u_strToUTF8 refuses it).
std::optional<std::string> decodeToUTF8(std::string_view bytes, const std::string& from) {
    Converter source = openStrict(from);
    if (!source) return std::nullopt;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2 + 16);
    constexpr int32_t kUnits = 8192;
    UChar units[kUnits];
    char utf8[kUnits * 3];
    const char* src = bytes.data();
    const char* const end = src + bytes.size();
    int32_t carried = 0;  // a lead surrogate left at the end of the last chunk
    for (bool more = true; more;) {
        UChar* target = units + carried;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(source.get(), &target, units + kUnits, &src, end, nullptr, true, &status);
        more = status == U_BUFFER_OVERFLOW_ERROR;
        if (!more && U_FAILURE(status)) return std::nullopt;
        int32_t count = static_cast<int32_t>(target - units);
        carried = more && count > 0 && U16_IS_LEAD(units[count - 1]) ? 1 : 0;
        count -= carried;
        int32_t length = 0;
        status = U_ZERO_ERROR;
        u_strToUTF8(utf8, sizeof utf8, &length, units, count, &status);
        if (U_FAILURE(status)) return std::nullopt;
        out.append(utf8, static_cast<std::size_t>(length));
        if (carried) units[0] = units[count];
    }
    return out;
}

}  // namespace

std::optional<std::string> FTPTextCodec::converterName(unsigned long n) {
    static const std::map<unsigned long, std::string> kNames = {
        {1, "US-ASCII"},      {3, "EUC-JP"},       {4, "UTF-8"},        {5, "ISO-8859-1"},
        {8, "Shift_JIS"},     {9, "ISO-8859-2"},   {10, "UTF-16BE"},    {11, "windows-1251"},
        {12, "windows-1252"}, {13, "windows-1253"}, {14, "windows-1254"}, {15, "windows-1250"},
        {21, "ISO-2022-JP"},  {30, "macintosh"},   {0x80000632, "GB18030"}, {0x80000930, "EUC-KR"},
        {0x80000A02, "KOI8-R"}, {0x80000A03, "Big5"}, {0x80000422, "windows-874"}, {0x80000421, "GBK"},
    };
    auto it = kNames.find(n);
    if (it == kNames.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> FTPTextCodec::decode(std::string_view bytes, const std::string& converter) {
    if (converter == "UTF-8" || bytes.empty()) return convert(bytes, converter, "UTF-8");
    return decodeToUTF8(bytes, converter);
}

std::optional<std::string> FTPTextCodec::encode(std::string_view utf8Text, const std::string& converter) {
    return convert(utf8Text, "UTF-8", converter);
}

std::string FTPTextCodec::encodeCommand(const std::string& utf8Text, bool utf8Safe, unsigned long folderEncoding) {
    if (utf8Safe) return utf8Text;
    // Only an encoding that keeps ASCII as it is can carry the command word and its blanks.
    if (auto name = converterName(folderEncoding); name && encode("CWD /", *name) == std::string("CWD /"))
        if (auto bytes = encode(utf8Text, *name)) return *bytes;
    for (const char* name : {"US-ASCII", "ISO-8859-1", "windows-1252"})
        if (auto bytes = encode(utf8Text, name)) return *bytes;
    return utf8Text;
}

}  // namespace tw
