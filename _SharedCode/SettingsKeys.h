#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Every key of the settings store, one constant per key, below every subsystem that reads or
// writes one. A constant's name often differs from its text (kServerNameKey holds
// "ServerAddress"): stored settings depend on the texts. The registered defaults live in the
// shell (LaunchSettings.cpp).

namespace tw {

// Registered keys, in registration order
inline constexpr const char* kServerNameKey = "ServerAddress";
inline constexpr const char* kUserNameKey = "UserName";
inline constexpr const char* kUserPassKey = "UserPass";  // scrambled, in the keychain
inline constexpr const char* kOpenInWebViewKey = "OpenInWebView";
inline constexpr const char* kPasswordLockKey = "PasswordLock";
inline constexpr const char* kOpenBookmarkNowKey = "OpenBookmarkNow";
inline constexpr const char* kSecurityWarningKey = "SecurityWarning";
inline constexpr const char* kAlwaysTrySSLKey = "AlwaysTrySSL-v3";
inline constexpr const char* kUsePASVKey = "UsePASV";
inline constexpr const char* kBookmarksAutoOpenKey = "BookmarksAutoOpen";
inline constexpr const char* kWasEditingServerNameKey = "EditingServerAddress";
inline constexpr const char* kWasEditingUserNameKey = "EditingUserName";
inline constexpr const char* kWasEditingUserPassKey = "EditingUserPass";  // scrambled, in the keychain
inline constexpr const char* kWasEditingInFolder = "EditingInFolder";
inline constexpr const char* kWasEditingFileName = "EditingFileName";
inline constexpr const char* kWasViewingFile = "ViewingFile";
inline constexpr const char* kDefaultSortKey = "DefaultSort";
inline constexpr const char* kWasEditingFileEncoding = "EditingFileEncoding";
inline constexpr const char* kWasEditingFileEncodingUnicodeTag = "EditingFileEncodingUnicodeTag";
inline constexpr const char* kUploadImageFileTypeKey = "UploadImageFileTypeKey";  // "0" JPEG, "1" PNG
inline constexpr const char* kLastBookmarkPKKey = "LastBookmarkPK";
inline constexpr const char* kDefaultDownloadFolderKey = "DefaultDownloadFolder";
inline constexpr const char* kAutoSaveAllDownloadsKey = "AutoSaveAllDownloads";
inline constexpr const char* kiPhoneNameKey = "iPhoneName";
inline constexpr const char* kWebServerKey = "WebServer";
inline constexpr const char* kFileShareUserKey = "FileShareUser";
inline constexpr const char* kFileSharePassKey = "FileSharePass";  // scrambled, in the keychain
inline constexpr const char* kShowHiddenFilesKey = "ShowHiddenFiles";
inline constexpr const char* kSavePasswordsKey = "SavePasswords";
inline constexpr const char* kActiveServerMinutesKey = "ActiveServerMinutes";
inline constexpr const char* kWebPreviewTabKey = "WebPreviewTab";
inline constexpr const char* kDeleteDotOldKey = "DeleteDotOldFiles";
inline constexpr const char* kDefaultEncodingKey = "DefaultEncoding";
inline constexpr const char* kDefaultFontKey = "DefaultFont";
inline constexpr const char* kDefaultFontSizeKey = "DefaultFontSize";
inline constexpr const char* kModeZKey = "ModeZ";
inline constexpr const char* kRawMenuOptionKey = "RawMenuOption";
inline constexpr const char* kOverwriteSavedFilesKey = "OverwriteSaveFiles";
inline constexpr const char* kAlwaysUseUnicode = "AlwaysUnicode";
inline constexpr const char* kEditingFTPFile = "EditingFTPFile";
inline constexpr const char* kEditingSavedFile = "EditingSavedFile";
inline constexpr const char* kWebViewURLKey = "WebViewURL";
inline constexpr const char* kFolderStyleKey = "FolderStyle";
inline constexpr const char* kExtraFolderDetailsKey = "ExtraFolderDetails";
inline constexpr const char* kNoAdvancedFTPFeaturesKey = "NoAdvancedFTPFeatures";
inline constexpr const char* kVideoQualityKey = "VideoQuality";
inline constexpr const char* kIncludeEmailLinksKey = "IncludeEmailLinks";
inline constexpr const char* kProductWebPageKey = "ProductWebPage";  // the address in mail bodies; empty: the product site
// Published Cloud links: the folder a web server serves, its address, the lifetime in days (30 when unset).
inline constexpr const char* kCloudLinkFolderKey = "CloudLinkFolder";
inline constexpr const char* kCloudLinkAddressKey = "CloudLinkAddress";
inline constexpr const char* kCloudLinkLifetimeDaysKey = "CloudLinkLifetimeDays";
// In the iCloud key-value store: the About document was put into Cloud Files once for the account.
inline constexpr const char* kStoredAboutKey = "StoredAbout";
inline constexpr const char* kSpellCheckerKey = "SpellChecker";
inline constexpr const char* kWebKeyboardKey = "WebKeyboard";
inline constexpr const char* kResumeFTPUploadsKey = "ResumeFTPUploads";
inline constexpr const char* kHistoryKey = "History";
inline constexpr const char* kUploadToTempNameKey = "UploadToTempName";
inline constexpr const char* kUseRichTextEditorKey = "UseRichTextEditor";
// Set while the editor colours a file (by its path): a colouring that never finished leaves it.
inline constexpr const char* kEditorCrashGuardFormatKey = "crash-%@";
inline constexpr const char* kLineNumbersKey = "LineNumbers";
inline constexpr const char* kEditorFindInsensativeKey = "EditorFindInsensative";
inline constexpr const char* kEditorFindTextKey = "EditorFindText";
inline constexpr const char* kEditorReplaceTextKey = "EditorReplaceText";
inline constexpr const char* kEditorGotoLineKey = "EditorGotoLine";
inline constexpr const char* kShownSwipeTooltipKey = "ShownSwipeTooltip";

// Keys read without a registered default (absent reads as 0 or empty)
inline constexpr const char* kFTPServerKey = "FTPServer";
inline constexpr const char* kForceEnglishKey = "ForceEnglish";
inline constexpr const char* kCarriageControlKey = "CarriageControl";
inline constexpr const char* kFolderTextEncodingKey = "FolderTextEncoding";
inline constexpr const char* kSFTPEncodingKey = "SFTPEncoding";
inline constexpr const char* kSFTPForceV3Key = "SFTPForceV3";
inline constexpr const char* kAliveWhileTransferKey = "AliveWhileTransfer";
// The old always-try-TLS switch: read once by the database migration, which turns it off.
inline constexpr const char* kOldAlwaysTrySSLKey = "AlwaysTrySSL";
inline constexpr const char* kWebServerLogsKey = "WebServerLogs";  // "1" turns the sharing logs on
// A protocol handed to the connect screen ("ftp", "ftps" or "sftp"); it empties it once used.
inline constexpr const char* kProtocolTypeTextKey = "ProtocolTypeText";  // "ftp", "ftps", "sftp" from a bookmark pick or a link
inline constexpr const char* kColorCodingMessageKey = "ColorCodingMessage";
// Address prefixes of link-redirect services whose links are resolved before opening, separated
// by spaces; none unless set, so that no outside service is asked.
inline constexpr const char* kReferralLinkPrefixesKey = "ReferralLinkPrefixes";
inline constexpr const char* kColorSchemeKey = "colorScheme";
inline constexpr const char* kSearchProviderKey = "SearchProvider";
inline constexpr const char* kEditorHideStatusKey = "EditHideStatus";
// The remote browser's one-time explanations of UnZip and UnTar.
inline constexpr const char* kShownUnZipMessageKey = "ShownUnZipMessage";
inline constexpr const char* kShownUnTarMessageKey = "ShownUnTarMessage";
inline constexpr const char* kShownLocalFolderTooltipKey = "ShownLocalFolderTooltip";  // "1" once shown
// The FTP login's anonymous password, and what it reads as while unset.
inline constexpr const char* kAnonymousPasswordKey = "AnonymousPassword";
inline constexpr const char* kDefaultAnonymousPassword = "webvisitor@";

// Launch bookkeeping
inline constexpr const char* kInstalledAppVersionKey = "InstalledAppVersion";
inline constexpr const char* kVersionUpdatedSettingsKey = "VersionUpdatedSettings";
inline constexpr const char* kSetUseRichTextEditorKey = "SetUseRichTextEditor";
inline constexpr const char* kAppleLanguagesKey = "AppleLanguages";  // the platform's language override

// Services of the shared code: the page-template generation and the rating prompt's memory.
inline constexpr const char* kTemplateVersionsKey = "TemplateVersions";
inline constexpr const char* kReviewPromptCountKey = "maybeShowReviewPromptCount";
inline constexpr const char* kReviewResetKey = "maybeShowReviewReset";
inline constexpr const char* kFBPromptCountKey = "maybeShowFBPromptCount";
inline constexpr const char* kShowReviewPromptKey = "showReviewPrompt";

// Tablet tab bookkeeping: the number of right-hand tabs and, per tab, whether its editor
// recorded an edit state.
inline constexpr const char* kTabIndexMaxKey = "TabIndexMax";
inline constexpr const char* kIndexIsUsedFormatKey = "%i-IndexIsUsed";

// Per-server memory learnt at run time, filled with the server name (and the user).
inline constexpr const char* kSSLNoFormatKey = "SSL-no-%@";
inline constexpr const char* kNoRenamingFormatKey = "no-renaming-%@-%@";
inline constexpr const char* kSFTPNoRenamingFormatKey = "sftp-no-renaming-%@-%@";
inline constexpr const char* kSortFormatKey = "Sort-%@";  // the remote browser's sort column

// The connect screen and the bookmark store
inline constexpr const char* kProtocolTypeKey = "ProtocolType";          // the protocol index, unset reads 0
inline constexpr const char* kTutorialPromptKey = "TutorialPrompt";
inline constexpr const char* kLegacyRecentKey = "Recent";  // earlier versions' recent list, moved to the keychain
inline constexpr const char* kImgEditEditingNowKey = "ImgEdit-EditingNow";
inline constexpr const char* kImgEditEditingSizeKey = "ImgEdit-EditingSize";
// The image editor's save and caption forms, and its one-time big-picture notice.
inline constexpr const char* kImgSaveFileNameKey = "ImgSave-FileName";
inline constexpr const char* kImgSaveFormatKey = "ImgSave-Format";  // 0 JPG, 1 PNG
inline constexpr const char* kImgEditCaptionKey = "ImgEdit-Caption";
inline constexpr const char* kImgEditCaptionLocationKey = "ImgEdit-CaptionLocation";  // 0 bottom, 1 top
inline constexpr const char* kImgEditCopyrightKey = "ImgEdit-Copyright";
inline constexpr const char* kImgEditCreditKey = "ImgEdit-Credit";
inline constexpr const char* kImgEditDateKey = "ImgEdit-Date";  // 0 none, 1 date and time, 2 date only
inline constexpr const char* kShownEditBigImageMessageKey = "ShownEditBigImageMessage";
// The text editor's restore record of one tab slot (slot 0 on a phone).
inline constexpr const char* kSlotEditingFTPFileKey = "%i-EditingFTPFile";
inline constexpr const char* kSlotEditingFileNameKey = "%i-EditingFileName";
inline constexpr const char* kSlotEditingInFolderKey = "%i-EditingInFolder";
inline constexpr const char* kSlotEditingServerAddressKey = "%i-EditingServerAddress";
inline constexpr const char* kSlotEditingUserNameKey = "%i-EditingUserName";
inline constexpr const char* kSlotEditingUserPassKey = "%i-EditingUserPass";  // scrambled
inline constexpr const char* kSlotEditingProtocolKey = "%i-EditingProtocol";
inline constexpr const char* kSlotEditingPortKey = "%i-EditingPort";
// "4" when the server listed the file's name (or a folder on its way) in UTF-8: the save sends it so.
inline constexpr const char* kSlotEditingNameEncodingKey = "%i-EditingNameEncoding";

// The document viewer's once-only notes ("1" once shown).
inline constexpr const char* kShownBigFileMessageKey = "ShownBigFileMessage";
inline constexpr const char* kShownSaveMessageKey = "ShownSaveMessage";

// The web screens: one-time flags, the browser's history (a list and a dictionary), the web
// bookmarks (a list per folder), and the site icons (PNG data per host).
inline constexpr const char* kShownWebHelpKey = "ShownWebHelp";
inline constexpr const char* kShownDownloadMessageKey = "ShownDownloadMessage";
inline constexpr const char* kWebHistoryKey = "WebHistory";
inline constexpr const char* kInHistoryKey = "InHistory";
inline constexpr const char* kWwwBookmarksFormatKey = "WwwBookmarks-%@";
inline constexpr const char* kWwwBookmarkKeysKey = "WwwBookmarkKeys";
inline constexpr const char* kIconFormatKey = "icon-%@";
inline constexpr const char* kNeedIconFormatKey = "NeedIcon-%@";
// Outside services of the web screens, hosts only (paths and queries are fixed); unset reads
// as the placeholders of editors/WebAddressing.h. The site-icon service is asked only when set.
inline constexpr const char* kWebSearchHostFormatKey = "WebSearchHost-%i";  // 0, 1, 2
inline constexpr const char* kAppStoreWebHostKey = "AppStoreWebHost";
inline constexpr const char* kWebBlockedHostKey = "WebBlockedHost";
inline constexpr const char* kWebHelpHostKey = "WebHelpHost";
inline constexpr const char* kAppChartHostKey = "AppChartHost";
inline constexpr const char* kDeveloperIdentifierKey = "DeveloperIdentifier";
inline constexpr const char* kSiteIconServiceKey = "SiteIconService";

// A composed key with its "%@" and "%i" placeholders filled in turn by the values; a
// placeholder without a value stays as it is.
std::string composedSettingsKey(std::string_view format, std::initializer_list<std::string_view> values);

}  // namespace tw
