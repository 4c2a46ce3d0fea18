/*
 * Builds a table row's view and turns what it shows into one line of text. The content view exists
 * from construction, while labels and image view are added to it when first asked for. rowText
 * hands the content view and then the accessory view to collectTexts, which walks them depth
 * first, and joins the pieces it gathers.
 */
#include "platform/ui/UITableViewCell.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UITextField.h"

#include <cstdio>

namespace tw::platform {

UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UIView(Rect{0, 0, 320, 44}), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    // Must exist before the lazy accessors run, since they add to it without a null check. The
    // flexible mask lets it follow the cell when that is resized from 320 by 44.
    contentView_ = std::make_shared<UIView>(bounds());
    contentView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    addSubview(contentView_);
}

UILabel& UITableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<UILabel>(Rect{10, 0, 280, 43});
        textLabel_->setFont(UIFont::boldSystemFontOfSize(20));
        contentView_->addSubview(textLabel_);
    }
    return *textLabel_;
}

// Callers must handle null, which the default style gets. The first call in another style adds the
// label after the existing subviews, so collectTexts reads it after a text label made earlier.
UILabel* UITableViewCell::detailTextLabel() {
    if (style_ == UITableViewCellStyle::Default) return nullptr;
    if (!detailLabel_) {
        detailLabel_ = std::make_shared<UILabel>(Rect{10, 22, 280, 20});
        contentView_->addSubview(detailLabel_);
    }
    return detailLabel_.get();
}

UIImageView& UITableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<UIImageView>(Rect{0, 0, 0, 0});
        // Index 0 puts the image behind labels that were made before it.
        contentView_->insertSubview(imageView_, 0);
    }
    return *imageView_;
}

void collectTexts(const UIView* view, std::vector<std::string>& out) {
    // A hidden or nearly transparent view silences its whole subtree, because the walk stops here.
    if (!view || view->isHidden() || view->alpha() <= 0.01) return;
    // Buttons come before the general label check so that a labelled one still gets its brackets,
    // as in "[Delete]". Each recognised control returns early, which keeps its inner subviews from
    // being read as well.
    if (auto* b = dynamic_cast<const UIButton*>(view)) {
        std::string t = b->accessibilityLabel().empty() ? b->currentTitle() : b->accessibilityLabel();
        if (!t.empty()) out.push_back("[" + t + "]");
        return;
    }
    if (!view->accessibilityLabel().empty()) {
        out.push_back(view->accessibilityLabel());
        return;
    }
    if (auto* l = dynamic_cast<const UILabel*>(view)) {
        if (!l->text().empty()) out.push_back(l->text());
        return;
    }
    if (auto* s = dynamic_cast<const UISwitch*>(view)) {
        out.push_back(s->isOn() ? "(on)" : "(off)");
        return;
    }
    if (auto* s = dynamic_cast<const UISlider*>(view)) {
        char text[32];
        std::snprintf(text, sizeof text, "<%.2f>", s->value());
        out.push_back(text);
        return;
    }
    if (auto* f = dynamic_cast<const UITextField*>(view)) {
        // As a field reads anywhere: the one being typed into, and its clear button while shown.
        out.push_back("{" + (f->text().empty() ? f->placeholder() : f->accessibilityValue()) + "}" +
                      (f->isFirstResponder() ? " (editing)" : "") + (f->isClearButtonShown() ? " [Clear text]" : ""));
        return;
    }
    if (auto* seg = dynamic_cast<const UISegmentedControl*>(view)) {
        std::string text = "<";
        for (int i = 0; i < seg->numberOfSegments(); ++i) {
            std::string t = seg->titleForSegmentAtIndex(i);
            // With segments A and B and index 1 selected, the result is "<A|*B*>".
            text += (i ? "|" : "") + (i == seg->selectedSegmentIndex() ? "*" + t + "*" : t);
        }
        out.push_back(text + ">");
        return;
    }
    for (auto& s : view->subviews()) collectTexts(s.get(), out);
}

std::string UITableViewCell::rowText() const {
    if (!accessibilityLabel().empty()) return accessibilityLabel();
    std::vector<std::string> parts;
    collectTexts(contentView_.get(), parts);
    // setAccessoryView only stores the view and does not add it to the content view, so it needs
    // its own walk.
    if (accessoryView_) collectTexts(accessoryView_.get(), parts);
    std::string text;
    for (auto& p : parts) text += (text.empty() ? "" : " | ") + p;
    return text;
}

}  // namespace tw::platform
