/*
 * Records drawing steps as plain numbers and replays them on a cairo context when applyTo runs, so
 * nothing is computed while a path is being built. What a step means can depend on the point where
 * the step before it left cairo, so order matters. applyTo only adds to cairo's current path:
 * starting a new path and painting it are left to the caller.
 */
#include "platform/graphics/GraphicsPath.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace tw::platform {

void GraphicsPath::moveTo(Point p) { steps_.push_back({Kind::Move, p.x, p.y}); }
void GraphicsPath::lineTo(Point p) { steps_.push_back({Kind::Line, p.x, p.y}); }

void GraphicsPath::addArcToPoint(Point corner, Point end, double radius) {
    steps_.push_back({Kind::ArcTo, corner.x, corner.y, end.x, end.y, radius});
}

void GraphicsPath::addArc(Point centre, double radius, double startAngle, double endAngle, bool clockwise) {
    steps_.push_back({Kind::Arc, centre.x, centre.y, radius, startAngle, endAngle, 0, clockwise});
}

void GraphicsPath::addRect(const Rect& rect) {
    steps_.push_back({Kind::Rect, rect.minX(), rect.minY(), rect.width(), rect.height()});
}

void GraphicsPath::addEllipseInRect(const Rect& rect) {
    steps_.push_back({Kind::Ellipse, rect.minX(), rect.minY(), rect.width(), rect.height()});
}

void GraphicsPath::closeSubpath() { steps_.push_back({Kind::Close}); }

namespace {

void arcToPoint(cairo_t* cr, double x1, double y1, double x2, double y2, double r) {
    if (!cairo_has_current_point(cr)) cairo_move_to(cr, x1, y1);
    double x0, y0;
    cairo_get_current_point(cr, &x0, &y0);
    double ux = x0 - x1, uy = y0 - y1, vx = x2 - x1, vy = y2 - y1;
    double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    double cross = (x1 - x0) * (y2 - y1) - (y1 - y0) * (x2 - x1);
    // Without a radius or a real corner there is no tangent circle, so a plain line to the corner
    // stands in. The tolerance is scaled by both lengths, so it measures the angle and not the
    // size of the drawing.
    if (r <= 0 || lu == 0 || lv == 0 || std::fabs(cross) < 1e-12 * lu * lv) {
        cairo_line_to(cr, x1, y1);
        return;
    }
    ux /= lu, uy /= lu, vx /= lv, vy /= lv;
    double cosTheta = std::clamp(ux * vx + uy * vy, -1.0, 1.0);
    double half = std::acos(cosTheta) / 2;
    // Distance from the corner to each tangent point. For a right angle and radius 10, half is 45
    // degrees, d is 10 and the centre lies 14.14 along the bisector.
    double d = r / std::tan(half);
    double t1x = x1 + ux * d, t1y = y1 + uy * d, t2x = x1 + vx * d, t2y = y1 + vy * d;
    double bx = ux + vx, by = uy + vy, lb = std::hypot(bx, by);
    double cd = r / std::sin(half);
    double cx = x1 + bx / lb * cd, cy = y1 + by / lb * cd;
    double a1 = std::atan2(t1y - cy, t1x - cx), a2 = std::atan2(t2y - cy, t2x - cx);
    cairo_line_to(cr, t1x, t1y);
    // With y pointing down, a positive cross product is a clockwise turn, which is the way
    // cairo_arc's angles grow.
    if (cross > 0) cairo_arc(cr, cx, cy, r, a1, a2);
    else cairo_arc_negative(cr, cx, cy, r, a1, a2);
}

}  // namespace

void GraphicsPath::applyTo(cairo_t* cr) const {
    for (const auto& s : steps_) {
        switch (s.kind) {
            case Kind::Move: cairo_move_to(cr, s.a, s.b); break;
            case Kind::Line:
                if (cairo_has_current_point(cr)) cairo_line_to(cr, s.a, s.b);
                else cairo_move_to(cr, s.a, s.b);
                break;
            case Kind::ArcTo: arcToPoint(cr, s.a, s.b, s.c, s.d, s.e); break;
            case Kind::Arc:
                if (s.flag) cairo_arc(cr, s.a, s.b, s.c, s.d, s.e);
                else cairo_arc_negative(cr, s.a, s.b, s.c, s.d, s.e);
                break;
            case Kind::Close: cairo_close_path(cr); break;
            case Kind::Rect: cairo_rectangle(cr, s.a, s.b, s.c, s.d); break;
            case Kind::Ellipse:
                // A zero scale would put the cairo context into an error state, so an empty
                // ellipse adds nothing.
                if (s.c > 0 && s.d > 0) {
                    cairo_save(cr);
                    cairo_translate(cr, s.a + s.c / 2, s.b + s.d / 2);
                    cairo_scale(cr, s.c / 2, s.d / 2);
                    cairo_new_sub_path(cr);
                    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
                    cairo_close_path(cr);
                    // Restoring brings back the matrix but keeps the path, so a later stroke has
                    // an even width.
                    cairo_restore(cr);
                }
                break;
        }
    }
}

}  // namespace tw::platform
