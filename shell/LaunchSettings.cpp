/*
 * Prepares the settings store and the keychain for a launch. Its steps pick the language,
 * recognise a first installation, upgrade older settings, replace an outdated welcome address and
 * supply the table of defaults. They share no state beyond the store passed in and the keys in it,
 * so the caller decides their order. The steps that change the store finish by synchronizing it.
 */
#include "shell/LaunchSettings.h"

#include "_SharedCode/Keychained.h"
#include "_SharedCode/SettingsKeys.h"
#include "shell/KeychainWrapper.h"

namespace tw {

void applyLanguageOverride(platform::UserDefaults& store) {
    if (store.integerForKey(kForceEnglishKey) != 0) store.setObject("en", kAppleLanguagesKey);
    else store.removeObjectForKey(kAppleLanguagesKey);
    store.synchronize();
}

bool isFreshInstall(const platform::UserDefaults& store) {
    // The defaults table below gives kLastBookmarkPKKey the value "-1", so an ordinary read could
    // not tell a default from a stored value. Only the persistent values show what an earlier run
    // really wrote.
    auto stored = store.persistentValues();
    return !stored.count(kInstalledAppVersionKey) && !stored.count(kLastBookmarkPKKey);
}

// On iOS keychain entries can outlast the removal of the application while its settings do not, so
// a new installation may still find old ones.
void clearKeychainLeftovers() {
    KeychainWrapper lock;
    lock.setObject(std::string(), kSecValueData);
    Keychained::setKeychainedObjectNow("", kBookmarksKeychainKey);
    Keychained::setKeychainedObjectNow("", kRecentKeychainKey);
}

bool upgradeSettings(platform::UserDefaults& store, bool systemSixOrLater) {
    int previous = store.integerForKey(kVersionUpdatedSettingsKey);
    if (previous >= platform::leadingInteger(kAppVersionText)) return false;
    // Recorded before the other changes, so a second call finds 321 and returns false without
    // touching anything.
    store.setObject(kAppVersionText, kVersionUpdatedSettingsKey);
    // kSetUseRichTextEditorKey remembers that colour coding was switched on once. A user who turns
    // it off later keeps it off through the next upgrade.
    if (systemSixOrLater && store.integerForKey(kSetUseRichTextEditorKey) == 0) {
        store.setObject("1", kSetUseRichTextEditorKey);
        store.setObject("1", kUseRichTextEditorKey);
    }
    // Index 1 is "Fixed Width" in the settings screen. A store at 300 gets it, while one at 318 is
    // upgraded but keeps its font.
    if (previous < 316) store.setObject("1", kDefaultFontKey);
    store.synchronize();
    return true;
}

std::string welcomePageURL(bool iPad) {
    return std::string(kProductWebSiteHost) + (iPad ? "/welcome-ipad-3.php" : "/welcome-3.php");
}

void migrateWelcomePage(platform::UserDefaults& store, bool iPad) {
    auto stored = store.persistentValues();
    auto it = stored.find(kWebViewURLKey);
    if (it == stored.end()) return;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It also accepts the welcome page of the other device kind.
    if (it->second.rfind(std::string(kProductWebSiteHost) + "/welcome", 0) != 0) return;
    store.setObject(welcomePageURL(iPad), kWebViewURLKey);
    store.synchronize();
}

SettingsTable registeredDefaults(bool iPad, bool systemSixOrLater) {
    // Values are text even for numbers and switches. Only the welcome page and the rich text
    // editor entry depend on the arguments.
    SettingsTable table = {
        {kServerNameKey, ""},
        {kUserNameKey, ""},
        {kUserPassKey, ""},
        {kOpenInWebViewKey, ""},
        {kPasswordLockKey, ""},
        {kOpenBookmarkNowKey, "0"},
        {kSecurityWarningKey, "1"},
        {kAlwaysTrySSLKey, "1"},
        {kUsePASVKey, "1"},
        {kBookmarksAutoOpenKey, "1"},
        {kWasEditingServerNameKey, ""},
        {kWasEditingUserNameKey, ""},
        {kWasEditingUserPassKey, ""},
        {kWasEditingInFolder, ""},
        {kWasEditingFileName, ""},
        {kWasViewingFile, ""},
        {kDefaultSortKey, "0"},
        {kWasEditingFileEncoding, std::to_string(7)},
        {kWasEditingFileEncodingUnicodeTag, "0"},
        {kUploadImageFileTypeKey, "0"},
        {kLastBookmarkPKKey, "-1"},
        {kDefaultDownloadFolderKey, "0"},
        {kAutoSaveAllDownloadsKey, "1"},
        {kiPhoneNameKey, "Tidewater"},
        {kWebServerKey, "0"},
        {kFileShareUserKey, ""},
        {kFileSharePassKey, ""},
        {kShowHiddenFilesKey, "0"},
        {kSavePasswordsKey, "1"},
        {kActiveServerMinutesKey, "10"},
        {kWebPreviewTabKey, "1"},
        {kDeleteDotOldKey, "0"},
        {kDefaultEncodingKey, "0"},
        {kDefaultFontKey, "1"},
        {kDefaultFontSizeKey, "1"},
        {kModeZKey, "1"},
        {kRawMenuOptionKey, "0"},
        {kOverwriteSavedFilesKey, "1"},
        {kAlwaysUseUnicode, "0"},
        {kEditingFTPFile, ""},
        {kEditingSavedFile, ""},
        {kWebViewURLKey, welcomePageURL(iPad)},
        {kFolderStyleKey, std::to_string(1)},
        {kExtraFolderDetailsKey, std::to_string(1)},
        {kNoAdvancedFTPFeaturesKey, "0"},
        {kVideoQualityKey, "0"},
        {kIncludeEmailLinksKey, "1"},
        {kSpellCheckerKey, "0"},
        {kWebKeyboardKey, "1"},
        {kResumeFTPUploadsKey, "1"},
        {kHistoryKey, "1"},
        {kUploadToTempNameKey, "1"},
        {kUseRichTextEditorKey, systemSixOrLater ? "1" : "0"},
        {kLineNumbersKey, "1"},
        {kEditorFindInsensativeKey, "1"},
        {kEditorFindTextKey, ""},
        {kEditorReplaceTextKey, ""},
    };
    return table;
}

std::string indexIsUsedKey(int index) { return composedSettingsKey(kIndexIsUsedFormatKey, {std::to_string(index)}); }

}  // namespace tw
