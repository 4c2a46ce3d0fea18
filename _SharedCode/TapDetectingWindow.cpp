/*
 * Lets the window handle each event first, then turns the start of a single tap inside the
 * observed view into two coordinate texts for the observer.
 */
#include "_SharedCode/TapDetectingWindow.h"

#include <cstdio>

#include "platform/Log.h"

namespace tw {

TapDetectingWindow::TapDetectingWindow(std::shared_ptr<platform::UIView> viewToObserve,
                                       TapDetectingWindowDelegate* delegate)
    : viewToObserve_(std::move(viewToObserve)), controllerThatObserves_(delegate) {}

void TapDetectingWindow::sendEvent(const platform::UIEvent& event) {
    platform::UIWindow::sendEvent(event);
    if (!viewToObserve_ || !controllerThatObserves_) return;
    if (event.touches != 1 || !event.began || event.tapCount != 1) return;
    if (!event.view || !event.view->isDescendantOf(viewToObserve_.get())) return;
    // The view's top left corner in window coordinates, so the tap is reported relative to the
    // view: an origin of {0, 64} and a tap at {100, 164} give "100.000000" twice.
    platform::Point origin = viewToObserve_->convertPoint({0, 0}, nullptr);
    char x[64], y[64];
    std::snprintf(x, sizeof x, "%f", event.location.x - origin.x);
    std::snprintf(y, sizeof y, "%f", event.location.y - origin.y);
    platform::logLine(std::string("TapPoint = ") + x + ", " + y);
    forwardTap({x, y});
}

void TapDetectingWindow::forwardTap(const std::vector<std::string>& point) {
    if (controllerThatObserves_) controllerThatObserves_->userDidTapWebView(point);
}

}  // namespace tw
