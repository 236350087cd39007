// Overlays of many contours far apart: groups that cannot meet are overlaid one by one, with the result of
// one pass.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/geometry/boolean_ops.hpp"
#include "core/geometry/curve.hpp"
#include "core/geometry/geometry_work.hpp"
#include "core/geometry/stroke.hpp"
#include "tests/geometry/geometry_test_util.hpp"

namespace quivane::core::testing {
namespace overlay_groups {

PolygonContour square(double x, double y, double side) {
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

// A 4 x 4 square over the start of the curve below, in the frame of `t`.
VectorPath rect_contour_path(const AffineTransform& t) {
    VectorPath p;
    p.move_to(t.apply({-2, -2}));
    p.line_to(t.apply({2, -2}));
    p.line_to(t.apply({2, 2}));
    p.line_to(t.apply({-2, 2}));
    p.close();
    return p;
}

double total_area(const OverlayResult& shapes) {
    return region_area(polygons_to_path(shapes));
}

TEST(OverlayGroups, ManyApartAndSomeTouching) {
    // 300 pairs of overlapping unit squares along x, each pair apart from the next; pair 10 touches pair 11.
    std::vector<PolygonContour> subject, clip;
    for (int i = 0; i < 300; ++i) {
        double x = i == 11 ? 10 * 3 + 1.5 : i * 3;
        subject.push_back(square(x, 0, 1));
        subject.push_back(square(x + 0.5, 0, 1));
        clip.push_back(square(x + 0.25, 0.25, 0.5));
    }
    OverlayResult united = overlay_contours(subject, {}, BooleanOp::Union, FillRule::NonZero);
    EXPECT_EQ(united.size(), 299u); // pairs 10 and 11 touch along an edge and merge
    EXPECT_NEAR(total_area(united), 300 * 1.5, 1e-6);

    OverlayResult holed = overlay_contours(subject, clip, BooleanOp::Difference, FillRule::NonZero);
    EXPECT_NEAR(total_area(holed), 300 * (1.5 - 0.25), 1e-6);
    OverlayResult inside = overlay_contours(subject, clip, BooleanOp::Intersection, FillRule::NonZero);
    EXPECT_NEAR(total_area(inside), 300 * 0.25, 1e-6);
    // A clip square that lies apart from every subject cuts nothing and adds nothing.
    clip.push_back(square(5000, 5000, 1));
    EXPECT_NEAR(total_area(overlay_contours(subject, clip, BooleanOp::Intersection, FillRule::NonZero)),
                300 * 0.25, 1e-6);
    EXPECT_NEAR(total_area(overlay_contours(subject, clip, BooleanOp::Union, FillRule::NonZero)),
                300 * 1.5 + 1, 1e-6);
}

TEST(OverlayGroups, FineDashesOfADoubleLine) {
    // 2,000 dashes 0.01 mm long of a double line 1 mm wide, each the outer band minus the inner one; 20,000
    // of them stay within the budget of separate parts.
    VectorPath line;
    line.move_to({0, 0});
    line.line_to({40, 0});
    nlohmann::json style{{"width", 1}, {"compound", "double"}, {"dash", {0.01, 0.01}}};
    VectorPath outline = compound_stroke_outline(line, style, AffineTransform::identity());
    EXPECT_EQ(subpath_count(outline), 4000);
    EXPECT_NEAR(region_area(outline), 2000 * 0.01 * (2.0 / 3.0), 1e-5);
    line.elements.back() = PathElement::line_to({400, 0});
    StrokeWork work = estimate_stroke_work(line, style, AffineTransform::identity());
    EXPECT_EQ(work.parts, 20000);
    EXPECT_EQ(stroke_work_excess(work), nullptr);
}

TEST(OverlayGroups, StrokeContoursPoolWithOverlayResults) {
    // The stroke's own contours, pooled under the non-zero rule with an overlay result that overlaps them,
    // give the union of the two regions, whether the frame mirrors or not.
    VectorPath curve;
    curve.move_to({0, 0});
    curve.cubic_to({5, -6}, {10, 6}, {15, 0});
    nlohmann::json style{{"width", 1}, {"cap", "round"}, {"join", "round"}};
    for (AffineTransform t : {AffineTransform::identity(), AffineTransform::scale(-1, 1)}) {
        VectorPath united = stroke_outline(curve, style, t);
        VectorPath box = path_boolean(rect_contour_path(t), {}, BooleanOp::Union);
        std::vector<PolygonContour> pool = stroke_outline_contours(curve, style, t);
        for (PolygonContour& c : flatten_to_contours(box, 1e-4))
            pool.push_back(std::move(c));
        double pooled = total_area(overlay_contours(pool, {}, BooleanOp::Union, FillRule::NonZero));
        EXPECT_NEAR(pooled, region_area(path_boolean(united, box, BooleanOp::Union)), 1e-6);
        EXPECT_GT(pooled, region_area(united) + 1);
    }
}

} // namespace overlay_groups
} // namespace quivane::core::testing

namespace quivane::core::testing {
namespace overlay_axes {

// The outlines of 3,000 dashes of a stroke 0.35 mm wide along a line one degree off the x axis, each
// overlapping its neighbours (as round caps make them): every scan line of a sweep along y crosses a few
// hundred of them, a sweep along x only a few. The union is the same region either way (the whole band,
// unrounded: the dashes leave no gap), and the work it is counted at grows with the dashes, not with their
// number times the line's length.
TEST(OverlayAxes, ALongRowNearlyAlongXIsSweptAcross) {
    const double angle = 1.0 * 3.14159265358979323846 / 180, period = 0.02, half = 0.175, length = 0.03;
    const Point u{std::cos(angle), std::sin(angle)}, n{-u.y, u.x};
    std::vector<PolygonContour> dashes;
    const int count = 3000;
    for (int i = 0; i < count; ++i) {
        const Point a = (i * period) * u, b = (i * period + length) * u;
        dashes.push_back({a - half * n, b - half * n, b + half * n, a + half * n});
    }
    // Under a ceiling far above it, as a drawing's or a query's, the work is counted before it is done.
    const GeometryWorkCeiling ceiling(geometry_work() + 1'000'000'000);
    const std::uint64_t before = geometry_work();
    const OverlayResult united = overlay_contours(dashes, {}, BooleanOp::Union, FillRule::NonZero);
    const std::uint64_t work = geometry_work() - before;
    ASSERT_EQ(united.size(), 1u);
    EXPECT_EQ(united.front().size(), 1u); // one outline, no hole
    EXPECT_NEAR(region_area(polygons_to_path(united)), ((count - 1) * period + length) * 2 * half, 1e-6);
    // Counted at some tens of visits per edge: along y it would be some thousands.
    EXPECT_LT(work, 100u * 4 * count);
    // The outline winds as the overlay's results of a few pieces (swept along y) do.
    const std::vector<PolygonContour> two(dashes.begin(), dashes.begin() + 2);
    const double few =
        path_signed_area(polygons_to_path(overlay_contours(two, {}, BooleanOp::Union, FillRule::NonZero)));
    EXPECT_GT(path_signed_area(polygons_to_path(united)) * few, 0);
}

} // namespace overlay_axes
} // namespace quivane::core::testing
