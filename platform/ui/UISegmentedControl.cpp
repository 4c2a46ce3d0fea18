/*
 * Inserts segments and handles a person's tap on one.
 */
#include "platform/ui/UISegmentedControl.h"

namespace tw::platform {

void UISegmentedControl::insertSegmentWithTitle(std::string title, int index, bool) {
    // Clamps the place: with 3 segments, -1 inserts at 0 and 9 appends at 3.
    std::size_t at = index < 0 ? 0 : std::min(static_cast<std::size_t>(index), titles_.size());
    titles_.insert(titles_.begin() + static_cast<long>(at), std::move(title));
    images_.insert(images_.begin() + static_cast<long>(at), nullptr);
}

bool UISegmentedControl::tapSegment(int index) {
    if (!isEnabled() || !isVisibleOnScreen() || index < 0 || index >= numberOfSegments()) return false;
    selected_ = index;
    sendActionsForControlEvents(UIControlEventValueChanged);
    // Cleared only after the actions were sent, so their handlers can still read which segment was
    // tapped.
    if (momentary_) selected_ = -1;
    return true;
}

}  // namespace tw::platform
