/*
 * Lays a picture over another view without swallowing its touches: each phase is passed to the
 * nearest responder above.
 */
#include "_SharedCode/ImageViewThumb.h"

namespace tw {

using namespace platform;

ImageViewThumb::ImageViewThumb(Rect frame) : UIImageView(frame) { takeTouches(); }

ImageViewThumb::ImageViewThumb(UIImagePtr image) : UIImageView(std::move(image)) { takeTouches(); }

// An image view takes no touches by default; this one must, or the window never hands it any.
void ImageViewThumb::takeTouches() {
    setUserInteractionEnabled(true);
    setTouchResponder(this);
}

// The search starts at the superview, because this view is its own responder and would otherwise
// call itself without end. It runs anew for each phase; when no ancestor has a responder, the
// touch is dropped.
UITouchResponder* ImageViewThumb::parentResponder() const {
    for (UIView* at = superview(); at; at = at->superview())
        if (UITouchResponder* r = at->touchResponder()) return r;
    return nullptr;
}

void ImageViewThumb::touchesBegan(const UITouch& touch) {
    if (auto* r = parentResponder()) r->touchesBegan(touch);
}

void ImageViewThumb::touchesMoved(const UITouch& touch) {
    if (auto* r = parentResponder()) r->touchesMoved(touch);
}

void ImageViewThumb::touchesEnded(const UITouch& touch) {
    if (auto* r = parentResponder()) r->touchesEnded(touch);
}

void ImageViewThumb::touchesCancelled(const UITouch& touch) {
    if (auto* r = parentResponder()) r->touchesCancelled(touch);
}

}  // namespace tw
