#pragma once

#include <memory>
#include <optional>
#include <string>

typedef struct _cairo_font_face cairo_font_face_t;

namespace tw::platform {

struct FontFace;

// A font: a face and a size in points. Faces come from the DejaVu fonts; the familiar platform
// names (Helvetica, Courier, Times, ...) stand for the DejaVu face of the same kind. A small
// value type, usable on any thread.
class UIFont {
public:
    static UIFont systemFontOfSize(double pointSize);
    static UIFont boldSystemFontOfSize(double pointSize);
    // name is "Family" or "Family-Style" (Bold, Oblique, Italic, BoldOblique, BoldItalic);
    // absent when there is no such face.
    static std::optional<UIFont> fontWithName(const std::string& name, double pointSize);

    const std::string& fontName() const { return fontName_; }
    std::string familyName() const;
    double pointSize() const { return pointSize_; }
    UIFont fontWithSize(double pointSize) const;
    bool isBold() const;

    // Line metrics in points.
    double ascender() const;
    double descender() const;  // negative, below the baseline
    double lineHeight() const;

    cairo_font_face_t* cairoFace() const;

    bool operator==(const UIFont& other) const { return fontName_ == other.fontName_ && pointSize_ == other.pointSize_; }

private:
    UIFont(std::string name, double size, std::shared_ptr<const FontFace> face);
    std::string fontName_;
    double pointSize_ = 12;
    std::shared_ptr<const FontFace> face_;
};

}  // namespace tw::platform
