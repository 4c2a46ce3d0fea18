#pragma once

#include <functional>

#include "platform/ui/UITableView.h"
#include "protocols/DirItemInfo.h"

namespace tw {

// The Saved Files list's rows, made in one place so that the row view can change in one place:
// a reused (or new) cell showing the entry, with its menu button (tag 2) sending its row to
// onMenu; pseudo-folders and entries that hide it get no button.
platform::UITableViewCellPtr makeSavedFileRow(platform::UITableView* table, const DirItemPtr& item, int row,
                                              std::function<void(int row)> onMenu);

// Draws or removes the chosen file's check mark on a row made above.
void setSavedFileRowChecked(platform::UITableViewCell* cell, bool checked);

}  // namespace tw
