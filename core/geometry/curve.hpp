#pragma once
// The curve kernel: single Bézier segments (evaluation, sub-curves, exact bounds, arc length and its inverse,
// intersections with straight lines), whole-path measures (bounds, signed area, winding number, flattening),
// and the constructions of elliptic arcs, circles, ellipses and rounded rectangles as cubic segments with a
// fixed segment structure.

#include <functional>
#include <optional>
#include <vector>

#include "core/geometry/vector_path.hpp"

namespace quivane::core {

// One segment in absolute coordinates: a line (p[0], p[1]), a quadratic (p[0..2]) or a cubic (p[0..3]).
struct Segment {
    enum class Kind { Line, Quad, Cubic };
    Kind kind = Kind::Line;
    Point p[4] = {};

    static Segment line(Point a, Point b) { return {Kind::Line, {a, b, {}, {}}}; }
    static Segment quad(Point a, Point c, Point b) { return {Kind::Quad, {a, c, b, {}}}; }
    static Segment cubic(Point a, Point c1, Point c2, Point b) { return {Kind::Cubic, {a, c1, c2, b}}; }

    int degree() const { return kind == Kind::Line ? 1 : kind == Kind::Quad ? 2 : 3; }
    Point start() const { return p[0]; }
    Point end() const { return p[degree()]; }
};

// The segment a drawing element (LineTo, QuadTo or CubicTo) draws from the current point `from`.
Segment drawing_segment(Point from, const PathElement& el);

// The drawn segments of one subpath in order, with the closing line last when the subpath is closed and its
// current point is away from its start.
template <class Fn> void for_each_subpath_segment(const Subpath& sub, Fn&& fn) {
    Point current = sub.start;
    for (const PathElement& el : sub.drawing) {
        fn(drawing_segment(current, el));
        current = el.end();
    }
    if (sub.closed && !(current == sub.start))
        fn(Segment::line(current, sub.start));
}

struct Rect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

Point segment_point(const Segment& s, double t);
Point segment_derivative(const Segment& s, double t);
// The part of the segment between parameters t0 and t1 (t1 < t0 gives the reversed part), same kind.
Segment segment_subrange(const Segment& s, double t0, double t1);
// Tight bounding box, curve extrema included.
Rect segment_bounds(const Segment& s);
// Halvings one arc-length measurement of a cubic may make. A smooth curve of any size needs a few dozen; one
// whose extent dwarfs the accuracy asked of it would otherwise halve 24 levels deep, 16 million quadratures.
inline constexpr int kMaxLengthSubdivisions = 4096;
// The finest accuracy a length is measured to, as a fraction of the length itself: finer is rounding.
inline constexpr double kRelativeLengthAccuracy = 1e-13;

// Arc length: exact for lines and quadratics, within `accuracy` for cubics (or kRelativeLengthAccuracy of the
// length when that is coarser), in at most kMaxLengthSubdivisions halvings.
double segment_arc_length(const Segment& s, double accuracy = 1e-7);
// The parameter at which the arc length from the start reaches `length` (clamped to [0, total]), within
// `accuracy` of arc length.
double segment_param_at_length(const Segment& s, double length, double accuracy = 1e-7);
// ∫ x dy − y dx over the segment, halved: summed over a closed contour this is its signed area (positive
// when the contour turns from +x towards +y).
double segment_signed_area(const Segment& s);

// Where a segment meets the straight segment from a to b: the parameter t on the segment and u on the line,
// both in [0, 1], sorted by t. Collinear overlaps of two lines report the ends of the overlap.
struct LineHit {
    double t = 0;
    double u = 0;
};
std::vector<LineHit> segment_line_intersections(const Segment& s, Point a, Point b);

// Calls `fn` for every drawn segment of the path in order, with the index of its subpath (counted from 0).
// ClosePath gives the closing line when the current point is away from the subpath start. A drawing element
// that follows ClosePath starts a new subpath at the closed subpath's start; elements before the first
// MoveTo start from (0, 0).
void for_each_segment(const VectorPath& path, const std::function<void(const Segment&, int)>& fn);

// Exact bounding box of all points on the path (MoveTo points included); nullopt for a path without points.
std::optional<Rect> path_bounds(const VectorPath& path);
// Sum of the signed areas of all subpaths, each taken as closed.
double path_signed_area(const VectorPath& path);
// Total arc length of all drawn segments (closing lines included).
double path_length(const VectorPath& path, double accuracy = 1e-7);
// Winding number of the path around p, every subpath taken as closed; counted positive for contours that
// turn from +x towards +y. Points on the boundary count by a half-open rule.
int winding_number(const VectorPath& path, Point p);

// A flattened subpath: its points in order, the start not repeated for a closed one.
struct Polyline {
    std::vector<Point> points;
    bool closed = false;
};
// Pieces of all the curves of one flattened path, about (each curve takes at least one).
inline constexpr double kMaxFlattenPieces = 1 << 18;
// Replaces curves by straight pieces within `tolerance` of them; one polyline per subpath (a lone MoveTo
// gives a one-point polyline). The number of pieces per curve is bounded, and the tolerance grows where the
// curves together would need more than about kMaxFlattenPieces, so absurd coordinates cannot exhaust memory
// or time.
std::vector<Polyline> flatten_path(const VectorPath& path, double tolerance);
// Number of straight pieces a curve needs for `tolerance` (1 for lines).
int flatten_piece_count(const Segment& s, double tolerance);
// The same count before it is bounded: what the tolerance truly asks (a double, as it may exceed any
// integer; infinite or NaN for non-finite points). Callers weigh the work of a path with it before doing any.
double flatten_piece_demand(const Segment& s, double tolerance);

// Cubic segments of an elliptic arc about `centre` with radii (rx, ry), axes turned by `x_rotation`, from
// angle `start` over the signed `sweep` (radians), appended to `out` without a leading MoveTo.
void arc_path(VectorPath& out, Point centre, double rx, double ry, double x_rotation, double start,
              double sweep, double tol);
// The number of cubic segments arc_path draws for these radii, sweep and tolerance, before its bound of
// kMaxArcPieces (a double: huge radii ask for more than any integer).
inline constexpr int kMaxArcPieces = 1 << 16;
double arc_piece_demand(double rx, double ry, double sweep, double tol);
// A closed full circle starting at angle 0.
VectorPath circle_path(Point centre, double radius, double tol);
// The flatten_piece_demand at `tol` of every segment of circle_path(centre, radius, circle_tol) summed, found
// without building the path.
double circle_piece_demand(Point centre, double radius, double circle_tol, double tol);
// The flatten_piece_demand at `tol` of every segment of map_path(t, path) summed (as for_each_segment gives
// them, closing lines included), found without building the mapped path.
double path_piece_demand(const VectorPath& path, const AffineTransform& t, double tol);
// A full ellipse inscribed in the box from (0, 0) to (width, height); no ClosePath.
VectorPath ellipse_path(double width, double height, double tol);
// A closed rectangle with four rounded corners of radius r; four straight sides when r = 0.
VectorPath rounded_rect_path(double x0, double y0, double x1, double y1, double r, double tol);

// An elliptic arc in centre form.
struct CenterArc {
    Point centre;
    double rx = 0, ry = 0;
    double start = 0, sweep = 0;
    double x_rotation = 0;
};
// The endpoint form of an SVG elliptic arc converted to centre form; nullopt when the arc is a straight line
// (a radius at most 1e-5 or coinciding end points). Radii too small to reach are enlarged.
std::optional<CenterArc> endpoint_arc_to_center(Point from, Point to, double rx, double ry, double x_rotation,
                                                bool large_arc, bool sweep);

} // namespace quivane::core
