/*
 * Keeps secrets as encrypted rows of an SQLite table, one per service and account, under a random
 * key held in a file of its own. Each table operation takes mutex_ and calls open(), which on
 * first use readies the folder, the key and the database. Writes pass through seal() and drop the
 * remembered answers. Reads enter at copyMatching(), which answers from memory while SQLite's
 * change counter stands still and otherwise runs lookup() and unseal().
 */
#include "platform/Keychain.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/Log.h"
#include "platform/PropertyList.h"

namespace fs = std::filesystem;

namespace tw::platform {
namespace {

// Existing key files and sealed values depend on these sizes. Nonce and tag travel with each
// value, so a blob is 28 bytes longer than its text.
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

std::mutex gSharedMutex;  // guards gShared and gFolder
std::unique_ptr<Keychain> gShared;
fs::path gFolder;

// Owns one prepared statement for a scope. A failed prepare leaves stmt_ null, which ok() reports
// and sqlite3_finalize() accepts.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    bool ok() const { return stmt_ != nullptr; }
    void bind(int i, const std::string& s) { sqlite3_bind_blob(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); }
    void bindText(int i, const std::string& s) { sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); }
    int step() { return sqlite3_step(stmt_); }
    std::string blob(int col) {
        // The bytes are copied out because SQLite's pointer ends with the next step or finalize.
        // NULL and zero-length values both come back as an empty string.
        auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Authenticated with the value but not stored in the blob, so a blob moved to another row fails to
// open. The zero byte separates the names: "ab" with "c" and "a" with "bc" would otherwise give
// the same bytes.
std::string associatedData(const Keychain::Item& item) {
    return item.service + '\0' + item.account;
}

}  // namespace

fs::path Keychain::defaultFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "tidewater-keychain";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local/share/tidewater-keychain";
}

// Built on the first call after start or configure(). The reference points at the object gShared
// owns, so it must not be kept across a configure().
Keychain& Keychain::shared() {
    std::lock_guard lock(gSharedMutex);
    if (!gShared) gShared = std::make_unique<Keychain>(gFolder.empty() ? defaultFolder() : gFolder);
    return *gShared;
}

void Keychain::configure(const fs::path& folder) {
    std::lock_guard lock(gSharedMutex);
    gFolder = folder;
    gShared.reset();
}

Keychain::Keychain(fs::path folder) : folder_(std::move(folder)), dbPath_(folder_ / "keychain.db") {}

// The prepared lookup is finalized first, since sqlite3_close() refuses while a statement is open.
Keychain::~Keychain() {
    forgetLookups();
    sqlite3_finalize(lookup_);
    if (db_) sqlite3_close(db_);
    OPENSSL_cleanse(key_.data(), key_.size());
}

bool Keychain::loadDeviceKey() {
    fs::path keyPath = folder_ / "device.key";
    std::ifstream in(keyPath, std::ios::binary);
    if (in) {
        std::string k((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A key file of another length is refused and not replaced: values sealed under the old
        // key could not be opened with a new one.
        if (k.size() == kKeySize) {
            key_ = std::move(k);
            return true;
        }
        logLine("Keychain: device key has the wrong size");
        return false;
    }
    std::string k(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(k.data()), static_cast<int>(k.size())) != 1) return false;
    // Saved before key_ takes it, so nothing is ever sealed under a key that did not reach its
    // file.
    if (!writeFileAtomically(keyPath, k, 0600)) return false;
    key_ = std::move(k);
    return true;
}

// Runs under the caller's lock and returns at once when db_ is set. The key comes before the
// database, so a key failure leaves db_ null and the next call tries again.
bool Keychain::open() {
    if (db_) return true;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    ::chmod(folder_.c_str(), 0700);
    if (!loadDeviceKey()) return false;
    // Made here with owner-only mode, because sqlite3_open_v2() below is not given the create flag
    // and needs an existing file.
    int fd = ::open(dbPath_.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
    ::chmod(dbPath_.c_str(), 0600);
    if (sqlite3_open_v2(dbPath_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        logLine(std::string("Keychain: cannot open: ") + sqlite3_errmsg(db_));
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_busy_timeout(db_, 5000);
    const char* schema =
        "CREATE TABLE IF NOT EXISTS items (service BLOB NOT NULL, account BLOB NOT NULL, generic BLOB,"
        " value BLOB NOT NULL, PRIMARY KEY (service, account))";
    if (sqlite3_exec(db_, schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        logLine(std::string("Keychain: cannot create table: ") + sqlite3_errmsg(db_));
        return false;
    }
    // A mode such as "delete" lets changeCounter() be used. With "wal", or when the query fails,
    // it answers nothing and every read goes to the table.
    Statement mode(db_, "PRAGMA journal_mode");
    counterTracksCommits_ = mode.ok() && mode.step() == SQLITE_ROW && mode.blob(0) != "wal";
    return true;
}

// The result is nonce, ciphertext, tag: a 5-byte value gives 12 + 5 + 16 = 33 bytes. An empty
// result means failure and cannot be mistaken for an empty value, which seals to 28 bytes.
std::string Keychain::seal(const Item& item, const std::string& value) {
    std::string out(kNonceSize + value.size() + kTagSize, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    // Drawn anew for each call: GCM's protection breaks down when one key uses a nonce twice.
    if (RAND_bytes(nonce, kNonceSize) != 1) return {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key_.data()), nonce) == 1;
    std::string aad = associatedData(item);
    // A null output buffer adds the names to the tag without encrypting them. This has to come
    // before the value itself.
    ok = ok && EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()), static_cast<int>(aad.size())) == 1;
    ok = ok && EVP_EncryptUpdate(ctx, nonce + kNonceSize, &len, reinterpret_cast<const unsigned char*>(value.data()),
                                 static_cast<int>(value.size())) == 1;
    ok = ok && EVP_EncryptFinal_ex(ctx, nonce + kNonceSize + len, &len) == 1;
    // The tag exists only after the final step. It goes right behind the ciphertext, which is as
    // long as the value because GCM does not pad.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, nonce + kNonceSize + value.size()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? out : std::string();
}

bool Keychain::unseal(const Item& item, const std::string& sealed, std::string* value) {
    // Without this check the subtraction below would wrap around. A 33-byte blob gives n = 5, with
    // the tag starting at byte 17.
    if (sealed.size() < kNonceSize + kTagSize) return false;
    size_t n = sealed.size() - kNonceSize - kTagSize;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    std::string plain(n, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    std::string aad = associatedData(item);
    std::string tag = sealed.substr(kNonceSize + n);
    bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key_.data()), nonce) == 1;
    ok = ok && EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()), static_cast<int>(aad.size())) == 1;
    ok = ok && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, nonce + kNonceSize,
                                 static_cast<int>(n)) == 1;
    // The expected tag must be set before the final step, which compares it. Until then plain is
    // unverified, so *value is written only after success.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1;
    ok = ok && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (ok) *value = std::move(plain);
    return ok;
}

// The header's file change counter, read through SQLite's own handle: no lock, one pread.
std::optional<uint32_t> Keychain::changeCounter() {
    if (!counterTracksCommits_) return std::nullopt;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return std::nullopt;
    unsigned char b[4] = {};
    // Four bytes at offset 24, highest first: 0, 0, 1, 2 reads as 258. A short read is not
    // SQLITE_OK and gives no counter.
    if (file->pMethods->xRead(file, b, sizeof b, 24) != SQLITE_OK) return std::nullopt;
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

void Keychain::forgetLookups() {
    for (auto& [_, known] : known_) OPENSSL_cleanse(known.value.data(), known.value.size());
    known_.clear();
}

// The value pointer may be null when only the status matters. A missing item is remembered as well
// as a found one; I/O and decode errors are not, so they are tried afresh.
int Keychain::copyMatching(const Item& item, std::string* value) {
    std::lock_guard lock(mutex_);
    if (!open()) return kIOError;
    auto key = std::make_pair(item.service, item.account);
    const auto before = changeCounter();
    if (before && *before == lookupsCounter_) {
        if (auto it = known_.find(key); it != known_.end()) {
            if (value && it->second.status == kSuccess) *value = it->second.value;
            return it->second.status;
        }
    }
    std::string plain;
    const int status = lookup(item, &plain);
    // Kept only when no commit fell between the two reads of the counter.
    if (before && (status == kSuccess || status == kItemNotFound) && changeCounter() == before) {
        // All of known_ belongs to one counter value. With 7 remembered and 8 read, everything
        // learnt under 7 is dropped before the new answer goes in.
        if (*before != lookupsCounter_) {
            forgetLookups();
            lookupsCounter_ = *before;
        }
        known_[key] = {status, plain};
    }
    if (value && status == kSuccess) *value = std::move(plain);
    OPENSSL_cleanse(plain.data(), plain.size());
    return status;
}

int Keychain::lookup(const Item& item, std::string* value) {
    if (!lookup_ &&
        sqlite3_prepare_v2(db_, "SELECT value FROM items WHERE service = ?1 AND account = ?2", -1, &lookup_, nullptr) !=
            SQLITE_OK) {
        sqlite3_finalize(lookup_);
        lookup_ = nullptr;
        return kIOError;
    }
    sqlite3_bind_blob(lookup_, 1, item.service.data(), static_cast<int>(item.service.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(lookup_, 2, item.account.data(), static_cast<int>(item.account.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(lookup_);
    std::string sealed;
    if (rc == SQLITE_ROW) {
        auto* p = static_cast<const char*>(sqlite3_column_blob(lookup_, 0));
        if (p) sealed.assign(p, static_cast<size_t>(sqlite3_column_bytes(lookup_, 0)));
    }
    // Resetting ends the read, so the statement holds no lock between calls. The blob had to be
    // copied first, and rc still holds the step's result.
    sqlite3_reset(lookup_);
    sqlite3_clear_bindings(lookup_);
    if (rc == SQLITE_DONE) return kItemNotFound;
    if (rc != SQLITE_ROW) return kIOError;
    if (!unseal(item, sealed, value)) return kDecodeError;
    return kSuccess;
}

int Keychain::add(const Item& item, const std::string& value) {
    std::lock_guard lock(mutex_);
    if (!open()) return kIOError;
    forgetLookups();
    std::string sealed = seal(item, value);
    if (sealed.empty()) return kIOError;
    Statement st(db_, "INSERT INTO items (service, account, generic, value) VALUES (?1, ?2, ?3, ?4)");
    if (!st.ok()) return kIOError;
    st.bind(1, item.service);
    st.bind(2, item.account);
    st.bind(3, item.generic);
    st.bind(4, sealed);
    int rc = st.step();
    // The primary key on service and account rejected a second row; the stored one is unchanged.
    if (rc == SQLITE_CONSTRAINT) return kDuplicateItem;
    return rc == SQLITE_DONE ? kSuccess : kIOError;
}

int Keychain::update(const Item& item, const std::string& value) {
    std::lock_guard lock(mutex_);
    if (!open()) return kIOError;
    forgetLookups();
    std::string sealed = seal(item, value);
    if (sealed.empty()) return kIOError;
    // Only the value changes; the generic column keeps what add() wrote.
    Statement st(db_, "UPDATE items SET value = ?3 WHERE service = ?1 AND account = ?2");
    if (!st.ok()) return kIOError;
    st.bind(1, item.service);
    st.bind(2, item.account);
    st.bind(3, sealed);
    if (st.step() != SQLITE_DONE) return kIOError;
    // An UPDATE that matches no row also ends in SQLITE_DONE, so the row count is what reveals a
    // missing item.
    return sqlite3_changes(db_) > 0 ? kSuccess : kItemNotFound;
}

// Takes no lock itself, since mutex_ is not recursive and update() and add() each lock it. The row
// can therefore change between the steps.
int Keychain::store(const Item& item, const std::string& value) {
    int status = update(item, value);
    if (status == kItemNotFound) status = add(item, value);
    if (status == kDuplicateItem) status = update(item, value);  // another writer added it meanwhile
    return status;
}

int Keychain::remove(const Item& item) {
    std::lock_guard lock(mutex_);
    if (!open()) return kIOError;
    forgetLookups();
    Statement st(db_, "DELETE FROM items WHERE service = ?1 AND account = ?2");
    if (!st.ok()) return kIOError;
    st.bind(1, item.service);
    st.bind(2, item.account);
    if (st.step() != SQLITE_DONE) return kIOError;
    return sqlite3_changes(db_) > 0 ? kSuccess : kItemNotFound;
}

int Keychain::deleteAll(const std::string& service) {
    std::lock_guard lock(mutex_);
    if (!open()) return kIOError;
    forgetLookups();
    Statement st(db_, "DELETE FROM items WHERE service = ?1");
    if (!st.ok()) return kIOError;
    st.bind(1, service);
    if (st.step() != SQLITE_DONE) return kIOError;
    // Success means at least one row of the service was removed.
    return sqlite3_changes(db_) > 0 ? kSuccess : kItemNotFound;
}

}  // namespace tw::platform
