#pragma once

#include <memory>
#include <string>

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIView.h"

namespace tw {

// The done badge: a dark rounded square with a big check mark and a short text that fades
// away on its own (kept for the delay, then faded over 0.65 s and removed). Badges keep no
// state; several may be up at once. One shared instance.
class ShowDone {
public:
    static ShowDone& sharedManager();

    // On the main thread shows the badge and returns its view. From another thread the same
    // call is handed to the main thread and waits until the badge is up, returning nothing:
    // never call it while holding anything the main thread may wait for.
    // No image: the default check mark; no view: the view of the window's root screen.
    std::shared_ptr<platform::UIView> showNow(const std::string& text, platform::UIImagePtr image = nullptr,
                                              platform::UIView* overView = nullptr, double delay = 0.5);
    std::shared_ptr<platform::UIView> showNow7(const std::string& text, platform::UIImagePtr image = nullptr,
                                               platform::UIView* overView = nullptr, double delay = 0.5) {
        return showNow(text, std::move(image), overView, delay);
    }

    static constexpr double kFadeSeconds = 0.65;

private:
    std::shared_ptr<platform::UIView> showOnMain(const std::string& text, platform::UIImagePtr image,
                                                 platform::UIView* overView, double delay);
};

}  // namespace tw
