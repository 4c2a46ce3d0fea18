#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// Where a path named by a sharing client (FTP or HTTP) lands inside the shared folder.
struct SharedPath {
    // The item as named: the folders leading to it resolved through their symbolic links, the
    // last name kept as given, so deleting or renaming a link acts on the link.
    std::filesystem::path entry;
    // The item with every link resolved: what reading, writing or listing reaches.
    std::filesystem::path target;
    // target below the real shared folder, "/"-separated without a leading slash; "" for the root.
    std::string relative;
    bool isRoot() const { return relative.empty(); }
};

// Maps a client path ("/a/b", "a/../b"; always taken from the shared root, so the caller joins
// a relative argument to its current folder first) onto the shared folder. Absent when the path
// holds a control character, climbs above the root, or reaches outside the real shared folder
// through a symbolic link anywhere on the way (a dangling last link included).
std::optional<SharedPath> resolveSharedPath(const std::filesystem::path& root, std::string_view clientPath);
// The same below a root that is already real (canonical), for callers that keep it.
std::optional<SharedPath> resolveSharedPathBelow(const std::filesystem::path& realRoot, std::string_view clientPath);

// True when the text holds a byte below 0x20 or DEL.
bool hasControlCharacters(std::string_view text);

}  // namespace tw
