#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIView.h"

namespace tw::platform {

// The platform's numbered kinds of system items.
enum UIBarButtonSystemItem : int {
    UIBarButtonSystemItemDone = 0,
    UIBarButtonSystemItemCancel,
    UIBarButtonSystemItemEdit,
    UIBarButtonSystemItemSave,
    UIBarButtonSystemItemAdd,
    UIBarButtonSystemItemFlexibleSpace,
    UIBarButtonSystemItemFixedSpace,
    UIBarButtonSystemItemCompose,
    UIBarButtonSystemItemReply,
    UIBarButtonSystemItemAction,
    UIBarButtonSystemItemOrganize,
    UIBarButtonSystemItemBookmarks,
    UIBarButtonSystemItemSearch,
    UIBarButtonSystemItemRefresh,
    UIBarButtonSystemItemStop,
    UIBarButtonSystemItemCamera,
    UIBarButtonSystemItemTrash,
    UIBarButtonSystemItemPlay,
    UIBarButtonSystemItemPause,
    UIBarButtonSystemItemRewind,
    UIBarButtonSystemItemFastForward,
    UIBarButtonSystemItemUndo,
    UIBarButtonSystemItemRedo,
    UIBarButtonSystemItemPageCurl,
};

enum class UIBarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };

// An item of a navigation bar or toolbar: a title, an image, a system kind or a custom view,
// sending its action to the target its creator gave.
class UIBarButtonItem : public std::enable_shared_from_this<UIBarButtonItem> {
public:
    using Action = std::function<void(UIBarButtonItem* sender)>;

    UIBarButtonItem() = default;
    static std::shared_ptr<UIBarButtonItem> withTitle(std::string title, UIBarButtonItemStyle style, Action action);
    static std::shared_ptr<UIBarButtonItem> withImage(UIImagePtr image, UIBarButtonItemStyle style, Action action);
    static std::shared_ptr<UIBarButtonItem> withSystemItem(UIBarButtonSystemItem item, Action action = {});
    static std::shared_ptr<UIBarButtonItem> withCustomView(UIViewPtr view);
    static std::shared_ptr<UIBarButtonItem> flexibleSpace() { return withSystemItem(UIBarButtonSystemItemFlexibleSpace); }
    static std::shared_ptr<UIBarButtonItem> fixedSpace(double width);

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const UIImagePtr& image() const { return image_; }
    void setImage(UIImagePtr image) { image_ = std::move(image); }
    UIBarButtonItemStyle style() const { return style_; }
    void setStyle(UIBarButtonItemStyle style) { style_ = style; }
    int systemItem() const { return systemItem_; }  // -1: not a system item
    const UIViewPtr& customView() const { return customView_; }
    void setCustomView(UIViewPtr view) { customView_ = std::move(view); }
    double width() const { return width_; }
    void setWidth(double width) { width_ = width; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    const std::optional<UIColor>& tintColor() const { return tint_; }
    void setTintColor(std::optional<UIColor> color) { tint_ = color; }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    void setAction(Action action) { action_ = std::move(action); }
    bool hasAction() const { return static_cast<bool>(action_); }

    bool isSpace() const {
        return systemItem_ == UIBarButtonSystemItemFlexibleSpace || systemItem_ == UIBarButtonSystemItemFixedSpace;
    }
    // What a person reads on it: the title, else the accessibility label, else the system
    // kind's name, else the custom view's button title or label.
    std::string label() const;
    // A person's tap: the action, or the tap of a custom view's button; ignored while disabled.
    bool tap();

private:
    std::string title_;
    UIImagePtr image_;
    UIBarButtonItemStyle style_ = UIBarButtonItemStyle::Plain;
    int systemItem_ = -1;
    UIViewPtr customView_;
    double width_ = 0;
    bool enabled_ = true;
    int tag_ = 0;
    std::optional<UIColor> tint_;
    std::string accessibilityLabel_;
    Action action_;
};

using UIBarButtonItemPtr = std::shared_ptr<UIBarButtonItem>;

const char* systemItemName(int systemItem);

}  // namespace tw::platform
