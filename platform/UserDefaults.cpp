#include "platform/UserDefaults.h"

#include <cctype>
#include <climits>

#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/Sandbox.h"

namespace fs = std::filesystem;

namespace tw::platform {
namespace {
std::mutex gStandardMutex;  // guards gStandard
std::unique_ptr<UserDefaults> gStandard;

// A missing file is a fresh start; a broken one too, but worth a line in the log.
PropertyValue::Dictionary readSettings(const fs::path& file) {
    std::string error;
    auto root = readPropertyList(file, &error);
    if (root && root->asDictionary()) return std::move(*root->asDictionary());
    std::error_code ec;
    if (fs::exists(file, ec)) logLine("UserDefaults: ignoring " + file.string() + ": " + (root ? "not a dictionary" : error));
    return {};
}
}  // namespace

int leadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > INT_MAX) return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -v : v);
}

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) {
    values_ = readSettings(file_);
}

fs::path UserDefaults::standardPath() { return Sandbox::preferences() / "app.tidewater.Tidewater.plist"; }

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(gStandardMutex);
    if (!gStandard) {
        gStandard = std::make_unique<UserDefaults>(standardPath());
    }
    return *gStandard;
}

void UserDefaults::reloadStandard() {
    std::lock_guard lock(gStandardMutex);
    if (!gStandard) return;
    // Reloaded in place: callers keep references to the standard store for the whole process.
    UserDefaults& d = *gStandard;
    // A later write still pending belongs to the file being left.
    d.waitForLaterWrites();
    std::lock_guard inner(d.mutex_);
    d.file_ = standardPath();
    d.values_ = readSettings(d.file_);
    d.defaults_.clear();
}

void UserDefaults::setSecretKeys(SecretPredicate isSecret, std::string keychainService) {
    std::lock_guard lock(mutex_);
    isSecret_ = std::move(isSecret);
    secretService_ = std::move(keychainService);
    // A password that reached the file before the keys were declared moves to the keychain.
    bool moved = false;
    for (auto it = values_.begin(); it != values_.end();) {
        if (isSecret_ && isSecret_(it->first)) {
            Keychain::shared().store({secretService_, it->first, it->first}, it->second.text());
            it = values_.erase(it);
            moved = true;
        } else {
            ++it;
        }
    }
    if (moved) persistLocked();
}

bool UserDefaults::isSecretKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return isSecret_ && isSecret_(key);
}

std::optional<PropertyValue> UserDefaults::propertyForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (isSecret_ && isSecret_(key)) {
        std::string value;
        if (Keychain::shared().copyMatching({secretService_, key, key}, &value) == Keychain::kSuccess)
            return PropertyValue::string(std::move(value));
    } else if (auto it = values_.find(key); it != values_.end()) {
        return it->second;
    }
    if (auto it = defaults_.find(key); it != defaults_.end()) return PropertyValue::string(it->second);
    return std::nullopt;
}

std::optional<std::string> UserDefaults::objectForKey(const std::string& key) const {
    auto value = propertyForKey(key);
    if (!value) return std::nullopt;
    return value->text();
}

std::string UserDefaults::stringForKey(const std::string& key) const { return objectForKey(key).value_or(""); }

int UserDefaults::integerForKey(const std::string& key) const { return leadingInteger(stringForKey(key)); }

bool UserDefaults::boolForKey(const std::string& key) const {
    std::string v = stringForKey(key);
    if (!v.empty() && (v[0] == 'Y' || v[0] == 'y' || v[0] == 'T' || v[0] == 't')) return true;
    return leadingInteger(v) != 0;
}

bool UserDefaults::setObject(const std::string& value, const std::string& key) {
    return setProperty(PropertyValue::string(value), key);
}

UserDefaults::Change UserDefaults::storeLocked(const PropertyValue& value, const std::string& key) {
    if (isSecret_ && isSecret_(key)) {
        const std::string* text = value.asString();
        if (!text) {
            logLine("UserDefaults: " + key + " takes a string only");
            return Change::Refused;
        }
        bool stored = Keychain::shared().store({secretService_, key, key}, *text) == Keychain::kSuccess;
        return stored ? Change::None : Change::Refused;
    }
    // Every write is a rewrite of the whole file: an unchanged value costs nothing.
    if (auto it = values_.find(key); it != values_.end() && it->second == value && !unsaved_) return Change::None;
    // A value the file cannot hold is refused here, or it would block every later write.
    std::string why;
    if (!xmlPropertyList(PropertyValue::dictionary({{key, value}}), &why)) {
        logLine("UserDefaults: not storing " + key + ": " + why);
        return Change::Refused;
    }
    values_[key] = value;
    // A write that took its snapshot before this change must not count it as saved.
    ++generation_;
    return Change::Made;
}

bool UserDefaults::setProperty(const PropertyValue& value, const std::string& key) {
    std::unique_lock lock(mutex_);
    Change change = storeLocked(value, key);
    if (change != Change::Made) return change == Change::None;
    return persist(lock);
}

bool UserDefaults::setObjectLater(const std::string& value, const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        Change change = storeLocked(PropertyValue::string(value), key);
        if (change != Change::Made) return change == Change::None;
        // Not on disk yet: a synced write of the same value must still write it.
        unsaved_ = true;
    }
    writeLater();
    return true;
}

void UserDefaults::writeLater() {
    std::unique_lock lock(laterMutex_);
    if (stopping_) {
        // The writer has ended: written now.
        lock.unlock();
        std::unique_lock values(mutex_);
        persist(values);
        return;
    }
    laterPending_ = true;
    if (!writer_.joinable()) {
        writer_ = std::thread([this] {
            std::unique_lock later(laterMutex_);
            for (;;) {
                laterChanged_.wait(later, [this] { return (laterPending_ && !laterHeld_) || stopping_; });
                if (stopping_) return;
                // Whatever was set meanwhile rides along in this one write.
                laterPending_ = false;
                laterWriting_ = true;
                later.unlock();
                {
                    std::unique_lock values(mutex_);
                    persist(values);
                }
                later.lock();
                laterWriting_ = false;
                laterChanged_.notify_all();
            }
        });
    }
    laterChanged_.notify_all();
}

bool UserDefaults::waitForLaterWrites() {
    {
        std::lock_guard lock(mutex_);
        if (!unsaved_) return true;  // a synced write since then took the later values along
    }
    {
        // A write under way finishes; one still waiting is done here, not on the writer.
        std::unique_lock later(laterMutex_);
        laterChanged_.wait(later, [this] { return !laterWriting_; });
        laterPending_ = false;
    }
    std::unique_lock lock(mutex_);
    return !unsaved_ || persist(lock);
}

void UserDefaults::holdLaterWritesForTesting(bool hold) {
    std::lock_guard lock(laterMutex_);
    laterHeld_ = hold;
    laterChanged_.notify_all();
}

UserDefaults::~UserDefaults() { endLaterWrites(); }

void UserDefaults::endLaterWrites() {
    {
        std::lock_guard lock(laterMutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    laterChanged_.notify_all();
    if (writer_.joinable()) writer_.join();
    waitForLaterWrites();
}

bool UserDefaults::removeObjectForKey(const std::string& key) {
    std::unique_lock lock(mutex_);
    if (isSecret_ && isSecret_(key)) {
        int status = Keychain::shared().remove({secretService_, key, key});
        return status == Keychain::kSuccess || status == Keychain::kItemNotFound;
    }
    if (values_.erase(key) == 0) return true;
    return persist(lock);
}

void UserDefaults::registerDefaults(const StringDictionary& defaults) {
    std::lock_guard lock(mutex_);
    for (const auto& [k, v] : defaults) defaults_[k] = v;
}

StringDictionary UserDefaults::persistentValues() const {
    std::lock_guard lock(mutex_);
    StringDictionary out;
    for (const auto& [key, value] : values_) out[key] = value.text();
    return out;
}

bool UserDefaults::persist(std::unique_lock<std::mutex>& lock) {
    std::string why;
    auto bytes = xmlPropertyList(PropertyValue::dictionary(values_), &why);
    const std::uint64_t generation = ++generation_;
    const std::filesystem::path file = file_;
    // The disk write happens outside the values' lock: a big value written from a worker never
    // keeps the main loop's reads waiting. Writes keep their order: an older state never
    // replaces a newer one on disk.
    lock.unlock();
    bool ok = true;
    {
        std::lock_guard write(writeMutex_);
        if (generation > written_) {
            ok = bytes && writeFileAtomically(file, *bytes, 0600);
            if (ok) written_ = generation;
        }
    }
    lock.lock();
    if (!ok) unsaved_ = true;
    else if (generation == generation_) unsaved_ = false;
    if (ok) return true;
    logLine("UserDefaults: could not write " + file.string() + (bytes ? "" : ": " + why));
    return false;
}

bool UserDefaults::persistLocked() {
    std::string why;
    auto bytes = xmlPropertyList(PropertyValue::dictionary(values_), &why);
    const std::uint64_t generation = ++generation_;
    std::lock_guard write(writeMutex_);
    unsaved_ = !bytes || !writeFileAtomically(file_, *bytes, 0600);
    if (!unsaved_) written_ = generation;
    if (!unsaved_) return true;
    logLine("UserDefaults: could not write " + file_.string() + (bytes ? "" : ": " + why));
    return false;
}

}  // namespace tw::platform
