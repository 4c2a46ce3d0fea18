#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/PropertyList.h"

namespace tw::platform {

// The key-value half of the iCloud stand-in: one property list in the container folder. Several
// homes configured with the same container share it, as two devices share an account. Every call
// reads or rewrites the file under an flock of its own, the new content through a temporary file
// and a rename, so a reader never sees half a write.
class CloudKeyValueStore {
public:
    // The container folder; by default "<home>-cloud" beside the sandbox's home.
    static void configure(const std::filesystem::path& containerFolder);
    static std::filesystem::path containerFolder();
    static std::filesystem::path storeFile();  // the container's "KeyValueStore.plist"

    static CloudKeyValueStore& defaultStore();

    std::optional<PropertyValue> objectForKey(const std::string& key) const;
    std::string stringForKey(const std::string& key) const;  // a string value, else ""
    // No value removes the entry. False when the file could not be written.
    bool setObject(const std::optional<PropertyValue>& value, const std::string& key);
    bool removeObjectForKey(const std::string& key) { return setObject(std::nullopt, key); }
    bool synchronize() const { return true; }  // every write is already in the file
};

}  // namespace tw::platform
