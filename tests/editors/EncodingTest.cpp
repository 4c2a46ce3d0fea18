/*
 * Opens bytes in many encodings and checks that they decode to the right text and save back
 * unchanged. Expected bytes mostly come from outside tools, so iconv, python3, unix2dos and
 * dos2unix must be installed. EncodingDetector::load turns bytes into text plus an encoding state,
 * and TextSaveConversion::getTextAsData turns both back into bytes. A second argument of 0 makes
 * load detect the encoding; another value is the code to read with. Saving can change the state it
 * is given, so a loaded state is checked before it is saved.
 */
#include "editors/EncodingDetector.h"
#include "editors/EncodingTable.h"
#include "editors/TextSaveConversion.h"
#include "support/TestSupport.h"

#include <string>

namespace tw {
namespace {

// Bytes an outside tool made from UTF-8 text.
std::string toolOutput(const test::ScratchDir& dir, const std::string& text, const std::string& command) {
    // Each call overwrites the same in.txt, which works because the output is captured before the
    // function returns. The path is quoted for the shell, so spaces in it do no harm.
    test::writeFile(dir / "in.txt", text);
    return test::commandOutput(command + " < '" + (dir / "in.txt").string() + "'");
}

// A head longer than the 2048 bytes the declaration is looked for in: Japanese bytes there
// would hide it (they are not UTF-8).
const std::string kLongHead = "<!--" + std::string(2048, '-') + "-->\n";

std::string iconvTo(const test::ScratchDir& dir, const std::string& text, const std::string& charset) {
    return toolOutput(dir, text, "iconv -f UTF-8 -t " + charset);
}

// One encoding to try: code is the number load and the saved state use, and text is UTF-8 that the
// charset must be able to hold in full.
struct RowCase {
    uint32_t code;
    const char* charset;  // iconv's name
    const char* text;
};

const RowCase kRows[] = {
    {7, "ASCII", "plain \\u00e9 text\n\ttab line\n"},
    {4, "UTF-8", "Grüße, 日本語 😀\n"},
    {10, "UTF-16", "Grüße, 日本語 😀\n"},
    {5, "ISO-8859-1", "café déjà vu ÿ\n"},
    {9, "ISO-8859-2", "Zażółć gęślą jaźń\n"},
    {8, "CP932", "日本語のテキスト C:\\dir\\file ｶﾅ\n"},
    {11, "CP1251", "Привет, мир!\n"},
    {2562, "KOI8-R", "Съешь же ещё этих булок\n"},
    {12, "CP1252", "naïve “quotes” €5 œ\n"},
    {13, "CP1253", "Καλημέρα κόσμε\n"},
    {14, "CP1254", "Iğdır şehri, ılık\n"},
    {1285, "CP1255", "שלום עולם\n"},
    {1286, "CP1256", "مرحبا بالعالم\n"},
    {2368, "EUC-KR", "안녕하세요 세계\n"},
    {2563, "BIG5", "繁體中文測試\n"},
    {1586, "GB18030", "简体中文测试 €\n"},
    {15, "CP1250", "Příliš žluťoučký kůň\n"},
};

TEST(EncodingRows, ToolFixturesOpenAtTheirDefaultCodeAndSaveIdentical) {
    test::ScratchDir dir("enc");
    for (const auto& c : kRows) {
        SCOPED_TRACE(c.charset);
        std::string bytes = iconvTo(dir, c.text, c.charset);
        // Stops with a clear failure when iconv is missing or refuses the text; being an ASSERT,
        // it also ends the loop for the remaining rows.
        ASSERT_FALSE(bytes.empty());
        LoadedText loaded = EncodingDetector::load(bytes, c.code);
        EXPECT_EQ(loaded.state.useEncoding, c.code);
        EXPECT_EQ(loaded.text, c.text);
        auto saved = TextSaveConversion::getTextAsData(loaded.text, loaded.state, 0);
        EXPECT_FALSE(saved.fellBackToUTF8);
        // Comparing with the tool's bytes, not just reloading, catches an encoder and decoder that
        // are wrong in the same way.
        EXPECT_EQ(saved.bytes, bytes);
    }
}

TEST(EncodingRows, JapaneseDeclarationsOpenAndSaveIdentical) {
    test::ScratchDir dir("enc");
    struct Case {
        const char* charset;
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"ISO-2022-JP", 21, "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?>\n<p>こんにちは、世界。カタカナ</p>\n"},
        {"EUC-JP", 3, "<meta charset=\"EUC-JP\">\n<p>東京都の天気予報と交通情報です</p>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        std::string text = c.text;
        // The filler goes in right after the declaration line, so the declaration stays at the
        // start and the EUC-JP bytes lie beyond the searched part. ISO-2022-JP is a 7-bit
        // encoding, so its case needs no filler.
        if (c.code == 3) text.insert(text.find('\n') + 1, kLongHead);
        std::string bytes = iconvTo(dir, text, c.charset);
        LoadedText loaded = EncodingDetector::load(bytes, 0);
        EXPECT_EQ(loaded.state.useEncoding, c.code);
        EXPECT_EQ(loaded.text, text);
        // Codes 3 and 21 have no table row, so label and row fall back to ASCII and 0. The save
        // below still has to give the original bytes, so it must work from the code and not from
        // the row.
        EXPECT_EQ(EncodingTable::labelOfCode(loaded.state.useEncoding), "ASCII");
        EXPECT_EQ(EncodingTable::rowOfCode(loaded.state.useEncoding), 0);
        EXPECT_EQ(TextSaveConversion::getTextAsData(loaded.text, loaded.state, 0).bytes, bytes);
    }
}

// A kanji whose EUC-JP lead byte looks like a UTF-8 lead before a continuation byte ("生" is
// C0 B8) wins the UTF-8 vote; kana bytes (A4 xx, A5 xx) vote nothing either way. Shift_JIS
// hiragana (82 xx) after a byte from C0 count as UTF-8 pairs too.
TEST(EncodingDetection, AFailedUTF8VoteFallsBackToTheDeclarationOrTheShiftJISVote) {
    test::ScratchDir dir("enc");
    struct Case {
        std::string text;
        const char* charset;
        uint32_t code;
    };
    // The first two cases carry a declaration that settles the encoding once UTF-8 is ruled out.
    // The last two have none, which leaves the Shift_JIS vote to find code 8.
    const Case cases[] = {
        {"<meta charset=EUC-JP>\n" + kLongHead + "ひらがなとカタカナばかりの生\n", "EUC-JP", 3},  // kana-heavy
        {"<meta charset=EUC-JP>\n" + kLongHead + "生活。\n", "EUC-JP", 3},                         // kanji
        {"ひらがなのぶんしょうです\n", "CP932", 8},
        {"東京都千代田区丸の内一丁目\n", "CP932", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string bytes = iconvTo(dir, c.text, c.charset);
        auto votes = EncodingDetector::utf8Votes(bytes);
        // Without a winning UTF-8 vote the case would pass without ever reaching the fallback it
        // is meant to test.
        ASSERT_GT(votes.good, votes.bad);  // the vote does say UTF-8
        LoadedText loaded = EncodingDetector::load(bytes, 0);
        EXPECT_EQ(loaded.state.useEncoding, c.code);
        EXPECT_EQ(loaded.text, c.text);
    }
}

TEST(EncodingDetection, MarksAndUTF16) {
    test::ScratchDir dir("enc");
    const std::string text = "héllo wörld\n";
    // UTF-16LE names its byte order, so iconv writes no mark and FF FE is put in front by hand.
    const std::string iconvLE = "\xFF\xFE" + iconvTo(dir, text, "UTF-16LE");
    // Python's utf-16 codec adds a mark itself and uses the machine's byte order, so this equals
    // iconvLE only on a little-endian machine.
    const std::string python = toolOutput(dir, text, "python3 -c \"import sys; sys.stdout.buffer.write("
                                                     "sys.stdin.read().encode('utf-16'))\"");
    for (const std::string& bytes : {iconvLE, python}) {
        LoadedText loaded = EncodingDetector::load(bytes, 0);
        EXPECT_EQ(loaded.state.useEncoding, 10u);
        EXPECT_TRUE(loaded.state.unicodeWithFFFE);
        // The mark is not part of the text; it survives only as unicodeWithFFFE, from which the
        // save writes it again.
        EXPECT_EQ(loaded.text, text);
        EXPECT_EQ(TextSaveConversion::getTextAsData(loaded.text, loaded.state, 0).bytes, iconvLE);
    }
    // Too short for a mark, or a big-endian one: not taken as marked; ISO-8859-1 reads any byte.
    struct Case {
        std::string bytes;
        const char* text;
    };
    const Case unmarked[] = {
        {std::string("\xFF\xFE", 2), "ÿþ"},
        {std::string("\xFE\xFF", 2), "þÿ"},
    };
    for (const auto& c : unmarked) {
        LoadedText loaded = EncodingDetector::load(c.bytes, 0);
        EXPECT_EQ(loaded.state.useEncoding, 5u);
        EXPECT_FALSE(loaded.state.unicodeWithFFFE);
    }
    EXPECT_EQ(EncodingDetector::load(std::string("\xFF\xFE", 2), 0).text, "ÿþ");
    // The explicit length keeps the zero byte from ending the string. Read as ISO-8859-1, þ and ÿ
    // become two UTF-8 bytes each, and with the zero byte and A that makes the 6 expected.
    EXPECT_EQ(EncodingDetector::load(std::string("\xFE\xFF\x00\x41", 4), 0).text, std::string("þÿ\0A", 6));
    // Chosen as the default, UTF-16 reads the order from either mark and unmarked as little-endian.
    EXPECT_EQ(EncodingDetector::load(std::string("\xFE\xFF\x00\x41\x00\x42", 6), 10).text, "AB");
    EXPECT_EQ(EncodingDetector::load(std::string("\x41\x00\x42\x00", 4), 10).text, "AB");
}

TEST(EncodingDetection, Declarations) {
    test::ScratchDir dir("enc");
    struct Case {
        std::string head;
        uint32_t code;
    };
    // Variants of quoting, letter case, and spaces or tabs around the equals sign. The bytes are
    // plain ASCII, so nothing but the declaration can move the result away from code 7, which the
    // last case gets.
    const Case cases[] = {
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\n", 11},
        {"<meta http-equiv='Content-Type' content='text/html; charset = \"Windows-1251\" '>\n", 11},
        {"<meta content=\"text/html; CHARSET =\twindows-1251\">\n", 11},
        {"<?xml version=\"1.0\" encoding = 'EUC-JP'?>\n", 3},
        {"<meta charset=\"shift_jis\">\n", 8},
        {"<meta charset=\"iso-8859-2\">\n", 9},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", 5},
        {"plain text without a declaration\n", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(EncodingDetector::load(c.head + "body\n", 0).state.useEncoding, c.code);
    }
    // Cyrillic after a head of ASCII: the declaration decides.
    std::string cyrillic = iconvTo(dir, "Привет, мир!\n", "CP1251");
    // The filler pushes the Cyrillic bytes past the searched part, where they would otherwise hide
    // the declaration.
    std::string head = "<meta charset = 'windows-1251'>\n<!--" + std::string(2048, '-') + "-->\n";
    LoadedText loaded = EncodingDetector::load(head + cyrillic, 0);
    EXPECT_EQ(loaded.state.useEncoding, 11u);
    EXPECT_EQ(loaded.text, head + "Привет, мир!\n");
    // A declaration behind bytes that are not UTF-8 is not seen; ISO-8859-1 reads the file.
    loaded = EncodingDetector::load("\xE9 <meta charset=windows-1251>\n", 0);
    EXPECT_EQ(loaded.state.useEncoding, 5u);
    EXPECT_EQ(loaded.text, "é <meta charset=windows-1251>\n");
}

TEST(EncodingDetection, DefaultCodeSkipsMarkAndVotes) {
    // With detection on, these bytes would count as marked UTF-16. Code 12 reads them one by one
    // instead: ÿ and þ at two UTF-8 bytes each, then A and a zero byte, 6 in all.
    LoadedText marked = EncodingDetector::load(std::string("\xFF\xFE\x41\x00", 4), 12);
    EXPECT_EQ(marked.state.useEncoding, 12u);
    EXPECT_FALSE(marked.state.unicodeWithFFFE);
    EXPECT_EQ(marked.text, std::string("ÿþA\0", 6));
    LoadedText utf8 = EncodingDetector::load("caf\xC3\xA9", 5);
    EXPECT_EQ(utf8.state.useEncoding, 5u);
    // The two bytes of a UTF-8 é come out as two characters, because the given code wins even over
    // valid UTF-8.
    EXPECT_EQ(utf8.text, "cafÃ©");
    // An empty file: code 7 when detecting, the default's code otherwise.
    EXPECT_EQ(EncodingDetector::load("", 0).state.useEncoding, 7u);
    EXPECT_EQ(EncodingDetector::load("", 11).state.useEncoding, 11u);
}

TEST(EncodingDetection, VotesCountPastSixteenBits) {
    // A 16-bit counter would wrap from 65536 to 0, the vote would be lost and this declaration
    // would give code 12 instead of 4.
    std::string head = "<meta charset=windows-1252>\n";
    std::string body;
    for (int i = 0; i < 65536; ++i) body += "\xC3\xA9";
    auto votes = EncodingDetector::utf8Votes(head + body);
    EXPECT_EQ(votes.good, 65536u);
    EXPECT_EQ(votes.bad, 0u);
    EXPECT_EQ(EncodingDetector::load(head + body, 0).state.useEncoding, 4u);
}

TEST(EncodingDetection, ShiftJISVote) {
    test::ScratchDir dir("enc");
    std::string bytes = iconvTo(dir, "カタカナカタカナ\n", "CP932");
    auto utf8 = EncodingDetector::utf8Votes(bytes);
    // The UTF-8 vote must not win here, so that code 8 can come only from the Shift_JIS vote. The
    // second bytes of these katakana are below 0x80 and so cannot continue a UTF-8 character.
    ASSERT_LE(utf8.good, utf8.bad);
    LoadedText loaded = EncodingDetector::load(bytes, 0);
    EXPECT_EQ(loaded.state.useEncoding, 8u);
    EXPECT_EQ(loaded.text, "カタカナカタカナ\n");
    // Fewer than eight good pairs per bad one: no vote.
    EXPECT_EQ(EncodingDetector::shiftJISVotes("\x82\xA0\x82\x20").good, 1u);
    EXPECT_EQ(EncodingDetector::shiftJISVotes("\x82\xA0\x82\x20").bad, 1u);
}

TEST(EncodingTable, RowsLabelsAndCodesWithoutARow) {
    EXPECT_EQ(EncodingTable::rowOfCode(1586), 15);
    EXPECT_EQ(EncodingTable::labelOfCode(2563), "Big5");
    EXPECT_STREQ(EncodingTable::row(6).chooserText, "Cyrillic (Win-1251)");
    // Different codes share the answer 0, so turning a code into a row and back loses it; keep the
    // code itself.
    for (uint32_t code : {3u, 21u, 99u}) {
        EXPECT_EQ(EncodingTable::rowOfCode(code), 0);
        EXPECT_EQ(EncodingTable::labelOfCode(code), "ASCII");
    }
    // Rows run from 0 to 16, and a row past the end gives an empty result rather than a default
    // code.
    EXPECT_EQ(EncodingTable::codeOfRow(16), 15u);
    EXPECT_FALSE(EncodingTable::codeOfRow(17));
    // 7-bit ASCII is literal: a backslash is a backslash, bytes from 0x80 are refused.
    EXPECT_EQ(EncodingTable::decode("\\u00e9", 7), "\\u00e9");
    EXPECT_FALSE(EncodingTable::decode("caf\xC3\xA9", 7));
    EXPECT_FALSE(EncodingTable::encode("café", 7));
}

TEST(TextSave, LineEndingsMatchDos2unix) {
    test::ScratchDir dir("eol");
    const std::string lf = "one\ntwo\n\nthree";
    const std::string crlf = "one\r\ntwo\r\n\r\nthree";
    const std::string mixed = "one\r\ntwo\nthree\r\n";
    // Mode 1 writes CRLF and mode 2 writes LF, each compared with the tool that does the same job.
    EXPECT_EQ(TextSaveConversion::lineEndings(lf, 1, false), toolOutput(dir, lf, "unix2dos -q"));
    EXPECT_EQ(TextSaveConversion::lineEndings(crlf, 2, true), toolOutput(dir, crlf, "dos2unix -q"));
    EXPECT_EQ(TextSaveConversion::lineEndings(lf, 0, false), lf);
    // In mode 0 the last argument decides: false left the LF text alone above, while true gives
    // every line CRLF without doubling the CR of lines that already have one. Mode 3 leaves even
    // mixed endings as they are.
    EXPECT_EQ(TextSaveConversion::lineEndings(mixed, 0, true), "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(TextSaveConversion::lineEndings(mixed, 3, true), mixed);
    EXPECT_EQ(TextSaveConversion::lineEndings("a\rb\n", 1, false), "a\rb\r\n");  // a lone CR stays
}

TEST(TextSave, TextTheEncodingCannotHoldSavesAsUTF8WithNotice) {
    struct Case {
        uint32_t code;
        bool marked;
        const char* text;
    };
    // In the last case CP932 can hold the Cyrillic letters but not the snowman, so one character
    // is enough to send the whole text to UTF-8.
    const Case cases[] = {
        {12, false, "Привет"},  // Cyrillic as Windows-1252
        {7, false, "café"},     // non-ASCII in 7-bit ASCII
        {8, false, "Привет ☃"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TextEncodingState state{c.code, c.marked, false};
        auto saved = TextSaveConversion::getTextAsData(c.text, state, 0);
        EXPECT_TRUE(saved.fellBackToUTF8);
        EXPECT_EQ(saved.bytes, c.text);
        // The caller's state is updated too, so the next save already starts from UTF-8.
        EXPECT_EQ(state.useEncoding, 4u);
        EXPECT_FALSE(state.unicodeWithFFFE);
    }
}

TEST(TextSave, ASCIIAndSubstitutionsSaveByteForByte) {
    // Nothing was substituted for display, so nothing is reversed.
    const std::string script = "s = \"\\u00e9\"\n \tindented\n&nbsp!; &lt!;\n";
    LoadedText loaded = EncodingDetector::load(script, 0);
    EXPECT_EQ(loaded.state.useEncoding, 7u);
    EXPECT_EQ(loaded.text, script);
    EXPECT_EQ(TextSaveConversion::getTextAsData(loaded.text, loaded.state, 0).bytes, script);
    // What an old system's display substituted comes back as it was.
    const std::string html = "a&nbsp;b&gt;&lt;\n\tx";
    // Each entity gets an exclamation mark before its semicolon, and the tab at the line start
    // gets a space before it.
    EXPECT_EQ(TextSaveConversion::displaySubstitutions(html), "a&nbsp!;b&gt!;&lt!;\n \tx");
    TextEncodingState state{4, false, false};
    // The last argument asks for the reversal; the save above leaves it out and gets its text back
    // untouched.
    EXPECT_EQ(TextSaveConversion::getTextAsData(TextSaveConversion::displaySubstitutions(html), state, 0, true).bytes,
              html);
    // An empty text in code 7 saves empty and leaves UTF-8.
    TextEncodingState empty;
    auto saved = TextSaveConversion::getTextAsData("", empty, 0);
    EXPECT_EQ(saved.bytes, "");
    EXPECT_FALSE(saved.fellBackToUTF8);
    // The code changes to 4 although fellBackToUTF8 stays false, so that flag does not report
    // every change of encoding.
    EXPECT_EQ(empty.useEncoding, 4u);
}

}  // namespace
}  // namespace tw
