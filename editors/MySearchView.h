#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editors/WebHistory.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

namespace tw {

// The suggestions under the browser's address field while it is edited: earlier pages whose
// address or title holds the typed text. Choosing one hands it to the pick target.
class MySearchView : public platform::UIViewController,
                     public platform::UITableViewDataSource,
                     public platform::UITableViewDelegate {
public:
    using Pick = std::function<void(const WebHistory::Entry&)>;
    MySearchView();

    void setTarget(Pick pick) { pick_ = std::move(pick); }
    void changedSearchText(const std::string& text);
    const std::vector<WebHistory::Entry>& searched() const { return searched_; }
    platform::UITableView* tableView() const { return tableView_.get(); }
    // Not held: the popover holds this list while it is shown.
    void setPopover(const std::shared_ptr<platform::UIPopoverController>& popover) { popover_ = popover; }
    std::shared_ptr<platform::UIPopoverController> popover() const { return popover_.lock(); }

    void viewDidLoad() override;
    int numberOfRowsInSection(platform::UITableView* table, int section) override;
    platform::UITableViewCellPtr cellForRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    void didSelectRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;

private:
    std::vector<WebHistory::Entry> searched_;
    bool loaded_ = false;
    Pick pick_;
    std::weak_ptr<platform::UIPopoverController> popover_;
    std::shared_ptr<platform::UITableView> tableView_;
};

}  // namespace tw
