#pragma once

#include <memory>
#include <string>

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

namespace tw {

// A banner that slides in from the top or bottom edge of a view, stays showSeconds and slides
// back out. Main thread only.
class MyNotifier {
public:
    // A line feed splits the message: the text before its last line feed is the first line,
    // the text after its first line feed the second.
    void doNotify(const std::string& message, const platform::UIFont& font, const platform::UIColor& color,
                  platform::UIImagePtr background, platform::UIView* inView, bool fromTop);
    void doNotify(const std::string& message, const std::string& message2, const platform::UIFont& font,
                  const platform::UIColor& color, platform::UIImagePtr background, platform::UIView* inView,
                  bool fromTop);
    // Call after the banner exists.
    void setExtraImage(platform::UIImagePtr image);
    void bringNotifyToFront();

    std::shared_ptr<platform::UIImageView> notifyView;
    std::shared_ptr<platform::UIImageView> notifyExtraImage;
    std::shared_ptr<platform::UILabel> notifyLabel;
    platform::UIView* showInView = nullptr;
    bool showFromTop = false;
    float showSeconds = 5.0f;

    static constexpr double kSlideSeconds = 0.66;
};

}  // namespace tw
