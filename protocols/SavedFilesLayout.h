#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tw {

// The Saved Files folder a download goes to under the "DefaultDownloadFolder" choice: 0 the
// browser's local folder (else Files), 1 Files/server, 2 Files/type, 3 Files/server/type, 4
// Files/today, 5 Files/server/remote folder, anything else Files. Not yet checked to stay
// inside Documents: the caller does that, since server names take part.
std::filesystem::path savedFilesFolder(int choice, const std::filesystem::path& documents, const std::string& server,
                                       const std::string& fileName, const std::string& remoteFolder,
                                       const std::optional<std::string>& localFolder);

// Is path at or below root, judged on the lexically normal forms? Server names and settings take
// part in local paths: "..", however placed, must not lead out.
bool staysInside(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace tw
