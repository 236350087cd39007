#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/geometry/fuse_recipe.hpp"
#include "tests/geometry/geometry_test_util.hpp"

namespace quivane::core::testing {
namespace {

using nlohmann::json;

// A filled square of side `side` placed at (x, y) in the container.
json square_at(double x, double y, double side) {
    std::string s = std::to_string(side);
    return {{"kind", "path"},
            {"x", x},
            {"y", y},
            {"fill", "#000000"},
            {"d", "M0,0 L" + s + ",0 L" + s + "," + s + " L0," + s + " Z"}};
}

// Two 10 mm squares with a 4 mm gap between x = 10 and x = 14, bridged at their facing mid-edges.
json dumbbell(const std::string& junction, double width, double radius) {
    return {{"kind", "fuse"},
            {"origin", {0, 0}},
            {"nodes", {square_at(0, 0, 10), square_at(14, 0, 10)}},
            {"points", {{10, 5}, {14, 5}}},
            {"width", width},
            {"radius", radius},
            {"junction", junction}};
}

constexpr double kFillet = 1 - kPi / 4; // the area one quarter-circle fillet of radius 1 adds

TEST(FuseRecipe, OutlineAreas) {
    struct Case {
        const char* name;
        json recipe;
        double area;
        double tolerance;
    };
    json overlapping = {{"kind", "fuse"},
                        {"origin", {0, 0}},
                        {"nodes", {square_at(0, 0, 10), square_at(5, 5, 10)}},
                        {"points", {{7, 7}, {7, 7}}},
                        {"junction", "miter"}};
    json bevel_absent = dumbbell("bevel", 2, 0);
    json missing_node = dumbbell("miter", 2, 0);
    missing_node["nodes"] = json::array({square_at(0, 0, 10)});
    json bevel = dumbbell("bevel", 2, 0);
    bevel["bevel"] = "M10,4 L14,4 L14,6 L10,6 Z";
    const Case cases[] = {
        {"overlapping rectangles unite", overlapping, 175, 1e-6},
        {"miter bridge is a 4 x 2 bar", dumbbell("miter", 2, 0), 208, 1e-6},
        {"round bridge with fillets", dumbbell("round", 2, 1), 208 + 4 * kFillet, 1e-3},
        {"round junction of radius 0 adds nothing", dumbbell("round", 2, 0), 208, 1e-3},
        {"other letter case behaves as miter", dumbbell("Round", 2, 1), 208, 1e-6},
        {"zero width gives no bridge", dumbbell("miter", 0, 0), 200, 1e-6},
        {"bevel without its path unites the inks only", bevel_absent, 200, 1e-6},
        {"bevel path is united", bevel, 208, 1e-6},
        {"a missing node has no ink", missing_node, 108, 1e-6},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(region_area(fuse_recipe_to_path(c.recipe, AffineTransform{}, 1e-4)), c.area, c.tolerance)
            << c.name;
}

TEST(FuseRecipe, FilletsStayNearTheContactPoints) {
    // An L-shaped second operand: its own concave corner at (24, 10) lies far from both contact points.
    json l_shape = {{"kind", "path"},
                    {"x", 14},
                    {"y", 0},
                    {"fill", "#000000"},
                    {"d", "M0,0 L10,0 L10,10 L20,10 L20,20 L0,20 Z"}};
    json recipe = dumbbell("round", 2, 1);
    recipe["nodes"][1] = l_shape;
    json plain = recipe;
    plain["junction"] = "miter";
    plain["radius"] = 0;
    double without = region_area(fuse_recipe_to_path(plain, AffineTransform{}, 1e-4));
    double with = region_area(fuse_recipe_to_path(recipe, AffineTransform{}, 1e-4));
    EXPECT_NEAR(with - without, 4 * kFillet, 1e-3);
}

// The fillets of a round junction join the outline: nothing of the closing that rounds them is left beside
// it as a sliver of its own, at the size fused or magnified. Contact points at the squares' corners (where
// the automatic nearest points fall) let the bridge's round ends stand out, curves that the closing traces
// again.
TEST(FuseRecipe, RoundJunctionIsOneOutline) {
    struct Case {
        double width;
        double radius;
        double contact_y;
        double scale;
    };
    const Case cases[] = {{4, 1, 10, 1},  {4, 1, 10, 2},   {2, 1, 10, 1},   {2, 1, 10, 2},
                          {3, 0.5, 0, 1}, {4, 1.5, 10, 5}, {2, 1, 10, 0.1}, {2, 1, 5, 3}};
    for (const Case& c : cases) {
        json recipe = dumbbell("round", c.width, c.radius);
        recipe["points"] = {{10, c.contact_y}, {14, c.contact_y}};
        const VectorPath plain = fuse_recipe_to_path(recipe, AffineTransform{}, 1e-4);
        const VectorPath outline =
            fuse_recipe_to_path(recipe, AffineTransform::scale(c.scale, c.scale), 1e-4);
        EXPECT_EQ(subpath_count(plain), 1) << c.width << " " << c.radius << " " << c.contact_y;
        EXPECT_EQ(subpath_count(outline), 1) << c.width << " " << c.radius << " " << c.scale;
        // Magnified, the same outline: the bridge, its round ends and the fillets grow with it.
        EXPECT_NEAR(region_area(outline), c.scale * c.scale * region_area(plain), 1e-3 * c.scale * c.scale)
            << c.width << " " << c.radius << " " << c.scale;
        EXPECT_GT(region_area(plain), 200 + 4 * c.width) << c.width << " " << c.radius;
    }
}

// A filled circle of radius r about (cx, cy) in the container, four cubic quarters.
json circle_at(double cx, double cy, double r) {
    const double k = 0.5522847498307936 * r;
    auto pt = [](double x, double y) { return std::to_string(x) + "," + std::to_string(y); };
    const std::string d = "M" + pt(2 * r, r) + " C" + pt(2 * r, r + k) + " " + pt(r + k, 2 * r) + " " +
                          pt(r, 2 * r) + " C" + pt(r - k, 2 * r) + " " + pt(0, r + k) + " " + pt(0, r) +
                          " C" + pt(0, r - k) + " " + pt(r - k, 0) + " " + pt(r, 0) + " C" + pt(r + k, 0) +
                          " " + pt(2 * r, r - k) + " " + pt(2 * r, r) + " Z";
    return {{"kind", "path"}, {"x", cx - r}, {"y", cy - r}, {"fill", "#000000"}, {"d", d}};
}

// Circles of 30 and 20 mm 10 mm apart, joined at their facing points by bridges narrower and wider than
// twice the fillet radius: the fillets meet the bridge and both circles without a sliver, a notch or a
// pinhole left between them, at the size fused and magnified. Each such leftover would be a subpath of its
// own, which a border draws as a tab.
TEST(FuseRecipe, RoundJunctionOfTwoCirclesIsOneOutline) {
    for (double width : {0.5, 1.0, 2.0, 4.0, 8.0, 12.0, 16.0})
        for (double radius : {0.25, 0.5, 1.0, 2.0, 3.0, 4.0, 5.0}) {
            json recipe = {{"kind", "fuse"},
                           {"origin", {0, 0}},
                           {"nodes", {circle_at(15, 20, 15), circle_at(50, 20, 10)}},
                           {"points", {{30, 20}, {40, 20}}},
                           {"width", width},
                           {"radius", radius},
                           {"junction", "round"}};
            json plain = recipe;
            plain["junction"] = "miter";
            const double without = region_area(fuse_recipe_to_path(plain, AffineTransform{}, 1e-4));
            for (double scale : {1.0, 3.0}) {
                const VectorPath outline =
                    fuse_recipe_to_path(recipe, AffineTransform::scale(scale, scale), 1e-4);
                EXPECT_EQ(subpath_count(outline), 1) << width << " " << radius << " " << scale;
                // The fillets add area (two concave corners at each end of a bridge narrower than either
                // circle) and never take any away.
                EXPECT_GT(region_area(outline), scale * scale * without) << width << " " << radius;
            }
        }
}

TEST(FuseRecipe, FramesAndSingularTransforms) {
    json recipe = dumbbell("round", 2, 1);
    recipe["origin"] = {10, 0}; // the node's own frame starts at x = 10 of the container
    // Scaled by 2 about the node's origin: every area four times as large, the fillets included.
    VectorPath scaled = fuse_recipe_to_path(recipe, AffineTransform::scale(2, 2), 1e-4);
    EXPECT_NEAR(region_area(scaled), 4 * (208 + 4 * kFillet), 4e-3);
    auto box = path_bounds(scaled);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->x0, -20, 1e-6);
    EXPECT_NEAR(box->x1, 28, 1e-6);
    // A frame that collapses the node gives no fillets and no failure.
    EXPECT_NEAR(region_area(fuse_recipe_to_path(recipe, AffineTransform::scale(0, 1), 1e-4)), 0, 1e-9);
}

TEST(FuseRecipe, NearestContourPoints) {
    using Contours = std::vector<PolygonContour>;
    const Contours left = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    const Contours right = {{{14, 0}, {24, 0}, {24, 10}, {14, 10}}};
    ContourPair pair = nearest_contour_points(left, right);
    EXPECT_DOUBLE_EQ(pair.distance, 4);
    // Equal distances all along the facing edges: the first vertex of the first set found wins.
    EXPECT_EQ(pair.first.x, 10);
    EXPECT_EQ(pair.first.y, 0);
    EXPECT_EQ(pair.second.x, 14);
    EXPECT_EQ(pair.second.y, 0);

    // A vertex of the second set nearer to an edge of the first: the projection onto that edge.
    const Contours tip = {{{5, 13}, {6, 20}, {4, 20}}};
    pair = nearest_contour_points(left, tip);
    EXPECT_DOUBLE_EQ(pair.distance, 3);
    EXPECT_DOUBLE_EQ(pair.first.x, 5);
    EXPECT_DOUBLE_EQ(pair.first.y, 10);

    EXPECT_EQ(nearest_contour_points(left, {}).distance, std::numeric_limits<double>::infinity());
    EXPECT_EQ(nearest_contour_points({}, right).distance, std::numeric_limits<double>::infinity());
}

TEST(FuseRecipe, BevelBridgeTapersIntoTheShapes) {
    VectorPath bevel = fuse_bevel_bridge({10, 5}, {14, 5}, 2);
    auto box = path_bounds(bevel);
    ASSERT_TRUE(box);
    // c = min(w/2, d/4) = 1: the points reach 1 mm beyond each contact point.
    EXPECT_DOUBLE_EQ(box->x0, 9);
    EXPECT_DOUBLE_EQ(box->x1, 15);
    EXPECT_DOUBLE_EQ(box->y0, 4);
    EXPECT_DOUBLE_EQ(box->y1, 6);
    // A hexagon: the 2 x 2 middle plus two triangles of 1 x 2 each side.
    EXPECT_NEAR(region_area(bevel), 8, 1e-12);
    EXPECT_TRUE(fuse_bevel_bridge({1, 1}, {1, 1}, 2).elements.empty());
}

// A round bridge holds a shape when every corner of the shape's box lies within half its width of the
// bridge's segment; then the fused outline is the bridge alone and its fillets are not traced.
TEST(FuseRecipe, WideBridges) {
    auto square = [](double x0, double y0, double side) {
        VectorPath p;
        p.move_to({x0, y0});
        p.line_to({x0 + side, y0});
        p.line_to({x0 + side, y0 + side});
        p.line_to({x0, y0 + side});
        p.close();
        return p;
    };
    const VectorPath a = square(0, 0, 4), b = square(7, 0, 4);
    struct Case {
        double width;
        Point p1;
        bool holds;
    };
    // The far corners of both squares lie sqrt(20) from the bridge's ends; points that meet make no bridge.
    for (const Case& c : {Case{2, {7, 2}, false}, Case{8.9, {7, 2}, false}, Case{9, {7, 2}, true},
                          Case{1e9, {7, 2}, true}, Case{1e9, {4, 2}, false}}) {
        EXPECT_EQ(fuse_round_bridge_holds(a, b, {4, 2}, c.p1, c.width), c.holds) << c.width << " " << c.p1.x;
    }
}

// A round bridge is its band with a half disc at each end; the discs take a bounded number of chords, so a
// bridge a billion millimetres wide costs what a wide one does and is still round to a few parts in 1e5.
TEST(FuseRecipe, RoundBridgeCostDoesNotGrowWithItsWidth) {
    struct Case {
        double width;
        AffineTransform t;
        double scale; // the transform's uniform scale
    };
    const Case cases[] = {{0.5, {}, 1},
                          {2, AffineTransform::scale(2, 2), 2},
                          {1e3, {}, 1},
                          {1e9, {}, 1},
                          {1e9, AffineTransform::scale(3, 3), 3}};
    for (const Case& c : cases) {
        const VectorPath bridge = fuse_stroked_bridge({4, 2}, {7, 2}, c.width, true, c.t);
        EXPECT_LE(bridge.elements.size(), 2u * (kMaxRoundBridgeSteps + 1) + 1) << c.width;
        EXPECT_TRUE(only_polygonal(bridge));
        const double h = c.width / 2;
        const double exact = c.scale * c.scale * (3 * c.width + kPi * h * h);
        EXPECT_NEAR(region_area(bridge), exact, 1e-4 * exact) << c.width;
        const auto box = path_bounds(bridge);
        ASSERT_TRUE(box);
        EXPECT_NEAR(box->x0, c.scale * (4 - h), 1e-9 * c.scale * c.width) << c.width;
        EXPECT_NEAR(box->x1, c.scale * (7 + h), 1e-9 * c.scale * c.width) << c.width;
        // A narrow bridge keeps within 1e-4 of its circle: its top is flat over the segment and round
        // beyond it.
        if (c.width * c.scale < 10) {
            EXPECT_NEAR(box->y1, c.scale * (2 + h), 1e-4) << c.width;
            EXPECT_NEAR(region_area(bridge), exact, 1e-4 * 2 * kPi * h * c.scale) << c.width;
        }
    }
    EXPECT_TRUE(fuse_stroked_bridge({4, 2}, {4, 2}, 1e9, true, {}).elements.empty()); // no bridge
}

} // namespace
} // namespace quivane::core::testing
