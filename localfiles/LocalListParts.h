#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UITableView.h"

namespace tw {

// The table of a local file list filling host, with its search bar ("Search Folder") as the
// header, scrolled so that the bar starts hidden above the rows.
struct ListTable {
    std::shared_ptr<platform::UITableView> table;
    std::shared_ptr<platform::UISearchBar> searchBar;
};
ListTable makeListTable(platform::UIView& host, platform::UITableViewDataSource* source,
                        platform::UITableViewDelegate* delegate, platform::UISearchBarDelegate* searchDelegate,
                        const std::string& searchText);

// Scrolls the row at percent (clamped to 0..100) of a list of count rows to the middle; nothing
// for an empty list.
void scrollListToPercent(platform::UITableView* table, int count, int percent);

// The toolbars the local file lists share: the normal one (refresh, sort, upload, multi-select,
// menu) and the multi-select one (Done, All, None, upload selected, actions).
struct ListToolbar {
    platform::UIBarButtonItemPtr refresh, sort, upload, multiSelect, menu;
    std::vector<platform::UIBarButtonItemPtr> items;
};
struct ListToolbarActions {
    std::function<void()> refresh, sort, upload, multiSelect, menu;
};
// systemLook: the system refresh button and "sort24.png" on every system version.
ListToolbar makeNormalListToolbar(const ListToolbarActions& actions, bool systemLook);

struct MultiSelectToolbar {
    platform::UIBarButtonItemPtr upload, actions;
    std::vector<platform::UIBarButtonItemPtr> items;
};
struct MultiSelectToolbarActions {
    std::function<void()> done, all, none, upload, actions;
};
// Upload and actions start disabled.
MultiSelectToolbar makeMultiSelectToolbar(const MultiSelectToolbarActions& actions, const std::string& allTitle);

// After a copy into Saved Files the Saved Files tab shows "+" for kSavedFilesBadgeSeconds.
inline constexpr double kSavedFilesBadgeSeconds = 3.0;
void badgeSavedFilesTab();

}  // namespace tw
