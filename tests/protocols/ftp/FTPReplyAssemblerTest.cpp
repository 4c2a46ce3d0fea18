/*
 * Checks how pieces of an FTP control stream become whole replies, and when the time in an MDTM
 * reply, or the asking for one, is accepted. Table rows go through a helper that appends each
 * chunk to one assembler and drains it before the next, so bytes left from one read must join the
 * following one. The codes and texts that come out are compared with the row in order. Two further
 * tests call the assembler directly, for the lines it reports and for dropping a reply left open.
 * The MDTM tests are plain tables over two free functions and need no assembler.
 */
#include "protocols/ftp/FTPReplyAssembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/ftp/FTPConnectionSupport.h"

namespace tw {
namespace {

struct Assembled {
    std::vector<FTPReply> replies;
    std::vector<std::string> lines;
};

// Feeds the chunks one by one (as separate reads) and collects every reply that completes.
Assembled feed(const std::vector<std::string>& chunks, bool login, bool takeUnterminatedAtEnd = false) {
    // A new assembler for each call keeps an unfinished reply of one case out of the next.
    FTPReplyAssembler a;
    Assembled out;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        a.append(chunks[i]);
        // One chunk can complete several replies or none, hence the loop until next() gives
        // nothing. With "331 Plea", "se", " wait\r\n2", the third read completes 331 and leaves
        // "2", which later becomes "230 in". Unterminated text may be taken only after the last
        // chunk; allowed earlier, it could turn half a line into a reply.
        const bool last = i + 1 == chunks.size();
        while (auto r = a.next(out.lines, login, last && takeUnterminatedAtEnd)) out.replies.push_back(*r);
    }
    return out;
}

// codes and texts run in parallel: a row needs a text for each code, since the test indexes both
// with the same i.
struct Case {
    const char* name;
    std::vector<std::string> chunks;
    bool login;
    bool takeUnterminated;
    std::vector<int> codes;           // replies that complete, in order
    std::vector<std::string> texts;   // their texts
};

// The NUL row gives its length, 9, because a std::string made from the bare literal would stop
// after the 8 characters of "226 Done". In the Latin-1 row the single byte E9 comes out as the
// UTF-8 pair C3 A9.
const Case kCases[] = {
    {"single line", {"220 Ready\r\n"}, true, false, {220}, {"220 Ready\r\n"}},
    {"multi-line welcome is one reply",
     {"220-Welcome\r\n220-to the server\r\n220 Ready\r\n"}, true, false, {220},
     {"220-Welcome\r\n220-to the server\r\n220 Ready\r\n"}},
    {"FEAT lines that begin with a blank",
     {"211-Features:\r\n MDTM\r\n UTF8\r\n211 End\r\n"}, false, false, {211},
     {"211-Features:\r\n MDTM\r\n UTF8\r\n211 End\r\n"}},
    {"reply split mid-line over two reads", {"331 Please sp", "ecify the password.\r\n"}, false, false, {331},
     {"331 Please specify the password.\r\n"}},
    {"lines cut over many reads", {"331 Plea", "se", " wait\r\n2", "30", " in\r\n"}, false, false, {331, 230},
     {"331 Please wait\r\n", "230 in\r\n"}},
    {"split mid-line during login waits for the rest", {"220 Wel", "come\r\n"}, true, false, {220},
     {"220 Welcome\r\n"}},
    {"two replies in one read", {"230 Login successful.\r\n215 UNIX Type: L8\r\n"}, false, false, {230, 215},
     {"230 Login successful.\r\n", "215 UNIX Type: L8\r\n"}},
    {"a coded line inside a multi-line reply does not end it",
     {"250-Listing\r\n200 not the end\r\n250 End\r\n"}, false, false, {250},
     {"250-Listing\r\n200 not the end\r\n250 End\r\n"}},
    {"empty line inside the welcome", {"220-Hello\r\n\r\n220 Ready\r\n"}, true, false, {220},
     {"220-Hello\r\n\r\n220 Ready\r\n"}},
    {"welcome without a line end taken as it came", {"220 FTP ready"}, true, true, {220}, {"220 FTP ready\r\n"}},
    {"unterminated bytes outside login wait", {"200 Command ok"}, false, false, {}, {}},
    {"banner without a code before the welcome at login",
     {"Hello from a banner\r\n220 Ready\r\n"}, true, false, {220}, {"Hello from a banner\r\n220 Ready\r\n"}},
    {"stray blank line between replies is dropped", {"\r\n200 OK\r\n"}, false, false, {200}, {"200 OK\r\n"}},
    {"NUL ends a line", {std::string("226 Done\0", 9)}, false, false, {226}, {std::string("226 Done\0", 9)}},
    {"Latin-1 bytes read as text", {"550 caf\xe9 not found\r\n"}, false, false, {550},
     {"550 caf\xc3\xa9 not found\r\n"}},
};

TEST(FTPReplyAssembler, AssemblesReplies) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto got = feed(c.chunks, c.login, c.takeUnterminated);
        // Has to be an ASSERT: with fewer replies than codes, the loop below would read past the
        // end of got.replies.
        ASSERT_EQ(got.replies.size(), c.codes.size());
        for (std::size_t i = 0; i < c.codes.size(); ++i) {
            EXPECT_EQ(got.replies[i].code, c.codes[i]);
            EXPECT_EQ(got.replies[i].text, c.texts[i]);
        }
    }
}

// A single next() call hands back the one reply and both lines it was built from, line ends
// included.
TEST(FTPReplyAssembler, ReportsEveryLineReadForTheLog) {
    FTPReplyAssembler a;
    std::vector<std::string> lines;
    a.append("220-One\r\n220 Two\r\n");
    auto r = a.next(lines, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(lines, (std::vector<std::string>{"220-One\r\n", "220 Two\r\n"}));
}

TEST(FTPReplyAssembler, WelcomeThatNeverEndsCanBeDiscarded) {
    FTPReplyAssembler a;
    std::vector<std::string> lines;
    a.append("220-First\r\n220-Second\r\n");
    EXPECT_FALSE(a.next(lines, true));
    EXPECT_EQ(a.openCode(), 220);
    // Without this the 331 line would count as text inside the open 220 reply, as "200 not the
    // end" does within a 250 reply in the table above.
    a.discardPartialReply();
    a.append("331 Password\r\n");
    auto r = a.next(lines, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 331);
    EXPECT_EQ(r->text, "331 Password\r\n");
}

// The time an MDTM reply names decides whether a queued download resumes: kept as the server
// wrote it, and only where it is one.
TEST(FTPReplyVersion, KeepsOnlyTheTimeAnMDTMReplyNames) {
    struct Row {
        int code;
        const char* reply;
        const char* version;
    };
    // Fourteen digits count as a time, with a fraction kept and surrounding blanks dropped.
    // Another code, too few or too many digits, a written-out date or a bare "213" gives an empty
    // string.
    const Row rows[] = {
        {213, "213 20260102030405\r\n", "20260102030405"},
        {213, "213 20260102030405.123\r\n", "20260102030405.123"},
        {213, "213  20260102030405 \r\n", "20260102030405"},
        {550, "550 Could not get file modification time.\r\n", ""},
        {500, "500 Unknown command.\r\n", ""},
        {213, "213 2026\r\n", ""},
        {213, "213 Tue, 02 Jan 2026 03:04:05\r\n", ""},
        {213, "213 20260102030405000000000000000000000\r\n", ""},
        {213, "213", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(versionInReply(row.code, row.reply), row.version) << row.reply;
}

// A name whose first word a server could take for a time to set is never asked its time.
TEST(FTPReplyVersion, AsksOnlyANameMDTMCannotTakeForATimeToSet) {
    // A refused name starts with a word of digits, or digits and a dot, and has more after a
    // blank. "20240101" alone passes because no name would remain after the time.
    const std::pair<const char*, bool> rows[] = {
        {"notes.txt", true},           {"20240101", true},          {"report 20240101.txt", true},
        {"20240101 notes.txt", false}, {"2024.01 notes.txt", false}, {"20260102030405 a b", false},
    };
    for (const auto& [name, asked] : rows) EXPECT_EQ(mdtmOnlyReads(name), asked) << name;
}

}  // namespace
}  // namespace tw
