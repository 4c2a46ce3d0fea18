/*
 * Holds a spinner's running state and derives the view's visibility from it. Starting shows the
 * view, while stopping hides it only if hidesWhenStopped_ is set.
 */
#pragma once

#include "platform/ui/UIView.h"

namespace tw::platform {

enum class UIActivityIndicatorViewStyle { WhiteLarge, White, Gray };

// A spinner; hidden while stopped unless told otherwise.
class UIActivityIndicatorView : public UIView {
public:
    explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyle::White)
        : UIView(Rect{0, 0, style == UIActivityIndicatorViewStyle::WhiteLarge ? 37.0 : 20.0,
                      style == UIActivityIndicatorViewStyle::WhiteLarge ? 37.0 : 20.0}),
          style_(style) {
        // Matches the initial fields: stopped, and hidden when stopped.
        setHidden(true);
    }
    UIActivityIndicatorViewStyle style() const { return style_; }
    void startAnimating() {
        animating_ = true;
        setHidden(false);
    }
    void stopAnimating() {
        animating_ = false;
        if (hidesWhenStopped_) setHidden(true);
    }
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides) {
        hidesWhenStopped_ = hides;
        // Applies the setting at once: on a stopped spinner true hides it and false reveals it,
        // while a running one stays visible either way.
        setHidden(hides && !animating_);
    }

private:
    UIActivityIndicatorViewStyle style_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
};

}  // namespace tw::platform
