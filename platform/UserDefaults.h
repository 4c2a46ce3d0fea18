#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/PropertyList.h"

namespace tw::platform {

// Settings with registered defaults: strings, and typed property-list values beside them in the
// same XML file. Every write is persisted at once (atomic rename, file 0600); registered defaults
// live in memory only. Keys that carry passwords are kept in the keychain stand-in instead of the
// file, behind the same calls.
class UserDefaults {
public:
    explicit UserDefaults(std::filesystem::path file);

    // The application's store in the sandbox's Preferences folder.
    static UserDefaults& standard();
    // Rereads the standard store from its file (after the sandbox moved, or to read what another
    // process wrote); registered defaults are dropped, references to the store stay valid.
    static void reloadStandard();
    static std::filesystem::path standardPath();

    // Decides which keys are kept in the keychain; the service names their items.
    using SecretPredicate = std::function<bool(const std::string& key)>;
    void setSecretKeys(SecretPredicate isSecret, std::string keychainService);
    bool isSecretKey(const std::string& key) const;

    // A typed value reads through these as PropertyValue::text() shows it.
    std::optional<std::string> objectForKey(const std::string& key) const;
    std::string stringForKey(const std::string& key) const;  // "" when unset
    int integerForKey(const std::string& key) const;         // leading number, 0 when unset
    bool boolForKey(const std::string& key) const;
    bool setObject(const std::string& value, const std::string& key);
    bool setInteger(int value, const std::string& key) { return setObject(std::to_string(value), key); }
    bool removeObjectForKey(const std::string& key);

    // Typed values; a string set here is stored as setObject stores it. A secret key takes a
    // string only. Fails, leaving the key as it was, for a value the file cannot hold.
    std::optional<PropertyValue> propertyForKey(const std::string& key) const;
    bool setProperty(const PropertyValue& value, const std::string& key);

    void registerDefaults(const StringDictionary& defaults);
    bool synchronize() const { return true; }  // every write is already on disk

    StringDictionary persistentValues() const;  // what the file holds, as text
    const std::filesystem::path& file() const { return file_; }

private:
    bool persistLocked();
    // Called with the lock held; writes the file without it and takes it again.
    bool persist(std::unique_lock<std::mutex>& lock);

    std::filesystem::path file_;
    mutable std::mutex mutex_;  // guards values_, defaults_, and the secret configuration
    PropertyValue::Dictionary values_;
    StringDictionary defaults_;
    SecretPredicate isSecret_;
    std::string secretService_;
    bool unsaved_ = false;  // the last write failed: the next one writes even an unchanged value
    std::uint64_t generation_ = 0;  // states handed to the disk, counted (under mutex_)
    std::mutex writeMutex_;         // one file write at a time; guards written_
    std::uint64_t written_ = 0;     // the newest state on disk
};

// The text's leading integer the way settings read numbers: white space, a sign, digits.
int leadingInteger(const std::string& text);

}  // namespace tw::platform
