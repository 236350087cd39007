#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "core/geometry/curve.hpp"
#include "core/geometry/geometry_work.hpp"
#include "geometry/geometry_test_util.hpp"

namespace quivane::core {
namespace {

using testing::kPi;

int cubic_count(const VectorPath& p) {
    int n = 0;
    for (const PathElement& e : p.elements)
        n += e.verb == PathVerb::CubicTo;
    return n;
}

// Largest distance from the circle over many points of every segment.
double circle_deviation(const VectorPath& p, Point c, double r) {
    double worst = 0;
    for_each_segment(p, [&](const Segment& s, int) {
        for (int i = 0; i <= 64; ++i)
            worst = std::max(worst, std::fabs(distance(segment_point(s, i / 64.0), c) - r));
    });
    return worst;
}

TEST(CirclePath, SegmentCountsAndHandles) {
    VectorPath small = circle_path({0, 0}, 0.5, 1e-4);
    EXPECT_EQ(cubic_count(small), 4);
    EXPECT_NEAR(small.elements[1].pts[0].y, 0.5 * 0.551915024494, 1e-15);
    EXPECT_EQ(cubic_count(circle_path({0, 0}, 0.6, 1e-4)), 5);
    VectorPath big = circle_path({3, 4}, 10, 1e-4);
    EXPECT_EQ(big.elements.front(), PathElement::move_to({13, 4}));
    EXPECT_EQ(big.elements[big.size() - 2].end(), (Point{13, 4})); // ends exactly on its start
    EXPECT_EQ(big.elements.back().verb, PathVerb::ClosePath);
    EXPECT_LT(circle_deviation(big, {3, 4}, 10), 1e-4);
}

TEST(CirclePath, ArcLengthAndHalfwayParameter) {
    const double r = 7;
    VectorPath c = circle_path({0, 0}, r, 1e-8);
    EXPECT_NEAR(path_length(c, 1e-9), 2 * kPi * r, 1e-6);

    // Walk to half the length and check the point lies opposite the start.
    std::vector<Segment> segs;
    for_each_segment(c, [&](const Segment& s, int) { segs.push_back(s); });
    double half = path_length(c, 1e-10) / 2, acc = 0;
    Point at{};
    for (const Segment& s : segs) {
        double l = segment_arc_length(s, 1e-10);
        if (acc + l >= half) {
            at = segment_point(s, segment_param_at_length(s, half - acc, 1e-10));
            break;
        }
        acc += l;
    }
    EXPECT_NEAR(at.x, -r, 1e-6);
    EXPECT_NEAR(at.y, 0, 1e-6);
}

TEST(ArcPath, SegmentCountFollowsRadiusAndSweep) {
    VectorPath half;
    half.move_to({20, 10});
    arc_path(half, {10, 10}, 10, 10, 0, 0, kPi, 1e-4);
    EXPECT_EQ(cubic_count(half), 4);
    EXPECT_NEAR(half.elements.back().end().x, 0, 1e-12);
    EXPECT_LT(circle_deviation(half, {10, 10}, 10), 1e-4);

    VectorPath none;
    arc_path(none, {0, 0}, 5, 5, 0, 1, 0, 1e-4);
    EXPECT_TRUE(none.empty());

    // A negative sweep runs backwards: from angle 0 through -pi/2 (upwards on the page).
    VectorPath back;
    back.move_to({1, 0});
    arc_path(back, {0, 0}, 1, 1, 0, 0, -kPi / 2, 1e-4);
    Point mid = segment_point(
        Segment::cubic({1, 0}, back.elements[1].pts[0], back.elements[1].pts[1], back.elements[1].pts[2]),
        0.5);
    EXPECT_LT(mid.y, 0);
    EXPECT_NEAR(back.elements.back().end().y, -1, 1e-12);
}

// An arc of no radius is its centre, once per piece. A centre of -0 keeps the sign the offsets give it, and
// an angle that is not a number spoils every point as before.
TEST(ArcPath, NoRadiusStaysAtTheCentre) {
    VectorPath corner;
    corner.move_to({2, 0});
    arc_path(corner, {2, 1}, 0, 0, 0, 3 * kPi / 2, kPi / 2, 1e-4);
    ASSERT_EQ(cubic_count(corner), 1);
    for (const Point& p : corner.elements[1].pts)
        EXPECT_EQ(p, (Point{2, 1}));

    VectorPath negative_zero;
    arc_path(negative_zero, {-0.0, 5}, 0, 0, 0, kPi, kPi / 2, 1e-4);
    ASSERT_EQ(cubic_count(negative_zero), 1);
    EXPECT_FALSE(std::signbit(negative_zero.elements[0].pts[2].x)); // -0 + 0 * cos(3 pi / 2)
    EXPECT_EQ(negative_zero.elements[0].pts[2].y, 5);

    VectorPath spoiled;
    arc_path(spoiled, {1, 1}, 0, 0, NAN, 0, kPi / 2, 1e-4);
    ASSERT_EQ(cubic_count(spoiled), 1);
    EXPECT_TRUE(std::isnan(spoiled.elements[0].pts[2].x));
}

TEST(ArcPath, HugeSweepsAndRadiiStayBounded) {
    VectorPath p;
    arc_path(p, {0, 0}, 1, 1, 0, 0, 1e300, 1e-4);
    EXPECT_LT(p.size(), 100u);
    VectorPath r;
    arc_path(r, {0, 0}, 1, 1, 0, 0, NAN, 1e-4);
    EXPECT_TRUE(r.empty());
    // A tolerance finer than the spacing of doubles at the radius asks for nothing more: past a radius of
    // 2^52 tolerances, a turn takes 414 pieces whatever the radius (a radius of 1e300 once took 65536 pieces
    // of 300-digit numbers per half turn).
    for (double radius : {0x1p52 * 1e-4, 1e20, 1e300, 1e308}) {
        VectorPath q;
        arc_path(q, {0, 0}, radius, radius, 0, 0, kPi, 1e-4);
        EXPECT_EQ(q.size(), 207u) << radius;
        EXPECT_EQ(circle_path({0, 0}, radius, 1e-4).size(), 416u) << radius; // a move, 414 pieces, a close
    }
    EXPECT_EQ(ellipse_path(8, 1e300 * 25.4, 1e-4).size(), 415u); // a move and 414 pieces
    VectorPath below;
    arc_path(below, {0, 0}, 1e10, 1e10, 0, 0, kPi, 1e-4);
    EXPECT_EQ(static_cast<double>(below.size()), std::ceil(std::pow(1.1163 * 1e14, 1.0 / 6.0) / 2));
}

TEST(EllipsePath, StartsOnTheLongerAxis) {
    VectorPath wide = ellipse_path(10, 4, 1e-4);
    EXPECT_EQ(wide.elements.front(), PathElement::move_to({10, 2}));
    VectorPath tall = ellipse_path(4, 10, 1e-4);
    EXPECT_NEAR(tall.elements.front().pts[0].x, 2, 1e-12);
    EXPECT_NEAR(tall.elements.front().pts[0].y, 10, 1e-12);
    EXPECT_GE(cubic_count(tall), 4);
    EXPECT_NEAR(testing::region_area(wide), kPi * 5 * 2, 1e-3);
}

TEST(SegmentBounds, IncludeCurveExtrema) {
    Rect r = segment_bounds(Segment::cubic({0, 0}, {0, 10}, {10, 10}, {10, 0}));
    EXPECT_NEAR(r.y1, 7.5, 1e-12);
    EXPECT_EQ(r.x0, 0);
    EXPECT_EQ(r.x1, 10);
    Rect q = segment_bounds(Segment::quad({0, 0}, {5, -10}, {10, 0}));
    EXPECT_NEAR(q.y0, -5, 1e-12);
    auto b = path_bounds(circle_path({1, 2}, 3, 1e-4));
    ASSERT_TRUE(b);
    EXPECT_NEAR(b->x0, -2, 1e-4);
    EXPECT_NEAR(b->y1, 5, 1e-4);
    EXPECT_FALSE(path_bounds(VectorPath{}));
}

TEST(SegmentArcLength, LinesQuadsAndCubics) {
    EXPECT_DOUBLE_EQ(segment_arc_length(Segment::line({0, 0}, {3, 4})), 5);
    // A straight quadratic and a folded-back one (control point beyond the end).
    EXPECT_NEAR(segment_arc_length(Segment::quad({0, 0}, {1, 0}, {2, 0})), 2, 1e-12);
    EXPECT_NEAR(segment_arc_length(Segment::quad({0, 0}, {2, 0}, {1, 0})), 5.0 / 3.0,
                1e-9); // out to 4/3 and back to 1
    // Parabola y = x^2 from 0 to 1: length sqrt(5)/2 + asinh(2)/4.
    double want = std::sqrt(5.0) / 2 + std::asinh(2.0) / 4;
    EXPECT_NEAR(segment_arc_length(Segment::quad({0, 0}, {0.5, 0}, {1, 1})), want, 1e-12);
    // The same parabola raised to a cubic.
    EXPECT_NEAR(segment_arc_length(Segment::cubic({0, 0}, {1.0 / 3, 0}, {2.0 / 3, 1.0 / 3}, {1, 1}), 1e-10),
                want, 1e-9);
    Segment s = Segment::cubic({0, 0}, {1.0 / 3, 0}, {2.0 / 3, 1.0 / 3}, {1, 1});
    double t = segment_param_at_length(s, want / 3, 1e-10);
    EXPECT_NEAR(segment_arc_length(segment_subrange(s, 0, t), 1e-11), want / 3, 1e-9);
    EXPECT_EQ(segment_param_at_length(s, -1), 0);
    EXPECT_EQ(segment_param_at_length(s, 100), 1);
}

TEST(SegmentSubrange, MatchesTheOriginalCurve) {
    Segment s = Segment::cubic({0, 0}, {2, 5}, {6, -3}, {8, 1});
    Segment part = segment_subrange(s, 0.25, 0.75);
    for (double u : {0.0, 0.3, 0.5, 1.0}) {
        Point a = segment_point(part, u), b = segment_point(s, 0.25 + 0.5 * u);
        EXPECT_NEAR(a.x, b.x, 1e-12);
        EXPECT_NEAR(a.y, b.y, 1e-12);
    }
    Segment rev = segment_subrange(s, 1, 0);
    EXPECT_EQ(rev.p[0], s.p[3]);
    EXPECT_EQ(rev.p[3], s.p[0]);
}

TEST(SignedArea, IsExactForCurvesAndSignedByTurn) {
    VectorPath square;
    square.move_to({0, 0});
    square.line_to({2, 0});
    square.line_to({2, 2});
    square.line_to({0, 2});
    EXPECT_DOUBLE_EQ(path_signed_area(square), 4); // open subpath counted closed
    VectorPath circle = circle_path({0, 0}, 1, 1e-9);
    EXPECT_NEAR(path_signed_area(circle), kPi, 1e-8);
    EXPECT_NEAR(path_signed_area(map_path(AffineTransform::scale(1, -1), circle)), -kPi, 1e-8);
}

TEST(WindingNumber, CountsTurnsOfCurvedAndNestedContours) {
    VectorPath p = circle_path({0, 0}, 5, 1e-4);
    EXPECT_EQ(winding_number(p, {0, 0}), 1);
    EXPECT_EQ(winding_number(p, {4.99, 0.1}), 1);
    EXPECT_EQ(winding_number(p, {5.01, 0}), 0);
    p.append(circle_path({0, 0}, 2, 1e-4));
    EXPECT_EQ(winding_number(p, {0, 0}), 2);
    EXPECT_EQ(winding_number(p, {3, 0}), 1);
    EXPECT_EQ(winding_number(map_path(AffineTransform::scale(-1, 1), p), {0, 0}), -2);
}

TEST(LineIntersections, FindCrossingsTouchesAndOverlaps) {
    auto hits =
        segment_line_intersections(Segment::cubic({0, 0}, {0, 10}, {10, 10}, {10, 0}), {-1, 5}, {11, 5});
    ASSERT_EQ(hits.size(), 2u);
    for (const LineHit& h : hits) {
        Point p = segment_point(Segment::cubic({0, 0}, {0, 10}, {10, 10}, {10, 0}), h.t);
        EXPECT_NEAR(p.y, 5, 1e-9);
        EXPECT_NEAR(-1 + 12 * h.u, p.x, 1e-9);
    }
    // Tangent touch at the top of the arch (y = 7.5 at t = 0.5).
    auto touch =
        segment_line_intersections(Segment::cubic({0, 0}, {0, 10}, {10, 10}, {10, 0}), {0, 7.5}, {10, 7.5});
    ASSERT_EQ(touch.size(), 1u);
    EXPECT_NEAR(touch[0].t, 0.5, 1e-6);
    // The line stops short of the curve.
    EXPECT_TRUE(
        segment_line_intersections(Segment::quad({0, 0}, {5, 10}, {10, 0}), {-5, 1}, {-1, 1}).empty());
    // Crossing lines and collinear overlaps.
    auto x = segment_line_intersections(Segment::line({0, 0}, {4, 4}), {0, 4}, {4, 0});
    ASSERT_EQ(x.size(), 1u);
    EXPECT_NEAR(x[0].t, 0.5, 1e-15);
    EXPECT_NEAR(x[0].u, 0.5, 1e-15);
    auto overlap = segment_line_intersections(Segment::line({0, 0}, {4, 0}), {2, 0}, {6, 0});
    ASSERT_EQ(overlap.size(), 2u);
    EXPECT_NEAR(overlap[0].t, 0.5, 1e-15);
    EXPECT_NEAR(overlap[1].t, 1, 1e-15);
    EXPECT_TRUE(segment_line_intersections(Segment::line({0, 0}, {4, 0}), {0, 1}, {4, 1}).empty());
}

TEST(FlattenPath, StaysWithinTheTolerance) {
    for (double tol : {1e-2, 1e-4}) {
        auto lines = flatten_path(circle_path({0, 0}, 10, 1e-6), tol);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].closed);
        const auto& pts = lines[0].points;
        EXPECT_NE(pts.front(), pts.back());
        for (std::size_t i = 0; i < pts.size(); ++i) {
            Point a = pts[i], b = pts[(i + 1) % pts.size()];
            EXPECT_NEAR(length(a), 10, 1e-6);
            EXPECT_LE(10 - length(0.5 * (a + b)), tol * 1.0001); // chord sagitta
        }
    }
    VectorPath lone;
    lone.move_to({1, 1});
    lone.move_to({2, 2});
    lone.line_to({3, 3});
    auto parts = flatten_path(lone, 1e-4);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].points.size(), 1u);
    EXPECT_FALSE(parts[1].closed);
}

TEST(EndpointArcToCenter, HalfCirclesAndEnlargedRadii) {
    auto up = endpoint_arc_to_center({0, 0}, {10, 0}, 5, 5, 0, false, true);
    ASSERT_TRUE(up);
    EXPECT_NEAR(up->centre.x, 5, 1e-12);
    EXPECT_NEAR(up->centre.y, 0, 1e-12);
    EXPECT_NEAR(std::fabs(up->start), kPi, 1e-12);
    EXPECT_NEAR(up->sweep, kPi, 1e-12);
    auto down = endpoint_arc_to_center({0, 0}, {10, 0}, 5, 5, 0, false, false);
    ASSERT_TRUE(down);
    EXPECT_NEAR(down->sweep, -kPi, 1e-12);
    auto small = endpoint_arc_to_center({0, 0}, {10, 0}, 1, 1, 0, false, true);
    ASSERT_TRUE(small);
    EXPECT_NEAR(small->rx, 5, 1e-12);
    EXPECT_NEAR(small->ry, 5, 1e-12);
    EXPECT_FALSE(endpoint_arc_to_center({1, 1}, {1, 1}, 5, 5, 0, false, true));
    EXPECT_FALSE(endpoint_arc_to_center({0, 0}, {1, 1}, 1e-6, 5, 0, false, true));
    // The quarter arc from (10, 0) to (0, 10) about the origin, short way, clockwise on the page.
    auto quarter = endpoint_arc_to_center({10, 0}, {0, 10}, 10, 10, 0, false, true);
    ASSERT_TRUE(quarter);
    EXPECT_NEAR(quarter->centre.x, 0, 1e-9);
    EXPECT_NEAR(quarter->centre.y, 0, 1e-9);
    EXPECT_NEAR(quarter->sweep, kPi / 2, 1e-12);
    auto large = endpoint_arc_to_center({10, 0}, {0, 10}, 10, 10, 0, true, true);
    ASSERT_TRUE(large);
    EXPECT_NEAR(large->centre.x, 10, 1e-9);
    EXPECT_NEAR(large->centre.y, 10, 1e-9);
    EXPECT_NEAR(large->sweep, 3 * kPi / 2, 1e-12);
}

} // namespace
} // namespace quivane::core

namespace quivane::core {
namespace {

// Radii and distances whose squares overflow give the same arc as their scaled-down copy, scaled up.
TEST(EndpointArcToCenter, HugeRadiiAndDistancesScaleExactly) {
    struct Case {
        Point from, to;
        double rx, ry, rotation;
        bool large, sweep;
    };
    const double k = std::ldexp(1.0, 900); // squares of 2^900 overflow; the scaled copy is exact
    for (const Case& c :
         {Case{{0, 0}, {10, 0}, 5, 5, 0, false, true}, Case{{0, 0}, {4, 10}, 30, 5, 0.3, true, false},
          Case{{-3, 2}, {7, -1}, 1, 2, 1, false, false}}) {
        auto small = endpoint_arc_to_center(c.from, c.to, c.rx, c.ry, c.rotation, c.large, c.sweep);
        auto huge =
            endpoint_arc_to_center(k * c.from, k * c.to, k * c.rx, k * c.ry, c.rotation, c.large, c.sweep);
        ASSERT_TRUE(small && huge);
        EXPECT_EQ(huge->centre, k * small->centre);
        EXPECT_EQ(huge->rx, k * small->rx);
        EXPECT_EQ(huge->ry, k * small->ry);
        EXPECT_EQ(huge->start, small->start);
        EXPECT_EQ(huge->sweep, small->sweep);
    }
}

TEST(FlattenPieceDemand, IsTheUnboundedPieceCount) {
    Segment ordinary = Segment::cubic({0, 0}, {10, 0}, {10, 10}, {0, 10});
    EXPECT_EQ(flatten_piece_demand(ordinary, 1e-4), flatten_piece_count(ordinary, 1e-4));
    Segment huge = Segment::cubic({0, 0}, {1e12, 0}, {1e12, 1e12}, {0, 1e12});
    EXPECT_GT(flatten_piece_demand(huge, 1e-4), 1e7);
    EXPECT_EQ(flatten_piece_count(huge, 1e-4), 1 << 17);
    EXPECT_EQ(flatten_piece_demand(Segment::line({0, 0}, {1e300, 0}), 1e-4), 1);
    // Second differences past the range of doubles are still counted.
    Segment far = Segment::cubic({0, 0}, {1e308, 0}, {-1e308, 1}, {0, 1});
    EXPECT_TRUE(std::isfinite(flatten_piece_demand(far, 1e-4)));
    EXPECT_GT(flatten_piece_demand(far, 1e-4), 1e150);
}

// The curves of one path together flatten into about kMaxFlattenPieces points at most, the tolerance
// growing to fit; a path that needs fewer keeps its tolerance and its points.
TEST(FlattenPath, HugeCurvesStayWithinThePieceBudget) {
    auto points = [](const std::vector<Polyline>& lines) {
        std::size_t n = 0;
        for (const Polyline& line : lines)
            n += line.points.size();
        return n;
    };
    for (double height : {1e9, 1e300 * 25.4, 1e308}) {
        const VectorPath ellipse = ellipse_path(8, height, 1e-4);
        EXPECT_LE(points(flatten_path(ellipse, 1e-4)),
                  static_cast<std::size_t>(kMaxFlattenPieces) + ellipse.size())
            << height;
    }
    VectorPath cubic;
    cubic.move_to({0, 0});
    cubic.cubic_to({1e12, 0}, {-1e12, 1e12}, {0, 1});
    EXPECT_LE(points(flatten_path(cubic, 1e-4)), static_cast<std::size_t>(kMaxFlattenPieces) + 2);
    const VectorPath ordinary = ellipse_path(80, 40, 1e-4);
    std::size_t expected = 1;
    for_each_segment(ordinary, [&](const Segment& s, int) { expected += flatten_piece_count(s, 1e-4); });
    EXPECT_EQ(points(flatten_path(ordinary, 1e-4)), expected);
}

// A length is measured to a fraction of itself at the finest, in a bounded number of halvings: an end at
// 1e200 once halved 24 levels deep, three seconds per measure.
TEST(SegmentArcLength, ExtremeCurvesTakeBoundedWork) {
    // Each halving measures two halves, and each of the two halves it leaves may measure its own.
    const std::uint64_t most = 4u * kMaxLengthSubdivisions + 3;
    const std::uint64_t start = geometry_work();
    (void)segment_arc_length(Segment::cubic({0, 0}, {1e12, 0}, {40, 60}, {1e308, 30}), 1e-7);
    EXPECT_LE(geometry_work() - start, most);
    for (double end : {1e200, -1e250}) {
        const Segment s = Segment::cubic({0, 0}, {1e12, 0}, {40, 60}, {end, 30});
        const std::uint64_t before = geometry_work();
        const double length = segment_arc_length(s, 1e-7);
        EXPECT_LE(geometry_work() - before, most) << end;
        EXPECT_GE(length, std::fabs(end) * (1 - 1e-9)) << end;
        EXPECT_TRUE(std::isfinite(length)) << end;
        const double half = segment_param_at_length(s, length / 2, 1e-7);
        EXPECT_GT(half, 0) << end;
        EXPECT_LT(half, 1) << end;
    }
}

} // namespace
} // namespace quivane::core

namespace quivane::core {
namespace {

// The count that budgets are weighed with is the count that arc_path draws, up to its bound.
TEST(ArcPieceDemand, CountsWhatArcPathDraws) {
    struct Case {
        double r, sweep;
    };
    for (const Case& c : {Case{10, kPi}, Case{0.5, 2 * kPi}, Case{1e6, -kPi / 3}, Case{10, 1e300},
                          Case{1e20, kPi}, Case{5, 0}}) {
        VectorPath p;
        arc_path(p, {0, 0}, c.r, c.r, 0, 0, c.sweep, 1e-4);
        double demand = arc_piece_demand(c.r, c.r, c.sweep, 1e-4);
        EXPECT_EQ(static_cast<double>(p.size()), std::fmin(demand, kMaxArcPieces)) << c.r << " " << c.sweep;
    }
    EXPECT_EQ(arc_piece_demand(1e300, 1e300, kPi, 1e-4), 207);
    EXPECT_EQ(arc_piece_demand(1, 1, NAN, 1e-4), 0);
}

// A rectangle with square corners is four straight sides from its top left corner, with no corner curves
// of no size; a corner radius keeps its arcs.
TEST(RoundedRectPath, SquareCornersAreStraightSides) {
    const VectorPath rect = rounded_rect_path(0, 0, 2, 1, 0, 1e-4);
    const PathVerb verbs[] = {PathVerb::MoveTo, PathVerb::LineTo, PathVerb::LineTo, PathVerb::LineTo,
                              PathVerb::ClosePath};
    const Point corners[] = {{0, 0}, {2, 0}, {2, 1}, {0, 1}};
    ASSERT_EQ(rect.elements.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rect.elements[i].verb, verbs[i]) << i;
        if (i < 4) {
            EXPECT_EQ(rect.elements[i].end(), corners[i]) << i;
        }
    }
    EXPECT_EQ(cubic_count(rounded_rect_path(0, 0, 2, 1, 0.25, 1e-4)), 4);
}

// The demands summed without building a path are those of the built path, bit for bit (NaN for NaN), at
// radii and scales from tiny to past the range where circles take more than four arcs.
TEST(Curve, PieceDemandsWithoutThePathMatchTheBuiltPath) {
    auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    auto built = [](const VectorPath& p, double tol) {
        double sum = 0;
        for_each_segment(p, [&](const Segment& s, int) { sum += flatten_piece_demand(s, tol); });
        return sum;
    };
    struct CircleCase {
        Point centre;
        double radius, circle_tol, tol;
    };
    const CircleCase circles[] = {
        {{0, 0}, 0.5, 1e-4, 1e-4},       {{0, 0}, 0.2, 1e-4, 1e-4},      {{3, -4}, 7.25, 1e-4, 1e-4},
        {{0, 0}, 0.5099, 1e-4, 1e-4},    {{0, 0}, 0.51, 1e-4, 1e-4},     {{0, 0}, 1e3, 1e-4, 1e-4},
        {{0, 0}, 2.5, 1e-6, 1e-4},       {{0, 0}, 1e300, 1e-4, 1e-4},    {{0, 0}, -3, 1e-4, 1e-4},
        {{0, 0}, 0, 1e-4, 1e-4},         {{1, 1}, INFINITY, 1e-4, 1e-4}, {{0, 0}, NAN, 1e-4, 1e-4},
        {{1e308, 0}, 1e308, 1e-4, 1e-4}, {{0, 0}, 4, 0, 1e-4},
    };
    for (const CircleCase& c : circles) {
        const double want = built(circle_path(c.centre, c.radius, c.circle_tol), c.tol);
        const double got = circle_piece_demand(c.centre, c.radius, c.circle_tol, c.tol);
        EXPECT_TRUE(same(got, want)) << c.radius << " at " << c.circle_tol << ": " << got << " vs " << want;
    }

    VectorPath triangle;
    triangle.move_to({0, 0});
    triangle.line_to({-3, -1});
    triangle.line_to({-3, 1});
    triangle.close();
    VectorPath curves = circle_path({0, 0}, 2, 1e-4);
    curves.move_to({5, 5});
    curves.quad_to({6, 8}, {7, 5});
    curves.close();
    curves.line_to({9, 9}); // drawing on from the closed subpath's start
    VectorPath before_move;
    before_move.line_to({1, 1});
    before_move.close();
    before_move.cubic_to({1, 2}, {2, 2}, {3, 0});
    const VectorPath paths[] = {triangle, curves, before_move};
    const AffineTransform transforms[] = {
        AffineTransform::identity(),          AffineTransform::scale(250, 250),
        AffineTransform::scale(0, 0),         AffineTransform::rotate(0.3),
        AffineTransform{2, 1, -1, 3, 5, -7},  AffineTransform::scale(NAN, NAN),
        AffineTransform::scale(1e300, 1e300),
    };
    for (std::size_t i = 0; i < std::size(paths); ++i)
        for (const AffineTransform& t : transforms) {
            const double want = built(map_path(t, paths[i]), 1e-4);
            const double got = path_piece_demand(paths[i], t, 1e-4);
            EXPECT_TRUE(same(got, want))
                << "path " << i << " scaled by " << t.a << ": " << got << " vs " << want;
        }
}

} // namespace
} // namespace quivane::core
