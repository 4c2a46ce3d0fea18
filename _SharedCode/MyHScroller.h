#pragma once

#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIControl.h"

namespace tw {

// A horizontal thumb wheel: a strip dragged sideways turns a value between two bounds, and a
// quick fling keeps it turning for a while. Value changes from touches send the value-changed
// event; setValue sends none.
class MyHScroller : public platform::UIControl {
public:
    explicit MyHScroller(platform::Rect frame = {});
    ~MyHScroller() override;

    // 0 "spinner-chip-edge2.png", 1 "coin-spinner-long.png", 2 "luxury-chip-long-strip.png"; others keep the strip.
    void useSpinner(int kind);

    int value() const { return value_; }
    void setValue(int value);  // clamped to the maximum, then to the minimum
    int minimumValue() const { return minimumValue_; }
    void setMinimumValue(int value) { minimumValue_ = value; }
    int maximumValue() const { return maximumValue_; }
    void setMaximumValue(int value) { maximumValue_ = value; }
    const platform::UIImagePtr& scrollerImage() const { return scrollerImage_; }
    void setScrollerImage(platform::UIImagePtr image) { scrollerImage_ = std::move(image); }
    const std::string& scrollerImageName() const { return scrollerImageName_; }

    void reloadImages() { redraw(); }
    void stopInertia() { scrollIntertia_ = 0; }

    // Touches, in the control's coordinates.
    void touchDown(platform::Point location);
    void touchMoved(platform::Point location);
    void touchUp(platform::Point location, platform::Point previousLocation);

    int insetWidth = 18;
    double scrollPixelsPerValue = 10;
    bool firstTickIsHalfway = false;
    double scrollPixels() const { return scrollPixels_; }
    double scrollIntertia() const { return scrollIntertia_; }
    bool inertiaScheduled() const { return inertiaTimer_ != 0; }

    // Where the strip is drawn in the off-screen picture, and the picture itself.
    int stripX() const;
    int stripY() const;
    const platform::UIImagePtr& rendered() const { return rendered_; }

private:
    void redraw();
    // Turns whole steps of v into value changes; true when a bound was reached.
    bool applySteps(double v);
    void scheduleInertia();
    void inertiaStep();

    int value_ = 0;
    int minimumValue_ = 0;
    int maximumValue_ = 100;
    std::string scrollerImageName_ = "coin-spinner-long.png";
    platform::UIImagePtr scrollerImage_;
    platform::UIImagePtr foregroundImage_;
    platform::Point lastPoint_{0, 0};
    platform::Point currentPoint_{0, 0};
    double scrollPixels_ = 0;
    double scrollIntertia_ = 0;
    platform::Clock::TimePoint lastTimeMoved_{};
    platform::RunLoop::TimerId inertiaTimer_ = 0;
    platform::UIImagePtr rendered_;
};

}  // namespace tw
