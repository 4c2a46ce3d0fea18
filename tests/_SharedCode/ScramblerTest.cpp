/*
 * Checks the password scrambler from three sides: its alphabet, fixed pairs of clear and scrambled
 * text, and round trips through both functions. The fixed pairs guard data already saved, while
 * the round trips cover text of other lengths and scripts. Damaged or older input must still
 * decode to well-formed UTF-8.
 */
#include <gtest/gtest.h>

#include <set>

#include <unicode/unistr.h>

#include "_SharedCode/Scrambler.h"

namespace tw {
namespace {

TEST(Scrambler, AlphabetIsAPermutationOfBase64) {
    const std::string standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    EXPECT_EQ(szBASE_64Encrypt.size(), 64u);
    // Equal sets together with the size of 64 rule out a repeated character, since a repeat would
    // leave fewer than 64 distinct ones.
    EXPECT_EQ(std::set<char>(szBASE_64Encrypt.begin(), szBASE_64Encrypt.end()),
              std::set<char>(standard.begin(), standard.end()));
}

TEST(Scrambler, StoredFormIsPinned) {
    // Saved passwords are stored in this form: these must never change.
    const struct {
        const char* clear;
        const char* scrambled;
    } cases[] = {
        {"", ""},           {"a", "OM"},         {"ab", "O1Y"}, {"abc", "O1xG"}, {"abcd", "O1xGqc"},
        {"secret", "SFdGS/d0"}, {"Pa55w0rd!", "2fl+iWSzS/Mv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clear);
        EXPECT_EQ(myEncryptString1(c.clear), c.scrambled);
        EXPECT_EQ(myDecryptString1(c.scrambled), c.clear);
        // No padding is written: one byte gives two characters, two give three and three give
        // four.
        EXPECT_EQ(myEncryptString1(c.clear).find('='), std::string::npos);
    }
}

TEST(Scrambler, AnyPasswordRoundTrips) {
    const std::string passwords[] = {
        "x", "with space", "Pässwörd", "€uro", "пароль", "密码", "🔑key🔑", "tab\tand\nnewline", "ÿ",
        "'quote\"s\\", std::string(200, 'z'),
    };
    for (const auto& p : passwords) {
        SCOPED_TRACE(p);
        std::string s = myEncryptString1(p);
        EXPECT_EQ(s.find_first_not_of(szBASE_64Encrypt), std::string::npos);
        EXPECT_EQ(myDecryptString1(s), p);
    }
}

TEST(Scrambler, OlderLatin1FormsStillRead) {
    // Older stored forms scrambled Latin-1 code units; those bytes are not UTF-8 on their own.
    EXPECT_EQ(myDecryptString1(myEncryptString1("caf\xE9")), "café");
    // The b and e are written as escapes because both are hex digits and would otherwise be read
    // as part of \xFC.
    EXPECT_EQ(myDecryptString1(myEncryptString1("\xFC\x62\x65r")), "über");
}

TEST(Scrambler, DamagedInputNeverFails) {
    // A character outside the alphabet spoils its own group only; NUL bytes are dropped.
    std::string s = myEncryptString1("abcdef");
    // Spoils the first group of four characters, which carries "abc"; the second group must still
    // give "def".
    std::string damaged = "!" + s.substr(1);
    std::string clear = myDecryptString1(damaged);
    EXPECT_EQ(clear.substr(clear.size() - 3), "def");
    for (const char* garbage : {"é€", "!!!!", "A", "\xff\xfe", "OM=x?"}) {
        std::string out = myDecryptString1(garbage);
        std::string back;
        // The trip through UTF-16 would replace ill-formed bytes, so an unchanged string proves
        // the output is valid UTF-8.
        icu::UnicodeString::fromUTF8(out).toUTF8String(back);
        EXPECT_EQ(back, out) << garbage;
    }
    EXPECT_EQ(myDecryptString1("===="), "");
    EXPECT_EQ(myDecryptString1(myEncryptString1(std::string("a\0b", 3))), "ab");
}

}  // namespace
}  // namespace tw
