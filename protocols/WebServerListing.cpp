/*
 * Turns one folder on disk into the rows of a web listing page, sorted by name. Each entry is
 * first gathered as a DirItemInfo, which supplies the ordering and the image name, and is then
 * flattened into a row.
 */
#include "protocols/WebServerListing.h"

#include <algorithm>

#include "_SharedCode/KestrelWren.h"
#include "protocols/DirItemInfo.h"

namespace fs = std::filesystem;

namespace tw {

std::vector<webpage::Row> webServerListingRows(const fs::path& folder) {
    std::vector<DirItemInfo> items;
    std::error_code ec;
    // An error ends the loop without being reported: an unreadable folder gives no rows, and a
    // failure midway keeps the entries already read.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        DirItemInfo item;
        item.setName(it->path().filename().string());
        std::error_code attr;
        auto status = it->symlink_status(attr);
        item.isLink = fs::is_symlink(status);
        // The status does not follow links, so a link counts as a folder whatever it points at,
        // and its size stays 0.
        item.isDirectory = fs::is_directory(status) || item.isLink;
        int64_t bytes = fs::is_regular_file(status) ? static_cast<int64_t>(it->file_size(attr)) : 0;
        if (attr) bytes = 0;
        item.size = std::to_string(bytes);
        auto written = it->last_write_time(attr);
        if (!attr) item.date = std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(written));
        items.push_back(std::move(item));
    }
    std::sort(items.begin(), items.end(), [](const DirItemInfo& a, const DirItemInfo& b) { return a.compareByName(b) < 0; });
    std::vector<webpage::Row> rows;
    rows.reserve(items.size());
    for (const auto& item : items)
        rows.push_back({item.name().value_or(""), item.isDirectory, item.imageNameForType(),
                        myFileSize(static_cast<double>(std::stoll(item.size)))});
    return rows;
}

}  // namespace tw
