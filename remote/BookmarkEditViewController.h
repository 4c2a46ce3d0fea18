#pragma once

#include <memory>
#include <string>
#include <vector>

#include "_SharedCode/EditDataViewController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"
#include "remote/BookmarkNode.h"

namespace tw {

// Edits one node of the bookmark tree: a bookmark's values and the folder that holds it, or a
// folder's name. Each value is edited in the one-value editor; the node is rewritten when this
// screen closes after a change, and the store saved.
class BookmarkEditViewController : public platform::UIViewController,
                                   public platform::UITableViewDataSource,
                                   public platform::UITableViewDelegate {
public:
    explicit BookmarkEditViewController(BookmarkNodePtr node);

    // Held values, filled from the node.
    std::string name, server, username, password, weburl, protocol;
    const BookmarkNodePtr& editingBookmark() const { return editingBookmark_; }
    bool dirty() const { return dirty_; }
    // The popover showing the manager's stack (tablet): closed by a tap outside while a value
    // editor is on top, the change still reaches the node.
    std::weak_ptr<platform::UIPopoverController> popoverParent;
    const std::shared_ptr<platform::UITableView>& table() const { return table_; }

    // Change handlers of the one-value editor.
    void changedName(EditDataViewController& editor);
    void changedProtocol(EditDataViewController& editor);
    void changedServer(EditDataViewController& editor);
    void changedUsername(EditDataViewController& editor);
    void changedPassword(EditDataViewController& editor);
    void changedWebURL(EditDataViewController& editor);
    void changedFolder(EditDataViewController& editor);

    // The folder choices: the root, then every folder depth first, indented by depth.
    struct FolderChoice {
        std::string name;
        BookmarkListPtr list;
    };
    std::vector<FolderChoice> getBookmarkFolders();
    std::string getBookmarkFoldersName();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    int numberOfSectionsInTableView(platform::UITableView* table) override;
    int numberOfRowsInSection(platform::UITableView* table, int section) override;
    platform::UITableViewCellPtr cellForRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    void didSelectRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;

private:
    enum class Row { name, protocol, server, user, password, web, folder };
    std::vector<std::vector<Row>> layout() const;
    bool isFolderNode() const { return editingBookmark_->isFolder() || editingBookmark_->server().empty(); }
    void changedText(std::string& held, EditDataViewController& editor);
    void changed();
    void keepChanges();
    void push(std::shared_ptr<EditDataViewController> editor);

    BookmarkNodePtr editingBookmark_;
    bool dirty_ = false;
    std::shared_ptr<platform::UITableView> table_;
    std::vector<FolderChoice> folders_;
};

}  // namespace tw
