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

// The screen's root view: shows its root screen's view and hands touches to the views.
class UIWindow : public UIView {
public:
    explicit UIWindow(Rect frame = {});
    ~UIWindow() override;

    const UIViewControllerPtr& rootViewController() const { return root_; }
    void setRootViewController(UIViewControllerPtr root);
    void makeKeyAndVisible();
    bool isKeyWindow() const { return keyWindow() == this; }
    bool isVisible() const { return visible_; }
    static UIWindow* keyWindow();

    UIWindow* window() const override { return const_cast<UIWindow*>(this); }

    // Delivers a touch: a control under it is tapped, else the tap recognizers of the view
    // and its superviews get it. Subclasses may watch events and pass them on.
    virtual void sendEvent(const UIEvent& event);

    // Turns the screen: the root screen decides; the window takes the new bounds.
    bool rotateTo(int orientation, double duration = 0.3);

private:
    UIViewControllerPtr root_;
    bool visible_ = false;
};

using UIWindowPtr = std::shared_ptr<UIWindow>;

}  // namespace tw::platform
