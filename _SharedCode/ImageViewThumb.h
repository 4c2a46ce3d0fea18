#pragma once

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIWindow.h"

namespace tw {

// A picture laid over a view that does not keep the finger to itself: it takes touches and hands
// every phase, unchanged, to whoever follows touches on its parent (the nearest one up the views).
class ImageViewThumb : public platform::UIImageView, public platform::UITouchResponder {
public:
    explicit ImageViewThumb(platform::Rect frame = {});
    explicit ImageViewThumb(platform::UIImagePtr image);

    void touchesBegan(const platform::UITouch& touch) override;
    void touchesMoved(const platform::UITouch& touch) override;
    void touchesEnded(const platform::UITouch& touch) override;
    void touchesCancelled(const platform::UITouch& touch) override;

private:
    void takeTouches();
    platform::UITouchResponder* parentResponder() const;
};

}  // namespace tw
