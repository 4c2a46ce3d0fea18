#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocols/ftp/FTPEngineStates.h"

namespace tw {

// What the command of a state is made from: the engine's fields at the moment it sends.
struct FTPCommandInputs {
    FTPTask task = FTPTask::Idle;
    std::string argument;  // the folder of CWD
    std::string loginUser;
    std::string loginPass;
    std::string anonymousPassword = "webvisitor@";
    std::string fileToUpload;
    std::string fileToDownload;
    bool useRenames = false;
    bool skipRenames = false;
    std::string deleteFilename;
    bool toDeleteIsFolder = false;
    std::string cwd;
    std::string renameFrom;
    std::string renameTo;
    std::string makeDirectoryName;
    std::string chmodFilename;
    std::string chmodTo;
    std::string rawCommand;
    int64_t fileDownloadSize = 0;
    int64_t resumeDownloadAt = 0;
    int64_t resumeUploadAt = 0;
    bool showHiddenFiles = false;
    std::string portAddress;  // "h1,h2,h3,h4" of the control connection's local address
    uint16_t portNumber = 0;
};

// A built command, or the reason nothing may be sent.
struct FTPCommand {
    std::string line;  // with CR LF; empty when the state builds no command
    FTPState state = FTPState::Start;  // the state after building (AUTH, USER, AUTH SSL and RNFR move it on)
    bool refused = false;  // an argument carried CR, LF or NUL
    bool isPassword = false;
};

// The command set of the client engine: the state selects the command line.
class FTPCommandTable {
public:
    static FTPCommand build(FTPState state, const FTPCommandInputs& in);
    // The temporary and backup names of an upload: "report.upload.txt", "report.old.txt".
    static std::string uploadName(const std::string& file);
    static std::string backupName(const std::string& file);
    // A raw command's first line only.
    static std::string firstLine(const std::string& text);
    static bool isSafeArgument(const std::string& text);
    static bool isAnonymous(const std::string& user);
};

}  // namespace tw
