#pragma once

#include <string>

namespace tw {

// Settings keys that hold passwords ("UserPass", "FileSharePass", "EditingUserPass" and the
// per-tab "%i-EditingUserPass"): they live in the keychain, never in the settings file.
bool isPasswordSettingsKey(const std::string& key);
inline constexpr const char* kSettingsKeychainService = "app.tidewater.Tidewater.settings";

// Declares those keys on the standard settings store; call before the first settings read.
void installSecretSettings();

}  // namespace tw
