#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "_SharedCode/TransferQueueServices.h"

namespace tw {

// The transfer queue's rules about jobs that need no database, connection or screen.

// 3 and 10 are twins, and so are 31 and 32; every other code is its own twin.
TransferAction twinAction(TransferAction action);
// What an FTP action becomes when the job is for an SFTP connection.
TransferAction sftpAction(TransferAction action);
// The upload that is sent whatever the server holds: 10 becomes 3 and 32 becomes 31.
TransferAction alwaysSentUpload(TransferAction action);
bool isDownloadAction(TransferAction action);  // 2, 30 and the web's 20
bool isUploadAction(TransferAction action);    // 3, 10, 31, 32
bool isSFTPJob(TransferAction action, const std::string& protocol);
// The actions the runner knows how to start.
bool isKnownAction(TransferAction action);
inline int actionCode(TransferAction action) { return static_cast<int>(action); }

// A job's remote side as the add operations receive it, before it is stored.
struct BatchJobAddress {
    TransferAction action = TransferAction::Download;
    std::string filename;
    std::string path;
    std::string server;
    int port = 0;
    std::string user;
    std::string password;
    std::string localpath;
    unsigned long nameEncoding = 0;  // as BatchItem's
};

// An "ftp://" address given as a web job becomes an FTP download: host, port, user, password,
// folder and file from the address (percent-decoded), port 21 when it names none; the local path
// loses a last component equal to the file name. Then "host:port" is split for every non-web job,
// and a folder ending in ":port" loses that suffix. None when an ftp:// address names no file.
std::optional<BatchJobAddress> normaliseJobAddress(BatchJobAddress job);

// A local path below Documents is stored relative to it, beginning with "/".
std::string stripDocumentsPrefix(const std::string& localpath, const std::filesystem::path& documents);

// The folders a job's local side may be in.
struct BatchLocalRoots {
    std::filesystem::path documents;
    std::filesystem::path tmp;
    std::filesystem::path cloud;  // the Cloud Files store; empty without one
};
// Documents, the temporary folder and the Cloud Files store of the running application.
BatchLocalRoots currentLocalRoots();

// The one place that says which local file an upload sends or a web download writes: absolute
// paths only inside the temporary folder (or, for uploads, the Cloud Files store), everything else
// below Documents; none for a path that would leave them.
std::optional<std::filesystem::path> uploadSourceFile(const std::string& localpath, const BatchLocalRoots& roots);
std::optional<std::filesystem::path> webDownloadFile(const std::string& localpath, const BatchLocalRoots& roots);
// The Saved Files folder an SFTP download is told to use: the Documents-relative form it takes
// ("/Files/..."), or "" to let it choose by the settings.
std::string sftpDownloadFolderArgument(const std::filesystem::path& folder, const BatchLocalRoots& roots);

// The partial file a queued FTP download writes and resumes in the temporary folder, a name of
// its job's own; none for a job whose name gives no local file.
std::optional<std::filesystem::path> queueDownloadPartFile(int key, const std::string& filename,
                                                           const std::filesystem::path& tmp);

// Removes file when it resolves to a regular file inside root; the one check every clean-up of a
// job's local file goes through.
void removeFileInside(const std::filesystem::path& root, const std::string& file);

// The file a stored partial-file text may stand for: only the hidden name the download's own rule
// gives its target (targetName; any target's when none, for the engine's own report) inside
// Documents. The text is Documents-relative, or absolute below Documents as older rows hold it.
// None for anything else.
std::optional<std::filesystem::path> jobPartialFile(const std::string& stored,
                                                    const std::optional<std::string>& targetName,
                                                    const std::filesystem::path& documents);
// Removes that file through the Documents door when it is a regular file; anything else the text
// names is left alone and logged.
void removeJobPartialFile(const std::string& stored, const std::optional<std::string>& targetName,
                          const std::filesystem::path& documents);

// Where a finished archive is unpacked: ".zip" into a folder named like the file without its
// last extension, the tar family beside the file; none for anything else.
enum class ArchiveKind { none, zip, tar };
ArchiveKind archiveKindOf(const std::string& filename);

}  // namespace tw
