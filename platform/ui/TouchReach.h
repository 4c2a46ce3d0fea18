#pragma once

#include "platform/ui/UIView.h"

namespace tw::platform {

// Reached by a person's touch: interaction is on in the view and in every view above it, as a
// touch that lands inside a view taking none goes nowhere.
inline bool takesTouches(const UIView& view) {
    for (const UIView* v = &view; v; v = v->superview())
        if (!v->isUserInteractionEnabled()) return false;
    return true;
}

}  // namespace tw::platform
