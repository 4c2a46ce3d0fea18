/*
 * Keeps key-value entries in one property list that several processes may share. A call finds the
 * container folder, takes a lock file there, and loads the whole dictionary; a write then changes
 * one entry and replaces the file. Nothing is cached between calls, so a change made by another
 * process shows up at the next read.
 */
#include "platform/CloudKeyValueStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>

#include "platform/Log.h"
#include "platform/Sandbox.h"

namespace fs = std::filesystem;

namespace tw::platform {
namespace {

std::mutex gConfigMutex;  // guards gContainer
std::optional<fs::path> gContainer;

// Holds the container's lock file locked while alive; shared for reads, exclusive for writes.
class FileLock {
public:
    // Waits until the lock is granted. The folder is created first, even for a read, because the
    // lock file has to live in it. A separate file is locked because a rename replaces the
    // property list, and a lock on the old one would not hold back whoever opens the new one.
    FileLock(const fs::path& folder, bool exclusive) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        fd_ = ::open((folder / ".KeyValueStore.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0 && ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

PropertyValue::Dictionary readEntries(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return {};
    std::string error;
    auto value = readPropertyList(file, &error);
    if (!value || !value->asDictionary()) {
        logLine("CloudKeyValueStore: unreadable store, starting empty: " + error);
        return {};
    }
    return *value->asDictionary();
}

}  // namespace

void CloudKeyValueStore::configure(const fs::path& containerFolder) {
    std::lock_guard lock(gConfigMutex);
    gContainer = containerFolder;
}

fs::path CloudKeyValueStore::containerFolder() {
    {
        std::lock_guard lock(gConfigMutex);
        if (gContainer) return *gContainer;
    }
    fs::path home = fs::absolute(Sandbox::home()).lexically_normal();
    // A trailing slash leaves an empty filename: "/data/home/" becomes "/data/home" here and gives
    // "/data/home-cloud", where otherwise the result would be "/data/home/-cloud".
    if (!home.has_filename()) home = home.parent_path();
    return home.parent_path() / (home.filename().string() + "-cloud");
}

fs::path CloudKeyValueStore::storeFile() { return containerFolder() / "KeyValueStore.plist"; }

CloudKeyValueStore& CloudKeyValueStore::defaultStore() {
    static CloudKeyValueStore store;
    return store;
}

std::optional<PropertyValue> CloudKeyValueStore::objectForKey(const std::string& key) const {
    fs::path folder = containerFolder();
    FileLock lock(folder, false);
    auto entries = readEntries(folder / "KeyValueStore.plist");
    auto it = entries.find(key);
    if (it == entries.end()) return std::nullopt;
    return it->second;
}

std::string CloudKeyValueStore::stringForKey(const std::string& key) const {
    auto value = objectForKey(key);
    // A missing key and a value of another type both end as "", so callers who must tell them
    // apart need objectForKey().
    const std::string* text = value ? value->asString() : nullptr;
    return text ? *text : std::string();
}

bool CloudKeyValueStore::setObject(const std::optional<PropertyValue>& value, const std::string& key) {
    fs::path folder = containerFolder();
    // The exclusive lock spans the read, the change and the write; otherwise two writers could
    // load the same entries and the later one would drop the earlier one's change.
    FileLock lock(folder, true);
    if (!lock.locked()) return false;
    fs::path file = folder / "KeyValueStore.plist";
    auto entries = readEntries(file);
    if (value) entries[key] = *value;
    else entries.erase(key);
    auto bytes = binaryPropertyList(PropertyValue::dictionary(std::move(entries)));
    return bytes && writeFileAtomically(file, *bytes, 0600);
}

}  // namespace tw::platform
