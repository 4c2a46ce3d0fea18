#pragma once

#include <cstdint>
#include <string>

#include "protocols/DirItemInfo.h"
#include "remote/BrowserRules.h"

namespace tw {

// The rules the local file lists share (Saved Files; Cloud Files and the photo library keep
// their own lists and texts on top of them).

// The navigation-bar button for the chosen file: the browser's kinds (the numbers are stored).
using EditButtonKind = FileButton;

// Files up to this many bytes open in the text editor: 1 MiB on a Retina display or a tablet;
// 512 KiB on a fast device from system 3.2; else 256 KiB.
int64_t editSizeLimit(bool tablet, bool retina, bool atLeast32, bool fasterDevice);

// The entry's size text read as a 64-bit number; 0 when empty or not a number.
int64_t entrySizeValue(const DirItemInfo& item);

// The button the entry offers in a Saved Files folder (archives none in the Documents view).
EditButtonKind savedFileButtonKind(const DirItemInfo& item, bool documentsView, int64_t editLimit);

// Does View hand the file to the media player rather than the document viewer?
bool opensInMediaPlayer(const std::string& name);

// The one-time hint shown with the first button.
std::string editButtonTipText(EditButtonKind kind);

// Sort columns and the choice of one: the same column toggles the order, a new column starts
// newest first for dates and ascending otherwise; -1 only re-sorts (or, with no column yet,
// takes name descending).
struct FileListSort {
    int column = 0;  // 0 name, 1 size, 2 date; others sort by name ascending
    bool descending = false;
    void sortByDataColumn(int c);
};

// What the list shows: the entries passing the search text, in listing order, then sorted
// (folders first in every order).
DirItemList filterAndSort(const DirItemList& everything, const std::string& search, const FileListSort& sort);

// The sort menu's entry for a column: "Sort by Name%@" with, for the current column, what
// choosing it again gives.
std::string sortMenuTitle(int entryColumn, const FileListSort& sort);

}  // namespace tw
