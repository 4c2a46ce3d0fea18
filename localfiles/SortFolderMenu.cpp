/*
 * Builds and shows the sort sheet, choosing by device where it appears, and returns it so that the
 * caller can tell whether it is still up.
 */
#include "localfiles/SortFolderMenu.h"

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/RememberedScreens.h"
#include "platform/Localize.h"
#include "platform/ui/UITabBarController.h"

namespace tw {

platform::UIActionSheetPtr showSortFolderMenu(platform::UIActionSheetDelegate* delegate, const FileListSort& sort,
                                              platform::UIBarButtonItem* sortItem, platform::UIView* screenView) {
    auto sheet = std::make_shared<platform::UIActionSheet>(L("Sort Folder"), delegate);
    // The columns are added first and in order, so a button's index equals its column, 0 to 2;
    // Cancel follows as 3.
    for (int column = 0; column < 3; ++column) sheet->addButtonWithTitle(sortMenuTitle(column, sort));
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle(L("Cancel")));
    if (iPAD) {
        sheet->showFromBarButtonItem(sortItem, true);
    } else {
        platform::UITabBarController* tabs = appServices().tabBarController();
        sheet->showFromTabBar(tabs ? tabs->view().get() : screenView);
    }
    showingActionSheet(sheet);
    return sheet;
}

}  // namespace tw
