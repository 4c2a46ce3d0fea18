/*
 * Runs a stack of screens whose storage is the inherited child list, with the last child on top.
 * Push, pop and setViewControllers first finish a waiting transition, then change the child list,
 * then call transition. That call swaps the views through showTopView, sends the will callbacks
 * and leaves the did callbacks in a shared task held by pending_. The task runs once, either from
 * completeTransition or early from finishPendingTransition, whichever comes first. The two hidden
 * flags are kept apart from the bars, so they can be set before the view exists.
 */
#include "platform/ui/UINavigationController.h"

#include "platform/Log.h"

namespace tw::platform {

UINavigationController::UINavigationController(UIViewControllerPtr root) {
    // No transition runs here; the root's view is put in place when loadView reaches showTopView.
    if (root) addChildViewController(std::move(root));
}

UINavigationController::~UINavigationController() {
    if (pending_) *pending_ = nullptr;  // a transition posted to the loop must not reach a dead stack
}

void UINavigationController::loadView() {
    Rect b = screenBounds(interfaceOrientation());
    auto v = std::make_shared<UIView>(b);
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // The view must be set before showTopView below, which does nothing while no view is loaded.
    setView(v);
    // Called for the side effect: the accessor makes the bar unless a caller already asked for it,
    // so earlier settings on it survive.
    navigationBar();
    toolbar();
    navigationBar_->setFrame({0, 0, b.width(), 44});
    navigationBar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    toolbar_->setFrame({0, b.height() - 44, b.width(), 44});
    toolbar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    // Applies flags that may have been set before the bars existed.
    navigationBar_->setHidden(navigationBarHidden_);
    toolbar_->setHidden(toolbarHidden_);
    // Both bars go in before the screen's view, because showTopView inserts that view beneath the
    // navigation bar.
    v->addSubview(navigationBar_);
    v->addSubview(toolbar_);
    showTopView();
}

UINavigationBar& UINavigationController::navigationBar() {
    if (!navigationBar_) navigationBar_ = std::make_shared<UINavigationBar>();
    return *navigationBar_;
}

UIToolbar& UINavigationController::toolbar() {
    if (!toolbar_) toolbar_ = std::make_shared<UIToolbar>();
    return *toolbar_;
}

UIViewController* UINavigationController::topViewController() const {
    auto& s = childViewControllers();
    return s.empty() ? nullptr : s.back().get();
}

UIViewController* UINavigationController::visibleViewController() const {
    UIViewController* top = topViewController();
    // A presented screen covers the stack, so it wins over the top screen.
    if (presentedViewController()) return presentedViewController().get();
    return top;
}

UIViewController* UINavigationController::rootViewController() const {
    auto& s = childViewControllers();
    return s.empty() ? nullptr : s.front().get();
}

std::vector<UIViewController*> UINavigationController::shownChildren() const {
    if (auto* top = topViewController()) return {top};
    return {};
}

bool UINavigationController::shouldAutorotateToInterfaceOrientation(int orientation) {
    auto* top = topViewController();
    // The top screen decides for the whole stack; the base class answers when the stack is empty.
    return top ? top->shouldAutorotateToInterfaceOrientation(orientation)
               : UIViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

Rect UINavigationController::contentFrame() const {
    // The cast is needed because view() is not const. With bounds 480 high, a shown navigation bar
    // and a hidden toolbar, the result starts at 44 and is 436 high; with both bars shown it is
    // 392 high.
    Rect b = const_cast<UINavigationController*>(this)->view()->bounds();
    double top = navigationBarHidden_ ? 0 : 44;
    double bottom = toolbarHidden_ ? 0 : 44;
    return {0, top, b.width(), b.height() - top - bottom};
}

// Brings the view tree in line with the child list and the hidden flags. It can be called
// repeatedly: the top view gets its frame again but is inserted only when it is not already in
// place.
void UINavigationController::showTopView() {
    if (!isViewLoaded()) return;
    const UIViewPtr& v = view();
    UIViewController* top = topViewController();
    // isViewLoaded is asked before view(), so a covered screen's view is not loaded merely to be
    // removed.
    for (auto& c : childViewControllers())
        if (c.get() != top && c->isViewLoaded() && c->view()->superview() == v.get()) c->view()->removeFromSuperview();
    if (top) {
        const UIViewPtr& tv = top->view();
        tv->setFrame(contentFrame());
        if (tv->superview() != v.get()) v->insertSubviewBelow(tv, navigationBar_.get());
        toolbar_->setItems(top->toolbarItems());
    } else {
        toolbar_->setItems({});
    }
}

void UINavigationController::childToolbarItemsChanged(UIViewController* child, bool animated) {
    // Changes from covered screens are dropped here; showTopView reads their current items when
    // they come to the top.
    if (child == topViewController() && toolbar_) toolbar_->setItems(child->toolbarItems(), animated);
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    navigationBarHidden_ = hidden;
    if (navigationBar_) navigationBar_->setHidden(hidden);
    // The top view's frame depends on the flag, so it is laid out again at once.
    showTopView();
}

void UINavigationController::setToolbarHidden(bool hidden, bool animated) {
    toolbarHidden_ = hidden;
    if (toolbar_) toolbar_->setHidden(hidden);
    showTopView();
}

// Clears pending_ and empties the shared task before running it. A callback can then start another
// transition without having its pending_ wiped, and the completion still queued for the old one
// finds an empty task and returns.
std::shared_ptr<UINavigationController> UINavigationController::finishPendingTransition() {
    // Taken before the task runs, since destroying the task drops the reference it holds. Null
    // when no shared_ptr owns this controller.
    auto self = std::static_pointer_cast<UINavigationController>(weak_from_this().lock());
    if (!pending_) return self;
    auto task = std::move(pending_);
    if (*task) {
        auto run = std::move(*task);
        *task = nullptr;
        run();
    }
    return self;
}

void UINavigationController::transition(UIViewController* from, UIViewControllerPtr to,
                                        std::vector<UIViewControllerPtr> leaving, bool animated) {
    // A screen taken off the stack takes its view along: left in the window, its recognisers and
    // controls would still answer after the screen is gone.
    if (isViewLoaded())
        for (auto& gone : leaving)
            if (gone->isViewLoaded() && gone->view()->superview() == view().get()) gone->view()->removeFromSuperview();
    showTopView();
    // Off screen, or when the top stays the same, the views are already right and no appearance or
    // delegate callback is sent.
    if (!isOnScreen() || from == to.get()) return;
    // The task outlives this call, so it needs an owning pointer to the old screen and not the raw
    // one.
    UIViewControllerPtr fromPtr = from ? from->sharedSelf() : nullptr;
    if (from) from->beginAppearance(false, animated);
    // The new screen is null after setViewControllers with an empty list; then only the old screen
    // is told.
    if (delegate_ && to) delegate_->willShowViewController(this, to.get(), animated);
    if (to) to->beginAppearance(true, animated);
    // Held by the task, this keeps the controller alive until the did callbacks are done. It is
    // null for a controller not owned by a shared_ptr; for that case the destructor empties the
    // task.
    auto keep = weak_from_this().lock();
    auto task = std::make_shared<std::function<void()>>(
        [this, keep, fromPtr, to, leaving = std::move(leaving), animated] {
            if (fromPtr) fromPtr->endAppearance();
            if (to) {
                to->endAppearance();
                if (delegate_) delegate_->didShowViewController(this, to.get(), animated);
            }
        });
    // Set before completeTransition, which may run the completion at once and must find it there
    // to clear.
    pending_ = task;
    completeTransition(animated, [this, task] {
        // An empty task means it was finished early or the controller was destroyed, so this test
        // must come before any use of members.
        if (!*task) return;
        auto run = std::move(*task);
        *task = nullptr;
        if (pending_ == task) pending_.reset();
        run();
    });
}

void UINavigationController::pushViewController(UIViewControllerPtr screen, bool animated) {
    if (!screen) return;
    // Done before the stack is read, since the callbacks it runs may push or pop themselves.
    const auto alive = finishPendingTransition();
    for (auto& c : childViewControllers())
        if (c == screen) {
            logLine("Pushing a screen that is already on the stack is not supported");
            return;
        }
    // Read before the child is added; afterwards the top would be the new screen.
    UIViewController* from = topViewController();
    addChildViewController(screen);
    screen->didMoveToParentViewController(this);
    transition(from, screen, {}, animated);
}

UIViewControllerPtr UINavigationController::popViewControllerAnimated(bool animated) {
    const auto alive = finishPendingTransition();
    // The root stays: a stack of one screen or none gives null and no callbacks.
    if (childViewControllers().size() <= 1) return nullptr;
    // An owning copy, because removal drops the stack's reference while the screen is still needed
    // below and as the result.
    UIViewControllerPtr top = childViewControllers().back();
    top->willMoveToParentViewController(nullptr);
    top->removeFromParentViewController();
    transition(top.get(), childViewControllers().back(), {top}, animated);
    return top;
}

// Takes off what lies above the given screen and returns it, lowest first. With A, B, C, D and
// target B, keep is 1, C and D are removed in that order, and B is shown. A target that is already
// on top or not on the stack gives an empty list and changes nothing.
std::vector<UIViewControllerPtr> UINavigationController::popToViewController(UIViewController* screen, bool animated) {
    const auto alive = finishPendingTransition();
    std::vector<UIViewControllerPtr> popped;
    // A copy, since the loop below removes children from the real list.
    auto stack = childViewControllers();
    std::size_t keep = 0;
    while (keep < stack.size() && stack[keep].get() != screen) ++keep;
    if (keep >= stack.size() || keep + 1 == stack.size()) return popped;
    UIViewControllerPtr top = stack.back();
    for (std::size_t i = keep + 1; i < stack.size(); ++i) {
        stack[i]->willMoveToParentViewController(nullptr);
        stack[i]->removeFromParentViewController();
        popped.push_back(stack[i]);
    }
    transition(top.get(), stack[keep], popped, animated);
    return popped;
}

std::vector<UIViewControllerPtr> UINavigationController::popToRootViewControllerAnimated(bool animated) {
    auto* root = rootViewController();
    return root ? popToViewController(root, animated) : std::vector<UIViewControllerPtr>{};
}

void UINavigationController::setViewControllers(std::vector<UIViewControllerPtr> screens, bool animated) {
    const auto alive = finishPendingTransition();
    UIViewControllerPtr oldTop = topViewController() ? topViewController()->sharedSelf() : nullptr;
    // Collected first and removed in a second loop, so the child list is not changed while it is
    // walked.
    std::vector<UIViewControllerPtr> leaving;
    for (auto& c : childViewControllers()) {
        bool stays = false;
        for (auto& s : screens) stays = stays || s == c;
        if (!stays) leaving.push_back(c);
    }
    for (auto& c : leaving) {
        c->willMoveToParentViewController(nullptr);
        c->removeFromParentViewController();
    }
    for (auto& s : screens) {
        // A screen that stays is taken out and added again so the children end in the order of the
        // list. From A, B, C to C, A: B leaves, re-adding C gives A, C, and re-adding A gives C,
        // A.
        if (s->parentViewController() == this) s->removeFromParentViewController();
        addChildViewController(s);
    }
    UIViewControllerPtr newTop = screens.empty() ? nullptr : screens.back();
    transition(oldTop.get(), newTop, std::move(leaving), animated);
}

std::string UINavigationController::backButtonTitle() const {
    auto& s = childViewControllers();
    if (s.size() < 2) return {};
    UIViewController* top = s.back().get();
    // Left items on the top screen take the back button's place.
    if (top->navigationItem().hidesBackButton() || !top->navigationItem().leftBarButtonItems().empty()) return {};
    UIViewController* below = s[s.size() - 2].get();
    // The screen below names the button: its back item's title first, then its own title. The last
    // fallback is not empty, so an empty result means there is no back button, which goBack relies
    // on.
    if (auto& back = below->navigationItem().backBarButtonItem(); back && !back->title().empty()) return back->title();
    if (!below->navigationItem().title().empty()) return below->navigationItem().title();
    return "Back";
}

bool UINavigationController::goBack() {
    if (backButtonTitle().empty()) return false;
    return popViewControllerAnimated(true) != nullptr;
}

}  // namespace tw::platform
