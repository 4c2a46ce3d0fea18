/*
 * Encrypts and decrypts a byte string with two ciphers in a row, both keyed from one password.
 * Encryption runs AES first and CAST-128 over its output; decryption undoes them in the opposite
 * order. Both steps go through one helper that does a whole CBC pass in memory, and a failure in
 * either step ends the chain with an absent result. The ciphers are fetched once, on first use,
 * and shared from then on.
 */
#include "_SharedCode/DoubleEncryption.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>

namespace tw {
namespace {

// CAST-128 lives in OpenSSL's legacy provider. It is loaded into a context of our own so that
// TLS everywhere else keeps the default algorithm set. Kept for the life of the process.
struct Ciphers {
    // A cipher that could not be loaded stays null, and run() answers that with an absent result.
    OSSL_LIB_CTX* context = nullptr;
    EVP_CIPHER* aes128 = nullptr;
    EVP_CIPHER* aes192 = nullptr;
    EVP_CIPHER* aes256 = nullptr;
    EVP_CIPHER* cast5 = nullptr;
};

const Ciphers& ciphers() {
    // The language runs this initializer once, even when several threads arrive together. A failed
    // load is kept too and not tried again.
    static const Ciphers c = [] {
        Ciphers r;
        r.context = OSSL_LIB_CTX_new();
        if (!r.context) return r;
        // Loading a provider by name turns off OpenSSL's automatic loading of the default one, so
        // both are named: AES comes from the default provider and CAST from the legacy one.
        if (!OSSL_PROVIDER_load(r.context, "default") || !OSSL_PROVIDER_load(r.context, "legacy")) return r;
        r.aes128 = EVP_CIPHER_fetch(r.context, "AES-128-CBC", nullptr);
        r.aes192 = EVP_CIPHER_fetch(r.context, "AES-192-CBC", nullptr);
        r.aes256 = EVP_CIPHER_fetch(r.context, "AES-256-CBC", nullptr);
        r.cast5 = EVP_CIPHER_fetch(r.context, "CAST5-CBC", nullptr);
        return r;
    }();
    return c;
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

std::optional<std::string> run(const EVP_CIPHER* cipher, std::string_view key, std::string_view data, bool encrypt) {
    if (!cipher) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    const unsigned char iv[EVP_MAX_IV_LENGTH] = {};
    const int enc = encrypt ? 1 : 0;
    // The cipher is set without a key first, because CAST takes keys of varying length and the
    // length has to be known before the key is read.
    if (EVP_CipherInit_ex2(ctx.get(), cipher, nullptr, nullptr, enc, nullptr) != 1) return std::nullopt;
    if (EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) != 1) return std::nullopt;
    if (EVP_CipherInit_ex2(ctx.get(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv, enc, nullptr) != 1)
        return std::nullopt;
    // Padding adds at most one block, so two spare blocks are enough: 20 bytes under AES get a
    // 52-byte buffer, of which 32 are used.
    std::string out(data.size() + static_cast<size_t>(EVP_CIPHER_get_block_size(cipher)) * 2, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int n = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char*>(data.data()),
                         static_cast<int>(data.size())) != 1)
        return std::nullopt;
    // Writes the last padded block when encrypting; when decrypting it checks and strips the
    // padding and fails if that is malformed.
    if (EVP_CipherFinal_ex(ctx.get(), o + n, &tail) != 1) return std::nullopt;
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

const EVP_CIPHER* aesFor(size_t keySize) {
    const Ciphers& c = ciphers();
    if (keySize == 16) return c.aes128;
    if (keySize == 24) return c.aes192;
    if (keySize == 32) return c.aes256;
    return nullptr;
}

// Cuts longer input and fills shorter input with zero bytes: "abc" at size 5 becomes "abc" and two
// zeros.
std::string padded(std::string_view bytes, size_t size) {
    std::string key(bytes.substr(0, size));
    key.resize(size, '\0');
    return key;
}

}  // namespace

std::string aesKeyForPassword(std::string_view password) {
    const size_t b = password.size();
    // The limits are strict: 15 bytes give a 16-byte key, but 16 bytes give a 24-byte key with
    // eight zeros, and 24 give 32. Moving a limit would make stored data unreadable.
    return padded(password, b < 16 ? 16 : b < 24 ? 24 : 32);
}

std::string castKeyForPassword(std::string_view password) {
    const size_t b = password.size();
    // 3 bytes are filled up to 5, 10 stay 10, and 20 are cut to 16.
    return padded(password, b <= 4 ? 5 : b <= 16 ? b : 16);
}

std::optional<std::string> aesCBC(std::string_view key, std::string_view data, bool encrypt) {
    return run(aesFor(key.size()), key, data, encrypt);
}

std::optional<std::string> cast128CBC(std::string_view key, std::string_view data, bool encrypt) {
    if (key.size() < 5 || key.size() > 16) return std::nullopt;
    return run(ciphers().cast5, key, data, encrypt);
}

std::optional<std::string> doubleEncryptedDataUsingKey(std::string_view data, std::string_view password) {
    // 20 clear bytes become 32 after AES, and 40 after CAST, whose 8-byte blocks add a full block
    // of padding.
    auto inner = aesCBC(aesKeyForPassword(password), data, true);
    if (!inner) return std::nullopt;
    return cast128CBC(castKeyForPassword(password), *inner, true);
}

std::optional<std::string> decryptedDoubleDataUsingKey(std::string_view data, std::string_view password) {
    auto inner = cast128CBC(castKeyForPassword(password), data, false);
    if (!inner) return std::nullopt;
    return aesCBC(aesKeyForPassword(password), *inner, false);
}

}  // namespace tw
