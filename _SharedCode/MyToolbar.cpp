/*
 * Gives a toolbar a clear, non-opaque background so that what lies behind it shows through, and
 * wraps a single image button with its action in such a bar.
 */
#include "_SharedCode/MyToolbar.h"

namespace tw {

MyToolbar::MyToolbar(platform::Rect frame) : platform::UIToolbar(frame) {
    setBackgroundColor(platform::UIColor::clearColor());
    setOpaque(false);
}

std::shared_ptr<MyToolbar> MyToolbar::withButtonImage(platform::UIImagePtr image, platform::UIBarButtonItem::Action action) {
    auto bar = std::make_shared<MyToolbar>(platform::Rect{0, 0, 40, 40});
    bar->setItems({platform::UIBarButtonItem::withImage(std::move(image), platform::UIBarButtonItemStyle::Plain, std::move(action))});
    return bar;
}

}  // namespace tw
