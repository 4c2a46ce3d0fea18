/*
 * Holds a normal and a highlighted image with a flag, and takes its fitting size and accessibility
 * value from the normal image alone.
 */
#pragma once

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIView.h"

namespace tw::platform {

class UIImageView : public UIView {
public:
    using UIView::UIView;
    // Sized to the image's size in points, at the origin.
    explicit UIImageView(UIImagePtr image);

    const UIImagePtr& image() const { return image_; }
    // Leaves the frame as it was; only the constructor taking an image sizes the view.
    void setImage(UIImagePtr image) { image_ = std::move(image); }
    const UIImagePtr& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(UIImagePtr image) { highlightedImage_ = std::move(image); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    // The offered size is ignored, and without an image the answer is zero.
    Size sizeThatFits(Size size) const override { return image_ ? image_->size() : Size{}; }
    std::string accessibilityValue() const override { return image_ ? image_->accessibilityLabel() : std::string(); }

private:
    UIImagePtr image_;
    UIImagePtr highlightedImage_;
    bool highlighted_ = false;
};

}  // namespace tw::platform
