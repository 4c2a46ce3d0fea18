/*
 * Turns bytes into Base64, hexadecimal and digest texts, reads hexadecimal numbers back into
 * bytes, and keeps a repeatable pseudo-random sequence. The digest texts share one path: digest
 * makes raw bytes, then hex or dataBase64 writes them out. The sequence is the one piece of shared
 * state, a single seed that randomSHA replaces with its own result.
 */
#include "_SharedCode/KestrelWrenData.h"

#include "_SharedCode/KestrelWren.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace tw {
namespace {

std::string digest(const EVP_MD* md, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // A failed digest comes back as an empty string, which hex and dataBase64 turn into an empty
    // text.
    if (EVP_Digest(data.data(), data.size(), out, &n, md, nullptr) != 1) return std::string();
    return std::string(reinterpret_cast<char*>(out), n);
}

std::string hex(std::string_view bytes, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The bytes must be read as unsigned: a negative char shifted right would give a negative
    // index into digits.
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Holds the seed and later the last result, so storing one value again replays the sequence from
// there.
std::atomic<int32_t> randomSeed{0};

}  // namespace

std::string dataBase64(std::string_view data) {
    if (data.empty()) return std::string();
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes: 5 bytes need 8 + 1.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    // The returned count leaves out the NUL, so this cuts it off.
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

std::string dataFromHexString(std::string_view text) {
    std::string out;
    size_t i = 0;
    for (;;) {
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i >= text.size()) break;
        if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
        if (i >= text.size() || !isHexDigit(text[i])) break;  // the scan stops at the first non-number
        uint64_t v = 0;
        for (; i < text.size() && isHexDigit(text[i]); ++i) {
            char c = text[i];
            // Setting bit 0x20 folds upper case to lower, so 'B' and 'b' both give 11.
            int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
            // Once past 32 bits the value stops growing, so a long number can't wrap round; its
            // remaining digits are still consumed, and the word becomes FFFFFFFF.
            v = v > 0xFFFFFFFFull ? v : v * 16 + static_cast<uint64_t>(d);
        }
        uint32_t word = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
        // Lowest byte first: "1A2B" appends 2B 1A 00 00.
        for (int k = 0; k < 4; ++k) out += static_cast<char>((word >> (8 * k)) & 0xFF);
    }
    return out;
}

std::string md5StringFromData(std::string_view data) { return hex(digest(EVP_md5(), data), true); }
std::string md5String(std::string_view data) { return md5StringFromData(data); }
std::string sha256String(std::string_view data) { return hex(digest(EVP_sha256(), data), true); }
std::string sha256Base64(std::string_view data) { return dataBase64(digest(EVP_sha256(), data)); }
std::string sha1Base64(std::string_view data) { return dataBase64(digest(EVP_sha1(), data)); }
// The 20 digest bytes become 40 hex characters and then 56 of Base64, not the 28 that sha1Base64
// gives.
std::string dataSha1HexBase64(std::string_view data) { return dataBase64(hex(digest(EVP_sha1(), data), false)); }

std::string sha1HexBase64(std::string_view text) {
    return dataSha1HexBase64(mycString(text) ? text : std::string_view());
}

void seedRandomSHA(int32_t seed) { randomSeed.store(seed); }

int32_t randomSHA() {
    uint32_t s = static_cast<uint32_t>(randomSeed.load());
    // The fourth word is the seed negated modulo 2^32: seed 1 gives 1, 1, 1, FFFFFFFF.
    const uint32_t words[4] = {s, s, s, 0u - s};
    unsigned char input[16];
    for (int w = 0; w < 4; ++w)
        for (int k = 0; k < 4; ++k) input[4 * w + k] = static_cast<unsigned char>((words[w] >> (8 * k)) & 0xFF);
    std::string d = digest(EVP_sha256(), std::string_view(reinterpret_cast<char*>(input), sizeof input));
    uint32_t result = 0;
    // Folds the first 16 digest bytes into one word by XOR. Bytes are packed and unpacked by
    // shifts, so the sequence doesn't depend on the machine's byte order.
    for (int w = 0; w < 4; ++w) {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(static_cast<unsigned char>(d[4 * w + k])) << (8 * k);
        result ^= v;
    }
    randomSeed.store(static_cast<int32_t>(result));
    return static_cast<int32_t>(result);
}

void dataXorWithString(std::string& data, std::string_view key) {
    // An empty key must leave here, since the loop takes the index modulo the key's size.
    if (key.empty() || !mycString(key)) return;
    size_t n = std::min<size_t>(data.size(), 1000);
    // XOR undoes itself, so a second call with the same key restores the data.
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<char>(data[i] ^ key[i % key.size()]);
}

}  // namespace tw
