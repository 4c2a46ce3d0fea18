#include "protocols/sharing/WebServerListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "_SharedCode/KestrelWren.h"
#include "protocols/DirItemInfo.h"

namespace fs = std::filesystem;

namespace tw {

std::vector<webpage::Row> webServerListingRows(const fs::path& folder) {
    std::vector<DirItemInfo> items;
    std::vector<int64_t> sizes;
    if (DIR* dir = ::opendir(folder.c_str())) {
        // One lstat per entry: pages of a few hundred entries are common.
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            struct stat st {};
            bool known = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
            DirItemInfo item;
            item.setName(entry->d_name);
            item.isLink = known && S_ISLNK(st.st_mode);
            item.isDirectory = known && (S_ISDIR(st.st_mode) || item.isLink);
            int64_t bytes = known && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
            item.size = std::to_string(bytes);
            if (known)
                item.date = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
            items.push_back(std::move(item));
            sizes.push_back(bytes);
        }
        ::closedir(dir);
    }
    std::vector<size_t> order(items.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return items[a].compareByName(items[b]) < 0; });
    std::vector<webpage::Row> rows;
    rows.reserve(items.size());
    for (size_t i : order)
        rows.push_back({items[i].name().value_or(""), items[i].isDirectory, items[i].imageNameForType(),
                        myFileSize(static_cast<double>(sizes[i]))});
    return rows;
}

}  // namespace tw
