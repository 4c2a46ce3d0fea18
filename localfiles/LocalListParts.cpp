/*
 * Builds the widgets of a local file list, namely its table with search bar and its two toolbars,
 * and shows a short badge on the saved files tab. The builders keep no state: they return structs
 * of shared pointers, and the caller installs the items and later enables the buttons that start
 * disabled. Taps come back through the callbacks the caller supplies, which the buttons hold as
 * copies.
 */
#include "localfiles/LocalListParts.h"

#include <algorithm>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "platform/Localize.h"
#include "platform/RunLoop.h"
#include "platform/graphics/UIImage.h"

namespace tw {

using platform::UIBarButtonItem;

namespace {

// The callback is copied into the button, so the struct it came from may be a temporary. The label
// is needed because an image has no text for VoiceOver to read.
platform::UIBarButtonItemPtr imageButton(const char* image, const std::function<void()>& action, const char* label) {
    auto button = UIBarButtonItem::withImage(platform::UIImage::imageNamed(image), platform::UIBarButtonItemStyle::Plain,
                                             [action](UIBarButtonItem*) { action(); });
    button->setAccessibilityLabel(L(label));
    return button;
}

platform::UIBarButtonItemPtr flex() { return UIBarButtonItem::flexibleSpace(); }

}  // namespace

ListTable makeListTable(platform::UIView& host, platform::UITableViewDataSource* source,
                        platform::UITableViewDelegate* delegate, platform::UISearchBarDelegate* searchDelegate,
                        const std::string& searchText) {
    ListTable list;
    list.table = std::make_shared<platform::UITableView>(host.bounds());
    // The frame is taken from the host's bounds only once, so this mask is what keeps the table
    // filling the host after a rotation or resize.
    list.table->setAutoresizingMask(platform::UIViewAutoresizingFlexibleWidth | platform::UIViewAutoresizingFlexibleHeight);
    list.table->setDataSource(source);
    list.table->setDelegate(delegate);
    host.addSubview(list.table);
    list.searchBar = std::make_shared<platform::UISearchBar>(platform::Rect{0, 0, 320, 44});
    list.searchBar->setText(searchText);
    list.searchBar->setTintColor(searchBarColor());
    list.searchBar->setPlaceholder(L("Search Folder"));
    list.searchBar->setDelegate(searchDelegate);
    // File names are matched as typed, so the keyboard must not capitalize or correct them.
    list.searchBar->traits().autocapitalization = platform::UITextAutocapitalization::None;
    list.searchBar->traits().autocorrection = false;
    list.table->setTableHeaderView(list.searchBar);
    // The offset equals the height of the bar created above, so the two values have to change
    // together.
    list.table->setContentOffset({0, 44});  // the bar starts hidden above the rows
    return list;
}

void scrollListToPercent(platform::UITableView* table, int count, int percent) {
    if (count == 0 || !table) return;
    // Integer arithmetic rounds down: 50 rows at 30 percent give row 15. At 100 percent the
    // product gives 50, one past the end, so it is limited to row 49.
    const int row = std::min(count * std::clamp(percent, 0, 100) / 100, count - 1);
    table->scrollToRowAtIndexPath({0, row}, platform::UITableViewScrollPosition::Middle, true);
}

// The system version picks the icons. The systemLook flag changes just refresh and sort, while
// multi-select and menu follow the version alone.
ListToolbar makeNormalListToolbar(const ListToolbarActions& actions, bool systemLook) {
    const bool seven = osVersionIsAtLeast(7.0f);
    ListToolbar bar;
    auto refresh = actions.refresh;
    bar.refresh = seven && !systemLook ? imageButton("760-refresh-3.png", refresh, "Refresh")
                                       : UIBarButtonItem::withSystemItem(platform::UIBarButtonSystemItemRefresh,
                                                                         [refresh](UIBarButtonItem*) { refresh(); });
    // The system item gets its label here, as it does not pass through imageButton().
    bar.refresh->setAccessibilityLabel(L("Refresh"));
    bar.sort = imageButton(seven && !systemLook ? "890-sort-ascending.png" : "sort24.png", actions.sort, "Sort");
    bar.upload = imageButton("uploads.png", actions.upload, "Upload");
    // Stays disabled until the owner of the toolbar enables it.
    bar.upload->setEnabled(false);
    // The blank space takes the button's place, so the field is never null and the item list below
    // keeps its layout.
    bar.multiSelect = osVersionIsAtLeast(5.0f)
                          ? imageButton(seven ? "888-checkmarks.png" : "multiselect.png", actions.multiSelect, "Multi-Select")
                          : UIBarButtonItem::fixedSpace(24);  // no multi-select before 5.0
    bar.menu = imageButton(seven ? "ios7-foldermenu2.png" : "menu-v3.png", actions.menu, "Menu");
    // Flexible spaces share the free width equally, so the doubled ones set upload apart. With 120
    // points to spare each of the six gets 20, which leaves 40 on both sides of upload.
    bar.items = {bar.refresh, flex(), bar.sort, flex(), flex(), bar.upload, flex(), flex(), bar.multiSelect, flex(), bar.menu};
    return bar;
}

MultiSelectToolbar makeMultiSelectToolbar(const MultiSelectToolbarActions& actions, const std::string& allTitle) {
    const bool seven = osVersionIsAtLeast(7.0f);
    MultiSelectToolbar bar;
    auto done = actions.done, all = actions.all, none = actions.none;
    auto doneBtn = UIBarButtonItem::withSystemItem(platform::UIBarButtonSystemItemDone, [done](UIBarButtonItem*) { done(); });
    auto allBtn = UIBarButtonItem::withTitle(allTitle, platform::UIBarButtonItemStyle::Bordered,
                                             [all](UIBarButtonItem*) { all(); });
    // The visible title comes from the caller and may be very short, so VoiceOver gets a fuller
    // phrase.
    allBtn->setAccessibilityLabel(L("Select All"));
    auto noneBtn = UIBarButtonItem::withTitle(L("None"), platform::UIBarButtonItemStyle::Bordered,
                                              [none](UIBarButtonItem*) { none(); });
    noneBtn->setAccessibilityLabel(L("Unselect All"));
    bar.upload = imageButton("uploads.png", actions.upload, "Upload Selected");
    bar.actions = imageButton(seven ? "ios7-foldermenu2.png" : "multi-action.png", actions.actions, "Actions for Selected Files");
    bar.upload->setEnabled(false);
    bar.actions->setEnabled(false);
    // The fixed gap keeps upload and actions side by side at the right edge, while the flexible
    // ones push the other buttons away.
    bar.items = {doneBtn, flex(), allBtn, noneBtn, flex(), flex(), bar.upload, UIBarButtonItem::fixedSpace(12), bar.actions};
    return bar;
}

void badgeSavedFilesTab() {
    // Returns at once; the main run loop removes the badge later. The timer's block captures
    // nothing, so it depends on no controller.
    appServices().badgeSavedFiles("+");
    // Cleared whether or not the screen that copied is still shown.
    platform::RunLoop::main().after(kSavedFilesBadgeSeconds, [] { appServices().badgeSavedFiles(std::nullopt); });
}

}  // namespace tw
