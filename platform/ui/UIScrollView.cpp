/*
 * Stores offset and zoom at once, without animation, and tells the scroll delegate about offset
 * changes and drags but not about zooming.
 */
#include "platform/ui/UIScrollView.h"

#include <algorithm>
#include <cmath>

namespace tw::platform {

void UIScrollView::setContentOffset(Point offset, bool animated) {
    offset_ = offset;
    if (scrollDelegate_) scrollDelegate_->scrollViewDidScroll(this);
}

void UIScrollView::beginDragging() {
    if (scrollDelegate_) scrollDelegate_->scrollViewWillBeginDragging(this);
}

void UIScrollView::setZoomScale(double scale, bool animated) {
    if (std::isnan(scale)) return;
    // std::clamp needs its low bound not above its high one, so the minimum wins when the limits
    // cross.
    zoom_ = std::clamp(scale, minZoom_, std::max(minZoom_, maxZoom_));
}

bool UIScrollView::pinchTo(double scale) {
    if (!isZoomable()) return false;
    setZoomScale(scale);
    return true;
}

}  // namespace tw::platform
