#pragma once

#include <memory>

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIToolbar.h"

namespace tw {

// A toolbar that draws nothing itself: only its items show.
class MyToolbar : public platform::UIToolbar {
public:
    explicit MyToolbar(platform::Rect frame = {});
    // A 40 x 40 toolbar holding one plain item with the image.
    static std::shared_ptr<MyToolbar> withButtonImage(platform::UIImagePtr image, platform::UIBarButtonItem::Action action);
};

}  // namespace tw
