#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/geometry_test_util.hpp"

#include "core/geometry/query_segment.hpp"

namespace quivane::core::testing {
namespace {

const AffineTransform kIdentity{};

struct RootCase {
    std::vector<double> coefficients;
    std::vector<double> roots;
};

TEST(QueryRoots, UnitIntervalTable) {
    const RootCase cases[] = {
        {{-0.5, 1}, {0.5}},                      // a plain linear root
        {{1e-13, 1}, {0}},                       // just below 0: clamped
        {{-1.0000000000005, 1}, {1}},            // just above 1: clamped
        {{-1.000000000002, 1}, {}},              // too far above 1
        {{0.25, -1, 1}, {0.5}},                  // double root found at a breakpoint, once
        {{-5e-16, 1e-15}, {0.5}},                // divided by the largest coefficient before the 1e-14 rule
        {{0, 0, 0}, {}},                         // the zero polynomial
        {{}, {}},                                // no coefficients
        {{5}, {}},                               // a constant
        {{-0.06, 0.56, -1.5, 1}, {0.2, 0.3, 1}}, // (t - 0.2)(t - 0.3)(t - 1)
        {{1, 0, 1}, {}},                         // no real root
    };
    for (const RootCase& c : cases) {
        std::vector<double> roots = polynomial_roots_unit_interval(c.coefficients);
        ASSERT_EQ(roots.size(), c.roots.size()) << "coefficients " << c.coefficients.size();
        for (std::size_t i = 0; i < roots.size(); ++i)
            EXPECT_NEAR(roots[i], c.roots[i], 1e-12);
    }
}

TEST(QueryRoots, ManyRootsAndLongPolynomials) {
    // (t - 0.1)(t - 0.2)...(t - 0.9): nine roots, more coefficients than the solver keeps on the stack.
    std::vector<double> k{1};
    for (int r = 1; r <= 9; ++r) {
        std::vector<double> next(k.size() + 1, 0.0);
        for (std::size_t i = 0; i < k.size(); ++i) {
            next[i] -= 0.1 * r * k[i];
            next[i + 1] += k[i];
        }
        k = next;
    }
    std::vector<double> roots = polynomial_roots_unit_interval(k);
    ASSERT_EQ(roots.size(), 9u);
    for (int r = 1; r <= 9; ++r)
        EXPECT_NEAR(roots[r - 1], 0.1 * r, 1e-9);
    // Five roots within the stack-held size.
    std::vector<double> five{1};
    for (double r : {0.05, 0.3, 0.55, 0.8, 0.95}) {
        std::vector<double> next(five.size() + 1, 0.0);
        for (std::size_t i = 0; i < five.size(); ++i) {
            next[i] -= r * five[i];
            next[i + 1] += five[i];
        }
        five = next;
    }
    EXPECT_EQ(polynomial_roots_unit_interval(five).size(), 5u);
}

TEST(QueryRoots, ArcAngleSolutions) {
    // cos θ = 0 over a full turn from 0: θ = π/2 and 3π/2.
    std::vector<double> t = arc_angle_solutions(1, 0, 0, 0, 2 * kPi);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NEAR(t[0], 0.25, 1e-12);
    EXPECT_NEAR(t[1], 0.75, 1e-12);
    // A negative sweep counts from the start backwards.
    t = arc_angle_solutions(1, 0, 0, 0, -kPi);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_NEAR(t[0], 0.5, 1e-12);
    EXPECT_TRUE(arc_angle_solutions(1, 0, 2, 0, 2 * kPi).empty()); // |q| > 1
    EXPECT_TRUE(arc_angle_solutions(1, 0, 0, 0, 0).empty());       // no sweep
}

QuerySegment unit_circle(double start = 0, double sweep = 2 * kPi) {
    return QuerySegment::elliptic(ArcParams{0, 0, 1, 1, start, sweep, 0}, kIdentity);
}

TEST(QuerySegments, PointsAndDerivativesUnderTransforms) {
    AffineTransform shift_scale = compose(AffineTransform::translate(5, 0), AffineTransform::scale(2, 2));
    QuerySegment line = QuerySegment::line({0, 0}, {3, 4}, shift_scale);
    Point mid = segment_point(line, 0.5);
    EXPECT_DOUBLE_EQ(mid.x, 8);
    EXPECT_DOUBLE_EQ(mid.y, 4);
    Point d = segment_derivative(line, 0.3);
    EXPECT_DOUBLE_EQ(d.x, 6); // the translation does not move directions
    EXPECT_DOUBLE_EQ(d.y, 8);

    // The ellipse's point at a quarter turn lies below its centre on the y-down page.
    QuerySegment ellipse = QuerySegment::elliptic(ArcParams{15, 5, 15, 5, 0, 2 * kPi, 0}, kIdentity);
    EXPECT_NEAR(segment_point(ellipse, 0).x, 30, 1e-12);
    EXPECT_NEAR(segment_point(ellipse, 0.25).x, 15, 1e-12);
    EXPECT_NEAR(segment_point(ellipse, 0.25).y, 10, 1e-12);

    // Power basis and control points of a cubic.
    QuerySegment cubic = QuerySegment::cubic({0, 0}, {1, 1}, {2, -1}, {3, 0}, kIdentity);
    std::vector<Point> basis = segment_power_basis(cubic);
    ASSERT_EQ(basis.size(), 4u);
    for (double t : {0.0, 0.37, 1.0}) {
        Point p = segment_point(cubic, t);
        Point q = basis[0] + t * basis[1] + t * t * basis[2] + t * t * t * basis[3];
        EXPECT_NEAR(p.x, q.x, 1e-12);
        EXPECT_NEAR(p.y, q.y, 1e-12);
    }
    EXPECT_EQ(segment_control_points(cubic).size(), 2u);
    EXPECT_TRUE(segment_control_points(line).empty());
    EXPECT_TRUE(segment_control_points(ellipse).empty());
}

TEST(QuerySegments, ExtremaBoundsAndInflections) {
    // A quarter arc has its extreme points at its ends, which are not interior.
    QuerySegment quarter = unit_circle(0, kPi / 2);
    EXPECT_TRUE(segment_axis_extrema(quarter, 0).empty());
    EXPECT_TRUE(segment_axis_extrema(quarter, 1).empty());
    Rect b = segment_bounds(quarter);
    EXPECT_NEAR(b.x0, 0, 1e-12);
    EXPECT_NEAR(b.y1, 1, 1e-12);

    // A full circle: x turns only at t = 0.5 in the interior.
    std::vector<double> x = segment_axis_extrema(unit_circle(), 0);
    ASSERT_EQ(x.size(), 1u);
    EXPECT_NEAR(x[0], 0.5, 1e-12);
    Rect full = segment_bounds(unit_circle());
    EXPECT_NEAR(full.x0, -1, 1e-12);
    EXPECT_NEAR(full.y0, -1, 1e-12);
    EXPECT_NEAR(full.y1, 1, 1e-12);

    QuerySegment s = QuerySegment::cubic({0, 0}, {1, 1}, {2, -1}, {3, 0}, kIdentity);
    std::vector<double> inflections = segment_inflections(s);
    ASSERT_EQ(inflections.size(), 1u);
    EXPECT_NEAR(inflections[0], 0.5, 1e-9);
    EXPECT_TRUE(segment_inflections(QuerySegment::cubic({0, 0}, {1, 0}, {2, 0}, {3, 0}, kIdentity)).empty());
    EXPECT_TRUE(segment_inflections(unit_circle()).empty());
}

TEST(QuerySegments, RayHitsAndOverlap) {
    QuerySegment edge = QuerySegment::line({0, 0}, {10, 0}, kIdentity);
    // Along the segment's own line, pointing into it: a continuous overlap.
    EXPECT_TRUE(ray_segment_hits(edge, {-5, 0}, {1, 0}).overlap);
    // Reversed, with the whole segment behind the origin: no hit and no overlap.
    RayHits behind = ray_segment_hits(edge, {-5, 0}, {-1, 0});
    EXPECT_FALSE(behind.overlap);
    EXPECT_TRUE(behind.t.empty());
    // A crossing, and one just behind the origin within the tolerance.
    RayHits cross_hit = ray_segment_hits(edge, {4, -3}, {0, 1});
    ASSERT_EQ(cross_hit.t.size(), 1u);
    EXPECT_NEAR(cross_hit.t[0], 0.4, 1e-12);
    EXPECT_EQ(ray_segment_hits(edge, {4, 0.000001}, {0, 1}).t.size(), 1u);
    // Through a circle's centre: the point on the right is both ends of the full turn (normalising the hits
    // of a path merges them), the left one is half way.
    RayHits circle = ray_segment_hits(unit_circle(), {-3, 0}, {1, 0});
    ASSERT_EQ(circle.t.size(), 3u);
    EXPECT_NEAR(circle.t[0], 0, 1e-12);
    EXPECT_NEAR(circle.t[1], 0.5, 1e-12);
    EXPECT_NEAR(circle.t[2], 1, 1e-12);
}

TEST(QuerySegments, LengthsAndParametersAtLength) {
    QuerySegment line = QuerySegment::line({0, 0}, {3, 4}, kIdentity);
    EXPECT_DOUBLE_EQ(segment_length_to(line, 1), 5);
    EXPECT_NEAR(segment_length_to(line, 0.5), 2.5, 1e-15);
    EXPECT_NEAR(segment_param_at_length(line, 2.5), 0.5, std::ldexp(1.0, -49));
    EXPECT_EQ(segment_param_at_length(line, 0), 0);
    EXPECT_EQ(segment_param_at_length(line, 7), 1);

    EXPECT_NEAR(segment_length_to(unit_circle(), 1), 2 * kPi, 1e-6);
    // An ellipse 3 × 1: its perimeter (Ramanujan's second approximation is good to 1e-7 here), and a quarter
    // of it up to the quarter turn.
    QuerySegment ellipse = QuerySegment::elliptic(ArcParams{0, 0, 3, 1, 0, 2 * kPi, 0}, kIdentity);
    const double perimeter = kPi * 4 * (1 + 0.75 / (10 + std::sqrt(3.25)));
    EXPECT_NEAR(segment_length_to(ellipse, 1), perimeter, 1e-5);
    EXPECT_NEAR(segment_length_to(ellipse, 0.25) * 4, perimeter, 1e-4);
    // Curved cubics measure as the curve kernel measures them.
    for (const QuerySegment& c :
         {QuerySegment::cubic({0, 0}, {0.3, -30}, {0.7, 30}, {1, 0}, kIdentity),
          QuerySegment::cubic({0, 0}, {10, 10}, {-5, 10}, {5, 0}, kIdentity),
          QuerySegment::cubic({0, 0}, {1, 1}, {2, -1}, {3, 0}, AffineTransform::scale(2, 1))}) {
        Segment mapped = Segment::cubic(c.transform.apply(c.p[0]), c.transform.apply(c.p[1]),
                                        c.transform.apply(c.p[2]), c.transform.apply(c.p[3]));
        EXPECT_NEAR(segment_length_to(c, 1), segment_arc_length(mapped, 1e-9), 2e-6);
        EXPECT_NEAR(segment_length_to(c, 0.4), segment_arc_length(segment_subrange(mapped, 0, 0.4), 1e-9),
                    2e-6);
        double t = segment_param_at_length(c, segment_length_to(c, 0.4));
        EXPECT_NEAR(t, 0.4, 1e-9);
    }
    // A cubic along a straight line with even control points measures its chord.
    QuerySegment straight = QuerySegment::cubic({0, 0}, {1, 0}, {2, 0}, {3, 0}, kIdentity);
    EXPECT_NEAR(segment_length_to(straight, 1), 3, 1e-6);
    EXPECT_NEAR(segment_param_at_length(straight, 1.5), 0.5, 1e-6);
}

TEST(QuerySegments, UnitTangentsAtCusps) {
    QuerySegment line = QuerySegment::line({0, 0}, {0, 2}, kIdentity);
    auto t = segment_unit_tangent(line, 0.5, 1);
    ASSERT_TRUE(t);
    EXPECT_DOUBLE_EQ(t->y, 1);
    // A cubic whose first control point sits on its start: the start direction comes from the second
    // derivative.
    QuerySegment cusp = QuerySegment::cubic({0, 0}, {0, 0}, {1, 0}, {1, 1}, kIdentity);
    auto leaving = segment_unit_tangent(cusp, 0, 1);
    ASSERT_TRUE(leaving);
    EXPECT_NEAR(leaving->x, 1, 1e-12);
    EXPECT_FALSE(segment_unit_tangent(QuerySegment::line({1, 1}, {1, 1}, kIdentity), 0.5, 1));
}

TEST(QuerySegments, NearestPoints) {
    // Circle of radius 5: the nearest point to (5, 5) from the centre (0, 0) lies on the diagonal.
    QuerySegment circle = QuerySegment::elliptic(ArcParams{0, 0, 5, 5, 0, 2 * kPi, 0}, kIdentity);
    SegmentNearest found = segment_nearest(circle, {5, 5});
    ASSERT_FALSE(found.continuum);
    ASSERT_EQ(found.candidates.size(), 1u);
    EXPECT_NEAR(found.candidates[0].t, 0.125, 1e-9);
    EXPECT_NEAR(found.candidates[0].distance, std::sqrt(50.0) - 5, 1e-9);
    // From the centre every point is equally near.
    EXPECT_TRUE(segment_nearest(circle, {0, 0}).continuum);
    EXPECT_TRUE(segment_nearest(QuerySegment::line({2, 2}, {2, 2}, kIdentity), {0, 0}).continuum);
    // A line: the foot of the perpendicular; a cubic: the middle of its symmetric hump.
    SegmentNearest foot = segment_nearest(QuerySegment::line({0, 0}, {10, 0}, kIdentity), {3, 4});
    ASSERT_EQ(foot.candidates.size(), 1u);
    EXPECT_NEAR(foot.candidates[0].t, 0.3, 1e-12);
    SegmentNearest hump =
        segment_nearest(QuerySegment::cubic({0, 0}, {0, 4}, {4, 4}, {4, 0}, kIdentity), {2, 10});
    ASSERT_EQ(hump.candidates.size(), 1u);
    EXPECT_NEAR(hump.candidates[0].t, 0.5, 1e-9);
    // An ellipse rotated and mapped: candidates are stationary points of the true distance.
    QuerySegment tilted =
        QuerySegment::elliptic(ArcParams{0, 0, 4, 1, 0.3, 2 * kPi, 0.4}, AffineTransform::translate(1, 2));
    Point probe{7, 5};
    SegmentNearest near = segment_nearest(tilted, probe);
    ASSERT_FALSE(near.candidates.empty());
    for (int i = 0; i <= 2000; ++i)
        EXPECT_GE(distance(segment_point(tilted, i / 2000.0), probe), near.candidates[0].distance - 1e-9);
}

} // namespace
} // namespace quivane::core::testing
