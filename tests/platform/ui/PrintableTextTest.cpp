#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

#include "platform/ui/PrintableText.h"

namespace tw::test {
namespace {

using platform::printableLine;
using platform::printableText;

// Every C0 control byte and DEL, alone between two letters: escaped as `ls -b` writes it, on one
// line; a text of several lines keeps only its line breaks and tabs.
TEST(PrintableText, EveryControlByteIsEscaped) {
    const char* named[] = {"\\000", "\\001", "\\002", "\\003", "\\004", "\\005", "\\006", "\\a",
                           "\\b",   "\\t",   "\\n",   "\\v",   "\\f",   "\\r",   "\\016", "\\017",
                           "\\020", "\\021", "\\022", "\\023", "\\024", "\\025", "\\026", "\\027",
                           "\\030", "\\031", "\\032", "\\033", "\\034", "\\035", "\\036", "\\037"};
    for (int c = 0; c < 0x20; ++c) {
        SCOPED_TRACE(c);
        const std::string raw = std::string("a") + static_cast<char>(c) + "b";
        EXPECT_EQ(printableLine(raw), std::string("a") + named[c] + "b");
        const bool kept = c == '\n' || c == '\t';
        EXPECT_EQ(printableText(raw), kept ? raw : std::string("a") + named[c] + "b");
    }
    EXPECT_EQ(printableLine("a\x7f" "b"), "a\\177b");
    EXPECT_EQ(printableText("a\x7f" "b"), "a\\177b");
}

TEST(PrintableText, HostileSequencesAndWhatStaysAsItIs) {
    struct Case {
        const char* raw;
        const char* line;
        const char* text;
    };
    const Case cases[] = {
        // a title change and a screen clear in a file name
        {"\x1b]0;owned\x07name\x1b[2J.txt", "\\033]0;owned\\aname\\033[2J.txt", "\\033]0;owned\\aname\\033[2J.txt"},
        // C1 controls written as UTF-8 (CSI), and the same byte alone, which is not UTF-8
        {"x\xc2\x9b" "31m", "x\\302\\23331m", "x\\302\\23331m"},
        {"x\x9b" "31m", "x\\23331m", "x\\23331m"},
        // a lead byte without its continuation, an overlong slash, a surrogate
        {"\xc3(", "\\303(", "\\303("},
        {"\xc0\xaf", "\\300\\257", "\\300\\257"},
        {"\xed\xa0\x80", "\\355\\240\\200", "\\355\\240\\200"},
        // a bare CR overwrites the line; CR LF ends one
        {"safe\rfake", "safe\\rfake", "safe\\rfake"},
        {"one\r\ntwo", "one\\r\\ntwo", "one\r\ntwo"},
        // a name's own final line break shows on one line, so that these never print as "dup.txt"
        {"dup.txt\n", "dup.txt\\n", "dup.txt\n"},
        {"dup.txt\r\n", "dup.txt\\r\\n", "dup.txt\r\n"},
        {"a\n\n", "a\\n\\n", "a\n\n"},
        {"\r\n", "\\r\\n", "\r\n"},
        {"ends\r", "ends\\r", "ends\\r"},
        // ordinary text, accents, U+00A0 and above and emoji stay
        {"caf\xc3\xa9 \xc2\xa0\xe2\x9e\x94 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xc2\xa0\xe2\x9e\x94 \xf0\x9f\x98\x80",
         "caf\xc3\xa9 \xc2\xa0\xe2\x9e\x94 \xf0\x9f\x98\x80"},
        // a backslash is doubled, so that this name and "C:<ESC>..." never print alike
        {"C:\\dir\\033", "C:\\\\dir\\\\033", "C:\\\\dir\\\\033"},
        {"a\\nb", "a\\\\nb", "a\\\\nb"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(printableLine(c.raw), c.line);
        EXPECT_EQ(printableText(c.raw), c.text);
    }
    EXPECT_EQ(printableLine(std::string("a\0b", 3)), "a\\000b");
}

// An alert's message: only a server's reply (its code first) loses its own final line end; a
// line break inside it, and one that ends any other message (a name's), shows.
TEST(PrintableText, OnlyAReplysOwnLineEndPrintsAsNothing) {
    const std::pair<const char*, const char*> cases[] = {
        {"550 Failed to open file.\r\n", "550 Failed to open file."},
        {"200 NOOP ok.\n", "200 NOOP ok."},
        {"211-Features:\r\n MDTM\r\n211 End\r\n", "211-Features:\\r\\n MDTM\\r\\n211 End"},
        {"550 dup.txt\n\r\n", "550 dup.txt\\n"},
        {"550 ends\r", "550 ends\\r"},
        {"The download could not be saved: dup.txt\n", "The download could not be saved: dup.txt\\n"},
        {"dup.txt\r\n", "dup.txt\\r\\n"},
        {"\r\n", "\\r\\n"},
        {"12\n", "12\\n"},
        {"", ""},
    };
    for (const auto& [raw, printed] : cases) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(platform::printableMessage(raw), printed);
    }
}

// The terminal's last guard leaves what was made printable as it is (a doubled backslash stays
// two), and still escapes a control that reached it raw.
TEST(PrintableText, TheLastGuardLeavesPrintableTextAlone) {
    for (const char* raw : {"C:\\dir\\033", "x\x1b[2Jy\nz", "one\r\ntwo\tthree", "a\xc2\x9b" "b"}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(platform::withControlsEscaped(printableLine(raw)), printableLine(raw));
        EXPECT_EQ(platform::withControlsEscaped(printableText(raw)), printableText(raw));
    }
    EXPECT_EQ(platform::withControlsEscaped("C:\\dir\x1b[2J\n"), "C:\\dir\\033[2J\n");
}

}  // namespace
}  // namespace tw::test
