/*
 * Resolves a button's per-state values through one shared lookup, pick, which the four getters
 * call with their own map and default.
 */
#include "platform/ui/UIButton.h"

namespace tw::platform {

UIButton::UIButton(Rect frame, UIButtonType type) : UIControl(frame), type_(type) {}

// Bits that are not set are skipped, since key 0 is the normal state: for highlighted and disabled
// (3) with values at 0 and 2, looking up the unset selected bit would return the normal value too
// early.
template <typename T>
T UIButton::pick(const std::map<unsigned, T>& m, unsigned state, T none) {
    if (auto it = m.find(state); it != m.end()) return it->second;
    // Selected and highlighted together fall back to selected, then highlighted, then normal.
    for (unsigned s : {state & UIControlStateSelected, state & UIControlStateHighlighted, state & UIControlStateDisabled})
        if (s)
            if (auto it = m.find(s); it != m.end()) return it->second;
    if (auto it = m.find(UIControlStateNormal); it != m.end()) return it->second;
    return none;
}

std::string UIButton::titleForState(unsigned state) const { return pick<std::string>(titles_, state, {}); }

// No colours at all gives nullopt; colours without a match give black.
std::optional<UIColor> UIButton::titleColorForState(unsigned state) const {
    if (titleColors_.empty()) return std::nullopt;
    return pick<UIColor>(titleColors_, state, UIColor::blackColor());
}

UIImagePtr UIButton::imageForState(unsigned state) const { return pick<UIImagePtr>(images_, state, nullptr); }

UIImagePtr UIButton::backgroundImageForState(unsigned state) const {
    return pick<UIImagePtr>(backgrounds_, state, nullptr);
}

}  // namespace tw::platform
