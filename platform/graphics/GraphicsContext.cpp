/*
 * Draws paths, rectangles, gradients and images into a cairo ARGB32 bitmap and copies the result
 * out as a UIImage. Colours, alpha and blend mode are kept in members and given to cairo at each
 * draw, while path, clip, transform and line width live in the cairo context, so saving state has
 * to cover both. Drawing calls leave cairo's operator at OVER. An image that could not be drawn
 * marks the context as failed, and makeImage() then answers null.
 */
#include "platform/graphics/GraphicsContext.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/graphics/CairoSurfaces.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/graphics/PictureFaults.h"

namespace tw::platform {

namespace {

cairo_operator_t cairoOperator(BlendMode mode) {
    switch (mode) {
        case BlendMode::Normal: return CAIRO_OPERATOR_OVER;
        case BlendMode::Clear: return CAIRO_OPERATOR_CLEAR;
        case BlendMode::Copy: return CAIRO_OPERATOR_SOURCE;
        case BlendMode::SourceIn: return CAIRO_OPERATOR_IN;
        case BlendMode::SourceOut: return CAIRO_OPERATOR_OUT;
        case BlendMode::SourceAtop: return CAIRO_OPERATOR_ATOP;
        case BlendMode::DestinationOver: return CAIRO_OPERATOR_DEST_OVER;
        case BlendMode::DestinationIn: return CAIRO_OPERATOR_DEST_IN;
        case BlendMode::DestinationOut: return CAIRO_OPERATOR_DEST_OUT;
        case BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
        case BlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
    }
    // Reached only by a value outside the cases above, which then draws like Normal.
    return CAIRO_OPERATOR_OVER;
}

// cairo lets these act outside the shape too; they are drawn through a clip instead.
bool unbounded(BlendMode mode) {
    return mode == BlendMode::Copy || mode == BlendMode::SourceIn || mode == BlendMode::SourceOut ||
           mode == BlendMode::DestinationIn;
}

// A cairo surface over the image's upright pixels; the image must outlive it. Null when the
// upright copy or the surface could not be made.
struct SourceSurface {
    // Set only for a turned image. The surface reads these pixels in place, and the destructor
    // body releases it before this member goes.
    std::shared_ptr<UIImage> upright;
    cairo_surface_t* surface = nullptr;
    explicit SourceSurface(const UIImage& image) {
        if (image.imageOrientation() != UIImageOrientation::Up) {
            upright = image.upright();
            if (!upright) return;
        }
        const UIImage& src = upright ? *upright : image;
        // cairo asks for a writable pointer, but slice() only reads through it.
        surface = surfaceOverPixels(PictureStep::SourceView, const_cast<uint32_t*>(src.pixels().data()),
                                    src.pixelWidth(), src.pixelHeight());
    }
    ~SourceSurface() { cairo_surface_destroy(surface); }

    // A copy of a part, in pixels (rounded outwards, kept inside the image); null when memory
    // for it runs out.
    cairo_surface_t* slice(double x, double y, double w, double h) const {
        int iw = cairo_image_surface_get_width(surface), ih = cairo_image_surface_get_height(surface);
        // The 1e-6 absorbs rounding noise that would pull in a neighbouring pixel: a right edge at
        // 10.0000000001 still ends at 10, while 10.5 ends at 11.
        int x0 = std::clamp(static_cast<int>(std::floor(x + 1e-6)), 0, iw - 1);
        int y0 = std::clamp(static_cast<int>(std::floor(y + 1e-6)), 0, ih - 1);
        // The lower bound x0 + 1 keeps the slice at least one pixel wide; x0 stops at iw - 1, so
        // the bounds stay in order.
        int x1 = std::clamp(static_cast<int>(std::ceil(x + w - 1e-6)), x0 + 1, iw);
        int y1 = std::clamp(static_cast<int>(std::ceil(y + h - 1e-6)), y0 + 1, ih);
        cairo_surface_t* out = newImageSurface(PictureStep::Slice, x1 - x0, y1 - y0);
        if (!out) return nullptr;
        // cairo wants a flush before its pixels are touched directly and mark_dirty afterwards.
        // Rows are copied singly because the two strides may differ.
        cairo_surface_flush(out);
        unsigned char* dst = cairo_image_surface_get_data(out);
        const unsigned char* src = cairo_image_surface_get_data(surface);
        int dstStride = cairo_image_surface_get_stride(out), srcStride = cairo_image_surface_get_stride(surface);
        for (int row = y0; row < y1; ++row)
            std::memcpy(dst + static_cast<size_t>(row - y0) * dstStride, src + static_cast<size_t>(row) * srcStride + x0 * 4,
                        static_cast<size_t>(x1 - x0) * 4);
        cairo_surface_mark_dirty(out);
        return out;
    }
};

}  // namespace

std::unique_ptr<GraphicsContext> GraphicsContext::bitmap(Size size, double scale) {
    // Negated so that NaN falls back to 1 as well.
    if (!(scale > 0)) scale = 1;
    // Part pixels round up, less a hair for rounding noise: 10.3 points at scale 2 is 20.6 and
    // becomes 21 pixels.
    double w = std::ceil(size.width * scale - 1e-9), h = std::ceil(size.height * scale - 1e-9);
    // Tested while still doubles, since casting NaN or an oversized value to int is undefined.
    if (!(w >= 1 && h >= 1) || w > ImageCodec::kMaxSide || h > ImageCodec::kMaxSide) return nullptr;
    auto ctx = bitmapPixels(static_cast<int>(w), static_cast<int>(h));
    if (!ctx) return nullptr;
    ctx->scale_ = scale;
    // From here on callers draw in points, and cairo maps them to pixels.
    cairo_scale(ctx->cr_, scale, scale);
    return ctx;
}

std::unique_ptr<GraphicsContext> GraphicsContext::bitmapPixels(int pixelWidth, int pixelHeight) {
    if (pixelWidth <= 0 || pixelHeight <= 0 || pixelWidth > ImageCodec::kMaxSide || pixelHeight > ImageCodec::kMaxSide)
        return nullptr;
    cairo_surface_t* surface = newImageSurface(PictureStep::Bitmap, pixelWidth, pixelHeight);
    if (!surface) return nullptr;
    cairo_t* cr = newCairo(surface);
    if (!cr) {
        // Without a context nothing else owns the surface. On success the new object takes over
        // both references and its destructor drops them.
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::unique_ptr<GraphicsContext>(new GraphicsContext(surface, cr, pixelWidth, pixelHeight, 1));
}

GraphicsContext::GraphicsContext(cairo_surface_t* surface, cairo_t* cr, int w, int h, double scale)
    : surface_(surface), cr_(cr), pixelWidth_(w), pixelHeight_(h), scale_(scale) {
    // cairo itself starts with a width of 2.
    cairo_set_line_width(cr_, 1);
}

GraphicsContext::~GraphicsContext() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void GraphicsContext::saveGState() {
    // cairo_save covers transform, clip and line width; the members are pushed beside it. The
    // current path belongs to neither and is not brought back.
    cairo_save(cr_);
    saved_.push_back({fill_, stroke_, alpha_, mode_});
}

void GraphicsContext::restoreGState() {
    // An unmatched cairo_restore would put the context in a lasting error state, so an extra call
    // is ignored.
    if (saved_.empty()) return;
    cairo_restore(cr_);
    fill_ = saved_.back().fill;
    stroke_ = saved_.back().stroke;
    alpha_ = saved_.back().alpha;
    mode_ = saved_.back().mode;
    saved_.pop_back();
}

void GraphicsContext::translate(double dx, double dy) { cairo_translate(cr_, dx, dy); }
void GraphicsContext::scaleBy(double sx, double sy) {
    // A zero factor makes the matrix impossible to invert, which cairo answers with a lasting
    // error.
    if (sx != 0 && sy != 0) cairo_scale(cr_, sx, sy);
}
void GraphicsContext::rotate(double radians) { cairo_rotate(cr_, radians); }

void GraphicsContext::setFillColor(const UIColor& color) { fill_ = color; }
void GraphicsContext::setStrokeColor(const UIColor& color) { stroke_ = color; }
// Kept by cairo, not in a member, and measured under the transform in force when the stroke is
// made.
void GraphicsContext::setLineWidth(double width) { cairo_set_line_width(cr_, std::max(width, 0.0)); }
void GraphicsContext::setBlendMode(BlendMode mode) { mode_ = mode; }
void GraphicsContext::setAlpha(double alpha) { alpha_ = std::clamp(alpha, 0.0, 1.0); }

void GraphicsContext::setSourceColor(const UIColor& c) {
    // The two alphas multiply: a half-clear colour at alpha 0.5 paints at 0.25.
    cairo_set_source_rgba(cr_, c.red(), c.green(), c.blue(), c.alpha() * alpha_);
}

void GraphicsContext::beginPath() { cairo_new_path(cr_); }
void GraphicsContext::addPath(const GraphicsPath& path) { path.applyTo(cr_); }

void GraphicsContext::paintWithMode() {
    // Called with the shape as the clip: the mode acts under it only.
    cairo_set_operator(cr_, cairoOperator(mode_));
    cairo_paint(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
}

void GraphicsContext::fillCairoPath(bool evenOdd) {
    cairo_set_fill_rule(cr_, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    setSourceColor(fill_);
    if (unbounded(mode_)) {
        // The save and restore confine the clip to this one draw. The path is used up either way,
        // as cairo_clip and cairo_fill both clear it.
        cairo_save(cr_);
        cairo_clip(cr_);
        paintWithMode();
        cairo_restore(cr_);
    } else {
        cairo_set_operator(cr_, cairoOperator(mode_));
        cairo_fill(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    }
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

void GraphicsContext::fillPath(bool evenOdd) { fillCairoPath(evenOdd); }

// Strokes in the unbounded modes act on the whole clip area (no caller strokes in them).
void GraphicsContext::strokePath() {
    setSourceColor(stroke_);
    cairo_set_operator(cr_, cairoOperator(mode_));
    cairo_stroke(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
}

void GraphicsContext::fillAndStrokePath() {
    // Filling clears the path, so a copy is kept for the stroke. The stroke comes second so that
    // the fill does not cover the inner half of the line.
    cairo_path_t* path = cairo_copy_path(cr_);
    fillCairoPath();
    cairo_new_path(cr_);
    cairo_append_path(cr_, path);
    strokePath();
    cairo_path_destroy(path);
}

void GraphicsContext::clip(bool evenOdd) {
    cairo_set_fill_rule(cr_, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    // Intersects with the clip already set, so it can only shrink; restoreGState() brings back the
    // larger one.
    cairo_clip(cr_);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

void GraphicsContext::clipToRect(const Rect& rect) {
    // Keeps an unfinished path from joining the rectangle. That path is lost, here and in the
    // other rectangle calls.
    cairo_new_path(cr_);
    cairo_rectangle(cr_, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr_);
}

void GraphicsContext::fillRect(const Rect& rect) {
    cairo_new_path(cr_);
    cairo_rectangle(cr_, rect.minX(), rect.minY(), rect.width(), rect.height());
    fillCairoPath();
}

void GraphicsContext::strokeRect(const Rect& rect) {
    // The line is centred on the edges: width 2 around x from 10 to 30 covers 9 to 31.
    cairo_new_path(cr_);
    cairo_rectangle(cr_, rect.minX(), rect.minY(), rect.width(), rect.height());
    strokePath();
}

void GraphicsContext::clearRect(const Rect& rect) {
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, rect.minX(), rect.minY(), rect.width(), rect.height());
    // Leaves transparent pixels whatever the fill colour, alpha or blend mode; the clip still
    // applies, and the restore puts the operator back.
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void GraphicsContext::fillEllipseInRect(const Rect& rect) {
    cairo_new_path(cr_);
    GraphicsPath path;
    path.addEllipseInRect(rect);
    path.applyTo(cr_);
    fillCairoPath();
}

void GraphicsContext::drawLinearGradient(Point start, Point end, const UIColor& a, const UIColor& b) {
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    cairo_pattern_add_color_stop_rgba(pattern, 0, a.red(), a.green(), a.blue(), a.alpha() * alpha_);
    cairo_pattern_add_color_stop_rgba(pattern, 1, b.red(), b.green(), b.blue(), b.alpha() * alpha_);
    // Beyond the two end points the pattern is transparent, so in Normal mode what lies there
    // stays.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
    cairo_save(cr_);
    cairo_set_source(cr_, pattern);
    cairo_set_operator(cr_, cairoOperator(mode_));
    // Paints the whole clip area; only the clip gives the gradient a shape.
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_pattern_destroy(pattern);
}

void GraphicsContext::drawImage(const UIImage& image, Point at) {
    drawImage(image, Rect(at, image.size()));
}

void GraphicsContext::drawImage(const UIImage& image, const Rect& rect) {
    if (rect.isEmpty()) return;
    SourceSurface source(image);
    if (!source.surface) {
        // Nothing is returned to the caller here; the failure shows when makeImage() is called.
        failed_ = true;
        return;
    }
    const double s = image.scale();
    const double iw = image.width(), ih = image.height();  // points, upright
    // Slices in points: a stretchable image keeps its caps, one point beside them stretches.
    double left = std::min<double>(image.leftCapWidth(), iw), top = std::min<double>(image.topCapHeight(), ih);
    // The far cap follows from the near one: 21 points with a left cap of 10 leave 21 - 10 - 1 =
    // 10 on the right. With no left cap the full width stretches.
    double right = left > 0 ? std::max(0.0, iw - left - 1) : 0;
    double bottom = top > 0 ? std::max(0.0, ih - top - 1) : 0;
    // Caps wider than the rectangle shrink together, as the middle has nothing left to give.
    double kx = left + right > rect.width() ? rect.width() / (left + right) : 1;
    // Caps of 10 and 10 in a height of 15 scale by 15 / 20 = 0.75 to 7.5 each, and the middle row
    // gets no height.
    double ky = top + bottom > rect.height() ? rect.height() / (top + bottom) : 1;
    // Four cuts bound three columns and three rows. For that 21-point width drawn 100 wide at x =
    // 0, the source cuts are 0, 10, 11, 21 and the target cuts 0, 10, 90, 100, so one point
    // stretches over 80.
    double srcX[4] = {0, left, iw - right, iw}, srcY[4] = {0, top, ih - bottom, ih};
    double dstX[4] = {rect.minX(), rect.minX() + left * kx, rect.maxX() - right * kx, rect.maxX()};
    double dstY[4] = {rect.minY(), rect.minY() + top * ky, rect.maxY() - bottom * ky, rect.maxY()};
    if (left == 0 && right == 0) dstX[1] = rect.minX(), dstX[2] = rect.maxX(), srcX[1] = 0, srcX[2] = iw;
    if (top == 0 && bottom == 0) dstY[1] = rect.minY(), dstY[2] = rect.maxY(), srcY[1] = 0, srcY[2] = ih;
    cairo_set_operator(cr_, cairoOperator(mode_));
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            double sw = srcX[col + 1] - srcX[col], sh = srcY[row + 1] - srcY[row];
            double dw = dstX[col + 1] - dstX[col], dh = dstY[row + 1] - dstY[row];
            // Without caps only the middle cell is left. Skipping empty cells also keeps zero
            // factors out of cairo_scale below.
            if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) continue;
            // Each slice is its own surface so that filtering never bleeds in from its neighbours.
            cairo_surface_t* slice = source.slice(srcX[col] * s, srcY[row] * s, sw * s, sh * s);
            if (!slice) {
                failed_ = true;
                // The early return passes by the reset at the end, so the operator is put back
                // here.
                cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
                return;
            }
            cairo_save(cr_);
            cairo_rectangle(cr_, dstX[col], dstY[row], dw, dh);
            // The padded source has no end of its own; the clip holds it to this cell.
            cairo_clip(cr_);
            cairo_translate(cr_, dstX[col], dstY[row]);
            // Maps slice pixels to the cell: one point at image scale 2 is 2 pixels, and over 80
            // points the factor is 40.
            cairo_scale(cr_, dw / (sw * s), dh / (sh * s));
            cairo_set_source_surface(cr_, slice, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
            // Repeats the slice's edge pixels outwards, so filtering at its border does not blend
            // with transparency.
            cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
            cairo_paint_with_alpha(cr_, alpha_);
            cairo_restore(cr_);
            cairo_surface_destroy(slice);
        }
    }
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
}

std::shared_ptr<UIImage> GraphicsContext::makeImage() {
    // A bitmap left part-drawn, or a paint cairo abandoned, is never passed off as the picture.
    if (failed_ || cairo_status(cr_) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    int stride = cairo_image_surface_get_stride(surface_);
    std::vector<uint32_t> pixels;
    try {
        // Placed inside the try so that a bad_alloc raised here ends in null, just as a failed
        // resize does.
        throwIfPictureAllocationFails(PictureStep::Drawing);
        pixels.resize(static_cast<size_t>(pixelWidth_) * pixelHeight_);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // The image's rows are packed tight while cairo's stride may be longer, hence a copy per row.
    // As the pixels are copied, later drawing does not change the image.
    for (int y = 0; y < pixelHeight_; ++y)
        std::memcpy(pixels.data() + static_cast<size_t>(y) * pixelWidth_, data + static_cast<size_t>(y) * stride,
                    static_cast<size_t>(pixelWidth_) * 4);
    return std::make_shared<UIImage>(pixelWidth_, pixelHeight_, std::move(pixels), scale_);
}

uint32_t GraphicsContext::pixelAt(int x, int y) {
    // Takes pixels, not points: at scale 2 the point (3, 4) starts at pixel (6, 8). Outside the
    // bitmap the answer is 0, the same as for a clear pixel.
    if (x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_) return 0;
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    uint32_t px;
    // The value is cairo's ARGB32: alpha in the top 8 bits, with the colours already multiplied by
    // it.
    std::memcpy(&px, data + static_cast<size_t>(y) * cairo_image_surface_get_stride(surface_) + x * 4, 4);
    return px;
}

}  // namespace tw::platform
