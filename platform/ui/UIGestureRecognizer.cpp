/*
 * Carries out a gesture on demand: perform() checks that it may begin, stores the point and calls
 * the action, which can read the point back through locationInView().
 */
#include "platform/ui/UIGestureRecognizer.h"

#include "platform/ui/UIView.h"

namespace tw::platform {

Point UIGestureRecognizer::locationInView(const UIView* view) const {
    if (!view_ || view == view_) return location_;
    return view_->convertPoint(location_, view);
}

bool UIGestureRecognizer::perform(Point location) {
    if (!enabled_ || !view_) return false;
    auto self = weak_from_this().lock();  // the action may remove the recognizer from its view
    if (delegate_ && !delegate_->gestureRecognizerShouldBegin(this)) return false;
    location_ = location;
    if (kind_ == UIGestureKind::Tap || kind_ == UIGestureKind::Swipe) {
        state_ = UIGestureState::Ended;
        if (action_) action_(this);
    } else {
        // These kinds call the action twice at the same point, first with Began and then with
        // Ended.
        for (auto s : {UIGestureState::Began, UIGestureState::Ended}) {
            state_ = s;
            if (action_) action_(this);
        }
    }
    state_ = UIGestureState::Possible;
    return true;
}

}  // namespace tw::platform
