#pragma once

#include <optional>
#include <string>

#include "platform/Keychain.h"

namespace tw {

// The application's keychain service name: it identifies all of Tidewater's items.
inline constexpr const char* kKeychainServiceName = "app.tidewater.Tidewater";

// Items of the bookmark store: the bookmark tree and the recent connections. They are keychain
// items, not settings ("Recent" was a settings key once, before it moved here).
inline constexpr const char* kBookmarksKeychainKey = "Bookmarks";
inline constexpr const char* kRecentKeychainKey = "Recent";

// Short texts in the keychain, one item per key. Asynchronous writes run one after another
// in the order they were made, and a read sees a write that is still pending.
class Keychained {
public:
    static platform::Keychain::Item newSearchDictionary(const std::string& key);
    static std::optional<std::string> searchKeychainCopyMatching(const std::string& key);
    static std::optional<std::string> keychainedObjectForKey(const std::string& key);
    static std::optional<std::string> objectForKey(const std::string& key) { return keychainedObjectForKey(key); }

    static bool setKeychainedObject(const std::string& value, const std::string& key);     // returns at once
    static bool setKeychainedObjectNow(const std::string& value, const std::string& key);  // false when refused
    static bool setObject(const std::string& value, const std::string& key) { return setKeychainedObject(value, key); }
    static bool keychainedDeleteAll();

    static std::string passwordForServer(const std::string& server, const std::string& username);
    static void setPassword(const std::string& password, const std::string& server, const std::string& username);
    static std::string passwordForPK(int pk);
    static bool setPassword(const std::string& password, int pk);

    // The per-server key: server and user escaped so that no two pairs share a key.
    static std::string serverKey(const std::string& server, const std::string& username);

    // Blocks until every asynchronous write made so far is stored (termination, tests).
    static void waitForPendingWrites();
};

}  // namespace tw
