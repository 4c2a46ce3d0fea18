/*
 * Reads file sizes and dates, narrows permissions, deletes temporary copies and parses property
 * lists. Failures are reported through the return value or dropped, not thrown as file system
 * errors.
 */
#include "_SharedCode/KestrelWrenFiles.h"

#include "_SharedCode/Hardware.h"
#include "platform/PathInside.h"
#include "platform/Sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <string>

namespace tw {

int64_t sizeOfFileAtPath(const std::filesystem::path& path) {
    struct stat st {};
    // An empty file and a failed stat both give 0, so the result can't tell them apart.
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}

std::optional<std::chrono::system_clock::time_point> dateOfFileAtPath(const std::filesystem::path& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return std::nullopt;
    // The kernel sets the mask bit when it filled in the creation time; without it stx_btime means
    // nothing.
    const struct statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(t.tv_sec) +
                                                                        std::chrono::nanoseconds(t.tv_nsec)));
}

void protectFile(const std::filesystem::path& path) {
    if (!osVersionIsAtLeast(4.0f)) return;
    std::error_code ec;
    // Removing bits leaves the owner's as they were: 0644 becomes 0600.
    std::filesystem::permissions(path, std::filesystem::perms::group_all | std::filesystem::perms::others_all,
                                 std::filesystem::perm_options::remove, ec);
}

std::optional<platform::StringDictionary> dictionaryWithData(std::string_view data) {
    return platform::parseStringPlist(std::string(data));
}

bool deleteTemporaryCopy(const std::string& path) {
    if (path.empty()) return false;
    if (!platform::pathIsInside(platform::Sandbox::tmp(), path)) return false;
    std::error_code ec;
    // False also when the file was already gone.
    return std::filesystem::remove(path, ec);
}

}  // namespace tw
