/*
 * Rebuilds nested bookmark lists from flat table rows. One query reads all rows, which are grouped
 * by parent key; a stack of pending folders then links them, starting at the given key. The
 * grouped pointers lead into the query's result, so that must stay unchanged until the walk ends.
 */
#include "remote/BookmarkLegacyTable.h"

#include <map>
#include <set>
#include <vector>

#include "remote/Database.h"

namespace tw {

LegacyBookmarks importLegacyBookmarkTable(sqlite3* db, int64_t parent) {
    LegacyBookmarks out;
    auto rows = db ? SQLSelect(db, "SELECT pk,name,server,user,password,weburl,protocol,parent FROM bookmark "
                                   "ORDER BY name,server")
                   : std::nullopt;
    if (!rows) return out;
    std::map<int64_t, std::vector<const SQLRow*>> children;  // by parent key, in the table's order
    for (const auto& row : *rows)
        if (row.size() >= 8) children[sqlInteger(row[7])].push_back(&row);

    struct Step {
        int64_t key;
        BookmarkList* into;
        int depth;  // of the folder whose rows go into `into`
    };
    std::set<int64_t> walked{parent};
    std::vector<Step> steps{{parent, out.list.get(), 0}};
    while (!steps.empty()) {
        const Step step = steps.back();
        steps.pop_back();
        auto found = children.find(step.key);
        if (found == children.end()) continue;
        std::vector<Step> folders;
        for (const SQLRow* row : found->second) {
            const SQLRow& r = *row;
            // An empty server marks a folder row; such rows go on to the key and depth checks
            // below.
            if (!sqlText(r[2]).empty()) {
                step.into->push_back(BookmarkNode::bookmark(sqlText(r[1]), sqlText(r[2]), sqlText(r[3]), sqlText(r[4]),
                                                            sqlText(r[5]), sqlText(r[6])));
                continue;
            }
            const int64_t key = sqlInteger(r[0]);
            // Each key is walked once, which ends the walk when parent keys form a loop.
            const bool fresh = walked.insert(key).second;
            // A folder met in a list at depth 32 gets no node. Its rows are queued for the same
            // list at the same depth, so deeper ones land there too.
            if (step.depth >= kLegacyFolderDepth) {
                ++out.foldersLeftOut;
                if (fresh) folders.push_back({key, step.into, step.depth});
                continue;
            }
            auto folder = BookmarkNode::folder(sqlText(r[1]));
            if (fresh) folders.push_back({key, folder->folderList().get(), step.depth + 1});
            step.into->push_back(std::move(folder));
        }
        // Last pushed is walked first: the table's order within a list is kept either way.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) steps.push_back(*it);
    }
    return out;
}

}  // namespace tw
