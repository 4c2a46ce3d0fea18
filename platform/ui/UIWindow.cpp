/*
 * Keeps the list of existing windows and the key window, shows a window's root screen, and routes
 * touches from the touched view up through its superviews. Taps come in through sendEvent and go
 * to a control or a tap recognizer, while drags come in through sendTouch and go to a touch
 * responder. The visible_ flag decides whether changing the root screen also tells the old and new
 * screens that they disappear and appear.
 */
#include "platform/ui/UIWindow.h"

#include "platform/ui/UIControl.h"
#include "platform/ui/UIGestureRecognizer.h"

#include <vector>

namespace tw::platform {
namespace {
UIWindow* gKeyWindow = nullptr;  // main thread only
// Every window that exists; main thread only. Never destroyed: a window held by a static (a
// shared menu's) may go after the statics of this file at exit.
std::vector<UIWindow*>& windows() {
    static auto* all = new std::vector<UIWindow*>;
    return *all;
}
}

UIWindow::UIWindow(Rect frame) : UIView(frame.isEmpty() ? UIViewController::screenBounds() : frame) {
    windows().push_back(this);
}

// The pointers kept in this file do not own windows, so both must be dropped here or they would
// dangle. No other window becomes key in its place.
UIWindow::~UIWindow() {
    if (gKeyWindow == this) gKeyWindow = nullptr;
    std::erase(windows(), this);
}

UIWindow* UIWindow::keyWindow() { return gKeyWindow; }

UIWindow* UIWindow::coveringWindow() {
    UIWindow* top = nullptr;
    // visible_ stays true after setHidden(true), so isHidden is checked as well. Levels must be
    // above 2000: of windows at 2000, 2001 and 3000 the last is chosen, and on a tie the one
    // created first.
    for (UIWindow* w : windows())
        if (w->visible_ && !w->isHidden() && w->level_ > UIWindowLevelAlert && (!top || w->level_ > top->level_)) top = w;
    return top;
}

void UIWindow::setRootViewController(UIViewControllerPtr root) {
    if (root == root_) return;
    // Holds the old screen alive until its disappearance has been fully reported, since root_ lets
    // go of it on the next line.
    UIViewControllerPtr old = root_;
    root_ = root;
    if (old) {
        if (visible_) old->beginAppearance(false, false);
        if (old->isViewLoaded()) old->view()->removeFromSuperview();
        if (visible_) old->endAppearance();
    }
    if (root) {
        const UIViewPtr& v = root->view();
        v->setFrame(bounds());
        // Index 0 puts the screen beneath whatever subviews the window already has.
        insertSubview(v, 0);
        if (visible_) {
            root->beginAppearance(true, false);
            root->endAppearance();
        }
    }
}

void UIWindow::makeKeyAndVisible() {
    gKeyWindow = this;
    makeVisible();
}

void UIWindow::makeVisible() {
    setHidden(false);
    // A window shown again after hiding is only unhidden: its root screen gets no second
    // appearance report.
    if (visible_) return;
    visible_ = true;
    if (root_) {
        root_->beginAppearance(true, false);
        root_->endAppearance();
    }
}

void UIWindow::sendEvent(const UIEvent& event) {
    UIView* v = event.view;
    if (!v || !event.began) return;
    // A control takes the tap for itself, so recognizers on it or its superviews are not tried.
    if (auto* control = dynamic_cast<UIControl*>(v)) {
        if (event.tapCount > 1) control->sendActionsForControlEvents(UIControlEventTouchDownRepeat);
        control->tap();
        return;
    }
    for (UIView* at = v; at; at = at->superview()) {
        // A copy of the list, so an action that adds or removes recognizers does not disturb this
        // loop.
        auto recognizers = at->gestureRecognizers();
        for (auto& r : recognizers)
            if (r->kind() == UIGestureKind::Tap && r->numberOfTapsRequired() == event.tapCount) {
                Point local = event.location;
                Point origin = at->convertPoint({0, 0}, nullptr);
                r->perform({local.x - origin.x, local.y - origin.y});
                return;
            }
    }
}

Point UITouch::locationInView(const UIView* v) const {
    if (!v) return location;
    // The view's origin in the window is subtracted: a touch at {120, 300} on a view at {20, 260}
    // gives {100, 40}.
    const Point origin = v->convertPoint({0, 0}, nullptr);
    return {location.x - origin.x, location.y - origin.y};
}

Point UITouch::previousLocationInView(const UIView* v) const {
    if (!v) return previous;
    const Point origin = v->convertPoint({0, 0}, nullptr);
    return {previous.x - origin.x, previous.y - origin.y};
}

bool UIWindow::sendTouch(const UITouch& touch) {
    for (UIView* at = touch.view; at; at = at->superview()) {
        // A view with interaction off ends the search, even if a superview has a responder.
        if (!at->isUserInteractionEnabled()) return false;
        UITouchResponder* r = at->touchResponder();
        if (!r) continue;
        switch (touch.phase) {
            case UITouchPhase::Began: r->touchesBegan(touch); break;
            case UITouchPhase::Moved: r->touchesMoved(touch); break;
            case UITouchPhase::Ended: r->touchesEnded(touch); break;
            case UITouchPhase::Cancelled: r->touchesCancelled(touch); break;
        }
        return true;
    }
    return false;
}

bool UIWindow::rotateTo(int orientation, double duration) {
    if (!root_) return false;
    // The root screen may refuse, and then neither frame has been touched.
    if (!root_->rotateTo(orientation, duration)) return false;
    Rect b = UIViewController::screenBounds(orientation);
    setFrame(b);
    if (root_->isViewLoaded()) root_->view()->setFrame(b);
    return true;
}

}  // namespace tw::platform
