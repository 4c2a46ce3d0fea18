#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIColor.h"

namespace tw::platform {

class UIGestureRecognizer;
class UITouchResponder;
class UIWindow;

// What the drawing layer of a view carries; the headless model only records it.
struct CALayer {
    double cornerRadius = 0;
    bool masksToBounds = false;
    double borderWidth = 0;
    std::optional<UIColor> borderColor;
    std::optional<UIColor> shadowColor;
    double shadowOpacity = 0;
    double shadowRadius = 3;
    Size shadowOffset{0, -3};
    double scaleX = 1;  // the transform: a scale about the centre
    double scaleY = 1;
    // Core-animation transitions added by key ("fade" over a duration with a timing function).
    struct Transition {
        std::string type;
        double duration = 0;
        std::string timingFunction;
    };
    std::map<std::string, Transition> animations;
};

enum UIViewAutoresizing : unsigned {
    UIViewAutoresizingNone = 0,
    UIViewAutoresizingFlexibleLeftMargin = 1 << 0,
    UIViewAutoresizingFlexibleWidth = 1 << 1,
    UIViewAutoresizingFlexibleRightMargin = 1 << 2,
    UIViewAutoresizingFlexibleTopMargin = 1 << 3,
    UIViewAutoresizingFlexibleHeight = 1 << 4,
    UIViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

enum class UIViewContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Redraw, Center, Top, Bottom, Left, Right };

enum UIViewAnimationOptions : unsigned {
    UIViewAnimationOptionNone = 0,
    UIViewAnimationOptionAllowUserInteraction = 1 << 1,
    UIViewAnimationOptionBeginFromCurrentState = 1 << 2,
    UIViewAnimationOptionCurveEaseIn = 1 << 16,
    UIViewAnimationOptionCurveEaseOut = 2 << 16,
};

// A rectangle of the screen with subviews. Views are shared: a superview holds its subviews,
// screens hold the views they keep as fields. The superview pointer is not owning. Like every
// class of the ui model, main thread only unless a call says otherwise.
class UIView : public std::enable_shared_from_this<UIView> {
public:
    explicit UIView(Rect frame = {});
    virtual ~UIView();
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    // Geometry
    Rect frame() const { return frame_; }
    virtual void setFrame(Rect frame);
    Rect bounds() const { return {{0, 0}, frame_.size}; }
    void setBounds(Rect bounds);  // keeps the centre
    Point center() const { return {frame_.midX(), frame_.midY()}; }
    void setCenter(Point center);
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    UIViewContentMode contentMode() const { return contentMode_; }
    void setContentMode(UIViewContentMode mode) { contentMode_ = mode; }
    virtual Size sizeThatFits(Size size) const { return frame_.size; }
    void sizeToFit();
    // The point of this view's coordinates in another view's (or the window's, when null).
    Point convertPoint(Point p, const UIView* to) const;
    Rect convertRect(Rect r, const UIView* to) const;

    // Appearance
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    double alpha() const { return alpha_; }
    void setAlpha(double alpha) { alpha_ = alpha; }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    const std::optional<UIColor>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<UIColor> color) { backgroundColor_ = std::move(color); }
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips) { clipsToBounds_ = clips; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    CALayer& layer() { return layer_; }
    const CALayer& layer() const { return layer_; }
    // Visible to a person: not hidden, not fully transparent, along the whole superview chain.
    bool isVisibleOnScreen() const;

    // Accessibility texts; the driver shows views that draw their own content by these.
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    virtual std::string accessibilityValue() const { return {}; }

    // Hierarchy
    UIView* superview() const { return superview_; }
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    void addSubview(std::shared_ptr<UIView> view);
    void insertSubview(std::shared_ptr<UIView> view, std::size_t index);
    void insertSubviewBelow(std::shared_ptr<UIView> view, const UIView* sibling);
    void insertSubviewAbove(std::shared_ptr<UIView> view, const UIView* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const UIView* view);
    void sendSubviewToBack(const UIView* view);
    UIView* viewWithTag(int tag);  // this view or a descendant, depth first
    bool isDescendantOf(const UIView* view) const;
    virtual UIWindow* window() const;
    std::shared_ptr<UIView> sharedSelf() { return shared_from_this(); }

    // Layout
    void setNeedsLayout() { needsLayout_ = true; }
    void setNeedsDisplay() { ++displayCount_; }
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    int displayCount() const { return displayCount_; }

    // The deepest visible subview (or this view) under a point of this view's coordinates that
    // takes touches; null outside.
    UIView* hitTest(Point p);
    // Who follows drags on this view (not owned; its screen clears it before going).
    UITouchResponder* touchResponder() const { return touchResponder_; }
    void setTouchResponder(UITouchResponder* responder) { touchResponder_ = responder; }

    // Gesture recognizers (held by the view)
    void addGestureRecognizer(std::shared_ptr<UIGestureRecognizer> recognizer);
    void removeGestureRecognizer(const UIGestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // Text editing: one first responder in the process.
    virtual bool canBecomeFirstResponder() const { return false; }
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;
    bool endEditing(bool force);  // resigns the first responder when it is this view or inside it
    static UIView* firstResponder();

    // Animations. Changes made in `animations` take effect after `delay`; `completion` runs on
    // the main loop when delay + duration have passed on the clock (finished = true).
    using Completion = std::function<void(bool finished)>;
    static void animate(double duration, double delay, unsigned options, std::function<void()> animations,
                        Completion completion = {});
    static void animate(double duration, std::function<void()> animations, Completion completion = {});
    // The older begin/commit form: changes apply at once, the stop callback runs on the main
    // loop after delay + duration.
    static void beginAnimations(const std::string& context = {});
    static void setAnimationDuration(double seconds);
    static void setAnimationDelay(double seconds);
    static void setAnimationDidStop(Completion callback);
    static void commitAnimations();
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();
    static int runningAnimations();  // scheduled and not yet completed

protected:
    // Asked before this view becomes the first responder (a field's delegate may refuse).
    virtual bool mayBecomeFirstResponder() { return true; }
    // Asked before this first responder steps down (a field's delegate may keep it editing);
    // a forced end of editing asks too but goes on whatever the answer.
    virtual bool mayResignFirstResponder() { return true; }
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void becameFirstResponder() {}
    virtual void resignedFirstResponder() {}

private:
    void attach(std::shared_ptr<UIView> view, std::size_t index);
    void notifyWindowChange();
    void resizeSubviews(Size oldSize);
    void stepDownAsFirstResponder();

    Rect frame_;
    int tag_ = 0;
    bool hidden_ = false;
    double alpha_ = 1;
    bool opaque_ = true;
    std::optional<UIColor> backgroundColor_;
    bool clipsToBounds_ = false;
    bool userInteractionEnabled_ = true;
    UITouchResponder* touchResponder_ = nullptr;
    unsigned autoresizingMask_ = UIViewAutoresizingNone;
    bool autoresizesSubviews_ = true;
    UIViewContentMode contentMode_ = UIViewContentMode::ScaleToFill;
    bool needsLayout_ = false;
    int displayCount_ = 0;
    CALayer layer_;
    std::string accessibilityLabel_;
    UIView* superview_ = nullptr;
    std::vector<std::shared_ptr<UIView>> subviews_;
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
};

using UIViewPtr = std::shared_ptr<UIView>;

}  // namespace tw::platform
