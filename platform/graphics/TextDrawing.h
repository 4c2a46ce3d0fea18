#pragma once

#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIFont.h"

namespace tw::platform {

class GraphicsContext;

enum class LineBreakMode { WordWrap, CharacterWrap, Clip, HeadTruncation, TailTruncation, MiddleTruncation };
enum class TextAlignment { Left, Center, Right };

// Measuring and drawing UTF-8 text in a font. Lines break at the places ICU allows (words),
// a word wider than the line breaks between characters; "\n" always breaks. Drawing uses the
// context's fill colour and blend mode. Sizes are in points; a line is font.lineHeight() tall.
class TextDrawing {
public:
    // One line, unbroken; an empty text measures (0, 0).
    static Size sizeWithFont(const std::string& text, const UIFont& font);
    // Broken to the width; only the lines that fit in the height count (at least one).
    static Size sizeWithFont(const std::string& text, const UIFont& font, Size constrainedTo,
                             LineBreakMode mode = LineBreakMode::WordWrap);
    static double widthOf(const std::string& text, const UIFont& font);

    // The lines the text takes in the width with the mode (truncated ones end or start with "…").
    static std::vector<std::string> lines(const std::string& text, const UIFont& font, double width,
                                          LineBreakMode mode);

    // Draws one line with its top left at the point; returns its size.
    static Size drawAtPoint(GraphicsContext& ctx, const std::string& text, Point point, const UIFont& font);
    // Draws the lines that fit in the rectangle, each aligned in it; returns the size used.
    static Size drawInRect(GraphicsContext& ctx, const std::string& text, const Rect& rect, const UIFont& font,
                           LineBreakMode mode = LineBreakMode::WordWrap, TextAlignment alignment = TextAlignment::Left);
};

}  // namespace tw::platform
