#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"
#include "remote/BookmarkNode.h"

namespace tw {

class ConnectV3;

// The cloud store's bookmark copy: the tree's binary property list double-encrypted under a
// password the user types, and the count of wrong passwords since the last good use.
inline constexpr const char* kCloudBookmarksKey = "CloudBookmarks";
inline constexpr const char* kCloudBookmarksBadTriesKey = "CloudBookmarksBadTries";

// Lists one level of the bookmark tree: pick a bookmark to connect, open folders, edit, delete,
// add folders; export the tree as text or to the cloud store, import it back from there.
class BookmarkManagerV4 : public platform::UIViewController,
                          public platform::UITableViewDataSource,
                          public platform::UITableViewDelegate,
                          public platform::UIActionSheetDelegate,
                          public platform::UIPopoverControllerDelegate {
public:
    BookmarkManagerV4(BookmarkListPtr bookmarks, std::string title, ConnectV3* connectV3);
    ~BookmarkManagerV4() override;

    std::weak_ptr<platform::UIPopoverController> popoverParent;
    const BookmarkListPtr& bookmarks() const { return bookmarks_; }
    const std::shared_ptr<platform::UITableView>& bookmarkTable() const { return bookmarkTable_; }

    // Writes the file atomically (tests inject failures).
    static std::function<bool(const std::filesystem::path&, const std::string&)> writeExportFile;

    // Actions
    void clickEdit();
    void clickDone();
    void clickNewFolder();
    void doAddBookmarkFolder(const std::string& name);
    void clickImport();
    void clickExport();
    // Writes "bookmarks.txt" in Saved Files, or the first free name beside it while an open editor
    // or a queued upload holds that file; the name written, none when it could not.
    std::optional<std::string> exportPlainText();
    void exportToCloud(const std::string& password, const std::string& confirm);
    void importFromCloud(const std::string& password);
    void editRowWithIndexPath(platform::NSIndexPath path);
    // Merges imported nodes into the list: folders by name, bookmarks by server and user.
    void mergeBookmarks(const BookmarkList& imported, BookmarkList& into);
    bool checkMergeBookmark(const BookmarkNodePtr& node, BookmarkList& list);
    int mergeCount = 0;
    int updateCount = 0;

    // Lifecycle
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // Table
    int numberOfRowsInSection(platform::UITableView* table, int section) override;
    platform::UITableViewCellPtr cellForRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    void commitEditingStyle(platform::UITableView* table, platform::UITableViewCellEditingStyle style,
                            platform::NSIndexPath path) override;
    void didSelectRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;

    void clickedButtonAtIndex(platform::UIActionSheet* sheet, int index) override;
    bool popoverControllerShouldDismissPopover(platform::UIPopoverController*) override { return true; }

private:
    void setToolbar();
    void askCloudExportPassword();
    void dismiss();

    BookmarkListPtr bookmarks_;
    std::string title_;
    ConnectV3* connectV3_;  // not owned: lives for the run
    std::shared_ptr<platform::UITableView> bookmarkTable_;
    std::shared_ptr<platform::UIActionSheet> exportSheet_;
};

}  // namespace tw
