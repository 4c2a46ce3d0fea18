/*
 * Shows one busy overlay over the application and fades it away again. Both public calls end on
 * the main thread, where working_ is tested and changed: startWorking waits for that step,
 * stopWorking only posts it. working_ stays set from start to stop, so it also tells whether a
 * start or a stop has anything to do.
 */
#include "_SharedCode/ShowWorking.h"

#include "_SharedCode/AppServices.h"
#include "_SharedCode/OverlaySquare.h"
#include "platform/RunLoop.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIWindow.h"

namespace tw {

using namespace platform;

UIView* overlayWindow() {
    if (UIWindow* w = appServices().window()) return w;
    return UIWindow::keyWindow();
}

ShowWorking& ShowWorking::sharedManager() {
    static ShowWorking* shared = new ShowWorking();  // never destroyed
    return *shared;
}

void ShowWorking::startWorking() {
    if (RunLoop::isMainThread()) return startOnMain();
    RunLoop::main().postAndWait([this] { startOnMain(); });
}

void ShowWorking::stopWorking() {
    if (RunLoop::isMainThread()) return stopOnMain();
    // A thread that called startWorking has waited for the overlay, so its later stop finds it.
    RunLoop::main().post([this] { stopOnMain(); });
}

void ShowWorking::startOnMain() {
    if (working_) return;
    auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::WhiteLarge);
    spinner->startAnimating();
    spinner->setCenter({50, 50});
    auto square = std::make_shared<UIImageView>(
        overlaySquareImage(100, UIColor::blackColor(), UIColor::clearColor()));
    square->setFrame({0, 0, 100, 100});
    // Set on the square alone; on the overlay it would make the spinner half transparent too.
    square->setAlpha(0.5);
    square->setCenter({50, 50});
    auto overlay = std::make_shared<UIView>(Rect{0, 0, 100, 100});
    overlay->setBackgroundColor(UIColor::clearColor());
    overlay->setOpaque(false);
    overlay->addSubview(square);
    overlay->addSubview(spinner);
    if (UIView* window = overlayWindow()) {
        Rect b = window->bounds();
        overlay->setCenter({b.midX(), b.midY()});
        window->addSubview(overlay);
        window->bringSubviewToFront(overlay.get());
    }
    working_ = overlay;
}

void ShowWorking::stopOnMain() {
    if (!working_) return;
    // Cleared at once: a start during the fade shows a new overlay.
    std::shared_ptr<UIView> old = std::move(working_);
    working_.reset();
    // Both blocks hold old, since working_ no longer does, so the view lives until it is removed.
    UIView::animate(0.5, [old] {
        old->setAlpha(0);
        old->layer().scaleX = 0.8;
        old->layer().scaleY = 0.8;
    }, [old](bool) { old->removeFromSuperview(); });
}

}  // namespace tw
