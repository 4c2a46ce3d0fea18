#include "_SharedCode/Globals.h"

#include <filesystem>

#include "_SharedCode/Hardware.h"
#include "platform/Sandbox.h"

namespace fs = std::filesystem;

namespace tw {

bool iPAD = false;
platform::UserDefaults* globalUserDefaults = nullptr;
std::vector<std::string> tempFilesToCleanup;
std::string globalTempPath;
std::unique_ptr<platform::DateFormatter> dateOutputFormat;
std::unique_ptr<platform::DateFormatter> dateFormatDateOnly;
std::unique_ptr<platform::DateFormatter> dateFormatDateOnlyNicely;
std::unique_ptr<platform::DateFormatter> dateFormatHTTP;
std::unique_ptr<platform::DateFormatter> dateFormatHTTPLog;
std::unique_ptr<platform::DateFormatter> dateFormatFolderName;
std::optional<std::string> currentLocalFolder;
int showFolderExtra = 0;

namespace {
std::function<void()>& webServerFilesInstaller() {
    static std::function<void()> installer;
    return installer;
}
}  // namespace

void setWebServerFilesInstaller(std::function<void()> installer) { webServerFilesInstaller() = std::move(installer); }

void CopyWebServerFiles() {
    std::error_code ec;
    fs::create_directories(platform::Sandbox::documents() / "WebServer", ec);
    fs::create_directories(platform::Sandbox::savedFiles(), ec);
    if (webServerFilesInstaller()) webServerFilesInstaller()();
}

void InitGlobals() {
    using platform::DateFormatter;
    iPAD = isiPad();
    globalUserDefaults = &platform::UserDefaults::standard();
    tempFilesToCleanup.clear();

    platform::Sandbox::prepare();  // the private temporary folder is 0700
    globalTempPath = platform::Sandbox::tmp().string();
    std::error_code ec;
    fs::create_directories(globalTempPath, ec);
    fs::create_directories(platform::Sandbox::savedFiles(), ec);

    if (globalUserDefaults->integerForKey("TemplateVersions") < 1) {
        globalUserDefaults->setObject("1", "TemplateVersions");
        globalUserDefaults->synchronize();
        fs::remove_all(platform::Sandbox::documents() / "WebServer", ec);
    }
    CopyWebServerFiles();

    dateOutputFormat = DateFormatter::withStyles(DateFormatter::Style::Medium, DateFormatter::Style::Short);
    dateFormatDateOnly = DateFormatter::withPattern("yyyy-MM-dd", DateFormatter::Locale::User);
    dateFormatDateOnlyNicely = DateFormatter::withPattern("MMM. dd, yyyy", DateFormatter::Locale::User);
    dateFormatHTTP = DateFormatter::withPattern("EEE, dd MMM yyyy HH:mm:ss", DateFormatter::Locale::Posix,
                                                DateFormatter::Zone::GMT);
    dateFormatHTTPLog = DateFormatter::withPattern("dd/MMM/yyyy:HH:mm:ss", DateFormatter::Locale::Posix,
                                                   DateFormatter::Zone::GMT);
    dateFormatFolderName = DateFormatter::withPattern("yyyy-MM-dd", DateFormatter::Locale::Posix);
}

int LoadFolderImage(int style) { return style; }

}  // namespace tw
