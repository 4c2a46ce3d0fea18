/*
 * Keeps a front screen on top of an optional back screen and slides the front to the left to
 * uncover the back along the right edge. showBackView and hideBackView are a pair: the first sets
 * the flag, adds the shadow strip and puts a tap recognizer on the front, and the second undoes
 * all three. Both tell the top screen, if it is a RevealClient, before the slide begins, and the
 * back screen before and after it. Navigation calls are passed on to the front when it is a
 * navigation controller, so the container can be used much like one.
 */
#include "_SharedCode/MyRevealViewController.h"

#include "_SharedCode/Hardware.h"

namespace tw {

using namespace platform;

MyRevealViewController::MyRevealViewController(UIViewControllerPtr front) : front_(std::move(front)) {}

void MyRevealViewController::loadView() {
    auto v = std::make_shared<UIView>(screenBounds(interfaceOrientation()));
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // Clipping cuts off the part of the front that is slid past the left edge while the back is
    // uncovered.
    v->setClipsToBounds(true);
    v->setAutoresizesSubviews(true);
    setView(v);
}

void MyRevealViewController::viewDidLoad() {
    if (!front_) return;
    if (osVersionIsAtLeast(5.0f)) addChildViewController(front_);
    front_->view()->setFrame(view()->bounds());
    view()->addSubview(front_->view());
}

std::vector<UIViewController*> MyRevealViewController::shownChildren() const {
    // The container's appearance steps reach both screens, the hidden back screen too.
    std::vector<UIViewController*> v;
    if (front_) v.push_back(front_.get());
    if (back_) v.push_back(back_.get());
    return v;
}

// Unlike shownChildren, this counts the back screen only while it is uncovered.
std::vector<UIViewController*> MyRevealViewController::visibleChildren() const {
    std::vector<UIViewController*> v;
    if (front_) v.push_back(front_.get());
    if (back_ && showingBackView()) v.push_back(back_.get());
    return v;
}

// The front screen alone decides about rotation; the back screen is not asked.
bool MyRevealViewController::shouldAutorotateToInterfaceOrientation(int orientation) {
    return front_ ? front_->shouldAutorotateToInterfaceOrientation(orientation)
                  : UIViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

void MyRevealViewController::addBackViewController(UIViewControllerPtr back) {
    // Adding the same back screen again leaves it as it is, uncovered or not. A null screen does
    // not remove the present one; that takes removeBackViewController.
    if (!back || back == back_) return;
    // A screen that sits in the stack (an editor) brings its own back screen: the one before goes.
    removeBackViewController();
    back_ = std::move(back);
    addChildViewController(back_);
    const UIViewPtr& v = view();
    // The back goes directly below the front so that the front keeps covering it. When the front
    // is not in this view, the back goes to the bottom.
    if (front_ && front_->view()->superview() == v.get())
        v->insertSubviewBelow(back_->view(), front_->view().get());
    else
        v->insertSubview(back_->view(), 0);
    // Added to a container already on screen, it is shown (behind the front) from now on.
    if (isOnScreen()) {
        back_->beginAppearance(true, false);
        back_->endAppearance();
    }
}

void MyRevealViewController::removeBackViewController() {
    if (!back_) return;
    // Hiding comes first, while back_ is still set, because hideBackView tells the back screen
    // that it is going. The slide holds its own reference, so its completion can still reach the
    // screen after the reset below.
    if (isShowingBackView_) hideBackView();
    if (isOnScreen()) {
        back_->beginAppearance(false, false);
        back_->endAppearance();
    }
    // The check avoids loading a view only to remove it.
    if (back_->isViewLoaded()) back_->view()->removeFromSuperview();
    back_->removeFromParentViewController();
    back_.reset();
}

void MyRevealViewController::endEditingBoth() {
    if (front_ && front_->isViewLoaded()) front_->view()->endEditing(true);
    if (back_ && back_->isViewLoaded()) back_->view()->endEditing(true);
}

// Either sign is enough, because the two change at different moments: showBackView sets the flag
// before it moves the frame, and hideBackView clears the flag before the frame goes back.
bool MyRevealViewController::showingBackView() const {
    bool moved = front_ && front_->isViewLoaded() && front_->view()->frame().origin.x != 0;
    return moved || isShowingBackView_;
}

void MyRevealViewController::showBackView() {
    if (!front_) return;
    UIView* frontView = front_->view().get();
    // With the front already in its open position, the screens are not told a second time and no
    // second recognizer is made.
    if (frontView->frame().origin.x == -kBackWidth) return;
    isShowingBackView_ = true;
    endEditingBoth();
    if (auto* client = dynamic_cast<RevealClient*>(topViewController())) client->showingBackView();
    if (back_) back_->viewWillAppear(true);

    Rect b = view()->bounds();
    // These references keep both screens alive until the slide has ended, even if the back is
    // removed meanwhile.
    auto keepFront = front_;
    auto keepBack = back_;
    UIView::animate(kSlideSeconds, 0, UIViewAnimationOptionBeginFromCurrentState, [this, keepFront, b] {
        UIView& fv = *keepFront->view();
        fv.setFrame({-kBackWidth, 0, b.width(), b.height()});
        if (!osVersionIsAtLeast(7.0f)) fv.layer().cornerRadius = 4;
        fv.layer().shadowColor = UIColor::blackColor();
        fv.layer().shadowOpacity = 0.3;
        fv.layer().shadowOffset = {3, 3};
        // The strip lies outside the left edge, from x = -20 to 0, so only its shadow falls into
        // the view. It is made once and used again until a hide has removed it.
        if (!shadowView_) {
            shadowView_ = std::make_shared<UIView>(Rect{-20, -20, 20, b.height() + 20});
            shadowView_->setBackgroundColor(UIColor::blackColor());
            shadowView_->layer().shadowColor = UIColor::blackColor();
            shadowView_->layer().shadowOpacity = 0.3;
            shadowView_->layer().shadowRadius = 5;
            shadowView_->layer().shadowOffset = {3, 3};
            view()->addSubview(shadowView_);
        }
    }, [keepBack](bool) {
        if (keepBack) keepBack->viewDidAppear(true);
    });
    // Set outside the animation, so the back is in place at once and does not slide. Its left edge
    // is where the front's right edge comes to rest: if kBackWidth were 260 in a view 320 wide,
    // the front would cover -260 to 60 and the back 60 to 320.
    if (back_) back_->view()->setFrame({b.width() - kBackWidth, 0, kBackWidth, b.height()});

    // The previous recognizer goes first, so that one tap on the front is not handled twice.
    if (tapped_ && tapped_->view()) tapped_->view()->removeGestureRecognizer(tapped_.get());
    // The front's view holds the recognizer and may outlive this container, so the handler refers
    // to the container weakly.
    tapped_ = std::make_shared<UIGestureRecognizer>(UIGestureKind::Tap, [weak = weak_from_this()](UIGestureRecognizer* r) {
        if (auto self = std::static_pointer_cast<MyRevealViewController>(weak.lock())) self->tappedOut(r);
    });
    tapped_->setDelegate(this);
    frontView->addGestureRecognizer(tapped_);
}

void MyRevealViewController::hideBackView() {
    if (!front_ || !front_->isViewLoaded()) return;
    UIView* frontView = front_->view().get();
    // A front at x = 0 already covers the back, so there is nothing to slide and no one to tell.
    if (frontView->frame().origin.x == 0) return;
    isShowingBackView_ = false;
    endEditingBoth();
    if (auto* client = dynamic_cast<RevealClient*>(topViewController())) client->hidingBackView();
    if (back_) back_->viewWillDisappear(true);

    Rect b = view()->bounds();
    auto keepFront = front_;
    auto keepBack = back_;
    // The completion removes the strip this slide faded out, and clears the member only if it
    // still refers to that strip.
    auto strip = shadowView_;
    UIView::animate(kSlideSeconds, 0, UIViewAnimationOptionBeginFromCurrentState, [keepFront, strip, b] {
        UIView& fv = *keepFront->view();
        fv.setFrame({0, 0, b.width(), b.height()});
        if (!osVersionIsAtLeast(7.0f)) fv.layer().cornerRadius = 0;
        fv.layer().shadowOpacity = 0;
        fv.layer().shadowOffset = {0, 0};
        if (strip) {
            strip->layer().shadowOpacity = 0;
            strip->layer().shadowOffset = {0, 0};
        }
    }, [weak = weak_from_this(), keepBack, strip](bool) {
        // This needs only the captured back screen, so it is told even when the container has gone
        // by then.
        if (keepBack) keepBack->viewDidDisappear(true);
        if (strip) strip->removeFromSuperview();
        if (auto self = std::static_pointer_cast<MyRevealViewController>(weak.lock()))
            if (self->shadowView_ == strip) self->shadowView_.reset();
    });

    // Without the recognizer, taps on the front no longer ask for the back to be hidden.
    if (tapped_ && tapped_->view()) tapped_->view()->removeGestureRecognizer(tapped_.get());
    tapped_.reset();
}

void MyRevealViewController::showOrHideBackView() {
    if (isShowingBackView_) hideBackView();
    else showBackView();
    // Both calls above can return early, before they end editing; this covers those cases.
    endEditingBoth();
}

// A recognizer that is not the current one leaves tapped_ alone, but its tap still hides the back.
void MyRevealViewController::tappedOut(UIGestureRecognizer* recognizer) {
    if (tapped_ && tapped_.get() == recognizer) {
        auto keep = tapped_;  // the recognizer is running this call
        if (keep->view()) keep->view()->removeGestureRecognizer(keep.get());
        tapped_.reset();
    }
    hideBackView();
}

// Null when there is no front or the front is a plain screen. The methods below then do nothing,
// or answer as if the front were the only screen in the stack.
UINavigationController* MyRevealViewController::frontNavigation() const {
    return dynamic_cast<UINavigationController*>(front_.get());
}

void MyRevealViewController::setDelegate(UINavigationControllerDelegate* delegate) {
    if (auto* nav = frontNavigation()) nav->setDelegate(delegate);
}

UIViewController* MyRevealViewController::topViewController() const {
    if (auto* nav = frontNavigation()) return nav->topViewController();
    return front_.get();
}

UIViewController* MyRevealViewController::rootViewController() const {
    if (auto* nav = frontNavigation()) return nav->rootViewController();
    return front_.get();
}

std::vector<UIViewControllerPtr> MyRevealViewController::viewControllers() const {
    if (auto* nav = frontNavigation()) return nav->viewControllers();
    if (front_) return {front_};
    return {};
}

void MyRevealViewController::setViewControllers(std::vector<UIViewControllerPtr> screens, bool animated) {
    if (auto* nav = frontNavigation()) nav->setViewControllers(std::move(screens), animated);
}

void MyRevealViewController::pushViewController(UIViewControllerPtr screen, bool animated) {
    if (auto* nav = frontNavigation()) nav->pushViewController(std::move(screen), animated);
}

UIViewControllerPtr MyRevealViewController::popViewControllerAnimated(bool animated) {
    if (auto* nav = frontNavigation()) return nav->popViewControllerAnimated(animated);
    return nullptr;
}

std::vector<UIViewControllerPtr> MyRevealViewController::popToRootViewControllerAnimated(bool animated) {
    if (auto* nav = frontNavigation()) return nav->popToRootViewControllerAnimated(animated);
    return {};
}

std::vector<UIViewControllerPtr> MyRevealViewController::popToViewController(UIViewController* screen, bool animated) {
    if (auto* nav = frontNavigation()) return nav->popToViewController(screen, animated);
    return {};
}

void MyRevealViewController::setToolbarHidden(bool hidden, bool animated) {
    if (auto* nav = frontNavigation()) nav->setToolbarHidden(hidden, animated);
}

bool MyRevealViewController::isToolbarHidden() const {
    auto* nav = frontNavigation();
    // Without a navigation controller there is no toolbar, so it counts as hidden, in step with
    // the null that toolbar() answers.
    return nav ? nav->isToolbarHidden() : true;
}

UIToolbar* MyRevealViewController::toolbar() const {
    auto* nav = frontNavigation();
    return nav ? &nav->toolbar() : nullptr;
}

// The back screen is told even while it is covered, so it has the right layout when uncovered. The
// cast gives null for a missing screen or one that is not a RevealClient, and that one is passed
// over.
void MyRevealViewController::newOrientation(int orientation) {
    if (auto* client = dynamic_cast<RevealClient*>(front_.get())) client->newOrientation(orientation);
    if (auto* client = dynamic_cast<RevealClient*>(back_.get())) client->newOrientation(orientation);
}

}  // namespace tw
