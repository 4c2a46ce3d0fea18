#pragma once

#include <memory>
#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIView.h"

namespace tw {

// Hints in dark speech bubbles that fade in, stay for a time that grows with the hint's length
// and fade out. At most one bubble made by the class operations is on screen; a new one
// replaces the old at once. Directions: 1 below the point (arrow up), 2 above it (arrow down),
// 4 right of it, 8 left of it. Main thread only.
//
// The older form (initTipString) hangs below a point and fades when touched or after 6 s.
class Tooltip : public platform::UIView {
public:
    using UIView::UIView;

    static void bubbleTip(const std::string& text, platform::Point point, int direction, platform::UIView* view);
    static void bubbleSwipeTip(const std::string& text, platform::Point center, platform::UIView* view);
    static void bubbleTip(const std::string& text, platform::UIImagePtr backgroundImage,
                          platform::UIImagePtr leftImage, platform::Point point, int direction, double xInset,
                          platform::UIView* view);
    static void bubbleTip(const std::string& text, platform::UIImagePtr backgroundImage, platform::Point point,
                          int direction, double xInset, platform::UIView* view) {
        bubbleTip(text, std::move(backgroundImage), nullptr, point, direction, xInset, view);
    }
    static void bubbleTipHideNow();
    static void bubbleTipOnTheTop();
    // The bubble shown last by a class operation, or none.
    static std::shared_ptr<Tooltip> lastBubbleTip();

    // The older form: created, shown in the view and scheduled to fade.
    static std::shared_ptr<Tooltip> initTipString(const std::string& text, platform::Point point,
                                                   platform::UIView* view);
    void fadeAway();
    void touchesBegan() { fadeAway(); }

    bool faded = false;
    // Where the arrow's tip lies, in the bubble's own coordinates (x; drawn bubbles).
    double arrowX() const { return arrowX_; }
    // Seconds between the fades.
    double stay() const { return stay_; }

    static int lineCount(const std::string& text, platform::Size labelSize, double fontSize);
    static double stayForLines(int lines);
    static double pictureStayForLines(int lines);

private:
    static void show(const std::shared_ptr<Tooltip>& bubble, platform::UIView* view, double stay);
    double arrowX_ = 0;
    double stay_ = 0;
};

}  // namespace tw
