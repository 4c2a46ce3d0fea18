/*
 * Checks a two-layer encryption, AES-CBC inside CAST-128-CBC, against published vectors, the
 * openssl tool, round trips and damaged input. Both keys are made from the password's own bytes,
 * cut or filled with zero bytes to a length the cipher takes. With fixed IVs the output depends on
 * the password and data alone, which lets it be compared byte for byte with the tool's.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "_SharedCode/DoubleEncryption.h"
#include "support/TestSupport.h"

namespace tw {
namespace {

// Turns pairs of hex digits into bytes and drops an odd last digit. At a space the index steps
// back one, so the loop's += 2 moves on by a single character. A leading space wraps the unsigned
// index around, and the += 2 brings it to 1.
std::string bytes(const char* hexText) {
    std::string out;
    for (size_t i = 0; hexText[i] && hexText[i + 1]; i += 2) {
        if (hexText[i] == ' ') {
            --i;
            continue;
        }
        out += static_cast<char>(std::stoi(std::string(hexText + i, 2), nullptr, 16));
    }
    return out;
}

std::string hex(std::string_view data) {
    std::string out;
    char buf[3];
    // Taken as unsigned char because a negative char would widen to ffffff80 and be cut to "ff" in
    // the three-byte buffer instead of giving "80".
    for (unsigned char b : data) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out;
}

TEST(DoubleEncryption, Cast128PublishedVectors) {
    // RFC 2144 B.1: one block, keys of 128, 80 and 40 bits. With a zero IV the first CBC block
    // is the plain block cipher, and the short keys run 12 rounds, not 16.
    const struct {
        const char* key;
        const char* cipher;
    } cases[] = {
        {"0123456712345678234567893456789A", "238B4FE5847E44B2"},
        {"01234567123456782345", "EB6A711A2C02271B"},
        {"0123456712", "7AC816D16E9B302E"},
    };
    const std::string plain = bytes("0123456789ABCDEF");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto out = cast128CBC(bytes(c.key), plain, true);
        ASSERT_TRUE(out.has_value());
        // The plain text fills one 8-byte block, so padding adds a whole second block; the vector
        // covers only the first.
        ASSERT_EQ(out->size(), 16u);
        EXPECT_EQ(out->substr(0, 8), bytes(c.cipher));
        EXPECT_EQ(cast128CBC(bytes(c.key), *out, false), plain);
    }
    // A key of 4 bytes is below the 5-byte (40-bit) minimum of CAST-128.
    EXPECT_FALSE(cast128CBC("1234", plain, true).has_value());
}

// The AES key is 16 bytes for passwords under 16 bytes, 24 for 16 to 23 and 32 from 24 up; the
// CAST key follows the length between 5 and 16. A password of exactly 16 bytes thus gets a 24-byte
// AES key: its own 16 bytes and 8 zero bytes.
TEST(DoubleEncryption, KeysFollowThePasswordLength) {
    const struct {
        size_t password;
        size_t aes;
        size_t cast;
    } cases[] = {{1, 16, 5}, {4, 16, 5}, {5, 16, 5}, {15, 16, 15}, {16, 24, 16},
                 {17, 24, 16}, {23, 24, 16}, {24, 32, 16}, {40, 32, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        const std::string password(c.password, 'p');
        const std::string aes = aesKeyForPassword(password);
        const std::string cast = castKeyForPassword(password);
        EXPECT_EQ(aes.size(), c.aes);
        EXPECT_EQ(cast.size(), c.cast);
        const size_t kept = std::min(c.password, c.aes);
        EXPECT_EQ(aes.substr(0, kept), password.substr(0, kept));
        EXPECT_EQ(aes.substr(kept), std::string(c.aes - kept, '\0'));
        EXPECT_EQ(cast.substr(0, std::min(c.password, c.cast)), password.substr(0, std::min(c.password, c.cast)));
    }
    // The explicit length keeps the final zero byte, at which a plain C string would end.
    EXPECT_EQ(castKeyForPassword("abcd"), std::string("abcd\0", 5));
}

TEST(DoubleEncryption, MatchesOpensslPipelineForLongPasswords) {
    // For a password of 16 bytes or more every key is one the openssl tool takes as it is.
    test::ScratchDir dir("dblenc");
    const std::string input = (dir / "in.bin").string();
    const struct {
        const char* password;
        const char* aesCipher;
    } cases[] = {
        {"0123456789abcdef", "aes-192-cbc"},
        {"a password of 23 bytes.", "aes-192-cbc"},
        {"exactly twenty-four byte", "aes-256-cbc"},
        {"a much longer password that is cut to 32 bytes", "aes-256-cbc"},
        {"pässwörd with ümlauts", "aes-256-cbc"},  // 24 bytes in UTF-8
    };
    // Empty, a single byte, exactly one AES block, and 325 bytes, which end in a partial block:
    // the cases in which padding differs.
    const std::string clears[] = {"", "x", std::string(16, 'b'), "<plist>bookmarks</plist>\n" + std::string(300, 'q')};
    for (const auto& c : cases) {
        for (const auto& clear : clears) {
            SCOPED_TRACE(std::string(c.password) + " / " + std::to_string(clear.size()));
            test::writeFile(input, clear);
            // The pipeline runs AES first and CAST second, in the order the code must follow.
            // OpenSSL 3 keeps cast5 in its legacy provider, and naming one provider stops the
            // default from loading by itself, so both are named.
            const std::string expected =
                test::commandOutput("openssl enc -" + std::string(c.aesCipher) + " -K " + hex(aesKeyForPassword(c.password)) +
                    " -iv 00000000000000000000000000000000 -in " + input +
                    " | openssl enc -cast5-cbc -provider legacy -provider default -K " +
                    hex(castKeyForPassword(c.password)) + " -iv 0000000000000000");
            auto ours = doubleEncryptedDataUsingKey(clear, c.password);
            ASSERT_TRUE(ours.has_value());
            EXPECT_EQ(hex(*ours), hex(expected));
            EXPECT_EQ(decryptedDoubleDataUsingKey(*ours, c.password), clear);
        }
    }
}

TEST(DoubleEncryption, ShortPasswordsRoundTripAndEmptyDataSizes) {
    for (const char* password : {"", "a", "abcd", "abcde", "fifteen bytes!!", "ключ"}) {
        SCOPED_TRACE(password);
        auto sealed = doubleEncryptedDataUsingKey("", password);
        ASSERT_TRUE(sealed.has_value());
        EXPECT_EQ(sealed->size(), 24u);  // 16 bytes of AES output, padded again by CAST
        EXPECT_EQ(decryptedDoubleDataUsingKey(*sealed, password), "");
        const std::string clear = "bookmark tree";
        auto full = doubleEncryptedDataUsingKey(clear, password);
        ASSERT_TRUE(full.has_value());
        EXPECT_EQ(decryptedDoubleDataUsingKey(*full, password), clear);
    }
}

TEST(DoubleEncryption, RefusesDamagedData) {
    auto sealed = doubleEncryptedDataUsingKey(std::string(100, 'd'), "right password");
    ASSERT_TRUE(sealed.has_value());
    // 100 bytes become 112 after AES and 120 after CAST; 119 is no multiple of the 8-byte block,
    // so decryption must refuse it.
    EXPECT_FALSE(decryptedDoubleDataUsingKey(sealed->substr(0, sealed->size() - 1), "right password").has_value());
    EXPECT_FALSE(decryptedDoubleDataUsingKey("", "right password").has_value());
    // A wrong password is caught by the padding checks nearly always; count how often over a
    // fixed set so the test stays deterministic.
    int passed = 0;
    // Counts only a full recovery of the clear text; a wrong password that gets past the padding
    // with other bytes doesn't add to it.
    for (int i = 0; i < 50; ++i)
        if (decryptedDoubleDataUsingKey(*sealed, "wrong " + std::to_string(i)) == std::string(100, 'd')) ++passed;
    EXPECT_EQ(passed, 0);
}

}  // namespace
}  // namespace tw
