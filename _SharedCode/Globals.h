#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DateFormatter.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"

namespace tw {

// The product's web site (a build setting): welcome and help pages live there.
inline constexpr const char* kProductWebSiteHost = "www.tidewater-app.example";
// The product's own hosts: a link tapped in the document viewer to one of them, or to one of
// their sub-domains, loads in place; any other link opens outside the application.
inline constexpr const char* kInPlaceLinkHosts[3] = {"tidewater-app.example", "tidewater-help.example",
                                                     "tidewater.example"};

// Process-wide values set once by InitGlobals() on the main thread before any screen exists.
extern bool iPAD;
extern std::unique_ptr<platform::UIFont> myTextInputFont;  // system font, standard size + 3
extern platform::UserDefaults* globalUserDefaults;
extern std::vector<std::string> tempFilesToCleanup;  // main thread only
extern std::string globalTempPath;

extern std::unique_ptr<platform::DateFormatter> dateOutputFormat;          // user's locale: lists
extern std::unique_ptr<platform::DateFormatter> dateFormatDateOnly;        // user's locale: lists and captions
extern std::unique_ptr<platform::DateFormatter> dateFormatDateOnlyNicely;  // user's locale
extern std::unique_ptr<platform::DateFormatter> dateFormatHTTP;            // POSIX, GMT: HTTP headers
extern std::unique_ptr<platform::DateFormatter> dateFormatHTTPLog;         // POSIX, GMT: server logs
// Names of the dated download folders: POSIX, so a folder name never depends on the locale.
extern std::unique_ptr<platform::DateFormatter> dateFormatFolderName;

// Shared icons from the bundle; a missing picture leaves its global null (no icon shown).
extern platform::UIImagePtr imageUpFolder, imageISO, imageWindows, imageOther, imageBlank, imageBlank24,
    imageSelectedRow, imageSound, imageVideo, imageImage, imageText, imageTextHtml, imageTextAsp, imageTextJs,
    imageTextCss, imageTextPhp, imageZip, imageDocument, imageDocumentXls, imageDocumentPpt, imageFolder,
    imageFolderForMoveFiles, imageFolderCloud, imageFolderPhotos, imageFolderiTunes;
// The icon global of that name ("imageFolder", ...); null for an unknown name.
platform::UIImagePtr appIconNamed(const std::string& globalName);

// Set by the screens that own them.
extern std::optional<std::string> currentLocalFolder;  // relative to Documents; main thread
extern int showFolderExtra;

void InitGlobals();
int LoadFolderImage(int style);

// Fills Documents/WebServer and Documents/Files with the missing page templates. The sharing
// server's side installs the copier; until then only the folders are made.
void CopyWebServerFiles();
void setWebServerFilesInstaller(std::function<void()> installer);

}  // namespace tw
