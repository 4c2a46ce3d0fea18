/*
 * Keeps long presses away from the page, both when gestures compete and by stripping recognizers
 * from a view tree.
 */
#include "editors/MyWebView.h"

#include <vector>

namespace tw {

using namespace platform;

bool MyWebView::shouldRecognizeSimultaneously(UIGestureRecognizer*, UIGestureRecognizer* other) {
    return !other || other->kind() != UIGestureKind::LongPress;
}

void MyWebView::removeLongPresses(UIView* view) {
    if (!view) return;
    // Collected first, so that removing does not disturb the list being walked.
    std::vector<const UIGestureRecognizer*> longPresses;
    for (const auto& r : view->gestureRecognizers())
        if (r->kind() == UIGestureKind::LongPress) longPresses.push_back(r.get());
    for (const UIGestureRecognizer* r : longPresses) view->removeGestureRecognizer(r);
    for (const auto& sub : view->subviews()) removeLongPresses(sub.get());
}

}  // namespace tw
