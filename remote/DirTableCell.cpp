/*
 * Lays out and paints one row of a file list by hand, and builds the table cell that carries it.
 * layoutDirRow turns an entry into text, fonts, colours and positions without a graphics context;
 * drawRect asks for a new layout at each draw and paints from it, so no stale geometry is kept.
 * makeDirRow reuses or builds a cell, then fills it with the entry. The entry's size text has to
 * be made before layout or the shown value reads it, which makeDirRow does first.
 */
#include "remote/DirTableCell.h"

#include "_SharedCode/Globals.h"
#include "_SharedCode/KestrelWren.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UITableViewCell.h"

namespace tw {

using platform::Point;
using platform::Rect;
using platform::TextDrawing;
using platform::UIColor;
using platform::UIFont;

namespace {

constexpr double kRowWidth = 320;
constexpr double kRowHeight = 44;
constexpr double kNameWidth = 200;

UIFont italicFont(double size) {
    return UIFont::fontWithName("Helvetica-Oblique", size).value_or(UIFont::systemFontOfSize(size));
}

// The largest size from `from` down to `to` (half points) at which the text fits the width.
double shrinkToFit(const std::string& text, double width, double from, double to, bool italic) {
    // The size `to` is returned without being measured, so the text may still be too wide there.
    // From 10 to 8 it tries 10, 9.5, 9 and 8.5, then answers 8; callers clamp the measured width
    // for that reason.
    for (double size = from; size > to; size -= 0.5) {
        const UIFont font = italic ? italicFont(size) : UIFont::systemFontOfSize(size);
        if (TextDrawing::widthOf(text, font) <= width) return size;
    }
    return to;
}

// "site.old", "page.old.html" and ".profile" are dimmed; "older.txt" is not, as the dots are part
// of the match.
bool isDimmed(const std::string& name) {
    return name.find(".old.") != std::string::npos || myStartsWith(name, ".") || myEndsWith(name, ".old");
}

}  // namespace

std::string dirRowDetailText(const DirItemInfo& item, int showFolderExtra) {
    // The entry's own extra text wins over the setting, even when the setting is 0. A date needs
    // both the entry's date and the shared formatter, else the line stays empty.
    if (!item.extraText.empty()) return item.extraText;
    if (showFolderExtra == 2) return item.attrib;
    if (showFolderExtra == 1 && item.date && dateOutputFormat) return dateOutputFormat->format(*item.date);
    return "";
}

std::string dirRowShownValue(const DirItemInfo& item, int showFolderExtra) {
    // The size is drawn in a clear colour while the entry is in transfer: a mark takes its place, or
    // the row would read as an empty file's.
    std::string shown = item.inProgress ? "(in transfer)" : item.sizeDisplay;
    const std::string detail = dirRowDetailText(item, showFolderExtra);
    // The separator appears when both parts have text: "12 KB" and "rw-r--r--" give "12 KB |
    // rw-r--r--", and an empty size gives the detail alone.
    if (!detail.empty()) shown += (shown.empty() ? "" : " | ") + detail;
    return shown;
}

DirRowLayout layoutDirRow(const DirItemInfo& item, bool selected, int showFolderExtra) {
    DirRowLayout l;
    const std::string name = item.name().value_or("");
    l.dimmed = isDimmed(name);
    const bool thumbnail = static_cast<bool>(item.thumbnail);
    l.imageSpace = thumbnail ? 48 : 30;
    l.imageSize = thumbnail ? 44 : 24;
    const double s = l.imageSpace;
    const double z = l.imageSize;
    // Widest size or detail text: 320 - (30 + 38) = 252 beside an icon, 320 - (48 + 38) = 234
    // beside a thumbnail. drawRect computes the same width, so change both together.
    const double w = kRowWidth - (s + 38);

    l.nameColor = UIColor::blackColor();
    if (l.dimmed || item.inProgress) l.nameColor = UIColor::darkGrayColor();
    // Set last on purpose: downloading overrides the darker grey of a dimmed or in-progress entry.
    if (item.isDownloading) l.nameColor = UIColor::grayColor();
    // Measured at the smallest one-line size. If the name is too wide even at 14 points it wraps;
    // otherwise a size between 18 and 14 is sure to fit.
    if (TextDrawing::widthOf(name, UIFont::systemFontOfSize(14)) > kNameWidth) {
        l.nameWraps = true;
        l.nameFontSize = 14;
        l.nameRect = {s + 4, 1, kNameWidth, 39};
    } else {
        l.nameFontSize = shrinkToFit(name, kNameWidth, 18, 14, false);
        l.nameRect = {s + 4, 9, kNameWidth, UIFont::systemFontOfSize(l.nameFontSize).lineHeight()};
    }

    l.sizeText = item.sizeDisplay;
    l.sizeColor = UIColor(6 / 255.0, 55 / 255.0, 201 / 255.0);
    if (item.inProgress) l.sizeColor = UIColor::clearColor();
    // The order matters here too: a downloading entry gets its light blue back after the clear
    // colour of one in progress.
    if (item.isDownloading) l.sizeColor = lightBlueColor();
    l.sizeFontSize = shrinkToFit(l.sizeText, w, 14, 12, false);
    const double m = std::min(w, TextDrawing::widthOf(l.sizeText, UIFont::systemFontOfSize(l.sizeFontSize)));
    // Right-aligned by subtracting the measured width: a text 60 points wide starts at 282 - 60 =
    // 222. With extra data and no thumbnail the right edge moves to 310.
    l.sizeAt = {(item.extraData && !thumbnail ? 310 : 282) - m, 12};

    l.detailText = dirRowDetailText(item, showFolderExtra);
    l.detailColor = l.dimmed || item.inProgress || item.isDownloading ? UIColor::grayColor() : UIColor::darkGrayColor();
    l.detailFontSize = shrinkToFit(l.detailText, w, 10, 8, true);
    const double j = std::min(w, TextDrawing::widthOf(l.detailText, italicFont(l.detailFontSize)));
    l.detailAt = {282 - j, 30};

    if (thumbnail) {
        l.pictureRect = {(s - z) / 2 - 1, (kRowHeight - z) / 2, z, z};
    } else if (auto icon = item.imageForFileType()) {
        // Before the shift an icon sits at (30 - 24) / 2 = 3, so folders start at 1 and files at
        // 5. The icon keeps its own size; a 24-point high one gets y = (44 - 24) / 2 - 1 = 9.
        const double x = (s - z) / 2 + (item.isDirectory ? -2 : 2);
        l.pictureRect = {x, (kRowHeight - icon->height()) / 2 - 1, icon->width(), icon->height()};
    }
    l.pictureAlpha = item.isDownloading ? 0.66 : 1.0;
    l.checked = selected;
    return l;
}

DirTableCell::DirTableCell(Rect frame) : UIView(frame) {
    setOpaque(true);
    setBackgroundColor(UIColor::whiteColor());
}

// Accepts null, which clears the label and returns to the icon measures. It does not ask for a
// redraw; the caller does.
void DirTableCell::setDirItem(DirItemPtr item) {
    dirItem_ = std::move(item);
    setAccessibilityLabel(dirItem_ ? dirItem_->name().value_or("") : "");
    imageSpace_ = dirItem_ && dirItem_->thumbnail ? 48 : 30;
    imageSize_ = dirItem_ && dirItem_->thumbnail ? 44 : 24;
}

std::string DirTableCell::accessibilityValue() const { return dirItem_ ? dirItem_->sizeDisplay : ""; }

void DirTableCell::drawRect(platform::GraphicsContext& ctx) {
    ctx.setFillColor(UIColor::whiteColor());
    // The background is painted before the null test, so a view without an entry shows a blank row
    // and not the pixels of an earlier one.
    ctx.fillRect(bounds());
    if (!dirItem_) return;
    const DirRowLayout l = layoutDirRow(*dirItem_, selected_, showFolderExtra);
    const DirItemInfo& item = *dirItem_;

    if (item.thumbnail) {
        ctx.drawImage(*item.thumbnail, l.pictureRect);
    } else if (auto icon = item.imageForFileType()) {
        // The saved state confines the icon's alpha to the icon; without the restore the texts
        // below would be faded as well.
        ctx.saveGState();
        ctx.setAlpha(l.pictureAlpha);
        ctx.drawImage(*icon, l.pictureRect.origin);
        ctx.restoreGState();
    }

    const std::string name = item.name().value_or("");
    ctx.setFillColor(l.nameColor);
    if (l.nameWraps) {
        TextDrawing::drawInRect(ctx, name, l.nameRect, UIFont::systemFontOfSize(14), platform::LineBreakMode::CharacterWrap);
    } else {
        TextDrawing::drawInRect(ctx, name, l.nameRect, UIFont::systemFontOfSize(l.nameFontSize),
                                platform::LineBreakMode::TailTruncation);
    }

    const double w = kRowWidth - (l.imageSpace + 38);
    ctx.setFillColor(l.sizeColor);
    const UIFont sizeFont = UIFont::systemFontOfSize(l.sizeFontSize);
    TextDrawing::drawInRect(ctx, l.sizeText, {l.sizeAt.x, l.sizeAt.y, w, sizeFont.lineHeight()}, sizeFont,
                            platform::LineBreakMode::TailTruncation);

    ctx.setFillColor(l.detailColor);
    const UIFont detailFont = italicFont(l.detailFontSize);
    TextDrawing::drawInRect(ctx, l.detailText, {l.detailAt.x, l.detailAt.y, w, detailFont.lineHeight()}, detailFont,
                            platform::LineBreakMode::TailTruncation);

    if (l.checked && imageSelectedRow) ctx.drawImage(*imageSelectedRow, Point{0, 0});
}

platform::UITableViewCellPtr makeDirRow(platform::UITableView* table, const std::string& identifier,
                                        const DirItemPtr& item, int row, std::function<void(int row)> onMenu) {
    // A reused cell keeps the onMenu it was built with, and the one passed in is then ignored.
    // Callbacks for one table and identifier must therefore be interchangeable and rely on the row
    // they are given.
    platform::UITableViewCellPtr cell = table->dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        cell = std::make_shared<platform::UITableViewCell>(platform::UITableViewCellStyle::Default, identifier);
        cell->setFrame({0, 0, kRowWidth, kRowHeight});
        cell->setSelectionStyle(platform::UITableViewCellSelectionStyle::Gray);
        auto view = std::make_shared<DirTableCell>(cell->contentView().bounds());
        view->setAutoresizingMask(platform::UIViewAutoresizingFlexibleHeight);
        view->setTag(1);
        cell->contentView().addSubview(view);
        auto button = std::make_shared<TableCellButton>(Rect{280, 2, 40, 40});
        button->setAlpha(0.8);
        button->setShowsTouchWhenHighlighted(true);
        button->setAdjustsImageWhenHighlighted(false);
        button->setTag(2);
        TableCellButton* raw = button.get();
        // The button is captured as a plain pointer, because a shared one held by its own handler
        // would keep it alive for good. The row is read at tap time, as the cell may serve another
        // row by then.
        button->addTarget([raw, onMenu = std::move(onMenu)](platform::UIControl*) { if (onMenu) onMenu(raw->row()); },
                          platform::UIControlEventTouchUpInside);
        cell->contentView().addSubview(button);
    }
    auto* view = dirTableCellOf(cell.get());
    item->setupSizeDisplay();
    view->setDirItem(item);
    // A reused view may still carry the check of its former row. It is cleared here, so a list
    // that checks rows sets it again after this call.
    view->setSelected(false);
    view->setNeedsDisplay();
    const std::string name = item->name().value_or("");
    cell->setAccessibilityLabel(name);
    // A person reads the size and detail line the row view draws beside the name, in every list.
    cell->setAccessibilityValue(dirRowShownValue(*item, showFolderExtra));
    if (auto* button = dynamic_cast<TableCellButton*>(cell->contentView().viewWithTag(2))) {
        button->setRow(row);
        auto image = platform::UIImage::imageNamed(item->isDirectory ? "iphone-button-dir.png" : "iphone-button.png");
        button->setImage(image, platform::UIControlStateNormal);
        button->setImage(image, platform::UIControlStateSelected);
        button->setAccessibilityLabel(name + " Menu");
    }
    return cell;
}

// Answers nullptr for a null cell and for one whose tag 1 view is missing or of another type.
DirTableCell* dirTableCellOf(platform::UITableViewCell* cell) {
    return cell ? dynamic_cast<DirTableCell*>(cell->contentView().viewWithTag(1)) : nullptr;
}

}  // namespace tw
