#pragma once

// The settings keys of the application, named as the rest of the system names them. Keys that a
// lower subsystem already names are taken from there (so a source may include both headers):
// kModeZKey, kUsePASVKey, kShowHiddenFilesKey, kUploadToTempNameKey, kFolderTextEncodingKey and
// kNoAdvancedFTPFeaturesKey (protocols/FTPSettingsKeys.h), kUploadImageFileTypeKey
// (_SharedCode/UploadPictureName.h), kFileShareUserKey and kFileSharePassKey
// (protocols/FTPServer.h).

#include "_SharedCode/UploadPictureName.h"
#include "protocols/ftp/FTPSettingsKeys.h"

namespace tw {

// Registered keys
inline constexpr const char* kServerNameKey = "ServerAddress";
inline constexpr const char* kUserNameKey = "UserName";
inline constexpr const char* kUserPassKey = "UserPass";
inline constexpr const char* kOpenInWebViewKey = "OpenInWebView";
inline constexpr const char* kPasswordLockKey = "PasswordLock";
inline constexpr const char* kOpenBookmarkNowKey = "OpenBookmarkNow";
inline constexpr const char* kSecurityWarningKey = "SecurityWarning";
inline constexpr const char* kAlwaysTrySSLKey = "AlwaysTrySSL-v3";
inline constexpr const char* kBookmarksAutoOpenKey = "BookmarksAutoOpen";
inline constexpr const char* kWasEditingServerNameKey = "EditingServerAddress";
inline constexpr const char* kWasEditingUserNameKey = "EditingUserName";
inline constexpr const char* kWasEditingUserPassKey = "EditingUserPass";
inline constexpr const char* kWasEditingInFolder = "EditingInFolder";
inline constexpr const char* kWasEditingFileName = "EditingFileName";
inline constexpr const char* kWasViewingFile = "ViewingFile";
inline constexpr const char* kDefaultSortKey = "DefaultSort";
inline constexpr const char* kWasEditingFileEncoding = "EditingFileEncoding";
inline constexpr const char* kWasEditingFileEncodingUnicodeTag = "EditingFileEncodingUnicodeTag";
inline constexpr const char* kLastBookmarkPKKey = "LastBookmarkPK";
inline constexpr const char* kDefaultDownloadFolderKey = "DefaultDownloadFolder";
inline constexpr const char* kAutoSaveAllDownloadsKey = "AutoSaveAllDownloads";
inline constexpr const char* kiPhoneNameKey = "iPhoneName";
inline constexpr const char* kWebServerKey = "WebServer";
inline constexpr const char* kSavePasswordsKey = "SavePasswords";
inline constexpr const char* kActiveServerMinutesKey = "ActiveServerMinutes";
inline constexpr const char* kWebPreviewTabKey = "WebPreviewTab";
inline constexpr const char* kDeleteDotOldKey = "DeleteDotOldFiles";
inline constexpr const char* kDefaultEncodingKey = "DefaultEncoding";
inline constexpr const char* kDefaultFontKey = "DefaultFont";
inline constexpr const char* kDefaultFontSizeKey = "DefaultFontSize";
inline constexpr const char* kRawMenuOptionKey = "RawMenuOption";
inline constexpr const char* kOverwriteSavedFilesKey = "OverwriteSaveFiles";
inline constexpr const char* kAlwaysUseUnicode = "AlwaysUnicode";
inline constexpr const char* kEditingFTPFile = "EditingFTPFile";
inline constexpr const char* kEditingSavedFile = "EditingSavedFile";
inline constexpr const char* kWebViewURLKey = "WebViewURL";
inline constexpr const char* kFolderStyleKey = "FolderStyle";
inline constexpr const char* kExtraFolderDetailsKey = "ExtraFolderDetails";
inline constexpr const char* kVideoQualityKey = "VideoQuality";
inline constexpr const char* kIncludeEmailLinksKey = "IncludeEmailLinks";
inline constexpr const char* kSpellCheckerKey = "SpellChecker";
inline constexpr const char* kWebKeyboardKey = "WebKeyboard";
inline constexpr const char* kResumeFTPUploadsKey = "ResumeFTPUploads";
inline constexpr const char* kHistoryKey = "History";
inline constexpr const char* kUseRichTextEditorKey = "UseRichTextEditor";
inline constexpr const char* kLineNumbersKey = "LineNumbers";
inline constexpr const char* kEditorFindInsensativeKey = "EditorFindInsensative";
inline constexpr const char* kEditorFindTextKey = "EditorFindText";
inline constexpr const char* kEditorReplaceTextKey = "EditorReplaceText";

// Keys read without a registered default (absent reads as 0 or empty)
inline constexpr const char* kFTPServerKey = "FTPServer";
inline constexpr const char* kForceEnglishKey = "ForceEnglish";
inline constexpr const char* kCarriageControlKey = "CarriageControl";
inline constexpr const char* kSFTPEncodingKey = "SFTPEncoding";
inline constexpr const char* kSFTPForceV3Key = "SFTPForceV3";
inline constexpr const char* kAliveWhileTransferKey = "AliveWhileTransfer";
inline constexpr const char* kColorCodingMessageKey = "ColorCodingMessage";
inline constexpr const char* kColorSchemeKey = "colorScheme";
inline constexpr const char* kSearchProviderKey = "SearchProvider";
inline constexpr const char* kEditorHideStatusKey = "EditHideStatus";

// Launch bookkeeping
inline constexpr const char* kInstalledAppVersionKey = "InstalledAppVersion";
inline constexpr const char* kVersionUpdatedSettingsKey = "VersionUpdatedSettings";
inline constexpr const char* kSetUseRichTextEditorKey = "SetUseRichTextEditor";
inline constexpr const char* kAppleLanguagesKey = "AppleLanguages";  // the platform's language override
inline constexpr const char* kAppVersionText = "321";

// Tablet tab bookkeeping: the number of right-hand tabs and, per tab, whether its editor
// recorded an edit state.
inline constexpr const char* kTabIndexMaxKey = "TabIndexMax";
inline constexpr const char* kIndexIsUsedFormatKey = "%i-IndexIsUsed";

// The keychain entries of the bookmark store that a fresh installation empties.
inline constexpr const char* kBookmarksKeychainKey = "Bookmarks";
inline constexpr const char* kRecentKeychainKey = "Recent";

// The product's web site (a build setting): the Web View tab's welcome pages live there.
inline constexpr const char* kProductWebSiteHost = "www.tidewater-app.example";

}  // namespace tw
