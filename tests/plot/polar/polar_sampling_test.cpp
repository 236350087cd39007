// Polar sampling: arcs, segments, rings and the region outline, compared by structure and by distances to
// the centre, never as path text.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/plot/polar/polar_sampling.hpp"
#include "polar_support.hpp"

using namespace quivane::core;
using namespace quivane::core::polar_testing;

namespace {

TEST(PolarArc, ChordsStayWithinTheToleranceAndEndsAreExact) {
    const ProjectionRecord r = polar_record();
    const std::vector<Point> points = polar_arc_points(r, 10, 0, std::numbers::pi / 2, kTol);
    ASSERT_GE(points.size(), 3u);
    EXPECT_LT(distance(points.front(), {50, 30}), 1e-12);
    EXPECT_LT(distance(points.back(), {40, 20}), 1e-12);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Point mid{(points[i - 1].x + points[i].x) / 2, (points[i - 1].y + points[i].y) / 2};
        EXPECT_LE(10 - distance(mid, r.center), kTol);
    }
}

TEST(PolarArc, PointCountsTable) {
    struct Case {
        const char* name;
        double radius, start, end, tol;
        std::size_t min_points, max_points;
    };
    const Case cases[] = {
        {"tolerance above the radius: two chords a turn", 0.5, 0, 2 * std::numbers::pi, 1, 3, 3},
        {"no sweep still three points", 10, 1, 1, kTol, 3, 3},
        {"NaN radius", std::nan(""), 0, 1, kTol, 3, 3},
        {"huge magnification capped", 1e6, 0, 2 * std::numbers::pi, 1e-12, kMaxPolarSamples + 1,
         kMaxPolarSamples + 1},
    };
    for (const Case& c : cases) {
        const std::size_t n = polar_arc_points(polar_record(), c.radius, c.start, c.end, c.tol).size();
        EXPECT_GE(n, c.min_points) << c.name;
        EXPECT_LE(n, c.max_points) << c.name;
    }
}

TEST(PolarArc, DirectionAndZeroAngleTurnThePageAngles) {
    ProjectionRecord r = polar_record();
    r.direction = -1;
    r.theta_zero = std::numbers::pi;
    const std::vector<Point> points = polar_arc_points(r, 10, 0, std::numbers::pi / 2, kTol);
    EXPECT_LT(distance(points.front(), {30, 30}), 1e-9);
    EXPECT_LT(distance(points.back(), {40, 20}), 1e-9); // pi - pi/2 = up
}

TEST(PolarSegment, AppendsInteriorAndEndNeverTheStart) {
    const ProjectionRecord r = polar_record();
    std::vector<Point> out;
    sample_polar_segment(r, 0, out, 0, 3, 90, 3, kTol);
    ASSERT_FALSE(out.empty());
    EXPECT_LT(distance(out.back(), {40, 10}), 1e-9);
    for (const Point& p : out) {
        EXPECT_GT(distance(p, {60, 30}), 1e-9);
        EXPECT_NEAR(distance(p, r.center), 20, 1e-9);
    }
}

TEST(PolarSegment, FifteenDegreeRuleAndPointCap) {
    const ProjectionRecord r = polar_record();
    std::vector<Point> turn;
    sample_polar_segment(r, 0, turn, 0, 1, 360, 1, 1e9); // no deviation limit: 32 pieces of 11.25 degrees
    EXPECT_EQ(turn.size(), 32u);
    std::vector<Point> fine;
    sample_polar_segment(r, 0, fine, 0, 0.5, 360, 3, 1e-15);
    EXPECT_LE(fine.size(), kMaxPolarSamples);
    EXPECT_GT(fine.size(), kMaxPolarSamples / 2);
    EXPECT_LT(distance(fine.back(), polar_point_from_projection(r, 360, 3)), 1e-9);
}

TEST(PolarSegment, SharedBudgetStopsHalvingAndSaysSo) {
    const ProjectionRecord r = polar_record();
    SampleBudget roomy{1000};
    std::vector<Point> turn;
    sample_polar_segment(r, 0, turn, 0, 1, 360, 1, 1e9, &roomy);
    EXPECT_EQ(turn.size(), 32u);
    EXPECT_FALSE(roomy.exceeded);
    EXPECT_EQ(roomy.remaining, 1000u - 32u);

    SampleBudget tight{40};
    std::vector<Point> out;
    const std::vector<LayerPoint> ring{{0, 1}, {1e300, 2}, {0, 1}, {1e300, 2}};
    out = project_polar_ring(ring, false, "line", kTol, "raw", "polar", r, &tight);
    EXPECT_TRUE(tight.exceeded);
    EXPECT_LE(out.size(), 40u + ring.size());
    EXPECT_LT(distance(out.back(), polar_point_from_projection(r, 1e300, 2)), 1e-6);
}

// A ring projected without a budget stands for its projection with one wherever take_sample_budget says so:
// the same points, and the budget left as the projection leaves it, at every budget from too small to
// ample, for deep halving (a wide turn at a fine tolerance, through the centre), chords and radar rings.
TEST(PolarRing, BudgetTakenForAProjectionMadeWithoutOne) {
    struct Case {
        const char* name;
        std::vector<LayerPoint> ring;
        const char* interpolation;
        bool radar;
    };
    const Case cases[] = {
        {"deep halving", {{0, 1}, {350, 2.5}, {10, -1}, {200, 2}}, "polar", false},
        {"chords", {{0, 1}, {350, 2.5}, {10, -1}}, "chord", false},
        {"radar", {{0, 1}, {1, 2}, {2, 3}}, "polar", true},
    };
    for (const Case& c : cases) {
        ProjectionRecord r = polar_record();
        if (c.radar) {
            r.kind = "radar";
            r.ranges = {{0, 3}, {0, 3}, {0, 3}};
        }
        const std::vector<Point> free =
            project_polar_ring(c.ring, false, "line", 1e-4, "raw", c.interpolation, r);
        // Budgets too small, then each one around the smallest that is taken.
        const std::size_t steps = free.size() - 1;
        std::vector<std::size_t> rooms{0, steps / 2};
        for (std::size_t k = 0; k < 48; ++k)
            rooms.push_back(steps - 2 + k);
        bool taken_once = false;
        for (std::size_t room : rooms) {
            SampleBudget drawn{room}, taken{room};
            const std::vector<Point> out =
                project_polar_ring(c.ring, false, "line", 1e-4, "raw", c.interpolation, r, &drawn);
            if (!take_sample_budget(taken, free.size(), c.radar, c.interpolation)) {
                EXPECT_EQ(taken.remaining, room) << c.name;
                continue;
            }
            taken_once = true;
            ASSERT_FALSE(drawn.exceeded) << c.name << " at " << room;
            ASSERT_EQ(out.size(), free.size()) << c.name << " at " << room;
            for (std::size_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE(out[i].x == free[i].x && out[i].y == free[i].y) << c.name << " at " << room;
            EXPECT_EQ(taken.remaining, drawn.remaining) << c.name << " at " << room;
        }
        EXPECT_TRUE(taken_once) << c.name;
    }
}

TEST(PolarRing, WrappingClosingAndTheCentreTable) {
    struct Case {
        const char* name;
        std::vector<LayerPoint> ring;
        bool closed;
        const char* layer;
        const char* wrap;
        const char* interpolation;
        Point probe;        // a page point the curve must pass within 1e-6 of (NaN x: none)
        Point avoided;      // a page point the curve must stay 1 mm away from (NaN x: none)
        std::size_t points; // exact count, 0: any
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"through the centre",
         {{30, 1}, {30, -1}},
         false,
         "line",
         "shortest",
         "polar",
         {40, 30},
         {nan, 0},
         0},
        {"shortest wrap across 0",
         {{350, 3}, {10, 3}},
         false,
         "line",
         "shortest",
         "polar",
         {60, 30},
         {20, 30},
         0},
        {"bars keep their angles",
         {{350, 3}, {10, 3}},
         false,
         "bar",
         "shortest",
         "polar",
         {20, 30},
         {nan, 0},
         0},
        {"raw keeps the angles", {{350, 3}, {10, 3}}, false, "line", "raw", "polar", {20, 30}, {nan, 0}, 0},
        {"chord: straight", {{0, 3}, {90, 3}}, false, "line", "shortest", "chord", {nan, 0}, {nan, 0}, 2},
        {"chord closed adds the first",
         {{0, 3}, {90, 3}},
         true,
         "line",
         "shortest",
         "chord",
         {nan, 0},
         {nan, 0},
         3},
        {"one point, closed", {{90, 3}}, true, "line", "shortest", "polar", {40, 10}, {nan, 0}, 1},
        {"no points", {}, true, "line", "shortest", "polar", {nan, 0}, {nan, 0}, 0},
        // The closing step from 180 back to 0 is -180: the curve returns the way it came (through 90).
        {"closed half turn returns",
         {{0, 3}, {180, 3}},
         true,
         "line",
         "shortest",
         "polar",
         {40, 10},
         {40, 50},
         0},
    };
    const ProjectionRecord r = polar_record();
    for (const Case& c : cases) {
        const std::vector<Point> pts =
            project_polar_ring(c.ring, c.closed, c.layer, kTol, c.wrap, c.interpolation, r);
        if (c.points != 0 || c.ring.empty())
            EXPECT_EQ(pts.size(), c.points) << c.name;
        auto nearest = [&](Point q) {
            double best = INFINITY;
            for (const Point& p : pts)
                best = std::fmin(best, distance(p, q));
            return best;
        };
        if (!std::isnan(c.probe.x))
            EXPECT_LT(nearest(c.probe), 0.01) << c.name;
        if (!std::isnan(c.avoided.x))
            EXPECT_GT(nearest(c.avoided), 1) << c.name;
    }
}

TEST(PolarRing, CentreCrossingIsExact) {
    const ProjectionRecord r = polar_record();
    const std::vector<LayerPoint> ring{{30, 1}, {30, -1}};
    bool exact = false;
    for (const Point& p : project_polar_ring(ring, false, "line", kTol, "shortest", "polar", r))
        exact = exact || distance(p, r.center) == 0;
    EXPECT_TRUE(exact);
}

TEST(PolarRing, RadarRingsUseTruncatedCategoryIndices) {
    ProjectionRecord r = polar_record();
    r.kind = "radar";
    r.theta_zero = std::numbers::pi / 2;
    r.direction = -1;
    r.ranges = {{0, 1}, {0, 1}, {0, 1}, {0, 1}};
    const std::vector<LayerPoint> ring{{2.7, 1}, {-1, 1}, {std::nan(""), 1}};
    const std::vector<Point> pts = project_polar_ring(ring, true, "line", kTol, "shortest", "polar", r);
    ASSERT_EQ(pts.size(), 3u); // no closing point, no sampling
    EXPECT_LT(distance(pts[0], radar_point_from_projection(r, 2, 1)), 1e-12);
    EXPECT_LT(distance(pts[1], radar_point_from_projection(r, 0, 1)), 1e-12);
    EXPECT_LT(distance(pts[2], radar_point_from_projection(r, 0, 1)), 1e-12);
}

TEST(PolarBoundary, RegionShapesTable) {
    struct Case {
        const char* name;
        double t1, inner;
        std::size_t subpaths;
        bool has_centre;
    };
    const Case cases[] = {
        {"disc", 360, 0, 1, false},
        {"sector", 90, 0, 1, true},
        {"ring", 360, 8, 2, false},
        {"annular sector", 90, 8, 1, false},
    };
    for (const Case& c : cases) {
        ProjectionRecord r = polar_record();
        r.theta_end = c.t1;
        r.inner_radius = c.inner;
        const std::vector<SubpathView> views = subpath_views(polar_region_boundary(r, kTol));
        ASSERT_EQ(views.size(), c.subpaths) << c.name;
        bool centre = false;
        for (const SubpathView& v : views) {
            EXPECT_TRUE(v.closed) << c.name;
            for (const Point& p : v.points) {
                const double d = distance(p, r.center);
                centre = centre || d == 0;
                EXPECT_TRUE(d == 0 || std::fabs(d - 20) < 1e-9 || std::fabs(d - c.inner) < 1e-9) << c.name;
            }
        }
        EXPECT_EQ(centre, c.has_centre) << c.name;
    }
    ProjectionRecord coarse = polar_record();
    const std::vector<SubpathView> two_chords = subpath_views(polar_region_boundary(coarse, 100));
    ASSERT_EQ(two_chords.size(), 1u);
    EXPECT_EQ(two_chords[0].points.size(), 3u);
}

TEST(PolarBoundary, RadarPolygonFollowsTheSpokeEnds) {
    ProjectionRecord r = polar_record();
    r.kind = "radar";
    r.theta_zero = std::numbers::pi / 2;
    r.direction = -1;
    r.ranges = {{0, 10}, {0, 100}, {5, 6}};
    const std::vector<SubpathView> views = subpath_views(polar_region_boundary(r, kTol));
    ASSERT_EQ(views.size(), 1u);
    ASSERT_EQ(views[0].points.size(), 3u);
    for (const Point& p : views[0].points)
        EXPECT_NEAR(distance(p, r.center), 20, 1e-9);
}

} // namespace
