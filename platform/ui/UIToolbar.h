#pragma once

#include <optional>
#include <vector>

#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIView.h"

namespace tw::platform {

enum class UIBarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

// A bar of items, standing alone in a screen's view or at the bottom of a navigation stack.
class UIToolbar : public UIView {
public:
    using UIView::UIView;
    const std::vector<UIBarButtonItemPtr>& items() const { return items_; }
    void setItems(std::vector<UIBarButtonItemPtr> items, bool animated = false) { items_ = std::move(items); }
    UIBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(UIBarStyle style) { barStyle_ = style; }
    const std::optional<UIColor>& tintColor() const { return tint_; }
    void setTintColor(std::optional<UIColor> color) { tint_ = color; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent) { translucent_ = translucent; }

private:
    std::vector<UIBarButtonItemPtr> items_;
    UIBarStyle barStyle_ = UIBarStyle::Default;
    std::optional<UIColor> tint_;
    bool translucent_ = false;
};

// The bar at the top of a navigation stack; its contents come from the top screen's
// navigation item.
class UINavigationBar : public UIToolbar {
public:
    using UIToolbar::UIToolbar;
};

}  // namespace tw::platform
