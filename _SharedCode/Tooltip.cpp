/*
 * Builds hint bubbles and times their appearance and removal. The class operations measure the
 * text, draw or take a background, place the bubble about a point and hand it to show, which drops
 * the previous bubble, keeps the new one in slot() and chains fade in, stay and fade out. The stay
 * comes from lineCount through one of two tables. initTipString bypasses show and slot(), so its
 * tips neither replace a bubble nor are replaced by one, and they end through fadeAway.
 */
#include "_SharedCode/Tooltip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "_SharedCode/Hardware.h"
#include "_SharedCode/KestrelWrenFont.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/GraphicsPath.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

namespace tw {

using namespace platform;

namespace {

// Keeps the bubble even after its fade has taken it out of its view, until the next show or
// bubbleTipHideNow; lastBubbleTip can therefore return one that is no longer visible.
std::shared_ptr<Tooltip>& slot() {
    static std::shared_ptr<Tooltip> last;
    return last;
}

double drawingScale() { return osVersionIsAtLeast(4.0f) ? Device::current().screenScale : 1.0; }

// A rounded rectangle: from the left middle, four arcs through the corners, closed.
void addRoundedRect(GraphicsPath& path, const Rect& r, double radius) {
    double minX = r.origin.x, minY = r.origin.y, maxX = minX + r.size.width, maxY = minY + r.size.height;
    double midY = minY + r.size.height / 2, midX = minX + r.size.width / 2;
    path.moveTo({minX, midY});
    path.addArcToPoint({minX, minY}, {midX, minY}, radius);
    path.addArcToPoint({maxX, minY}, {maxX, midY}, radius);
    path.addArcToPoint({maxX, maxY}, {midX, maxY}, radius);
    path.addArcToPoint({minX, maxY}, {minX, midY}, radius);
    path.closeSubpath();
}

void addTriangle(GraphicsPath& path, Point a, Point b, Point c) {
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
}

// Fills in solid black; callers make it translucent through the image view's alpha, so the label
// beside it stays solid. Gives no image when there is no bitmap context.
UIImagePtr fillPicture(Size size, const GraphicsPath& path) {
    auto context = GraphicsContext::bitmap(size, drawingScale());
    if (!context) return nullptr;
    context->setFillColor(UIColor::blackColor());
    context->beginPath();
    context->addPath(path);
    context->fillPath();
    return context->makeImage();
}

std::shared_ptr<UILabel> whiteLabel(const Rect& frame, const std::string& text, const UIFont& font, int lines) {
    auto label = std::make_shared<UILabel>(frame);
    label->setText(text);
    label->setTextColor(UIColor::whiteColor());
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(font);
    label->setTextAlignment(NSTextAlignment::Center);
    label->setNumberOfLines(lines);
    return label;
}

}  // namespace

int Tooltip::lineCount(const std::string& text, Size labelSize, double fontSize) {
    int parts = 1;
    for (char c : text)
        if (c == '\n') ++parts;
    // One line break is enough to decide the count; wrapping within the parts is then not
    // measured.
    if (parts >= 2) return parts;
    UIFont font = UIFont::systemFontOfSize(fontSize);
    double height = TextDrawing::sizeWithFont(text, font, labelSize).height;
    double one = TextDrawing::sizeWithFont("1", font, labelSize).height;
    if (one <= 0) return 1;
    // A text 38 high with lines of 19 gives 2. The 1e-9 keeps a quotient such as 2.0000000001 from
    // rounding up to 3, and max turns a height of 0 into one line.
    return std::max(1, static_cast<int>(std::ceil(height / one - 1e-9)));
}

double Tooltip::stayForLines(int lines) { return lines <= 1 ? 2.5 : lines == 2 ? 5.0 : 8.0; }

double Tooltip::pictureStayForLines(int lines) {
    return lines <= 1 ? 3.5 : lines == 2 ? 7.0 : lines == 3 ? 10.0 : 12.0;
}

std::shared_ptr<Tooltip> Tooltip::lastBubbleTip() { return slot(); }

void Tooltip::show(const std::shared_ptr<Tooltip>& bubble, UIView* view, double stay) {
    bubble->stay_ = stay;
    if (auto previous = std::move(slot())) previous->removeFromSuperview();
    slot() = bubble;
    if (view) {
        view->addSubview(bubble);
        view->bringSubviewToFront(bubble.get());
    }
    bubble->setAlpha(0);
    // The blocks hold only a weak reference, so a replaced bubble can be freed, and its pending
    // steps then do nothing.
    std::weak_ptr<Tooltip> weak = bubble;
    UIView::animate(0.5, [weak] { if (auto b = weak.lock()) b->setAlpha(1); },
                    [weak, stay](bool) {
                        if (!weak.lock()) return;
                        // stay is the delay before the second fade: one line of drawn text gives
                        // 0.5 + 2.5 + 0.5 = 3.5 s in all.
                        UIView::animate(0.5, stay, UIViewAnimationOptionNone,
                                        [weak] { if (auto b = weak.lock()) b->setAlpha(0); },
                                        [weak](bool) {
                                            if (auto b = weak.lock()) b->removeFromSuperview();
                                        });
                    });
}

void Tooltip::bubbleTip(const std::string& text, Point point, int direction, UIView* view) {
    char line[96];
    std::snprintf(line, sizeof line, "bubbleTipAt: %f, %f", point.x, point.y);
    logLine(line);
    UIFont font = UIFont::systemFontOfSize(16);
    Size measured = TextDrawing::sizeWithFont(text, font, {200, 200});
    double w = measured.width, h = measured.height;
    double W = w + 16, H = h + 24;
    double viewWidth = view ? view->bounds().size.width : 0;

    double placedX = point.x;
    // Keeps the bubble 8 from the edge it would cross, while ax keeps the arrow on the point. With
    // W = 116 in a view 320 wide, point.x = 30 gives placedX = 66, a left edge at 8 and ax = 22,
    // which is 30 again in the view. Directions 4 and 8 are not shifted.
    if (direction == 1 || direction == 2) {
        if (placedX - W / 2 < 0)
            placedX = W / 2 + 8;
        else if (placedX + W / 2 > viewWidth)
            placedX = viewWidth - W / 2 - 8;
    }
    double ax = point.x - (placedX - W / 2);

    GraphicsPath path;
    addRoundedRect(path, {0, 8, w + 16, h + 16}, 12);
    if (direction == 2) addTriangle(path, {ax - 8, h + 24}, {ax, h + 32}, {ax + 8, h + 24});
    if (direction == 1) addTriangle(path, {ax - 8, 8}, {ax, 0}, {ax + 8, 8});
    // The picture starts 8 above the bubble, so the body's top, at 8 in the picture, is at 0 in
    // the bubble and an upward arrow sticks out above it. The extra 8 in the centre for direction
    // 1 puts that arrow's tip on point.y.
    auto picture = std::make_shared<UIImageView>(Rect{0, -8, w + 16, h + 32});
    picture->setImage(fillPicture({w + 16, h + 32}, path));
    picture->setAlpha(0.5);

    auto label = whiteLabel({8, 8, w, h}, text, font, 5);
    auto bubble = std::make_shared<Tooltip>(Rect{0, 0, W, H});
    bubble->setBackgroundColor(UIColor::clearColor());
    bubble->addSubview(picture);
    bubble->addSubview(label);
    bubble->arrowX_ = ax;
    switch (direction) {
        case 2: bubble->setCenter({placedX, point.y - H / 2}); break;
        case 1: bubble->setCenter({placedX, point.y + 8 + H / 2}); break;
        case 4: bubble->setCenter({point.x + W / 2, point.y}); break;
        case 8: bubble->setCenter({point.x - W / 2, point.y}); break;
        default: break;  // top-left corner of the view
    }
    show(bubble, view, stayForLines(lineCount(text, {w, h}, 16)));
}

void Tooltip::bubbleSwipeTip(const std::string& text, Point center, UIView* view) {
    UIFont font = UIFont::systemFontOfSize(16);
    Size measured = TextDrawing::sizeWithFont(text, font, {300, 200});
    double w = measured.width, h = measured.height;
    Size pictureSize{w + 56, h + 32};
    // Half the picture's height is also the middle of the body: for h = 20 the body runs from 8 to
    // 44 and m is 26.
    double m = pictureSize.height / 2;
    GraphicsPath path;
    addRoundedRect(path, {12, 8, w + 24, h + 16}, 12);
    addTriangle(path, {12, m - 6}, {0, m}, {12, m + 6});
    auto picture = std::make_shared<UIImageView>(Rect{{0, -8}, pictureSize});
    picture->setImage(fillPicture(pictureSize, path));
    picture->setAlpha(0.5);

    auto label = whiteLabel({0, 8, w + 24, h}, text, font, 5);
    // Centres the text on the body, which starts 12 in to leave room for the arrow: for w = 100
    // both centres are at 74.
    label->setCenter({(w + 24) / 2 + 12, label->center().y});
    auto bubble = std::make_shared<Tooltip>(Rect{{0, 0}, pictureSize});
    bubble->setBackgroundColor(UIColor::clearColor());
    bubble->addSubview(picture);
    bubble->addSubview(label);
    bubble->setCenter(center);
    show(bubble, view, stayForLines(lineCount(text, {w + 24, h}, 16)));
}

void Tooltip::bubbleTip(const std::string& text, UIImagePtr backgroundImage, UIImagePtr leftImage, Point point,
                        int direction, double xInset, UIView* view) {
    Size size = backgroundImage ? backgroundImage->size() : Size{0, 0};
    double W = size.width, H = size.height;
    auto bubble = std::make_shared<Tooltip>(Rect{{0, 0}, size});
    bubble->setBackgroundColor(UIColor::clearColor());
    auto picture = std::make_shared<UIImageView>(Rect{{0, 0}, size});
    picture->setImage(backgroundImage);
    bubble->addSubview(picture);
    if (leftImage) {
        Size left = leftImage->size();
        auto leftView = std::make_shared<UIImageView>(Rect{xInset, (H - left.height) / 2, left.width, left.height});
        leftView->setImage(leftImage);
        bubble->addSubview(leftView);
    }
    // A background of 200 by 80 with xInset 20 leaves a label of 160 by 64; max stops the size
    // from going negative when the image is absent or smaller than the insets.
    Size labelSize{std::max(0.0, W - 2 * xInset), std::max(0.0, H - 16)};
    UIFont font = systemFontFittingSize(text, labelSize, 16);
    auto label = whiteLabel({{xInset, 8}, labelSize}, text, font, 8);
    bubble->addSubview(label);
    switch (direction) {
        case 1: bubble->setCenter({point.x, point.y + H / 2}); break;
        case 2: bubble->setCenter({point.x, point.y - H / 2}); break;
        case 4: bubble->setCenter({point.x + W / 2, point.y}); break;
        case 8: bubble->setCenter({point.x - W / 2, point.y}); break;
        default: break;
    }
    // Read from the frame after centring, so it holds for each direction; for 1 and 2 it is W / 2.
    bubble->arrowX_ = point.x - bubble->frame().origin.x;
    show(bubble, view, pictureStayForLines(lineCount(text, labelSize, font.pointSize())));
}

// Empties the slot before the fade, so a bubble shown meanwhile does not cut this fade off.
void Tooltip::bubbleTipHideNow() {
    std::shared_ptr<Tooltip> bubble = std::move(slot());
    slot() = nullptr;
    if (!bubble) return;
    std::weak_ptr<Tooltip> weak = bubble;
    // Holds the bubble until the fade is over, as it has left the slot.
    UIView::animate(0.35, 0, UIViewAnimationOptionBeginFromCurrentState, [bubble] { bubble->setAlpha(0); },
                    [bubble](bool) { bubble->removeFromSuperview(); });
}

void Tooltip::bubbleTipOnTheTop() {
    auto& bubble = slot();
    // A bubble that has already faded out has no superview and is left alone.
    if (bubble && bubble->superview()) bubble->superview()->bringSubviewToFront(bubble.get());
}

std::shared_ptr<Tooltip> Tooltip::initTipString(const std::string& text, Point point, UIView* view) {
    UIFont font = UIFont::systemFontOfSize(16);
    Size measured = text.empty() ? Size{0, 0} : TextDrawing::sizeWithFont(text, font, {200, 200});
    double W = measured.width + 16, H = measured.height + 4;
    double viewWidth = view ? view->bounds().size.width : 0;
    // Zero, or a negative shift that brings the tip back inside the right edge. With W = 100,
    // point.x = 300 and a view 320 wide it is -40, so the tip spans 210 to 310; taking it off the
    // arrow's x moves the arrow 40 to the right, back under 300.
    double s = point.x + W / 2 > viewWidth ? viewWidth - (point.x + W / 2) - 10 : 0;
    auto tip = std::make_shared<Tooltip>(Rect{s + std::max(10.0, point.x - W / 2), point.y, W, H + 10});
    tip->setBackgroundColor(UIColor::clearColor());
    auto label = std::make_shared<UILabel>(Rect{0, 10, W, H});
    label->setText(text);
    label->setBackgroundColor(UIColor::blackColor());
    label->setAlpha(0.66);
    label->setTextColor(UIColor::whiteColor());
    label->setFont(font);
    label->setTextAlignment(NSTextAlignment::Center);
    label->setNumberOfLines(5);
    tip->addSubview(label);
    auto arrow = std::make_shared<UIImageView>(Rect{std::max(W / 2 - 10, 15.0) - s, 0, 20, 10});
    arrow->setImage(UIImage::imageNamed("tooltip-arrow-up.png"));
    arrow->setAlpha(0.66);
    tip->addSubview(arrow);
    tip->faded = false;
    std::weak_ptr<Tooltip> weak = tip;
    // The timer does not keep the tip alive, and after an earlier touch the faded flag makes it do
    // nothing.
    RunLoop::main().after(6.0, [weak] { if (auto t = weak.lock()) t->fadeAway(); });
    if (view) view->addSubview(tip);
    return tip;
}

void Tooltip::fadeAway() {
    if (faded) return;
    faded = true;
    // Needs a tip owned by a shared_ptr; self then keeps it alive until the fade has ended and it
    // is removed.
    auto self = std::static_pointer_cast<Tooltip>(shared_from_this());
    UIView::animate(1.5, [self] { self->setAlpha(0); }, [self](bool) { self->removeFromSuperview(); });
}

}  // namespace tw
