#pragma once

#include <memory>
#include <string>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIView.h"
#include "protocols/DirItemInfo.h"
#include "remote/TableCellButton.h"

namespace tw {

// Where and how one file row draws its parts, laid out for a 320 x 44 row.
struct DirRowLayout {
    double imageSpace = 30;  // iIMAGE_SPACE
    double imageSize = 24;   // iIMAGE_SIZE
    bool dimmed = false;     // hidden and backup files
    platform::UIColor nameColor;
    bool nameWraps = false;    // two lines in 14-point text
    platform::Rect nameRect;   // wrapping: the box; one line: origin and the 200-point width
    double nameFontSize = 18;
    std::string sizeText;
    platform::UIColor sizeColor;
    platform::Point sizeAt;
    double sizeFontSize = 14;
    std::string detailText;
    platform::UIColor detailColor;
    platform::Point detailAt;
    double detailFontSize = 10;
    platform::Rect pictureRect;  // the thumbnail's square, or the icon at its own size
    double pictureAlpha = 1;
    bool checked = false;
};

// The layout of an entry's row (the entry's size text made beforehand), with the detail setting
// (0 nothing, 1 date, 2 permissions).
DirRowLayout layoutDirRow(const DirItemInfo& item, bool selected, int showFolderExtra);

// The detail line of a row: the entry's extra text, else its permissions (2) or its date (1).
std::string dirRowDetailText(const DirItemInfo& item, int showFolderExtra);
// What a row shows beside the name, as drawn: the size text and the detail line, joined by " | ";
// "(in transfer)" in place of the size text the row view hides while the entry is in progress.
// The size text is made beforehand.
std::string dirRowShownValue(const DirItemInfo& item, int showFolderExtra);

// The row view of a file list: draws one entry by hand (icon or thumbnail, name, size, detail
// line, check image). Lists that change the entry or the check call setNeedsDisplay.
class DirTableCell : public platform::UIView {
public:
    explicit DirTableCell(platform::Rect frame);

    const DirItemPtr& dirItem() const { return dirItem_; }
    void setDirItem(DirItemPtr item);
    bool selected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }
    int iIMAGE_SPACE() const { return imageSpace_; }
    int iIMAGE_SIZE() const { return imageSize_; }

    // Draws the row into a context the size of the view.
    void drawRect(platform::GraphicsContext& ctx);
    void tintColorDidChange() { setNeedsDisplay(); }

    std::string accessibilityValue() const override;

private:
    DirItemPtr dirItem_;
    bool selected_ = false;
    int imageSpace_ = 30;
    int imageSize_ = 24;
};

// The reuse identifier of the remote browser's rows.
inline constexpr const char* kDirCellIdentifier = "Tidewater_DirCell";

// A row of a file list: a reused cell (or a new one) holding a DirTableCell (tag 1) and its
// TableCellButton (tag 2), filled with the entry; the button's taps go to onMenu with the row.
// The cell's accessibility value is the row's shown value under the current detail setting.
platform::UITableViewCellPtr makeDirRow(platform::UITableView* table, const std::string& identifier,
                                        const DirItemPtr& item, int row, std::function<void(int row)> onMenu);

// The row view (tag 1) of a row made by makeDirRow.
DirTableCell* dirTableCellOf(platform::UITableViewCell* cell);

}  // namespace tw
