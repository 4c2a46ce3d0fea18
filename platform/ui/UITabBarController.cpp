/*
 * Shows one child controller at a time above a tab bar. The children list holds the tabs, and
 * selectedIndex_ points into it. Changes go through select or setViewControllers, which update the
 * index, swap the views in showSelectedView and then send the appearance calls if the controller
 * is on screen. A person's tap adds the checks and the delegate calls on top.
 */
#include "platform/ui/UITabBarController.h"

#include "platform/ui/UINavigationController.h"

namespace tw::platform {

void UITabBarController::loadView() {
    Rect b = screenBounds(interfaceOrientation());
    auto v = std::make_shared<UIView>(b);
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(v);
    // The bar takes the bottom 49 points: in a height of 480 it starts at 431. The call to
    // tabBar() creates the bar if needed, so tabBar_ is set from here on.
    tabBar().setFrame({0, b.height() - 49, b.width(), 49});
    tabBar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    v->addSubview(tabBar_);
    // Comes last because it needs the view to be set and the bar to be in it, to insert the screen
    // below the bar.
    showSelectedView();
}

UITabBar& UITabBarController::tabBar() {
    if (!tabBar_) tabBar_ = std::make_shared<UITabBar>();
    return *tabBar_;
}

// Null when nothing is selected or the index no longer fits the children.
UIViewController* UITabBarController::selectedViewController() const {
    auto& c = childViewControllers();
    if (selectedIndex_ < 0 || selectedIndex_ >= static_cast<int>(c.size())) return nullptr;
    return c[static_cast<std::size_t>(selectedIndex_)].get();
}

std::vector<UIViewController*> UITabBarController::shownChildren() const {
    if (auto* s = selectedViewController()) return {s};
    return {};
}

bool UITabBarController::shouldAutorotateToInterfaceOrientation(int orientation) {
    auto* s = selectedViewController();
    // The selected screen decides about rotation; the base class answers only when there is none.
    return s ? s->shouldAutorotateToInterfaceOrientation(orientation)
             : UIViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

void UITabBarController::showSelectedView() {
    // A selection made before the view loads is just remembered; loadView shows it.
    if (!isViewLoaded()) return;
    const UIViewPtr& v = view();
    UIViewController* selected = selectedViewController();
    for (auto& c : childViewControllers())
        if (c.get() != selected && c->isViewLoaded() && c->view()->superview() == v.get()) c->view()->removeFromSuperview();
    if (selected) {
        Rect b = v->bounds();
        const UIViewPtr& sv = selected->view();
        sv->setFrame({0, 0, b.width(), b.height() - 49});
        // Placed under the bar so that the bar stays on top. A view already in place only gets its
        // new frame.
        if (sv->superview() != v.get()) v->insertSubviewBelow(sv, tabBar_.get());
    }
}

// Does not check the index; the callers do.
void UITabBarController::select(int index) {
    UIViewController* old = selectedViewController();
    selectedIndex_ = index;
    UIViewController* now = selectedViewController();
    showSelectedView();
    // Selecting the same tab again, or selecting off screen, swaps no appearance state.
    if (old == now || !isOnScreen()) return;
    // The calls are interleaved: both screens begin their transition before either one ends it.
    if (old) old->beginAppearance(false, false);
    if (now) now->beginAppearance(true, false);
    if (old) old->endAppearance();
    if (now) now->endAppearance();
}

void UITabBarController::setSelectedIndex(int index) {
    int n = static_cast<int>(childViewControllers().size());
    // An index outside the tabs leaves the selection alone.
    if (index < 0 || index >= n) return;
    select(index);
}

// A screen that is not one of the tabs changes nothing.
void UITabBarController::setSelectedViewController(UIViewController* screen) {
    auto& c = childViewControllers();
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c[i].get() == screen) return select(static_cast<int>(i));
}

void UITabBarController::setViewControllers(std::vector<UIViewControllerPtr> screens, bool animated) {
    // The shared pointer keeps the old screen alive after it leaves the children, for the
    // appearance calls at the end.
    UIViewControllerPtr old = selectedViewController() ? selectedViewController()->sharedSelf() : nullptr;
    for (auto& c : childViewControllers()) {
        bool stays = false;
        for (auto& s : screens) stays = stays || s == c;
        // Only the views of screens that leave are taken out here; showSelectedView deals with
        // those that stay.
        if (!stays && c->isViewLoaded()) c->view()->removeFromSuperview();
    }
    while (!childViewControllers().empty()) childViewControllers().back()->removeFromParentViewController();
    // All the children were removed and are added again, so that their order is the order of the
    // new tabs.
    for (auto& s : screens) addChildViewController(s);
    int index = -1;
    for (std::size_t i = 0; i < screens.size(); ++i)
        if (screens[i] == old) index = static_cast<int>(i);
    // The old screen is gone. With index 2 selected before, three new tabs select index 2 again,
    // but two new tabs select 0. An empty list leaves -1.
    if (index < 0 && !screens.empty())
        index = selectedIndex_ >= 0 && selectedIndex_ < static_cast<int>(screens.size()) ? selectedIndex_ : 0;
    UIViewController* now = index >= 0 ? screens[static_cast<std::size_t>(index)].get() : nullptr;
    selectedIndex_ = index;
    showSelectedView();
    if (old.get() == now || !isOnScreen()) return;
    if (old) old->beginAppearance(false, false);
    if (now) now->beginAppearance(true, false);
    if (old) old->endAppearance();
    if (now) now->endAppearance();
}

bool UITabBarController::tapTab(int index) {
    auto& c = childViewControllers();
    if (index < 0 || index >= static_cast<int>(c.size())) return false;
    UIViewController* screen = c[static_cast<std::size_t>(index)].get();
    if (!screen->tabBarItem().isEnabled()) return false;
    // The delegate can refuse before anything has changed.
    if (delegate_ && !delegate_->shouldSelectViewController(this, screen)) return false;
    if (index == selectedIndex_) {
        if (auto* nav = dynamic_cast<UINavigationController*>(screen)) nav->popToRootViewControllerAnimated(true);
    } else {
        select(index);
    }
    // Sent for a tap on the tab already selected as well.
    if (delegate_) delegate_->didSelectViewController(this, screen);
    return true;
}

}  // namespace tw::platform
