#pragma once

#include <cstdint>

#include "platform/graphics/PictureFaults.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace tw::platform {

// cairo never answers null: what it cannot make, for memory or a size, comes back in an error
// state with no pixels, and writing through it crashes. These make the drawing's surfaces and
// contexts, check that state where they are made and answer null instead. The step names the
// allocation for the tests' injected failures.

// A new transparent ARGB32 surface that owns its pixels.
cairo_surface_t* newImageSurface(PictureStep step, int width, int height);

// An ARGB32 surface over pixels the caller owns and keeps alive longer than the surface.
cairo_surface_t* surfaceOverPixels(PictureStep step, uint32_t* pixels, int width, int height);

// A context drawing into the surface.
cairo_t* newCairo(cairo_surface_t* target);

}  // namespace tw::platform
