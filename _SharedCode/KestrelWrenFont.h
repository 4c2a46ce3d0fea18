#pragma once

#include <optional>
#include <string>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIFont.h"

namespace tw {

// The face "<family>-Bold" at the size; absent when there is none.
std::optional<platform::UIFont> boldFontWithName(const std::string& family, double size);
platform::UIFont mySystemFontOfSize(double size);
platform::UIFont myBoldSystemFontOfSize(double size);
// The largest system font from maxFontSize down in steps of 1 to 12 points at which the text,
// wrapped to the width, is no taller than the height; 12 when none fits. A maximum of 12 or
// less is returned as it is.
platform::UIFont systemFontFittingSize(const std::string& text, platform::Size size, double maxFontSize);

// Raised text: light and shadow copies round the place; the caller draws the face on top.
void drawVery3dAtPoint(const std::string& text, platform::GraphicsContext& ctx, platform::Point point,
                       const platform::UIFont& font);
void drawLittle3dAtPoint(const std::string& text, platform::GraphicsContext& ctx, platform::Point point,
                         const platform::UIFont& font);
void draw3dAtPoint(const std::string& text, platform::GraphicsContext& ctx, platform::Point point,
                   const platform::UIFont& font);
void draw3dInsetInRect(const std::string& text, platform::GraphicsContext& ctx, const platform::Rect& rect,
                       const platform::UIFont& font, platform::LineBreakMode mode, platform::TextAlignment alignment);
// A white halo fading outwards, then the text in black.
void drawWhiteFramedInRect(const std::string& text, platform::GraphicsContext& ctx, const platform::Rect& rect,
                           const platform::UIFont& font, platform::LineBreakMode mode,
                           platform::TextAlignment alignment);

}  // namespace tw
