#pragma once

#include <string>

#include "platform/ui/UIControl.h"

namespace tw::platform {

// A value between a minimum and a maximum, moved by a person's drag.
class UISlider : public UIControl {
public:
    explicit UISlider(Rect frame = {0, 0, 118, 23}) : UIControl(frame) {}

    float value() const { return value_; }
    void setValue(float value, bool animated = false) { value_ = clamped(value); }
    float minimumValue() const { return minimum_; }
    void setMinimumValue(float value) { minimum_ = value; }
    float maximumValue() const { return maximum_; }
    void setMaximumValue(float value) { maximum_ = value; }
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool continuous) { continuous_ = continuous; }

    // A person drags the thumb to a value and lets go: value changed, then touch up inside.
    bool slideTo(float value) {
        if (!isEnabled()) return false;
        value_ = clamped(value);
        sendActionsForControlEvents(UIControlEventValueChanged);
        sendActionsForControlEvents(UIControlEventTouchUpInside);
        return true;
    }
    std::string accessibilityValue() const override { return std::to_string(value_); }

private:
    float clamped(float v) const { return v < minimum_ ? minimum_ : v > maximum_ ? maximum_ : v; }
    float value_ = 0;
    float minimum_ = 0;
    float maximum_ = 1;
    bool continuous_ = true;
};

}  // namespace tw::platform
