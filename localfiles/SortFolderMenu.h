#pragma once

#include "localfiles/FileListRules.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIView.h"

namespace tw {

// The "Sort Folder" sheet of a local file list, its entries naming the order each would give:
// shown from the sort item on a tablet, over the tab bar (else the screen's view) on a phone.
platform::UIActionSheetPtr showSortFolderMenu(platform::UIActionSheetDelegate* delegate, const FileListSort& sort,
                                              platform::UIBarButtonItem* sortItem, platform::UIView* screenView);

}  // namespace tw
