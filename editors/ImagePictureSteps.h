#pragma once

#include <string>

#include "editors/ImageEditGeometry.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIImage.h"

namespace tw {

// The image editor's picture steps: each draws a new picture from the one on screen and
// leaves the input alone. Null when the new bitmap cannot be made (a size of 0, too large).
// Pure: any thread.

platform::UIImagePtr resizedPicture(const platform::UIImage& picture, int width, int height);
platform::UIImagePtr croppedPicture(const platform::UIImage& picture, const PixelRect& rect);

// The caption band and the labels at the right.
struct CaptionTexts {
    std::string caption;
    int location = 0;  // 0 bottom, 1 top
    std::string line1;
    std::string line2;
    std::string date;
};
// Where the captions go on a picture of W x H points; sizes of 0 draw nothing.
struct CaptionLayout {
    double captionFontSize = 0;
    double labelsLeft = 0;  // the left edge of the label block
    platform::Rect shade;   // darkened: the band across, or without a caption the box behind the labels
    platform::Rect captionRect;
    platform::Rect line1Rect, line2Rect, dateRect;
    double line1FontSize = 0, line2FontSize = 0, dateFontSize = 0;
};
CaptionLayout captionLayout(double width, double height, const CaptionTexts& texts);
platform::UIImagePtr captionedPicture(const platform::UIImage& picture, const CaptionTexts& texts);

// The logo in the bottom-left corner (its longer side 15 % of the picture's longer side) and
// the watermark stretched over the whole picture, above the logo; either may be absent.
platform::UIImagePtr stampedPicture(const platform::UIImage& picture, const platform::UIImage* logo,
                                    const platform::UIImage* watermark);

// A text fitted to a width: the largest font size from start down to the minimum at which it
// fits, truncated at the tail at the minimum. An empty text measures 0 with size 0.
struct FittedText {
    platform::Size size;
    double fontSize = 0;
};
FittedText fitText(const std::string& text, double startSize, double minSize, double width);

}  // namespace tw
