#include "localfiles/SavedFileRow.h"

#include "platform/Localize.h"
#include "platform/ui/UIButton.h"

namespace tw {

namespace {

constexpr const char* kCellIdentifier = "Tidewater_LocalDirCell";

bool isPseudoFolder(const DirItemInfo& item) { return item.isToiTunes || item.isToPhotoLibrary || item.isToiCloud; }

}  // namespace

platform::UITableViewCellPtr makeSavedFileRow(platform::UITableView* table, const DirItemPtr& item, int row,
                                              std::function<void(int row)> onMenu) {
    platform::UITableViewCellPtr cell = table->dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = std::make_shared<platform::UITableViewCell>(platform::UITableViewCellStyle::Default, kCellIdentifier);
        cell->setFrame({0, 0, 320, 44});
        cell->setSelectionStyle(platform::UITableViewCellSelectionStyle::Gray);
        auto button = std::make_shared<platform::UIButton>(platform::Rect{280, 2, 40, 40});
        button->setAlpha(0.8);
        button->setShowsTouchWhenHighlighted(true);
        button->setAdjustsImageWhenHighlighted(false);
        button->setTag(2);
        cell->contentView().addSubview(button);
    }
    item->setupSizeDisplay();
    const std::string name = item->name().value_or("");
    cell->setAccessibilityLabel(name);
    setSavedFileRowChecked(cell.get(), false);
    if (auto* button = dynamic_cast<platform::UIButton*>(cell->contentView().viewWithTag(2))) {
        button->removeAllTargets();
        button->setEnabled(true);
        button->setHidden(false);
        std::string label = L("%@ Menu");
        label.replace(label.find("%@"), 2, name);
        button->setAccessibilityLabel(label);
        const bool pseudo = isPseudoFolder(*item) || item->hideActionButton;
        const char* image = pseudo ? "iall-gallery-dir" : item->isDirectory ? "iphone-button-dir.png" : "iphone-button.png";
        button->setImage(platform::UIImage::imageNamed(image));
        if (pseudo) {
            button->setHidden(true);
        } else {
            button->addTarget([row, onMenu](platform::UIControl*) { if (onMenu) onMenu(row); },
                              platform::UIControlEventTouchUpInside);
        }
    }
    return cell;
}

void setSavedFileRowChecked(platform::UITableViewCell* cell, bool checked) {
    if (!cell) return;
    cell->setAccessoryType(checked ? platform::UITableViewCellAccessoryType::Checkmark
                                   : platform::UITableViewCellAccessoryType::None);
}

}  // namespace tw
