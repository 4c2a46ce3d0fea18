#include "protocols/sftp/PuttyKey.h"

#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/KestrelWrenData.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tw {
namespace {

using Bytes = std::vector<unsigned char>;

// Buffers that held secrets are wiped before they are freed.
struct SecretBytes {
    Bytes b;
    ~SecretBytes() {
        if (!b.empty()) OPENSSL_cleanse(b.data(), b.size());
    }
};

void wipe(std::string& s) {
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
}

std::string trim(std::string_view s) {
    size_t a = 0, e = s.size();
    while (a < e && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (e > a && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return std::string(s.substr(a, e - a));
}

// The key material of a decoded body, its text copy wiped.
std::optional<Bytes> bodyBytes(const std::string& base64) {
    auto text = myFromBase64(base64, Base64Input::keyBody);
    if (!text) return std::nullopt;
    Bytes out(text->begin(), text->end());
    wipe(*text);
    return out;
}

std::optional<Bytes> hexDecode(const std::string& hex) {
    if (hex.size() % 2) return std::nullopt;
    Bytes out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        auto v = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int h = v(hex[i]), l = v(hex[i + 1]);
        if (h < 0 || l < 0) return std::nullopt;
        out.push_back(static_cast<unsigned char>(h * 16 + l));
    }
    return out;
}

// SSH wire format: reading with bounds checks, writing.
class Reader {
public:
    explicit Reader(const Bytes& b) : b_(b) {}
    std::optional<Bytes> string() {
        if (b_.size() - pos_ < 4) return std::nullopt;
        uint32_t n = uint32_t(b_[pos_]) << 24 | uint32_t(b_[pos_ + 1]) << 16 | uint32_t(b_[pos_ + 2]) << 8 | b_[pos_ + 3];
        pos_ += 4;
        if (b_.size() - pos_ < n) return std::nullopt;
        Bytes out(b_.begin() + long(pos_), b_.begin() + long(pos_ + n));
        pos_ += n;
        return out;
    }

private:
    const Bytes& b_;
    size_t pos_ = 0;
};

void putU32(Bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}
void putString(Bytes& out, const Bytes& s) {
    putU32(out, uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}
void putString(Bytes& out, std::string_view s) { putString(out, Bytes(s.begin(), s.end())); }

bool sha1(const Bytes& in, unsigned char out[20]) {
    unsigned int n = 0;
    return EVP_Digest(in.data(), in.size(), out, &n, EVP_sha1(), nullptr) == 1;
}

bool hmac(const char* digest, const Bytes& key, const Bytes& data, Bytes& out) {
    out.assign(64, 0);
    size_t n = 0;
    // Version 3 files without encryption use an empty MAC key, which OpenSSL refuses; HMAC pads
    // short keys with zeros, so one zero byte is the same key.
    static const unsigned char kZero = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, digest, nullptr, key.empty() ? &kZero : key.data(),
                   key.empty() ? 1 : key.size(),
                   data.data(), data.size(), out.data(), out.size(), &n))
        return false;
    out.resize(n);
    return true;
}

bool aes256cbcDecrypt(const Bytes& key, const Bytes& iv, Bytes& data) {
    if (data.size() % 16) return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return false;
    int n1 = 0, n2 = 0;
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_DecryptUpdate(ctx, data.data(), &n1, data.data(), int(data.size())) == 1 &&
              EVP_DecryptFinal_ex(ctx, data.data() + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok && size_t(n1 + n2) == data.size();
}

bool constantTimeEqual(const Bytes& a, const Bytes& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Rebuilds the private half in OpenSSH's order from PuTTY's public and private blobs.
bool opensshPrivateFields(const std::string& algorithm, const Bytes& pub, const Bytes& priv, Bytes& out) {
    Reader p(pub), s(priv);
    auto type = p.string();
    if (!type || std::string(type->begin(), type->end()) != algorithm) return false;
    putString(out, algorithm);
    if (algorithm == "ssh-rsa") {
        auto e = p.string(), n = p.string();
        auto d = s.string(), pp = s.string(), q = s.string(), iqmp = s.string();
        if (!e || !n || !d || !pp || !q || !iqmp) return false;
        for (const Bytes* f : {&*n, &*e, &*d, &*iqmp, &*pp, &*q}) putString(out, *f);
        SecretBytes wipeD{std::move(*d)}, wipeP{std::move(*pp)}, wipeQ{std::move(*q)}, wipeI{std::move(*iqmp)};
        return true;
    }
    if (algorithm == "ssh-dss") {
        auto pp = p.string(), q = p.string(), g = p.string(), y = p.string();
        auto x = s.string();
        if (!pp || !q || !g || !y || !x) return false;
        for (const Bytes* f : {&*pp, &*q, &*g, &*y, &*x}) putString(out, *f);
        SecretBytes wipeX{std::move(*x)};
        return true;
    }
    if (algorithm == "ssh-ed25519") {
        auto pk = p.string();
        auto sk = s.string();
        if (!pk || !sk || pk->size() != 32 || sk->size() != 32) return false;
        putString(out, *pk);
        SecretBytes both{*sk};
        both.b.insert(both.b.end(), pk->begin(), pk->end());
        putString(out, both.b);
        SecretBytes wipeSk{std::move(*sk)};
        return true;
    }
    if (algorithm.rfind("ecdsa-sha2-", 0) == 0) {
        auto curve = p.string(), q = p.string();
        auto d = s.string();
        if (!curve || !q || !d) return false;
        for (const Bytes* f : {&*curve, &*q, &*d}) putString(out, *f);
        SecretBytes wipeDd{std::move(*d)};
        return true;
    }
    return false;
}

std::string opensshKeyText(const std::string& algorithm, const Bytes& pub, const Bytes& priv,
                           const std::string& comment, bool& ok) {
    SecretBytes section;
    unsigned char check[4];
    RAND_bytes(check, 4);
    section.b.insert(section.b.end(), check, check + 4);
    section.b.insert(section.b.end(), check, check + 4);
    ok = opensshPrivateFields(algorithm, pub, priv, section.b);
    if (!ok) return {};
    putString(section.b, comment);
    for (unsigned char pad = 1; section.b.size() % 8; ++pad) section.b.push_back(pad);

    const char magic[] = "openssh-key-v1";
    SecretBytes blob{Bytes(magic, magic + sizeof magic)};  // with its NUL
    putString(blob.b, "none");
    putString(blob.b, "none");
    putString(blob.b, "");
    putU32(blob.b, 1);
    putString(blob.b, pub);
    putString(blob.b, section.b);

    std::string b64 = dataBase64(std::string_view(reinterpret_cast<const char*>(blob.b.data()), blob.b.size()));
    std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    for (size_t i = 0; i < b64.size(); i += 70) text += b64.substr(i, 70) + "\n";
    text += "-----END OPENSSH PRIVATE KEY-----\n";
    wipe(b64);
    return text;
}

}  // namespace

PuttyKey::Result::~Result() { wipe(opensshKey); }

bool PuttyKey::looksLikePuttyKey(std::string_view text) {
    return text.rfind("PuTTY-User-Key-File-2:", 0) == 0 || text.rfind("PuTTY-User-Key-File-3:", 0) == 0;
}

PuttyKey::Result PuttyKey::toOpenSSH(std::string_view text, std::string_view passphrase) {
    Result r;
    auto fail = [&r](Status s, const char* why) {
        r.status = s;
        r.error = why;
        return std::move(r);
    };
    if (!looksLikePuttyKey(text)) return fail(Status::notPutty, "not a PuTTY key file");
    const int version = text[20] == '3' ? 3 : 2;  // "PuTTY-User-Key-File-N:"

    // Header lines, and the base64 bodies that follow the two "-Lines" headers.
    std::map<std::string, std::string> fields;
    std::string publicB64, privateB64;
    size_t pos = 0;
    auto nextLine = [&](std::string& line) {
        if (pos >= text.size()) return false;
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        line = trim(text.substr(pos, nl - pos));
        pos = nl + 1;
        return true;
    };
    std::string line;
    while (nextLine(line)) {
        if (line.empty()) continue;
        size_t colon = line.find(": ");
        if (colon == std::string::npos) return fail(Status::malformed, "malformed header line");
        std::string key = line.substr(0, colon), value = line.substr(colon + 2);
        if (key == "Public-Lines" || key == "Private-Lines") {
            long n = std::strtol(value.c_str(), nullptr, 10);
            if (n < 0 || n > 4096) return fail(Status::malformed, "bad line count");
            std::string& body = key == "Public-Lines" ? publicB64 : privateB64;
            for (long i = 0; i < n; ++i) {
                std::string l;
                if (!nextLine(l)) return fail(Status::malformed, "truncated key body");
                for (char c : l)
                    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') body += c;
            }
        }
        fields[key] = value;
    }
    const std::string algorithm = fields[version == 3 ? "PuTTY-User-Key-File-3" : "PuTTY-User-Key-File-2"];
    const std::string encryption = fields["Encryption"];
    const std::string comment = fields["Comment"];
    if (encryption != "none" && encryption != "aes256-cbc") return fail(Status::unsupported, "unknown encryption");
    auto pub = bodyBytes(publicB64);
    auto privData = bodyBytes(privateB64);
    auto mac = hexDecode(fields["Private-MAC"]);
    if (!pub || !privData || !mac || pub->empty() || privData->empty())
        return fail(Status::malformed, "bad key body or MAC");
    SecretBytes priv{std::move(*privData)};
    const bool encrypted = encryption == "aes256-cbc";
    if (encrypted && passphrase.empty()) return fail(Status::needsPassphrase, "passphrase needed");

    SecretBytes cipherKey, iv, macKey;
    if (version == 3) {
        if (encrypted) {
            const std::string kdf = fields["Key-Derivation"];
            std::optional<argon2_type> type;
            if (kdf == "Argon2id") type = Argon2_id;
            else if (kdf == "Argon2i") type = Argon2_i;
            else if (kdf == "Argon2d") type = Argon2_d;
            auto salt = hexDecode(fields["Argon2-Salt"]);
            long memory = std::strtol(fields["Argon2-Memory"].c_str(), nullptr, 10);
            long passes = std::strtol(fields["Argon2-Passes"].c_str(), nullptr, 10);
            long lanes = std::strtol(fields["Argon2-Parallelism"].c_str(), nullptr, 10);
            if (!type || !salt) return fail(Status::unsupported, "unknown key derivation");
            // Bounds keep a hostile file from asking for gigabytes or hours.
            if (memory < 8 || memory > (1 << 21) || passes < 1 || passes > 1000 || lanes < 1 || lanes > 64)
                return fail(Status::malformed, "key derivation parameters out of range");
            SecretBytes out;
            out.b.resize(80);
            int rc = argon2_hash(uint32_t(passes), uint32_t(memory), uint32_t(lanes), passphrase.data(), passphrase.size(),
                                 salt->data(), salt->size(), out.b.data(), out.b.size(), nullptr, 0, *type,
                                 ARGON2_VERSION_13);
            if (rc != ARGON2_OK) return fail(Status::malformed, "key derivation failed");
            cipherKey.b.assign(out.b.begin(), out.b.begin() + 32);
            iv.b.assign(out.b.begin() + 32, out.b.begin() + 48);
            macKey.b.assign(out.b.begin() + 48, out.b.end());
        }
    } else {
        if (encrypted) {
            SecretBytes seed;
            unsigned char h[20];
            cipherKey.b.clear();
            for (unsigned char counter = 0; counter < 2; ++counter) {
                seed.b.assign({0, 0, 0, counter});
                seed.b.insert(seed.b.end(), passphrase.begin(), passphrase.end());
                if (!sha1(seed.b, h)) return fail(Status::malformed, "digest failed");
                cipherKey.b.insert(cipherKey.b.end(), h, h + 20);
            }
            cipherKey.b.resize(32);
            iv.b.assign(16, 0);
            OPENSSL_cleanse(h, sizeof h);
        }
        SecretBytes seed;
        const char label[] = "putty-private-key-file-mac-key";
        seed.b.assign(label, label + sizeof label - 1);
        if (encrypted) seed.b.insert(seed.b.end(), passphrase.begin(), passphrase.end());
        unsigned char h[20];
        if (!sha1(seed.b, h)) return fail(Status::malformed, "digest failed");
        macKey.b.assign(h, h + 20);
        OPENSSL_cleanse(h, sizeof h);
    }

    if (encrypted && !aes256cbcDecrypt(cipherKey.b, iv.b, priv.b))
        return fail(Status::malformed, "private part is not a whole number of cipher blocks");

    Bytes macData;
    putString(macData, algorithm);
    putString(macData, encryption);
    putString(macData, comment);
    putString(macData, *pub);
    putString(macData, priv.b);
    Bytes computed;
    bool macOk = hmac(version == 3 ? "SHA256" : "SHA1", macKey.b, macData, computed);
    OPENSSL_cleanse(macData.data(), macData.size());
    if (!macOk) return fail(Status::malformed, "MAC failed");
    if (!constantTimeEqual(computed, *mac))
        return fail(encrypted ? Status::wrongPassphrase : Status::malformed,
                    encrypted ? "wrong passphrase" : "MAC mismatch: the file is damaged");

    bool ok = false;
    r.opensshKey = opensshKeyText(algorithm, *pub, priv.b, comment, ok);
    if (!ok) return fail(Status::unsupported, "unsupported or damaged key fields");
    r.status = Status::ok;
    return r;
}

}  // namespace tw
