#pragma once

namespace tw {

// Settings the FTP engine reads and writes.
inline constexpr const char* kNoAdvancedFTPFeaturesKey = "NoAdvancedFTPFeatures";
inline constexpr const char* kModeZKey = "ModeZ";
inline constexpr const char* kUsePASVKey = "UsePASV";
inline constexpr const char* kAlwaysUnicodeKey = "AlwaysUnicode";
inline constexpr const char* kShowHiddenFilesKey = "ShowHiddenFiles";
inline constexpr const char* kUploadToTempNameKey = "UploadToTempName";
inline constexpr const char* kFolderTextEncodingKey = "FolderTextEncoding";
inline constexpr const char* kAnonymousPasswordKey = "AnonymousPassword";
inline constexpr const char* kDefaultAnonymousPassword = "webvisitor@";
// Per-server memory, filled with the server name (and the user for renaming).
inline constexpr const char* kSSLNoFormatKey = "SSL-no-%@";
inline constexpr const char* kNoRenamingFormatKey = "no-renaming-%@-%@";

}  // namespace tw
