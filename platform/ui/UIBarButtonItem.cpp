/*
 * Builds bar items through factories that each fill in a different part of the item, then answers
 * two questions about the result: what text it shows and what a tap on it does. Both look at the
 * item's own data first and search a custom view's tree only when that gives nothing. The tree
 * searches go depth first in subview order, so the earliest match wins.
 */
#include "platform/ui/UIBarButtonItem.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"

namespace tw::platform {

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withTitle(std::string title, UIBarButtonItemStyle style, Action action) {
    auto item = std::make_shared<UIBarButtonItem>();
    item->title_ = std::move(title);
    item->style_ = style;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withImage(UIImagePtr image, UIBarButtonItemStyle style, Action action) {
    auto item = std::make_shared<UIBarButtonItem>();
    item->image_ = std::move(image);
    item->style_ = style;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withSystemItem(UIBarButtonSystemItem kind, Action action) {
    auto item = std::make_shared<UIBarButtonItem>();
    item->systemItem_ = kind;
    item->action_ = std::move(action);
    // Done gets its own style, the two spaces keep the default Plain, and the other kinds become
    // Bordered.
    if (kind == UIBarButtonSystemItemDone) item->style_ = UIBarButtonItemStyle::Done;
    else if (kind != UIBarButtonSystemItemFlexibleSpace && kind != UIBarButtonSystemItemFixedSpace)
        item->style_ = UIBarButtonItemStyle::Bordered;
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withCustomView(UIViewPtr view) {
    auto item = std::make_shared<UIBarButtonItem>();
    item->customView_ = std::move(view);
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::fixedSpace(double width) {
    auto item = withSystemItem(UIBarButtonSystemItemFixedSpace);
    item->width_ = width;
    return item;
}

namespace {
// A view's own accessibility label wins over its title or text. The search ends at a button or
// label even when its text is empty; other views pass on the first non-empty text below them.
std::string viewText(const UIView* v) {
    if (!v) return {};
    if (!v->accessibilityLabel().empty()) return v->accessibilityLabel();
    if (auto* b = dynamic_cast<const UIButton*>(v)) return b->currentTitle();
    if (auto* l = dynamic_cast<const UILabel*>(v)) return l->text();
    for (auto& s : v->subviews())
        if (auto t = viewText(s.get()); !t.empty()) return t;
    return {};
}

UIButton* firstButton(UIView* v) {
    if (!v) return nullptr;
    if (auto* b = dynamic_cast<UIButton*>(v)) return b;
    for (auto& s : v->subviews())
        if (auto* b = firstButton(s.get())) return b;
    return nullptr;
}
}  // namespace

std::string UIBarButtonItem::label() const {
    if (!title_.empty()) return title_;
    if (!accessibilityLabel_.empty()) return accessibilityLabel_;
    // The name is final for system items: a space returns an empty string here and the image is
    // not tried.
    if (systemItem_ >= 0) return systemItemName(systemItem_);
    if (customView_) return viewText(customView_.get());
    if (image_ && !image_->accessibilityLabel().empty()) return image_->accessibilityLabel();
    return {};
}

bool UIBarButtonItem::tap() {
    if (!enabled_ || isSpace()) return false;
    // The action may release the last other reference to the item. For an item not owned by a
    // shared_ptr, lock() gives null instead of throwing as shared_from_this would.
    auto keep = weak_from_this().lock();
    if (action_) {
        action_(this);
        return true;
    }
    // Reached only without an action of its own, so an item's action takes the place of its
    // button's.
    if (auto* b = firstButton(customView_.get())) return b->tap();
    return false;
}

const char* systemItemName(int systemItem) {
    // Indexed by UIBarButtonSystemItem, so the order must match the enum. The empty names at 5 and
    // 6 are the flexible and fixed spaces, which keep Compose at 7.
    static const char* names[] = {"Done", "Cancel", "Edit", "Save", "Add", "", "", "Compose", "Reply", "Action",
                                  "Organize", "Bookmarks", "Search", "Refresh", "Stop", "Camera", "Trash", "Play",
                                  "Pause", "Rewind", "Fast Forward", "Undo", "Redo", "Page Curl"};
    if (systemItem < 0 || systemItem >= static_cast<int>(std::size(names))) return "";
    return names[systemItem];
}

}  // namespace tw::platform
