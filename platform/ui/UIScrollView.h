#pragma once

#include "platform/ui/UIView.h"

namespace tw::platform {

class UIScrollView;

class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView* view) {}
    virtual void scrollViewWillBeginDragging(UIScrollView* view) {}
    virtual void scrollViewDidEndDecelerating(UIScrollView* view) {}
};

class UIScrollView : public UIView {
public:
    using UIView::UIView;
    Point contentOffset() const { return offset_; }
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
    UIScrollViewDelegate* scrollDelegate_ = nullptr;
};

}  // namespace tw::platform
