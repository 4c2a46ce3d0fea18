/*
 * An on/off control: tap flips the value and sends the value changed event, while setOn changes it
 * silently. A tap is refused, with the value untouched, when the switch is disabled or not visible
 * on screen.
 */
#pragma once

#include "platform/ui/UIControl.h"

namespace tw::platform {

class UISwitch : public UIControl {
public:
    explicit UISwitch(Rect frame = {0, 0, 79, 27}) : UIControl(frame) {}
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false) { on_ = on; }
    // A person flips it: the value changes and is reported.
    bool tap() override {
        if (!isEnabled() || !isVisibleOnScreen()) return false;
        on_ = !on_;
        sendActionsForControlEvents(UIControlEventValueChanged);
        return true;
    }
    std::string accessibilityValue() const override { return on_ ? "1" : "0"; }

private:
    bool on_ = false;
};

}  // namespace tw::platform
