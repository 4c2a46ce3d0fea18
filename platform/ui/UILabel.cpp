#include "platform/ui/UILabel.h"

#include <algorithm>
#include <cmath>

namespace tw::platform {

UIFont UILabel::font() const { return font_ ? *font_ : UIFont::systemFontOfSize(17); }

Size UILabel::sizeThatFits(Size size) const {
    double pointSize = font_ ? font_->pointSize() : 17;
    return estimatedTextSize(text_, pointSize, lines_ == 1 ? 0 : size.width);
}

Size estimatedTextSize(const std::string& text, double pointSize, double maxWidth) {
    double widest = 0;
    int lines = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::size_t chars = 0;
        for (unsigned char c : line) chars += (c & 0xC0) != 0x80;  // UTF-8 lead bytes
        double w = std::ceil(static_cast<double>(chars) * pointSize * 0.55);
        if (maxWidth > 0 && w > maxWidth) {
            lines += static_cast<int>(std::ceil(w / maxWidth));
            w = maxWidth;
        } else {
            ++lines;
        }
        widest = std::max(widest, w);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {widest, std::ceil(pointSize * 1.2) * lines};
}

}  // namespace tw::platform
