/*
 * Runs a table of point sets through convex_hull_path and compares the drawn vertices with the
 * expected ones, in order and starting point included. A set without two points clearly apart must
 * give a path with no elements at all.
 */
#include <gtest/gtest.h>

#include "core/geometry/point_hull.hpp"

namespace quivane::core::testing {
namespace {

std::vector<Point> vertices(const VectorPath& p) {
    std::vector<Point> out;
    for (const PathElement& e : p.elements)
        if (e.verb == PathVerb::MoveTo || e.verb == PathVerb::LineTo)
            out.push_back(e.pts[0]);
    return out;
}

TEST(PointHull, VerticesAndDegenerateSets) {
    struct Case {
        const char* name;
        std::vector<Point> points;
        std::vector<Point> hull;
    };
    const Case cases[] = {
        {"square with centre", {{2, 2}, {0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{0, 0}, {4, 0}, {4, 4}, {0, 4}}},
        {"no points", {}, {}},
        {"one point", {{3, 1}}, {}},
        {"two points", {{5, 5}, {1, 2}}, {{1, 2}, {5, 5}}},
        {"collinear", {{2, 2}, {0, 0}, {3, 3}, {1, 1}}, {{0, 0}, {3, 3}}},
        {"near duplicates count once", {{0, 0}, {1e-13, 0}}, {}},
        {"points on an edge are not vertices", {{0, 0}, {2, 0}, {4, 0}, {2, 3}}, {{0, 0}, {4, 0}, {2, 3}}},
    };
    for (const Case& c : cases) {
        std::vector<Point> points = c.points;
        VectorPath hull = convex_hull_path(points);
        // The comparison is exact and ordered: {5, 5}, {1, 2} must come back starting from {1, 2}.
        EXPECT_EQ(vertices(hull), c.hull) << c.name;
        // back() on an empty vector is undefined, so rows without a hull take the other branch.
        if (!c.hull.empty())
            EXPECT_EQ(hull.elements.back().verb, PathVerb::ClosePath) << c.name;
        else
            EXPECT_TRUE(hull.empty()) << c.name;
    }
}

} // namespace
} // namespace quivane::core::testing
