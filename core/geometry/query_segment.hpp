#pragma once
// The exact segments that geometry queries measure: lines, quadratic and cubic Béziers and elliptic arcs,
// each with its own transform into the query's container. Evaluation and derivatives, the power basis, a
// root finder on [0, 1], angle solutions of arcs, coordinate extrema, bounds, inflections, ray hits, arc
// length and its inverse, unit tangents and the stationary points of the distance to a point. All pure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/geometry/curve.hpp"
#include "core/geometry/vector_path.hpp"

namespace quivane::core {

// An elliptic arc in centre form; angles in radians, the sweep signed (positive turns clockwise on the
// y-down page).
struct ArcParams {
    double cx = 0, cy = 0;
    double rx = 0, ry = 0;
    double start = 0, sweep = 0;
    double rotation = 0;
};

struct QuerySegment {
    enum class Kind : std::uint8_t { Line, Quad, Cubic, Arc };
    Kind kind = Kind::Line;
    Point p[4] = {}; // line p0 p1, quadratic p0 p1 p2, cubic p0..p3 (own coordinates)
    ArcParams arc;   // arc only
    AffineTransform transform;

    static QuerySegment line(Point a, Point b, const AffineTransform& t) {
        return {Kind::Line, {a, b}, {}, t};
    }
    static QuerySegment quad(Point a, Point c, Point b, const AffineTransform& t) {
        return {Kind::Quad, {a, c, b}, {}, t};
    }
    static QuerySegment cubic(Point a, Point c1, Point c2, Point b, const AffineTransform& t) {
        return {Kind::Cubic, {a, c1, c2, b}, {}, t};
    }
    static QuerySegment elliptic(const ArcParams& arc, const AffineTransform& t) {
        return {Kind::Arc, {}, arc, t};
    }
};

// The point of an arc at parameter t, in the arc's own coordinates.
Point ellipse_arc_point(const ArcParams& arc, double t);

// The point at t, mapped by the segment's transform.
Point segment_point(const QuerySegment& s, double t);
// First and second derivatives at t through the linear part of the transform.
Point segment_derivative(const QuerySegment& s, double t);
Point segment_second_derivative(const QuerySegment& s, double t);

// Power-basis coefficient points c0..cn of a line, quadratic or cubic after its transform (empty for an arc).
std::vector<Point> segment_power_basis(const QuerySegment& s);
// The mapped control points: p1 of a quadratic, p1 and p2 of a cubic, none for lines and arcs.
std::vector<Point> segment_control_points(const QuerySegment& s);

// Real roots in [0, 1] of k0 + k1 t + k2 t^2 + ..., ascending, roots closer than 1e-9 merged.
std::vector<double> polynomial_roots_unit_interval(std::span<const double> coefficients);
// Parameters t in [0, 1] of the arc angles θ between start and start + sweep with A cos θ + B sin θ + C = 0.
std::vector<double> arc_angle_solutions(double a, double b, double c, double start, double sweep);

// Interior parameters where the mapped x (axis 0) or y (axis 1) has a local extremum.
std::vector<double> segment_axis_extrema(const QuerySegment& s, int axis);
// The tight box of the mapped segment (end points and axis extrema).
Rect segment_bounds(const QuerySegment& s);
// Interior parameters of a cubic where the curvature changes sign; none for other kinds.
std::vector<double> segment_inflections(const QuerySegment& s);

// Parameters where a ray from `origin` along `direction` meets the mapped segment, ascending; `overlap`
// when part of the segment lies on the ray's line at or ahead of the origin.
struct RayHits {
    std::vector<double> t;
    bool overlap = false;
};
RayHits ray_segment_hits(const QuerySegment& s, Point origin, Point direction);

// Arc length of the mapped segment from 0 to t.
double segment_length_to(const QuerySegment& s, double t);
// One adaptive Simpson step of the arc speed over [a, b] (see segment_length_to); each halving takes one from
// `budget`, and none is made once it is spent.
double segment_arc_simpson(const QuerySegment& s, int depth, double a, double b, double fa, double fm,
                           double fb, double whole, double tolerance, int& budget);
// The parameter at which the length from the start reaches `distance` (0 below, 1 at or past the end),
// within 2^-48.
double segment_param_at_length(const QuerySegment& s, double distance);

// The unit direction of travel at t; `side` is -1 arriving, +1 leaving. Nothing where none is defined.
std::optional<Point> segment_unit_tangent(const QuerySegment& s, double t, int side);

// The stationary points of the distance from `point` to the mapped segment that lie within 1e-5 of the
// segment's own minimum, sorted by t; or, when every point of the segment is equally far (a zero-length
// segment, a circular arc around the point), only `continuum` with that distance.
struct NearestCandidate {
    double t = 0;
    double distance = 0;
};
struct SegmentNearest {
    std::vector<NearestCandidate> candidates;
    std::optional<double> continuum;
};
SegmentNearest segment_nearest(const QuerySegment& s, Point point);

} // namespace quivane::core
