#pragma once

#include "platform/graphics/Geometry.h"

namespace tw::platform {

class UIBarButtonItem;
class UIView;

// Where a popover, sheet or menu was shown from on a tablet: a bar item, or a rectangle of a
// view. Kept for tests; the pointers are not owned and may be gone later.
struct PresentationAnchor {
    UIBarButtonItem* item = nullptr;
    UIView* view = nullptr;
    Rect rect{};
    unsigned arrows = 0;  // UIPopoverArrowDirection bits; 0 when none were given
};

}  // namespace tw::platform
