/*
 * Keeps one selected row per wheel and asks the delegate afresh for counts and titles. Setting a
 * delegate or reloading sizes the selection to the number of wheels, so it must happen before rows
 * can be selected. selectRow is the silent path from code, while pickRow checks the row and
 * reports it.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/ui/UIView.h"

namespace tw::platform {

class UIPickerView;

// The picker's data source and delegate in one.
class UIPickerViewDelegate {
public:
    virtual ~UIPickerViewDelegate() = default;
    virtual int numberOfComponentsInPickerView(UIPickerView* picker) { return 1; }
    virtual int numberOfRowsInComponent(UIPickerView* picker, int component) = 0;
    virtual std::string titleForRow(UIPickerView* picker, int row, int component) = 0;
    virtual void didSelectRow(UIPickerView* picker, int row, int component) {}
};

// Spinning wheels of choices.
class UIPickerView : public UIView {
public:
    explicit UIPickerView(Rect frame = {0, 0, 320, 216}) : UIView(frame) {}
    UIPickerViewDelegate* delegate() const { return delegate_; }
    void setDelegate(UIPickerViewDelegate* delegate) {
        // Stored first, because the reload asks the new delegate for its wheel count. The pointer
        // is not owned.
        delegate_ = delegate;
        reloadAllComponents();
    }
    bool showsSelectionIndicator() const { return indicator_; }
    void setShowsSelectionIndicator(bool shows) { indicator_ = shows; }
    int numberOfComponents() const { return delegate_ ? delegate_->numberOfComponentsInPickerView(const_cast<UIPickerView*>(this)) : 0; }
    int numberOfRowsInComponent(int component) const {
        return delegate_ ? delegate_->numberOfRowsInComponent(const_cast<UIPickerView*>(this), component) : 0;
    }
    std::string titleForRow(int row, int component) const {
        return delegate_ ? delegate_->titleForRow(const_cast<UIPickerView*>(this), row, component) : std::string();
    }
    // Wheels that remain keep their row and new ones start at 0: rows 4, 2 become 4, 2, 0 for
    // three wheels and 4 for one. Without a delegate the count is 0 and the selection empties.
    void reloadAllComponents() { selected_.resize(static_cast<std::size_t>(std::max(0, numberOfComponents())), 0); }
    int selectedRowInComponent(int component) const {
        // -1 stands for a wheel that does not exist.
        return component >= 0 && component < static_cast<int>(selected_.size()) ? selected_[static_cast<std::size_t>(component)] : -1;
    }
    void selectRow(int row, int component, bool animated = false) {
        if (component >= 0 && component < static_cast<int>(selected_.size())) selected_[static_cast<std::size_t>(component)] = row;
    }
    // A person turns a wheel to a row: selected and reported.
    bool pickRow(int row, int component = 0) {
        // With three rows, 0 to 2 pass and 3 is refused. Without a delegate the row count is 0, so
        // every pick is refused.
        if (row < 0 || row >= numberOfRowsInComponent(component) || component >= static_cast<int>(selected_.size())) return false;
        // Stored before the report, so a delegate that reads the selection sees the new row.
        selected_[static_cast<std::size_t>(component)] = row;
        if (delegate_) delegate_->didSelectRow(this, row, component);
        return true;
    }

private:
    UIPickerViewDelegate* delegate_ = nullptr;
    bool indicator_ = false;
    std::vector<int> selected_;
};

}  // namespace tw::platform
