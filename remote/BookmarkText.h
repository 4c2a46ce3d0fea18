#pragma once

#include <string_view>
#include <vector>

#include "remote/BookmarkNode.h"

namespace tw {

// The bookmarks of a bookmark text file, one per usable line in file order: lines split at LF,
// trimmed, fields split at "|", else ",", else TAB; comment lines ("//") and lines of fewer than
// four fields skipped; name, server, user, password, web address ("" when absent), protocol
// ("ftp" when absent or empty). With clear passwords ("bookmarks-p.txt") each password is trimmed and
// scrambled. Values are never unescaped: a separator inside one splits it.
std::vector<BookmarkNodePtr> parseBookmarkText(std::string_view text, bool plainPasswords);

}  // namespace tw
