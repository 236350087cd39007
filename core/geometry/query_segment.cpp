/*
 * Geometry of one segment (line, quadratic, cubic or elliptical arc) under an affine transform:
 * points, derivatives, extrema, inflections, lengths, ray hits and nearest points, by parameter t
 * in [0, 1]. Extrema, ray hits and nearest points become equations in t. Bézier kinds turn into a
 * polynomial through segment_power_basis and go to the unit interval root finder. Arcs go to a
 * solver for a cos θ + b sin θ + c = 0, or, for nearest points, to the same root finder after a
 * half-angle substitution. Lengths come from adaptive quadrature bounded by a subdivision budget,
 * and quadratures and nearest-point searches are charged to the geometry work counter.
 */
#include "core/geometry/query_segment.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/geometry/geometry_work.hpp"
#include "core/util/numeric.hpp"

namespace quivane::core {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// The 64-bit float one step above 1e-6: the accuracy of arc lengths.
constexpr double kLengthAccuracy = 1.0000000000000002e-06;
// Units of geometry work (see geometry_work.hpp) of one nearest-point search on a segment: about 3
// microseconds, the time of some 16 quadratures.
constexpr std::uint64_t kNearestWork = 16;

// The accuracy of a length of about `whole`: kLengthAccuracy, but never finer than a small fraction of the
// length itself. Beyond it the sum of the pieces is rounding: a segment with an end at 1e200 would halve its
// intervals as deep as the quadrature goes without ever meeting an absolute accuracy.
double length_accuracy(double whole) {
    // fmax passes over a NaN operand, so a NaN length still gets the fixed accuracy.
    return std::fmax(kLengthAccuracy, std::fabs(whole) * kRelativeLengthAccuracy);
}

// Coefficients run from the constant term up: {1, 2, 3} at t = 2 goes 3, 3·2 + 2 = 8, 8·2 + 1 =
// 17. An empty span evaluates to 0.
double horner(std::span<const double> k, double t) {
    double v = 0;
    for (std::size_t i = k.size(); i-- > 0;)
        v = v * t + k[i];
    return v;
}

// Linear part of the transform applied to a vector.
Point map_vector(const AffineTransform& t, Point v) {
    return t.apply_vector(v);
}

// The mapped semi-axis vectors U, V and the mapped centre of an arc: E(θ) = C + U cos θ + V sin θ.
struct ArcFrame {
    Point u, v, centre;
};
// U and V are the images of the semi-axes. A transform with skew or uneven scale leaves them
// neither perpendicular nor in the ratio rx : ry, so they must not be taken for the axes of the
// mapped ellipse.
ArcFrame arc_frame(const QuerySegment& s) {
    const ArcParams& a = s.arc;
    double cp = std::cos(a.rotation), sp = std::sin(a.rotation);
    return {map_vector(s.transform, {a.rx * cp, a.rx * sp}), map_vector(s.transform, {-a.ry * sp, a.ry * cp}),
            s.transform.apply({a.cx, a.cy})};
}

// A polynomial in power form, lowest coefficient first.
using Poly = std::vector<double>;

// Neither factor may be empty, as the size of the product is the sum of both sizes less one. {1,
// 2} times {3, 4} gives {3, 10, 8}.
Poly poly_mul(const Poly& a, const Poly& b) {
    Poly out(a.size() + b.size() - 1, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j)
            out[i + j] += a[i] * b[j];
    return out;
}
// The target grows to the longer length, so a sum may start from an empty polynomial, as f4 does
// in segment_nearest.
void poly_add_scaled(Poly& into, const Poly& p, double k) {
    if (into.size() < p.size())
        into.resize(p.size(), 0.0);
    for (std::size_t i = 0; i < p.size(); ++i)
        into[i] += k * p[i];
}
// p(a + w·v) as a polynomial in v.
Poly poly_rescale(const Poly& p, double a, double w) {
    Poly out{0.0};
    Poly power{1.0}; // (a + w v)^i
    const Poly step{a, w};
    // Adds p[i]·(a + w·v)^i term by term while `power` climbs one degree per round. With p = {0,
    // 0, 1}, a = 1 and w = 2 the result is (1 + 2v)² = {1, 4, 4}.
    for (std::size_t i = 0; i < p.size(); ++i) {
        poly_add_scaled(out, power, p[i]);
        power = poly_mul(power, step);
    }
    return out;
}

// The gap is measured from the last value kept, not from the last one seen, so a chain of close
// values does not collapse into one. With a gap of 1e-9, the values 0, 6e-10 and 1.2e-9 leave 0
// and 1.2e-9.
void sort_and_merge(std::vector<double>& values, double gap) {
    std::sort(values.begin(), values.end());
    std::vector<double> kept;
    for (double v : values)
        if (kept.empty() || !(v - kept.back() < gap))
            kept.push_back(v);
    values = std::move(kept);
}

double clamp01(double t) {
    return std::clamp(t, 0.0, 1.0);
}

using util::nan_max;
using util::nan_min;

// An affine map of a Bézier curve is the Bézier curve of the mapped control points at the same
// parameter. An arc would fall into the default branch and be read as a cubic, so arcs have to be
// handled before this call, as segment_length_to does.
Segment mapped_bezier(const QuerySegment& s) {
    const AffineTransform& t = s.transform;
    switch (s.kind) {
    case QuerySegment::Kind::Line:
        return Segment::line(t.apply(s.p[0]), t.apply(s.p[1]));
    case QuerySegment::Kind::Quad:
        return Segment::quad(t.apply(s.p[0]), t.apply(s.p[1]), t.apply(s.p[2]));
    default:
        return Segment::cubic(t.apply(s.p[0]), t.apply(s.p[1]), t.apply(s.p[2]), t.apply(s.p[3]));
    }
}

// |p| by a plain square root: the hot loops of lengths and distances do not need hypot's protection
// against overflow (coordinates are millimetres well inside the range of doubles).
double norm(Point p) {
    return std::sqrt(p.x * p.x + p.y * p.y);
}

// Arc length of a mapped cubic between parameters a and b: adaptive 8-point Gauss-Legendre quadrature of
// the speed, halving an interval until the two halves agree with the whole within the accuracy.
double cubic_speed(const Point q[3], double t) {
    // The derivative in Bernstein form over the three difference points.
    double u = 1 - t;
    // The difference points already carry the factor 3 of a cubic's derivative;
    // cubic_length_between puts it in.
    Point d = u * u * q[0] + 2 * u * t * q[1] + t * t * q[2];
    return norm(d);
}
double gauss_cubic_length(const Point q[3], double a, double b) {
    add_geometry_work(1);
    static constexpr double kNodes[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                         0.9602898564975363};
    static constexpr double kWeights[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                           0.1012285362903763};
    // The nodes belong to [-1, 1] and come in pairs mirrored about the middle, so four constants
    // serve eight samples. The eight weights sum to 2: at constant speed 1 over [0, 0.5] the sum
    // is 2, half is 0.25 and the length is 0.5.
    double half = (b - a) / 2, mid = (a + b) / 2, sum = 0;
    for (int i = 0; i < 4; ++i)
        sum +=
            kWeights[i] * (cubic_speed(q, mid - half * kNodes[i]) + cubic_speed(q, mid + half * kNodes[i]));
    return sum * half;
}
// `whole` is the estimate already made for [a, b], handed down so that a level costs two new
// quadratures instead of three. `budget` is one counter shared by the entire recursion.
double adaptive_cubic_length(const Point q[3], double a, double b, double whole, double accuracy, int depth,
                             int& budget) {
    double m = (a + b) / 2;
    double left = gauss_cubic_length(q, a, m), right = gauss_cubic_length(q, m, b);
    // The budget is touched only when the accuracy is missed above the depth limit. It is needed
    // because depth alone would still permit 2^24 intervals, and a NaN speed never meets the
    // accuracy. Once it runs out, the remaining intervals return the sum of their halves.
    if (depth >= 24 || std::fabs(left + right - whole) <= accuracy || --budget < 0)
        return left + right;
    // Each half gets half of the allowance, so the errors of both together stay within that of the
    // parent.
    return adaptive_cubic_length(q, a, m, left, accuracy / 2, depth + 1, budget) +
           adaptive_cubic_length(q, m, b, right, accuracy / 2, depth + 1, budget);
}
double cubic_length_between(const Segment& cubic, double a, double b) {
    // Control points of the derivative, itself a quadratic Bézier curve. Computing them once keeps
    // the sampling loop cheap.
    const Point q[3] = {3 * (cubic.p[1] - cubic.p[0]), 3 * (cubic.p[2] - cubic.p[1]),
                        3 * (cubic.p[3] - cubic.p[2])};
    const double whole = gauss_cubic_length(q, a, b);
    int budget = kMaxLengthSubdivisions;
    return adaptive_cubic_length(q, a, b, whole, length_accuracy(whole), 0, budget);
}

} // namespace

// Works in the segment's local space; segment_point applies the transform afterwards. A negative
// sweep runs the arc the other way. With centre (0, 0), rx 2, ry 1, no rotation, start 0 and sweep
// π, t = 0.5 gives θ = π/2 and the point (0, 1).
Point ellipse_arc_point(const ArcParams& arc, double t) {
    double theta = arc.start + t * arc.sweep;
    double ct = std::cos(theta), st = std::sin(theta), cp = std::cos(arc.rotation),
           sp = std::sin(arc.rotation);
    return {arc.cx + arc.rx * ct * cp - arc.ry * st * sp, arc.cy + arc.rx * ct * sp + arc.ry * st * cp};
}

Point segment_point(const QuerySegment& s, double t) {
    const Point* p = s.p;
    Point local;
    switch (s.kind) {
    case QuerySegment::Kind::Line:
        // Weighting both ends yields exactly p[1] at t = 1, where p[0] + t·(p[1] - p[0]) could
        // miss it by a rounding error.
        local = (1 - t) * p[0] + t * p[1];
        break;
    case QuerySegment::Kind::Quad: {
        double u = 1 - t;
        local = u * u * p[0] + 2 * u * t * p[1] + t * t * p[2];
        break;
    }
    case QuerySegment::Kind::Cubic: {
        double u = 1 - t;
        local = u * u * u * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t * t * t * p[3];
        break;
    }
    case QuerySegment::Kind::Arc:
        local = ellipse_arc_point(s.arc, t);
        break;
    }
    return s.transform.apply(local);
}

// The derivative is taken with respect to t, so its length is the speed that the length functions
// integrate. It is mapped as a vector: the transform's translation must not enter it.
Point segment_derivative(const QuerySegment& s, double t) {
    const Point* p = s.p;
    Point local;
    switch (s.kind) {
    case QuerySegment::Kind::Line:
        local = p[1] - p[0];
        break;
    case QuerySegment::Kind::Quad:
        local = 2 * (1 - t) * (p[1] - p[0]) + 2 * t * (p[2] - p[1]);
        break;
    case QuerySegment::Kind::Cubic: {
        double u = 1 - t;
        local = 3 * u * u * (p[1] - p[0]) + 6 * u * t * (p[2] - p[1]) + 3 * t * t * (p[3] - p[2]);
        break;
    }
    case QuerySegment::Kind::Arc: {
        const ArcParams& a = s.arc;
        double th = a.start + t * a.sweep;
        double ct = std::cos(th), st = std::sin(th), cp = std::cos(a.rotation), sp = std::sin(a.rotation);
        // The factor sweep is dθ/dt, since t rather than the angle is the parameter; the second
        // derivative carries it squared.
        local = a.sweep * Point{-a.rx * st * cp - a.ry * ct * sp, -a.rx * st * sp + a.ry * ct * cp};
        break;
    }
    }
    return map_vector(s.transform, local);
}

Point segment_second_derivative(const QuerySegment& s, double t) {
    const Point* p = s.p;
    Point local;
    switch (s.kind) {
    case QuerySegment::Kind::Line:
        local = {0, 0};
        break;
    case QuerySegment::Kind::Quad:
        local = 2 * (p[2] - 2 * p[1] + p[0]);
        break;
    case QuerySegment::Kind::Cubic:
        local = 6 * ((1 - t) * (p[2] - 2 * p[1] + p[0]) + t * (p[3] - 2 * p[2] + p[1]));
        break;
    case QuerySegment::Kind::Arc: {
        const ArcParams& a = s.arc;
        double th = a.start + t * a.sweep;
        double ct = std::cos(th), st = std::sin(th), cp = std::cos(a.rotation), sp = std::sin(a.rotation);
        local = a.sweep * a.sweep * Point{-a.rx * ct * cp + a.ry * st * sp, -a.rx * ct * sp - a.ry * st * cp};
        break;
    }
    }
    return map_vector(s.transform, local);
}

// Coefficients c with point(t) = Σ c[i]·t^i, the transform already applied. The list has degree +
// 1 entries even if the highest vanish; a line from (1, 1) to (4, 5) gives {(1, 1), (3, 4)}. An
// arc has no such form and gives an empty list, so callers that use c[0] or size() - 1 must branch
// on arcs first.
std::vector<Point> segment_power_basis(const QuerySegment& s) {
    const AffineTransform& t = s.transform;
    Point p0 = t.apply(s.p[0]), p1 = t.apply(s.p[1]);
    switch (s.kind) {
    case QuerySegment::Kind::Line:
        return {p0, p1 - p0};
    case QuerySegment::Kind::Quad: {
        Point p2 = t.apply(s.p[2]);
        return {p0, 2 * (p1 - p0), p2 - 2 * p1 + p0};
    }
    case QuerySegment::Kind::Cubic: {
        Point p2 = t.apply(s.p[2]), p3 = t.apply(s.p[3]);
        return {p0, 3 * (p1 - p0), 3 * (p2 - 2 * p1 + p0), p3 - 3 * p2 + 3 * p1 - p0};
    }
    case QuerySegment::Kind::Arc:
        return {};
    }
    return {};
}

std::vector<Point> segment_control_points(const QuerySegment& s) {
    switch (s.kind) {
    case QuerySegment::Kind::Quad:
        return {s.transform.apply(s.p[1])};
    case QuerySegment::Kind::Cubic:
        return {s.transform.apply(s.p[1]), s.transform.apply(s.p[2])};
    default:
        return {};
    }
}

namespace {

// Polynomials up to this many coefficients are solved without allocating (the distance polynomial of a
// cubic has six); longer ones take the same steps on the heap.
constexpr std::size_t kFixedCoefficients = 8;

// The roots in [0, 1] of k[0..n), written to `out` (room for 2n + 2 entries: before merging there are at
// most 2n - 1), ascending and merged; their count.
std::size_t unit_roots(const double* coefficients, std::size_t n, double* out) {
    // Recurses on the derivative: its roots cut [0, 1] into pieces on which the polynomial is
    // monotone, so a piece holds at most one crossing and bisection finds it. Each level has one
    // coefficient fewer, down to the linear case.
    if (n == 0)
        return 0;
    // Dividing by the largest coefficient makes the fixed thresholds below relative to the
    // polynomial's size and leaves the roots where they are.
    double largest = 0;
    for (std::size_t i = 0; i < n; ++i)
        largest = std::max(largest, std::fabs(coefficients[i]));
    if (!(largest > 0))
        return 0;
    std::array<double, kFixedCoefficients> fixed{};
    std::vector<double> heap;
    double* k = fixed.data();
    if (n > kFixedCoefficients) {
        heap.resize(n);
        k = heap.data();
    }
    for (std::size_t i = 0; i < n; ++i)
        k[i] = coefficients[i] / largest;
    if (n < 2)
        return 0;
    // Drops leading coefficients that are only rounding noise, so the degree is the effective one.
    // {1, -2, 1e-16} scales to {0.5, -1, 5e-17}, loses the last term and is solved as a line with
    // root 0.5.
    while (n > 0 && std::fabs(k[n - 1]) < 1e-14)
        --n;
    if (n < 2)
        return 0;
    const std::span<const double> poly(k, n);
    if (n == 2) {
        double u = -k[0] / k[1];
        // A root just outside the interval through rounding is accepted and clamped to the end, so
        // that a contact exactly at an end is not lost.
        if (u >= -1e-12 && u <= 1.000000000001) {
            out[0] = clamp01(u);
            return 1;
        }
        return 0;
    }
    // Breakpoints: 0, the critical points (roots of the derivative) and 1.
    // Room for the derivative's roots before merging (at most 2(n - 1) - 1) and the two ends.
    std::array<double, 2 * kFixedCoefficients + 2> fixed_breaks{};
    std::vector<double> heap_breaks;
    double* breaks = fixed_breaks.data();
    if (2 * n + 2 > fixed_breaks.size()) {
        heap_breaks.resize(2 * n + 2);
        breaks = heap_breaks.data();
    }
    std::array<double, kFixedCoefficients> fixed_derivative{};
    std::vector<double> heap_derivative;
    double* derivative = fixed_derivative.data();
    if (n - 1 > kFixedCoefficients) {
        heap_derivative.resize(n - 1);
        derivative = heap_derivative.data();
    }
    for (std::size_t i = 0; i + 1 < n; ++i)
        derivative[i] = static_cast<double>(i + 1) * k[i + 1];
    std::size_t count = unit_roots(derivative, n - 1, breaks);
    breaks[count++] = 0;
    breaks[count++] = 1;
    std::sort(breaks, breaks + count);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (kept == 0 || !(breaks[i] - breaks[kept - 1] < 1e-12))
            breaks[kept++] = breaks[i];

    // Catches roots that touch zero without a change of sign. (t - 0.5)² is positive at 0 and at
    // 1, so bisection would miss it, but 0.5 is a breakpoint where the value is 0.
    std::size_t found = 0;
    for (std::size_t i = 0; i < kept; ++i)
        if (std::fabs(horner(poly, breaks[i])) < 1e-11)
            out[found++] = breaks[i];
    for (std::size_t i = 0; i + 1 < kept; ++i) {
        double u = breaks[i], v = breaks[i + 1];
        double pu = horner(poly, u), pv = horner(poly, v);
        // A zero at either end makes the product 0 and skips the piece; the breakpoint test above
        // has already recorded that root.
        if (!(pu * pv < 0))
            continue;
        for (int step = 0; step < 60; ++step) {
            double w = (u + v) / 2;
            double pw = horner(poly, w);
            // `pu` stays the value at the current left end, so the root remains between u and v.
            // Sixty halvings take an interval of length 1 at most down to the resolution of
            // doubles.
            if (pu * pw <= 0) {
                v = w;
            } else {
                u = w;
                pu = pw;
            }
        }
        out[found++] = (u + v) / 2;
    }
    // A breakpoint value that is tiny but not zero can be recorded above and bracketed again in
    // the next piece, so the same root may appear twice before this merge.
    std::sort(out, out + found);
    std::size_t merged = 0;
    for (std::size_t i = 0; i < found; ++i)
        if (merged == 0 || !(out[i] - out[merged - 1] < 1e-9))
            out[merged++] = out[i];
    return merged;
}

} // namespace

// Takes coefficients from the constant term up. A polynomial that is zero throughout gives an
// empty list, just like one without roots; ray_segment_hits and segment_nearest test for that case
// before they call.
std::vector<double> polynomial_roots_unit_interval(std::span<const double> coefficients) {
    // At most one root at each breakpoint and one between neighbouring breakpoints: fewer than 2n + 2.
    std::vector<double> roots(2 * coefficients.size() + 2);
    roots.resize(unit_roots(coefficients.data(), coefficients.size(), roots.data()));
    return roots;
}

// Solves a cos θ + b sin θ + c = 0 over the arc and returns values of t, not angles. The left side
// is r cos(θ - φ) + c, so θ = φ ± acos(-c / r), plus whole turns. With a = 1, b = c = 0, start 0
// and sweep π, the angles are π/2 and -π/2; the first gives t = 0.5, the second has no turn inside
// the arc.
std::vector<double> arc_angle_solutions(double a, double b, double c, double start, double sweep) {
    double r = std::hypot(a, b);
    // A vanishing sweep would be a divisor below, and with a vanishing r the equation no longer
    // depends on the angle.
    if (std::fabs(sweep) < 1e-14 || r < 1e-14)
        return {};
    double q = -c / r;
    // The slack over 1 keeps a tangent contact that rounding pushed just past the limit; the clamp
    // then keeps acos from returning NaN.
    if (std::fabs(q) > 1.000000000001)
        return {};
    double phi = std::atan2(b, a);
    double alpha = std::acos(std::clamp(q, -1.0, 1.0));
    double lo = std::min(start, start + sweep), hi = std::max(start, start + sweep);
    // With an infinite limit the turn counter could start at minus infinity, where adding 1
    // changes nothing and the loop would not end.
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return {};
    std::vector<double> out;
    for (double theta : {phi + alpha, phi - alpha}) {
        // k0 and k1 are the first and last whole turns that bring theta into [lo, hi]; k0 > k1
        // means there are none.
        double k0 = std::ceil((lo - theta) / kTwoPi), k1 = std::floor((hi - theta) / kTwoPi);
        // Query paths keep arcs to a few turns (see node_query_path); a longer arc built by hand is searched
        // over its first 64 turns only.
        k1 = std::min(k1, k0 + 64);
        for (double k = k0; k <= k1; k += 1)
            out.push_back(clamp01((theta + kTwoPi * k - start) / sweep));
    }
    // Both angles coincide when alpha is 0, so a tangent contact arrives twice.
    sort_and_merge(out, 1e-9);
    return out;
}

// Parameters strictly inside the segment where x (axis 0) or y (axis 1) turns back, ascending. The
// ends are left out; segment_bounds adds them itself.
std::vector<double> segment_axis_extrema(const QuerySegment& s, int axis) {
    std::vector<double> candidates;
    if (s.kind == QuerySegment::Kind::Arc) {
        const ArcParams& arc = s.arc;
        double ta = axis == 0 ? s.transform.a : s.transform.b;
        double tc = axis == 0 ? s.transform.c : s.transform.d;
        double cp = std::cos(arc.rotation), sp = std::sin(arc.rotation);
        // The cosine and sine coefficients of the mapped coordinate's derivative by θ. The centre
        // and the translation drop out, so the constant term is 0.
        double a = tc * arc.ry * cp - ta * arc.ry * sp;
        double b = -(ta * arc.rx * cp + tc * arc.rx * sp);
        candidates = arc_angle_solutions(a, b, 0, arc.start, arc.sweep);
    } else {
        std::vector<Point> c = segment_power_basis(s);
        std::vector<double> k(c.size() - 1);
        for (std::size_t i = 0; i + 1 < c.size(); ++i)
            k[i] = static_cast<double>(i + 1) * (axis == 0 ? c[i + 1].x : c[i + 1].y);
        candidates = polynomial_roots_unit_interval(k);
    }
    std::vector<double> out;
    for (double t : candidates) {
        if (!(t > 1e-9 && t < 0.999999999))
            continue;
        // A zero derivative alone is no turning point: for x = (t - 0.5)³ it vanishes at 0.5 while
        // x keeps rising. Only a change of sign between the two sides counts.
        Point before = segment_derivative(s, std::max(t - 1e-6, 0.0));
        Point after = segment_derivative(s, std::min(t + 1e-6, 1.0));
        double product = axis == 0 ? before.x * after.x : before.y * after.y;
        if (product < 0)
            out.push_back(t);
    }
    return out;
}

Rect segment_bounds(const QuerySegment& s) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN marks a box without points yet. This relies on nan_min and nan_max returning the other
    // operand, so that the first point sets all four sides.
    Rect box{nan, nan, nan, nan};
    auto add = [&](Point p) {
        box.x0 = nan_min(box.x0, p.x);
        box.y0 = nan_min(box.y0, p.y);
        box.x1 = nan_max(box.x1, p.x);
        box.y1 = nan_max(box.y1, p.y);
    };
    add(segment_point(s, 0));
    add(segment_point(s, 1));
    // A line (under any affine map) reaches its extremes at its ends; outlines of strokes and overlays are
    // thousands of lines, each worth no search for turning points.
    if (s.kind == QuerySegment::Kind::Line)
        return box;
    for (int axis = 0; axis < 2; ++axis)
        for (double t : segment_axis_extrema(s, axis))
            add(segment_point(s, t));
    return box;
}

std::vector<double> segment_inflections(const QuerySegment& s) {
    // The turning direction of a quadratic or an elliptical arc keeps one sign, so among these
    // kinds only a cubic can inflect.
    if (s.kind != QuerySegment::Kind::Cubic)
        return {};
    std::vector<Point> c = segment_power_basis(s);
    // The cross product of first and second derivative, from the power coefficients. The t³ terms
    // cancel and the t² terms combine as 12 - 6 = 6, leaving a quadratic.
    const double k[3] = {2 * cross(c[1], c[2]), 6 * cross(c[1], c[3]), 6 * cross(c[2], c[3])};
    auto curvature_sign = [&](double t) {
        return cross(segment_derivative(s, t), segment_second_derivative(s, t));
    };
    std::vector<double> out;
    for (double t : polynomial_roots_unit_interval(k)) {
        if (!(t > 1e-9 && t < 0.999999999))
            continue;
        // At a cusp the speed vanishes and the path has no direction there, so the point is not
        // reported as an inflection.
        if (!(length(segment_derivative(s, t)) > 1e-12))
            continue;
        if (curvature_sign(t - 1e-6) * curvature_sign(t + 1e-6) < 0)
            out.push_back(t);
    }
    return out;
}

// First finds where the segment meets the ray's whole line, which is where the cross product of
// (point - origin) and the direction is 0, then keeps the hits ahead of the origin. A segment
// lying along the line has no separate hits and sets `overlap` instead.
RayHits ray_segment_hits(const QuerySegment& s, Point origin, Point direction) {
    RayHits out;
    std::vector<double> candidates;
    if (s.kind == QuerySegment::Kind::Arc) {
        ArcFrame f = arc_frame(s);
        candidates = arc_angle_solutions(cross(f.u, direction), cross(f.v, direction),
                                         cross(f.centre - origin, direction), s.arc.start, s.arc.sweep);
    } else {
        std::vector<Point> c = segment_power_basis(s);
        c[0] = c[0] - origin;
        std::vector<double> k(c.size());
        bool on_line = true;
        for (std::size_t i = 0; i < c.size(); ++i) {
            k[i] = cross(c[i], direction);
            if (!(std::fabs(k[i]) < 1e-12))
                on_line = false;
        }
        if (on_line) {
            // Signed position along the ray as a polynomial in t. Its largest value on [0, 1] is
            // at an end or at a turning point, so probing those is enough to tell whether some
            // part lies ahead of the origin. If none does, the result stays empty.
            std::vector<double> along(c.size());
            for (std::size_t i = 0; i < c.size(); ++i)
                along[i] = dot(c[i], direction);
            std::vector<double> slope(along.size() - 1);
            for (std::size_t i = 0; i + 1 < along.size(); ++i)
                slope[i] = static_cast<double>(i + 1) * along[i + 1];
            std::vector<double> probes = polynomial_roots_unit_interval(slope);
            probes.push_back(0);
            probes.push_back(1);
            for (double t : probes)
                if (horner(along, t) >= -1e-5) {
                    out.overlap = true;
                    return out;
                }
            return out;
        }
        candidates = polynomial_roots_unit_interval(k);
    }
    // The dot product scales with the length of `direction`, so the slack of 1e-5 is a distance
    // behind the origin only for a unit direction.
    for (double t : candidates)
        if (dot(segment_point(s, t) - origin, direction) >= -1e-5)
            out.t.push_back(t);
    return out;
}

// Adaptive Simpson integration of the speed. fa, fm and fb are the speeds at a, the middle and b,
// passed down so that a level samples two new points. `depth` counts down to 0, and `budget` is
// shared by the whole recursion.
double segment_arc_simpson(const QuerySegment& s, int depth, double a, double b, double fa, double fm,
                           double fb, double whole, double tolerance, int& budget) {
    add_geometry_work(1);
    double m = (a + b) / 2;
    double flm = length(segment_derivative(s, (a + m) / 2));
    double frm = length(segment_derivative(s, (m + b) / 2));
    double left = (fa + 4 * flm + fm) * (m - a) / 6;
    double right = (fm + 4 * frm + fb) * (b - m) / 6;
    double delta = left + right - whole;
    // Halving the step cuts Simpson's error about sixteenfold, so the two estimates differ by some
    // 15 times the error left in the finer one. That is why the test uses 15 · tolerance and delta
    // / 15 is added as a correction.
    if (depth == 0 || std::fabs(delta) < 15 * tolerance || --budget < 0)
        return left + right + delta / 15;
    return segment_arc_simpson(s, depth - 1, a, m, fa, flm, fm, left, tolerance / 2, budget) +
           segment_arc_simpson(s, depth - 1, m, b, fm, frm, fb, right, tolerance / 2, budget);
}

// Length from the start to t, measured after the transform, because uneven scaling changes lengths
// by direction. Zero, negative and NaN t give 0, and the Bézier branches treat t beyond 1 as 1.
double segment_length_to(const QuerySegment& s, double t) {
    if (!(t > 0))
        return 0;
    if (s.kind == QuerySegment::Kind::Arc) {
        double f0 = length(segment_derivative(s, 0));
        double fm = length(segment_derivative(s, t / 2));
        double f1 = length(segment_derivative(s, t));
        // First Simpson estimate over [0, t]. A full unit circle has speed 2π at all three
        // samples, so with t = 1 it is already 6 · 2π / 6 = 2π and the first refinement confirms
        // it.
        const double whole = (f0 + 4 * fm + f1) * t / 6;
        int budget = kMaxLengthSubdivisions;
        return segment_arc_simpson(s, 24, 0, t, f0, fm, f1, whole, length_accuracy(whole), budget);
    }
    Segment mapped = mapped_bezier(s);
    if (mapped.kind == Segment::Kind::Cubic)
        return cubic_length_between(mapped, 0, std::min(t, 1.0));
    Segment piece = t >= 1 ? mapped : segment_subrange(mapped, 0, t);
    if (piece.kind == Segment::Kind::Line)
        return distance(piece.p[0], piece.p[1]);
    return segment_arc_length(piece, kLengthAccuracy);
}

// Inverse of segment_length_to, limited to the ends. Past both early returns 0 < distance_along <
// total holds, so the division by total is sound and a zero-length segment never reaches it.
double segment_param_at_length(const QuerySegment& s, double distance_along) {
    double total = segment_length_to(s, 1);
    if (!(distance_along > 0))
        return 0;
    if (distance_along >= total)
        return 1;
    // The root of length_to(t) = distance, bracketed in [0, 1] and narrowed as bisection would, with Newton
    // steps on the arc speed wherever they stay inside the bracket: the same parameter as 48 halvings (the
    // bracket ends within 2^-48), in a handful of length measurements instead of 48.
    double lo = 0, hi = 1, t = distance_along / total;
    for (int step = 0; step < 64 && hi - lo > 0x1p-50; ++step) {
        double err = segment_length_to(s, t) - distance_along;
        if (err == 0)
            return t;
        if (err > 0)
            hi = t;
        else
            lo = t;
        // Once the error is within rounding of the measured length, further narrowing would only
        // follow noise.
        if (std::fabs(err) <= 1e-13 * std::max(1.0, total))
            return t;
        double speed = length(segment_derivative(s, t));
        // The speed is the derivative of the length by t, hence the Newton step err / speed. Where
        // the speed is 0, or the step leaves the bracket, the midpoint is taken, so the bracket
        // keeps shrinking.
        double next = speed > 0 ? t - err / speed : (lo + hi) / 2;
        t = next > lo && next < hi ? next : (lo + hi) / 2;
    }
    return t;
}

// Direction of travel at t. `side` matters only where the first derivative vanishes: just after t
// the curve moves along the second derivative, just before t against it, so a positive side gives
// the outgoing and a negative side the incoming direction.
std::optional<Point> segment_unit_tangent(const QuerySegment& s, double t, int side) {
    Point v = segment_derivative(s, t);
    if (length(v) < 1e-12)
        v = static_cast<double>(side) * segment_second_derivative(s, t);
    // The third derivative enters with the square of the step, so it points the same way on both
    // sides and takes no `side`. With p[0] = p[1] = p[2] the first two vanish at t = 0 and this
    // one points to p[3].
    if (length(v) < 1e-12 && s.kind == QuerySegment::Kind::Cubic)
        v = map_vector(s.transform, 6 * (s.p[3] - 3 * s.p[2] + 3 * s.p[1] - s.p[0]));
    double len = length(v);
    // Written as a negation so that a NaN length also yields no direction.
    if (!(len >= 1e-12))
        return std::nullopt;
    return Point{v.x / len, v.y / len};
}

// Collects the parameters where the distance can be smallest, measures each and returns those
// within 1e-5 of the best by ascending t. A point equally near to two places therefore gets both.
// If the distance is the same all along, `continuum` holds it and there are no candidates.
SegmentNearest segment_nearest(const QuerySegment& s, Point point) {
    // The roots of a polynomial of degree five (for a cubic) or of a quartic per quarter turn of an arc.
    add_geometry_work(kNearestWork);
    SegmentNearest out;
    // The minimum may lie at an end without the distance being stationary there, so both ends are
    // always measured.
    std::vector<double> ts{0, 1};
    if (s.kind == QuerySegment::Kind::Arc) {
        ArcFrame f = arc_frame(s);
        // U and V equally long and perpendicular make the mapped arc circular; with the point at
        // its centre, the distance is the radius everywhere.
        if (length(f.centre - point) < 1e-10 && std::fabs(length(f.u) - length(f.v)) < 1e-10 &&
            std::fabs(dot(f.u, f.v)) < 1e-10) {
            out.continuum = distance(point, segment_point(s, 0));
            return out;
        }
        const double sweep = s.arc.sweep, start = s.arc.start;
        // Pieces of at most a quarter turn, up to the cap of 256, keep u = tan((θ - m) / 2) small
        // and far from its pole at half a turn. A sweep of π gives two pieces with h = π/4, so u
        // stays within ±tan(π/8), about ±0.41.
        const int pieces = std::clamp(
            util::saturating_cast<int>(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2))), 1, 256);
        const Point w = f.centre - point;
        const double wv = dot(w, f.v), wu = dot(w, f.u), vvuu = dot(f.v, f.v) - dot(f.u, f.u),
                     uv = dot(f.u, f.v);
        for (int k = 1; k <= pieces; ++k) {
            double lo = static_cast<double>(k - 1) / pieces, hi = static_cast<double>(k) / pieces;
            double h = (hi - lo) * sweep / 2;
            double m = start + (lo + hi) * sweep / 2;
            double cm = std::cos(m), sm = std::sin(m);
            // cos θ·(1 + u²) and sin θ·(1 + u²) with θ = m + 2 atan(u).
            Poly c1{cm, -2 * sm, -cm}, s1{sm, 2 * cm, -sm}, q{1, 0, 1};
            // (E − P)·E′ = (W·V) cos θ − (W·U) sin θ + (|V|² − |U|²) sin θ cos θ + (U·V)(cos² θ − sin² θ),
            // multiplied by (1 + u²)².
            Poly f4;
            // c1 and s1 each hold one factor (1 + u²). The terms linear in cos or sin need q as
            // the second factor, while the products already have both.
            poly_add_scaled(f4, poly_mul(c1, q), wv);
            poly_add_scaled(f4, poly_mul(s1, q), -wu);
            poly_add_scaled(f4, poly_mul(s1, c1), vvuu);
            poly_add_scaled(f4, poly_mul(c1, c1), uv);
            poly_add_scaled(f4, poly_mul(s1, s1), -uv);
            double ua = std::tan(-h / 2), ub = std::tan(h / 2);
            // Maps the piece's range of u onto [0, 1], the only interval the root finder searches.
            // With a sweep of 0 both limits are 0 and the polynomial becomes constant, so there
            // are no roots and the division by sweep is not reached.
            Poly scaled = poly_rescale(f4, ua, ub - ua);
            for (double v : polynomial_roots_unit_interval(scaled)) {
                double theta = m + 2 * std::atan(ua + (ub - ua) * v);
                ts.push_back(clamp01((theta - start) / sweep));
            }
        }
    } else {
        std::vector<Point> c = segment_power_basis(s);
        c[0] = c[0] - point;
        const std::size_t n = c.size() - 1;
        // Coefficients of (B - P)·B′, half the derivative of the squared distance. For the line
        // (0, 0) to (4, 0) and the point (1, 3), c is {(-1, -3), (4, 0)} and k is {-4, 16}, so t =
        // 0.25.
        std::vector<double> k(2 * n, 0.0);
        for (std::size_t i = 0; i <= n; ++i)
            for (std::size_t j = 1; j <= n; ++j)
                k[i + j - 1] += static_cast<double>(j) * dot(c[i], c[j]);
        // Vanishing coefficients mean the distance does not change along the segment, as when its
        // control points all coincide.
        bool flat = std::all_of(k.begin(), k.end(), [](double v) { return std::fabs(v) < 1e-24; });
        if (flat) {
            out.continuum = distance(point, segment_point(s, 0));
            return out;
        }
        for (double t : polynomial_roots_unit_interval(k))
            ts.push_back(t);
    }
    std::vector<NearestCandidate> all;
    double best = std::numeric_limits<double>::infinity();
    for (double t : ts) {
        double d = norm(segment_point(s, t) - point);
        all.push_back({t, d});
        best = std::min(best, d);
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const NearestCandidate& a, const NearestCandidate& b) { return a.t < b.t; });
    // Of candidates closer than 1e-8 in t the lowest survives, even if a later one is slightly
    // nearer.
    for (const NearestCandidate& c : all) {
        if (!(c.distance <= best + 1e-5))
            continue;
        if (!out.candidates.empty() && c.t - out.candidates.back().t < 1e-8)
            continue;
        out.candidates.push_back(c);
    }
    return out;
}

} // namespace quivane::core
