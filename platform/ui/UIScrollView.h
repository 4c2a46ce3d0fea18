/*
 * Keeps the scroll settings of a view as plain values and passes scrolling events to an optional
 * delegate. Zooming depends on both sides: the delegate names the view that zooms, and the limits
 * must leave room between them. A pinch goes through isZoomable to setZoomScale, which applies the
 * limits.
 */
#pragma once

#include "platform/ui/UIView.h"

namespace tw::platform {

class UIScrollView;

// Each callback has a default body, so a delegate overrides just those it needs.
class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView* view) {}
    virtual void scrollViewWillBeginDragging(UIScrollView* view) {}
    virtual void scrollViewDidEndDecelerating(UIScrollView* view) {}
    // The view that zooms; without one the scroll view does not zoom.
    virtual UIView* viewForZoomingInScrollView(UIScrollView* view) { return nullptr; }
};

class UIScrollView : public UIView {
public:
    using UIView::UIView;
    Point contentOffset() const { return offset_; }
    // The offset is stored as given, without limiting it to the content size, and the delegate is
    // told even if it did not change.
    void setContentOffset(Point offset, bool animated = false);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size) { contentSize_ = size; }
    EdgeInsets contentInset() const { return inset_; }
    void setContentInset(EdgeInsets inset) { inset_ = inset; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool on) { scrollsToTop_ = on; }
    bool showsVerticalScrollIndicator() const { return vIndicator_; }
    void setShowsVerticalScrollIndicator(bool on) { vIndicator_ = on; }
    bool showsHorizontalScrollIndicator() const { return hIndicator_; }
    void setShowsHorizontalScrollIndicator(bool on) { hIndicator_ = on; }
    UIScrollViewDelegate* scrollDelegate() const { return scrollDelegate_; }
    void setScrollDelegate(UIScrollViewDelegate* delegate) { scrollDelegate_ = delegate; }
    void flashScrollIndicators() {}
    double minimumZoomScale() const { return minZoom_; }
    // Changing a limit leaves the current zoom as it is; the limits are applied at the next
    // setZoomScale.
    void setMinimumZoomScale(double scale) { minZoom_ = scale; }
    double maximumZoomScale() const { return maxZoom_; }
    void setMaximumZoomScale(double scale) { maxZoom_ = scale; }
    double zoomScale() const { return zoom_; }
    // Kept between the minimum and the maximum.
    void setZoomScale(double scale, bool animated = false);
    // The delegate is asked on each call, so its answer may change over time.
    UIView* zoomedView() { return scrollDelegate_ ? scrollDelegate_->viewForZoomingInScrollView(this) : nullptr; }
    // With the default limits, both 1, nothing zooms even if the delegate names a view.
    bool isZoomable() { return zoomedView() && minZoom_ < maxZoom_; }
    // A person pinches the content to a scale (the driver's zoom); false when nothing zooms.
    bool pinchTo(double scale);
    // A person starts dragging the content (the driver's scroll).
    void beginDragging();

private:
    Point offset_;
    Size contentSize_;
    EdgeInsets inset_;
    bool scrollEnabled_ = true;
    bool scrollsToTop_ = true;
    bool vIndicator_ = true;
    bool hIndicator_ = true;
    double minZoom_ = 1;
    double maxZoom_ = 1;
    double zoom_ = 1;
    // Not owned: the delegate must outlive the view or be cleared with setScrollDelegate(nullptr).
    UIScrollViewDelegate* scrollDelegate_ = nullptr;
};

}  // namespace tw::platform
