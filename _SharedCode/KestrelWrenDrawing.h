#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/GraphicsPath.h"
#include "platform/graphics/UIImage.h"

namespace tw {

// A transparent bitmap context of the size in pixels (premultiplied ARGB, scale 1). Null, with
// a message on standard error, when it cannot be made.
std::unique_ptr<platform::GraphicsContext> CreateARGBBitmapContextSized(int64_t width, int64_t height);

// A vertical gradient over the rectangle (middle of the top edge to middle of the bottom
// edge); the context's state is kept.
void drawLinearGradient(platform::GraphicsContext& ctx, const platform::Rect& rect, const platform::UIColor& startColor,
                        const platform::UIColor& endColor);
// The gradient, then a white gloss over the top half.
void drawGlossAndGradient(platform::GraphicsContext& ctx, const platform::Rect& rect,
                          const platform::UIColor& startColor, const platform::UIColor& endColor);
// A closed path from the middle of the top edge clockwise round the four corners.
platform::GraphicsPath createRoundedRectForRect(const platform::Rect& rect, double radius);

// Why a picture size typed by a person is refused: the largest picture a step may make.
std::string pictureSizeLimitText();
// Why a picture step within that limit made nothing: its bitmap or buffer did not fit in memory.
std::string pictureMemoryText();

// An upright copy at most 3000 pixels on its longer side.
platform::UIImagePtr scaleAndRotateImage(const platform::UIImagePtr& image);
// An upright copy at most maxSide pixels on its longer side (-1: its own size), scale 1, whole
// in every orientation. Null for no image.
platform::UIImagePtr scaleToSizeAndRotateImage(const platform::UIImagePtr& image, int maxSide);

}  // namespace tw
