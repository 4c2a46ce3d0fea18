/*
 * Keeps a tree of screens in step: parents own children through shared pointers, while children
 * point back with raw ones. A modal presentation joins two such trees at a root, the host,
 * whichever screen asked for it. Appearance is a begin/end pair guarded by a per-screen state, so
 * callers may send a step twice without repeating the callbacks. Presenting and dismissing send
 * the begin step at once and leave the end step to the transition, which can finish after the call
 * returns. Rotation asks one screen, then sends its phases to the whole shown tree.
 */
#include "platform/ui/UIViewController.h"

#include <algorithm>

#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIWindow.h"

namespace tw::platform {

// When animations are disabled, even an animated transition runs done inside the call, so callers
// must have their state settled before calling this.
void completeTransition(bool animated, std::function<void()> done) {
    // An animated transition ends on a later turn of the main loop, as a person would see it
    // end after the call returned.
    if (animated && UIView::areAnimationsEnabled())
        RunLoop::main().post(std::move(done));
    else
        done();
}

UIViewController::UIViewController(std::string nibName) : nibName_(std::move(nibName)) {}

// Children and a presented screen may be held elsewhere and outlive this one, so their raw back
// pointers are cleared here.
UIViewController::~UIViewController() {
    for (auto& c : children_) c->parent_ = nullptr;
    if (presented_) presented_->presenter_ = nullptr;
}

// Device sizes are taken as portrait, so landscape swaps them: 320 by 480 becomes 480 by 320.
Rect UIViewController::screenBounds(int orientation) {
    DeviceInfo d = Device::current();
    if (isLandscape(orientation)) return {0, 0, d.screenHeight, d.screenWidth};
    return {0, 0, d.screenWidth, d.screenHeight};
}

const UIViewPtr& UIViewController::view() {
    // A call to view() from inside loadView returns the still empty pointer instead of recursing.
    // The flag is cleared before viewDidLoad, which can use view() normally.
    if (!view_ && !loadingView_) {
        loadingView_ = true;
        loadView();
        // An override of loadView may leave the view unset; a plain one then takes its place, so
        // callers get a view either way.
        if (!view_) view_ = std::make_shared<UIView>(screenBounds(orientation_));
        loadingView_ = false;
        viewDidLoad();
    }
    return view_;
}

void UIViewController::setView(UIViewPtr view) { view_ = std::move(view); }

void UIViewController::loadView() {
    view_ = std::make_shared<UIView>(screenBounds(orientation_));
    view_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
}

void UIViewController::setTitle(std::string title) {
    title_ = title;
    tabBarItem_.setTitle(title);
    navigationItem_.setTitle(std::move(title));
}

void UIViewController::setToolbarItems(std::vector<UIBarButtonItemPtr> items, bool animated) {
    toolbarItems_ = std::move(items);
    // The items are stored first, so the parent reads the new list when it is told.
    if (parent_) parent_->childToolbarItemsChanged(this, animated);
}

void UIViewController::setEditing(bool editing, bool animated) {
    editing_ = editing;
    if (editItem_) {
        editItem_->setTitle(editing ? "Done" : "");
        editItem_->setStyle(editing ? UIBarButtonItemStyle::Done : UIBarButtonItemStyle::Bordered);
    }
}

UIBarButtonItemPtr UIViewController::editButtonItem() {
    if (!editItem_) {
        editItem_ = UIBarButtonItem::withSystemItem(UIBarButtonSystemItemEdit, [this](UIBarButtonItem*) {
            // Goes through the virtual setEditing, so a subclass override sees taps on the item
            // too.
            setEditing(!editing_, true);
        });
    }
    return editItem_;
}

void UIViewController::addChildViewController(UIViewControllerPtr child) {
    if (!child || child.get() == this) return;
    if (child->parent_ == this) return;
    // Sent before the old parent lets go, so during this callback parentViewController() still
    // gives the old parent.
    child->willMoveToParentViewController(this);
    if (child->parent_) child->removeFromParentViewController();
    child->parent_ = this;
    child->orientation_ = orientation_;
    children_.push_back(std::move(child));
}

void UIViewController::removeFromParentViewController() {
    UIViewController* parent = parent_;
    if (!parent) return;
    // The parent's list may hold the last reference, and the erase below would then destroy this
    // object while it is still in use.
    auto keep = shared_from_this();
    auto& list = parent->children_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& c) { return c.get() == this; }), list.end());
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

UINavigationController* UIViewController::navigationController() const {
    // The search starts at the parent, so a navigation controller does not find itself, and it
    // does not cross from a presented screen to its presenter.
    for (UIViewController* p = parent_; p; p = p->parent_)
        if (auto* nav = dynamic_cast<UINavigationController*>(p)) return nav;
    return nullptr;
}

UITabBarController* UIViewController::tabBarController() const {
    for (UIViewController* p = parent_; p; p = p->parent_)
        if (auto* tab = dynamic_cast<UITabBarController*>(p)) return tab;
    return nullptr;
}

std::vector<UIViewController*> UIViewController::shownChildren() const {
    std::vector<UIViewController*> v;
    for (auto& c : children_) v.push_back(c.get());
    return v;
}

UIViewController* UIViewController::root() {
    UIViewController* r = this;
    while (r->parent_) r = r->parent_;
    return r;
}

UIViewController* UIViewController::presentingViewController() const {
    // Only the top of a presented tree has presenter_ set, so screens inside it find it by
    // climbing.
    for (const UIViewController* v = this; v; v = v->parent_)
        if (v->presenter_) return v->presenter_;
    return nullptr;
}

bool UIViewController::presentViewController(UIViewControllerPtr screen, bool animated, std::function<void()> completion) {
    UIViewController* host = root();
    // A refused call leaves both screens unchanged and does not run the completion.
    if (!screen || host->presented_ || screen->presenter_) {
        logLine("Attempt to present a screen while a presentation is in progress");
        return false;
    }
    host->presented_ = screen;
    screen->presenter_ = host;
    screen->orientation_ = host->orientation_;
    screen->view();
    // Off a tablet, each style covers the host. On a tablet only FullScreen does, and under a
    // sheet the host stays appeared and gets no disappearance callbacks.
    bool covers = screen->presentationStyle_ == UIModalPresentationStyle::FullScreen || !Device::current().isTablet;
    if (UIWindow* w = host->view()->window()) {
        screen->view()->setFrame(screenBounds(host->orientation_));
        w->addSubview(screen->view());
    }
    // A host that is off screen sends no appearance callbacks, and the completion runs before the
    // call returns.
    if (!host->isOnScreen()) {
        if (completion) completion();
        return true;
    }
    // The host must go first. It passes its disappearance on to presented_, already set to the new
    // screen, which drops it while still Disappeared. In the other order the new screen would be
    // sent away again.
    if (covers) host->beginAppearance(false, animated);
    screen->beginAppearance(true, animated);
    // Holds the host until the transition ends. Unlike shared_from_this, this gives null rather
    // than throwing when no shared pointer owns the host.
    auto keep = host->weak_from_this().lock();
    completeTransition(animated, [host, keep, screen, covers, completion = std::move(completion)] {
        // A covered host also ends the screen's appearance through presented_, and the next call
        // then finds nothing left to do. For an uncovered host, the next call does the work.
        if (covers) host->endAppearance();
        screen->endAppearance();
        if (completion) completion();
    });
    return true;
}

void UIViewController::dismissViewController(bool animated, std::function<void()> completion) {
    UIViewController* host = this;
    // With nothing presented here, the root decides: first a screen the root presents, otherwise
    // the presenter of the root itself. That lets a screen deep inside a modal dismiss the modal.
    if (!presented_) {
        UIViewController* r = root();
        host = r->presented_ ? r : r->presenter_;
    }
    if (!host || !host->presented_) {
        if (completion) completion();
        return;
    }
    UIViewControllerPtr screen = host->presented_;
    // Presentations stacked on top are undone first and without animation, so they are finished
    // before this one starts.
    if (screen->presented_) screen->dismissViewController(false);
    // Unlinked before the callbacks, so the host's appearance steps no longer reach the leaving
    // screen, which the local pointer keeps alive.
    host->presented_.reset();
    screen->presenter_ = nullptr;
    bool covers = screen->presentationStyle_ == UIModalPresentationStyle::FullScreen || !Device::current().isTablet;
    // Read before beginAppearance(false), which would make isOnScreen() false.
    bool shown = screen->isOnScreen();
    if (shown) {
        screen->beginAppearance(false, animated);
        if (covers) host->beginAppearance(true, animated);
    }
    auto keep = host->weak_from_this().lock();
    completeTransition(animated, [host, keep, screen, covers, shown, completion = std::move(completion)] {
        if (shown) {
            screen->endAppearance();
            if (covers && keep) host->endAppearance();
        }
        // The check keeps view() from loading a view only to remove it.
        if (screen->isViewLoaded()) screen->view()->removeFromSuperview();
        if (completion) completion();
    });
}

void UIViewController::beginAppearance(bool appearing, bool animated) {
    if (appearing) {
        if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
        view();
        // The state changes before the callback, so a repeated begin made from inside
        // viewWillAppear is dropped.
        appearance_ = Appearance::Appearing;
        appearingAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared) return;
        appearance_ = Appearance::Disappearing;
        appearingAnimated_ = animated;
        viewWillDisappear(animated);
    }
    for (auto* c : shownChildren()) c->beginAppearance(appearing, animated);
    if (presented_ && appearing == false) presented_->beginAppearance(false, animated);
}

// Finishes whichever step is under way, with the animated flag remembered from its begin. In a
// settled state it returns without passing anything on.
void UIViewController::endAppearance() {
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(appearingAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(appearingAnimated_);
    } else {
        return;
    }
    for (auto* c : shownChildren()) c->endAppearance();
    if (presented_) presented_->endAppearance();
}

bool UIViewController::rotateTo(int orientation, double duration) {
    // A full-screen presented screen answers in place of this one, since it is what covers the
    // display. Children are not asked.
    if (presented_ && presented_->presentationStyle_ == UIModalPresentationStyle::FullScreen) {
        if (!presented_->shouldAutorotateToInterfaceOrientation(orientation)) return false;
    } else if (!shouldAutorotateToInterfaceOrientation(orientation)) {
        return false;
    }
    int from = orientation_;
    if (from == orientation) return true;
    std::vector<UIViewController*> all;
    std::function<void(UIViewController*)> collect = [&](UIViewController* v) {
        all.push_back(v);
        for (auto* c : v->shownChildren()) collect(c);
        if (v->presented_) collect(v->presented_.get());
    };
    // The list is gathered once, parents before children, so that the same screens get all three
    // phases even if a callback changes the tree.
    collect(this);
    for (auto* v : all) v->willRotateToInterfaceOrientation(orientation, duration);
    for (auto* v : all) {
        v->orientation_ = orientation;
        // Only screens without a parent take the full screen size; a child's frame is left alone
        // here.
        if (v->view_ && !v->parent_) v->view_->setFrame(screenBounds(orientation));
        v->willAnimateRotationToInterfaceOrientation(orientation, duration);
    }
    for (auto* v : all) v->didRotateFromInterfaceOrientation(from);
    return true;
}

}  // namespace tw::platform
