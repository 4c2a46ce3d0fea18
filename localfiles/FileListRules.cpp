/*
 * Holds the decisions behind a local file list: which button a file gets, how large a file may be
 * edited, and how entries are filtered, sorted and titled in the sort menu. The order lives in a
 * small sort value that the caller keeps: sortByDataColumn changes it, filterAndSort applies it
 * and sortMenuTitle describes its next change. Nothing else is remembered between calls.
 */
#include "localfiles/FileListRules.h"

#include <algorithm>
#include <cstdlib>

#include "_SharedCode/KestrelWren.h"
#include "platform/Localize.h"

namespace tw {

namespace {

// File type codes of DirItemInfo.
constexpr int kPicture = 1, kAudio = 2, kDiscImage = 4, kVideo = 5, kProgram = 6, kDocument = 8, kZip = 9, kTar = 10;

// Replaces the first placeholder only. An empty value just removes it, and a format without one
// comes back unchanged.
std::string fillIn(std::string format, const std::string& value) {
    if (auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, value);
    return format;
}

}  // namespace

// The tests run from the largest limit down, so a tablet gets 1048576 whatever its system or
// speed.
int64_t editSizeLimit(bool tablet, bool retina, bool atLeast32, bool fasterDevice) {
    if (retina || tablet) return 1048576;
    if (atLeast32 && fasterDevice) return 524288;
    return 262144;
}

// strtoll stops at the first character that is no digit and caps a number too large at the 64-bit
// maximum. Negative values become 0.
int64_t entrySizeValue(const DirItemInfo& item) {
    if (item.size.empty()) return 0;
    char* end = nullptr;
    const long long value = std::strtoll(item.size.c_str(), &end, 10);
    return value > 0 ? static_cast<int64_t>(value) : 0;
}

// The Documents view test must come before the two archive tests, or archives there would get
// UnZip or UnTar. The size is looked at last, for types no earlier line has settled.
EditButtonKind savedFileButtonKind(const DirItemInfo& item, bool documentsView, int64_t editLimit) {
    if (item.isDirectory || !item.name()) return EditButtonKind::None;
    const int type = item.fileType();
    if ((type == kZip || type == kTar) && documentsView) return EditButtonKind::None;
    if (type == kZip) return EditButtonKind::UnZip;
    if (type == kTar) return EditButtonKind::UnTar;
    if (type == kProgram || type == kDiscImage) return EditButtonKind::None;
    if (type == kAudio || type == kVideo) return EditButtonKind::Play;
    if (type == kPicture || type == kDocument) return EditButtonKind::View;
    if (entrySizeValue(item) > editLimit) return EditButtonKind::View;
    return EditButtonKind::Edit;
}

bool opensInMediaPlayer(const std::string& name) {
    return myContains(".mpg.mpeg.mp4.m4v.avi.mov.qt.3gp.flc..mp3.m4a.wav.aac.", "." + myFileType(name) + ".");
}

std::string editButtonTipText(EditButtonKind kind) {
    switch (kind) {
        case EditButtonKind::View: return L("Tap to View File");
        case EditButtonKind::Play: return L("Tap to Play File");
        case EditButtonKind::UnZip:
        case EditButtonKind::UnTar: return L("Tap to UnZip File");
        default: return L("Tap to Edit File");
    }
}

// From name ascending, choosing 2 gives date descending, choosing 2 again gives date ascending,
// and then choosing 1 gives size ascending.
void FileListSort::sortByDataColumn(int c) {
    if (c == -1) {
        if (column == -1) {
            column = 0;
            descending = true;
        }
        return;
    }
    if (c == column) descending = !descending;
    else descending = c == 2;
    column = c;
}

// The sort is stable, so entries that compare equal keep their listing order. Descending orders
// use comparisons of their own instead of a reversed result, since reversing would also move the
// folders to the end.
DirItemList filterAndSort(const DirItemList& everything, const std::string& search, const FileListSort& sort) {
    DirItemList shown = subarrayWithCompareString(everything, search);
    auto by = [&](auto compare) {
        std::stable_sort(shown.begin(), shown.end(),
                         [&](const DirItemPtr& a, const DirItemPtr& b) { return compare(*a, *b) < 0; });
    };
    switch (sort.column) {
        case 2:
            if (sort.descending) by([](const DirItemInfo& a, const DirItemInfo& b) { return a.compareByDateDescending(b); });
            else by([](const DirItemInfo& a, const DirItemInfo& b) { return a.compareByDate(b); });
            break;
        case 1:
            if (sort.descending) by([](const DirItemInfo& a, const DirItemInfo& b) { return a.compareBySizeDescending(b); });
            else by([](const DirItemInfo& a, const DirItemInfo& b) { return a.compareBySize(b); });
            break;
        case 0:
            if (sort.descending) by([](const DirItemInfo& a, const DirItemInfo& b) { return a.compareByNameDescending(b); });
            else by([](const DirItemInfo& a, const DirItemInfo& b) { return a.compareByName(b); });
            break;
        // An unknown column ignores the descending flag.
        default: by([](const DirItemInfo& a, const DirItemInfo& b) { return a.compareByName(b); });
    }
    return shown;
}

// The suffix shows the order the next tap gives, not the present one: with dates newest first,
// descending is true, index 1 is taken and the title ends in "(Old → New)". Other columns get no
// suffix.
std::string sortMenuTitle(int entryColumn, const FileListSort& sort) {
    static const char* const kTitles[] = {"Sort by Name%@", "Sort by Size%@", "Sort by Date%@"};
    static const char* const kNext[][2] = {{" (c,b,a)", " (a,b,c)"}, {" (3,2,1)", " (1,2,3)"}, {" (New → Old)", " (Old → New)"}};
    // Must stay ahead of the lookups, which index both tables with entryColumn.
    if (entryColumn < 0 || entryColumn > 2) return {};
    const std::string suffix = entryColumn == sort.column ? L(kNext[entryColumn][sort.descending ? 1 : 0]) : "";
    return fillIn(L(kTitles[entryColumn]), suffix);
}

}  // namespace tw
