/*
 * Holds the file browser's small decisions: which button an entry offers, how large a file may be
 * opened whole, which names are accepted and how sort titles read. Most are plain functions of
 * their arguments. makePrivateTempFolder and writeFileAtomically touch the disk and report failure
 * by their result, while localPathInFolder and sameRemoteFolder only work on the text of paths.
 */
#include "remote/BrowserRules.h"

#include <stdlib.h>

#include <charconv>
#include <filesystem>
#include <fstream>

#include "_SharedCode/Globals.h"
#include "_SharedCode/SettingsKeys.h"
#include "platform/Localize.h"

namespace tw {

namespace {

// These are compared with what DirItemInfo::fileType() returns, so they cannot be renumbered here
// alone.
enum FileType : int32_t {
    kPicture = 1, kAudio = 2, kDiscImage = 4, kVideo = 5, kProgram = 6, kDocument = 8, kZip = 9, kTar = 10
};

}  // namespace

int64_t entrySize(const DirItemInfo& item) {
    int64_t size = 0;
    const std::string& text = item.size;
    // Reads the leading digits and ignores what follows: "123 KB" gives 123. Empty text, a leading
    // space, a negative number or an overflow all end as 0.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
    return ec == std::errc() && size > 0 ? size : 0;
}

FileButton fileButtonFor(const DirItemInfo& item, bool sftp, bool anonymousLogin) {
    if (item.isDirectory) return FileButton::None;
    const int32_t type = item.fileType();
    if (type == kAudio || type == kVideo) return FileButton::Play;
    if (type == kPicture || type == kDocument) return FileButton::View;
    // The order of the tests matters. Pictures and documents have been answered already whatever
    // their size, while a zip of 300000 bytes stops here and offers View, not UnZip. A file of
    // exactly 261120 bytes, or of unknown size (0), passes on.
    if (entrySize(item) > kEditableSizeLimit) return FileButton::View;
    if (type == kZip) return FileButton::UnZip;
    if (type == kTar) return FileButton::UnTar;
    if (type == kDiscImage || type == kProgram) return FileButton::None;
    return !sftp && anonymousLogin ? FileButton::View : FileButton::Edit;
}

std::optional<int64_t> openSizeLimit(const DirItemInfo& item, bool tablet, bool retina, bool fasterDevice) {
    const int32_t type = item.fileType();
    if (type == kPicture || type == kAudio || type == kVideo || type == kDocument) return std::nullopt;
    if (retina || tablet) return 1048576;
    return fasterDevice ? 524288 : 262144;
}

bool acceptableEntryName(const std::string& name) {
    // "." and ".." would name the folder itself or its parent, "/" would reach into another
    // folder, and a NUL would cut the name short in C file calls.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string sortMenuTitle(int column, int currentColumn, bool descending) {
    // Indexed by column without a check, so column must be 0, 1 or 2.
    static const char* const kTitles[] = {"Sort by Name%@", "Sort by Size%@", "Sort by Date%@"};
    std::string suffix;
    if (column == currentColumn) {
        switch (column) {
            case 0: suffix = descending ? " (a,b,c)" : " (c,b,a)"; break;
            case 1: suffix = descending ? " (1,2,3)" : " (3,2,1)"; break;
            case 2: suffix = descending ? L(" (Old → New)") : L(" (New → Old)"); break;
        }
    }
    std::string title = L(kTitles[column]);
    // Example: column 0, current and descending, gives "Sort by Name (a,b,c)"; a column that is
    // not current just loses the mark. Translations must keep "%@", or replace throws.
    title.replace(title.find("%@"), 2, suffix);
    return title;
}

std::optional<std::string> makePrivateTempFolder(const std::string& tempFolder) {
    std::string pattern = (std::filesystem::path(tempFolder) / "upload-XXXXXX").string();
    // mkdtemp writes the chosen letters over the X's, so pattern is the real folder name
    // afterwards.
    if (!mkdtemp(pattern.data())) return std::nullopt;
    return pattern;
}

std::optional<std::string> localPathInFolder(const std::string& folder, const std::string& name) {
    // Also keeps out absolute names: joining a path with one would drop folder altogether.
    if (!acceptableEntryName(name)) return std::nullopt;
    return (std::filesystem::path(folder) / name).string();
}

bool writeFileAtomically(const std::string& path, const std::string& bytes) {
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) return false;
    }
    // The block above has closed the stream before the rename. On either failure the file already
    // at path keeps its old content.
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    return !ec;
}

bool isPseudoEntry(const DirItemInfo& item) { return item.isToiTunes || item.isToPhotoLibrary || item.isToiCloud; }

platform::UserDefaults& browserSettings() {
    return globalUserDefaults ? *globalUserDefaults : platform::UserDefaults::standard();
}

namespace {

std::string remoteFolderKey(const std::string& folder) {
    // "./docs/" becomes "docs/" and then "docs"; an empty folder becomes ".", and "/" stays as it
    // is. The disk is not consulted, so symbolic links are not resolved.
    std::string key = std::filesystem::path(folder).lexically_normal().string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key.empty() ? "." : key;
}

}  // namespace

bool sameRemoteFolder(const std::string& a, const std::string& b) { return remoteFolderKey(a) == remoteFolderKey(b); }

std::string sortKeyForServer(const std::string& server) { return composedSettingsKey(kSortFormatKey, {server}); }

}  // namespace tw
