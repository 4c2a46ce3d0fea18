/*
 * Swaps the two child controllers and places their views side by side. The children list is the
 * only record of the panes, master first and detail second, so the order of adding decides who is
 * who. Layout runs when the children change, when the view loads and on rotation.
 */
#include "platform/ui/UISplitViewController.h"

namespace tw::platform {

void UISplitViewController::setViewControllers(UIViewControllerPtr master, UIViewControllerPtr detail) {
    for (auto& old : childViewControllers())
        if (old != master && old != detail) {
            // A leaving screen gets its disappearance calls only if this controller is on screen,
            // and while it is still a child.
            if (isOnScreen()) {
                old->beginAppearance(false, false);
                old->endAppearance();
            }
            // Checking isViewLoaded first avoids loading a view just to remove it.
            if (old->isViewLoaded()) old->view()->removeFromSuperview();
        }
    while (!childViewControllers().empty()) childViewControllers().back()->removeFromParentViewController();
    for (auto& c : {master, detail})
        if (c) addChildViewController(c);
    layoutPanes();
    if (isOnScreen())
        for (auto& c : childViewControllers()) {
            c->beginAppearance(true, false);
            c->endAppearance();
        }
}

UIViewController* UISplitViewController::masterViewController() const {
    auto& c = childViewControllers();
    return c.empty() ? nullptr : c.front().get();
}

UIViewController* UISplitViewController::detailViewController() const {
    auto& c = childViewControllers();
    return c.size() < 2 ? nullptr : c[1].get();
}

void UISplitViewController::loadView() {
    auto v = std::make_shared<UIView>(screenBounds(interfaceOrientation()));
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(v);
    layoutPanes();
}

void UISplitViewController::layoutPanes() {
    // The children may be set before the view exists; loadView lays them out later.
    if (!isViewLoaded()) return;
    const UIViewPtr& v = view();
    Rect b = v->bounds();
    if (auto* m = masterViewController()) {
        m->view()->setFrame({0, 0, kMasterWidth, b.height()});
        if (m->view()->superview() != v.get()) v->addSubview(m->view());
    }
    if (auto* d = detailViewController()) {
        // One point is left free between the panes: in a width of 1024 the detail starts at 321
        // and is 703 wide.
        d->view()->setFrame({kMasterWidth + 1, 0, b.width() - kMasterWidth - 1, b.height()});
        if (d->view()->superview() != v.get()) v->addSubview(d->view());
    }
}

}  // namespace tw::platform
