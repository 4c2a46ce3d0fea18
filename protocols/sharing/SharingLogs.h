#pragma once

#include "platform/DocumentsDoor.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace tw {

// The sharing servers' logs in Saved Files/Logs ("ftp_log", "access_log", "error_log"), reached
// through the Documents door as every other writer into Saved Files: the folder is made there,
// and a log is a plain file beneath it, made when missing. A link leading out (to a file, a
// missing name or a folder) or anything that is not a plain file, a named pipe among them, is
// never written, and no open waits.
class SharingLogs {
public:
    // The folder, made when missing; nothing when it cannot be used (a link leading out).
    static std::optional<SharingLogs> open();
    // Nothing at all by that name (a link counts as what it leads to).
    bool missing(const std::string& name) const;
    // Appends the line ("" only makes the log); false, the line dropped, when it cannot be written.
    bool append(const std::string& name, const std::string& line) const;

private:
    SharingLogs(platform::DocumentsDoor door, std::filesystem::path folder)
        : door_(std::move(door)), folder_(std::move(folder)) {}
    platform::DocumentsDoor door_;
    std::filesystem::path folder_;
};

}  // namespace tw
