/*
 * Keeps the lock password and its descriptive attributes in a map that mirrors one keychain item.
 * Construction loads the password or falls back to defaults; a changed value is written through at
 * once, and a reset deletes the item and restores the defaults. The map also supplies the service
 * and account by which the item is looked up.
 */
#include "shell/KeychainWrapper.h"

#include "platform/Device.h"
#include "platform/Log.h"

namespace tw {
namespace {

using platform::Keychain;

const std::map<std::string, std::string>& defaultAttributes() {
    static const std::map<std::string, std::string> attributes = {
        {kSecAttrLabel, "Name"},
        {kSecAttrDescription, "TidewaterLock"},
        {kSecAttrAccount, "bsdname"},
        {kSecAttrService, "Tidewater"},
        {kSecAttrComment, "Tidewater - Password Lock."},
    };
    return attributes;
}

}  // namespace

std::string KeychainWrapper::genericIdentifier() { return platform::Bundle::identifier() + ".KeychainLock"; }

KeychainWrapper::KeychainWrapper() {
    // Comes before the lookup, because a found item supplies only the password; the other
    // attributes keep these defaults.
    takeDefaults();
    std::string value;
    int status = Keychain::shared().copyMatching(item(), &value);
    if (status == Keychain::kSuccess) {
        keychainData_[kSecValueData] = value;
        return;
    }
    if (status != Keychain::kItemNotFound) platform::logLine("Serious error, nothing is found in the Keychain.");
    // Emptying the map makes resetKeychainItem() skip the removal, so an item that exists but
    // could not be read is not deleted here.
    keychainData_.clear();
    resetKeychainItem();
}

void KeychainWrapper::takeDefaults() {
    for (const auto& [key, value] : defaultAttributes()) keychainData_[key] = value;
    keychainData_[kSecValueData] = "";
}

// Only service, account and generic identifier reach the keychain; label, description and comment
// stay in the map. The fallback covers a map without these keys.
platform::Keychain::Item KeychainWrapper::item() const {
    auto text = [this](const char* key) {
        auto it = keychainData_.find(key);
        return it != keychainData_.end() ? it->second : defaultAttributes().at(key);
    };
    return {text(kSecAttrService), text(kSecAttrAccount), genericIdentifier()};
}

std::string KeychainWrapper::objectForKey(const std::string& key) const {
    auto it = keychainData_.find(key);
    return it != keychainData_.end() ? it->second : std::string();
}

void KeychainWrapper::setObject(const std::optional<std::string>& value, const std::string& key) {
    if (!value) return;
    auto it = keychainData_.find(key);
    // A new wrapper already holds an empty password, so setting "" on it writes nothing.
    if (it != keychainData_.end() && it->second == *value) return;
    keychainData_[key] = *value;
    writeToKeychain();
}

void KeychainWrapper::resetKeychainItem() {
    if (!keychainData_.empty()) {
        // Must run before the map is cleared, since item() takes service and account from it. An
        // item that was never stored counts as removed.
        int status = Keychain::shared().remove(item());
        if (status != Keychain::kSuccess && status != Keychain::kItemNotFound)
            platform::logLine("Problem deleting current dictionary.");
    }
    keychainData_.clear();
    takeDefaults();
}

bool KeychainWrapper::writeToKeychain() {
    Keychain& keychain = Keychain::shared();
    const std::string& value = keychainData_[kSecValueData];
    std::string existing;
    // Only the status matters here: it chooses between update and add, and the value read is
    // dropped.
    int status = keychain.copyMatching(item(), &existing);
    if (status == Keychain::kSuccess) {
        if (keychain.update(item(), value) == Keychain::kSuccess) return true;
        platform::logLine("Couldn't update the Keychain Item.");
        return false;
    }
    status = keychain.add(item(), value);
    // An item that could not be read (sealed under another device key) is still there: replace it.
    if (status == Keychain::kDuplicateItem) status = keychain.update(item(), value);
    if (status == Keychain::kSuccess) return true;
    platform::logLine("Couldn't add the Keychain Item.");
    return false;
}

}  // namespace tw
