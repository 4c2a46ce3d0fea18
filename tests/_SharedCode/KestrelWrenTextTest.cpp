/*
 * Checks the text helpers by calling them with literal input and comparing exact results, mostly
 * from tables whose rows are walked by one loop. The tests share no state and need no order. Two
 * rules run through the expectations: searching ignores case while the returned slice keeps the
 * spelling of the input, and positions and lengths count UTF-16 units, not bytes. Input without a
 * match, or out of range, gives a defined fallback value instead of an error.
 */
#include <gtest/gtest.h>

#include <functional>

#include "_SharedCode/KestrelWren.h"

namespace tw {
namespace {

using Slice = std::function<std::string(std::string_view, std::string_view)>;

TEST(KestrelWrenText, SlicingIgnoresCaseAndFallsBackWhenAbsent) {
    struct Case {
        const char* name;
        // Wrapping the helpers in one function type lets a single loop run them all. Each row
        // calls its helper as slice(text, s), where s is the separator to look for.
        Slice slice;
        const char* text;
        const char* s;
        const char* result;
    };
    // What an absent separator gives differs by helper and is part of its contract. The
    // AfterFirstString form returns the whole text "myhost", the BlankOK form returns "", so a
    // caller can tell "no argument" from "argument equal to the command". The last or first match
    // also matters: BeforeString cuts "a/b/c" at the last slash, BeforeFirstString cuts "host/a/b"
    // at the first.
    const Case cases[] = {
        {"AfterString", mySubStringAfterString, "Host/Pub/Dir", "/PUB", "/Dir"},
        {"AfterString absent", mySubStringAfterString, "host", "/", "host"},
        {"AfterString empty arg", mySubStringAfterString, "host", "", "host"},
        {"AfterFirstString", mySubStringAfterFirstString, "myhost/pub/x", "/", "/pub/x"},
        {"AfterFirstString absent", mySubStringAfterFirstString, "myhost", "/", "myhost"},
        {"BlankOK", mySubStringAfterFirstStringBlankOK, "myhost/pub", "/", "/pub"},
        {"BlankOK absent", mySubStringAfterFirstStringBlankOK, "myhost", "/", ""},
        {"BlankOK command", mySubStringAfterFirstStringBlankOK, "STOR my file.txt", " ", " my file.txt"},
        {"Trim keeps spaces", mySubStringAfterFirstStringTrim, "host/ dir", "/", " dir"},
        {"Trim absent", mySubStringAfterFirstStringTrim, "host", "/", "host"},
        {"BeforeString uses last", mySubStringBeforeString, "a/b/c", "/", "a/b"},
        {"BeforeString absent", mySubStringBeforeString, "abc", "x", "abc"},
        {"BeforeFirstString", mySubStringBeforeFirstString, "host/a/b", "/", "host"},
        {"BeforeFirstString command", mySubStringBeforeFirstString, "NOOP", " ", "NOOP"},
        {"BeforeFirstStringTrim", mySubStringBeforeFirstStringTrim, " \thost \n/a", "/", "host"},
        {"BeforeFirstStringTrim absent", mySubStringBeforeFirstStringTrim, "  host ", "/", "  host "},
        {"ByRemoving", mySubStringByRemoving, "file.TXT.old", ".OLD", "file.TXT"},
        {"SuffixAfter last", myStringSuffixAfterString, "a.b.c", ".", "c"},
        {"SuffixAfter absent", myStringSuffixAfterString, "abc", ".", ""},
        {"SelfIfNotFound", myStringAfterStringSelfIfNotFound, "a/b/c", "/", "c"},
        {"SelfIfNotFound absent", myStringAfterStringSelfIfNotFound, "abc", "/", "abc"},
        {"BeforeAfter", mySubStringBeforeAfterString, "x\"quoted\"y", "\"", "quoted"},
        {"BeforeAfter one", mySubStringBeforeAfterString, "a:rest", ":", "rest"},
        {"BeforeAfter absent", mySubStringBeforeAfterString, "abc", ":", "abc"},
        // Non-ASCII letters fold through ICU; the slice keeps the original spelling.
        {"Non-ASCII", mySubStringAfterString, "ÄrgerÖl/Übung", "ärgeröl/", "Übung"},
        {"Greek", mySubStringBeforeString, "ΑΒΓ-δεζ-ΗΘ", "-ΔΕΖ", "ΑΒΓ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.slice(c.text, c.s), c.result);
    }
}

// Text that is not valid UTF-8 must pass through byte for byte. A hex escape takes in every hex
// digit after it, so each escape in these literals is followed by a character that is not one,
// such as "/", "." or "X".
TEST(KestrelWrenText, BytesThatAreNotUtf8SurviveSlicing) {
    // A Latin-1 name from a server that does not speak UTF-8.
    const std::string name = "Caf\xE9/Men\xFC.TXT";
    EXPECT_EQ(mySubStringBeforeFirstString(name, "/"), "Caf\xE9");
    EXPECT_EQ(mySubStringAfterString(name, "caf\xE9/"), "Men\xFC.TXT");
    EXPECT_EQ(myFileType(name), "txt");
    EXPECT_EQ(myFName(name), "Caf\xE9/Men\xFC");
    EXPECT_TRUE(myEndsWith(name, ".txt"));
    EXPECT_TRUE(myStartsWith(name, "CAF"));
    // Only the ASCII letters are lowered here. The byte C4 stays as it is, although a Latin-1
    // reading would have a lower-case partner for it.
    EXPECT_EQ(myFileType("Men\xFC.\xC4XT"), "\xC4xt");
    EXPECT_FALSE(isUtf8(name));
    EXPECT_TRUE(isUtf8(latin1ToUtf8(name)));
    // Each Latin-1 byte above 7F becomes one code point, written as two UTF-8 bytes, so E9 turns
    // into "é". Only after this conversion does the name pass isUtf8.
    EXPECT_EQ(latin1ToUtf8(name), "Café/Menü.TXT");
}

TEST(KestrelWrenText, ContainsStartsEnds) {
    struct Case {
        const char* text;
        const char* s;
        bool contains, starts, ends;
    };
    // An empty search text is found nowhere, not even in an empty text, unlike std::string::find,
    // which would report position 0. The "xabcx" row matches only in the middle and so separates
    // contains from starts and ends.
    const Case cases[] = {
        {"abcabc", "ABC", true, true, true},  {"abcabc", "", false, false, false}, {"", "", false, false, false},
        {"", "a", false, false, false},       {"xabcx", "abc", true, false, false}, {"Ölkanne", "öL", true, true, false}, {"report.PDF", ".pdf", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.s);
        EXPECT_EQ(myContains(c.text, c.s), c.contains);
        EXPECT_EQ(contains(c.text, c.s), c.contains);
        EXPECT_EQ(myStartsWith(c.text, c.s), c.starts);
        EXPECT_EQ(myEndsWith(c.text, c.s), c.ends);
        // The third argument restricts where a match may lie: 1 must agree with myStartsWith and 2
        // with myEndsWith, while 7 behaves like the plain search.
        EXPECT_EQ(myContains(c.text, c.s, 1), c.starts);
        EXPECT_EQ(myContains(c.text, c.s, 2), c.ends);
        EXPECT_EQ(myContains(c.text, c.s, 7), c.contains);
    }
    // Full case folding can change the length: "ß" folds to "ss", so six letters equal seven. A
    // letter-by-letter comparison would fail here.
    EXPECT_TRUE(isEqualToStringInsensative("straße", "STRASSE"));
    EXPECT_FALSE(isEqualToStringInsensative("abc", "abd"));
    EXPECT_TRUE(hasMonthValue("jan"));
    EXPECT_TRUE(hasMonthValue("OCT"));
    EXPECT_FALSE(hasMonthValue("Foo"));
    EXPECT_FALSE(hasMonthValue(""));
}

TEST(KestrelWrenText, LengthsCountUtf16Units) {
    // "𝄞" is one code point but two UTF-16 units; "é" one unit but two UTF-8 bytes.
    EXPECT_EQ(utf16Length("é𝄞"), 3);
    // An index at or past the end reads as 32, a space, so callers can look ahead without checking
    // the length first.
    EXPECT_EQ(safeCharacterAtIndex("", 0), 32);
    EXPECT_EQ(safeCharacterAtIndex("aé", 1), u'é');
    EXPECT_EQ(safeCharacterAtIndex("aé", 2), 32);
    // Indexes can land inside a surrogate pair. Unit 0 is "a", unit 1 the high half D834 and unit
    // 2 the low half DD1E, which is returned alone.
    EXPECT_EQ(safeCharacterAtIndex("a𝄞", 2), 0xDD1E);
    // "héllo " is six units but seven bytes, so a start counted in bytes would begin at the space
    // instead of the "w".
    EXPECT_EQ(mySubStringAt("héllo wörld", 6, 5), "wörld");
    EXPECT_EQ(mySubStringAt("abc", 2, 10), "c");  // a range past the end is clipped, never a crash
    EXPECT_EQ(myLastCharacters("Übergröße", 4), "röße");
    EXPECT_EQ(myLastCharacters("ab", 3), "ab");
    EXPECT_EQ(myLastCharacters("ab", 0), "");
    // The mark is added as soon as the length reaches the limit, even when nothing is cut off:
    // three units with limit 3 gain it, two do not. A negative limit gives empty text.
    EXPECT_EQ(myEllipseAfter("abc", 3), "abc…");
    EXPECT_EQ(myEllipseAfter("ab", 3), "ab");
    EXPECT_EQ(myEllipseAfter("ab", -1), "");
    EXPECT_EQ(myEllipseAfter("ééééé", 2), "éé…");
    EXPECT_EQ(ellipsePath("averylongname.txt", 20), "averylongname.txt");
    // The extension is kept and its three letters are taken from the limit: 10 - 3 leaves
    // "averylo". With the mark and ".txt" the result has 12 units, so the limit is not a cap on
    // the final length.
    EXPECT_EQ(ellipsePath("averylongname.txt", 10), "averylo….txt");
    EXPECT_EQ(ellipsePath("averylongname", 5), "avery…");
    // "é" counts as one unit, so two spaces are added. Counting its two bytes would add only one.
    EXPECT_EQ(myStringLeftPaddedToLength("é", 3), "  é");
    EXPECT_EQ(myStringPaddedToLength("é", 3), "é  ");
    EXPECT_EQ(myStringPaddedToLength("abcd", 3), "abcd");
    EXPECT_EQ(stringWithUnichar(u'€'), "€");
}

TEST(KestrelWrenText, SmallTextHelpers) {
    EXPECT_EQ(mycString("plain"), std::optional<std::string>("plain"));
    // Text with a non-ASCII letter gives no value at all rather than a damaged copy.
    EXPECT_EQ(mycString("naïve"), std::nullopt);
    EXPECT_EQ(myAppendString("ab", "cd"), "abcd");
    EXPECT_EQ(stringWithNoCRLF("a\r\nb\nc\r"), "abc");
    // Trimming covers the no-break space and the Unicode line separator as well as ASCII blanks,
    // and leaves the inner space alone.
    EXPECT_EQ(myTrimWS(" \t\r\n\u00a0x y\u2028 "), "x y");
    EXPECT_EQ(myStringByReplacing("Foo foo FOO", "fOo", "bar"), "bar bar bar");
    EXPECT_EQ(myStringByReplacing("Foo foo FOO", "", "bar"), "Foo foo FOO");
    // The last argument anchors the replacement: 1 touches only a match at the start, 2 only one
    // at the end, and 0 replaces every match.
    EXPECT_EQ(myStringByReplacing("/a/b/", "/", "", 1), "a/b/");
    EXPECT_EQ(myStringByReplacing("/a/b/", "/", "", 2), "/a/b");
    EXPECT_EQ(myStringByReplacing("/a/b/", "/", "", 0), "ab");
    // The search text is longer than the text, so an end-anchored match has no valid start
    // position; the text comes back unchanged.
    EXPECT_EQ(myStringByReplacing("a", "abc", "x", 2), "a");
    EXPECT_EQ(myCleanupPhoneNumber("+1 (555) 123-45.67,8"), "15551234567" "8");
    EXPECT_EQ(myCleanLabel("_$!<Mobile>!$_"), "Mobile");
    // The root component "/" does not get a second slash after it. A range that selects nothing
    // gives ".", as the third call shows.
    EXPECT_EQ(stringFromPathComponents({"/", "usr", "lib", "x"}, 0, 3), "/usr/lib");
    EXPECT_EQ(stringFromPathComponents({"a", "b", "c"}, 1, 3), "b/c");
    EXPECT_EQ(stringFromPathComponents({"a", "b"}, 2, 1), ".");
}

TEST(KestrelWrenText, MonthNames) {
    const struct {
        const char* text;
        int month;
    } cases[] = {{"Jan", 1}, {"feb", 2}, {"DEC", 12}, {"Sep", 9}, {"xyz", 1}, {"", 1}};
    for (const auto& c : cases) EXPECT_EQ(myStringMonthToInteger(c.text), c.month) << c.text;
    EXPECT_EQ(myIntToMonth(1), "Jan");
    EXPECT_EQ(myIntToMonth(12), "Dec");
    EXPECT_EQ(myIntToMonth(0), "???");
    EXPECT_EQ(myIntToMonth(13), "???");
}

TEST(KestrelWrenText, FileNamesAndTypes) {
    struct Case {
        const char* name;
        const char* fname;
        const char* ftype;
        const char* fileType;
        const char* better;
    };
    // The name is split at its last dot, which stays with the type, so fname followed by ftype
    // gives back the name in each row. The fileType column instead drops the dot, lowers the
    // letters and looks past a trailing ".old": "notes.txt.OLD" counts as "txt". A name without a
    // dot comes back whole and unlowered.
    const Case cases[] = {
        {"README", "README", "", "README", "README"},
        {"Archive.ZIP", "Archive", ".ZIP", "zip", "Archive.ZIP"},
        {"notes.txt.OLD", "notes.txt", ".OLD", "txt", "notes.txt"},
        {"Report.TXT.old", "Report.TXT", ".old", "txt", "Report.TXT"},
        {"a.old", "a", ".old", "", "a"},
        {"a.tar.gz", "a.tar", ".gz", "gz", "a.tar.gz"},
        {".profile", "", ".profile", "profile", ".profile"},
        {"trailing.", "trailing", ".", "", "trailing."},
        {"ÜBER.JPEG", "ÜBER", ".JPEG", "jpeg", "ÜBER.JPEG"},
        {"Straße.ÄÖ", "Straße", ".ÄÖ", "äö", "Straße.ÄÖ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(myFName(c.name), c.fname);
        EXPECT_EQ(myFType(c.name), c.ftype);
        EXPECT_EQ(myFileType(c.name), c.fileType);
        EXPECT_EQ(myBetterFileName(c.name), c.better);
    }
}

TEST(KestrelWrenText, ShortenedFileNames) {
    const struct {
        const char* name;
        const char* shortened;
    } cases[] = {
        {"abcdefghijklmn", "abcdefghijklmn"},
        {"abcdefghijklmno.txt", "abcdefghij...txt"},
        {"averyverylongname.txt", "averyveryl...txt"},
        {"abcdefghijklmnopqr", "abcdefghij..."},
        {"a.verylongextension", "a....verylongextension"},
        {"éééééééééééééééé.txt", "éééééééééé...txt"},
    };
    // A long name keeps its first ten letters, then three dots and the type. Fourteen letters
    // still pass unchanged, and the accented row is cut after ten letters, not ten bytes. The
    // result is not always shorter: the 19 letters of "a.verylongextension" become 22.
    for (const auto& c : cases) EXPECT_EQ(myShortenedFileName(c.name), c.shortened) << c.name;
}

TEST(KestrelWrenText, Escaping) {
    EXPECT_EQ(mySQL("O'Brien's"), "O''Brien''s");
    EXPECT_EQ(mySQL("  it's  "), "  it''s  ");
    // Unlike mySQL, this variant also trims the ends, so it does not suit values whose outer
    // blanks matter.
    EXPECT_EQ(mySQLw("  it's  "), "it''s");
    // Markup characters are removed or replaced, not turned into entities, so the original cannot
    // be restored. The tag form turns spaces into bars, and myFromXML brings back only those
    // spaces.
    EXPECT_EQ(myXML(" <b>Tom & Jerry</b> \n"), "bTom + Jerryb");
    EXPECT_EQ(myXMLtag("<a> b c"), "a|b|c");
    EXPECT_EQ(myFromXML("a|b|c"), "a b c");
}

TEST(KestrelWrenText, TextBase64UsesCodeUnits) {
    const struct {
        const char* text;
        const char* base64;
    } cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"user:pässword", "dXNlcjpw5HNzd29yZA=="},  // Latin-1 bytes, not UTF-8
    };
    // Each code unit up to FF is encoded as one byte. "user:pässword" is therefore 13 bytes and
    // ends in two pads; as UTF-8 it would be 14 bytes and end in one.
    for (const auto& c : cases) EXPECT_EQ(myBase64(c.text), c.base64) << c.text;
    EXPECT_EQ(myFromBase64("dXNlcjpwYXNz"), std::optional<std::string>("user:pass"));
    EXPECT_EQ(myFromBase64("YQ=="), std::optional<std::string>("a"));
    EXPECT_EQ(myFromBase64("YWI="), std::optional<std::string>("ab"));
    // Empty input decodes to no value, not to empty text, although encoding empty text gives "".
    EXPECT_EQ(myFromBase64(""), std::nullopt);
}

TEST(KestrelWrenText, FromBase64ReadsEachInputAsItsReaderExpects) {
    using namespace std::string_literals;
    using S = std::optional<std::string>;
    // An optional without a value, which differs from one holding empty text.
    const S absent;
    const struct {
        std::string_view text;
        // The expected results use the s suffix where they hold zero bytes, because a plain
        // literal would end at the first one.
        S lenient, strict, keyBody;
    } cases[] = {
        {"dXNlcjpwYXNz", "user:pass", "user:pass", "user:pass"},
        {"YQ==", "a", "a", "a"},
        {"YWI=", "ab", "ab", "ab"},
        {"", absent, absent, absent},
        {"YWJ", "ab", absent, absent},  // a short last group
        {"YQ=A", "a\0"s, absent, "a\0"s},  // "=" inside the last group
        {"YQ==YWI=", "aab", absent, "a\0\0ab"s},  // padding before the end
        {"====", "\0"s, absent, "\0"s},
        {"YQ===", "a\0"s, absent, absent},  // three pads: not whole groups
        {"YWJj----", "abc\xFB\xEF\xBF", absent, "abc"},  // the dashes an END line begins with
        {"YWJj--", "abc\xFB", absent, absent},
        {"----", "\xFB\xEF\xBF", absent, absent},
        {"YW-j", "a_\xE3", absent, absent},  // a stranger spoils its group
        {"YW\xC3\xA4", "a_\xBF", absent, absent},
        {"YW Jj", "a_\xC9\x8C", absent, absent},  // blanks are the caller's business
    };
    // Each row goes through all three readers. Strict accepts only whole groups of four with
    // padding at the very end, and what it accepts the others read the same way. The key reader
    // also needs whole groups but tolerates padding earlier on, and drops a closing group of
    // dashes. The default reader gives a value for every row except the empty one.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(myFromBase64(c.text), c.lenient);
        EXPECT_EQ(myFromBase64(c.text, Base64Input::strict), c.strict);
        EXPECT_EQ(myFromBase64(c.text, Base64Input::keyBody), c.keyBody);
    }
}

}  // namespace
}  // namespace tw
