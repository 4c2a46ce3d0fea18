#pragma once

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

namespace tw {

// The dark rounded square behind the busy spinner and the done badge: side x side points,
// corner radius 12, drawn at the screen's scale (scale 1 before system 4.0).
platform::UIImagePtr overlaySquareImage(double side, const platform::UIColor& fill, const platform::UIColor& outline);

}  // namespace tw
