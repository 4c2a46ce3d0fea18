#pragma once

#include <memory>

#include "platform/ui/UIControl.h"
#include "platform/ui/UIImageView.h"

namespace tw {

// A fast-scroll strip: an arrow follows the finger up and down the left edge.
class QuickScrollView : public platform::UIControl {
public:
    explicit QuickScrollView(platform::Rect frame = {});

    bool beginTracking(platform::Point touch);
    bool continueTracking(platform::Point touch);
    void endTracking(platform::Point) {}
    void viewDidLoad();
    bool shouldAutorotateToInterfaceOrientation(int orientation) const { return orientation == 1; }

    std::shared_ptr<platform::UIImageView> scrollArrow;
};

}  // namespace tw
