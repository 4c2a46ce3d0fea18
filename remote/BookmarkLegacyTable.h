#pragma once

#include <cstdint>

#include "remote/BookmarkNode.h"

struct sqlite3;

namespace tw {

// Folders of the legacy table deeper than this are not made: their bookmarks go into the deepest
// folder kept. The tree is walked by recursion elsewhere (sorting, storing), so its depth stays small.
constexpr int kLegacyFolderDepth = 32;

struct LegacyBookmarks {
    BookmarkListPtr list = std::make_shared<BookmarkList>();
    int foldersLeftOut = 0;  // folders below the depth limit, their bookmarks lifted up
};

// The legacy table's nodes below the parent key (0: the top), read in one query and walked
// without recursion. A folder row that is its own ancestor stays empty. Nothing when db is null
// or the table cannot be read.
LegacyBookmarks importLegacyBookmarkTable(sqlite3* db, int64_t parent);

}  // namespace tw
