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
    if (auto loaded = readStringPlist(file_)) values_ = std::move(*loaded);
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
    std::lock_guard inner(d.mutex_);
    d.file_ = standardPath();
    d.values_ = readStringPlist(d.file_).value_or(StringDictionary{});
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
            Keychain::shared().store({secretService_, it->first, it->first}, it->second);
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

std::optional<std::string> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (isSecret_ && isSecret_(key)) {
        std::string value;
        if (Keychain::shared().copyMatching({secretService_, key, key}, &value) == Keychain::kSuccess) return value;
    } else if (auto it = values_.find(key); it != values_.end()) {
        return it->second;
    }
    if (auto it = defaults_.find(key); it != defaults_.end()) return it->second;
    return std::nullopt;
}

std::string UserDefaults::stringForKey(const std::string& key) const { return objectForKey(key).value_or(""); }

int UserDefaults::integerForKey(const std::string& key) const { return leadingInteger(stringForKey(key)); }

bool UserDefaults::boolForKey(const std::string& key) const {
    std::string v = stringForKey(key);
    if (!v.empty() && (v[0] == 'Y' || v[0] == 'y' || v[0] == 'T' || v[0] == 't')) return true;
    return leadingInteger(v) != 0;
}

bool UserDefaults::setObject(const std::string& value, const std::string& key) {
    std::lock_guard lock(mutex_);
    if (isSecret_ && isSecret_(key)) return Keychain::shared().store({secretService_, key, key}, value) == Keychain::kSuccess;
    // Every write is a synced rewrite of the whole file: an unchanged value costs nothing.
    if (auto it = values_.find(key); it != values_.end() && it->second == value && !unsaved_) return true;
    values_[key] = value;
    return persistLocked();
}

bool UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (isSecret_ && isSecret_(key)) {
        int status = Keychain::shared().remove({secretService_, key, key});
        return status == Keychain::kSuccess || status == Keychain::kItemNotFound;
    }
    if (values_.erase(key) == 0) return true;
    return persistLocked();
}

void UserDefaults::registerDefaults(const StringDictionary& defaults) {
    std::lock_guard lock(mutex_);
    for (const auto& [k, v] : defaults) defaults_[k] = v;
}

StringDictionary UserDefaults::persistentValues() const {
    std::lock_guard lock(mutex_);
    return values_;
}

bool UserDefaults::persistLocked() {
    unsaved_ = !writeFileAtomically(file_, xmlStringPlist(values_), 0600);
    if (!unsaved_) return true;
    logLine("UserDefaults: could not write " + file_.string());
    return false;
}

}  // namespace tw::platform
