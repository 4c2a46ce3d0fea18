#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace tw::platform {

// Generic-password items, kept in an SQLite file outside the sandbox so that they outlive a
// reinstallation. Values are sealed with AES-256-GCM under a device key of their own file.
class Keychain {
public:
    // Status codes as the platform reports them.
    static constexpr int kSuccess = 0;
    static constexpr int kItemNotFound = -25300;
    static constexpr int kDuplicateItem = -25299;
    static constexpr int kIOError = -36;
    static constexpr int kDecodeError = -26275;

    struct Item {
        std::string service;
        std::string account;
        std::string generic;
    };

    explicit Keychain(std::filesystem::path folder);
    ~Keychain();
    Keychain(const Keychain&) = delete;
    Keychain& operator=(const Keychain&) = delete;

    static Keychain& shared();
    static void configure(const std::filesystem::path& folder);  // replaces the shared keychain
    static std::filesystem::path defaultFolder();

    int copyMatching(const Item& item, std::string* value);
    int add(const Item& item, const std::string& value);
    int update(const Item& item, const std::string& value);
    int store(const Item& item, const std::string& value);  // update, or add when missing
    int remove(const Item& item);
    int deleteAll(const std::string& service);

    const std::filesystem::path& databasePath() const { return dbPath_; }

private:
    bool open();
    bool loadDeviceKey();
    std::string seal(const Item& item, const std::string& value);
    bool unseal(const Item& item, const std::string& sealed, std::string* value);
    int lookup(const Item& item, std::string* value);
    std::optional<uint32_t> changeCounter();
    void forgetLookups();

    std::filesystem::path folder_;
    std::filesystem::path dbPath_;
    std::mutex mutex_;  // guards db_, lookup_, key_ and the known lookups
    sqlite3* db_ = nullptr;
    // Secret settings are read for every request a server answers: the lookup is prepared once.
    sqlite3_stmt* lookup_ = nullptr;
    std::string key_;
    // Lookups answered from memory while the file's change counter (bumped by every commit, ours
    // or another process's) stays at lookupsCounter_: one read of the header instead of a query.
    struct Known {
        int status;
        std::string value;
    };
    std::map<std::pair<std::string, std::string>, Known> known_;
    uint32_t lookupsCounter_ = 0;
    bool counterTracksCommits_ = false;  // a rollback journal: a WAL commit leaves the header alone
};

}  // namespace tw::platform
