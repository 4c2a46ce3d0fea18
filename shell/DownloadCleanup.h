#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tw {

// The age clean-up of downloaded and temporary files: entries directly inside the given folders
// whose creation date lies more than a day before now go, except the transfer log and any entry
// that holds a file a queued job still needs. Runs on any thread; errors are ignored.
class DownloadCleanup {
public:
    static constexpr const char* kKeptLogName = "Tidewater.log";
    static constexpr std::chrono::seconds kMaximumAge{86400};

    DownloadCleanup(std::vector<std::filesystem::path> folders, std::vector<std::string> sparedFiles);

    // The entries removed.
    std::vector<std::filesystem::path> run(std::chrono::system_clock::time_point now) const;

private:
    bool spared(const std::filesystem::path& entry) const;

    std::vector<std::filesystem::path> folders_;
    std::vector<std::filesystem::path> sparedFiles_;
};

}  // namespace tw
