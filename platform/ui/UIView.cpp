/*
 * Keeps the tree of views with its geometry, hit testing, layout and the process-wide first
 * responder. Parents own their subviews through shared pointers, while the superview and
 * recognizer back pointers are raw and are cleared on removal or destruction. The insertion calls
 * all end in attach, which detaches the view from its old parent before linking it to the new one.
 * A size change travels down the tree through setFrame and resizeSubviews and leaves a layout flag
 * for layoutIfNeeded to act on. Subview order is back to front, so the last one is on top.
 */
#include "platform/ui/UIView.h"

#include <algorithm>

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIWindow.h"

namespace tw::platform {
namespace {
// Weak, so being first responder does not keep a view alive; once the view is destroyed this reads
// as null.
std::weak_ptr<UIView> gFirstResponder;  // main thread only
}

UIView::UIView(Rect frame) : frame_(frame) {}

// Subviews and recognizers may have other owners and outlive this view, so their pointers back to
// it are cleared.
UIView::~UIView() {
    for (auto& v : subviews_) v->superview_ = nullptr;
    for (auto& r : recognizers_) r->view_ = nullptr;
}

void UIView::setFrame(Rect frame) {
    Size old = frame_.size;
    frame_ = frame;
    // A pure move skips this, as subviews are placed relative to this view. frame_ is already the
    // new one, which resizeSubviews needs to work out the change.
    if (old != frame.size) {
        resizeSubviews(old);
        needsLayout_ = true;
    }
}

// Only the size of `bounds` is used: a frame {10, 10, 20, 20} given 40 by 40 becomes {0, 0, 40,
// 40}, still centred on (20, 20).
void UIView::setBounds(Rect bounds) {
    Point c = center();
    setFrame({c.x - bounds.size.width / 2, c.y - bounds.size.height / 2, bounds.size.width, bounds.size.height});
}

void UIView::setCenter(Point c) {
    frame_.origin = {c.x - frame_.size.width / 2, c.y - frame_.size.height / 2};
}

void UIView::sizeToFit() {
    Size s = sizeThatFits(frame_.size);
    setFrame({frame_.origin, s});
}

// Autoresizing hands the change in size to the flexible parts of each subview, in equal shares.
void UIView::resizeSubviews(Size oldSize) {
    if (!autoresizesSubviews_) return;
    double dw = frame_.size.width - oldSize.width;
    double dh = frame_.size.height - oldSize.height;
    for (auto& v : subviews_) {
        unsigned m = v->autoresizingMask_;
        if (m == UIViewAutoresizingNone) continue;
        Rect f = v->frame_;
        // A growth of 30 with a flexible left margin and width adds 15 to each. A flexible right
        // or bottom margin takes its share too, but nothing is stored for it: the space is simply
        // left over.
        auto share = [](double delta, bool a, bool b, bool c, double& first, double& size) {
            int parts = a + b + c;
            // With nothing flexible along this axis the subview keeps its place and size, and the
            // division by zero is avoided.
            if (!parts) return;
            double each = delta / parts;
            if (a) first += each;
            if (b) size += each;
        };
        share(dw, m & UIViewAutoresizingFlexibleLeftMargin, m & UIViewAutoresizingFlexibleWidth,
              m & UIViewAutoresizingFlexibleRightMargin, f.origin.x, f.size.width);
        share(dh, m & UIViewAutoresizingFlexibleTopMargin, m & UIViewAutoresizingFlexibleHeight,
              m & UIViewAutoresizingFlexibleBottomMargin, f.origin.y, f.size.height);
        // Going through setFrame carries the resize on to the subview's own subviews.
        v->setFrame(f);
    }
}

// Adds frame origins up to the root, then subtracts the target's own sum. Point (1, 1) in a view
// at (10, 20) inside a root at (5, 5) gives (16, 26) when `to` is null. Both views need the same
// root for the result to mean anything.
Point UIView::convertPoint(Point p, const UIView* to) const {
    Point abs = p;
    for (const UIView* v = this; v; v = v->superview_) {
        abs.x += v->frame_.origin.x;
        abs.y += v->frame_.origin.y;
    }
    if (!to) return abs;
    Point base{0, 0};
    for (const UIView* v = to; v; v = v->superview_) {
        base.x += v->frame_.origin.x;
        base.y += v->frame_.origin.y;
    }
    return {abs.x - base.x, abs.y - base.y};
}

Rect UIView::convertRect(Rect r, const UIView* to) const { return {convertPoint(r.origin, to), r.size}; }

// Each alpha is tested alone, not multiplied along the chain, and a view outside any window can
// still pass.
bool UIView::isVisibleOnScreen() const {
    for (const UIView* v = this; v; v = v->superview_)
        if (v->hidden_ || v->alpha_ <= 0.01) return false;
    return true;
}

void UIView::attach(std::shared_ptr<UIView> view, std::size_t index) {
    if (!view || view.get() == this) return;
    auto keep = view;
    UIWindow* before = view->window();
    // A view has one superview at a time; leaving the old one also ends any editing inside the
    // view.
    if (view->superview_) view->removeFromSuperview();
    view->superview_ = this;
    // Clamped after the removal, which may have shortened this very list: adding A again to [A, B]
    // asks for index 2, is cut to 1 and gives [B, A].
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
    view->didMoveToSuperview();
    if (view->window() != before) view->notifyWindowChange();
}

void UIView::addSubview(std::shared_ptr<UIView> view) { attach(std::move(view), subviews_.size()); }
void UIView::insertSubview(std::shared_ptr<UIView> view, std::size_t index) { attach(std::move(view), index); }

// When the sibling is not found the search yields the end of the list, so the view goes on top.
void UIView::insertSubviewBelow(std::shared_ptr<UIView> view, const UIView* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == sibling; });
    attach(std::move(view), static_cast<std::size_t>(it - subviews_.begin()));
}

void UIView::insertSubviewAbove(std::shared_ptr<UIView> view, const UIView* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == sibling; });
    std::size_t i = static_cast<std::size_t>(it - subviews_.begin());
    attach(std::move(view), it == subviews_.end() ? i : i + 1);
}

void UIView::removeFromSuperview() {
    UIView* parent = superview_;
    if (!parent) return;
    auto keep = weak_from_this().lock();  // may be the last owner
    // Read before the superview link is cut, since window() follows that link.
    UIWindow* before = window();
    // Forced, so a delegate that wants to keep editing cannot leave a detached view as first
    // responder.
    if (isFirstResponder() || (firstResponder() && firstResponder()->isDescendantOf(this))) endEditing(true);
    auto& list = parent->subviews_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& v) { return v.get() == this; }), list.end());
    superview_ = nullptr;
    didMoveToSuperview();
    if (before) notifyWindowChange();
}

void UIView::bringSubviewToFront(const UIView* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    // The copy holds the view across the erase, which may drop the only other reference.
    auto v = *it;
    subviews_.erase(it);
    subviews_.push_back(v);
}

void UIView::sendSubviewToBack(const UIView* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    auto v = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), v);
}

// Tags start at 0, so asking for 0 returns this view itself unless it was given another tag.
UIView* UIView::viewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (auto& v : subviews_)
        if (UIView* found = v->viewWithTag(tag)) return found;
    return nullptr;
}

UIView* UIView::hitTest(Point p) {
    // Failing here rules out the whole subtree, including any part of a subview that sticks out of
    // these bounds.
    if (hidden_ || alpha_ <= 0.01 || !userInteractionEnabled_ || !bounds().contains(p)) return nullptr;
    // Front to back, so the topmost of overlapping subviews wins. The point is shifted into each
    // one's coordinates: (30, 40) becomes (20, 20) for a subview at (10, 20).
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        const Rect f = (*it)->frame();
        if (UIView* hit = (*it)->hitTest({p.x - f.minX(), p.y - f.minY()})) return hit;
    }
    return this;
}

bool UIView::isDescendantOf(const UIView* view) const {
    for (const UIView* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

UIWindow* UIView::window() const { return superview_ ? superview_->window() : nullptr; }

void UIView::notifyWindowChange() {
    didMoveToWindow();
    // Copied because the callbacks may change subviews_; taken after this view's own callback, so
    // subviews added there are told too.
    auto children = subviews_;
    for (auto& v : children) v->notifyWindowChange();
}

void UIView::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared before the call, so a setNeedsLayout made during layout stays pending for the
        // next pass.
        needsLayout_ = false;
        layoutSubviews();
    }
    auto children = subviews_;
    for (auto& v : children) v->layoutIfNeeded();
}

void UIView::addGestureRecognizer(std::shared_ptr<UIGestureRecognizer> recognizer) {
    if (!recognizer) return;
    // A recognizer belongs to one view at a time; the shared pointer held here keeps it alive
    // while the old view lets go.
    if (recognizer->view_ && recognizer->view_ != this) recognizer->view_->removeGestureRecognizer(recognizer.get());
    recognizer->view_ = this;
    recognizers_.push_back(std::move(recognizer));
}

void UIView::removeGestureRecognizer(const UIGestureRecognizer* recognizer) {
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(), [&](auto& r) { return r.get() == recognizer; });
    if (it == recognizers_.end()) return;
    auto keep = *it;
    keep->view_ = nullptr;
    recognizers_.erase(it);
}

bool UIView::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    if (isFirstResponder()) return true;
    // Asked before the current responder steps down, so a refusal leaves the other view editing
    // undisturbed.
    if (!mayBecomeFirstResponder()) return false;
    if (UIView* current = firstResponder())
        if (!current->resignFirstResponder()) return false;
    // The view must be owned by a shared pointer, or this stays empty. Set before the hook runs,
    // so isFirstResponder() is already true inside it.
    gFirstResponder = weak_from_this();
    becameFirstResponder();
    return true;
}

bool UIView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (!mayResignFirstResponder()) return false;
    stepDownAsFirstResponder();
    return true;
}

void UIView::stepDownAsFirstResponder() {
    // Cleared first, so the hook sees no first responder and may make another view the responder
    // without being undone.
    gFirstResponder.reset();
    resignedFirstResponder();
}

bool UIView::isFirstResponder() const { return gFirstResponder.lock().get() == this; }

UIView* UIView::firstResponder() { return gFirstResponder.lock().get(); }

bool UIView::endEditing(bool force) {
    UIView* current = firstResponder();
    if (!current || !current->isDescendantOf(this)) return true;
    if (!force) return current->resignFirstResponder();
    if (!current->isFirstResponder()) return true;
    // Asked for its side effects; the answer is ignored. The hook may itself have resigned the
    // view, so the check that follows keeps resignedFirstResponder from running twice.
    current->mayResignFirstResponder();
    if (current->isFirstResponder()) current->stepDownAsFirstResponder();
    return true;
}

}  // namespace tw::platform
