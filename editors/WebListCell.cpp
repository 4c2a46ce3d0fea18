/*
 * Builds empty table rows and finds the site picture to put in them. The caller fills a row by
 * looking up its parts by tag, so tags, part types and frames must stay in step with the code that
 * reads them. Icons come from the settings alone; nothing is fetched here.
 */
#include "editors/WebListCell.h"

#include "_SharedCode/SettingsKeys.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

namespace tw {

using namespace platform;

namespace {

// A minimum size of 0 leaves shrinking off, as for the address label; the title starts at 16 and
// may shrink to 12 to fit its width.
void addLabel(UIView& content, Rect frame, int tag, UIFont font, UIColor color, double minimumFontSize) {
    auto label = std::make_shared<UILabel>(frame);
    label->setTag(tag);
    label->setFont(std::move(font));
    label->setTextColor(color);
    label->setHighlightedTextColor(UIColor::whiteColor());
    label->setLineBreakMode(NSLineBreakMode::WordWrap);
    if (minimumFontSize > 0) {
        label->setAdjustsFontSizeToFitWidth(true);
        label->setMinimumFontSize(minimumFontSize);
    }
    content.addSubview(label);
}

}  // namespace

UITableViewCellPtr makeWebListCell(const std::string& reuseIdentifier, bool folderLabel) {
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, reuseIdentifier);
    cell->setFrame({0, 0, 320, kWebListRowHeight});
    auto& content = cell->contentView();
    auto icon = std::make_shared<UIImageView>(Rect{10, 10, 24, 24});
    icon->setTag(kWebListIcon);
    icon->setContentMode(UIViewContentMode::ScaleToFill);
    content.addSubview(icon);
    addLabel(content, {40, 0, 260, 32}, kWebListTitle, UIFont::boldSystemFontOfSize(16), UIColor::blackColor(), 12);
    addLabel(content, {40, 26, 260, 12}, kWebListAddress, UIFont::systemFontOfSize(11), UIColor::grayColor(), 0);
    // This label lies over the title and the address, so whoever fills the row must hide either it
    // or those two.
    if (folderLabel)
        addLabel(content, {40, 0, 260, 44}, kWebListFolder, UIFont::systemFontOfSize(18), UIColor::blackColor(), 12);
    return cell;
}

// An empty host, no stored value, a value that is not data and bytes that give no image all end at
// the same plain picture.
std::shared_ptr<UIImage> storedSiteIcon(const std::string& host) {
    std::shared_ptr<UIImage> icon;
    if (!host.empty())
        if (auto data = UserDefaults::standard().propertyForKey(composedSettingsKey(kIconFormatKey, {host})))
            if (const std::string* bytes = data->asData()) icon = UIImage::imageWithData(*bytes);
    return icon ? icon : UIImage::imageNamed("bookmark24.png");
}

}  // namespace tw
