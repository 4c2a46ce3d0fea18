#pragma once

#include <vector>

#include "platform/ui/UIViewController.h"

namespace tw::platform {

// Two screens side by side (tablet): the master 320 points wide on the left, the detail
// filling the rest. Both are shown and turn with the device.
class UISplitViewController : public UIViewController {
public:
    UISplitViewController() = default;

    std::vector<UIViewControllerPtr> viewControllers() const { return childViewControllers(); }
    void setViewControllers(UIViewControllerPtr master, UIViewControllerPtr detail);
    UIViewController* masterViewController() const;
    UIViewController* detailViewController() const;

    static constexpr double kMasterWidth = 320;

    void loadView() override;
    void viewWillLayoutSubviews() override { layoutPanes(); }
    bool shouldAutorotateToInterfaceOrientation(int) override { return true; }
    void willAnimateRotationToInterfaceOrientation(int orientation, double duration) override { layoutPanes(); }

private:
    void layoutPanes();
};

}  // namespace tw::platform
