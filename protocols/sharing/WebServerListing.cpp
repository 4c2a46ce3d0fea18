#include "protocols/sharing/WebServerListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "_SharedCode/KestrelWren.h"
#include "protocols/DirItemInfo.h"

namespace fs = std::filesystem;

namespace tw {

std::vector<webpage::Row> webServerListingRows(const fs::path& folder) {
    // Only what a row shows, and each name's sort key made once rather than at every comparison;
    // the order is compareByName's.
    struct Entry {
        std::string name;
        bool isFolder = false;
        int64_t bytes = 0;
        std::string sortKey;
    };
    std::vector<Entry> entries;
    if (DIR* dir = ::opendir(folder.c_str())) {
        // One lstat per entry: pages of a few hundred entries are common.
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            struct stat st {};
            bool known = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
            Entry e;
            e.name = entry->d_name;
            e.isFolder = known && (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode));
            e.bytes = known && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
            e.sortKey = nameSortKey(e.name);
            entries.push_back(std::move(e));
        }
        ::closedir(dir);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.isFolder != b.isFolder) return a.isFolder;
        if (a.sortKey != b.sortKey) return a.sortKey < b.sortKey;
        return a.name < b.name;  // names equal but for case: one order every time
    });
    std::vector<webpage::Row> rows;
    rows.reserve(entries.size());
    for (auto& e : entries) {
        std::string icon = DirItemInfo::imageNameForName(e.name);
        rows.push_back({std::move(e.name), e.isFolder, std::move(icon), myFileSize(static_cast<double>(e.bytes))});
    }
    return rows;
}

}  // namespace tw
