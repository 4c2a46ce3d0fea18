#include "protocols/sharing/WebServerFiles.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>

#include "_SharedCode/Globals.h"
#include "platform/DocumentsDoor.h"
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

void logFailure(const std::string& name, const std::error_code& ec) {
    platform::logLine("Could not install " + name + ": " +
                      (platform::leadsOutError(ec) ? std::string("it leads outside the application's files")
                                                   : ec.message()));
}

bool missing(const platform::DocumentsDoor& door, const fs::path& path) {
    struct stat st {};
    return door.stat(path, st) == std::errc::no_such_file_or_directory;
}

// Made through the door: a folder that is a link leading out is left as it is, and nothing is
// installed into it (the pages are served without the templates they miss).
bool makeFolder(const platform::DocumentsDoor& door, const fs::path& folder) {
    const std::error_code ec = door.makeFolders(folder);
    if (ec) logFailure(folder.filename().string(), ec);
    return !ec;
}

// Copies through a temporary name so an interrupted start never leaves half a template. Whatever
// stands at the name already, a link included, is kept. Unsynced: these are the bundle's own
// files, and a first start would otherwise wait for one flush per file.
void copyIfMissing(const platform::DocumentsDoor& door, const fs::path& source, const fs::path& target) {
    struct stat st {};
    if (!door.lstat(target, st)) return;
    fs::path temporary = target;
    temporary += ".installing";
    door.remove(temporary);
    std::error_code ec = door.copyFileIn(source, temporary, platform::CopySync::unsynced);
    if (!ec) ec = door.rename(temporary, target, true);
    if (!ec) return;
    logFailure(target.filename().string(), ec);
    door.remove(temporary);
}

}  // namespace

void installWebServerFiles() {
    const fs::path bundle = platform::Sandbox::resources();
    const fs::path templates = platform::Sandbox::documents() / "WebServer";
    const fs::path files = platform::Sandbox::savedFiles();
    const platform::DocumentsDoor door = platform::DocumentsDoor::documents();
    const bool templatesMade = makeFolder(door, templates);
    const bool filesMade = makeFolder(door, files);

    const bool firstInstallation = templatesMade && missing(door, templates / "3-folder.png");
    if (templatesMade)
        for (const auto& [source, name] : kIcons) copyIfMissing(door, bundle / source, templates / name);
    if (firstInstallation) {
        if (filesMade) copyIfMissing(door, bundle / "About-Saved-Files.rtf", files / "About-Saved-Files.rtf");
        copyIfMissing(door, bundle / "About-Shared-with-iTunes.webarchive",
                      platform::Sandbox::documents() / "About-Shared-with-iTunes.webarchive");
    } else if (filesMade && !missing(door, files / "Help.webarchive")) {
        door.remove(files / "Help.webarchive");
        copyIfMissing(door, bundle / "About-Saved-Files.rtf", files / "About-Saved-Files.rtf");
    }
    if (templatesMade)
        for (const auto& [source, name] : kTemplates) copyIfMissing(door, bundle / source, templates / name);
}

void registerWebServerFilesInstaller() { setWebServerFilesInstaller(installWebServerFiles); }

}  // namespace tw
