#include "editors/DocumentViewerRules.h"

#include <algorithm>

#include "_SharedCode/KestrelWren.h"
#include "platform/web/WebAddress.h"

namespace tw {

std::string viewerTypeProbe(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    // A bare name ("jpg") has no type, whatever the name says.
    if (name.find('.') == std::string::npos) return "..";
    return "." + myFileType(name) + ".";
}

bool viewerTypeIn(const std::string& path, const char* list) {
    const std::string probe = viewerTypeProbe(path);
    // ".." would match the lists' group separators.
    return probe != ".." && myContains(list, probe);
}

bool viewerUsesMyScroller(const std::string& path) {
    return !viewerTypeIn(path, kViewerPdfTypes) && !viewerTypeIn(path, kViewerPictureTypes);
}

ViewerNote viewerNoteFor(std::int64_t size, const std::string& path, bool hideSaveButton, bool bigFileShown,
                         bool saveTipShown) {
    if (size > kViewerBigFileBytes) return bigFileShown ? ViewerNote::None : ViewerNote::BigFile;
    if (viewerTypeIn(path, kViewerPictureTypes) && !hideSaveButton && !saveTipShown) return ViewerNote::SaveTip;
    return ViewerNote::None;
}

AlbumSize albumSaveSize(std::int64_t width, std::int64_t height, bool fasterDevice) {
    AlbumSize same{width, height, false};
    if ((width <= 800 && height <= 800) || fasterDevice) return same;
    const std::int64_t divisor = std::min(width / 640, height / 640);
    if (divisor < 1) return same;
    return {width / divisor, height / divisor, true};
}

bool hostLoadsInPlace(const std::string& host, std::span<const char* const> endings) {
    std::string h = platform::asciiLower(host);
    if (!h.empty() && h.back() == '.') h.pop_back();
    if (h.empty()) return false;
    for (const char* ending : endings) {
        const std::string e = platform::asciiLower(ending);
        if (e.empty()) continue;
        if (h == e) return true;
        if (h.size() > e.size() && h.ends_with(e) && h[h.size() - e.size() - 1] == '.') return true;
    }
    return false;
}

bool viewerDeletesOnClose(bool editingSavedFile, bool cleanupWhenDone) { return !editingSavedFile || cleanupWhenDone; }


}  // namespace tw
