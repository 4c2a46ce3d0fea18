/*
 * Builds list rows on the shared directory row, with setSavedFileRowChecked as the one place that
 * changes a check mark, both on the cell and in the view that draws it.
 */
#include "localfiles/SavedFileRow.h"

#include "platform/ui/UIButton.h"
#include "remote/DirTableCell.h"

namespace tw {

namespace {

constexpr const char* kCellIdentifier = "Tidewater_LocalDirCell";

bool isPseudoFolder(const DirItemInfo& item) { return item.isToiTunes || item.isToPhotoLibrary || item.isToiCloud; }

}  // namespace

platform::UITableViewCellPtr makeSavedFileRow(platform::UITableView* table, const DirItemPtr& item, int row,
                                              std::function<void(int row)> onMenu) {
    platform::UITableViewCellPtr cell = makeDirRow(table, kCellIdentifier, item, row, std::move(onMenu));
    // A reused cell may still carry the check of the entry it showed before, so the row starts
    // unchecked; the caller checks the chosen one afterwards.
    setSavedFileRowChecked(cell.get(), false);
    if (auto* button = dynamic_cast<platform::UIButton*>(cell->contentView().viewWithTag(2))) {
        // Pseudo-folders and entries that hide it get no menu button.
        const bool pseudo = isPseudoFolder(*item) || item->hideActionButton;
        button->setHidden(pseudo);
        button->setEnabled(!pseudo);
        if (pseudo) button->setImage(platform::UIImage::imageNamed("iall-gallery-dir"));
    }
    return cell;
}

void setSavedFileRowChecked(platform::UITableViewCell* cell, bool checked) {
    // Null is accepted so that the result of a cell lookup can be passed on without a test.
    if (!cell) return;
    // The row view draws the check; the accessory states it to accessibility and the console.
    cell->setAccessoryType(checked ? platform::UITableViewCellAccessoryType::Checkmark
                                   : platform::UITableViewCellAccessoryType::None);
    if (auto* view = dirTableCellOf(cell)) {
        view->setSelected(checked);
        view->setNeedsDisplay();
    }
}

}  // namespace tw
