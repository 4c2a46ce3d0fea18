/*
 * Builds a banner with one or two lines of text and slides it into a view, then out again after a
 * pause. The doNotify that takes a single message splits it and calls the other, which creates the
 * views and chains two animations: the completion of the slide in starts the slide out, whose
 * completion removes the banner. The animation blocks hold the banner weakly and do not use the
 * notifier itself. The members refer to the latest banner, which is the one setExtraImage and
 * bringNotifyToFront work on.
 */
#include "_SharedCode/MyNotifier.h"

namespace tw {

using namespace platform;

namespace {

// Text too wide for the frame is shrunk to fit, down to a font size of 10.
std::shared_ptr<UILabel> bannerLabel(const Rect& frame, const std::string& text, const UIFont& font,
                                     const UIColor& color) {
    auto label = std::make_shared<UILabel>(frame);
    label->setText(text);
    label->setFont(font);
    label->setTextColor(color);
    label->setBackgroundColor(UIColor::clearColor());
    label->setShadowColor(UIColor::blackColor().colorWithAlphaComponent(0.15));
    label->setShadowOffset({1, 1});
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(10);
    label->setTextAlignment(NSTextAlignment::Center);
    return label;
}

}  // namespace

void MyNotifier::doNotify(const std::string& message, const UIFont& font, const UIColor& color,
                          UIImagePtr background, UIView* inView, bool fromTop) {
    std::string first = message, second;
    // With one line feed both searches find the same place, and the text on either side becomes a
    // line. Without one, or with a single one at the very end, second is empty and the banner gets
    // the one-line layout.
    if (std::size_t last = message.rfind('\n'); last != std::string::npos) {
        first = message.substr(0, last);
        second = message.substr(message.find('\n') + 1);
    }
    doNotify(first, second, font, color, std::move(background), inView, fromTop);
}

void MyNotifier::doNotify(const std::string& message, const std::string& message2, const UIFont& font,
                          const UIColor& color, UIImagePtr background, UIView* inView, bool fromTop) {
    // Without a view nothing changes, and the members still refer to an earlier banner.
    if (!inView) return;
    showInView = inView;
    showFromTop = fromTop;
    Size size = background ? background->size() : Size{0, 0};
    double viewWidth = inView->bounds().size.width, viewHeight = inView->bounds().size.height;
    // The banner starts just outside the view. For a view 480 high and a picture 60 high it moves
    // from -60 to 0 at the top, or from 480 to 420 at the bottom.
    double startY = fromTop ? -size.height : viewHeight;
    double shownY = fromTop ? 0 : viewHeight - size.height;

    auto banner = std::make_shared<UIImageView>(Rect{(viewWidth - size.width) / 2, startY, size.width, size.height});
    banner->setImage(background);
    if (!background) banner->setBackgroundColor(UIColor::darkGrayColor());
    bool twoLines = !message2.empty();
    if (twoLines) {
        // The two lines meet at the middle of the banner: at a height of 60 the first covers 10 to
        // 30 and the second 30 to 48. notifyLabel ends up as the second line.
        notifyLabel = bannerLabel({25, size.height / 2 - 20, size.width - 50, 20}, message,
                                  UIFont::boldSystemFontOfSize(font.pointSize() - 3), color);
        banner->addSubview(notifyLabel);
        notifyLabel = bannerLabel({25, size.height / 2, size.width - 50, 18}, message2,
                                  UIFont::systemFontOfSize(font.pointSize() - 4), color);
        banner->addSubview(notifyLabel);
    } else {
        notifyLabel = bannerLabel({25, 0, size.width - 50, size.height}, message,
                                  UIFont::boldSystemFontOfSize(font.pointSize()), color);
        banner->addSubview(notifyLabel);
    }
    notifyView = banner;
    inView->addSubview(banner);
    inView->bringSubviewToFront(banner.get());

    std::weak_ptr<UIImageView> weak = banner;
    // Copied now, so changing showSeconds later affects only banners shown after that.
    double stay = showSeconds;
    UIView::animate(kSlideSeconds, 0, UIViewAnimationOptionCurveEaseOut,
                    [weak, shownY] {
                        if (auto b = weak.lock()) b->setFrame({{b->frame().origin.x, shownY}, b->frame().size});
                    },
                    [weak, startY, stay](bool) {
                        auto b = weak.lock();
                        // A banner taken out of its view during the slide in is not animated
                        // again.
                        if (!b || !b->superview()) return;
                        b->superview()->bringSubviewToFront(b.get());
                        // The pause is the delay of this second animation. With the default 5
                        // seconds the whole run takes 0.66 + 5 + 0.66 = 6.32 seconds.
                        UIView::animate(kSlideSeconds, stay, UIViewAnimationOptionCurveEaseIn,
                                        [weak, startY] {
                                            if (auto out = weak.lock())
                                                out->setFrame({{out->frame().origin.x, startY}, out->frame().size});
                                        },
                                        [weak](bool) {
                                            if (auto gone = weak.lock()) gone->removeFromSuperview();
                                        });
                    });
}

void MyNotifier::setExtraImage(UIImagePtr image) {
    if (!notifyView || !image) return;
    Size size = image->size();
    // Centred in height: a picture 40 high in a banner 60 high sits at y = 10. As a subview of the
    // banner, it slides out with it.
    notifyExtraImage = std::make_shared<UIImageView>(
        Rect{30, (notifyView->frame().size.height - size.height) / 2, size.width, size.height});
    notifyExtraImage->setImage(std::move(image));
    notifyView->addSubview(notifyExtraImage);
}

void MyNotifier::bringNotifyToFront() {
    if (notifyView && notifyView->superview()) notifyView->superview()->bringSubviewToFront(notifyView.get());
}

}  // namespace tw
