/*
 * Holds a progress value kept between 0 and 1 and a style fixed at construction; setProgress(1.4f)
 * stores 1, and the value changes at once whether or not animated is set.
 */
#pragma once

#include "platform/ui/UIView.h"

namespace tw::platform {

enum class UIProgressViewStyle { Default, Bar };

class UIProgressView : public UIView {
public:
    explicit UIProgressView(UIProgressViewStyle style = UIProgressViewStyle::Default) : UIView(Rect{0, 0, 150, 9}), style_(style) {}
    UIProgressViewStyle progressViewStyle() const { return style_; }
    float progress() const { return progress_; }
    void setProgress(float progress, bool animated = false) { progress_ = progress < 0 ? 0 : progress > 1 ? 1 : progress; }

private:
    UIProgressViewStyle style_;
    float progress_ = 0;
};

}  // namespace tw::platform
