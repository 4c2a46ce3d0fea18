/*
 * Declares a view controller that is also its own table's data source, table delegate and download
 * delegate, so table, control and network events all arrive at one object. A caller fills it
 * section by section, sets the public option fields and then shows it. The table callbacks address
 * rows by section and row, and the rows live in a vector per section. Owned objects are held by
 * shared or unique pointers, while the popover and parent screens are only weakly referenced.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "_SharedCode/EditDataViewController.h"
#include "_SharedCode/SettingsItem.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"
#include "platform/web/URLDownload.h"

namespace tw {

// The generic option screen: a table whose sections are lists of declarative rows. Each change
// is written to the settings store at once (and synchronised); nothing is saved on close.
class SettingsManagerView : public platform::UIViewController,
                            public platform::UITableViewDataSource,
                            public platform::UITableViewDelegate,
                            public platform::URLDownloadDelegate {
public:
    using DoneAction = std::function<void(SettingsManagerView* screen)>;

    // Explicit, so a plain string never turns silently into a screen; with the default argument it
    // also serves as the default constructor.
    explicit SettingsManagerView(std::string nibName = "SettingsManagerModalView");
    ~SettingsManagerView() override;

    // Building
    void addSection(const std::string& title);
    void addSetting(SettingsItem::Ptr row);  // to the last section added; nothing before any
    // Holds one callback, so a second call replaces the first. The callback receives a raw pointer
    // that carries no ownership, so it must not be kept beyond the screen's lifetime.
    void whenDoneTarget(DoneAction done) { doneAction_ = std::move(done); }
    void refresh();

    // Looks
    void setSectionTitleColor(platform::UIColor color);
    void setBackgroundColor(platform::UIColor color);
    void setJustBackgroundColor(platform::UIColor color);
    void setCenteredBackground(platform::UIImagePtr image);
    void setBackground(platform::UIImagePtr image, double x, double y);

    // Options, set before the screen is shown
    std::string titleMsg;
    std::string doneBtnTitle;  // empty: the system Done item
    bool isModal = false;
    bool includeCancel = false;
    bool isPushedOnNavigation = false;
    // Weak, so this screen does not keep its popover or parents alive. Lock each one before use
    // and handle an empty result, which means it was never set or is already gone.
    std::weak_ptr<platform::UIPopoverController> popoverParent;
    std::weak_ptr<platform::UIViewController> vcParentCancel, vcParentDone;
    std::string baseFontName;  // empty: the system font
    float Setting_Label_Width = 170;
    float Setting_Row_Width = 300;

    // These accessors return references to the live members, not copies. Adding a section or row
    // can reallocate the vectors and invalidate iterators or element references taken earlier.
    const std::vector<std::vector<SettingsItem::Ptr>>& sectionData() const { return sectionData_; }
    const std::vector<std::string>& sectionNames() const { return sectionNames_; }
    // Null until a table has been assigned, so check it before use.
    const std::shared_ptr<platform::UITableView>& tableView() const { return tableView_; }
    bool closed() const { return closed_; }
    // The address a referral link was resolved to ("" until then).
    const std::string& iTunesURL() const { return iTunesURL_; }

    // Actions
    void clickDone();
    void clickCancel();
    void openReferralURL(const std::string& url);
    // Does the address begin with one of the referral-link prefixes (the setting)?
    static bool isReferralLink(const std::string& url);

    // Change handlers
    void changedSwitchValue(platform::UIControl* sender);
    void changedSliderValue(platform::UIControl* sender);
    // The editor handlers take a reference to the editor, so unlike the control handlers above
    // they have no null case.
    void changedTextValue(EditDataViewController& editor);
    void changedListValue(EditDataViewController& editor);

    // Lifecycle
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override;

    // Table
    int numberOfSectionsInTableView(platform::UITableView* table) override;
    int numberOfRowsInSection(platform::UITableView* table, int section) override;
    std::string titleForHeaderInSection(platform::UITableView* table, int section) override;
    platform::UIViewPtr viewForHeaderInSection(platform::UITableView* table, int section) override;
    double heightForRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    platform::UITableViewCellPtr cellForRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;
    // By the UIKit convention, an empty result refuses the selection, and didSelectRowAtIndexPath
    // is then not called for that row.
    std::optional<platform::NSIndexPath> willSelectRowAtIndexPath(platform::UITableView* table,
                                                                  platform::NSIndexPath path) override;
    void didSelectRowAtIndexPath(platform::UITableView* table, platform::NSIndexPath path) override;

    // Referral link resolution
    void downloadDidReceiveResponse(platform::URLDownload& download, const platform::URLResponse& response) override;
    void downloadDidFail(platform::URLDownload& download, const std::string& error) override;

private:
    // The raw pointer does not own the row; do not hold it across changes to sectionData_.
    SettingsItem* rowAt(platform::NSIndexPath path) const;
    platform::UIFont rowFont(double systemSize, double baseSize, bool bold = false, bool italic = false) const;
    void close(bool done);
    void push(const platform::UIViewControllerPtr& screen);

    std::shared_ptr<platform::UITableView> tableView_;
    std::vector<std::vector<SettingsItem::Ptr>> sectionData_;
    std::vector<std::string> sectionNames_;
    std::string iTunesURL_;
    bool useCustomSections_ = false;
    platform::UIColor sectionTextColor_;
    // Empty unless whenDoneTarget was called. Invoking an empty std::function throws
    // std::bad_function_call, so test it first.
    DoneAction doneAction_;
    // Both start at -1, which is no valid index, so check them before indexing sectionData_.
    int editSection_ = -1, editRow_ = -1;
    bool closed_ = false;
    std::shared_ptr<platform::UIImageView> bgImg_;
    // Sole owner of the download: assigning a new one destroys the previous object, and destroying
    // the screen destroys it too.
    std::unique_ptr<platform::URLDownload> referral_;
};

}  // namespace tw
