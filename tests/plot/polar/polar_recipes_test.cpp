// Polar recipes as the path kernel rebuilds them, and polar hatching through the kernel's entry.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/geometry/recipe_path.hpp"
#include "core/plot/polar/polar_recipes.hpp"
#include "polar_support.hpp"

using namespace quivane::core;
using namespace quivane::core::polar_testing;
using json = nlohmann::json;

namespace {

json record_json() {
    return projection_to_json(polar_record());
}

json projected(json rings, bool closed, const char* interpolation = "polar") {
    return json{{"kind", "polar"}, {"mode", "projected"}, {"m", record_json()},
                {"rings", rings},  {"closed", closed},    {"interpolation", interpolation}};
}

TEST(PolarRecipe, BoundaryIgnoresRings) {
    json recipe = polar_boundary_recipe(record_json());
    recipe["rings"] = json::array({json::array({{0, 1}, {90, 1}})});
    const std::vector<SubpathView> views = subpath_views(polar_recipe_to_path(recipe, kTol));
    ASSERT_EQ(views.size(), 1u);
    EXPECT_TRUE(views[0].closed);
    for (const Point& p : views[0].points)
        EXPECT_NEAR(distance(p, {40, 30}), 20, 1e-9);
}

TEST(PolarRecipe, RingIsACircleFromTheZeroAngle) {
    json m = record_json();
    m["thetaZero"] = std::numbers::pi / 2;
    const std::vector<SubpathView> views =
        subpath_views(polar_recipe_to_path(polar_ring_recipe(m, true, 7, 0, 2 * std::numbers::pi), kTol));
    ASSERT_EQ(views.size(), 1u);
    EXPECT_TRUE(views[0].closed);
    EXPECT_LT(distance(views[0].points.front(), {40, 23}), 1e-9);
    for (const Point& p : views[0].points)
        EXPECT_NEAR(distance(p, {40, 30}), 7, 1e-9);
    // Open when the recipe says so.
    EXPECT_FALSE(subpath_views(polar_recipe_to_path(polar_ring_recipe(m, false, 7, 0, 1), kTol))[0].closed);
}

TEST(PolarRecipe, ProjectedRingsTable) {
    struct Case {
        const char* name;
        json rings;
        bool closed;
        const char* interpolation;
        std::size_t subpaths;
    };
    const Case cases[] = {
        {"through the centre: two pieces", json::array({json::array({{0, 1}, {90, -1}})}), false, "polar", 2},
        {"chord: one piece", json::array({json::array({{0, 1}, {90, -1}})}), false, "chord", 1},
        {"unreadable ring open", json::array({json::array({{0, 1}, {90, nullptr}})}), false, "polar", 0},
        {"unreadable ring closed", json::array({json::array({{0, 1}, {90, nullptr}})}), true, "polar", 0},
        {"a point of three numbers", json::array({json::array({{0, 1}, {90, 1, 2}})}), false, "polar", 0},
        {"three rings",
         json::array({json::array({{0, 1}, {90, 1}}), json::array({{0, 2}, {90, 2}}),
                      json::array({{0, 3}, {90, 3}})}),
         true, "polar", 3},
        {"no rings", "none", false, "polar", 0},
    };
    for (const Case& c : cases) {
        const std::vector<SubpathView> views =
            subpath_views(polar_recipe_to_path(projected(c.rings, c.closed, c.interpolation), kTol));
        ASSERT_EQ(views.size(), c.subpaths) << c.name;
        for (const SubpathView& v : views)
            EXPECT_EQ(v.closed, c.closed) << c.name;
    }
    const std::vector<SubpathView> pieces =
        subpath_views(polar_recipe_to_path(projected(cases[0].rings, false), kTol));
    EXPECT_EQ(distance(pieces[0].points.back(), {40, 30}), 0);
    EXPECT_EQ(distance(pieces[1].points.front(), {40, 30}), 0);
    EXPECT_EQ(
        subpath_views(polar_recipe_to_path(projected(cases[1].rings, false, "chord"), kTol))[0].points.size(),
        2u);
    EXPECT_TRUE(polar_recipe_to_path(json("text"), kTol).empty());
}

TEST(PolarRecipe, MagnifiedRebuildLiesOnTheDoubledCircle) {
    RecipeBuilders builders;
    builders.polar = polar_recipe_to_path;
    const json node{{"d", "M0,0"},
                    {"geometryRecipe", polar_ring_recipe(record_json(), true, 10, 0, 2 * std::numbers::pi)}};
    const VectorPath path = recipe_to_path(node, AffineTransform::scale(2, 2), builders);
    const std::vector<SubpathView> views = subpath_views(path);
    ASSERT_EQ(views.size(), 1u);
    for (std::size_t i = 0; i < views[0].points.size(); ++i) {
        EXPECT_NEAR(distance(views[0].points[i], {80, 60}), 20, 1e-4);
        if (i > 0) { // chords too: their midpoints stay within 1e-4 of the doubled circle
            const Point a = views[0].points[i - 1], b = views[0].points[i];
            EXPECT_NEAR(distance({(a.x + b.x) / 2, (a.y + b.y) / 2}, {80, 60}), 20, 1e-4);
        }
    }
}

std::size_t point_count(const VectorPath& path) {
    std::size_t n = 0;
    for (const SubpathView& view : subpath_views(path))
        n += view.points.size();
    return n;
}

// A line whose every step turns 179 degrees winds half round the centre between any two points: its cost
// grows with its points alone, a bounded number of chords each, and a magnified rebuild keeps the builder's
// tolerance in the output (a sixteenth of it in the plot's own frame at 16 times) instead of the path
// kernel's far finer one, which would multiply the chords again by six.
TEST(PolarRecipe, DenseWindingLinesCostInProportionToTheirPoints) {
    auto winding = [](int n) {
        json ring = json::array();
        for (int i = 0; i < n; ++i)
            ring.push_back(json::array({i * 179.0, 1.0 + i % 3}));
        return projected(json::array({ring}), false);
    };
    const std::size_t hundred = point_count(polar_recipe_to_path(winding(100), kPolarTolerance));
    const std::size_t thousand = point_count(polar_recipe_to_path(winding(1000), kPolarTolerance));
    EXPECT_LE(hundred, 100u * 64);
    EXPECT_NEAR(static_cast<double>(thousand) / static_cast<double>(hundred), 10, 0.5);
    const std::size_t magnified =
        point_count(polar_recipe_to_kernel_path(winding(100), kRecipeTolerance / 16));
    EXPECT_GE(magnified, 2 * hundred);
    EXPECT_LE(magnified, 8 * hundred);
}

json hatch_recipe(json region, double spacing, double w = 10, double h = 10) {
    return json{
        {"kind", "polar_hatch"}, {"region", region}, {"width", w}, {"height", h}, {"spacing", spacing}};
}

// A record whose full disc covers the whole 10 x 10 box.
json covering_record() {
    ProjectionRecord r = polar_record();
    r.center = {5, 5};
    r.outer_radius = 20;
    return projection_to_json(r);
}

TEST(PolarHatch, KernelLinesTable) {
    ProjectionRecord annulus = polar_record();
    annulus.center = {5, 5};
    annulus.outer_radius = 5;
    annulus.inner_radius = 3;
    struct Case {
        const char* name;
        json recipe;
        std::size_t pieces;
    };
    const Case cases[] = {
        {"a covering region keeps all 21 lines", hatch_recipe(polar_boundary_recipe(covering_record()), 1),
         21},
        {"cross adds 21 more",
         [] {
             json r = hatch_recipe(polar_boundary_recipe(covering_record()), 1);
             r["cross"] = true;
             return r;
         }(),
         42},
        {"negative spacing", hatch_recipe(polar_boundary_recipe(covering_record()), -1), 0},
        {"zero spacing", hatch_recipe(polar_boundary_recipe(covering_record()), 0), 0},
        {"more than 100000 lines", hatch_recipe(polar_boundary_recipe(covering_record()), 1e-5), 0},
        {"no region", hatch_recipe(nullptr, 1), 0},
    };
    for (const Case& c : cases) {
        const VectorPath h =
            recipe_to_path(json{{"d", ""}, {"geometryRecipe", c.recipe}}, AffineTransform::scale(1.5, 1.5),
                           RecipeBuilders{nullptr, polar_recipe_to_path});
        EXPECT_EQ(subpath_views(h).size(), c.pieces) << c.name;
    }
    // An annulus: nothing inside the hole, and a line through it gives two pieces.
    const VectorPath ring = recipe_to_path(
        json{{"d", ""},
             {"geometryRecipe", hatch_recipe(polar_boundary_recipe(projection_to_json(annulus)), 1)}},
        AffineTransform::scale(2, 2), RecipeBuilders{nullptr, polar_recipe_to_path});
    std::size_t through_hole = 0;
    for (const SubpathView& v : subpath_views(ring)) {
        EXPECT_FALSE(v.closed);
        ASSERT_EQ(v.points.size(), 2u);
        for (double f = 0; f <= 1; f += 0.125) {
            const Point p{v.points[0].x + f * (v.points[1].x - v.points[0].x),
                          v.points[0].y + f * (v.points[1].y - v.points[0].y)};
            EXPECT_GE(distance(p, {10, 10}), 6 - 1e-3); // the hole is radius 3, doubled
        }
        through_hole += std::fabs(v.points[0].x + v.points[0].y - 20) < 1e-3 ? 1 : 0;
    }
    EXPECT_EQ(through_hole, 2u);
}

} // namespace
