#pragma once

#include <string>
#include <utility>
#include <vector>

#include "_SharedCode/Globals.h"
#include "platform/UserDefaults.h"

namespace tw {

// The version text stored as "InstalledAppVersion" and "VersionUpdatedSettings".
inline constexpr const char* kAppVersionText = "321";
// Where users mail their transfer logs, and the page listing the maker's applications (build
// settings).
inline constexpr const char* kSupportMailAddress = "support@tidewater-app.example";
inline constexpr const char* kAppChartAddress = "https://apps.tidewater-app.example/chart?developer=tidewater";
// The platform maker's public web and store hosts: the About page opens their links outside.
inline constexpr const char* kPlatformWebHost = "platform-maker.example";
inline constexpr const char* kPlatformStoreHost = "store.platform-maker.example";
// The product and version the log mail's subject names.
inline constexpr const char* kProductName = "Tidewater PRO";
inline constexpr const char* kProductVersionText = "3.2.1";

// The settings steps of one launch, each over a settings store; the application delegate runs
// them in the launch order.

// The platform's language list: English alone while "ForceEnglish" is on, no override otherwise.
void applyLanguageOverride(platform::UserDefaults& store);

// An installation's first launch: neither "InstalledAppVersion" nor "LastBookmarkPK" is stored.
// Registered defaults do not count.
bool isFreshInstall(const platform::UserDefaults& store);

// Empties what an earlier installation left in the keychain: the lock password, the bookmark
// tree and the recent connections.
void clearKeychainLeftovers();

// The one-time upgrade of an earlier version's settings; false when the store is already current.
bool upgradeSettings(platform::UserDefaults& store, bool systemSixOrLater);

// The Web View tab's welcome page for the device kind (no scheme).
std::string welcomePageURL(bool iPad);
// A stored old welcome page becomes the current one; any other stored address stays.
void migrateWelcomePage(platform::UserDefaults& store, bool iPad);

// Every registered key with its default, in registration order.
using SettingsTable = std::vector<std::pair<std::string, std::string>>;
SettingsTable registeredDefaults(bool iPad, bool systemSixOrLater);

// "%i-IndexIsUsed" for a tab.
std::string indexIsUsedKey(int index);

}  // namespace tw
