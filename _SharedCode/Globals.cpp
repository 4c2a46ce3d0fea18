/*
 * Holds the process-wide state that screens and the sharing server read: device kind, text font,
 * defaults store, temporary path, icons and date formatters. InitGlobals fills it, and until that
 * runs the pointers and icons are null. A single table ties icon names, globals and picture files
 * together, serving both the loading at start-up and the later lookup by name. InitGlobals also
 * prepares the folders on disk and ends that work through CopyWebServerFiles, which hands over to
 * a copier if one has been installed.
 */
#include "_SharedCode/Globals.h"

#include <filesystem>
#include <utility>

#include "_SharedCode/Hardware.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/Sandbox.h"

namespace fs = std::filesystem;

namespace tw {

bool iPAD = false;
std::unique_ptr<platform::UIFont> myTextInputFont;
platform::UserDefaults* globalUserDefaults = nullptr;
std::vector<std::string> tempFilesToCleanup;
std::string globalTempPath;
std::unique_ptr<platform::DateFormatter> dateOutputFormat;
std::unique_ptr<platform::DateFormatter> dateFormatDateOnly;
std::unique_ptr<platform::DateFormatter> dateFormatDateOnlyNicely;
std::unique_ptr<platform::DateFormatter> dateFormatHTTP;
std::unique_ptr<platform::DateFormatter> dateFormatHTTPLog;
std::unique_ptr<platform::DateFormatter> dateFormatFolderName;
platform::UIImagePtr imageUpFolder, imageISO, imageWindows, imageOther, imageBlank, imageBlank24, imageSelectedRow,
    imageSound, imageVideo, imageImage, imageText, imageTextHtml, imageTextAsp, imageTextJs, imageTextCss,
    imageTextPhp, imageZip, imageDocument, imageDocumentXls, imageDocumentPpt, imageFolder, imageFolderForMoveFiles,
    imageFolderCloud, imageFolderPhotos, imageFolderiTunes;
std::optional<std::string> currentLocalFolder;
int showFolderExtra = 0;

namespace {

// The platform's standard system font size.
constexpr double kSystemFontSize = 14;

struct IconGlobal {
    const char* name;
    platform::UIImagePtr* global;
    const char* file;
};

// A new icon needs its definition above and a row here; without the row its global stays null and
// appIconNamed cannot find it. The rows hold addresses of the globals, not pictures, so the table
// is valid before any picture is loaded.
const IconGlobal kIconGlobals[] = {
    {"imageUpFolder", &imageUpFolder, "left-arrow24.png"},
    {"imageISO", &imageISO, "3-doc-binary.png"},
    {"imageWindows", &imageWindows, "3-doc-binary.png"},
    {"imageOther", &imageOther, "3-doc-blank.png"},
    {"imageBlank", &imageBlank, "blank.png"},
    {"imageBlank24", &imageBlank24, "blank24.png"},
    {"imageSelectedRow", &imageSelectedRow, "selected-row-4-48a.png"},
    {"imageSound", &imageSound, "3-doc-audio.png"},
    {"imageVideo", &imageVideo, "3-doc-video.png"},
    {"imageImage", &imageImage, "3-doc-image.png"},
    {"imageText", &imageText, "3-doc-txt.png"},
    {"imageTextHtml", &imageTextHtml, "3-doc-html.png"},
    {"imageTextAsp", &imageTextAsp, "3-doc-asp.png"},
    {"imageTextJs", &imageTextJs, "3-doc-js.png"},
    {"imageTextCss", &imageTextCss, "3-doc-css.png"},
    {"imageTextPhp", &imageTextPhp, "3-doc-php.png"},
    {"imageZip", &imageZip, "3-doc-zip.png"},
    {"imageDocument", &imageDocument, "3-doc-doc.png"},
    {"imageDocumentXls", &imageDocumentXls, "3-doc-xls.png"},
    {"imageDocumentPpt", &imageDocumentPpt, "3-doc-ppt.png"},
    {"imageFolder", &imageFolder, "3-folder.png"},
    {"imageFolderForMoveFiles", &imageFolderForMoveFiles, "3-folder.png"},
    {"imageFolderCloud", &imageFolderCloud, "3-folder-cloud.png"},
    {"imageFolderPhotos", &imageFolderPhotos, "3-folder-photo.png"},
    {"imageFolderiTunes", &imageFolderiTunes, "3-folder-sync.png"},
};

// A function-local static is built on first use, so a copier can be installed even during another
// source file's static initialisation.
std::function<void()>& webServerFilesInstaller() {
    static std::function<void()> installer;
    return installer;
}
}  // namespace

// The match is exact and case-sensitive. A known name also gives null before InitGlobals has run
// or when its picture did not load.
platform::UIImagePtr appIconNamed(const std::string& globalName) {
    for (const auto& icon : kIconGlobals)
        if (globalName == icon.name) return *icon.global;
    return nullptr;
}

// Replaces any earlier copier but does not run it. One installed after InitGlobals takes effect at
// the next CopyWebServerFiles call.
void setWebServerFilesInstaller(std::function<void()> installer) { webServerFilesInstaller() = std::move(installer); }

// Can be repeated: folders that exist are left as they are. Errors go into ec instead of being
// thrown, and the copier is called even if a folder could not be made.
void CopyWebServerFiles() {
    std::error_code ec;
    fs::create_directories(platform::Sandbox::documents() / "WebServer", ec);
    fs::create_directories(platform::Sandbox::savedFiles(), ec);
    // Calling an empty std::function throws, hence the test.
    if (webServerFilesInstaller()) webServerFilesInstaller()();
}

// A second call would free the font and formatters made by the first, leaving raw pointers to them
// dangling.
void InitGlobals() {
    using platform::DateFormatter;
    iPAD = isiPad();
    myTextInputFont = std::make_unique<platform::UIFont>(platform::UIFont::systemFontOfSize(kSystemFontSize + 3));
    globalUserDefaults = &platform::UserDefaults::standard();
    // Empties the list only; files it named stay on disk.
    tempFilesToCleanup.clear();

    platform::Sandbox::prepare();  // the private temporary folder is 0700
    globalTempPath = platform::Sandbox::tmp().string();
    std::error_code ec;
    fs::create_directories(globalTempPath, ec);
    fs::create_directories(platform::Sandbox::savedFiles(), ec);

    // Separate objects even where two globals show the same picture.
    for (const auto& icon : kIconGlobals) *icon.global = platform::UIImage::imageNamed(icon.file);

    // A stored version below 1 discards the whole WebServer folder, including edited pages, while
    // Documents/Files is kept. This must come before CopyWebServerFiles, which makes the folder
    // again; the other way round, fresh templates would be deleted.
    if (globalUserDefaults->integerForKey(kTemplateVersionsKey) < 1) {
        globalUserDefaults->setObject("1", kTemplateVersionsKey);
        globalUserDefaults->synchronize();
        fs::remove_all(platform::Sandbox::documents() / "WebServer", ec);
    }
    CopyWebServerFiles();

    dateOutputFormat = DateFormatter::withStyles(DateFormatter::Style::Medium, DateFormatter::Style::Short);
    dateFormatDateOnly = DateFormatter::withPattern("yyyy-MM-dd", DateFormatter::Locale::User);
    dateFormatDateOnlyNicely = DateFormatter::withPattern("MMM. dd, yyyy", DateFormatter::Locale::User);
    // The fixed locale keeps day and month names English, as HTTP requires. The pattern prints no
    // zone, giving for example "Sun, 06 Nov 1994 08:49:37", so a header's "GMT" has to be added by
    // the user of the formatter.
    dateFormatHTTP = DateFormatter::withPattern("EEE, dd MMM yyyy HH:mm:ss", DateFormatter::Locale::Posix,
                                                DateFormatter::Zone::GMT);
    dateFormatHTTPLog = DateFormatter::withPattern("dd/MMM/yyyy:HH:mm:ss", DateFormatter::Locale::Posix,
                                                   DateFormatter::Zone::GMT);
    dateFormatFolderName = DateFormatter::withPattern("yyyy-MM-dd", DateFormatter::Locale::Posix);
}

int LoadFolderImage(int style) { return style; }

}  // namespace tw
