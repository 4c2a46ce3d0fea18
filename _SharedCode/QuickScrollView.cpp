/*
 * Moves an arrow image to the height of the touch while its x stays 0. The constructor creates the
 * arrow, but it becomes visible only after viewDidLoad has added it as a subview.
 */
#include "_SharedCode/QuickScrollView.h"

namespace tw {

using namespace platform;

QuickScrollView::QuickScrollView(Rect frame) : UIControl(frame) {
    scrollArrow = std::make_shared<UIImageView>(UIImage::imageNamed("left-arrow24.png"));
    scrollArrow->setFrame({0, 0, 24, 24});
}

bool QuickScrollView::beginTracking(Point touch) {
    scrollArrow->setFrame({0, touch.y, 24, 24});
    return true;
}

bool QuickScrollView::continueTracking(Point touch) { return beginTracking(touch); }

void QuickScrollView::viewDidLoad() {
    scrollArrow->setFrame({0, 0, 24, 24});
    addSubview(scrollArrow);
}

}  // namespace tw
