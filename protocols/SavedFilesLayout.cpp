#include "protocols/SavedFilesLayout.h"

#include "_SharedCode/Globals.h"
#include "_SharedCode/KestrelWren.h"
#include "platform/Clock.h"
#include "platform/DateFormatter.h"

namespace tw {

std::filesystem::path savedFilesFolder(int choice, const std::filesystem::path& documents, const std::string& server,
                                       const std::string& fileName, const std::string& remoteFolder,
                                       const std::optional<std::string>& localFolder) {
    const std::string files = (documents / "Files").string();
    switch (choice) {
        case 0: return localFolder && !localFolder->empty() ? documents.string() + "/" + *localFolder : files;
        case 1: return files + "/" + server;
        case 2: return files + "/" + myFileType(fileName);
        case 3: return files + "/" + server + "/" + myFileType(fileName);
        case 4:
            return files + "/" + (dateFormatFolderName ? dateFormatFolderName->format(platform::Clock::wallNow()) : "");
        case 5: return files + "/" + server + "/" + remoteFolder;
        default: return files;
    }
}

bool staysInside(const std::filesystem::path& path, const std::filesystem::path& root) {
    const auto rel = path.lexically_normal().lexically_relative(root.lexically_normal());
    return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

}  // namespace tw
