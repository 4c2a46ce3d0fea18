/*
 * Checks that the syntax scanner gives every part of a text the expected role, font and colour. In
 * the first group a UTF-8 text is turned into UTF-16, scanned by scanSyntax against a set of
 * definitions, and the resulting runs are spelled out as a string of letters to compare with a
 * handwritten one. Those definitions are small plists built in memory and shared by the tests,
 * except in one test that loads the resource directory. Two tests also compare the linear walk
 * with the plain one, both in its runs and in its counted steps. The last group goes through
 * MyScanner, which takes UTF-8, a base font and a scheme number, and checks the styled runs it
 * hands back.
 */
#include "editors/MyScanner.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unicode/unistr.h>

#include "editors/MyNSScanner.h"
#include "editors/SyntaxDefinitions.h"

namespace tw {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Tag names such as "<!--" and "<?php" would break the plist if written raw. Each input character
// is looked at once, so the "&" of an entity just added is not escaped again.
std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

// Writes a dictionary of dictionaries of strings. The outer keys go in unescaped, so they must
// hold no XML markup; "tags", "endtags" and "values" do not.
std::string plist(const std::vector<std::pair<std::string, Entries>>& keys) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    for (const auto& [key, entries] : keys) {
        xml += "<key>" + key + "</key><dict>";
        for (const auto& [k, v] : entries) xml += "<key>" + escaped(k) + "</key><string>" + escaped(v) + "</string>";
        xml += "</dict>";
    }
    return xml + "</dict></plist>";
}

// Small tables of our own, so the cases below do not move when the bundle's word lists grow.
const SyntaxDefinitions& fixtureDefinitions() {
    // Built on the first call and then shared by the tests, so no test may depend on changing it.
    // The lambda stands in for the disk: it is handed a file name and returns that file's text.
    static const SyntaxDefinitions d = SyntaxDefinitions::fromFiles([](const std::string& name) -> std::optional<std::string> {
        static const std::map<std::string, std::string> files = {
            {"c-based.plist",
             plist({{"tags", {{"//", "comment"}, {"/*", "comment"}, {"if", "keyword"}, {"#define", "keyword"}}},
                    {"endtags", {{"//", "newline"}, {"/*", "*/"}}}})},
            {"javascript.plist", plist({{"tags", {{"var", "keyword"}}}, {"values", {{"document", "value"}}}})},
            {"php.plist", plist({{"tags", {{"echo", "keyword"}}}, {"values", {{"$_get", "value"}}}})},
            {"css.plist", plist({{"tags", {{"/*", "comment"}, {"color", "keyword"}}},
                                 {"values", {{"bold", "value"}}},
                                 {"endtags", {{"/*", "*/"}}}})},
            {"html.plist", plist({{"tags", {{"<!--", "comment"}, {"<?php", "php"}, {"<script", "javascript"},
                                            {"<style", "css"}}},
                                  {"endtags", {{"<!--", "-->"}, {"<?php", "?>"}}},
                                  {"values", {{"onclick", "javascript"}, {"style", "css"}}}})},
        };
        auto it = files.find(name);
        // A name outside the table is reported as absent, not as an empty file.
        if (it == files.end()) return std::nullopt;
        return it->second;
    });
    return d;
}

// Malformed UTF-8 becomes U+FFFD. The length is passed along because ICU's buffer need not end in
// a zero.
std::u16string utf16(const std::string& utf8) {
    const auto s = icu::UnicodeString::fromUTF8(utf8);
    return std::u16string(s.getBuffer(), s.length());
}

// One letter per UTF-16 unit: B base, C code, M comment, T tag, S string, K keyword, V value,
// A attribute (tag) value.
std::string roles(const ScanResult& result) {
    // Indexed by the role's numeric value, so the letters must stay in the enum's order. Runs are
    // spelled out by length: a keyword run of 3 gives "KKK". Two neighbouring runs of one role
    // therefore read the same as a single longer one, while a missing unit makes the string
    // shorter.
    static const char kLetters[] = "BCMTSKVA";
    std::string out;
    for (const auto& run : result.runs) out.append(run.length, kLetters[static_cast<int>(run.role)]);
    return out;
}

// n normal, b bold, i italic.
std::string fonts(const ScanResult& result) {
    // Also in the order of its enum, as the font's value is the index.
    static const char kLetters[] = "nbi";
    std::string out;
    for (const auto& run : result.runs) out.append(run.length, kLetters[static_cast<int>(run.font)]);
    return out;
}

// The texts are plain ASCII, so each letter of the expected string lines up with one character of
// the text.
struct RoleCase {
    const char* what;
    const char* codeType;
    const char* text;
    const char* expected;
};

// Reading a row: in "a < b > c" units 0-1 are base, "< b >" at 2-6 is the tag and 7-8 are base
// again. In "//\n\nx=1\ny" the comment covers units 0-6, through both line breaks and "x=1", and
// code resumes at the next line break.
const RoleCase kRoleCases[] = {
    {"empty text", "html", "", ""},
    {"HTML without a tag", "html", "plain text", "BBBBBBBBBB"},
    {"a lone < with no > colours nothing", "html", "a < b", "BBBBB"},
    {"a < starts an ordinary tag up to the next >", "html", "a < b > c", "BBTTTTTBB"},
    {"an empty attribute value ends the tag colour", "html", "<a href=\"\" x>y", "TTTTTTTTTTBBBB"},
    {"a quoted attribute value", "html", "<a href=\"u\">", "TTTTTTTTAAAT"},
    {"an unclosed quote in a tag leaves it uncoloured", "html", "<a b=\"c>d", "BBBBBBBBB"},
    {"unclosed script, no later />: script to the end", "html", "x<script>var s", "BTTTTTTTTKKKCC"},
    {"unclosed script with a later />: script up to it", "html", "<script>var a<br/>b", "TTTTTTTTKKKCCCCCTTB"},
    {"closed style element", "html", "<style>p{color:red}</style>x", "TTTTTTTCCKKKKKCCCCCTTTTTTTTB"},
    {"comment region", "html", "<!-- x -->y", "MMMMMMMMMMB"},
    {"server block with a superglobal", "html", "<?php echo $_GET; ?>", "TTTTTTKKKKCVVVVVCCTT"},
    {"event attribute coloured as script", "html", "<b onclick=\"f(1)\">", "TTTTTTTTTTTACCCCAT"},
    {"an empty // comment takes the next non-blank line", "javascript", "//\n\nx=1\ny", "MMMMMMMCC"},
    {"x//c is no comment", "javascript", "x//c", "CCCC"},
    {"with a space before it, // is a comment", "javascript", "x //c", "CCMMM"},
    {"# never starts a token", "javascript", "#define x", "CCCCCCCCC"},
    {"an unclosed quote colours the rest as string", "javascript", "a=\"bc", "CCSSS"},
    {"an escaped quote does not close a string", "javascript", "\"a\\\"b\" c", "SSSSSSCC"},
    {"a quote after a backslash opens none; a last quote takes the one before", "javascript", "\\\"a\"", "CCSS"},
    {"IF is a keyword when the tags hold if", "javascript", "IF x", "KKCC"},
    {"a value", "javascript", "document.x", "VVVVVVVVCC"},
    {"an unclosed block comment runs to the end", "css", "a /* b", "CCMMMM"},
    {"css parentheses read as a string", "css", "u(x) y", "CSSSCC"},
};

// Runs with default options, where each unit must also keep the normal font; the expected font
// string is as many "n" as there are role letters, none for the empty text.
TEST(MyScanner, RolesOfEdgeCases) {
    for (const auto& c : kRoleCases) {
        SCOPED_TRACE(c.what);
        const auto result = scanSyntax(utf16(c.text), c.codeType, {}, fixtureDefinitions());
        EXPECT_EQ(roles(result), c.expected);
        EXPECT_EQ(fonts(result), std::string(std::char_traits<char>::length(c.expected), 'n'))
            << "fonts change only in the colour-blind scheme";
    }
}

// Tags and keywords turn bold, attribute values and strings italic, while comments and code keep
// the normal font. "IF" and its quoted string stay base in the first text because they stand
// outside any tag or script.
TEST(MyScanner, ColourBlindSchemeMarksRolesByFont) {
    ScanOptions options;
    options.colorScheme = 4;
    const auto result = scanSyntax(utf16("<a href=\"u\">IF \"s\""), "html", options, fixtureDefinitions());
    EXPECT_EQ(roles(result), "TTTTTTTTAAATBBBBBB");
    EXPECT_EQ(fonts(result), "bbbbbbbbiiibnnnnnn");
    const auto code = scanSyntax(utf16("if \"s\" // c"), "javascript", options, fixtureDefinitions());
    EXPECT_EQ(roles(code), "KKCSSSCMMMM");
    EXPECT_EQ(fonts(code), "bbniiinnnnn");
}

// With both variants present this text would read "bbniii", as the start of the script in the test
// above does.
TEST(MyScanner, MissingFontVariantsLeaveTheFontAsItIs) {
    ScanOptions options;
    options.colorScheme = 4;
    options.hasBold = false;
    options.hasItalic = false;
    const auto result = scanSyntax(utf16("if \"s\""), "javascript", options, fixtureDefinitions());
    EXPECT_EQ(fonts(result), "nnnnnn");
}

TEST(MyScanner, CaseFoldingKeepsIndexes) {
    // The folded copy must line up unit for unit, also for letters outside the BMP and for
    // ones whose full folding would grow (ß, İ).
    const std::u16string text = utf16("A\xC3\x9F\xC4\xB0\xF0\x90\x90\x80Z");
    // An index found in the folded copy is only usable in the original if nothing shifts. Here
    // U+10400 becomes U+10428, two units each, and ß and İ stay, so both texts have 6 units.
    const std::u16string folded = ScanSource::foldCase(text);
    ASSERT_EQ(folded.size(), text.size());
    EXPECT_EQ(folded, utf16("a\xC3\x9F\xC4\xB0\xF0\x90\x90\xA8z"));
}

TEST(MyScanner, ClosersAreFoundIgnoringCase) {
    // The end tag is searched ignoring case: "</SCRIPT>" closes a script.
    const auto result = scanSyntax(utf16("<script>x</SCRIPT>y"), "html", {}, fixtureDefinitions());
    EXPECT_EQ(roles(result), "TTTTTTTTCTTTTTTTTTB");
}

TEST(MyScanner, ManyUnclosedScriptsAreLinearAndExact) {
    // Thousands of script elements that never close: each one's code runs to the end of the text.
    std::string text;
    // Each line is 42 units, so the text has 21,000: the linear walk must stay under 840,000 steps
    // and the plain one must exceed 2,100,000. Counting steps instead of time keeps the result
    // independent of the machine.
    for (int i = 0; i < 500; ++i) text += "<script>var a = \"x\"; /* c */ if (b) f(1);\n";
    const std::u16string t = utf16(text);
    ScanOptions linear;
    ScanOptions plain;
    plain.linear = false;
    const auto fast = scanSyntax(t, "html", linear, fixtureDefinitions());
    const auto slow = scanSyntax(t, "html", plain, fixtureDefinitions());
    // The linear walk is a shortcut, so it must not change the colouring.
    EXPECT_EQ(fast.runs, slow.runs);
    EXPECT_LT(fast.steps, 40 * t.size());
    EXPECT_GT(slow.steps, 100 * t.size()) << "the plain walk is the quadratic one";
}

TEST(MyScanner, UnclosedCommentsInUnclosedScriptsStayLinear) {
    std::string text;
    // Nothing here closes: not the script, its comment, nor the style tag inside that comment.
    // Each piece is 24 units, 12,000 in all, which allows 480,000 steps.
    for (int i = 0; i < 500; ++i) text += "<script>a /* b <style>c{";
    const std::u16string t = utf16(text);
    ScanOptions plain;
    plain.linear = false;
    const auto fast = scanSyntax(t, "html", {}, fixtureDefinitions());
    EXPECT_EQ(fast.runs, scanSyntax(t, "html", plain, fixtureDefinitions()).runs);
    EXPECT_LT(fast.steps, 40 * t.size());
}

TEST(MyScanner, BundleDefinitionsColourTheirOwnExamples) {
    // Uses the definitions in the resource directory, so a change to them can fail this test while
    // the fixture cases stay as they are.
    const auto& d = SyntaxDefinitions::load(TW_RESOURCES_DIR);
    struct Case {
        const char* codeType;
        const char* text;
        const char* expected;
    };
    // A blank right after a server block's opener takes the tag colour: "<% x %>" is three units
    // of tag, "x" and a blank as code, then two of tag.
    const Case cases[] = {
        {"html", "<!-- c -->", "MMMMMMMMMM"},
        {"html", "<% x %>", "TTTCCTT"},
        {"html", "<? $_SERVER ?>", "TTTVVVVVVVVCTT"},
        {"javascript", "/** d */ if", "MMMMMMMMCKK"},
        {"css", "/* c */ p", "MMMMMMMCC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(roles(scanSyntax(utf16(c.text), c.codeType, {}, d)), c.expected);
    }
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// The names expected for the keyword's bold font and the string's italic font, given the base
// font.
struct FontCase {
    const char* baseFont;
    const char* boldName;
    const char* italicName;
};

TEST(MyScannerFonts, ColourBlindVariantsFollowTheBaseFontElseHelveticaNeue) {
    const FontCase cases[] = {
        {"Courier", "Courier-Bold", "Courier-Oblique"},
        {"Times-Roman", "HelveticaNeue-Bold", "HelveticaNeue-Italic"},  // no "Times-Roman-Bold"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baseFont);
        const auto base = platform::UIFont::fontWithName(c.baseFont, 13);
        // The base font is dereferenced below, so the test stops here if it was not found.
        ASSERT_TRUE(base);
        MyScanner scanner("if \"s\"", "javascript", *base, 4);
        const auto& runs = scanner.attributedString().runs;
        // The runs are indexed below, so a wrong count must end the test first. They cover units
        // 0-1, 2 and 3-5.
        ASSERT_EQ(runs.size(), 3u);  // keyword, space, string
        EXPECT_EQ(runs[0].font->fontName(), c.boldName);
        EXPECT_EQ(runs[0].font->pointSize(), 13);
        // The blank keeps the base font even where the variants fall back to another family.
        EXPECT_EQ(runs[1].font->fontName(), c.baseFont);
        EXPECT_EQ(runs[2].font->fontName(), c.italicName);
        EXPECT_EQ(runs[0].color, platform::UIColor(0, 0, 0));
        EXPECT_EQ(runs[2].color, platform::UIColor(0.2, 0.2, 0.2));
    }
}

// Outside the colour-blind scheme the roles differ by colour alone, so the one font must reach
// each run.
TEST(MyScannerFonts, OtherSchemesKeepTheBaseFontAndTheirColours) {
    const auto base = platform::UIFont::fontWithName("Courier", 14);
    MyScanner scanner("if \"s\"", "javascript", *base, 3);
    const auto& runs = scanner.attributedString().runs;
    ASSERT_EQ(runs.size(), 3u);
    for (const auto& run : runs) EXPECT_EQ(run.font->fontName(), "Courier");
    EXPECT_EQ(runs[0].color, platform::UIColor(0.65, 0.65, 1));
    EXPECT_EQ(runs[1].color, platform::UIColor(1, 1, 1));
    EXPECT_EQ(runs[2].color, platform::UIColor(1, 0, 0));
    EXPECT_EQ(scanner.attributedString().text, "if \"s\"");
}

// Runs are split where colour or font changes, not where the role does. A role boundary with the
// same look on both sides must leave one run.
TEST(MyScannerFonts, StyledRunsJoinNeighboursOfOneColourAndFont) {
    struct Run {
        std::size_t location, length;
        platform::UIColor color;
        const char* font;
    };
    struct Case {
        const char* what;
        const char* text;
        int scheme;
        std::vector<Run> runs;
    };
    const platform::UIColor black(0, 0, 0), grey(0.2, 0.2, 0.2);
    // In "<a onclick=\"'s'\">" the tag part is units 0-10, the quotes are 11 and 15, the string is
    // 12-14 and ">" is 16. Scheme 1 colours quotes and string alike, so 11-15 become one run of 5.
    // In the last three rows "<b>" starts at unit 2 although 3, 3 and 4 bytes precede it, so byte
    // offsets would fail.
    const Case cases[] = {
        {"an event value's quotes and its string apart", "<a onclick=\"'s'\">", 0,
         {{0, 11, {0.5, 0, 0}, "Courier"}, {11, 1, {0.35, 0, 0.35}, "Courier"}, {12, 3, {0.75, 0, 0}, "Courier"},
          {15, 1, {0.35, 0, 0.35}, "Courier"}, {16, 1, {0.5, 0, 0}, "Courier"}}},
        {"the same colour for both joins them", "<a onclick=\"'s'\">", 1,
         {{0, 11, {0.863, 0.196, 0.184}, "Courier"}, {11, 5, {0.675, 0.329, 0.510}, "Courier"},
          {16, 1, {0.863, 0.196, 0.184}, "Courier"}}},
        {"the same font but not the same colour", "<a onclick=\"'s'\">", 4,
         {{0, 11, grey, "Courier-Bold"}, {11, 1, black, "Courier-Oblique"}, {12, 3, grey, "Courier-Oblique"},
          {15, 1, black, "Courier-Oblique"}, {16, 1, grey, "Courier-Bold"}}},
        {"UTF-16 locations; malformed UTF-8 is one replacement character", "\xC3\xA9\xFF<b>", 0,
         {{0, 2, black, "Courier"}, {2, 3, {0.5, 0, 0}, "Courier"}}},
        {"after ASCII, a cut-off sequence is one replacement character", "x\xE2\x82<b>", 0,
         {{0, 2, black, "Courier"}, {2, 3, {0.5, 0, 0}, "Courier"}}},
        {"a character beyond the BMP is two units", "\xF0\x9F\x98\x80<b>", 0,
         {{0, 2, black, "Courier"}, {2, 3, {0.5, 0, 0}, "Courier"}}},
    };
    const auto base = platform::UIFont::fontWithName("Courier", 14);
    ASSERT_TRUE(base);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MyScanner scanner(c.text, "html", *base, c.scheme);
        const auto& runs = scanner.attributedString().runs;
        // The loop indexes both lists by the same number, so their sizes must match first.
        ASSERT_EQ(runs.size(), c.runs.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(runs[i].location, c.runs[i].location);
            EXPECT_EQ(runs[i].length, c.runs[i].length);
            EXPECT_EQ(runs[i].color, c.runs[i].color);
            // Checked before the font's name is read through the pointer.
            ASSERT_TRUE(runs[i].font);
            EXPECT_EQ(runs[i].font->fontName(), c.runs[i].font);
            EXPECT_FALSE(runs[i].background);
        }
    }
}

}  // namespace
}  // namespace tw
