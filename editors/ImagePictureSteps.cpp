/*
 * Makes new pictures from a given one by scaling, cropping, captioning or stamping, and leaves the
 * source as it was. For captions, captionLayout first works out all places and font sizes with the
 * help of fitText, and captionedPicture then draws from that plan. Captions and stamps are drawn
 * into a fresh bitmap of the picture's size and give null when there is none to draw in. Nothing
 * here touches views or settings, so the editor can run these functions on a worker.
 */
#include "editors/ImagePictureSteps.h"

#include <algorithm>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIFont.h"

namespace tw {

using platform::GraphicsContext;
using platform::LineBreakMode;
using platform::Rect;
using platform::Size;
using platform::TextAlignment;
using platform::TextDrawing;
using platform::UIColor;
using platform::UIFont;
using platform::UIImage;
using platform::UIImagePtr;

UIImagePtr resizedPicture(const UIImage& picture, int width, int height) {
    return picture.scaledToPixels(width, height);
}

UIImagePtr croppedPicture(const UIImage& picture, const PixelRect& rect) {
    return picture.cropped(rect.x, rect.y, rect.width, rect.height);
}

// Shrinks in proportion first: 800 wide at size 40 with room for 400 gives size 20. Widths need
// not scale exactly with the size, so steps of 0.5 follow until the text fits or minSize is
// reached.
FittedText fitText(const std::string& text, double startSize, double minSize, double width) {
    if (text.empty()) return {};
    double size = startSize;
    double w = TextDrawing::widthOf(text, UIFont::systemFontOfSize(size));
    if (w > width && size > minSize) {
        size = std::max(minSize, size * width / w);
        w = TextDrawing::widthOf(text, UIFont::systemFontOfSize(size));
        while (w > width && size > minSize) {
            size = std::max(minSize, size - 0.5);
            w = TextDrawing::widthOf(text, UIFont::systemFontOfSize(size));
        }
    }
    // At minSize the text may still be too wide. The width is then capped, and the drawing cuts
    // off the end.
    return {{std::min(w, width), UIFont::systemFontOfSize(size).lineHeight()}, size};
}

CaptionLayout captionLayout(double W, double H, const CaptionTexts& t) {
    CaptionLayout out;
    FittedText caption = fitText(t.caption, H * 0.075, 20, 0.9 * W);
    double a = caption.fontSize;
    // The tallest line a caption of this size draws; nothing at all without a caption.
    const double M = a > 0 ? TextDrawing::sizeWithFont("M\xC5\x8Cjgq" "Q", UIFont::systemFontOfSize(a)).height : 0;
    // Stands in only for the label size below: without a caption the labels get 80 / 5 = 16.
    if (a == 0) a = 80;
    // A fifth of the caption size within bounds: 75 gives 15, 30 gives 9 and 150 gives 24.
    const double s = std::clamp(a / 5, 9.0, 24.0);
    const FittedText l2 = fitText(t.line2, s, 6, 0.9 * W);
    const FittedText l1 = fitText(t.line1, s, 6, 0.9 * W);
    const FittedText d = fitText(t.date, s, 6, 0.9 * W);
    const double wMax = std::max({l1.size.width, l2.size.width, d.size.width});
    const double hMax = std::max({l1.size.height, l2.size.height, d.size.height});
    // All labels share this left edge, set by the widest: with W 1000 and wMax 195 it is 990 - 200
    // = 790.
    const double x0 = 0.99 * W - (wMax + 5);

    double F = 0;
    // In that example a caption 700 wide reaches 500 + 375 = 875, past 790. F becomes 210, and the
    // caption is fitted again into 900 - 210 = 690, now down to size 16.
    if (0.5 * W + (caption.size.width + 0.05 * W) / 2 > x0) {
        // The centred caption would run into the labels: fit it into the room left of them.
        F = W - x0;
        caption = fitText(t.caption, H * 0.075, 16, 0.9 * W - F);
    }
    const double hL = (l1.size.height + l2.size.height + d.size.height) * 1.05;
    // The band must hold the taller of the caption line and the stack of labels.
    const double Z = std::max(M, hL);

    double bandTop, captionTop, labelTop;
    // y grows downwards. At the bottom, with H 1000, Z 100 and hL 80, the band starts at 890, the
    // caption at 895 and the labels at 920.
    if (t.location == 1) {
        bandTop = 0;
        captionTop = labelTop = 0.05 * Z;
    } else {
        bandTop = H - 1.1 * Z;
        captionTop = H - 1.05 * Z;
        labelTop = H - hL;
    }
    out.labelsLeft = x0;
    out.captionFontSize = caption.fontSize;
    // A caption gets a band across the whole picture, labels alone a box around them. That box is
    // W wide from x0 - 25, so it runs past the right edge, where the bitmap ends.
    out.shade = !t.caption.empty() ? Rect{0, bandTop, W, 1.1 * Z} : Rect{x0 - 25, labelTop - 5, W, hMax * 3 * 1.25 + 10};
    out.captionRect = {0.05 * W, captionTop, 0.9 * W - F, 1.1 * Z};
    if (!t.line1.empty()) out.line1Rect = {x0, labelTop, wMax, hMax}, out.line1FontSize = l1.fontSize;
    if (!t.line2.empty()) out.line2Rect = {x0, labelTop + 1.05 * hMax, wMax, hMax}, out.line2FontSize = l2.fontSize;
    if (!t.date.empty())
        out.dateRect = {x0, labelTop + (t.line2.empty() ? 1 : 2) * 1.05 * hMax, wMax, hMax}, out.dateFontSize = d.fontSize;
    return out;
}

UIImagePtr captionedPicture(const UIImage& picture, const CaptionTexts& t) {
    const int pw = static_cast<int>(picture.width()), ph = static_cast<int>(picture.height());
    auto ctx = GraphicsContext::bitmapPixels(pw, ph);
    if (!ctx) return nullptr;
    // Drawn from back to front: picture, half-transparent shade, then the texts, which would be
    // dimmed if the shade came later.
    ctx->drawImage(picture, Rect{0, 0, static_cast<double>(pw), static_cast<double>(ph)});
    const CaptionLayout layout = captionLayout(pw, ph, t);
    ctx->setFillColor(UIColor(0, 0, 0, 0.5));
    ctx->fillRect(layout.shade);
    if (!t.caption.empty() && layout.captionFontSize > 0) {
        ctx->setFillColor(UIColor(1, 1, 1, 0.9));
        TextDrawing::drawInRect(*ctx, t.caption, layout.captionRect, UIFont::systemFontOfSize(layout.captionFontSize),
                                LineBreakMode::TailTruncation, TextAlignment::Center);
    }
    ctx->setFillColor(UIColor::whiteColor());
    auto label = [&](const std::string& text, const Rect& rect, double size) {
        if (text.empty() || size <= 0) return;
        TextDrawing::drawInRect(*ctx, text, rect, UIFont::systemFontOfSize(size), LineBreakMode::TailTruncation,
                                TextAlignment::Left);
    };
    label(t.line1, layout.line1Rect, layout.line1FontSize);
    label(t.line2, layout.line2Rect, layout.line2FontSize);
    label(t.date, layout.dateRect, layout.dateFontSize);
    return ctx->makeImage();
}

// Either stamp may be null and is then left out.
UIImagePtr stampedPicture(const UIImage& picture, const UIImage* logo, const UIImage* watermark) {
    const int pw = static_cast<int>(picture.width()), ph = static_cast<int>(picture.height());
    auto ctx = GraphicsContext::bitmapPixels(pw, ph);
    if (!ctx) return nullptr;
    const double W = pw, H = ph;
    ctx->drawImage(picture, Rect{0, 0, W, H});
    if (logo && logo->width() > 0 && logo->height() > 0) {
        // The logo's longer side becomes 15 percent of the picture's longer side, with its
        // proportions kept. On 2000 by 1000 a 400 by 200 logo is drawn 300 by 150 in the lower
        // left corner, from y 850.
        const double J = std::max(logo->width(), logo->height());
        const double f = W > H ? W : H;
        const double w = 0.15 * f * logo->width() / J, h = 0.15 * f * logo->height() / J;
        ctx->drawImage(*logo, Rect{0, H - h, w, h});
    }
    // Stretched over the whole picture whatever its own proportions, and drawn last, so it also
    // covers the logo.
    if (watermark) ctx->drawImage(*watermark, Rect{0, 0, W, H});
    return ctx->makeImage();
}

}  // namespace tw
