/*
 * Ties a kind of gesture to an action, with a delegate that can refuse it. No public method sets
 * the view: that is left to UIView, which is a friend. Once attached, perform() drives the state
 * and the action, and the action receives the recognizer so that it can query both state and
 * location.
 */
#pragma once

#include <functional>
#include <memory>

#include "platform/graphics/Geometry.h"

namespace tw::platform {

class UIGestureRecognizer;
class UIView;

class UIGestureRecognizerDelegate {
public:
    virtual ~UIGestureRecognizerDelegate() = default;
    // Returning false makes perform() return false before the location is stored or the action is
    // called.
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer* recognizer) { return true; }
    virtual bool shouldRecognizeSimultaneously(UIGestureRecognizer* recognizer, UIGestureRecognizer* other) {
        return false;
    }
};

enum class UIGestureKind { Tap, Swipe, LongPress, Pan, Pinch };
// Each direction is its own bit, so several fit into the unsigned value setDirection() takes:
// right and left together are 1 | 2 = 3.
enum UISwipeDirection : unsigned { UISwipeRight = 1, UISwipeLeft = 2, UISwipeUp = 4, UISwipeDown = 8 };
enum class UIGestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

// A gesture on a view, reported to its action. The driver performs gestures by kind (and
// direction for swipes); a person's touches never reach a headless view otherwise.
class UIGestureRecognizer : public std::enable_shared_from_this<UIGestureRecognizer> {
public:
    using Action = std::function<void(UIGestureRecognizer*)>;
    UIGestureRecognizer(UIGestureKind kind, Action action) : kind_(kind), action_(std::move(action)) {}
    virtual ~UIGestureRecognizer() = default;

    UIGestureKind kind() const { return kind_; }
    UIView* view() const { return view_; }
    UIGestureState state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    // The pointer is not owned: the delegate must outlive the recognizer or be replaced with null
    // first.
    void setDelegate(UIGestureRecognizerDelegate* delegate) { delegate_ = delegate; }
    UIGestureRecognizerDelegate* delegate() const { return delegate_; }
    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int taps) { taps_ = taps; }
    unsigned direction() const { return direction_; }
    void setDirection(unsigned direction) { direction_ = direction; }
    double minimumPressDuration() const { return pressDuration_; }
    void setMinimumPressDuration(double seconds) { pressDuration_ = seconds; }
    bool cancelsTouchesInView() const { return cancelsTouches_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouches_ = cancels; }
    Point locationInView(const UIView* view) const;

    // Performs the gesture at a point of its view; false when it is disabled or its delegate
    // declines it.
    bool perform(Point location = {});

private:
    friend class UIView;
    UIGestureKind kind_;
    Action action_;
    // While this is null, perform() refuses and locationInView() returns the stored point
    // unconverted.
    UIView* view_ = nullptr;
    UIGestureRecognizerDelegate* delegate_ = nullptr;
    UIGestureState state_ = UIGestureState::Possible;
    bool enabled_ = true;
    int taps_ = 1;
    unsigned direction_ = UISwipeRight;
    double pressDuration_ = 0.5;
    bool cancelsTouches_ = true;
    // The point last performed, in the coordinates of view_; it stays readable after perform()
    // returns.
    Point location_;
};

}  // namespace tw::platform
