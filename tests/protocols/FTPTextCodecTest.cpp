#include "protocols/FTPTextCodec.h"

#include <gtest/gtest.h>

#include <string>

namespace tw {
namespace {

std::string times(const std::string& part, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += part;
    return out;
}

// Conversions whose output outgrows the first buffer (one and a half times the input) must come
// out whole; a bad byte after the growth still refuses the whole text.
TEST(FTPTextCodec, OutputLargerThanTheInputComesOutWholeAndBadBytesStillRefuse) {
    struct Case {
        const char* name;
        bool decode;
        std::string input;
        const char* converter;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"empty", true, "", "windows-1251", std::string()},
        {"Latin-1 to UTF-8 doubles", true, times("\xE9", 5000), "ISO-8859-1", times("\xC3\xA9", 5000)},
        {"Windows-1252 euro signs triple", true, times("\x80", 4000), "windows-1252", times("\xE2\x82\xAC", 4000)},
        {"UTF-8 to UTF-16LE doubles ASCII", false, times("ab", 3000), "UTF-16LE", times(std::string("a\0b\0", 4), 3000)},
        {"GB18030 four-byte sequences", true, times("\x95\x32\x82\x36", 2000), "GB18030", times("\xF0\xA0\x80\x80", 2000)},
        {"half-width katakana triple", true, times("\xB1", 3000), "Shift_JIS", times("\xEF\xBD\xB1", 3000)},
        {"cut lead byte after the growth", true, times("\xB1", 3000) + "\x93", "Shift_JIS", std::nullopt},
        {"Shift JIS with a broken pair", true, "\x93\xFA\x96\x7B\x93", "Shift_JIS", std::nullopt},
        {"unknown converter", true, "abc", "no-such-charset", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = c.decode ? FTPTextCodec::decode(c.input, c.converter) : FTPTextCodec::encode(c.input, c.converter);
        EXPECT_EQ(out, c.expected);
    }
}

// Long texts are decoded a few thousand UTF-16 units at a time: a character whose surrogate pair
// falls across two of those pieces comes out whole, and a lone surrogate is refused wherever it
// sits, as are bad bytes far into the text.
TEST(FTPTextCodec, LongTextsDecodeWholeAcrossTheDecodersPieces) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* converter;
        std::optional<std::string> expected;
    };
    const std::string smileLE("\x3D\xD8\x00\xDE", 4);  // U+1F600 in UTF-16LE
    const std::string smile = "\xF0\x9F\x98\x80";
    const Case cases[] = {
        {"UTF-16LE pairs, even start", times(smileLE, 10000), "UTF-16LE", times(smile, 10000)},
        {"UTF-16LE pairs, odd start", std::string("a\0", 2) + times(smileLE, 10000), "UTF-16LE", "a" + times(smile, 10000)},
        {"GB18030 pairs, odd start", "a" + times("\x95\x32\x82\x36", 10000), "GB18030",
         "a" + times("\xF0\xA0\x80\x80", 10000)},
        {"lone lead surrogate at the end of a piece", times(std::string("a\0", 2), 8191) + "\x3D\xD8" + std::string("b\0", 2),
         "UTF-16LE", std::nullopt},
        {"lone lead surrogate at the end of the text", times(std::string("a\0", 2), 9000) + "\x3D\xD8", "UTF-16LE",
         std::nullopt},
        {"lone trail surrogate far in",
         times(std::string("a\0", 2), 9000) + std::string("\x00\xDE", 2) + std::string("b\0", 2), "UTF-16LE", std::nullopt},
        {"broken Shift JIS pair far in", times("\x93\xFA", 10000) + "\x93\x20" + times("\x93\xFA", 10), "Shift_JIS",
         std::nullopt},
        {"Shift JIS across pieces", times("\x93\xFA\x96\x7B", 6000), "Shift_JIS", times("\xE6\x97\xA5\xE6\x9C\xAC", 6000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = FTPTextCodec::decode(c.bytes, c.converter);
        ASSERT_EQ(out.has_value(), c.expected.has_value());
        if (out) { EXPECT_TRUE(*out == *c.expected) << out->size() << " bytes, expected " << c.expected->size(); }
    }
}

// UTF-8 is checked without ICU: it must refuse exactly what ICU's own converter (reached by its
// other name) refuses, at every boundary of the well-formed table, also past the ASCII runs.
TEST(FTPTextCodec, UTF8IsRefusedExactlyWhereICURefusesIt) {
    struct Case {
        const char* name;
        std::string bytes;
        bool wellFormed;
    };
    const std::string ascii(13, 'a');
    const Case cases[] = {
        {"ASCII and a mark", "\xEF\xBB\xBFplain", true},
        {"two-byte lowest and highest", "\xC2\x80\xDF\xBF", true},
        {"overlong two-byte", "\xC0\x80", false},
        {"overlong C1", "\xC1\xBF", false},
        {"three-byte lowest", "\xE0\xA0\x80", true},
        {"overlong three-byte", "\xE0\x9F\xBF", false},
        {"last before surrogates", "\xED\x9F\xBF", true},
        {"surrogate", "\xED\xA0\x80", false},
        {"noncharacter U+FFFF", "\xEF\xBF\xBF", true},
        {"four-byte lowest", "\xF0\x90\x80\x80", true},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", false},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"lone continuation after ASCII run", ascii + "\x80", false},
        {"cut sequence at the end", ascii + "\xE2\x82", false},
        {"emoji after ASCII run", ascii + "\xF0\x9F\x98\x80" + ascii, true},
        {"lead byte then ASCII", "\xC3" "a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ours = FTPTextCodec::decode(c.bytes, "UTF-8");
        auto icu = FTPTextCodec::decode(c.bytes, "UTF8");
        EXPECT_EQ(ours.has_value(), c.wellFormed);
        EXPECT_EQ(ours, icu);
        if (ours) { EXPECT_EQ(*ours, c.bytes); }
    }
}

}  // namespace
}  // namespace tw
