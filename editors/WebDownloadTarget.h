#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tw {

// A web download's place in Saved Files. Every part taken from the address (host, file name,
// its type) is decoded and made a plain folder or file name first: no "", ".", "..", "/", "\",
// NUL or control characters; what is left empty becomes "download".

// The file name: the last segment of the address's path.
std::string webDownloadFileName(const std::string& url);

// The local path under the "DefaultDownloadFolder" choice (0 the current Saved Files folder or
// Files, 1 Files/host, 2 Files/type, 3 Files/host/type, 4 Files/today, anything else Files),
// folders made where they can be; none only when it would lead outside Documents. A name an open
// editor or a queued upload holds gives the first free name beside it.
std::optional<std::filesystem::path> webDownloadPath(int choice, const std::filesystem::path& documents,
                                                     const std::string& url,
                                                     const std::optional<std::string>& localFolder);

}  // namespace tw
