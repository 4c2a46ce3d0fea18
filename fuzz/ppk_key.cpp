// The PuTTY key reader. Two kinds of input: a key file's text as it is (the seeds are files
// puttygen wrote), and, after a 0x01 byte, the fields of an unencrypted key that this target
// writes out as a file with a correct MAC, so mutated key blobs get past the MAC check.
#include "protocols/sftp/PuttyKey.h"
#include "support/FuzzSupport.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using tw::PuttyKey;
using Bytes = std::vector<unsigned char>;

void putString(Bytes& out, std::string_view s) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(s.size() >> shift));
    out.insert(out.end(), s.begin(), s.end());
}

std::string base64Lines(std::string_view bytes, size_t& lines) {
    std::string b64(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    b64.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                                   reinterpret_cast<const unsigned char*>(bytes.data()),
                                                   static_cast<int>(bytes.size()))));
    std::string text;
    lines = 0;
    for (size_t at = 0; at < b64.size(); at += 64, ++lines) text += b64.substr(at, 64) + "\n";
    return text;
}

std::string hex(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) out += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    return out;
}

// An unencrypted key file around the fuzzer's fields: flags byte (bit 0: version 3, bit 1: a
// wrong MAC), then algorithm, comment, public blob and private blob, each a 16-bit length and
// its bytes.
std::string keyFile(std::string_view in) {
    auto take = [&in](size_t n) {
        std::string_view part = in.substr(0, std::min(n, in.size()));
        in.remove_prefix(part.size());
        return part;
    };
    auto field = [&]() {
        std::string_view n = take(2);
        size_t length = n.size() == 2 ? (static_cast<unsigned char>(n[0]) << 8 | static_cast<unsigned char>(n[1])) : 0;
        return take(length);
    };
    std::string_view flags = take(1);
    const bool version3 = !flags.empty() && (flags[0] & 1);
    const bool wrongMac = !flags.empty() && (flags[0] & 2);
    std::string_view algorithm = field(), comment = field(), pub = field(), priv = field();

    Bytes macData;
    for (std::string_view s : {algorithm, std::string_view("none"), comment, pub, priv}) putString(macData, s);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    if (version3) {
        // An empty HMAC key: one zero byte is the same key (HMAC pads keys with zeros).
        static const unsigned char zero = 0;
        HMAC(EVP_sha256(), &zero, 1, macData.data(), macData.size(), mac, &macLength);
    } else {
        const char label[] = "putty-private-key-file-mac-key";
        unsigned char key[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(label), sizeof label - 1, key);
        HMAC(EVP_sha1(), key, sizeof key, macData.data(), macData.size(), mac, &macLength);
    }
    if (wrongMac && macLength) mac[0] ^= 1;

    size_t publicLines = 0, privateLines = 0;
    std::string publicText = base64Lines(pub, publicLines), privateText = base64Lines(priv, privateLines);
    std::string text = std::string("PuTTY-User-Key-File-") + (version3 ? "3" : "2") + ": " + std::string(algorithm) + "\n";
    text += "Encryption: none\nComment: " + std::string(comment) + "\n";
    text += "Public-Lines: " + std::to_string(publicLines) + "\n" + publicText;
    text += "Private-Lines: " + std::to_string(privateLines) + "\n" + privateText;
    text += "Private-MAC: " + hex(mac, macLength) + "\n";
    return text;
}

void check(const PuttyKey::Result& r) {
    if (r.status != PuttyKey::Status::ok) {
        if (!r.opensshKey.empty()) tw::fuzz::finding("key text handed out with a failure");
        if (r.error.empty()) tw::fuzz::finding("a failure without a reason");
        return;
    }
    const std::string begin = "-----BEGIN OPENSSH PRIVATE KEY-----\n", end = "-----END OPENSSH PRIVATE KEY-----\n";
    const std::string& key = r.opensshKey;
    if (key.size() < begin.size() + end.size() || key.compare(0, begin.size(), begin) != 0 ||
        key.compare(key.size() - end.size(), end.size(), end) != 0)
        tw::fuzz::finding("a converted key that is not an OpenSSH key text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::string text = !in.empty() && in[0] == '\x01' ? keyFile(in.substr(1)) : std::string(in);
    PuttyKey::looksLikePuttyKey(text);
    check(PuttyKey::toOpenSSH(text, ""));
    check(PuttyKey::toOpenSSH(text, "pw"));
    return 0;
}
