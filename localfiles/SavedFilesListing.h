#pragma once

#include <filesystem>
#include <string>

#include "protocols/DirItemInfo.h"
#include "remote/LocalPathSuffixes.h"

namespace tw {

// The application's own items in Documents (and the database's journal files), which the
// Documents view hides (exact names).
bool hiddenInDocumentsView(const std::string& name);

// Does listing put this item under owner-only protection? Items of a folder whose path
// contains "PrivateKeys" (any case) and key files by their (case-sensitive) suffix.
bool isProtectedKeyItem(const std::string& folderPath, const std::string& name);

// "d" for a folder or link, "-" otherwise, then rwx for the nine permission bits.
std::string permissionText(unsigned mode, bool folderLike);

// Lists one folder into entries in the platform's order: names, sizes ("%llu"), modification
// dates, links as folders, the permission text, and the in-transfer mark from the queue's
// paths. Key files are protected on the way (hidden ones too). An unreadable folder lists empty;
// an item without attributes shows size "0", no date and "----------".
DirItemList listSavedFilesFolder(const std::filesystem::path& folder, bool documentsView,
                                 const LocalPathSuffixes& inProgress);

}  // namespace tw
