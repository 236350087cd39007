/*
 * Measures, cuts, intersects and flattens line, quadratic and cubic segments, and builds arcs,
 * circles, ellipses and rounded rectangles from cubics. Extrema, crossings and winding work on
 * power-basis coefficients and their roots in the unit interval; lengths use closed forms for
 * lines and quadratics, with adaptive Gauss-Legendre quadrature for cubics and as a fallback.
 * Whole-path functions walk the subpaths and add up or merge what the segment functions return,
 * and area and winding also supply the line that closes an open subpath. Piece demands are
 * doubles, so that huge counts can be held against a limit before they become integers.
 */
#include "core/geometry/curve.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/geometry/geometry_work.hpp"
#include "core/util/numeric.hpp"

namespace quivane::core {
namespace {

constexpr double kPi = std::numbers::pi;

// Interpolation that returns its end points exactly at t = 0 and t = 1.
Point mix(Point p, Point q, double t) {
    return {p.x * (1 - t) + q.x * t, p.y * (1 - t) + q.y * t};
}

// Power-basis coefficients c[0] + c[1] t + c[2] t^2 + c[3] t^3 of one coordinate of a segment.
std::array<double, 4> power_basis(const Segment& s, bool y_axis) {
    auto v = [&](int i) { return y_axis ? s.p[i].y : s.p[i].x; };
    // Unused high coefficients stay zero, so callers can treat every kind as a cubic. A quadratic
    // with ordinates 0, 1, 0 gives {0, 2, -2, 0}, which is 0.5 at t = 0.5.
    switch (s.kind) {
    case Segment::Kind::Line:
        return {v(0), v(1) - v(0), 0, 0};
    case Segment::Kind::Quad:
        return {v(0), 2 * (v(1) - v(0)), v(0) - 2 * v(1) + v(2), 0};
    case Segment::Kind::Cubic:
        return {v(0), 3 * (v(1) - v(0)), 3 * (v(2) - 2 * v(1) + v(0)), v(3) - 3 * v(2) + 3 * v(1) - v(0)};
    }
    return {0, 0, 0, 0};
}

// Horner's scheme. At t = 1 the sum of the coefficients may miss the segment's end point by
// rounding, so winding_number takes its end ordinates from the segment instead.
double poly_eval(const std::array<double, 4>& c, double t) {
    return ((c[3] * t + c[2]) * t + c[1]) * t + c[0];
}

// Real roots of a t^2 + b t + c in the open interval (0, 1), ascending.
std::vector<double> quadratic_roots_open_unit(double a, double b, double c) {
    std::vector<double> out;
    // Dividing by the largest magnitude leaves the roots where they are and makes the fixed
    // thresholds below relative. All-zero or infinite coefficients give no roots.
    double scale = std::max({std::fabs(a), std::fabs(b), std::fabs(c)});
    if (!(scale > 0) || !std::isfinite(scale))
        return out;
    a /= scale;
    b /= scale;
    c /= scale;
    auto keep = [&](double t) {
        if (t > 0 && t < 1)
            out.push_back(t);
    };
    // With a negligible leading term the equation is solved as a linear one: 2t - 1 scales to b =
    // 1, c = -0.5 and gives 0.5.
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) > 1e-300)
            keep(-c / b);
    } else {
        double disc = b * b - 4 * a * c;
        if (disc < 0) {
            if (disc > -1e-14)
                keep(-b / (2 * a)); // a touching double root
        } else {
            double sq = std::sqrt(disc);
            // Giving the root the sign of b adds magnitudes instead of cancelling them; the other
            // root then follows from the product of the roots, c / a. For 8t^2 - 6t + 1, scaled by
            // 8, q is 0.5, so q / a gives 0.5 and c / q gives 0.25, which is why the list still
            // needs sorting.
            double q = -0.5 * (b + std::copysign(sq, b));
            if (q != 0) {
                keep(q / a);
                keep(c / q);
            } else {
                keep(-b / (2 * a));
            }
        }
    }
    std::sort(out.begin(), out.end());
    // A zero discriminant can make both formulas give the same root, which must count once.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Roots in [0, 1] of a polynomial of degree at most 3, found by bisection on its monotone pieces. Touching
// roots (extrema at zero) are found at the critical points. Ascending, near-duplicates merged.
std::vector<double> unit_interval_roots(const std::array<double, 4>& c) {
    std::vector<double> roots;
    double scale = std::fabs(c[0]) + std::fabs(c[1]) + std::fabs(c[2]) + std::fabs(c[3]);
    if (!(scale > 0) || !std::isfinite(scale))
        return roots;
    // The sum of the coefficients' magnitudes bounds the polynomial on [0, 1], so a value counts
    // as zero when it is negligible beside that bound.
    double zero_eps = scale * 1e-13;
    std::vector<double> breaks{0.0};
    // The critical points cut [0, 1] into pieces on which the polynomial is monotone, so a sign
    // change between neighbouring breaks brackets a single root.
    for (double t : quadratic_roots_open_unit(3 * c[3], 2 * c[2], c[1]))
        breaks.push_back(t);
    breaks.push_back(1.0);
    for (std::size_t i = 0; i < breaks.size(); ++i) {
        double t = breaks[i];
        if (std::fabs(poly_eval(c, t)) <= zero_eps)
            roots.push_back(t);
    }
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        double lo = breaks[i], hi = breaks[i + 1];
        double flo = poly_eval(c, lo), fhi = poly_eval(c, hi);
        // An end that counts as zero was recorded above; bisecting towards it could report the
        // same root again, slightly displaced.
        if (std::fabs(flo) <= zero_eps || std::fabs(fhi) <= zero_eps)
            continue;
        if ((flo < 0) == (fhi < 0))
            continue;
        for (int k = 0; k < 200 && hi - lo > 0; ++k) {
            double mid = 0.5 * (lo + hi);
            // Stops once no double lies strictly between the two ends; the 200 rounds are only a
            // ceiling.
            if (mid <= lo || mid >= hi)
                break;
            double fm = poly_eval(c, mid);
            if (fm == 0) {
                lo = hi = mid;
                break;
            }
            if ((fm < 0) == (flo < 0)) {
                lo = mid;
                flo = fm;
            } else {
                hi = mid;
            }
        }
        roots.push_back(0.5 * (lo + hi));
    }
    std::sort(roots.begin(), roots.end());
    std::vector<double> merged;
    for (double r : roots)
        if (merged.empty() || r - merged.back() > 1e-12)
            merged.push_back(r);
    return merged;
}

// Parameters in (0, 1) where one coordinate of the segment has a zero derivative.
std::vector<double> axis_extrema(const Segment& s, bool y_axis) {
    // The derivative of the power basis is c[1] + 2 c[2] t + 3 c[3] t^2. A line has only the
    // constant left and so yields no extrema.
    auto c = power_basis(s, y_axis);
    return quadratic_roots_open_unit(3 * c[3], 2 * c[2], c[1]);
}

// 16-point Gauss-Legendre nodes and weights on [-1, 1] (positive half).
constexpr double kGlX[8] = {0.0950125098376374, 0.2816035507792589, 0.4580167776572274, 0.6178762444026438,
                            0.7554044083550030, 0.8656312023878318, 0.9445750230732326, 0.9894009349916499};
// These eight weights add up to 1, because each serves two mirrored nodes and all 16 together
// cover an interval of length 2.
constexpr double kGlW[8] = {0.1894506104550685, 0.1826034150449236, 0.1691565193950025, 0.1495959888165767,
                            0.1246289712555339, 0.0951585116824928, 0.0622535239386479, 0.0271524594117541};

double speed(const Segment& s, double t) {
    return length(segment_derivative(s, t));
}

// Integrates the speed over [t0, t1] with nodes mirrored about the midpoint, scaled by half the
// interval's width. Each call reports one unit of geometry work, so the cost of a length is
// counted in intervals evaluated.
double gauss_length(const Segment& s, double t0, double t1) {
    add_geometry_work(1);
    double half = 0.5 * (t1 - t0), mid = 0.5 * (t0 + t1), sum = 0;
    for (int i = 0; i < 8; ++i)
        sum += kGlW[i] * (speed(s, mid - half * kGlX[i]) + speed(s, mid + half * kGlX[i]));
    return sum * half;
}

// `whole` is the estimate already made for [t0, t1], and the two halves are accepted when their
// sum agrees with it. Each half inherits half the tolerance, so the differences accepted this way
// add up to no more than the caller's accuracy. `budget` is one counter shared by the whole
// recursion: when it is spent, the intervals still pending return after a single split.
double adaptive_length(const Segment& s, double t0, double t1, double whole, double accuracy, int depth,
                       int& budget) {
    double mid = 0.5 * (t0 + t1);
    double l = gauss_length(s, t0, mid), r = gauss_length(s, mid, t1);
    // The budget is tested last, so only intervals that are about to be split further are charged
    // for.
    if (depth >= 24 || std::fabs(l + r - whole) <= accuracy || --budget < 0)
        return l + r;
    return adaptive_length(s, t0, mid, l, accuracy / 2, depth + 1, budget) +
           adaptive_length(s, mid, t1, r, accuracy / 2, depth + 1, budget);
}

// Closed-form length of a quadratic Bézier.
double quad_length(const Segment& s) {
    // B'(t) is 2 (av t + bv), and a, b and c are the coefficients of the squared length of av t +
    // bv.
    Point av = s.p[0] - 2.0 * s.p[1] + s.p[2];
    Point bv = s.p[1] - s.p[0];
    double a = dot(av, av), b = 2 * dot(av, bv), c = dot(bv, bv);
    // |B'(t)| = 2 sqrt(a t^2 + b t + c)
    double chord = distance(s.p[0], s.p[2]);
    // When av vanishes the speed is constant and the length is simply 2 |bv|. This exit has to
    // come before the divisions by a.
    if (a <= 1e-24 * std::max(c, 1e-300) || a == 0)
        return std::max(chord, 2 * std::sqrt(c));
    // Equals 4 (av × bv)^2, so apart from rounding it is not negative, and it is zero when the two
    // vectors are parallel.
    double disc = 4 * a * c - b * b;
    if (disc <= 1e-12 * 4 * a * c) {
        // Control points on one line: |B'| is 2 sqrt(a) |t - r|.
        double r = -b / (2 * a);
        // The integral of |t - r| over [0, 1]: two triangles when the curve turns back at r inside
        // the range, otherwise the distance from r to the middle. Abscissas 0, 1, 0 give a = 4, b
        // = -4, r = 0.5 and an integral of 0.25, so the length is 1: out to 0.5 and back.
        double integral = (r >= 0 && r <= 1) ? (r * r + (1 - r) * (1 - r)) / 2 : std::fabs(0.5 - r);
        return 2 * std::sqrt(a) * integral;
    }
    double sa = std::sqrt(a);
    // An antiderivative of sqrt(a t^2 + b t + c). The floors keep rounding from putting a negative
    // number under the root or a non-positive one into the logarithm.
    auto F = [&](double t) {
        double q = std::sqrt(std::max(0.0, (a * t + b) * t + c));
        double u = 2 * a * t + b;
        double lg = 2 * sa * q + u;
        return u * q / (4 * a) + (disc / (8 * a * sa)) * std::log(std::max(lg, 1e-300));
    };
    double value = 2 * (F(1) - F(0));
    // No curve is shorter than its chord, so a value clearly below it, or one that is not finite,
    // means that cancellation or overflow spoiled the closed form. Quadrature then takes over.
    if (!std::isfinite(value) || value < chord * (1 - 1e-9)) {
        const double whole = gauss_length(s, 0, 1);
        int budget = kMaxLengthSubdivisions;
        return adaptive_length(s, 0, 1, whole, std::fmax(1e-9, std::fabs(whole) * kRelativeLengthAccuracy), 0,
                               budget);
    }
    return value;
}

} // namespace

Point segment_point(const Segment& s, double t) {
    double u = 1 - t;
    switch (s.kind) {
    case Segment::Kind::Line:
        return mix(s.p[0], s.p[1], t);
    case Segment::Kind::Quad:
        return u * u * s.p[0] + 2 * u * t * s.p[1] + t * t * s.p[2];
    case Segment::Kind::Cubic:
        return u * u * u * s.p[0] + 3 * u * u * t * s.p[1] + 3 * u * t * t * s.p[2] + t * t * t * s.p[3];
    }
    return {};
}

// The derivative with respect to t, not a unit tangent: its length is the speed that the length
// integrals sum. It is zero at an end of a curve whose neighbouring control point coincides with
// that end.
Point segment_derivative(const Segment& s, double t) {
    double u = 1 - t;
    switch (s.kind) {
    case Segment::Kind::Line:
        return s.p[1] - s.p[0];
    case Segment::Kind::Quad:
        return 2 * u * (s.p[1] - s.p[0]) + 2 * t * (s.p[2] - s.p[1]);
    case Segment::Kind::Cubic:
        return 3 * u * u * (s.p[1] - s.p[0]) + 6 * u * t * (s.p[2] - s.p[1]) + 3 * t * t * (s.p[3] - s.p[2]);
    }
    return {};
}

// The new control points are De Casteljau evaluations that use a different parameter at each
// level. A quadratic with abscissas 0, 1, 2 cut to [0.5, 1] gives 1, 1.5, 2. As mix is exact at 0
// and 1, the range from 0 to 1 gives back finite control points unchanged.
Segment segment_subrange(const Segment& s, double t0, double t1) {
    switch (s.kind) {
    case Segment::Kind::Line:
        return Segment::line(segment_point(s, t0), segment_point(s, t1));
    case Segment::Kind::Quad: {
        // Blossom values f(t0,t0), f(t0,t1), f(t1,t1).
        auto blossom = [&](double u, double v) {
            Point a = mix(s.p[0], s.p[1], u), b = mix(s.p[1], s.p[2], u);
            return mix(a, b, v);
        };
        return Segment::quad(blossom(t0, t0), blossom(t0, t1), blossom(t1, t1));
    }
    case Segment::Kind::Cubic: {
        auto blossom = [&](double u, double v, double w) {
            Point a = mix(s.p[0], s.p[1], u), b = mix(s.p[1], s.p[2], u), c = mix(s.p[2], s.p[3], u);
            Point d = mix(a, b, v), e = mix(b, c, v);
            return mix(d, e, w);
        };
        return Segment::cubic(blossom(t0, t0, t0), blossom(t0, t0, t1), blossom(t0, t1, t1),
                              blossom(t1, t1, t1));
    }
    }
    return s;
}

// A curve can pass beyond its end points only where a coordinate has a zero derivative, so the box
// of the ends is widened by the points at those parameters. A quadratic with ordinates 0, 1, 0
// starts from a flat box, and its extremum at t = 0.5 raises y1 to 0.5.
Rect segment_bounds(const Segment& s) {
    Point a = s.start(), b = s.end();
    Rect r{std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x), std::fmax(a.y, b.y)};
    if (s.kind == Segment::Kind::Line)
        return r;
    for (int axis = 0; axis < 2; ++axis)
        for (double t : axis_extrema(s, axis == 1)) {
            Point p = segment_point(s, t);
            r.x0 = std::fmin(r.x0, p.x);
            r.x1 = std::fmax(r.x1, p.x);
            r.y0 = std::fmin(r.y0, p.y);
            r.y1 = std::fmax(r.y1, p.y);
        }
    return r;
}

// `accuracy` plays a part only for cubics; one that is not positive, or is NaN, becomes 1e-7.
double segment_arc_length(const Segment& s, double accuracy) {
    switch (s.kind) {
    case Segment::Kind::Line:
        return distance(s.p[0], s.p[1]);
    case Segment::Kind::Quad:
        return quad_length(s);
    case Segment::Kind::Cubic: {
        if (!(accuracy > 0))
            accuracy = 1e-7;
        // The first estimate also sets the tolerance: a long cubic is measured to a fraction of
        // its own length rather than to a tiny absolute error that would use up the budget.
        const double whole = gauss_length(s, 0, 1);
        int budget = kMaxLengthSubdivisions;
        return adaptive_length(s, 0, 1, whole,
                               std::fmax(accuracy, std::fabs(whole) * kRelativeLengthAccuracy), 0, budget);
    }
    }
    return 0;
}

// Inverts the arc length. Targets that are not positive and segments without length give 0, and a
// target at or past the full length gives 1, so the result stays in [0, 1].
double segment_param_at_length(const Segment& s, double target, double accuracy) {
    if (!(target > 0))
        return 0;
    double total = segment_arc_length(s, accuracy / 2);
    if (!(total > 0))
        return 0;
    if (target >= total)
        return 1;
    // A line has constant speed, so the share of the length is the parameter.
    if (s.kind == Segment::Kind::Line)
        return target / total;
    accuracy = std::fmax(accuracy, total * kRelativeLengthAccuracy);
    // The search keeps the answer bracketed in [lo, hi] and starts from the parameter that
    // constant speed would give.
    double lo = 0, hi = 1, t = target / total;
    for (int iter = 0; iter < 100; ++iter) {
        double len = segment_arc_length(segment_subrange(s, 0, t), accuracy / 2);
        double err = len - target;
        if (std::fabs(err) <= accuracy)
            break;
        if (err > 0)
            hi = t;
        else
            lo = t;
        if (hi - lo <= 1e-16)
            break;
        double d = speed(s, t);
        // A Newton step, since the derivative of the length up to t is the speed at t. Where the
        // speed is zero, or the step would leave the bracket, the midpoint is taken instead, so
        // the bracket keeps shrinking.
        double next = d > 0 ? t - err / d : 0.5 * (lo + hi);
        if (!(next > lo && next < hi))
            next = 0.5 * (lo + hi);
        t = next;
    }
    return t;
}

// Half the integral of x dy - y dx, which is the area swept between the segment and the origin: a
// line from (1, 0) to (0, 1) gives 0.5. The origin's share cancels only over a closed outline, so
// path_signed_area closes each subpath.
double segment_signed_area(const Segment& s) {
    if (s.kind == Segment::Kind::Line)
        return 0.5 * cross(s.p[0], s.p[1]);
    // x y' - y x' has degree at most 5: three Gauss-Legendre points integrate it exactly.
    constexpr double xs[3] = {0.1127016653792583, 0.5, 0.8872983346207417};
    // Nodes and weights are already mapped to [0, 1], so the weights add up to 1 and no interval
    // factor is needed.
    constexpr double ws[3] = {5.0 / 18, 8.0 / 18, 5.0 / 18};
    double sum = 0;
    for (int i = 0; i < 3; ++i)
        sum += ws[i] * cross(segment_point(s, xs[i]), segment_derivative(s, xs[i]));
    return 0.5 * sum;
}

// Puts the segment into the equation of the line through a and b: the cross product of dir with
// p(t) - a is a polynomial g in t whose roots are the crossings. Each root is then placed along a
// to b by u, and only hits with u in [0, 1], within 1e-12, are kept, in ascending t. Coinciding a
// and b give no hits.
std::vector<LineHit> segment_line_intersections(const Segment& s, Point a, Point b) {
    std::vector<LineHit> hits;
    Point dir = b - a;
    double dd = dot(dir, dir);
    if (!(dd > 0) || !std::isfinite(dd))
        return hits;
    auto u_of = [&](Point p) { return dot(p - a, dir) / dd; };
    auto cx = power_basis(s, false), cy = power_basis(s, true);
    std::array<double, 4> g{};
    for (int i = 0; i < 4; ++i)
        g[i] = dir.x * cy[i] - dir.y * cx[i];
    // The loop leaves a out of the constant term. Subtracting a before multiplying lets large
    // coordinates cancel first, which loses less precision than taking the difference of two big
    // products.
    g[0] = cross(dir, s.p[0] - a);
    double extent = std::sqrt(dd);
    double seg_extent = 0;
    for (int i = 1; i <= s.degree(); ++i)
        seg_extent = std::max(seg_extent, distance(s.p[0], s.p[i]));
    // g is a product of two lengths, so its tolerances are taken relative to one. The coordinates
    // count as well, because rounding grows with the distance from the origin.
    double scale = extent * std::max({seg_extent, std::fabs(a.x), std::fabs(a.y), std::fabs(s.p[0].x),
                                      std::fabs(s.p[0].y), 1e-300});
    bool flat = std::fabs(g[1]) + std::fabs(g[2]) + std::fabs(g[3]) <= 1e-13 * scale;
    if (flat) {
        // The segment runs along the line's direction (or is a point): hits only when it lies on the line.
        if (std::fabs(g[0]) > 1e-12 * scale)
            return hits;
        std::vector<LineHit> cand;
        auto add = [&](double t, double u) {
            if (t >= -1e-12 && t <= 1 + 1e-12 && u >= -1e-12 && u <= 1 + 1e-12)
                cand.push_back({std::clamp(t, 0.0, 1.0), std::clamp(u, 0.0, 1.0)});
        };
        // An overlap is reported by its ends: segment ends that lie within a to b and, for a line,
        // a and b where they fall inside it. For a segment from 0 to 10 and a = 4, b = 20 on one
        // axis, the hits are t = 0.4 with u = 0 and t = 1 with u = 0.375.
        add(0, u_of(s.start()));
        add(1, u_of(s.end()));
        if (s.kind == Segment::Kind::Line) {
            Point sd = s.p[1] - s.p[0];
            double sl = dot(sd, sd);
            if (sl > 0) {
                add(dot(a - s.p[0], sd) / sl, 0);
                add(dot(b - s.p[0], sd) / sl, 1);
            }
        }
        // A segment end that coincides with a or b is added twice; sorting brings the two together
        // so that one is kept.
        std::sort(cand.begin(), cand.end(), [](const LineHit& l, const LineHit& r) { return l.t < r.t; });
        for (const LineHit& h : cand)
            if (hits.empty() || h.t - hits.back().t > 1e-12)
                hits.push_back(h);
        return hits;
    }
    for (double t : unit_interval_roots(g)) {
        double u = u_of(segment_point(s, t));
        if (u >= -1e-12 && u <= 1 + 1e-12)
            hits.push_back({t, std::clamp(u, 0.0, 1.0)});
    }
    return hits;
}

// A path element does not store where it starts, so the caller supplies the current point. Verbs
// other than the two curves are read as a line to pts[0], so only drawing elements belong here.
Segment drawing_segment(Point from, const PathElement& el) {
    switch (el.verb) {
    case PathVerb::QuadTo:
        return Segment::quad(from, el.pts[0], el.pts[1]);
    case PathVerb::CubicTo:
        return Segment::cubic(from, el.pts[0], el.pts[1], el.pts[2]);
    default:
        return Segment::line(from, el.pts[0]);
    }
}

void for_each_segment(const VectorPath& path, const std::function<void(const Segment&, int)>& fn) {
    int index = 0;
    for (const Subpath& sub : subpaths(path)) {
        for_each_subpath_segment(sub, [&](const Segment& s) { fn(s, index); });
        // Subpaths that yield no segment are counted too, so the indices fn sees may have gaps.
        ++index;
    }
}

std::optional<Rect> path_bounds(const VectorPath& path) {
    std::optional<Rect> out;
    auto add = [&](const Rect& r) {
        if (!out) {
            out = r;
            return;
        }
        out->x0 = std::fmin(out->x0, r.x0);
        out->y0 = std::fmin(out->y0, r.y0);
        out->x1 = std::fmax(out->x1, r.x1);
        out->y1 = std::fmax(out->y1, r.y1);
    };
    // Move points are added on their own, so a path holding nothing but a MoveTo has a box of zero
    // size instead of none.
    for (const PathElement& el : path.elements)
        if (el.verb == PathVerb::MoveTo)
            add({el.pts[0].x, el.pts[0].y, el.pts[0].x, el.pts[0].y});
    for_each_segment(path, [&](const Segment& s, int) { add(segment_bounds(s)); });
    return out;
}

namespace {

// Calls fn for every segment with every subpath closed (open subpaths get their closing line too).
void for_each_closed_segment(const VectorPath& path, const std::function<void(const Segment&)>& fn) {
    int current_subpath = -1;
    Point first{}, last{};
    bool have = false;
    // Ends the subpath in progress with a line back to its start. If the path already drew its
    // closing line, last equals first and nothing is added twice.
    auto finish = [&] {
        if (have && !(last == first))
            fn(Segment::line(last, first));
        have = false;
    };
    for_each_segment(path, [&](const Segment& s, int sub) {
        // A new index is the only sign that a subpath has ended, so the previous one is closed
        // here before its start point is overwritten.
        if (sub != current_subpath) {
            finish();
            current_subpath = sub;
            first = s.start();
            have = true;
        }
        fn(s);
        last = s.end();
    });
    // No change of index follows the last subpath, so it is closed here.
    finish();
}

} // namespace

double path_signed_area(const VectorPath& path) {
    double area = 0;
    // The contributions are signed, so a hole wound against its outline is subtracted and one
    // wound the same way is added.
    for_each_closed_segment(path, [&](const Segment& s) { area += segment_signed_area(s); });
    return area;
}

double path_length(const VectorPath& path, double accuracy) {
    double total = 0;
    // The accuracy applies to each segment, so the error of the total can grow with their number.
    for_each_segment(path, [&](const Segment& s, int) { total += segment_arc_length(s, accuracy); });
    return total;
}

// Follows a ray from p towards +x and adds 1 for each edge that crosses it with y rising and -1
// for each with y falling. Segments are cut at their y extrema, so each piece is monotone in y and
// meets the height of the ray at most once.
int winding_number(const VectorPath& path, Point p) {
    int winding = 0;
    for_each_closed_segment(path, [&](const Segment& s) {
        auto cy = power_basis(s, true);
        std::vector<double> breaks{0.0};
        for (double t : axis_extrema(s, true))
            breaks.push_back(t);
        breaks.push_back(1.0);
        for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
            double ta = breaks[i], tb = breaks[i + 1];
            // Taking the ends from the segment gives neighbouring segments the same ordinate at a
            // shared vertex, which the half-open test below relies on.
            double ya = ta == 0 ? s.start().y : poly_eval(cy, ta);
            double yb = tb == 1 ? s.end().y : poly_eval(cy, tb);
            if (ya == yb)
                continue;
            bool up = ya < yb;
            // The lower end belongs to a piece and the upper end does not. With p.y = 1, pieces
            // from 0 to 1 and from 1 to 2 count once, through the second. At a peak neither side
            // counts, and at a valley both do with opposite signs.
            if (up ? !(ya <= p.y && p.y < yb) : !(yb <= p.y && p.y < ya))
                continue;
            double lo = ta, hi = tb;
            for (int k = 0; k < 80; ++k) {
                double mid = 0.5 * (lo + hi);
                double ym = poly_eval(cy, mid);
                // True while the piece has not yet reached the height of p, whether it rises or
                // falls, so one loop serves both directions.
                if ((ym < p.y) == up)
                    lo = mid;
                else
                    hi = mid;
            }
            double x = segment_point(s, 0.5 * (lo + hi)).x;
            if (s.kind == Segment::Kind::Line) {
                // Exact crossing abscissa of a straight edge.
                x = s.p[0].x + (p.y - s.p[0].y) * (s.p[1].x - s.p[0].x) / (s.p[1].y - s.p[0].y);
            }
            // Strict, so a crossing exactly at p does not count.
            if (x > p.x)
                winding += up ? 1 : -1;
        }
    });
    return winding;
}

int flatten_piece_count(const Segment& s, double tolerance) {
    if (s.kind == Segment::Kind::Line)
        return 1;
    constexpr int kMaxPieces = 1 << 17;
    // Saturating keeps a huge demand from overflowing the int. A curve with evenly spaced control
    // points on a line has a demand of 0 and is still given one piece.
    int count = util::saturating_cast<int>(flatten_piece_demand(s, tolerance));
    return std::clamp(count, 1, kMaxPieces);
}

// The number of pieces before rounding into the limits of flatten_piece_count, so it can be 0 or
// far beyond an int. A tolerance that is not positive becomes 1e-4.
double flatten_piece_demand(const Segment& s, double tolerance) {
    if (s.kind == Segment::Kind::Line)
        return 1;
    if (!(tolerance > 0))
        tolerance = 1e-4;
    double n = 1;
    if (s.kind == Segment::Kind::Quad) {
        // The chord polygon of n equal parameter steps stays within |P0 - 2P1 + P2| / (4 n^2) of the curve.
        double m = length(s.p[0] - 2.0 * s.p[1] + s.p[2]);
        // Solves the bound for n: with m = 16 and a tolerance of 0.25 it is sqrt(16 / 1) = 4
        // pieces.
        n = std::ceil(std::sqrt(m / (4 * tolerance)));
    } else {
        // |B''| <= 6 max(|d1|, |d2|), and the chord error is at most max|B''| h^2 / 8.
        double m = std::max(length(s.p[0] - 2.0 * s.p[1] + s.p[2]), length(s.p[1] - 2.0 * s.p[2] + s.p[3]));
        if (std::isinf(m) && std::isfinite(length(s.p[0])) && std::isfinite(length(s.p[1])) &&
            std::isfinite(length(s.p[2])) && std::isfinite(length(s.p[3]))) {
            // Finite points whose second differences pass the range of doubles (points near 1e308): the
            // count does not change when points and tolerance shrink alike.
            constexpr double k = 0x1p-64;
            const Point q[4] = {k * s.p[0], k * s.p[1], k * s.p[2], k * s.p[3]};
            m = std::max(length(q[0] - 2.0 * q[1] + q[2]), length(q[1] - 2.0 * q[2] + q[3]));
            // m and the tolerance carry the same factor k, which cancels. Taking the two roots
            // separately keeps the quotient from overflowing.
            return std::ceil(std::sqrt(0.75 * m) / std::sqrt(k * tolerance));
        }
        // With h = 1/n the bound becomes 3m / (4n^2). For m = 12 and a tolerance of 0.25, n is
        // sqrt(36) = 6.
        n = std::ceil(std::sqrt(3 * m / (4 * tolerance)));
    }
    return n;
}

std::vector<Polyline> flatten_path(const VectorPath& path, double tolerance) {
    std::vector<Polyline> out;
    const SubpathRange parts = subpaths(path);
    // The pieces of every curve together stay within kMaxFlattenPieces: past it the tolerance grows until
    // they fit (the count of a curve goes with the inverse square root of the tolerance). A path of huge
    // curves would otherwise flatten into billions of points, finer than any use of them can resolve.
    double demand = 0;
    // This first pass only adds up the demand of the curves; points are made in the second pass,
    // once the tolerance is settled.
    for (const Subpath& sub : parts) {
        Point cur = sub.start;
        for (const PathElement& el : sub.drawing) {
            if (el.verb != PathVerb::LineTo)
                demand += std::fmax(flatten_piece_demand(drawing_segment(cur, el), tolerance), 1);
            cur = el.end();
        }
    }
    // The cap comes before the cast, since converting a double beyond the integer's range is
    // undefined.
    add_geometry_work(static_cast<std::uint64_t>(std::fmin(demand, kMaxFlattenPieces)) / 16);
    if (demand > kMaxFlattenPieces && std::isfinite(demand)) {
        const double grow = demand / kMaxFlattenPieces;
        // Squared because the count goes with the inverse root: a demand three times the limit
        // makes the tolerance nine times as large.
        tolerance *= grow * grow;
    }
    for (const Subpath& sub : parts) {
        Polyline line;
        // Drawing before any MoveTo goes on from (0, 0) without recording that point.
        if (sub.begin != Subpath::Begin::PathStart)
            line.points.push_back(sub.start);
        Point cur = sub.start;
        for (const PathElement& el : sub.drawing) {
            if (el.verb == PathVerb::LineTo) {
                line.points.push_back(el.pts[0]);
            } else {
                Segment s = drawing_segment(cur, el);
                int n = flatten_piece_count(s, tolerance);
                // Stops short of n and then adds the segment's own end, so the joint with the next
                // element is exact and not a rounded evaluation at t = 1.
                for (int i = 1; i < n; ++i)
                    line.points.push_back(segment_point(s, static_cast<double>(i) / n));
                line.points.push_back(s.end());
            }
            cur = el.end();
        }
        if (line.points.empty())
            continue;
        // The closing edge is implied by the flag, so a last point that repeats the first is
        // dropped: a square drawn back to its start keeps four points. A single point stays.
        if (sub.closed) {
            if (line.points.size() > 1 && line.points.back() == line.points.front())
                line.points.pop_back();
            line.closed = true;
        }
        out.push_back(std::move(line));
    }
    return out;
}

namespace {

// Sweeps of many turns draw the same points; dropping whole pairs of turns keeps the winding parity and the
// end angle while bounding the work.
double reduced_sweep(double sweep) {
    // Sweeps over four turns come down to between two and four turns in the same direction. Nine
    // turns, 18π, become 4π + 2π, which is three turns and still odd.
    if (std::fabs(sweep) > 8 * kPi)
        return std::copysign(4 * kPi + std::fmod(std::fabs(sweep), 4 * kPi), sweep);
    return sweep;
}

// The radius over the tolerance, at most 2^52: a tolerance finer than the spacing of doubles at the radius
// asks for a precision no point of the arc can have (a radius of 1e300 would want 10^50 pieces).
double resolvable_ratio(double radius, double tol) {
    const double q = radius / tol;
    return q > 0x1p52 ? 0x1p52 : q; // NaN stays NaN
}

double arc_pieces_of_reduced(double rx, double ry, double sweep, double tol) {
    // `base` is the count for a full turn, and the last factor, 1 / (2π), takes the share of the
    // sweep. The floor lies just under 4, so that rounding cannot lift a full turn to five pieces
    // or a quarter turn to two. The sixth root grows slowly: a ratio of 1000 gives about 3.2, so
    // the floor still decides.
    double base = std::fmax(std::pow(1.1163 * resolvable_ratio(std::fmax(rx, ry), tol), 1.0 / 6.0), 3.999999);
    return std::ceil(base * std::fabs(sweep) * 0.15915494309189535);
}

} // namespace

// The count before arc_path clamps it, so it can exceed kMaxArcPieces.
double arc_piece_demand(double rx, double ry, double sweep, double tol) {
    if (!std::isfinite(sweep) || sweep == 0)
        return 0;
    return arc_pieces_of_reduced(rx, ry, reduced_sweep(sweep), tol);
}

// Appends only cubics, with no move or joining line, so the path's current point must already be
// the start of the arc. `start` and `sweep` are angles in the ellipse's own axes, which `phi` then
// turns. A zero or non-finite sweep appends nothing.
void arc_path(VectorPath& out, Point centre, double rx, double ry, double phi, double start, double sweep,
              double tol) {
    if (!std::isfinite(sweep) || sweep == 0)
        return;
    sweep = reduced_sweep(sweep);
    int n =
        std::clamp(util::saturating_cast<int>(arc_pieces_of_reduced(rx, ry, sweep, tol)), 0, kMaxArcPieces);
    if (n == 0)
        return;
    // An arc of no radius (the corners of a plain rectangle) at finite angles: every offset from the
    // centre is a zero, so every point is the centre itself (unless it is -0, which adding +0 changes).
    auto plain = [](double v) { return v != 0 || !std::signbit(v); };
    if (rx == 0 && ry == 0 && std::isfinite(phi) && std::isfinite(start) && plain(centre.x) &&
        plain(centre.y)) {
        for (int i = 0; i < n; ++i)
            out.cubic_to(centre, centre, centre);
        return;
    }
    double delta = sweep / n;
    // The handle length, as a multiple of the derivative, for a piece that turns by delta; a
    // quarter turn gives about 0.5523. The sign follows the sweep, so that the handles point along
    // the direction of travel.
    double k = (4.0 / 3.0) * std::tan(std::fabs(delta) / 4) * (sweep < 0 ? -1.0 : 1.0);
    double sp = std::sin(phi), cp = std::cos(phi);
    auto rot = [&](double u, double v) { return Point{u * cp - v * sp, u * sp + v * cp}; };
    auto E = [&](double th) { return rot(rx * std::cos(th), ry * std::sin(th)); };
    auto D = [&](double th) { return rot(-rx * std::sin(th), ry * std::cos(th)); };
    double theta = start;
    Point p = centre + E(theta);
    for (int i = 0; i < n; ++i) {
        double next = theta + delta;
        Point q = centre + E(next);
        out.cubic_to(p + k * D(theta), q - k * D(next), q);
        theta = next;
        // Reusing the end as the next start makes neighbouring pieces share the same point bit for
        // bit.
        p = q;
    }
}

namespace {

// The control points of the unit circle's n arcs of circle_path: (first control, second control, end) of
// each in turn.
std::vector<Point> unit_circle_arcs(int n, double k) {
    std::vector<Point> out;
    out.reserve(3 * static_cast<std::size_t>(n));
    double delta = 2 * kPi / n;
    for (int i = 1; i <= n; ++i) {
        double th0 = i * delta - delta, th1 = i * delta;
        double s0 = std::sin(th0), c0 = std::cos(th0);
        double s1 = std::sin(th1), c1 = std::cos(th1);
        // The computed sine of a full turn is not exactly 0, so the last end is set to (1, 0) for
        // the circle to meet its start.
        if (i == n) {
            s1 = 0;
            c1 = 1;
        }
        // The tangent at (c, s) is (-s, c): the first control lies k ahead of the start along it,
        // and the second lies k behind the end.
        out.push_back({c0 - k * s0, s0 + k * c0});
        out.push_back({c1 + k * s1, s1 - k * c1});
        out.push_back({c1, s1});
    }
    return out;
}

// The cubic arcs of circle_path in order, as `arc(c1, c2, end)`; the start is c + (rho, 0). The four arcs of
// every circle but the huge ones are scaled from one table.
template <class Arc> void for_each_circle_arc(Point c, double rho, double tol, Arc&& arc) {
    constexpr double kQuarterK = 0.551915024494;
    // Built on the first call and reused afterwards, so usual circles cost no trigonometry.
    static const std::vector<Point> quarters = unit_circle_arcs(4, kQuarterK);
    double q = resolvable_ratio(std::fabs(rho), tol);
    std::vector<Point> more;
    // Below this ratio four arcs serve. Just past it the sixth root is about 4.23, which rounds up
    // to five arcs, made afresh for this call.
    if (!(q < 5099.959200326397)) {
        int n =
            std::clamp(util::saturating_cast<int>(std::ceil(std::pow(1.1163 * q, 1.0 / 6.0))), 4, 1 << 16);
        more = unit_circle_arcs(n, (4.0 / 3.0) * std::tan(kPi / (2 * n)));
    }
    const std::vector<Point>& unit = more.empty() ? quarters : more;
    for (std::size_t i = 0; i + 2 < unit.size(); i += 3)
        arc(c + rho * unit[i], c + rho * unit[i + 1], c + rho * unit[i + 2]);
}

} // namespace

VectorPath circle_path(Point c, double rho, double tol) {
    VectorPath out;
    // The last arc ends at c + rho (1, 0), the point moved to here, so closing has no gap to
    // bridge.
    out.move_to(c + Point{rho, 0});
    for_each_circle_arc(c, rho, tol, [&](Point c1, Point c2, Point end) { out.cubic_to(c1, c2, end); });
    out.close();
    return out;
}

// Runs through the same arcs as circle_path without building a path. `circle_tol` decides how many
// arcs there are, and `tol` how finely each would be flattened.
double circle_piece_demand(Point c, double rho, double circle_tol, double tol) {
    const Point start = c + Point{rho, 0};
    Point current = start;
    double demand = 0;
    for_each_circle_arc(c, rho, circle_tol, [&](Point c1, Point c2, Point end) {
        demand += flatten_piece_demand(Segment::cubic(current, c1, c2, end), tol);
        current = end;
    });
    // The closing line, as for_each_segment gives it.
    if (!(current == start))
        demand += 1;
    return demand;
}

double path_piece_demand(const VectorPath& path, const AffineTransform& t, double tol) {
    double demand = 0;
    Point last_start{}; // in the mapped path, where a subpath that no MoveTo begins starts
    for (const Subpath& sub : subpaths(path)) {
        const Point start = sub.begin == Subpath::Begin::MoveTo ? t.apply(sub.start) : last_start;
        last_start = start;
        Point current = start;
        for (PathElement el : sub.drawing) {
            // The points are mapped before measuring, because the demand depends on the size after
            // the transform: an enlargement by 4 about doubles it for a curve.
            for (int i = 0; i < el.point_count(); ++i)
                el.pts[i] = t.apply(el.pts[i]);
            demand += flatten_piece_demand(drawing_segment(current, el), tol);
            current = el.end();
        }
        if (sub.closed && !(current == start))
            demand += 1;
    }
    return demand;
}

VectorPath ellipse_path(double w, double h, double tol) {
    VectorPath out;
    Point m{w / 2, h / 2};
    double hx = std::fabs(w) / 2, hy = std::fabs(h) / 2;
    double s1 = std::max(hx, hy), s2 = std::min(hx, hy);
    // arc_path gets the longer half-axis first, and a quarter turn stands it upright when the
    // height is greater. For w = 2 and h = 6 the half-axes are 3 and 1, and the path starts near
    // (1, 6).
    double phi = std::fabs(w) >= std::fabs(h) ? 0.0 : kPi / 2;
    out.move_to(m + Point{s1 * std::cos(phi), s1 * std::sin(phi)});
    arc_path(out, m, s1, s2, phi, 0, 2 * kPi, tol);
    return out;
}

VectorPath rounded_rect_path(double x0, double y0, double x1, double y1, double r, double tol) {
    VectorPath out;
    if (r == 0) {
        // Square corners: four straight sides, not four arcs of no size that every writer and reader of
        // the outline would carry along. Five elements, in one allocation.
        out.elements.reserve(5);
        out.move_to({x0, y0});
        out.line_to({x1, y0});
        out.line_to({x1, y1});
        out.line_to({x0, y1});
        out.close();
        return out;
    }
    // Each line ends where the next corner arc begins, since arc_path does not join them itself.
    // The radius is used as given, without being limited to half a side.
    out.move_to({x0, y0 + r});
    arc_path(out, {x0 + r, y0 + r}, r, r, 0, kPi, kPi / 2, tol);
    out.line_to({x1 - r, y0});
    arc_path(out, {x1 - r, y0 + r}, r, r, 0, 3 * kPi / 2, kPi / 2, tol);
    out.line_to({x1, y1 - r});
    arc_path(out, {x1 - r, y1 - r}, r, r, 0, 0, kPi / 2, tol);
    out.line_to({x0 + r, y1});
    arc_path(out, {x0 + r, y1 - r}, r, r, 0, kPi / 2, kPi / 2, tol);
    // Closing draws the left side, from the end of the last arc to the start.
    out.close();
    return out;
}

namespace {

// The conversion proper, for radii that are not degenerate.
CenterArc center_arc(Point P, Point Q, double rx, double ry, double phi, bool large_arc, bool sweep_flag) {
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    double reduced = std::fmod(phi, 2 * kPi);
    double sp = std::sin(reduced), cp = std::cos(reduced);
    double hx = (P.x - Q.x) / 2, hy = (P.y - Q.y) / 2;
    // Half the chord, turned by -phi into the ellipse's own axes; the start is (x1, y1) and the
    // end (-x1, -y1) about the chord's midpoint.
    double x1 = cp * hx + sp * hy;
    double y1 = -sp * hx + cp * hy;
    double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // Radii too small to span the chord are enlarged until the ellipse just fits, with its centre
    // at the midpoint. Two radii of 1 and points 4 apart give lambda = 4, so both radii become 2.
    if (lambda > 1) {
        double k = std::sqrt(lambda);
        rx *= k;
        ry *= k;
    }
    double rx2 = rx * rx, ry2 = ry * ry;
    double num = rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1;
    double den = rx2 * y1 * y1 + ry2 * x1 * x1;
    // After that enlargement num should be 0 and may round to slightly below it; the absolute
    // value keeps the root real.
    double coef = std::sqrt(std::fabs(num / den));
    // Two ellipses pass through both points, on opposite sides of the chord, and the flags choose
    // between their centres.
    if (large_arc == sweep_flag)
        coef = -coef;
    double cxp = coef * rx * y1 / ry;
    double cyp = -coef * ry * x1 / rx;
    Point centre{cp * cxp - sp * cyp + (P.x + Q.x) / 2, sp * cxp + cp * cyp + (P.y + Q.y) / 2};
    double start = std::atan2((y1 - cyp) / ry, (x1 - cxp) / rx);
    double end = std::atan2((-y1 - cyp) / ry, (-x1 - cxp) / rx);
    // Leaves less than one full turn, and a turn is then added or taken away so that the sign
    // agrees with sweep_flag: a difference of -π/2 with the flag set becomes 3π/2.
    double sweep = std::fmod(end - start, 2 * kPi);
    if (sweep_flag && sweep < 0)
        sweep += 2 * kPi;
    else if (!sweep_flag && sweep > 0)
        sweep -= 2 * kPi;
    return CenterArc{centre, rx, ry, start, sweep, phi};
}

bool is_finite_arc(const CenterArc& a) {
    return std::isfinite(a.centre.x) && std::isfinite(a.centre.y) && std::isfinite(a.rx) &&
           std::isfinite(a.ry) && std::isfinite(a.start) && std::isfinite(a.sweep);
}

} // namespace

std::optional<CenterArc> endpoint_arc_to_center(Point P, Point Q, double rx, double ry, double phi,
                                                bool large_arc, bool sweep_flag) {
    // Near-zero radii and coinciding end points define no arc, so the caller gets nullopt and
    // decides what to draw.
    if (std::fabs(rx) <= 1e-5 || std::fabs(ry) <= 1e-5 || (P.x == Q.x && P.y == Q.y))
        return std::nullopt;
    CenterArc arc = center_arc(P, Q, rx, ry, phi, large_arc, sweep_flag);
    if (is_finite_arc(arc))
        return arc;
    // The squares of very large radii or distances overflow. The conversion commutes with scaling, and a
    // power of two scales exactly, so the arc is found at a scale near 1 and carried back.
    double size = std::fmax(
        std::fmax(std::fabs(rx), std::fabs(ry)),
        std::fmax(std::fmax(std::fabs(P.x), std::fabs(P.y)), std::fmax(std::fabs(Q.x), std::fabs(Q.y))));
    // Scaling cannot mend an input that is itself not finite, so the arc goes back as computed and
    // may hold non-finite numbers.
    if (!std::isfinite(size) || !std::isfinite(phi))
        return arc;
    int exponent = 0;
    // frexp gives a fraction in [0.5, 1) and an exponent, so multiplying by `down` brings the
    // largest magnitude below 1: a size of 3 has exponent 2 and becomes 0.75. The angles do not
    // depend on scale, so only the centre and the radii are carried back.
    std::frexp(size, &exponent);
    double down = std::ldexp(1.0, -exponent), up = std::ldexp(1.0, exponent);
    CenterArc scaled = center_arc(down * P, down * Q, down * rx, down * ry, phi, large_arc, sweep_flag);
    scaled.centre = up * scaled.centre;
    scaled.rx *= up;
    scaled.ry *= up;
    return scaled;
}

} // namespace quivane::core
