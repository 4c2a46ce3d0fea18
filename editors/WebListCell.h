#pragma once

#include <memory>
#include <string>

#include "platform/graphics/UIImage.h"
#include "platform/ui/UITableViewCell.h"

namespace tw {

// The rows of the web bookmark list and of the history suggestions: 66 points high, their
// parts found by tag: 1 the icon at (10, 10, 24, 24), scaled to fill; 2 the title at
// (40, 0, 260, 32), bold 16 shrinking to 12, black; 3 the address at (40, 26, 260, 12), 11, grey;
// with a folder label, 4 the folder name at (40, 0, 260, 44), 18 shrinking to 12, black. Every
// label wraps by words and turns white when the row is highlighted.
enum WebListCellTag { kWebListIcon = 1, kWebListTitle = 2, kWebListAddress = 3, kWebListFolder = 4 };
inline constexpr double kWebListRowHeight = 66;

platform::UITableViewCellPtr makeWebListCell(const std::string& reuseIdentifier, bool folderLabel);

// The colour icon stored for the host ("icon-%@"), else the plain bookmark image.
std::shared_ptr<platform::UIImage> storedSiteIcon(const std::string& host);

}  // namespace tw
