#pragma once

#include <memory>
#include <string>

#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

namespace tw::platform {

enum class UITableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class UITableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class UITableViewCellSelectionStyle { None, Blue, Gray };
enum class UITableViewCellEditingStyle { None, Delete, Insert };

// A row's view. Its labels and image view are made on first use; custom rows put their views
// in the content view (or draw themselves and tell their text by the accessibility label).
class UITableViewCell : public UIView {
public:
    explicit UITableViewCell(UITableViewCellStyle style = UITableViewCellStyle::Default, std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    UITableViewCellStyle style() const { return style_; }
    UIView& contentView() { return *contentView_; }
    const UIViewPtr& contentViewPtr() const { return contentView_; }
    UILabel& textLabel();
    UILabel* detailTextLabel();  // none in the default style
    UIImageView& imageView();
    bool hasTextLabel() const { return static_cast<bool>(textLabel_); }
    const UILabel* textLabelIfAny() const { return textLabel_.get(); }
    const UILabel* detailTextLabelIfAny() const { return detailLabel_.get(); }

    UITableViewCellAccessoryType accessoryType() const { return accessory_; }
    void setAccessoryType(UITableViewCellAccessoryType type) { accessory_ = type; }
    const UIViewPtr& accessoryView() const { return accessoryView_; }
    void setAccessoryView(UIViewPtr view) { accessoryView_ = std::move(view); }
    UITableViewCellAccessoryType editingAccessoryType() const { return editingAccessory_; }
    void setEditingAccessoryType(UITableViewCellAccessoryType type) { editingAccessory_ = type; }
    UITableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(UITableViewCellSelectionStyle style) { selectionStyle_ = style; }
    const UIViewPtr& backgroundView() const { return backgroundView_; }
    void setBackgroundView(UIViewPtr view) { backgroundView_ = std::move(view); }
    const UIViewPtr& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(UIViewPtr view) { selectedBackgroundView_ = std::move(view); }
    int indentationLevel() const { return indentation_; }
    void setIndentationLevel(int level) { indentation_ = level; }

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false) { selected_ = selected; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false) { highlighted_ = highlighted; }
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false) { editing_ = editing; }
    virtual void prepareForReuse() {}

    // The row's text as a person reads it: the accessibility label when set, otherwise the
    // labels' texts joined by " | " (text, detail, then the content view's labels and buttons).
    virtual std::string rowText() const;
    // What a row shows beside its label (sizes, dates a row view draws), read after the label.
    std::string accessibilityValue() const override { return accessibilityValue_; }
    void setAccessibilityValue(std::string value) { accessibilityValue_ = std::move(value); }

private:
    std::string accessibilityValue_;
    UITableViewCellStyle style_;
    std::string reuseIdentifier_;
    UIViewPtr contentView_;
    std::shared_ptr<UILabel> textLabel_;
    std::shared_ptr<UILabel> detailLabel_;
    std::shared_ptr<UIImageView> imageView_;
    UITableViewCellAccessoryType accessory_ = UITableViewCellAccessoryType::None;
    UITableViewCellAccessoryType editingAccessory_ = UITableViewCellAccessoryType::None;
    UIViewPtr accessoryView_;
    UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyle::Blue;
    UIViewPtr backgroundView_;
    UIViewPtr selectedBackgroundView_;
    int indentation_ = 0;
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
};

using UITableViewCellPtr = std::shared_ptr<UITableViewCell>;

// The texts a person reads in a view and its visible subviews, in order.
void collectTexts(const UIView* view, std::vector<std::string>& out);

}  // namespace tw::platform
