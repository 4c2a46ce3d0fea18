#include "protocols/FTPTextCodec.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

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

std::optional<std::string> convert(std::string_view bytes, const std::string& from, const std::string& to) {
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
    return convert(bytes, converter, "UTF-8");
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
