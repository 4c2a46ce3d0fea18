#pragma once

#include <memory>

#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"

namespace tw::platform {

// A touch as the window receives it from a person (through the driver).
struct UIEvent {
    UIView* view = nullptr;  // the view touched
    Point location;          // in the window
    int tapCount = 1;
    int touches = 1;
    bool began = true;
};

enum class UITouchPhase { Began, Moved, Ended, Cancelled };

// One finger of a drag, as the window hands it to the view under it. Taps go through
// sendEvent; these follow the finger while it stays down.
struct UITouch {
    UIView* view = nullptr;  // the view the touch began on
    Point location;          // in the window
    Point previous;          // in the window, before this move
    UITouchPhase phase = UITouchPhase::Began;
    Point locationInView(const UIView* v) const;
    Point previousLocationInView(const UIView* v) const;
};

// Whoever follows touches on a view (its screen, as a responder would).
class UITouchResponder {
public:
    virtual ~UITouchResponder() = default;
    virtual void touchesBegan(const UITouch& touch) {}
    virtual void touchesMoved(const UITouch& touch) {}
    virtual void touchesEnded(const UITouch& touch) {}
    virtual void touchesCancelled(const UITouch& touch) {}
};

// Windows shown at once stack by level. The application's window and its popovers and sheets are
// at the normal level, its alerts at the alert level; a window above that covers them all.
inline constexpr double UIWindowLevelNormal = 0;
inline constexpr double UIWindowLevelAlert = 2000;

// The screen's root view: shows its root screen's view and hands touches to the views.
class UIWindow : public UIView {
public:
    explicit UIWindow(Rect frame = {});
    ~UIWindow() override;

    const UIViewControllerPtr& rootViewController() const { return root_; }
    void setRootViewController(UIViewControllerPtr root);
    void makeKeyAndVisible();
    // Shown without becoming the key window; setHidden hides it again.
    void makeVisible();
    bool isKeyWindow() const { return keyWindow() == this; }
    bool isVisible() const { return visible_; }
    static UIWindow* keyWindow();

    double windowLevel() const { return level_; }
    void setWindowLevel(double level) { level_ = level; }
    // The shown window above the alert level that covers everything else (the highest), or none.
    static UIWindow* coveringWindow();

    UIWindow* window() const override { return const_cast<UIWindow*>(this); }

    // Delivers a touch: a control under it is tapped, else the tap recognizers of the view
    // and its superviews get it. Subclasses may watch events and pass them on.
    virtual void sendEvent(const UIEvent& event);
    // Delivers one phase of a drag to the first responder found from the touched view up
    // through its superviews; false when none takes touches.
    bool sendTouch(const UITouch& touch);

    // Turns the screen: the root screen decides; the window takes the new bounds.
    bool rotateTo(int orientation, double duration = 0.3);

private:
    UIViewControllerPtr root_;
    bool visible_ = false;
    double level_ = UIWindowLevelNormal;
};

using UIWindowPtr = std::shared_ptr<UIWindow>;

}  // namespace tw::platform
