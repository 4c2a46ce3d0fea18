/*
 * Reads one folder from the disk into list entries, protecting key files during the same pass.
 * listSavedFilesFolder walks the directory once; for each name it takes the attributes, applies
 * the protection, drops names the Documents view hides, and only then builds the entry. The suffix
 * test is shared with isProtectedKeyItem, so both recognise key files by the same endings.
 */
#include "localfiles/SavedFilesListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>

#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/KestrelWrenFiles.h"

namespace tw {

namespace {

bool endsWith(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    // The length test comes first: without it the subtraction would wrap for a name shorter than
    // the suffix, and compare would throw.
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

DirItemInfo::Date modificationDate(const struct stat& st) {
    return DirItemInfo::Date(std::chrono::duration_cast<DirItemInfo::Date::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

bool hiddenInDocumentsView(const std::string& name) { return HeldLocalFiles::isKeptName(name); }

namespace {

bool hasKeySuffix(const std::string& name) {
    for (const char* suffix : {".ppk", ".dsa", ".rsa", ".pem"})
        if (endsWith(name, suffix)) return true;
    return false;
}

}  // namespace

bool isProtectedKeyItem(const std::string& folderPath, const std::string& name) {
    return myContains(folderPath, "PrivateKeys") || hasKeySuffix(name);
}

std::string permissionText(unsigned mode, bool folderLike) {
    std::string text(10, '-');
    if (folderLike) text[0] = 'd';
    static const char kLetters[] = "rwx";
    // Bit 0 is the owner's read bit (0400) and bit 8 the others' execute bit (0001), each landing
    // one place right of the type letter: 0640 gives "-rw-r-----", and 0755 for a folder
    // "drwxr-xr-x".
    for (int bit = 0; bit < 9; ++bit)
        if (mode & (0400u >> bit)) text[static_cast<std::size_t>(bit) + 1] = kLetters[bit % 3];
    return text;
}

DirItemList listSavedFilesFolder(const std::filesystem::path& folder, bool documentsView,
                                 const LocalPathSuffixes& inProgress) {
    DirItemList items;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return items;
    const int fd = ::dirfd(dir);
    const std::string path = folder.string();
    const bool protectAll = myContains(path, "PrivateKeys");
    std::string full = path + "/";
    const std::size_t base = full.size();
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // Examines the entry itself, not a link's target. A failure, such as a file removed since
        // readdir named it, still gives an entry, with placeholder attributes.
        const bool known = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        full.resize(base);
        full += name;
        // Through a link the protection would reach whatever it points at: links are left alone.
        const bool protect = known && !S_ISLNK(st.st_mode) && (protectAll || hasKeySuffix(name));
        if (protect) {
            protectFile(full);
            ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW);  // the bits just changed
        }
        // Must stay below the protection step: a hidden key file is still protected although it
        // gets no row.
        if (documentsView && hiddenInDocumentsView(name)) continue;
        auto item = std::make_shared<DirItemInfo>();
        item->setName(name);
        if (known) {
            const bool folderLike = S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode);
            item->isDirectory = folderLike;
            item->isLink = S_ISLNK(st.st_mode);
            item->size = std::to_string(static_cast<unsigned long long>(st.st_size));
            item->date = modificationDate(st);
            item->attrib = permissionText(st.st_mode, folderLike);
        } else {
            item->size = "0";
            item->attrib = "----------";
        }
        item->inProgress = !inProgress.empty() && inProgress.matches(full);
        items.push_back(std::move(item));
    }
    ::closedir(dir);
    return items;
}

}  // namespace tw
