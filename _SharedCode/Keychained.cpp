/*
 * Stores short texts in the keychain, either at once or through a serial queue. A queued write
 * first puts its value in gPending, where reads look before the keychain, and the queue's job
 * removes the entry once the store has been tried. Calls that write or delete directly wait for
 * queued writes first where an older one could land after them. gPendingMutex guards the shared
 * map and counter.
 */
#include "_SharedCode/Keychained.h"

#include <map>
#include <mutex>

#include "platform/Log.h"
#include "platform/WorkQueue.h"

namespace tw {
namespace {

using platform::Keychain;

// One serial queue for every asynchronous write, so writes of one key land in order.
platform::WorkQueue& writeQueue() {
    // The queue is allocated once and not deleted, so a write made while the program exits still
    // finds it.
    static platform::WorkQueue* queue = new platform::WorkQueue(1);
    return *queue;
}

struct Pending {
    std::string value;
    uint64_t sequence = 0;
};
std::mutex gPendingMutex;  // guards gPending and gSequence
std::map<std::string, Pending> gPending;
uint64_t gSequence = 0;

// The lookup chooses the call: an item that is found is updated, otherwise one is added. The
// returned status is that of the write, not of the lookup.
int storeNow(const std::string& value, const std::string& key) {
    Keychain::Item item = Keychained::newSearchDictionary(key);
    std::string existing;
    int status = Keychain::shared().copyMatching(item, &existing);
    if (status != Keychain::kSuccess && status != Keychain::kItemNotFound)
        platform::logLine("SecItemCopyMatching:" + std::to_string(status));
    status = status == Keychain::kSuccess ? Keychain::shared().update(item, value) : Keychain::shared().add(item, value);
    if (status != Keychain::kSuccess) platform::logLine("Error:SecItemAdd/Update:" + std::to_string(status));
    return status;
}

// Escaping leaves the joining "_" as the only one in a key: "a_b" with "c" gives "a%5Fb_c", but
// "a" with "b_c" gives "a_b%5Fc". "%" is escaped too, so a literal "%5F" becomes "%255F".
std::string escapeKeyPart(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '%') out += "%25";
        else if (c == '_') out += "%5F";
        else out += c;
    }
    return out;
}

}  // namespace

Keychain::Item Keychained::newSearchDictionary(const std::string& key) {
    return Keychain::Item{kKeychainServiceName, key, key};
}

std::optional<std::string> Keychained::searchKeychainCopyMatching(const std::string& key) {
    std::string value;
    int status = Keychain::shared().copyMatching(newSearchDictionary(key), &value);
    if (status != Keychain::kSuccess) {
        platform::logLine("SecItemCopyMatching:" + std::to_string(status));
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> Keychained::keychainedObjectForKey(const std::string& key) {
    {
        std::lock_guard lock(gPendingMutex);
        if (auto it = gPending.find(key); it != gPending.end()) return it->second.value;
    }
    return searchKeychainCopyMatching(key);
}

bool Keychained::setKeychainedObject(const std::string& value, const std::string& key) {
    uint64_t sequence;
    {
        std::lock_guard lock(gPendingMutex);
        sequence = ++gSequence;
        gPending[key] = Pending{value, sequence};
    }
    writeQueue().async([value, key, sequence] {
        storeNow(value, key);
        std::lock_guard lock(gPendingMutex);
        // If writes 7 and 8 of a key are queued, the entry holds 8 when 7 ends, so it stays until
        // 8 is done.
        if (auto it = gPending.find(key); it != gPending.end() && it->second.sequence == sequence) gPending.erase(it);
    });
    return true;
}

bool Keychained::setKeychainedObjectNow(const std::string& value, const std::string& key) {
    // A pending asynchronous write of the key must not land after this one.
    bool pending;
    {
        std::lock_guard lock(gPendingMutex);
        pending = gPending.count(key) > 0;
    }
    // The wait must be outside the lock, because each queued job takes gPendingMutex to finish.
    if (pending) waitForPendingWrites();
    return storeNow(value, key) == Keychain::kSuccess;
}

bool Keychained::keychainedDeleteAll() {
    // A write still queued would otherwise bring an item back after the deletion.
    waitForPendingWrites();
    return Keychain::shared().deleteAll(kKeychainServiceName) == Keychain::kSuccess;
}

std::string Keychained::serverKey(const std::string& server, const std::string& username) {
    return escapeKeyPart(server) + "_" + escapeKeyPart(username);
}

// A missing item, a failed lookup and a stored empty password all give "".
std::string Keychained::passwordForServer(const std::string& server, const std::string& username) {
    return keychainedObjectForKey(serverKey(server, username)).value_or("");
}

void Keychained::setPassword(const std::string& password, const std::string& server, const std::string& username) {
    setKeychainedObject(password, serverKey(server, username));
}

std::string Keychained::passwordForPK(int pk) {
    return keychainedObjectForKey("BatchPK:" + std::to_string(pk)).value_or("");
}

bool Keychained::setPassword(const std::string& password, int pk) {
    return setKeychainedObjectNow(password, "BatchPK:" + std::to_string(pk));
}

void Keychained::waitForPendingWrites() { writeQueue().wait(); }

}  // namespace tw
