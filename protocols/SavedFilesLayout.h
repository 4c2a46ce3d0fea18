#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tw {

// The folder string of the Documents view (it shows Documents itself, not a folder of that name).
inline constexpr const char* kDocumentsViewFolder = "./iTunes";

// The folder a Saved Files folder string (relative to Documents, the queue's form with a leading
// "/" too) names: the Documents view's string, alone or followed by "/name...", stands for
// Documents; any other string is joined below Documents. Not checked to stay inside: callers
// that join outside names do that.
std::filesystem::path localFolderPath(const std::filesystem::path& documents, const std::string& folder);

// The Saved Files folder a download goes to under the "DefaultDownloadFolder" choice: 0 the
// browser's local folder (else Files), 1 Files/server, 2 Files/type, 3 Files/server/type, 4
// Files/today, 5 Files/server/remote folder, anything else Files. Not yet checked to stay
// inside Documents: the caller does that, since server names take part.
std::filesystem::path savedFilesFolder(int choice, const std::filesystem::path& documents, const std::string& server,
                                       const std::string& fileName, const std::string& remoteFolder,
                                       const std::optional<std::string>& localFolder);

// What places a download in Saved Files, fixed on the thread that asks for the download (the
// main thread, which owns the browser's local folder) and carried with it, for FTP and SFTP.
struct SavedFilesDestination {
    std::string queueFolder;                 // the folder the queue's job names, relative to Documents; "" none
    std::optional<std::string> localFolder;  // the browser's local folder (currentLocalFolder) when asked
};

// Does a download go into Saved Files? One that is only downloaded does; one that is opened
// does too while "AutoSaveAllDownloads" is on (unset reads as its registered default, on).
bool downloadGoesToSavedFiles(bool opened);

// Where a download of fileName (its name on the device) from remoteFolder on server lands in
// Saved Files: the queue's folder when its job names one, else the folder of the
// "DefaultDownloadFolder" choice. The folders on the way are made. "" when the name or a
// folder would lead outside Documents.
std::string savedFilesPathForDownload(const SavedFilesDestination& destination, const std::string& server,
                                      const std::string& fileName, const std::string& remoteFolder);
// The name a folder download's root takes below localFolder (a folder string as above): the
// server folder's own, or when that is a name the application keeps in Documents the folder
// beside it (HeldLocalFiles::unheldFolderPath).
std::string folderDownloadRootName(const std::string& localFolder, const std::string& rootName);
// Where a folder download of rootName lands, read on the main thread (which owns the browser's
// local folder) when the queue starts its job: below the job's folder, else the Saved Files
// folder shown last, else Files; its root named by folderDownloadRootName.
struct FolderDownloadPlace {
    std::string localFolder;
    std::string rootName;
};
FolderDownloadPlace folderDownloadPlace(const std::string& jobFolder, const std::string& rootName);

// Why a download has no place in Saved Files when that answers "": the reason the person reads.
std::string refusedDownloadTargetText();

// The hidden name beside its target that a download writes until the file is whole; the only
// file a queued job's partial-file record may remove.
std::string partialFileName(const std::string& targetName);
// Is name such a partial file's name (of whatever target)?
bool isPartialFileName(const std::string& name);

// The name in the temporary folder that the queue's job `key` downloads fileName (its name on the
// device) under: its own, so that no other download, job or editor writes what it resumes.
std::string queueDownloadTempName(int key, const std::string& fileName);

}  // namespace tw
