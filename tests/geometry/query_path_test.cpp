#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/geometry_test_util.hpp"
#include <nlohmann/json.hpp>

#include "core/geometry/box_tree.hpp"
#include "core/geometry/query_path.hpp"
#include "core/model/bar_nodes.hpp"

namespace quivane::core::testing {
namespace {

using json = nlohmann::json;

std::vector<BoxTree::Box> unit_boxes(std::size_t n) {
    std::vector<BoxTree::Box> boxes;
    for (std::size_t i = 0; i < n; ++i)
        boxes.push_back({double(i), 0, double(i) + 1, 1});
    return boxes;
}

TEST(BoxTrees, SplitAndQueries) {
    // Eight items make one leaf; nine split into 4 and 5 at the median.
    EXPECT_EQ(build_box_tree(unit_boxes(8)).nodes.size(), 1u);
    std::vector<BoxTree::Box> nine = unit_boxes(9);
    BoxTree tree = build_box_tree(nine);
    ASSERT_EQ(tree.nodes.size(), 3u);
    ASSERT_TRUE(tree.nodes[0].has_children);
    EXPECT_EQ(tree.nodes[tree.nodes[0].left].end - tree.nodes[tree.nodes[0].left].start, 4u);
    EXPECT_EQ(tree.nodes[tree.nodes[0].right].end - tree.nodes[tree.nodes[0].right].start, 5u);
    // The lower half holds the boxes with the smaller centres.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_LT(tree.item_order[i], 4u);

    // An infinite distance returns every item once.
    std::vector<BoxTree::Box> many = unit_boxes(1000);
    BoxTree big = build_box_tree(many);
    std::vector<std::size_t> all;
    query_box_tree(big, 0, many, {5, 5, 5, 5}, all, std::numeric_limits<double>::infinity());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), 1000u);
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i], i);

    // A near query returns the touching boxes and far fewer than all; touching at exactly the distance
    // passes even with large coordinates.
    std::vector<std::size_t> near;
    query_box_tree(big, 0, many, {500.5, 0.5, 500.5, 0.5}, near, 0);
    EXPECT_NE(std::find(near.begin(), near.end(), 500u), near.end());
    EXPECT_LE(near.size(), 16u);
    std::vector<BoxTree::Box> far{{1e15, 0, 1e15 + 1, 1}};
    BoxTree one = build_box_tree(far);
    std::vector<std::size_t> touching;
    query_box_tree(one, 0, far, {1e15 + 3, 0, 1e15 + 3, 1}, touching, 2);
    EXPECT_EQ(touching.size(), 1u);
    // Identical boxes split by index.
    std::vector<BoxTree::Box> same(12, BoxTree::Box{0, 0, 1, 1});
    BoxTree ties = build_box_tree(same);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_LT(ties.item_order[i], 6u);
}

QueryPath node_path(const json& node, const AffineTransform& parent = {}) {
    NodePathResult built = node_query_path(node, parent);
    EXPECT_TRUE(built.path) << built.failure;
    return built.path ? *built.path : QueryPath{};
}

json rect_node(double w, double h, double radius) {
    return {{"kind", "path"},
            {"x", 0},
            {"y", 0},
            {"width", w},
            {"height", h},
            {"rotation", 0},
            {"geometryRecipe", {{"kind", "rect"}, {"width", w}, {"height", h}, {"radius", radius}}}};
}

TEST(NodeQueryPaths, ShapeRecipes) {
    struct Case {
        double radius;
        std::size_t segments;
        Point start;
    };
    // Radius 0: four lines from the top-left corner; radius 8 clamps to 5 and drops the vertical lines;
    // a negative radius counts as 0; radius 2: four arcs and four lines.
    for (const Case& c :
         {Case{0, 4, {0, 0}}, Case{8, 6, {15, 0}}, Case{-1, 4, {0, 0}}, Case{2, 8, {18, 0}}}) {
        QueryPath path = node_path(rect_node(20, 10, c.radius));
        ASSERT_EQ(path.route_list().size(), 1u);
        const Route& route = path.route_list()[0];
        EXPECT_TRUE(route.closed);
        EXPECT_EQ(route.segments.size(), c.segments) << "radius " << c.radius;
        Point start = position_point(path, Position{0, 0, 0});
        EXPECT_NEAR(start.x, c.start.x, 1e-12);
        EXPECT_NEAR(start.y, c.start.y, 1e-12);
    }
    json ring = {{"kind", "path"},
                 {"width", 10},
                 {"height", 10},
                 {"geometryRecipe", {{"kind", "ring"}, {"radius", 5}, {"inner", 3}}}};
    EXPECT_EQ(node_path(ring).route_list().size(), 2u);
    ring["geometryRecipe"].erase("inner");
    EXPECT_EQ(node_path(ring).route_list().size(), 1u);
    json sector = {{"kind", "path"},
                   {"width", 10},
                   {"height", 10},
                   {"geometryRecipe", {{"kind", "sector"}, {"radius", 5}, {"start", 0}, {"sweep", kPi / 2}}}};
    QueryPath s = node_path(sector);
    ASSERT_EQ(s.route_list()[0].segments.size(), 3u);
    EXPECT_TRUE(s.route_list()[0].closed);
    json arc = sector;
    arc["geometryRecipe"]["kind"] = "arc";
    EXPECT_FALSE(node_path(arc).route_list()[0].closed);
    // An arc of millions of turns is measured as it is drawn: a few turns with the same end angle.
    arc["geometryRecipe"]["sweep"] = 1e7 * kPi + kPi / 2;
    const ArcParams many = node_path(arc).route_list()[0].segments[0].arc;
    EXPECT_LE(std::fabs(many.sweep), 8 * kPi);
    EXPECT_GT(std::fabs(many.sweep), 4 * kPi);
    EXPECT_NEAR(std::remainder(many.sweep - kPi / 2, 2 * kPi), 0, 1e-6);
    arc["geometryRecipe"]["sweep"] = -3 * kPi;
    EXPECT_DOUBLE_EQ(node_path(arc).route_list()[0].segments[0].arc.sweep, -3 * kPi);
}

TEST(NodeQueryPaths, CommandsLinesAndGroups) {
    auto commands_node = [](json commands) {
        return json{{"kind", "path"},
                    {"geometryRecipe", {{"kind", "path"}, {"commands", std::move(commands)}}}};
    };
    // A close onto the start adds no line but closes the route; drawing after the close continues it.
    QueryPath closed = node_path(commands_node(json::array({{{"kind", "move_to"}, {"x", 0}, {"y", 0}},
                                                            {{"kind", "line_to"}, {"x", 10}, {"y", 0}},
                                                            {{"kind", "line_to"}, {"x", 0}, {"y", 0}},
                                                            {{"kind", "close"}},
                                                            {{"kind", "line_to"}, {"x", 5}, {"y", 5}}})));
    ASSERT_EQ(closed.route_list().size(), 1u);
    EXPECT_TRUE(closed.route_list()[0].closed);
    EXPECT_EQ(closed.route_list()[0].segments.size(), 3u);
    // An arc with a zero radius is a straight line.
    QueryPath flat = node_path(
        commands_node(json::array({{{"kind", "move_to"}, {"x", 0}, {"y", 0}},
                                   {{"kind", "arc_to"}, {"x", 4}, {"y", 0}, {"rx", 0}, {"ry", 0}}})));
    EXPECT_EQ(flat.route_list()[0].segments[0].kind, QuerySegment::Kind::Line);
    EXPECT_EQ(node_query_path(commands_node(json::array({{{"kind", "spiral_to"}}})), {}).failure,
              "无效几何路径");
    EXPECT_EQ(node_query_path(commands_node(json::array({3})), {}).failure, "无效几何路径");
    EXPECT_EQ(node_query_path(json{{"kind", "path"}, {"d", "M 0 0 L"}}, {}).failure, "path 仅适用于矢量几何");
    EXPECT_TRUE(node_path(json{{"kind", "text"}}).route_list().empty());

    // A zero-length line keeps its direction from "zeroAngle", turned with the node.
    json line = {{"kind", "path"}, {"width", 0},       {"height", 0},
                 {"rotation", 90}, {"zeroAngle", 0.0}, {"endpoints", {{0, 0}, {0, 0}}}};
    QueryPath zero = node_path(line);
    ASSERT_TRUE(zero.route_list()[0].direction);
    EXPECT_NEAR(zero.route_list()[0].direction->y, 1, 1e-12);
    PathAnchor at{std::nullopt, std::make_shared<QueryPath>(zero), Position{0, 0, 0.5}};
    DirectionResult d = path_anchor_direction(at);
    ASSERT_TRUE(d.direction);
    EXPECT_NEAR(d.direction->y, 1, 1e-12);

    // A group doubles the x distances of children when its content is half as wide as the group.
    json group = {{"kind", "group"},
                  {"x", 0},
                  {"y", 0},
                  {"width", 100},
                  {"height", 10},
                  {"contentWidth", 50},
                  {"contentHeight", 10},
                  {"children", {rect_node(20, 10, 0), rect_node(5, 5, 0)}}};
    QueryPath both = node_path(group);
    ASSERT_EQ(both.route_list().size(), 2u);
    EXPECT_NEAR(position_point(both, Position{0, 1, 0}).x, 40, 1e-12);
    std::optional<Rect> box = query_path_bounds(both);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->x1, 40, 1e-12);

    // The bars of a "bars" node are routes of their own, as the path nodes they stand for are.
    json bars = {{"kind", "path"}, {"d", "M0,0 L20,0 L20,10 L0,10 Z"}};
    make_bars_node(bars, {0, 0, 20, 0, 20, 10, 0, 10});
    append_bar(bars, {25, 0, 30, 0, 30, 5, 25, 5});
    group["children"] = json::array({bars});
    QueryPath packed = node_path(group);
    ASSERT_EQ(packed.route_list().size(), 2u);
    EXPECT_NEAR(position_point(packed, Position{1, 1, 0}).x, 60, 1e-12);
    box = query_path_bounds(packed);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->x1, 60, 1e-12);
    EXPECT_TRUE(is_path_like_node(group));
}

TEST(QueryPaths, HitNormalisationAndCornerDirections) {
    std::vector<Route> open(1);
    open[0].segments = {QuerySegment::line({0, 0}, {10, 0}, {}), QuerySegment::line({10, 0}, {10, 10}, {})};
    std::vector<Position> hits{{0, 0, 1}, {0, 1, 1}, {0, 0, 0.3}, {0, 0, 0.300000005}, {0, 0, 0.30000002}};
    normalize_position_hits(hits, open);
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(hits[0].t, 0.3);
    EXPECT_EQ(hits[1].t, 0.30000002);
    EXPECT_EQ(hits[2].segment, 1u); // the end of segment 0 moved to the start of segment 1
    EXPECT_EQ(hits[2].t, 0);
    EXPECT_EQ(hits[3].t, 1); // the end of an open route stays
    std::vector<Route> closed = open;
    closed[0].closed = true;
    std::vector<Position> seam{{0, 1, 1}};
    normalize_position_hits(seam, closed);
    EXPECT_EQ(seam[0].segment, 0u);
    EXPECT_EQ(seam[0].t, 0);

    auto path = std::make_shared<QueryPath>();
    path->routes = std::make_shared<const QueryRoutes>(open);
    auto direction = [&](Position p, std::optional<std::string> side) {
        return path_anchor_direction(PathAnchor{std::move(side), path, p});
    };
    EXPECT_EQ(direction({0, 1, 0}, std::nullopt).failure,
              "尖角或尖点的方向不唯一，请使用 with_side(\"incoming\"|\"outgoing\")");
    EXPECT_NEAR(direction({0, 1, 0}, "incoming").direction->x, 1, 1e-12);
    EXPECT_NEAR(direction({0, 1, 0}, "outgoing").direction->y, 1, 1e-12);
    EXPECT_NEAR(direction({0, 0, 0.5}, std::nullopt).direction->x, 1, 1e-12);
    EXPECT_EQ(direction({0, 0, 0}, "incoming").failure, "此路径位置没有可定义的方向");
}

TEST(QueryPaths, LocalMeasuringSpace) {
    auto path = std::make_shared<QueryPath>(node_path(rect_node(20, 10, 0), AffineTransform::scale(2, 2)));
    EXPECT_NEAR(path->measures().prefix[0].back(), 120, 1e-9);
    path->local_measuring = true;
    EXPECT_NEAR(path->measures().prefix[0].back(), 60, 1e-9);
    std::optional<Rect> local = query_path_bounds(*path);
    EXPECT_NEAR(local->x1, 20, 1e-12);
    Point p = point_to_path_space(*path, {10, 10});
    EXPECT_NEAR(p.x, 5, 1e-12);
}

} // namespace
} // namespace quivane::core::testing
