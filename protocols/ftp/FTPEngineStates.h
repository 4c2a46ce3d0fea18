#pragma once

#include <string>

namespace tw {

// The operation an FTP connection is carrying out (iTask). The numbers show in log lines and
// in the transfer queue's reports: they never change.
enum class FTPTask : int {
    Idle = -1,
    Login = 0,
    Listing = 1,
    Download = 2,
    Upload = 3,
    Rename = 4,
    Delete = 5,
    MakeFolder = 6,
    LoginTLS = 7,  // the control connection is switching to TLS
    Chmod = 8,
    Raw = 9,
    UploadUnlessSameSize = 10,  // a queue upload skipped when the server's file has the local size
};

inline bool isLoginTask(FTPTask task) { return task == FTPTask::Login || task == FTPTask::LoginTLS; }
inline bool isUploadTask(FTPTask task) { return task == FTPTask::Upload || task == FTPTask::UploadUnlessSameSize; }
inline bool isFileTransferTask(FTPTask task) { return task == FTPTask::Download || isUploadTask(task); }
inline bool isFileOperationTask(FTPTask task) {
    return task == FTPTask::Rename || task == FTPTask::Delete || task == FTPTask::MakeFolder ||
           task == FTPTask::Chmod || task == FTPTask::Raw;
}

// The last command sent (iState): it decides how the next reply is read, and the command table
// builds the command of each. The numbers show in log lines: they never change.
enum class FTPState : int {
    Start = 0,          // the welcome is awaited; then AUTH TLS, or USER without TLS
    ImplicitStart = 1,  // TLS from the first byte: USER follows the welcome
    User = 2,
    Pass = 3,
    Utf8 = 4,
    OptsUtf8 = 5,
    Pasv = 10,
    Syst = 11,
    TypeI = 12,
    Cwd = 13,
    Pwd = 15,
    List = 16,
    Retr = 18,
    Stor = 19,
    Delete = 20,                  // DELE, or RMD for a folder
    RenameOldToBackup = 21,       // RNTO name.old.ext: the server's previous file
    RenameFromOld = 22,           // RNFR name: is there a previous file?
    RenameToName = 23,            // RNTO name
    RenameFromUpload = 24,        // RNFR name.upload.ext
    DeleteBackupBefore = 25,      // DELE name.old.ext before the renames
    DeleteBackupAfter = 26,       // DELE name.old.ext once the upload took its name
    DeleteFolderFiles = 27,       // DELE folder/*
    Feat = 30,
    AuthTLS = 32,
    AuthSSLStart = 33,  // AUTH TLS was refused: AUTH SSL next
    AuthSSL = 34,
    Pbsz = 35,
    Prot = 36,
    RenameTo = 37,
    RenameFrom = 38,
    MakeFolder = 39,
    RestTail = 40,                // REST at the last 64 KiB
    ProbeRenames = 41,            // RNFR name.upload.ext: does the server rename at all?
    ProtImplicit = 42,
    Port = 43,
    RenameUploadToName = 45,      // RNTO name, after RNFR name.upload.ext
    RenameFromBackup = 46,
    RenameToUpload = 47,          // RNTO name.upload.ext: the probe's second half
    RenameFromUploadStored = 48,  // RNFR name.upload.ext once it is stored
    Chmod = 50,
    Raw = 51,
    ModeZ = 52,
    RestResume = 53,
    SizeStored = 54,  // SIZE of the name being stored, or of the download
    SizeFinal = 55,   // SIZE of an upload's final name
    SizeBackup = 56,  // SIZE of an upload's backup name: still the one a cut run of the job made?
    MdtmDownload = 57,  // MDTM of a queued download: still the copy its partial file began from?
    Clnt = 60,
    PbszImplicit = 990,
};

// The numbers as log lines print them.
inline std::string toLogText(FTPTask task) { return std::to_string(static_cast<int>(task)); }
inline std::string toLogText(FTPState state) { return std::to_string(static_cast<int>(state)); }

}  // namespace tw
