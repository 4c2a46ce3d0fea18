#pragma once

#include <functional>

#include "platform/ui/UIViewController.h"

namespace tw {

// The phone's landscape holder: a full-screen screen that carries one borrowed screen while the
// phone lies sideways. It turns every way.
class LandscapeViewController : public platform::UIViewController {
public:
    LandscapeViewController() : platform::UIViewController("LandscapeView") {}

    // Reports each finished rotation to its creator.
    std::function<void()> didRotate;

    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }
    void didRotateFromInterfaceOrientation(int fromOrientation) override {
        if (didRotate) didRotate();
    }
};

}  // namespace tw
