/*
 * Checks the outlines that head_shape_outline builds from a head's JSON. The pointed shapes have
 * their tip at (0, 0) and reach back along negative x, while the dot, the diamond and the bar are
 * centred on the origin. One test compares exact corners; the other counts and measures the dots'
 * cubic arcs and pins down which inputs give an empty path.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/geometry/head_shapes.hpp"
#include "tests/geometry/geometry_test_util.hpp"

namespace quivane::core::testing {
namespace {

using nlohmann::json;

// ClosePath and curve ends are skipped, so the table has to check closing separately.
std::vector<Point> corner_points(const VectorPath& p) {
    std::vector<Point> out;
    for (const PathElement& e : p.elements)
        if (e.verb == PathVerb::MoveTo || e.verb == PathVerb::LineTo)
            out.push_back(e.pts[0]);
    return out;
}

TEST(HeadShapes, PolygonalShapes) {
    struct Case {
        json head;
        std::vector<Point> points;
        bool closed;
    };
    // Size is length along x, then width across it: {2, 4} puts the diamond's corners at 1 and 2
    // from the centre.
    const Case cases[] = {
        {{{"shape", "triangle"}, {"size", {3, 2}}}, {{0, 0}, {-3, -1}, {-3, 1}}, true},
        {{{"shape", "stealth"}, {"size", {3, 2}}}, {{0, 0}, {-3, -1}, {-0.7 * 3, 0}, {-3, 1}}, true},
        {{{"shape", "open"}, {"size", {3, 2}}}, {{-3, -1}, {0, 0}, {-3, 1}}, false},
        {{{"shape", "diamond"}, {"size", {2, 4}}}, {{1, 0}, {0, 2}, {-1, 0}, {0, -2}}, true},
        {{{"shape", "bar"}, {"size", {1, 4}}}, {{-0.5, -2}, {0.5, -2}, {0.5, 2}, {-0.5, 2}}, true},
        // A shape that is not a text, or no shape at all, is a triangle.
        {{{"shape", 5}, {"size", {3, 2}}}, {{0, 0}, {-3, -1}, {-3, 1}}, true},
        {{{"size", {3, 2}}}, {{0, 0}, {-3, -1}, {-3, 1}}, true},
    };
    for (const Case& c : cases) {
        VectorPath p = head_shape_outline(c.head, 1e-4);
        EXPECT_EQ(corner_points(p), c.points) << c.head.dump();
        EXPECT_EQ(!p.empty() && p.elements.back().verb == PathVerb::ClosePath, c.closed) << c.head.dump();
    }
}

TEST(HeadShapes, DotsUnknownNamesAndMissingSizes) {
    auto arcs = [](const VectorPath& p) {
        int n = 0;
        for (const PathElement& e : p.elements)
            n += e.verb == PathVerb::CubicTo;
        return n;
    };
    VectorPath small = head_shape_outline({{"shape", "dot"}, {"size", {0.5, 0.5}}}, 1e-4);
    EXPECT_EQ(arcs(small), 4);
    EXPECT_EQ(small.elements.front().pts[0], (Point{0.25, 0}));
    EXPECT_EQ(arcs(head_shape_outline({{"shape", "dot"}, {"size", {2, 2}}}, 1e-4)), 5);
    // An ellipse taller than wide starts at the end of its long axis, (0, 2), not at (0.5, 0).
    VectorPath tall = head_shape_outline({{"shape", "dot"}, {"size", {1, 4}}}, 1e-4);
    EXPECT_NEAR(tall.elements.front().pts[0].x, 0, 1e-12);
    EXPECT_NEAR(tall.elements.front().pts[0].y, 2, 1e-12);
    EXPECT_NEAR(region_area(tall), kPi * 0.5 * 2, 1e-3);

    // Names match by exact case, and an unknown text gives nothing, unlike a shape that is not a
    // text.
    EXPECT_TRUE(head_shape_outline({{"shape", "Triangle"}, {"size", {3, 2}}}, 1e-4).empty());
    EXPECT_TRUE(head_shape_outline({{"shape", "triangle"}}, 1e-4).empty());
    EXPECT_TRUE(head_shape_outline({{"shape", "triangle"}, {"size", {3}}}, 1e-4).empty());
}

} // namespace
} // namespace quivane::core::testing
