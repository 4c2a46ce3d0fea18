/*
 * Decides by name which settings are passwords and hands that test to the standard settings store
 * together with the keychain service name.
 */
#include "_SharedCode/SecretSettings.h"

#include <cctype>

#include "_SharedCode/SettingsKeys.h"
#include "platform/UserDefaults.h"

namespace tw {

bool isPasswordSettingsKey(const std::string& key) {
    if (key == kUserPassKey || key == kFileSharePassKey || key == kWasEditingUserPassKey) return true;
    // "%i-EditingUserPass": a tab number, a dash, the key.
    static const std::string suffix = std::string("-") + kWasEditingUserPassKey;
    // The length test demands something before the dash: "12-EditingUserPass" goes on to the digit
    // check, "-EditingUserPass" is refused. A minus is let through in first place because "%i" can
    // print a negative number.
    if (key.size() <= suffix.size() || key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    for (size_t i = 0; i < key.size() - suffix.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(key[i])) && !(i == 0 && key[i] == '-')) return false;
    return true;
}

void installSecretSettings() {
    platform::UserDefaults::standard().setSecretKeys(isPasswordSettingsKey, kSettingsKeychainService);
}

}  // namespace tw
