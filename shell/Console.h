#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/SharingServers.h"

namespace tw {

// The application at a terminal: runs the launch, then shows the window as text after every
// command (the driver's commands, plus "open FILE|URL" and "quit"), read from a script or from
// standard input. SIGTERM and SIGINT end it the way the platform ends an application.
class Console {
public:
    struct Options {
        std::optional<std::filesystem::path> home;  // default: the platform's default home
        bool tablet = false;
        bool shortPhone = false;  // a phone that is not tall (--device phone-short)
        std::optional<std::filesystem::path> script;
        std::optional<std::string> open;  // a file or link handed over at launch
        bool verbose = false;             // log lines on the terminal too
        std::optional<std::filesystem::path> cloud;  // the iCloud container; default "<home>-cloud"
        std::optional<std::filesystem::path> photos;  // the photo library; default "<home>/PhotoLibrary"
        std::optional<SharingPorts> sharingPorts;  // default: 8080 and 2121
        // Settings stored before the launch ("WebServer=1"), in order.
        std::vector<std::pair<std::string, std::string>> settings;
        // Applications installed beside this one ("tidewater7"): each opens links of its name's
        // scheme and takes the files handed over by "Open In", kept in <home>-open-in.
        std::vector<std::string> installed;
    };

    // The options, or an error text for a usage line.
    static std::optional<Options> parse(const std::vector<std::string>& args, std::string* error);
    static std::string usage();

    // A file handed over is copied into Documents/Inbox first, so the import never moves the
    // user's original; answers the link to hand over, or nothing when the file cannot be read.
    static std::optional<std::string> handOverURL(const std::string& fileOrURL, std::string* error);

    // Where the application's log lines go (never the transfer logs).
    static std::filesystem::path logFileFor(const std::filesystem::path& home);

    // The keychain of a home folder: beside it, so that it outlives a reinstallation.
    static std::filesystem::path keychainFolderFor(const std::filesystem::path& home);

    // The iCloud container of a home folder when none is given: beside it, like the keychain.
    static std::filesystem::path cloudFolderFor(const std::filesystem::path& home);

    // Where the installed applications keep what "Open In" handed them: beside the home.
    static std::filesystem::path openInFolderFor(const std::filesystem::path& home);

    // Runs the application; the exit status.
    static int run(const Options& options);
};

}  // namespace tw
