#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/Keychain.h"

namespace tw {

// Attribute names of the lock password's item, as keys of keychainData().
inline constexpr const char* kSecAttrLabel = "label";
inline constexpr const char* kSecAttrDescription = "description";
inline constexpr const char* kSecAttrAccount = "account";
inline constexpr const char* kSecAttrService = "service";
inline constexpr const char* kSecAttrComment = "comment";
inline constexpr const char* kSecValueData = "valueData";  // the password; empty: no lock

// The lock password's item in the keychain. The item outlives a reinstallation of the
// application, which is why a fresh installation empties it.
class KeychainWrapper {
public:
    KeychainWrapper();  // finds the item, or prepares the defaults of a new one

    // The attribute or the password; empty for an unknown key.
    std::string objectForKey(const std::string& key) const;
    // Stores the value and writes the item when the value changed; a null value is ignored.
    void setObject(const std::optional<std::string>& value, const std::string& key);
    // Deletes the item when it was loaded and starts over from the defaults with no password.
    void resetKeychainItem();
    bool writeToKeychain();

    const std::map<std::string, std::string>& keychainData() const { return keychainData_; }

    // "<bundle identifier>.KeychainLock": the item's generic attribute.
    static std::string genericIdentifier();

private:
    platform::Keychain::Item item() const;
    void takeDefaults();

    std::map<std::string, std::string> keychainData_;
};

}  // namespace tw
