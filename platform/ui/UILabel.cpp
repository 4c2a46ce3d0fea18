/*
 * Works out the size a label's text needs in its own font or, unless one was set, the system font.
 */
#include "platform/ui/UILabel.h"

#include <cmath>

#include "platform/graphics/TextDrawing.h"

namespace tw::platform {

UIFont UILabel::font() const { return font_ ? *font_ : UIFont::systemFontOfSize(17); }

Size UILabel::sizeThatFits(Size size) const {
    if (text_.empty()) return {0, 0};
    UIFont f = font();
    if (lines_ == 1) return TextDrawing::sizeWithFont(text_, f);
    // Three lines cap the height at three line heights; zero lines leave it practically unbounded.
    double height = lines_ > 1 ? lines_ * f.lineHeight() : 1.0e6;
    double width = size.width > 0 ? size.width : 1.0e6;
    Size s = TextDrawing::sizeWithFont(text_, f, {width, height}, LineBreakMode::WordWrap);
    return {std::ceil(s.width), std::ceil(s.height)};
}

}  // namespace tw::platform
