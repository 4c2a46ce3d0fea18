#pragma once

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIWebView.h"

namespace tw {

// The browser's page view: its recognizers run beside any other one except a long press, which
// would fight the page scripts' own long touch.
class MyWebView : public platform::UIWebView, public platform::UIGestureRecognizerDelegate {
public:
    using platform::UIWebView::UIWebView;

    bool shouldRecognizeSimultaneously(platform::UIGestureRecognizer* recognizer,
                                       platform::UIGestureRecognizer* other) override;

    // Takes every long-press recognizer off the view and all views inside it, so that a long
    // touch reaches the page scripts and their menu.
    static void removeLongPresses(platform::UIView* view);
};

}  // namespace tw
