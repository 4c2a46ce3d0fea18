/*
 * Delivers control events to the attached actions; a tap is sent as two events in a row.
 */
#include "platform/ui/UIControl.h"

#include "platform/ui/TouchReach.h"

namespace tw::platform {

void UIControl::addTarget(Action action, unsigned events) { targets_.push_back({std::move(action), events}); }

void UIControl::sendActionsForControlEvents(unsigned events) {
    auto keep = weak_from_this().lock();  // an action may release the control
    // A copy, so actions may add or remove targets; such changes count from the next send.
    auto targets = targets_;
    for (auto& t : targets)
        if ((t.events & events) && t.action) t.action(this);
}

// Flags combine: disabled and selected give 2 | 4 = 6.
unsigned UIControl::state() const {
    unsigned s = UIControlStateNormal;
    if (highlighted_) s |= UIControlStateHighlighted;
    if (!enabled_) s |= UIControlStateDisabled;
    if (selected_) s |= UIControlStateSelected;
    return s;
}

bool UIControl::tap() {
    if (!enabled_ || !takesTouches(*this) || !isVisibleOnScreen()) return false;
    sendActionsForControlEvents(UIControlEventTouchDown);
    sendActionsForControlEvents(UIControlEventTouchUpInside);
    return true;
}

}  // namespace tw::platform
