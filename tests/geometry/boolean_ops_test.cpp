/*
 * Checks boolean operations on filled paths and the clipping of line segments to a region. Inputs
 * are mostly axis-aligned squares, so the expected areas can be worked out by hand and compared
 * within tight tolerances. Some tests go through path_boolean, which takes and returns paths.
 * Others flatten the paths to contours, call overlay_contours with an explicit fill rule and turn
 * the result back into a path. Probe points back up the areas, since a misplaced region could
 * still have the right size.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "core/geometry/boolean_ops.hpp"
#include "core/geometry/curve.hpp"
#include "core/geometry/svg_path.hpp"
#include "geometry/geometry_test_util.hpp"

namespace quivane::core {
namespace {

using testing::contour_areas;
using testing::covers;
using testing::region_area;

// Both directions start at (x, y) and enclose the same region. Only the winding differs, which
// matters as soon as contours are combined under the non-zero rule.
VectorPath square(double x, double y, double side, bool reversed = false) {
    VectorPath p;
    p.move_to({x, y});
    if (!reversed) {
        p.line_to({x + side, y});
        p.line_to({x + side, y + side});
        p.line_to({x, y + side});
    } else {
        p.line_to({x, y + side});
        p.line_to({x + side, y + side});
        p.line_to({x + side, y});
    }
    p.close();
    return p;
}

// The squares share the 5 by 5 corner from (5, 5) to (10, 10), so the union is 100 + 100 - 25 =
// 175 and the difference 100 - 25 = 75.
TEST(PathBoolean, OperationsOnOverlappingSquares) {
    VectorPath a = square(0, 0, 10), b = square(5, 5, 10);
    struct Case {
        BooleanOp op;
        double area;
        Point inside, outside;
    } cases[] = {
        {BooleanOp::Union, 175, {12, 12}, {2, 12}},
        {BooleanOp::Intersection, 25, {7, 7}, {2, 2}},
        {BooleanOp::Difference, 75, {2, 2}, {7, 7}},
    };
    for (const Case& c : cases) {
        VectorPath r = path_boolean(a, b, c.op);
        EXPECT_TRUE(testing::only_polygonal(r));
        // The tolerance is relative to the expected area, and the operation's number is printed to
        // tell which case failed.
        EXPECT_NEAR(region_area(r), c.area, c.area * 1e-9) << static_cast<int>(c.op);
        EXPECT_TRUE(covers(r, c.inside));
        EXPECT_FALSE(covers(r, c.outside));
    }
    // Pins the numeric values of the enumerators, so reordering them fails here.
    EXPECT_EQ(static_cast<int>(BooleanOp::Intersection), 2);
    EXPECT_EQ(static_cast<int>(BooleanOp::Union), 3);
    EXPECT_EQ(static_cast<int>(BooleanOp::Difference), 4);
}

// Both squares go in as the first operand and the second stays empty, so the fill rule alone
// decides what happens to the overlap.
TEST(OverlayContours, NonZeroUnionOfSquaresWoundAlike) {
    auto contours = flatten_to_contours(square(0, 0, 10), 1e-4);
    auto second = flatten_to_contours(square(3.3, 4.1, 10), 1e-4);
    contours.insert(contours.end(), second.begin(), second.end());
    VectorPath r = polygons_to_path(overlay_contours(contours, {}, BooleanOp::Union, FillRule::NonZero));
    // The overlap is 10 - 3.3 = 6.7 wide and 10 - 4.1 = 5.9 high, and is counted once: 200 - 39.53
    // = 160.47.
    double want = 200 - 6.7 * 5.9;
    EXPECT_NEAR(region_area(r), want, want * 1e-9);
    EXPECT_EQ(testing::subpath_count(r), 1);
    // Under even-odd the overlap drops out.
    VectorPath eo = polygons_to_path(overlay_contours(contours, {}, BooleanOp::Union, FillRule::EvenOdd));
    // Even-odd removes the overlap from both squares, hence twice: 200 - 79.06 = 120.94.
    EXPECT_NEAR(region_area(eo), 200 - 2 * 6.7 * 5.9, 1e-6);
    EXPECT_FALSE(covers(eo, {5, 6}));
}

TEST(OverlayContours, SquareWithAHoleComesBackAsOneShapeWithAnOppositeHole) {
    VectorPath p = square(0, 0, 10);
    p.append(square(3, 3, 4)); // same winding: a hole only under even-odd
    OverlayResult shapes =
        overlay_contours(flatten_to_contours(p, 1e-4), {}, BooleanOp::Union, FillRule::EvenOdd);
    // These size checks are assertions because the lines after them index into the result.
    ASSERT_EQ(shapes.size(), 1u);
    ASSERT_EQ(shapes[0].size(), 2u);
    // Four points per contour: the starting corner is not repeated at the end.
    EXPECT_EQ(shapes[0][0].size(), 4u);
    EXPECT_EQ(shapes[0][1].size(), 4u);
    VectorPath r = polygons_to_path(shapes);
    EXPECT_EQ(svg_path_data(r).substr(0, 1), "M");
    auto areas = contour_areas(r);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_NEAR(std::fabs(areas[0]), 100, 1e-9);
    EXPECT_NEAR(std::fabs(areas[1]), 16, 1e-9);
    EXPECT_LT(areas[0] * areas[1], 0); // opposite windings
    EXPECT_FALSE(covers(r, {5, 5}));   // non-zero filling still shows the hole
    EXPECT_TRUE(covers(r, {1, 1}));
    // Under non-zero the same input is one solid square.
    OverlayResult solid =
        overlay_contours(flatten_to_contours(p, 1e-4), {}, BooleanOp::Union, FillRule::NonZero);
    ASSERT_EQ(solid.size(), 1u);
    // The inner square's edges vanish, since both sides of them are filled.
    EXPECT_EQ(solid[0].size(), 1u);
}

TEST(PathBoolean, EmptyOperandsAndDegenerateContours) {
    VectorPath sq = square(0, 0, 4), empty;
    EXPECT_NEAR(region_area(path_boolean(empty, sq, BooleanOp::Union)), 16, 1e-9);
    EXPECT_TRUE(path_boolean(sq, empty, BooleanOp::Intersection).empty());
    EXPECT_TRUE(path_boolean(empty, sq, BooleanOp::Difference).empty());
    EXPECT_NEAR(region_area(path_boolean(sq, empty, BooleanOp::Difference)), 16, 1e-9);
    // A contour traced twice cancels under even-odd.
    VectorPath twice = sq;
    twice.append(sq);
    EXPECT_TRUE(path_boolean(twice, empty, BooleanOp::Union).empty());
    // An open straight line encloses nothing; an open L encloses its triangle.
    VectorPath line;
    line.move_to({0, 0});
    line.line_to({5, 5});
    EXPECT_TRUE(path_boolean(line, empty, BooleanOp::Union).empty());
    VectorPath ell;
    ell.move_to({0, 0});
    ell.line_to({4, 0});
    ell.line_to({4, 3});
    // Closing the L from (4, 3) back to the origin gives a right triangle of 4 * 3 / 2 = 6.
    EXPECT_NEAR(region_area(path_boolean(ell, empty, BooleanOp::Union)), 6, 1e-9);
    // Non-finite points are ignored instead of poisoning the grid.
    VectorPath bad = sq;
    // The NaN point lands between the corners (4, 0) and (4, 4), so skipping it leaves the
    // square's outline intact.
    bad.elements.insert(bad.elements.begin() + 2, PathElement::line_to({NAN, 1}));
    EXPECT_NEAR(region_area(path_boolean(bad, empty, BooleanOp::Union)), 16, 1e-9);
}

TEST(PathBoolean, DisjointSquaresGiveTwoShapes) {
    VectorPath r = path_boolean(square(0, 0, 1), square(5, 5, 1), BooleanOp::Union);
    EXPECT_EQ(testing::subpath_count(r), 2);
    EXPECT_NEAR(region_area(r), 2, 1e-12);
}

TEST(PathBoolean, CirclesAreFlattenedWithinTheTolerance) {
    VectorPath r = path_boolean(circle_path({0, 0}, 20, 1e-6), VectorPath{}, BooleanOp::Union);
    for (const PathElement& e : r.elements)
        if (e.verb != PathVerb::ClosePath) {
            // The upper bound is the tolerance the circle was built with, the lower one the
            // coarser flattening tolerance.
            EXPECT_LE(length(e.pts[0]), 20 + 1e-6);
            EXPECT_GE(length(e.pts[0]), 20 - 1e-4);
        }
    // The allowed error is the circumference times 1e-4, a band one tolerance wide around the
    // circle, about 0.0126.
    EXPECT_NEAR(region_area(r), std::numbers::pi * 400, 2 * std::numbers::pi * 20 * 1e-4);
}

TEST(PathBoolean, AccuracyFarFromTheOrigin) {
    // Coordinates near 1e6 with sizes near 1: the grid is fitted to the operands, not to the origin.
    VectorPath a = square(1e6, 1e6, 1), b = square(1e6 + 0.5, 1e6 + 0.25, 1);
    VectorPath r = path_boolean(a, b, BooleanOp::Intersection);
    // The overlap runs from 0.5 to 1 across and from 0.25 to 1 down. Both offsets are exact in
    // binary at this magnitude, so the inputs add no rounding of their own.
    EXPECT_NEAR(region_area(r), 0.5 * 0.75, 1e-9);
}

TEST(ClipSegments, KeepsInsidePiecesAndDropsBoundaryRuns) {
    // An annulus made of two squares: the even-odd region is the frame between them.
    auto region = flatten_to_contours(square(0, 0, 10), 1e-4);
    auto hole = flatten_to_contours(square(3, 3, 4), 1e-4);
    region.insert(region.end(), hole.begin(), hole.end());
    std::vector<LineSegment> segments{
        {{-5, 5}, {15, 5}},   // through the hole: two pieces
        {{-5, 1}, {15, 1}},   // inside the frame only: one piece
        {{-5, 0}, {15, 0}},   // along the outer boundary: dropped
        {{-5, 20}, {15, 20}}, // outside: dropped
    };
    auto pieces = clip_segments_to_region(segments, region);
    double total = 0;
    for (const auto& line : pieces) {
        // Stops the test on an empty piece, because front() is called on each one further down.
        ASSERT_GE(line.size(), 2u);
        for (std::size_t i = 0; i + 1 < line.size(); ++i)
            total += distance(line[i], line[i + 1]);
        for (Point p : line)
            EXPECT_TRUE(p.y == 5 || p.y == 1) << p.x << "," << p.y;
    }
    // At y = 5 the pieces run from 0 to 3 and from 7 to 10, and at y = 1 from 0 to 10.
    EXPECT_NEAR(total, 3 + 3 + 10, 1e-6);
    int at5 = 0;
    for (const auto& line : pieces)
        at5 += line.front().y == 5;
    // The total length alone would not show that the hole splits the line in two.
    EXPECT_EQ(at5, 2);
    EXPECT_TRUE(clip_segments_to_region(segments, {}).empty());
}

} // namespace
} // namespace quivane::core
