#include "platform/ui/UIScrollView.h"

namespace tw::platform {

void UIScrollView::setContentOffset(Point offset, bool animated) {
    offset_ = offset;
    if (scrollDelegate_) scrollDelegate_->scrollViewDidScroll(this);
}

void UIScrollView::beginDragging() {
    if (scrollDelegate_) scrollDelegate_->scrollViewWillBeginDragging(this);
}

}  // namespace tw::platform
