#include "shell/DownloadCleanup.h"

#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/KestrelWrenFiles.h"
#include "platform/Log.h"
#include "platform/PathInside.h"

namespace tw {

namespace fs = std::filesystem;

DownloadCleanup::DownloadCleanup(std::vector<fs::path> folders, std::vector<std::string> sparedFiles)
    : folders_(std::move(folders)) {
    for (auto& f : sparedFiles)
        if (!f.empty()) sparedFiles_.push_back(fs::path(f).lexically_normal());
}

bool DownloadCleanup::spared(const fs::path& entry) const {
    // A folder entry holding a needed file stays as a whole.
    for (const auto& f : sparedFiles_)
        if (platform::pathIsInside(entry, f, platform::FolderItself::Inside)) return true;
    // The copy an open editor saves into.
    return HeldLocalFiles::hasHold(entry);
}

std::vector<fs::path> DownloadCleanup::run(std::chrono::system_clock::time_point now) const {
    auto cutoff = now - kMaximumAge;
    std::vector<fs::path> removed;
    for (const auto& folder : folders_) {
        std::error_code ec;
        // Another program's link in the folder's place leads to a person's files, or out.
        if (!fs::is_directory(fs::symlink_status(folder, ec))) continue;
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
        for (const auto& entry : entries) {
            if (entry.filename() == kKeptLogName || spared(entry)) continue;
            auto date = dateOfFileAtPath(entry);
            if (!date || *date >= cutoff) continue;
            std::error_code rm;
            if (fs::remove_all(entry, rm) != static_cast<std::uintmax_t>(-1) && !rm) removed.push_back(entry);
        }
    }
    if (!removed.empty()) platform::logLine("Cleanup: removed " + std::to_string(removed.size()) + " old entries");
    return removed;
}

}  // namespace tw
