#include "editors/MySearchView.h"

#include "_SharedCode/SettingsKeys.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/web/WebAddress.h"

namespace tw {

using namespace platform;

MySearchView::MySearchView() : UIViewController("MySearchView") { setContentSizeForViewInPopover({320, 220}); }

void MySearchView::viewDidLoad() {
    tableView_ = std::make_shared<UITableView>(view()->bounds());
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    view()->addSubview(tableView_);
}

void MySearchView::changedSearchText(const std::string& text) {
    searched_ = WebHistory::shared().suggestions(text, !loaded_);
    loaded_ = true;
    if (tableView_) tableView_->reloadData();
}

int MySearchView::numberOfRowsInSection(UITableView*, int) { return static_cast<int>(searched_.size()); }

UITableViewCellPtr MySearchView::cellForRowAtIndexPath(UITableView*, NSIndexPath path) {
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, "Skylark_SearchViewCell");
    const WebHistory::Entry& e = searched_.at(static_cast<std::size_t>(path.row));
    cell->textLabel().setText(e.name);
    if (auto* detail = cell->detailTextLabel()) detail->setText(e.url);
    UIImagePtr icon;
    std::string host = WebAddress::parse(e.url).host;
    if (!host.empty())
        if (auto data = UserDefaults::standard().propertyForKey(composedSettingsKey(kIconFormatKey, {host})))
            if (const std::string* bytes = data->asData()) icon = UIImage::imageWithData(*bytes);
    cell->imageView().setImage(icon ? icon : UIImage::imageNamed("bookmark24.png"));
    return cell;
}

void MySearchView::didSelectRowAtIndexPath(UITableView* table, NSIndexPath path) {
    if (path.row < 0 || path.row >= static_cast<int>(searched_.size())) return;
    WebHistory::Entry chosen = searched_[static_cast<std::size_t>(path.row)];
    table->deselectRowAtIndexPath(path, true);
    if (pick_) pick_(chosen);  // may close and free this list: nothing after it
}

}  // namespace tw
