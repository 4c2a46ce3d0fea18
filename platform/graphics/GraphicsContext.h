#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsPath.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace tw::platform {

// How drawn colour combines with what is there. Every mode acts only where the shape covers
// (outside it the bitmap stays as it was), as on the platform.
enum class BlendMode { Normal, Clear, Copy, SourceIn, SourceOut, SourceAtop, DestinationOver, DestinationIn,
                       DestinationOut, Multiply, Screen };

// A bitmap to draw into: premultiplied ARGB32 over cairo, transparent at first. Coordinates
// are points with the origin at the top left; one point is `scale` pixels. Draws only on the
// thread that uses it.
class GraphicsContext {
public:
    // Null when a side is not positive or the bitmap would be too large.
    static std::unique_ptr<GraphicsContext> bitmap(Size size, double scale = 1);
    static std::unique_ptr<GraphicsContext> bitmapPixels(int pixelWidth, int pixelHeight);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    double scale() const { return scale_; }
    Size size() const { return {pixelWidth_ / scale_, pixelHeight_ / scale_}; }

    void saveGState();
    void restoreGState();
    void translate(double dx, double dy);
    void scaleBy(double sx, double sy);
    void rotate(double radians);  // clockwise on the screen for positive angles

    void setFillColor(const UIColor& color);
    void setStrokeColor(const UIColor& color);
    const UIColor& fillColor() const { return fill_; }
    void setLineWidth(double width);
    void setBlendMode(BlendMode mode);
    void setAlpha(double alpha);  // applied to everything drawn after

    // The current path: added to, then filled, stroked or clipped to (each consumes it).
    void beginPath();
    void addPath(const GraphicsPath& path);
    void fillPath(bool evenOdd = false);
    void strokePath();
    void fillAndStrokePath();
    void clip(bool evenOdd = false);
    void clipToRect(const Rect& rect);

    void fillRect(const Rect& rect);
    void strokeRect(const Rect& rect);
    void clearRect(const Rect& rect);
    void fillEllipseInRect(const Rect& rect);

    // A linear gradient from start (colour 0) to end (colour 1) painted over the clip area,
    // not extended beyond the two points.
    void drawLinearGradient(Point start, Point end, const UIColor& startColor, const UIColor& endColor);

    // The image shown upright and scaled into the rectangle; a stretchable image keeps its
    // caps and stretches the rest. When memory for its copies runs out the bitmap is left
    // unfinished and makeImage answers null.
    void drawImage(const UIImage& image, const Rect& rect);
    void drawImage(const UIImage& image, Point at);  // at its own size

    // The bitmap as it is now, at the context's scale; null when memory for it runs out or a
    // drawing into it could not be finished.
    std::shared_ptr<UIImage> makeImage();
    uint32_t pixelAt(int x, int y);  // premultiplied ARGB32 of the pixel; 0 outside

    // For the text routines and any drawing not covered here; state set on it stays.
    cairo_t* cairo() const { return cr_; }
    // Fills what is on cairo's current path (or the text path) in the fill colour with the
    // blend mode's bounded meaning.
    void fillCairoPath(bool evenOdd = false);

private:
    GraphicsContext(cairo_surface_t* surface, cairo_t* cr, int w, int h, double scale);
    void paintWithMode();
    void setSourceColor(const UIColor& color);

    cairo_surface_t* surface_;
    cairo_t* cr_;
    int pixelWidth_;
    int pixelHeight_;
    double scale_;
    UIColor fill_ = UIColor::blackColor();
    UIColor stroke_ = UIColor::blackColor();
    double alpha_ = 1;
    BlendMode mode_ = BlendMode::Normal;
    bool failed_ = false;  // a drawing was left unfinished
    struct Saved {
        UIColor fill, stroke;
        double alpha;
        BlendMode mode;
    };
    std::vector<Saved> saved_;
};

}  // namespace tw::platform
