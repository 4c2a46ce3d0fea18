/*
 * Turns sideways drags into steps of a whole-number value and draws the wheel into an off-screen
 * picture. touchDown resets the drag, touchMoved lets applySteps turn the travel into steps, and
 * touchUp measures the fling and starts a chain of one-shot timers. Each timer runs inertiaStep,
 * which slows the speed and schedules the next one. Drag and fling share scrollPixels_, the travel
 * left over after whole steps.
 */
#include "_SharedCode/MyHScroller.h"

#include <cmath>
#include <cstdlib>

#include "_SharedCode/Hardware.h"
#include "platform/graphics/GraphicsContext.h"

namespace tw {

using namespace platform;

MyHScroller::MyHScroller(Rect frame) : UIControl(frame) {
    setBackgroundColor(UIColor::clearColor());
    scrollerImage_ = UIImage::imageNamed(scrollerImageName_);
    foregroundImage_ = UIImage::imageNamed("spinner-overlay.png");
}

// The timer's callback uses a bare this, so a pending one must not outlive the control.
MyHScroller::~MyHScroller() {
    if (inertiaTimer_) RunLoop::main().cancel(inertiaTimer_);
}

void MyHScroller::useSpinner(int kind) {
    static const char* kStrips[] = {"spinner-chip-edge2.png", "coin-spinner-long.png", "luxury-chip-long-strip.png"};
    if (kind >= 0 && kind <= 2) {
        scrollerImageName_ = kStrips[kind];
        scrollerImage_ = UIImage::imageNamed(scrollerImageName_);
    }
    redraw();
}

void MyHScroller::setValue(int value) {
    if (value > maximumValue_) value = maximumValue_;
    if (value < minimumValue_) value = minimumValue_;
    value_ = value;
    redraw();
}

int MyHScroller::stripY() const { return static_cast<int>(std::floor((bounds().size.height - 50) / 2)); }

// The result lies between -499 and -101, so the strip begins left of the picture. At rest with
// value 37, 10 pixels per value and nothing left over, it is 370 % 200 - 300 = -130.
int MyHScroller::stripX() const {
    double d = scrollIntertia_ == 0 ? currentPoint_.x - lastPoint_.x : 0;
    // The remainder keeps the sign of the position, as the strip repeats every 200 points.
    return static_cast<int>(d + value_ * scrollPixelsPerValue + scrollPixels_) % 200 - 300;
}

void MyHScroller::redraw() {
    Size size = bounds().size;
    if (size.width <= 0 || size.height <= 0) return;
    auto context = GraphicsContext::bitmap(size);
    if (!context) return;
    int y = stripY();
    // The strip gets a bitmap of its own, narrower by insetWidth, so that its ends are cut off: an
    // inset of 18 leaves 9 points free on each side. The overlay is drawn last, on top.
    if (scrollerImage_ && size.width > insetWidth) {
        auto strip = GraphicsContext::bitmap({size.width - insetWidth, size.height});
        if (strip) {
            strip->drawImage(*scrollerImage_, Point{static_cast<double>(stripX()), 0});
            if (auto picture = strip->makeImage()) context->drawImage(*picture, Point{insetWidth / 2.0, double(y)});
        }
    }
    if (foregroundImage_) context->drawImage(*foregroundImage_, Point{0, double(y)});
    rendered_ = context->makeImage();
}

bool MyHScroller::applySteps(double v) {
    // A setting below 1 pixel per value becomes 0 here, and the remainder by zero further down
    // must not be reached.
    int step = static_cast<int>(scrollPixelsPerValue);
    if (step <= 0) return false;
    int whole = static_cast<int>(v);
    // Travel of exactly one step or less changes nothing. With 10 pixels per value, v = 27 adds 2
    // and leaves 7, while v = -27 takes off 2 and leaves -7. On reaching a bound the leftover is
    // dropped.
    if (v > scrollPixelsPerValue) {
        value_ += static_cast<int>(v / scrollPixelsPerValue);
        if (value_ >= maximumValue_) {
            value_ = maximumValue_;
            scrollPixels_ = 0;
            return true;
        }
        scrollPixels_ = whole % step;
    } else if (v < -scrollPixelsPerValue) {
        value_ += static_cast<int>(v / scrollPixelsPerValue);  // towards zero
        if (value_ <= minimumValue_) {
            value_ = minimumValue_;
            scrollPixels_ = 0;
            return true;
        }
        scrollPixels_ = -std::abs(whole % step);
    }
    return false;
}

void MyHScroller::touchDown(Point location) {
    if (!isEnabled()) return;
    lastPoint_ = currentPoint_ = location;
    scrollIntertia_ = 0;
    scrollPixels_ = 0;
    lastTimeMoved_ = Clock::now();
}

void MyHScroller::touchMoved(Point location) {
    if (!isEnabled()) return;
    int before = value_;
    double v = location.x - lastPoint_.x + scrollPixels_;
    // At a bound the start point follows the finger, so dragging back turns the wheel at once
    // instead of first undoing the overshoot.
    if ((v > 0 && value_ == maximumValue_) || (v < 0 && value_ == minimumValue_)) {
        lastPoint_ = location;
        return;
    }
    // lastPoint_ moves only when a step is taken, so small moves add up. From 100 to 106 gives 6
    // and no step; going on to 113 gives 13, which is one step with 3 left over.
    if (v > scrollPixelsPerValue || v < -scrollPixelsPerValue) {
        applySteps(v);
        lastPoint_ = location;
    }
    currentPoint_ = location;
    lastTimeMoved_ = Clock::now();
    redraw();
    if (value_ != before) sendActionsForControlEvents(UIControlEventValueChanged);
}

void MyHScroller::touchUp(Point location, Point previousLocation) {
    if (!isEnabled()) return;
    // A finger that rested 0.3 seconds or longer before lifting gives no fling; otherwise the
    // speed is the length of the last move. At 10 pixels per value, that move must be 4 points or
    // more to start the timer when nothing is left over.
    scrollIntertia_ = Clock::secondsSince(lastTimeMoved_) < 0.3 ? location.x - previousLocation.x : 0;
    if (std::abs(static_cast<int>(scrollIntertia_)) > scrollPixelsPerValue / 3 || scrollPixels_ != 0) scheduleInertia();
    lastPoint_ = currentPoint_ = location;
    redraw();
}

// One chain of steps at a time: a new fling replaces the running one.
void MyHScroller::scheduleInertia() {
    if (inertiaTimer_) RunLoop::main().cancel(inertiaTimer_);
    std::weak_ptr<UIView> weak = weak_from_this();
    // The weak pointer is also expired for a control that no shared_ptr owns; this flag tells that
    // case from a control already destroyed.
    bool shared = !weak.expired();
    inertiaTimer_ = RunLoop::main().after(0.075, [this, weak, shared] {
        if (shared && weak.expired()) return;
        // Cleared before the step, because the timer has fired and the step may store a new one.
        inertiaTimer_ = 0;
        inertiaStep();
    });
}

void MyHScroller::inertiaStep() {
    // touchDown and stopInertia end a running fling by zeroing the speed; the timer still pending
    // then stops here.
    if (scrollIntertia_ == 0) return;
    if (static_cast<int>(scrollIntertia_) == 0) scrollIntertia_ = 0;
    int before = value_;
    scrollPixels_ += scrollIntertia_;
    if (applySteps(scrollPixels_)) scrollIntertia_ = 0;
    redraw();
    if (value_ != before) sendActionsForControlEvents(UIControlEventValueChanged);
    // A speed of 20 goes on as 18 and 16.2, or as 16 and 12.8 on a tablet. Once it is below one
    // point, the next step counts it as zero.
    scrollIntertia_ *= isiPad() ? 0.8 : 0.9;
    if (static_cast<int>(scrollIntertia_) != 0 || scrollPixels_ != 0) scheduleInertia();
}

}  // namespace tw
