/*
 * Holds one screen's navigation bar contents as plain values; the setters here store and notify
 * nobody. UINavigationController::backButtonTitle reads two items together: the top screen's says
 * whether a back button appears, and the one below supplies its title.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/ui/UIBarButtonItem.h"

namespace tw::platform {

// What a screen shows in the navigation bar while it is on top of a stack.
class UINavigationItem {
public:
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const UIViewPtr& titleView() const { return titleView_; }
    void setTitleView(UIViewPtr view) { titleView_ = std::move(view); }
    const std::string& prompt() const { return prompt_; }
    void setPrompt(std::string prompt) { prompt_ = std::move(prompt); }

    // The single-item accessors are views of the same list: reading gives the first item or null,
    // and setting replaces the whole list.
    UIBarButtonItemPtr leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
    void setLeftBarButtonItem(UIBarButtonItemPtr item, bool animated = false) { left_ = listOf(std::move(item)); }
    const std::vector<UIBarButtonItemPtr>& leftBarButtonItems() const { return left_; }
    // Any entry in this list makes backButtonTitle return empty, so goBack then refuses to pop.
    void setLeftBarButtonItems(std::vector<UIBarButtonItemPtr> items, bool animated = false) { left_ = std::move(items); }
    UIBarButtonItemPtr rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
    void setRightBarButtonItem(UIBarButtonItemPtr item, bool animated = false) { right_ = listOf(std::move(item)); }
    const std::vector<UIBarButtonItemPtr>& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(std::vector<UIBarButtonItemPtr> items, bool animated = false) { right_ = std::move(items); }
    // The item the next screen's back button shows; its action is ignored (back pops).
    const UIBarButtonItemPtr& backBarButtonItem() const { return back_; }
    // Its title is used while another screen lies directly above; null or an empty title falls
    // back to this item's own title.
    void setBackBarButtonItem(UIBarButtonItemPtr item) { back_ = std::move(item); }
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool hides, bool animated = false) { hidesBack_ = hides; }

private:
    // Null becomes an empty list and not a list holding null, so setting a null item clears that
    // side and the empty() tests stay true to it.
    static std::vector<UIBarButtonItemPtr> listOf(UIBarButtonItemPtr item) {
        std::vector<UIBarButtonItemPtr> v;
        if (item) v.push_back(std::move(item));
        return v;
    }
    std::string title_;
    UIViewPtr titleView_;
    std::string prompt_;
    std::vector<UIBarButtonItemPtr> left_;
    std::vector<UIBarButtonItemPtr> right_;
    UIBarButtonItemPtr back_;
    bool hidesBack_ = false;
};

}  // namespace tw::platform
