/*
 * Compares the encoding, digest, random and file helpers with outside references: coreutils
 * commands, a short Python script, and stat. Inputs go through a scratch file or a shell command,
 * and the trimmed output of the command is the expected text. The remaining tests use fixed values
 * to pin down edge cases such as empty input, non-ASCII text, malformed hex and missing files.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/KestrelWrenData.h"
#include "_SharedCode/KestrelWrenFiles.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

// Trailing newlines and spaces are dropped so that the output can be compared directly with a
// returned string. The exit status is not looked at, so a failing command shows up as a text
// mismatch.
std::string run(const std::string& command) {
    std::string out = test::commandOutput(command);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The digest helpers give upper-case hex while the coreutils print lower case. The cast to
// unsigned char is needed because toupper is undefined for negative char values.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Lengths 0 to 3 cover the different Base64 paddings. The four-byte string needs its explicit
// length because it starts with a NUL. The last input has 1025 bytes, and since 37 is odd, i * 37
// + 11 passes through all 256 byte values.
std::vector<std::string> sampleInputs() {
    std::string all;
    for (int i = 0; i < 256 * 4 + 1; ++i) all += static_cast<char>(i * 37 + 11);
    return {"", "a", "ab", "abc", std::string("\0\xff\x80\n", 4), all};
}

TEST(KestrelWrenData, Base64AndDigestsMatchCoreutils) {
    test::ScratchDir dir("kwdata");
    for (const auto& input : sampleInputs()) {
        SCOPED_TRACE(input.size());
        // The bytes travel in a file because NULs and newlines would not survive on a command
        // line.
        const std::string f = (dir / "in.bin").string();
        test::writeFile(f, input);
        EXPECT_EQ(dataBase64(input), run("base64 -w0 " + f));
        const std::string md5 = run("md5sum " + f + " | cut -c1-32");
        const std::string sha1 = run("sha1sum " + f + " | cut -c1-40");
        const std::string sha256 = run("sha256sum " + f + " | cut -c1-64");
        EXPECT_EQ(md5String(input), upper(md5));
        EXPECT_EQ(md5StringFromData(input), upper(md5));
        EXPECT_EQ(sha256String(input), upper(sha256));
        // The hex text is turned back into raw digest bytes before encoding; basenc accepts
        // upper-case base16 digits, hence the tr.
        EXPECT_EQ(sha256Base64(input), run("sha256sum " + f + " | cut -c1-64 | tr a-f A-F | basenc --base16 -d | base64 -w0"));
        EXPECT_EQ(sha1Base64(input), run("sha1sum " + f + " | cut -c1-40 | tr a-f A-F | basenc --base16 -d | base64 -w0"));
        // Here the 40 lower-case hex characters themselves are encoded, not the 20 raw bytes as in
        // sha1Base64.
        EXPECT_EQ(dataSha1HexBase64(input), run("printf %s " + sha1 + " | base64 -w0"));
        // Decoding an empty string yields no value rather than an empty result, so the empty
        // sample expects the fallback word.
        EXPECT_EQ(myFromBase64(dataBase64(input)).value_or("absent"), input.empty() ? "absent" : input);
    }
    EXPECT_EQ(dataBase64("x").size(), 4u);
}

TEST(KestrelWrenData, TextSha1HexBase64DigestsAsciiOnly) {
    const std::string empty = dataSha1HexBase64("");
    EXPECT_EQ(sha1HexBase64("secret"), dataSha1HexBase64("secret"));
    EXPECT_EQ(sha1HexBase64("secret"), run("printf %s secret | sha1sum | cut -c1-40 | tr -d '\\n' | base64 -w0"));
    // One non-ASCII character makes the whole text count as empty; the ASCII letters around it are
    // not digested either.
    EXPECT_EQ(sha1HexBase64("sécret"), empty);
}

TEST(KestrelWrenData, HexStringBecomesLittleEndianWords) {
    // Words are split at spaces and newlines, may carry 0x, and fill four bytes each with the
    // lowest byte first. The length 12 is given because the expected text contains NULs.
    EXPECT_EQ(dataFromHexString("1 ff\n0xDEADBEEF"), std::string("\x01\0\0\0\xff\0\0\0\xef\xbe\xad\xde", 12));
    EXPECT_EQ(dataFromHexString(""), "");
    // Parsing stops at the first word that is not hex: 10 is kept, and the valid 20 after zz is
    // dropped.
    EXPECT_EQ(dataFromHexString("10 zz 20"), std::string("\x10\0\0\0", 4));
}

TEST(KestrelWrenData, RandomShaFollowsItsSeed) {
    // The reference computes the same step in Python: SHA-256 over s, s, s, -s (little-endian
    // 32-bit words), the XOR of the first four digest words, fed back as the next seed.
    const std::string script =
        "python3 -c 'import hashlib,struct\n"
        "s=12345\n"
        "for i in range(3):\n"
        "  d=hashlib.sha256(struct.pack(\"<4I\",s&0xffffffff,s&0xffffffff,s&0xffffffff,(-s)&0xffffffff)).digest()\n"
        "  w=struct.unpack(\"<4I\",d[:16]); r=w[0]^w[1]^w[2]^w[3]\n"
        "  s=struct.unpack(\"<i\",struct.pack(\"<I\",r))[0]; print(s)'";
    const std::string expected = run(script);
    seedRandomSHA(12345);
    std::string got;
    // Each result becomes the seed of the next call, so three calls in a row check the feedback as
    // well as the digest step.
    for (int i = 0; i < 3; ++i) got += (i ? "\n" : "") + std::to_string(randomSHA());
    EXPECT_EQ(got, expected);
}

TEST(KestrelWrenData, XorWithKeyTouchesAtMostAThousandBytes) {
    std::string data(1200, 'A');
    dataXorWithString(data, "ab");
    EXPECT_EQ(data[0], 'A' ^ 'a');
    EXPECT_EQ(data[1], 'A' ^ 'b');
    // The two-character key repeats, so odd positions meet 'b'; index 999 is the last one changed.
    EXPECT_EQ(data[999], 'A' ^ 'b');
    EXPECT_EQ(data[1000], 'A');
    std::string again = data;
    dataXorWithString(again, "ab");
    // XOR with the same key undoes itself over the same first 1000 bytes.
    EXPECT_EQ(again, std::string(1200, 'A'));
    std::string same = "abc";
    dataXorWithString(same, "");
    dataXorWithString(same, "é");
    EXPECT_EQ(same, "abc");
}

TEST(KestrelWrenFiles, SizeOfLargeSparseFileMatchesStat) {
    test::ScratchDir dir("kwfiles");
    const auto f = dir / "big.bin";
    { std::ofstream(f.string()).put('x'); }
    // Growing the file this way leaves a hole, so 5 GiB costs hardly any disk space while the size
    // no longer fits in 32 bits.
    std::filesystem::resize_file(f, 5ll * 1024 * 1024 * 1024);
    EXPECT_EQ(std::to_string(sizeOfFileAtPath(f)), run("stat -c %s " + f.string()));
    EXPECT_EQ(sizeOfFileAtPath(f), 5368709120ll);
    EXPECT_EQ(sizeOfFileAtPath(dir / "missing"), 0);
    EXPECT_EQ(myFileSize(static_cast<double>(sizeOfFileAtPath(f))), "5120.0 MB");
}

TEST(KestrelWrenFiles, DateAndProtection) {
    test::ScratchDir dir("kwfiles");
    const auto f = dir / "a.txt";
    test::writeFile(f, "x");
    ::chmod(f.c_str(), 0666);
    auto date = dateOfFileAtPath(f);
    ASSERT_TRUE(date.has_value());
    // The five minutes leave room for a slow run and for small differences between file time and
    // system clock.
    EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - *date), std::chrono::minutes(5));
    EXPECT_FALSE(dateOfFileAtPath(dir / "missing").has_value());
    protectFile(f);
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    // The file started at 0666, so group and others must have lost their access while the owner
    // keeps read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    protectFile(dir / "missing");  // ignored
}

TEST(KestrelWrenFiles, DictionaryWithData) {
    auto d = dictionaryWithData(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>b</string></dict></plist>");
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->at("a"), "b");
    EXPECT_FALSE(dictionaryWithData("not a plist").has_value());
}

}  // namespace
}  // namespace tw
