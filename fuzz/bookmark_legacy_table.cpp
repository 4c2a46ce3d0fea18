// The legacy bookmark table of an old "bookmarks.sql": rows whose parent keys make any shape
// (chains, cycles, rows that are their own parent). The import ends, keeps every bookmark it
// reaches at most once, and makes no folder deeper than its limit.
#include "remote/BookmarkLegacyTable.h"
#include "remote/Database.h"
#include "support/FuzzSupport.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Walks the tree with its own stack instead of recursion, so a very deep import cannot exhaust the
// call stack here. The top list is depth 0 and a folder counts even when empty: a folder inside a
// top-level folder gives 2.
int depthOf(const tw::BookmarkList& list) {
    int deepest = 0;
    std::vector<std::pair<const tw::BookmarkList*, int>> todo{{&list, 0}};
    while (!todo.empty()) {
        auto [at, depth] = todo.back();
        todo.pop_back();
        deepest = std::max(deepest, depth);
        for (const auto& node : *at)
            if (node->isFolder()) todo.push_back({node->folderList().get(), depth + 1});
    }
    return deepest;
}

// Folders add only what they contain. This one recurses per folder level, so it is called after
// depthOf has measured the tree.
int bookmarksIn(const tw::BookmarkList& list) {
    int count = 0;
    for (const auto& node : list) count += node->isFolder() ? bookmarksIn(*node->folderList()) : 1;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    sqlite3* db = nullptr;
    // A new in-memory database for each input keeps rows from carrying over.
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) return 0;
    sqlite3_exec(db,
                 "CREATE TABLE bookmark (pk INTEGER PRIMARY KEY, name TEXT, server TEXT, user TEXT, password TEXT, "
                 "weburl TEXT, protocol TEXT, parent INTEGER)",
                 nullptr, nullptr, nullptr);
    int rows = 0;
    while (in.remaining_bytes() > 0 && rows < 4000) {
        const int64_t pk = in.ConsumeIntegralInRange<int64_t>(0, 5000);
        // Half the choices link a row to the key just below, so keys 7, 6 and 5 can form a chain;
        // the others may hit the row itself, a later row or no row.
        const int64_t parent = in.ConsumeBool() ? pk - 1 : in.ConsumeIntegralInRange<int64_t>(-2, 5000);
        const std::string server = in.ConsumeBool() ? "" : in.ConsumeRandomLengthString(12);
        // A repeated pk replaces the earlier row, so the table can hold fewer than `rows`.
        tw::SQLExecute(db, "INSERT OR REPLACE INTO bookmark VALUES (?, ?, ?, 'u', 'p', '', 'ftp', ?)",
                       {pk, in.ConsumeRandomLengthString(12), server, parent});
        ++rows;
    }
    const auto legacy = tw::importLegacyBookmarkTable(db, 0);
    if (depthOf(*legacy.list) > tw::kLegacyFolderDepth) tw::fuzz::finding("a folder deeper than the limit");
    // Counted from the table, as an upper bound: with 3 such rows, 2 imported bookmarks pass and 4
    // do not.
    auto all = tw::SQLSelect(db, "SELECT count(*) FROM bookmark WHERE server != ''");
    if (all && !all->empty() && bookmarksIn(*legacy.list) > tw::sqlInteger(all->front()[0]))
        tw::fuzz::finding("a bookmark imported twice");
    sqlite3_close(db);
    return 0;
}
