#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIWindow.h"

namespace tw {

class TapDetectingWindowDelegate {
public:
    virtual ~TapDetectingWindowDelegate() = default;
    // The point of a single tap in the observed view, as two texts: x, then y.
    virtual void userDidTapWebView(const std::vector<std::string>& point) = 0;
};

// The application's window: passes every touch on, and reports single one-finger taps inside
// one chosen view (the web browser's page) to an observer.
class TapDetectingWindow : public platform::UIWindow {
public:
    explicit TapDetectingWindow(platform::Rect frame = {}) : platform::UIWindow(frame) {}
    TapDetectingWindow(std::shared_ptr<platform::UIView> viewToObserve, TapDetectingWindowDelegate* delegate);

    const std::shared_ptr<platform::UIView>& viewToObserve() const { return viewToObserve_; }
    void setViewToObserve(std::shared_ptr<platform::UIView> view) { viewToObserve_ = std::move(view); }
    TapDetectingWindowDelegate* controllerThatObserves() const { return controllerThatObserves_; }
    void setControllerThatObserves(TapDetectingWindowDelegate* observer) { controllerThatObserves_ = observer; }

    void sendEvent(const platform::UIEvent& event) override;
    void forwardTap(const std::vector<std::string>& point);
    void ignoreNextEvent() {}  // nothing is scheduled at the window

private:
    std::shared_ptr<platform::UIView> viewToObserve_;
    TapDetectingWindowDelegate* controllerThatObserves_ = nullptr;  // not owned
};

}  // namespace tw
