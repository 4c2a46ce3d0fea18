#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>

namespace tw {

// The folder page's template files, read once and read again when a file's modification or
// change time, size or inode differs from what was read: templates are the user's to edit, and
// an edited one shows at the next request. One stat per file and request instead of a read.
class WebServerTemplates {
public:
    // The file's text; "" when it is missing, not a regular file, a link leading out of
    // Documents or unreadable.
    const std::string& text(const std::filesystem::path& file);
    bool exists(const std::filesystem::path& file);  // anything by that name, unless it leads out

private:
    struct Entry {
        bool exists = false;   // anything by that name
        bool present = false;  // a regular file, read
        timespec modified{};
        timespec changed{};
        off_t size = -1;
        ino_t inode = 0;
        std::string text;
    };
    const Entry& current(const std::filesystem::path& file);

    std::map<std::string, Entry> entries_;
};

}  // namespace tw
