/*
 * Fills the suggestion table and reports the chosen row. New text replaces the whole result list
 * and reloads the table, whose data source calls then read that list by row. A tap copies the
 * entry out and passes it to the pick callback.
 */
#include "editors/MySearchView.h"

#include "_SharedCode/SettingsKeys.h"
#include "editors/WebListCell.h"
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
    tableView_->setRowHeight(kWebListRowHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    view()->addSubview(tableView_);
}

void MySearchView::changedSearchText(const std::string& text) {
    // The second argument is true on the first call and false from then on. Text may arrive before
    // the view has loaded: the results are kept here, and the table, still null, is skipped.
    searched_ = WebHistory::shared().suggestions(text, !loaded_);
    loaded_ = true;
    if (tableView_) tableView_->reloadData();
}

int MySearchView::numberOfRowsInSection(UITableView*, int) { return static_cast<int>(searched_.size()); }

UITableViewCellPtr MySearchView::cellForRowAtIndexPath(UITableView*, NSIndexPath path) {
    auto cell = makeWebListCell("Skylark_SearchViewCell", false);
    const WebHistory::Entry& e = searched_.at(static_cast<std::size_t>(path.row));
    auto& content = cell->contentView();
    static_cast<UILabel*>(content.viewWithTag(kWebListTitle))->setText(e.name);
    static_cast<UILabel*>(content.viewWithTag(kWebListAddress))->setText(e.url);
    static_cast<UIImageView*>(content.viewWithTag(kWebListIcon))->setImage(storedSiteIcon(WebAddress::parse(e.url).host));
    return cell;
}

void MySearchView::didSelectRowAtIndexPath(UITableView* table, NSIndexPath path) {
    if (path.row < 0 || path.row >= static_cast<int>(searched_.size())) return;
    // Copied, not referenced: the callback may free this list or search again, either of which
    // would leave a reference into searched_ dangling.
    WebHistory::Entry chosen = searched_[static_cast<std::size_t>(path.row)];
    table->deselectRowAtIndexPath(path, true);
    if (pick_) pick_(chosen);  // may close and free this list: nothing after it
}

}  // namespace tw
