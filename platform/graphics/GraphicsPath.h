#pragma once

#include <vector>

#include "platform/graphics/Geometry.h"

typedef struct _cairo cairo_t;

namespace tw::platform {

// A path made of lines and arcs, kept as a list of steps and laid into a context on use.
// A value: the caller owns it.
class GraphicsPath {
public:
    void moveTo(Point p);
    void lineTo(Point p);
    // A line towards corner, then an arc of the radius tangent to the lines current->corner and
    // corner->end, ending on the second line (the arc-to-point of the usual drawing APIs).
    void addArcToPoint(Point corner, Point end, double radius);
    // An arc round centre from startAngle to endAngle (radians, 0 along +x; clockwise on the
    // screen when clockwise is true).
    void addArc(Point centre, double radius, double startAngle, double endAngle, bool clockwise);
    void addRect(const Rect& rect);
    void addEllipseInRect(const Rect& rect);
    void closeSubpath();
    bool isEmpty() const { return steps_.empty(); }

    void applyTo(cairo_t* cr) const;

private:
    enum class Kind { Move, Line, ArcTo, Arc, Close, Rect, Ellipse };
    struct Step {
        Kind kind;
        double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
        bool flag = false;
    };
    std::vector<Step> steps_;
};

}  // namespace tw::platform
