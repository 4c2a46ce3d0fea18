#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ButtonTitles.h"
#include "platform/ui/PresentationAnchor.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIView.h"

namespace tw::platform {

class UIActionSheet;

class UIActionSheetDelegate {
public:
    virtual ~UIActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(UIActionSheet* sheet, int index) {}
    virtual void willDismissWithButtonIndex(UIActionSheet* sheet, int index) {}
    virtual void didDismissWithButtonIndex(UIActionSheet* sheet, int index) {}
};

enum class UIActionSheetStyle { Automatic, Default, BlackTranslucent, BlackOpaque };

// A list of choices sliding up from the bottom (or, on a tablet shown from a bar item, in a
// popover). It waits until a person chooses; a tap outside a tablet's sheet chooses the cancel
// index. Buttons are numbered in the order added: the destructive one, the others, then cancel.
class UIActionSheet : public std::enable_shared_from_this<UIActionSheet> {
public:
    UIActionSheet(std::string title, UIActionSheetDelegate* delegate, std::string cancelButtonTitle = {},
                  std::string destructiveButtonTitle = {}, std::vector<std::string> otherButtonTitles = {});
    virtual ~UIActionSheet() = default;

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    UIActionSheetDelegate* delegate() const { return delegate_; }
    void setDelegate(UIActionSheetDelegate* delegate) { delegate_ = delegate; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    UIActionSheetStyle actionSheetStyle() const { return style_; }
    void setActionSheetStyle(UIActionSheetStyle style) { style_ = style; }

    int addButtonWithTitle(std::string title) { return buttons_.add(std::move(title)); }
    int numberOfButtons() const { return buttons_.count(); }
    std::string buttonTitleAtIndex(int index) const { return buttons_.at(index); }
    const std::vector<std::string>& buttonTitles() const { return buttons_.titles; }
    int cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(int index) { cancelIndex_ = index; }
    int destructiveButtonIndex() const { return destructiveIndex_; }
    void setDestructiveButtonIndex(int index) { destructiveIndex_ = index; }
    int firstOtherButtonIndex() const;

    void showInView(UIView* view);
    void showFromBarButtonItem(UIBarButtonItem* item, bool animated);
    void showFromToolbar(UIView* toolbar) { showInView(toolbar); }
    void showFromTabBar(UIView* tabBar) { showInView(tabBar); }
    void showFromRect(Rect rect, UIView* view, bool animated);
    bool isVisible() const { return visible_; }
    bool inPopover() const { return inPopover_; }
    const PresentationAnchor& anchor() const { return anchor_; }
    void dismissWithClickedButtonIndex(int index, bool animated);
    bool pressButton(int index);
    bool pressButton(const std::string& title) { return pressButton(buttons_.indexOf(title)); }
    // A tap outside a sheet shown in a popover: the cancel index is reported. False when it
    // does not close that way.
    bool tapOutside();

    static std::vector<std::shared_ptr<UIActionSheet>> shownSheets();  // newest first
    static void dismissAllForTesting();

private:
    void present(bool popover);

    std::string title_;
    UIActionSheetDelegate* delegate_ = nullptr;
    ButtonTitles buttons_;
    int cancelIndex_ = -1;
    int destructiveIndex_ = -1;
    int tag_ = 0;
    UIActionSheetStyle style_ = UIActionSheetStyle::Automatic;
    bool visible_ = false;
    bool inPopover_ = false;
    PresentationAnchor anchor_;
};

using UIActionSheetPtr = std::shared_ptr<UIActionSheet>;

}  // namespace tw::platform
