#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIPopoverController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

namespace tw {

class MyActionSheet;

// Told of the pressed entry by index: first the first call, then the second, both with the
// sheet, so a screen can compare the sender with the menus it keeps.
class MyActionSheetDelegate {
public:
    MyActionSheetDelegate() = default;
    MyActionSheetDelegate(const MyActionSheetDelegate&) {}  // a copy is a delegate of its own
    MyActionSheetDelegate& operator=(const MyActionSheetDelegate&) { return *this; }
    virtual ~MyActionSheetDelegate() = default;
    virtual void myActionSheetClickedButtonAtIndex(MyActionSheet* sheet, int index) {}
    virtual void actionSheetClickedButtonAtIndex(MyActionSheet* sheet, int index) {}

    // Expires when the delegate goes: a menu still open over a screen that went away (a browser
    // popped while its menu was up) then tells no one.
    std::weak_ptr<void> menuLifetime() const { return menuLifetime_; }

private:
    std::shared_ptr<int> menuLifetime_ = std::make_shared<int>(0);
};

// The menu of picture tiles, red delete tiles and a wide Cancel button, shown as a sheet
// sliding up over a darkened screen (phone) or in a popover whose navigation bar carries the
// title (tablet). Built item by item; each button's index is its position in `buttons()`.
// A sheet is shown once; screens make a new one for each menu.
class MyActionSheet : public platform::UIViewController, public platform::UIPopoverControllerDelegate {
public:
    // The index a screen keeps for an entry it did not offer. Never -1: a menu without a Cancel
    // entry reports -1 when it is closed, and that must not be taken for an entry.
    static constexpr int kNotOffered = std::numeric_limits<int>::min();

    static constexpr double kPanelWidth = 320;

    // The delegate is not owned: the sheet stops telling it once it has gone (its lifetime).
    static std::shared_ptr<MyActionSheet> initWithDelegate(MyActionSheetDelegate* delegate);
    explicit MyActionSheet(MyActionSheetDelegate* delegate);
    ~MyActionSheet() override;

    // Building
    void addTitle(const std::string& text, std::optional<platform::UIFont> font = {},
                  std::optional<platform::UIColor> color = {});
    void addMultilineTitle(const std::string& text, std::optional<platform::UIFont> font = {},
                           std::optional<platform::UIColor> color = {});
    void addSpace(double amount) { posY_ += amount; }
    int addIconTitle(const std::string& title, platform::UIImagePtr image);
    int addDeleteIconTitle(const std::string& title, platform::UIImagePtr image);
    int addCancel();
    int addButtonTitle(const std::string& title, std::optional<platform::UIFont> font,
                       std::optional<platform::UIColor> color, platform::UIImagePtr backgroundImage,
                       platform::UIImagePtr foregroundImage, int style);
    // style 1: a tile flowing left to right; anything else: a full row.
    int addButtonTitle(const std::string& title, std::optional<platform::UIFont> font, bool fitFont,
                       std::optional<platform::UIColor> color, platform::UIImagePtr backgroundImage,
                       platform::UIImagePtr selImage, platform::UIImagePtr foregroundImage, int style);
    void fitNextButton(int rightAlign);
    platform::UIButton* lastButton() const { return buttons_.empty() ? nullptr : buttons_.back().get(); }
    // A picture row: the thumbnail and three image buttons take four indexes; returns the first.
    int addPhoto(platform::UIImagePtr photo, platform::UIImagePtr action1, platform::UIImagePtr action2,
                 platform::UIImagePtr action3);
    void addCenteredImage(platform::UIImagePtr image);
    void addCenteredImageView(std::shared_ptr<platform::UIImageView> imageView);
    void newline();

    // Showing and closing
    void showInView(platform::UIView* host);
    void showInView(platform::UIView* host, int orientation);
    // Lays the menu out for a popover; the caller presents what it returns.
    std::shared_ptr<platform::UIPopoverController> showInPopover();
    platform::Size menuContentSize() const { return {kPanelWidth, heightOfButtons_}; }
    bool isVisible() const { return showing_; }
    void clickCancel();
    void rotateToInterfaceOrientation(int orientation);
    // Closes the sheet shown last as Cancel would, when it is still up.
    static void hideActionSheet();

    // Image loading for menu icons: "action7-" variants first from system 7.
    static platform::UIImagePtr imageNamedAction(const std::string& name);

    // State
    int cancelButtonIndex() const { return cancelButtonIndex_; }
    void setCancelButtonIndex(int index) { cancelButtonIndex_ = index; }
    int defaultPosX() const { return defaultPosX_; }
    void setDefaultPosX(int x) {
        defaultPosX_ = x;
        posX_ = x;
    }
    double posX() const { return posX_; }
    double posY() const { return posY_; }
    double heightOfButtons() const { return heightOfButtons_; }
    double smallestFontSize() const { return smallestFontSize_; }
    int extraTitleHeight() const { return extraTitleHeight_; }
    const std::vector<std::shared_ptr<platform::UIButton>>& buttons() const { return buttons_; }
    const std::shared_ptr<platform::UIView>& buttonContainer() const { return buttonContainer_; }
    const std::shared_ptr<platform::UIView>& grayOverBackgroundView() const { return grayOverBackgroundView_; }
    const std::shared_ptr<platform::UILabel>& titleLabel() const { return titleLabel_; }
    std::shared_ptr<platform::UIPopoverController> popover() const { return popover_.lock(); }
    // None once the delegate has gone.
    MyActionSheetDelegate* delegate() const { return delegateLifetime_.expired() ? nullptr : delegate_; }

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) override { return orientation == 1; }
    bool prefersStatusBarHidden() const override { return true; }
    bool popoverControllerShouldDismissPopover(platform::UIPopoverController* popover) override;

private:
    void press(int index);
    void report(int index);
    int addToList(std::shared_ptr<platform::UIButton> button);
    platform::Size sheetSize(int orientation) const;
    void logFrame() const;

    MyActionSheetDelegate* delegate_;
    std::weak_ptr<void> delegateLifetime_;
    std::weak_ptr<platform::UIPopoverController> popover_;  // the popover holds the sheet
    std::shared_ptr<platform::UIView> showingInView_;
    std::shared_ptr<platform::UIView> grayOverBackgroundView_;
    std::shared_ptr<platform::UIView> buttonContainer_;
    double heightOfButtons_ = 0;
    double smallestFontSize_ = 99;
    int cancelButtonIndex_ = -1;
    bool fitButton_ = false;
    int fitButtonRightAlign_ = 0;
    std::shared_ptr<platform::UILabel> titleLabel_;
    int extraTitleHeight_ = 0;
    std::vector<std::shared_ptr<platform::UIButton>> buttons_;
    double posX_ = 14;
    double posY_ = 20;
    bool showing_ = false;
    int defaultPosX_ = 14;
};

// Where a screen's menus and sheets go on a phone: the window, over the tab bar, where the
// driver sees them too.
platform::UIView* menuHostFor(platform::UIViewController& screen);

// A screen's menu: on a tablet a popover from the item, else from the row's rectangle in the
// table (below its header, wherever the table is scrolled), else from the top of the screen
// (answered, for the screen to keep); on a phone over the window (nothing answered).
std::shared_ptr<platform::UIPopoverController> showScreenMenu(const std::shared_ptr<MyActionSheet>& menu,
                                                              platform::UIViewController& screen,
                                                              platform::UIBarButtonItem* from, std::optional<int> row,
                                                              platform::UITableView* table);

}  // namespace tw
