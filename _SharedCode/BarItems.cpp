/*
 * Builds bar items and buttons from images, text and closures. Image items pass through one helper
 * that makes a button glowing under the finger and wires its action to a touch released inside it;
 * the plate variants centre such a button on an image view and then style it further before
 * wrapping the view in a bar item. Two more helpers change a button that already exists: one
 * blocks it for a moment, the other fits its shape to a background image. No state is kept here
 * between calls.
 */
#include "_SharedCode/BarItems.h"

#include <cmath>

#include "platform/RunLoop.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

namespace tw {

using namespace platform;

UIBarButtonItemPtr barButtonItemFixedWidth(int width) { return UIBarButtonItem::fixedSpace(width); }
UIBarButtonItemPtr barButtonItemFlexibleWidth() { return UIBarButtonItem::flexibleSpace(); }
UIBarButtonItemPtr barButtonCustomView(UIViewPtr view) { return UIBarButtonItem::withCustomView(std::move(view)); }

UIBarButtonItemPtr barButtonItemText(const std::string& text, ItemAction action) {
    return UIBarButtonItem::withTitle(text, UIBarButtonItemStyle::Bordered, std::move(action));
}

UIBarButtonItemPtr barButtonItemText(const std::string& text, double fontSize) {
    auto label = std::make_shared<UILabel>();
    label->setText(text);
    label->setFont(UIFont::boldSystemFontOfSize(fontSize));
    label->setTextColor(UIColor::whiteColor());
    label->setShadowColor(UIColor::blackColor().colorWithAlphaComponent(0.4));
    label->setShadowOffset({0, -1});
    label->setBackgroundColor(UIColor::clearColor());
    label->setOpaque(false);
    // Text and font have to be set by now, since the label starts without a size and takes its
    // measure from them.
    label->sizeToFit();
    return UIBarButtonItem::withCustomView(label);
}

UIBarButtonItemPtr barButtonSystemItem(UIBarButtonSystemItem kind, ItemAction action) {
    return UIBarButtonItem::withSystemItem(kind, std::move(action));
}

namespace {

// The button sits at the origin with the given size, and callers place it. An empty action adds no
// target, so the button still glows but does nothing.
std::shared_ptr<UIButton> glowingButton(Size size, const std::string& text, ButtonAction action) {
    auto button = std::make_shared<UIButton>(Rect{{0, 0}, size});
    button->setTitle(text);
    button->setShowsTouchWhenHighlighted(true);
    if (action) button->addTarget(std::move(action), UIControlEventTouchUpInside);
    return button;
}

// Keeps the button beside the view that holds it, so a caller can go on styling the button without
// searching the view tree.
struct Plate {
    std::shared_ptr<UIImageView> view;
    std::shared_ptr<UIButton> button;
};

// Without a button image the button gets zero size, still centred on the plate.
Plate plate(UIImagePtr background, UIImagePtr buttonImage, const std::string& text, ButtonAction action) {
    Plate p;
    p.view = std::make_shared<UIImageView>(background);
    // As in UIKit, an image view ignores touches unless told otherwise, and then the button inside
    // it would get none.
    p.view->setUserInteractionEnabled(true);
    p.button = glowingButton(buttonImage ? buttonImage->size() : Size{}, text, std::move(action));
    p.button->setBackgroundImage(buttonImage);
    // The centre is taken from the plate's own bounds, the coordinates its subviews use: a 60 x 44
    // background puts the button's centre at (30, 22).
    Rect b = p.view->bounds();
    p.button->setCenter({b.midX(), b.midY()});
    p.view->addSubview(p.button);
    return p;
}

}  // namespace

UIBarButtonItemPtr barButtonItemImage(UIImagePtr image, const std::string& text, ButtonAction action) {
    // The size is read before the next line moves the image away.
    auto button = glowingButton(image ? image->size() : Size{}, text, std::move(action));
    button->setBackgroundImage(std::move(image));
    return UIBarButtonItem::withCustomView(button);
}

UIBarButtonItemPtr barButtonItemBackgroundImage(UIImagePtr background, UIImagePtr image, const std::string& text,
                                                ButtonAction action) {
    return UIBarButtonItem::withCustomView(plate(std::move(background), std::move(image), text, std::move(action)).view);
}

UIBarButtonItemPtr barButtonItemBackgroundImage(UIImagePtr background, UIImagePtr image, const std::string& text,
                                                const UIFont& font, const UIColor& color, ButtonAction action) {
    Plate p = plate(std::move(background), std::move(image), text, std::move(action));
    // Font and colour can be set after the plate is assembled, as the button's frame follows the
    // image and not the title.
    p.button->titleLabel().setFont(font);
    p.button->setTitleColor(color);
    return UIBarButtonItem::withCustomView(p.view);
}

UIBarButtonItemPtr barButtonItemBackgroundImageBtnImage(UIImagePtr background, UIImagePtr buttonImage, UIImagePtr image,
                                                        ButtonAction action) {
    Plate p = plate(std::move(background), std::move(buttonImage), {}, std::move(action));
    p.button->setImage(std::move(image));
    // The same two tags mark plate and button in the selected-image variant below, so a lookup by
    // tag works on either kind.
    p.view->setTag(1);
    p.button->setTag(2);
    return UIBarButtonItem::withCustomView(p.view);
}

UIBarButtonItemPtr barButtonItemBackgroundImageSelectedImage(UIImagePtr background, UIImagePtr buttonImage,
                                                             UIImagePtr selectedImage, ButtonAction action,
                                                             ButtonAction doubleTap) {
    Plate p = plate(std::move(background), std::move(buttonImage), {}, std::move(action));
    // Nothing here switches the selected state; the caller sets it on the button.
    p.button->setBackgroundImage(std::move(selectedImage), UIControlStateSelected);
    // The repeat event comes as the second touch goes down, while the action comes at each
    // release, so a double tap sends action, doubleTap, action.
    if (doubleTap) p.button->addTarget(std::move(doubleTap), UIControlEventTouchDownRepeat);
    p.view->setTag(1);
    p.button->setTag(2);
    return UIBarButtonItem::withCustomView(p.view);
}

// The picture is set as the button's image and not as its background, so the 40 x 40 touch area
// does not depend on the picture's size.
std::shared_ptr<UIButton> buttonWithButtonImage(UIImagePtr image, ButtonAction action) {
    auto button = glowingButton({40, 40}, {}, std::move(action));
    button->setImage(std::move(image));
    return button;
}

// The button must be owned by a shared_ptr, or the weak reference is empty and nothing enables it
// again. It ends up enabled whatever its state was before the call.
void preventDoubleTaps(UIButton& button) {
    button.setEnabled(false);
    // The timer may fire after the button is gone; a weak reference lets it do nothing then, and
    // does not keep the button alive.
    std::weak_ptr<UIView> weak = button.weak_from_this();
    RunLoop::main().after(0.5, [weak] {  // enableInASec
        if (auto v = std::dynamic_pointer_cast<UIButton>(weak.lock())) v->setEnabled(true);
    });
}

void addBackgroundImage(UIButton& button, UIImagePtr image) {
    // A missing or empty image has no proportions to take, so the frame stays as it is and the
    // image is still handed to the button below.
    if (image && image->width() > 0 && image->height() > 0) {
        Rect f = button.frame();
        double imageRatio = image->height() / image->width();
        // A button without width counts as ratio 0, which avoids a division by zero.
        double buttonRatio = f.width() > 0 ? f.height() / f.width() : 0;
        if (std::fabs(buttonRatio - imageRatio) > 0.01) {
            Point c = button.center();
            // For a 100 x 50 button, an 80 x 20 image (ratio 0.25) gives 100 x 25, and a 40 x 40
            // image (ratio 1) gives 50 x 50. A square image takes the second branch and keeps the
            // height.
            Size s = image->width() > image->height() ? Size{f.width(), f.width() * imageRatio}
                                                      : Size{f.height() / imageRatio, f.height()};
            button.setFrame({c.x - s.width / 2, c.y - s.height / 2, s.width, s.height});
        }
    }
    button.setBackgroundImage(std::move(image));
}

}  // namespace tw
