/*
 * Works out where downloads land below Documents and what their unfinished files are called. For a
 * single file, the queue's folder or the settings' choice gives a folder, which is normalised,
 * kept out of the import Inbox and checked against Documents before anything is made below it. An
 * empty path means the target was refused or its folders could not be made. A folder download only
 * gets its local folder and root name here.
 */
#include "protocols/SavedFilesLayout.h"

#include <cstdlib>
#include <string_view>

#include "_SharedCode/Globals.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/Clock.h"
#include "platform/DateFormatter.h"
#include "platform/DocumentsDoor.h"
#include "platform/Localize.h"
#include "platform/PathInside.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

// The application's own settings object wins when it is set; the standard one is the fallback.
platform::UserDefaults& settings() {
    return globalUserDefaults ? *globalUserDefaults : platform::UserDefaults::standard();
}

}  // namespace

fs::path localFolderPath(const fs::path& documents, const std::string& folder) {
    std::string_view rest = folder;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    const std::string_view view = kDocumentsViewFolder;
    // The view's string must end at a name's end: "./iTunes/a" gives Documents/a, but "./iTunesX"
    // is an ordinary folder string.
    if (rest.substr(0, view.size()) == view && (rest.size() == view.size() || rest[view.size()] == '/')) {
        rest.remove_prefix(view.size());
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    }
    return rest.empty() ? documents : fs::path(documents.string() + "/" + std::string(rest));
}

fs::path savedFilesFolder(int choice, const fs::path& documents, const std::string& server, const std::string& fileName,
                          const std::string& remoteFolder, const std::optional<std::string>& localFolder) {
    const std::string files = (documents / "Files").string();
    switch (choice) {
        case 0: return localFolder && !localFolder->empty() ? localFolderPath(documents, *localFolder) : fs::path(files);
        case 1: return files + "/" + server;
        case 2: return files + "/" + myFileType(fileName);
        case 3: return files + "/" + server + "/" + myFileType(fileName);
        case 4:
            // Without a formatter the day's name is empty and the files go to Files itself.
            return files + "/" + (dateFormatFolderName ? dateFormatFolderName->format(platform::Clock::wallNow()) : "");
        case 5: return files + "/" + server + "/" + remoteFolder;
        default: return files;
    }
}

bool downloadGoesToSavedFiles(bool opened) {
    if (!opened) return true;
    const std::string value = settings().stringForKey(kAutoSaveAllDownloadsKey);
    return value.empty() || std::atoi(value.c_str()) != 0;
}

std::string savedFilesPathForDownload(const SavedFilesDestination& destination, const std::string& server,
                                      const std::string& fileName, const std::string& remoteFolder) {
    // The folder's steps build on each other: choose, normalise, move out of the Inbox, check, and
    // only then create. The check is on text alone, so links on the disk are left to the door
    // below.
    const fs::path documents = platform::Sandbox::documents();
    std::error_code ec;
    fs::create_directories(documents, ec);
    // A folder named by the queue's job overrides the download folder setting entirely.
    fs::path folder = !destination.queueFolder.empty()
                          ? localFolderPath(documents, destination.queueFolder)
                          : savedFilesFolder(static_cast<int>(settings().integerForKey(kDefaultDownloadFolderKey)),
                                             documents, server, fileName, remoteFolder, destination.localFolder);
    // Only the import writes into its Inbox, whatever folder a job stored.
    folder = HeldLocalFiles::outsideImportInbox(folder.lexically_normal());
    // Server names, remote folders and the queue's folder take part: the target stays inside Documents.
    if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find('/') != std::string::npos ||
        fileName.find('\0') != std::string::npos ||
        !platform::pathIsInsideLexically(documents, folder, platform::FolderItself::Inside))
        return "";
    // Folders on the way are made beneath Documents; one that is a link leading out refuses.
    const auto door = platform::DocumentsDoor::documents();
    // A true result from either call refuses the download. The folders are made first, then the
    // full path with the file name is tested.
    if (door.makeFolders(folder) || door.leadsOut(folder / fileName)) return "";
    return (folder / fileName).string();
}

std::string folderDownloadRootName(const std::string& localFolder, const std::string& rootName) {
    const fs::path usual = localFolderPath(platform::Sandbox::documents(), localFolder) / rootName;
    if (!HeldLocalFiles::isKeptInDocuments(usual)) return rootName;
    // Only the last name is returned, because the caller joins it below the same localFolder
    // again.
    return HeldLocalFiles::unheldFolderPath(usual).filename().string();
}

FolderDownloadPlace folderDownloadPlace(const std::string& jobFolder, const std::string& rootName) {
    // Before any Saved Files folder was shown the folder goes where a file download goes, Files,
    // not Documents itself.
    const std::string shownLast = currentLocalFolder.value_or("");
    // The first nonempty of job folder, folder shown last and "Files" wins. The root name is then
    // worked out against that same folder, so the pair must be used together.
    const std::string localFolder = !jobFolder.empty() ? jobFolder : !shownLast.empty() ? shownLast : "Files";
    return {localFolder, folderDownloadRootName(localFolder, rootName)};
}

std::string refusedDownloadTargetText() { return L("its place would be outside Saved Files"); }

namespace {
constexpr std::string_view kPartialSuffix = ".sftp-part";
}

// "a.zip" is written as ".a.zip.sftp-part"; isPartialFileName recognises this form, so both must
// change together.
std::string partialFileName(const std::string& targetName) { return "." + targetName + std::string(kPartialSuffix); }

bool isPartialFileName(const std::string& name) {
    // The size test demands at least one character between the dot and the suffix, so
    // "..sftp-part" is not a partial name.
    return name.size() > kPartialSuffix.size() + 1 && name.front() == '.' && myEndsWith(name, kPartialSuffix);
}

std::string queueDownloadTempName(int key, const std::string& fileName) {
    std::string name = ".queue-" + std::to_string(key) + "-" + fileName;
    constexpr std::size_t kLongestName = 255;
    // A name near the longest keeps its end (the extension) and stays the job's own by its start.
    if (name.size() > kLongestName) {
        // For key 7 the start takes 9 bytes, which leaves 246 for the name: a file name of 250
        // bytes loses its first 4. The subtraction cannot wrap, since a start holding an int is
        // far shorter than 255 and the whole was longer than 255.
        const std::string start = ".queue-" + std::to_string(key) + "-";
        name = start + fileName.substr(fileName.size() - (kLongestName - start.size()));
    }
    return name;
}

}  // namespace tw
