/*
 * Builds a view framed to its image, or empty for null, with user interaction off.
 */
#include "platform/ui/UIImageView.h"

namespace tw::platform {

// The base is initialised before the member, so the size is read before the image is moved away.
UIImageView::UIImageView(UIImagePtr image)
    : UIView(image ? Rect{{0, 0}, image->size()} : Rect{}), image_(std::move(image)) {
    setUserInteractionEnabled(false);
}

}  // namespace tw::platform
