#pragma once

#include "platform/ui/UINavigationController.h"

namespace tw {

// The navigation stack of the tablet's new-tab entry: every orientation, laid out as soon as
// its view is loaded.
class MyUINavigationController : public platform::UINavigationController {
public:
    using platform::UINavigationController::UINavigationController;
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }
    void viewDidLoad() override {
        platform::UINavigationController::viewDidLoad();
        view()->setNeedsLayout();
        view()->layoutIfNeeded();
    }
};

}  // namespace tw
