#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/PropertyList.h"

namespace tw::platform {

// Settings with registered defaults: strings, and typed property-list values beside them in the
// same XML file. Every write is persisted at once (atomic rename, file 0600); registered defaults
// live in memory only. Keys that carry passwords are kept in the keychain stand-in instead of the
// file, behind the same calls.
class UserDefaults {
public:
    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();  // writes what setObjectLater left pending (endLaterWrites)
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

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
    // Reads see the value at once; the file is written on the store's writer thread, so the
    // caller never waits for the disk. Writes made in a burst go to disk once, newest state last.
    bool setObjectLater(const std::string& value, const std::string& key);
    bool setInteger(int value, const std::string& key) { return setObject(std::to_string(value), key); }
    bool removeObjectForKey(const std::string& key);

    // Typed values; a string set here is stored as setObject stores it. A secret key takes a
    // string only. Fails, leaving the key as it was, for a value the file cannot hold.
    std::optional<PropertyValue> propertyForKey(const std::string& key) const;
    bool setProperty(const PropertyValue& value, const std::string& key);

    void registerDefaults(const StringDictionary& defaults);
    // Every write but setObjectLater's is on disk when it returns; this puts those there too.
    bool synchronize() { return waitForLaterWrites(); }
    // Puts what setObjectLater left pending on disk now (at exit, and for readers of the file).
    bool waitForLaterWrites();
    // Ends the writer thread of setObjectLater once what it had to write is on disk; later ones
    // write at once. The application calls it before its statics go.
    void endLaterWrites();
    // Keeps the writer thread from writing, so a test sees what a flush alone puts on disk.
    void holdLaterWritesForTesting(bool hold);

    StringDictionary persistentValues() const;  // what the file holds, as text
    const std::filesystem::path& file() const { return file_; }

private:
    enum class Change { None, Refused, Made };
    // Sets the value in memory, with mutex_ held (secret keys go to the keychain at once).
    Change storeLocked(const PropertyValue& value, const std::string& key);
    void writeLater();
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
    std::uint64_t generation_ = 0;  // changes and states handed to the disk, counted (under mutex_)
    std::mutex writeMutex_;         // one file write at a time; guards written_
    std::uint64_t written_ = 0;     // the newest state on disk
    // The writer thread of setObjectLater, started on first use.
    mutable std::mutex laterMutex_;  // guards the four below
    mutable std::condition_variable laterChanged_;
    bool laterPending_ = false;
    bool laterWriting_ = false;
    bool laterHeld_ = false;
    bool stopping_ = false;
    std::thread writer_;
};

// The text's leading integer the way settings read numbers: white space, a sign, digits.
int leadingInteger(const std::string& text);

}  // namespace tw::platform
