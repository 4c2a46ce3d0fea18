#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWebView.h"

namespace tw {

class EditDataViewController;
class SkylarkWebBrowserView;

// One folder of the web bookmarks, kept in the settings store as a list per folder. Opening a
// bookmark writes the page's address field and asks the field's delegate to act on Return.
class WwwBookmarkView : public platform::UIViewController,
                        public platform::UITableViewDataSource,
                        public platform::UITableViewDelegate {
public:
    using Entry = std::map<std::string, std::string>;

    // folderKey "" is the root.
    WwwBookmarkView(std::string folderKey, std::shared_ptr<platform::UITextField> field,
                    std::shared_ptr<platform::UIWebView> webView, std::shared_ptr<platform::UIPopoverController> popover,
                    SkylarkWebBrowserView* owner);

    const std::vector<Entry>& bookmarks() const { return bookmarks_; }
    const std::string& bookmarkKey() const { return bookmarkKey_; }
    bool isRoot() const { return isRoot_; }
    // Not held: the popover holds this list while it is shown.
    void setPopover(const std::shared_ptr<platform::UIPopoverController>& popover) { popover_ = popover; }
    platform::UITableView* tableView() const { return tableView_.get(); }

    // The stored list of a folder (empty when nothing is stored); the entries as strings.
    static std::optional<std::vector<Entry>> storedFolder(const std::string& folderKey);
    static void storeFolder(const std::string& folderKey, const std::vector<Entry>& entries);

    void saveData();
    void clickOK();
    void clickEdit();
    void clickDone();
    void clickAddCurrent();
    void clickAddFolder();
    void doAddCurrent(const std::string& name);
    void doAddBookmarkFolder(const std::string& name);

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }

    int numberOfRowsInSection(platform::UITableView* table, int section) override;
    platform::UITableViewCellPtr cellForRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    bool canMoveRowAtIndexPath(platform::UITableView*, platform::NSIndexPath) override { return true; }
    void commitEditingStyle(platform::UITableView* table, platform::UITableViewCellEditingStyle style,
                            platform::NSIndexPath path) override;
    void moveRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath from, platform::NSIndexPath to) override;
    void didSelectRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;

private:
    void builtInEntries();
    void closeAfterChoice();

    std::string bookmarkKey_;
    std::string folderKey_;
    bool isRoot_;
    std::vector<Entry> bookmarks_;
    std::shared_ptr<platform::UITextField> mainTextField_;
    std::shared_ptr<platform::UIWebView> mainWebView_;
    std::weak_ptr<platform::UIPopoverController> popover_;
    SkylarkWebBrowserView* mainSkylark_;
    std::shared_ptr<platform::UITableView> tableView_;
    std::shared_ptr<platform::UIToolbar> bottomToolbar_;
    platform::UIBarButtonItemPtr editButton_, doneEditButton_, addCurrentPageButton_, newFolderButton_, separator_,
        closeButton_;
};

}  // namespace tw
