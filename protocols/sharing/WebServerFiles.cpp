#include "protocols/sharing/WebServerFiles.h"

#include <filesystem>
#include <utility>

#include "_SharedCode/Globals.h"
#include "platform/Log.h"
#include "platform/Sandbox.h"

namespace fs = std::filesystem;

namespace tw {

namespace {

// Bundle resource -> names in the template folder. Each icon serves under two names.
const std::pair<const char*, const char*> kIcons[] = {
    {"3-folder.png", "3-folder.png"},         {"3-folder.png", "dir.png"},
    {"3-doc-image.png", "3-doc-image.png"},   {"3-doc-image.png", "image_doc.png"},
    {"3-doc-audio.png", "3-doc-audio.png"},   {"3-doc-audio.png", "sound_doc.png"},
    {"3-doc-video.png", "3-doc-video.png"},   {"3-doc-video.png", "video_doc.png"},
    {"3-doc-txt.png", "3-doc-txt.png"},       {"3-doc-txt.png", "text_doc.png"},
    {"3-doc-binary.png", "3-doc-binary.png"}, {"3-doc-binary.png", "windows_app.png"},
    {"iso_doc.png", "iso_doc.png"},
    {"3-doc-blank.png", "3-doc-blank.png"},   {"3-doc-blank.png", "plain_doc.png"},
    {"3-doc-doc.png", "3-doc-doc.png"},       {"3-doc-doc.png", "document.png"},
    {"3-doc-xls.png", "3-doc-xls.png"},       {"3-doc-xls.png", "document_xls.png"},
    {"3-doc-ppt.png", "3-doc-ppt.png"},       {"3-doc-ppt.png", "document_ppt.png"},
    {"3-doc-zip.png", "3-doc-zip.png"},       {"3-doc-zip.png", "document_zip.png"},
    {"blank.png", "blank.png"},
    {"left-arrow24.png", "left-arrow24.png"},
    {"disk48.png", "disk48.png"},
    {"upload.png", "upload.png"},
};

const std::pair<const char*, const char*> kTemplates[] = {
    {"favicon.ico", "favicon.ico"},       {"404.html", "404.html"},
    {"header.html", "header.html"},       {"footer.html", "footer.html"},
    {"styles.css", "styles.css"},         {"scripts-js.txt", "scripts.js"},
    {"header-pc.html", "header-pc.html"}, {"footer-pc.html", "footer-pc.html"},
    {"styles-pc.css", "styles-pc.css"},   {"multifile-js.txt", "multifile.js"},
};

// Copies through a temporary name so an interrupted start never leaves half a template.
void copyIfMissing(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec))) return;
    fs::path temporary = target;
    temporary += ".installing";
    fs::remove(temporary, ec);
    if (!fs::copy_file(source, temporary, ec)) {
        platform::logLine("Could not install " + target.filename().string() + ": " + ec.message());
        fs::remove(temporary, ec);
        return;
    }
    fs::rename(temporary, target, ec);
    if (ec) fs::remove(temporary, ec);
}

}  // namespace

void installWebServerFiles() {
    const fs::path bundle = platform::Sandbox::resources();
    const fs::path templates = platform::Sandbox::documents() / "WebServer";
    const fs::path files = platform::Sandbox::savedFiles();
    std::error_code ec;
    fs::create_directories(templates, ec);
    fs::create_directories(files, ec);

    const bool firstInstallation = !fs::exists(templates / "3-folder.png", ec);
    for (const auto& [source, name] : kIcons) copyIfMissing(bundle / source, templates / name);
    if (firstInstallation) {
        copyIfMissing(bundle / "About-Saved-Files.rtf", files / "About-Saved-Files.rtf");
        copyIfMissing(bundle / "About-Shared-with-iTunes.webarchive",
                      platform::Sandbox::documents() / "About-Shared-with-iTunes.webarchive");
    } else if (fs::exists(files / "Help.webarchive", ec)) {
        fs::remove(files / "Help.webarchive", ec);
        copyIfMissing(bundle / "About-Saved-Files.rtf", files / "About-Saved-Files.rtf");
    }
    for (const auto& [source, name] : kTemplates) copyIfMissing(bundle / source, templates / name);
}

void registerWebServerFilesInstaller() { setWebServerFilesInstaller(installWebServerFiles); }

}  // namespace tw
