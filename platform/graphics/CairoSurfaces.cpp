/*
 * Makes cairo image surfaces and contexts and turns cairo's error objects into null. Each maker
 * first asks whether its step should fail now; if so, a real cairo error surface takes the same
 * route as a genuine failure.
 */
#include "platform/graphics/CairoSurfaces.h"

#include <cairo.h>

namespace tw::platform {

namespace {

// What cairo hands back when it cannot make a surface: one in error, without pixels.
cairo_surface_t* failedSurface() { return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, -1, -1); }

cairo_surface_t* checked(cairo_surface_t* surface) {
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) return surface;
    cairo_surface_destroy(surface);
    return nullptr;
}

}  // namespace

cairo_surface_t* newImageSurface(PictureStep step, int width, int height) {
    if (pictureAllocationFailsNow(step)) return checked(failedSurface());
    return checked(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
}

cairo_surface_t* surfaceOverPixels(PictureStep step, uint32_t* pixels, int width, int height) {
    if (pictureAllocationFailsNow(step)) return checked(failedSurface());
    // The stride assumes rows packed without gaps: 10 pixels make 40 bytes.
    return checked(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32,
                                                       width, height, width * 4));
}

cairo_t* newCairo(cairo_surface_t* target) {
    cairo_surface_t* failed = pictureAllocationFailsNow(PictureStep::Context) ? failedSurface() : nullptr;
    cairo_t* cr = cairo_create(failed ? failed : target);
    // The context holds its own reference to its target, so this one can go; cairo ignores a null
    // surface here.
    cairo_surface_destroy(failed);
    if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) return cr;
    cairo_destroy(cr);
    return nullptr;
}

}  // namespace tw::platform
