#include "editors/TextSearch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <unicode/unistr.h>

namespace tw {
namespace {

using TextFind::kNotFound;

std::u16string u(const std::string& utf8) {
    const auto s = icu::UnicodeString::fromUTF8(utf8);
    return std::u16string(s.getBuffer(), s.length());
}

const TextRange kNone{kNotFound, 0};

struct FindCase {
    const char* what;
    bool previous;
    const char* text;
    const char* find;
    TextRange selection;
    TextRange findLast;
    bool ignoreCase;
    std::optional<TextRange> expected;
};

const FindCase kFindCases[] = {
    {"next from the cursor", false, "ab ab ab", "ab", {1, 0}, kNone, false, TextRange{3, 2}},
    {"next at the last match wraps to the first", false, "ab ab ab", "ab", {6, 2}, kNone, false, TextRange{0, 2}},
    {"next from a selection past L - F uses the last match", false, "ab ab ab", "ab", {7, 0}, {3, 2}, false, TextRange{6, 2}},
    {"next with nothing selected nor found starts at the top", false, "xab", "ab", kNone, kNone, false, TextRange{1, 2}},
    {"next ignoring case", false, "xAB", "ab", {0, 0}, kNone, true, TextRange{1, 2}},
    {"next minding case finds nothing", false, "xAB", "ab", {0, 0}, kNone, false, std::nullopt},
    {"previous at the first match wraps to a later one", true, "ab ab ab", "ab", {0, 2}, kNone, false, TextRange{3, 2}},
    {"previous searches only (0, P - 1): a match ending at P is not found",
     true, "xabab", "ab", {3, 0}, kNone, false, TextRange{3, 2}},
    {"previous before P", true, "ab ab ab", "ab", {7, 0}, kNone, false, TextRange{3, 2}},
    {"previous with nothing selected uses the last match", true, "ab ab ab", "ab", kNone, {6, 2}, false, TextRange{3, 2}},
    {"a find text longer than the text finds nothing", false, "ab", "abc", {0, 0}, kNone, false, std::nullopt},
    {"nor backwards", true, "ab", "abc", {0, 0}, kNone, false, std::nullopt},
    {"previous at the very start does not underflow", true, "abab", "ab", {0, 0}, kNone, false, TextRange{0, 2}},
    {"fullwidth A finds A forwards", false, "xAx", "\xEF\xBC\xA1", {0, 0}, kNone, false, TextRange{1, 1}},
    {"A finds a fullwidth A forwards", false, "x\xEF\xBC\xA1x", "A", {0, 0}, kNone, false, TextRange{1, 1}},
    {"but not backwards", true, "xAx", "\xEF\xBC\xA1", {3, 0}, kNone, false, std::nullopt},
    {"e never matches inside e with a combining accent", false, "e\xCC\x81 e", "e", {0, 0}, kNone, false, TextRange{3, 1}},
    {"a thumb never matches inside a toned thumb", false, "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\xF0\x9F\x91\x8D",
     {0, 0}, kNone, false, std::nullopt},
    {"a whole emoji is found", false, "a\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", {0, 0}, kNone, false, TextRange{1, 2}},
    {"ignoring case folds fully: ß finds SS", false, "xStra\xC3\x9F" "e", "STRASSE", {0, 0}, kNone, true, TextRange{1, 6}},
    {"lengths are compared as written, before folding", false, "Stra\xC3\x9F" "e", "STRASSE", {0, 0}, kNone, true, std::nullopt},
};

TEST(TextFind, NextAndPrevious) {
    for (const auto& c : kFindCases) {
        SCOPED_TRACE(c.what);
        const auto r = c.previous ? TextFind::findPrevious(u(c.text), u(c.find), c.selection, c.findLast, c.ignoreCase)
                                  : TextFind::findNext(u(c.text), u(c.find), c.selection, c.findLast, c.ignoreCase);
        EXPECT_EQ(r, c.expected);
    }
}

TEST(TextFind, FindAllOverlapsWhileReplaceCountsApart) {
    EXPECT_EQ(TextFind::findAll(u"aaa", u"aa", false), (std::vector<TextRange>{{0, 2}, {1, 2}}));
    EXPECT_EQ(TextFind::countMatches(u"aaa", u"aa", false), 1u);
    EXPECT_EQ(TextFind::replaceAll(u"aaa", u"aa", u"b", false), u"ba");
    EXPECT_EQ(TextFind::countMatches(u"abc", u"x", false), 0u);
    EXPECT_EQ(TextFind::replaceAll(u"Ab ab", u"AB", u"", true), u" ");
    EXPECT_TRUE(TextFind::findAll(u"", u"a", false).empty());
    // A replacement holding the find text is not searched again.
    EXPECT_EQ(TextFind::replaceAll(u"a.a", u"a", u"aa", false), u"aa.aa");
    EXPECT_EQ(TextFind::replaceAll(u"e\u0301e", u"e", u"x", false), u"e\u0301x");
}

TEST(TextFind, ASCIITextFindsWhatAnyTextFinds) {
    // ASCII text takes a shorter way; with one letter beyond ASCII after it the text takes the
    // general one. Both must give the same matches and the same replacement.
    struct Case {
        const char* what;
        const char* text;
        const char* find;
        bool ignoreCase;
        std::vector<TextRange> all;  // overlapping
        const char* replaced;        // each separate match replaced by "#"
    };
    const Case cases[] = {
        {"overlapping matches", "aaa", "aa", false, {{0, 2}, {1, 2}}, "#a"},
        {"ignoring case", "xAbaB", "ab", true, {{1, 2}, {3, 2}}, "x##"},
        {"minding case", "Ab ab", "ab", false, {{3, 2}}, "Ab #"},
        {"at the very end", "xyz", "YZ", true, {{1, 2}}, "x#"},
        {"not beyond the end", "xy", "xyz", true, {}, "xy"},
        {"punctuation is not folded like letters", "@`[{^~", "`{~", true, {}, "@`[{^~"},
        {"only letters are folded", "@`[{", "`", true, {{1, 1}}, "@#[{"},
        {"CR LF is one character: no match splits it", "a\r\nb\r", "\r", false, {{4, 1}}, "a\r\nb#"},
        {"nor starts inside it", "a\r\n\n", "\n", false, {{3, 1}}, "a\r\n#"},
        {"a match holding all of it", "a\r\nb", "\r\nB", true, {{1, 3}}, "a#"},
    };
    for (const auto& c : cases) {
        for (const char* after : {"", "\xC3\xA9"}) {
            SCOPED_TRACE(testing::Message() << c.what << (*after ? " (then a non-ASCII letter)" : ""));
            const std::u16string text = u(std::string(c.text) + after);
            EXPECT_EQ(TextFind::findAll(text, u(c.find), c.ignoreCase), c.all);
            EXPECT_EQ(TextFind::replaceAll(text, u(c.find), u"#", c.ignoreCase), u(std::string(c.replaced) + after));
        }
    }
}

TEST(TextFind, GoToLine) {
    struct Case {
        const char* text;
        long long n;
        std::optional<TextRange> expected;
    };
    const Case cases[] = {
        {"a\nbc", 0, std::nullopt},
        {"a\nbc", 1, TextRange{0, 1}},
        {"a\nbc", 2, TextRange{2, 2}},          // the last line, with no final line break: all of it
        {"a\nbc", 3, TextRange{3, 1}},          // beyond: the last character
        {"a\nbc\n", 2, TextRange{2, 2}},
        {"a\nbc\n", 3, TextRange{4, 1}},
        {"a\n\nc", 2, TextRange{2, 0}},         // an empty line
        {"ab\xF0\x9F\x98\x80", 9, TextRange{2, 2}},  // the last composed character, whole
        {"", 1, TextRange{0, 0}},
        {"", 2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " line " << c.n);
        EXPECT_EQ(TextFind::lineRange(u(c.text), c.n), c.expected);
    }
}

}  // namespace
}  // namespace tw
