/*
 * Checks node_ink_path, which turns a node's JSON into the polygonal region its fill, stroke and
 * heads paint. The table test measures areas under the identity transform, with nodes from
 * square_node and two_bars, and expects zero where nothing is painted. The last test checks where
 * the ink lands by its bounds, which areas alone would not show.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/geometry/node_ink.hpp"
#include "core/model/bar_nodes.hpp"
#include "tests/geometry/geometry_test_util.hpp"

namespace quivane::core::testing {
namespace {

using nlohmann::json;

// Keys in `extra` replace those of the base node. No fill is set here, and the plain square still
// inks its whole area.
json square_node(double side, json extra = json::object()) {
    json node = {{"kind", "path"},
                 {"d", "M0,0 L" + std::to_string(side) + ",0 L" + std::to_string(side) + "," +
                           std::to_string(side) + " L0," + std::to_string(side) + " Z"}};
    node.update(extra);
    return node;
}

// A "bars" node of a 10 × 10 square and a 5 × 5 one 20 to the right, standing for square_node(10) and
// square_node(5, {{"x", 20}}) as far as their ink goes.
json two_bars() {
    // The eight numbers are four x, y corners. The node becomes a "bars" node first, and the
    // second square is then appended to it.
    json node = square_node(10);
    make_bars_node(node, {0, 0, 10, 0, 10, 10, 0, 10});
    append_bar(node, {20, 0, 25, 0, 25, 5, 20, 5});
    return node;
}

TEST(NodeInk, FillsStrokesAndGroups) {
    struct Case {
        const char* name;
        json node;
        double area;
    };
    // A stroke 1 wide straddles the outline, so the ring is 11 x 11 less 9 x 9, or 40. The group
    // is 20 wide over a content width of 10, which doubles x only: 2 * 125. Under the head, 3 of
    // the line's 10 are trimmed, leaving 7 of stroke plus a triangle of 3 * 2 / 2 = 3.
    const Case cases[] = {
        {"square ring",
         square_node(10, {{"fill", "none"}, {"strokeStyle", {{"width", 1}, {"color", "#000"}}}}), 40},
        {"filled square", square_node(10), 100},
        {"stroke without colour",
         square_node(10, {{"fill", "none"}, {"strokeStyle", {{"width", 1}, {"color", "none"}}}}), 0},
        {"stretched", square_node(10, {{"intrinsicWidth", 10}, {"width", 20}}), 200},
        {"even-odd twice over",
         {{"kind", "path"},
          {"d", "M0,0 L10,0 L10,10 L0,10 Z M0,0 L10,0 L10,10 L0,10 Z"},
          {"fillRule", "evenodd"}},
         0},
        {"non-zero twice over",
         {{"kind", "path"}, {"d", "M0,0 L10,0 L10,10 L0,10 Z M0,0 L10,0 L10,10 L0,10 Z"}},
         100},
        {"a line paints no fill", {{"kind", "path"}, {"d", "M0,0 L10,0"}}, 0},
        {"unparsable d", {{"kind", "path"}, {"d", "M0,0 L"}}, 0},
        {"text", {{"kind", "text"}, {"runs", json::array()}}, 0},
        {"group",
         {{"kind", "group"},
          {"width", 20},
          {"height", 10},
          {"contentWidth", 10},
          {"contentHeight", 10},
          {"children", {square_node(10), square_node(5, {{"x", 20}})}}},
         2 * (100 + 25)},
        {"bars",
         {{"kind", "group"},
          {"width", 20},
          {"height", 10},
          {"contentWidth", 10},
          {"contentHeight", 10},
          {"children", {two_bars()}}},
         2 * (100 + 25)},
        {"bars with a stroke",
         [] {
             // Style set on the node applies to both bars: the smaller ring adds 6 x 6 less 4 x 4,
             // or 20.
             json node = two_bars();
             node["fill"] = "none";
             node["strokeStyle"] = {{"width", 1}, {"color", "#000"}};
             return node;
         }(),
         40 + 20},
        {"heads",
         {{"kind", "path"},
          {"d", "M0,0 L10,0"},
          {"strokeStyle", {{"width", 1}, {"color", "#000000"}}},
          {"endpointRecipe", {{"end_head", {{"shape", "triangle"}, {"size", {3, 2}}, {"fill", "#f00"}}}}}},
         10},
        {"heads that fail",
         {{"kind", "path"},
          {"d", "M0,0 L10,0 Z"},
          {"fill", "#000"},
          {"endpointRecipe", {{"end_head", {{"shape", "triangle"}, {"size", {3, 2}}}}}}},
         0},
    };
    for (const Case& c : cases) {
        VectorPath ink = node_ink_path(c.node, AffineTransform::identity());
        EXPECT_NEAR(region_area(ink), c.area, 1e-6) << c.name;
        EXPECT_TRUE(only_polygonal(ink)) << c.name;
    }
}

// The node's own offset applies before the parent's scale: x runs from 5 to 15 and doubles to 10
// to 30, while y stays 7 to 17. In the reverse order x would run from 5 to 25.
TEST(NodeInk, PlacedThroughTheParentTransform) {
    json node = square_node(10, {{"x", 5}, {"y", 7}});
    VectorPath ink = node_ink_path(node, AffineTransform::scale(2, 1));
    std::optional<Rect> box = path_bounds(ink);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->x0, 10, 1e-9);
    EXPECT_NEAR(box->x1, 30, 1e-9);
    EXPECT_NEAR(box->y0, 7, 1e-9);
    EXPECT_NEAR(box->y1, 17, 1e-9);
}

} // namespace
} // namespace quivane::core::testing
