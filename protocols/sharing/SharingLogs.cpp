/*
 * Opens the log folder once and keeps it as a door; look-ups and appends then go through it by log
 * name, and each append opens and closes its own descriptor.
 */
#include "protocols/sharing/SharingLogs.h"

#include "platform/FileIO.h"
#include "platform/Sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

std::optional<SharingLogs> SharingLogs::open() {
    const platform::DocumentsDoor documents = platform::DocumentsDoor::documents();
    std::filesystem::path folder = platform::Sandbox::savedFiles() / "Logs";
    // The folder held: a line's look-up and open resolve beneath it, not from the top each time.
    std::error_code ec;
    platform::DocumentsDoor held = documents.folder(folder, ec);
    // Only a missing folder is made and then opened again; other errors give nothing.
    if (ec == std::errc::no_such_file_or_directory) {
        if (documents.makeFolders(folder)) return std::nullopt;
        held = documents.folder(folder, ec);
    }
    if (ec) return std::nullopt;
    return SharingLogs(std::move(held), std::move(folder));
}

bool SharingLogs::missing(const std::string& name) const {
    struct stat st {};
    return door_.stat(folder_ / name, st) == std::errc::no_such_file_or_directory;
}

bool SharingLogs::append(const std::string& name, const std::string& line) const {
    std::error_code ec;
    platform::UniqueFd fd = door_.openForWriting(folder_ / name, O_WRONLY | O_APPEND | O_CREAT, 0644, ec);
    if (!fd) return false;
    const bool written = platform::writeAll(fd.get(), line);
    // close stands first so it runs even after a failed write; release keeps UniqueFd from closing
    // the descriptor twice.
    return ::close(fd.release()) == 0 && written;
}

}  // namespace tw
