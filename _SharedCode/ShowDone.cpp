/*
 * Shows a 120 by 120 badge with a picture and a text in the middle of a view, then fades it out
 * and removes it. Calls from other threads are passed to the main run loop and wait there until
 * the badge is up.
 */
#include "_SharedCode/ShowDone.h"

#include "_SharedCode/Hardware.h"
#include "_SharedCode/OverlaySquare.h"
#include "_SharedCode/ShowWorking.h"
#include "platform/RunLoop.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

namespace tw {

using namespace platform;

ShowDone& ShowDone::sharedManager() {
    static ShowDone* shared = new ShowDone();  // never destroyed
    return *shared;
}

std::shared_ptr<UIView> ShowDone::showNow(const std::string& text, UIImagePtr image, UIView* overView, double delay) {
    if (RunLoop::isMainThread()) return showOnMain(text, std::move(image), overView, delay);
    // Capturing by reference is sound only because this call blocks until the lambda has run; a
    // post without waiting would leave dangling references. The badge is not handed back, so
    // callers off the main thread get null.
    RunLoop::main().postAndWait([&] { showOnMain(text, image, overView, delay); });
    return nullptr;
}

std::shared_ptr<UIView> ShowDone::showOnMain(const std::string& text, UIImagePtr image, UIView* overView, double delay) {
    bool seven = osVersionIsAtLeast(7.0f);
    if (!image) image = UIImage::imageNamed(seven ? "ios7-bigcheck.png" : "ios6-bigcheck.png");
    if (!overView) {
        // If the overlay window is missing or not a UIWindow, overView stays null and the badge is
        // built and returned but never shown.
        auto* window = dynamic_cast<UIWindow*>(overlayWindow());
        if (window && window->rootViewController()) overView = window->rootViewController()->view().get();
        else overView = window;
    }

    auto check = std::make_shared<UIImageView>(image);
    check->setCenter({60, seven ? 35.0 : 45.0});
    // Spans y 65 to 115, below the picture's centre, leaving 5 points at the bottom of the badge.
    auto label = std::make_shared<UILabel>(Rect{0, 65, 120, 50});
    label->setText(text);
    label->setNumberOfLines(0);
    label->setTextAlignment(NSTextAlignment::Center);
    label->setFont(seven ? UIFont::systemFontOfSize(16) : UIFont::boldSystemFontOfSize(16));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(10);
    label->setTextColor(UIColor::whiteColor());
    label->setBackgroundColor(UIColor::clearColor());
    UIColor dark = UIColor::blackColor().colorWithAlphaComponent(seven ? 0.8 : 0.66);
    auto square = std::make_shared<UIImageView>(overlaySquareImage(120, dark, dark));
    square->setFrame({0, 0, 120, 120});
    square->setCenter({60, 60});

    auto badge = std::make_shared<UIView>(Rect{0, 0, 120, 120});
    badge->setBackgroundColor(UIColor::clearColor());
    badge->setOpaque(false);
    // Later subviews draw on top, so the dark square must go in first.
    badge->addSubview(square);
    badge->addSubview(check);
    badge->addSubview(label);
    if (overView) {
        // Uses bounds because the centre is in overView's own coordinates: bounds of 320 by 480 at
        // the origin give (160, 240).
        Rect b = overView->bounds();
        badge->setCenter({b.midX(), b.midY()});
        overView->addSubview(badge);
        overView->bringSubviewToFront(badge.get());
    }
    badge->setAlpha(1);
    // The badge stays opaque for the delay, then fades. Both lambdas hold a shared pointer, so it
    // lives until removal even if the caller drops the result.
    UIView::animate(kFadeSeconds, delay, UIViewAnimationOptionBeginFromCurrentState, [badge] { badge->setAlpha(0); },
                    [badge](bool) { badge->removeFromSuperview(); });
    return badge;
}

}  // namespace tw
