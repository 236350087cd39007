// Projected layers: markers inside the domain only, outline recipes with holes, polar hatch recipes,
// stroke options, error-bar caps, clip cells, and the groups at the front of the children.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/interpreter.hpp"
#include "core/geometry/svg_path.hpp"
#include "core/model/bar_nodes.hpp"
#include "core/model/object.hpp"
#include "core/model/scene_node.hpp"
#include "core/plot/builder/marker_nodes.hpp"
#include "core/plot/polar/polar_layers.hpp"
#include "core/plot/polar/polar_recipes.hpp"
#include "core/values/arg_map.hpp"
#include "polar_support.hpp"

using namespace quivane::core;
using namespace quivane::core::polar_testing;
using json = nlohmann::json;

namespace {

LayerShape shape_of(std::vector<LayerPoint> points, bool closed) {
    PointList list;
    for (const LayerPoint& p : points)
        list.push_back(p);
    return new_layer_shape(std::move(list), closed, closed ? json("#336699") : json("none"), "#112233", 0.3,
                           0.8);
}

LayerShape marker_at(double theta, double r) {
    LayerShape shape = new_layer_shape(PointList{{theta, r}}, false, "#ff0000", "#000000", 0.1, 1.0);
    shape.paint = make_shape_paint("#ff0000", "#000000", std::string("circle"));
    return shape;
}

struct LayerFixture : ::testing::Test {
    Interpreter interp;
    Object material;
    ArgMap args;
    ArgMap style;
    std::vector<PreparedLayer> layers;

    LayerFixture() { interp.current_file = "/doc.qui"; }

    PolarPass pass() {
        PolarPass p(interp, material, args, style, layers, 80, 60);
        p.area = {10, 10, 60, 40};
        p.record = polar_record();
        p.record_json = projection_to_json(p.record);
        return p;
    }
    PreparedLayer& add(std::string kind, std::vector<LayerShape> shapes, ArgMap options = {}) {
        PreparedLayer layer;
        layer.kind = std::move(kind);
        layer.shapes = std::move(shapes);
        layer.options = std::move(options);
        layers.push_back(std::move(layer));
        return layers.back();
    }
    // Moves every layer's marker shapes into its compact marker column, as series layers keep them.
    void markers_to_columns() {
        for (PreparedLayer& layer : layers) {
            std::vector<LayerShape> rest;
            for (LayerShape& shape : layer.shapes) {
                if (!shape.marker()) {
                    rest.push_back(std::move(shape));
                    continue;
                }
                layer.markers.paint_index.push_back(static_cast<std::uint32_t>(layer.markers.paints.size()));
                layer.markers.paints.push_back(shape.paint);
                layer.markers.points.push_back(shape.points[0]);
                layer.markers.sizes.push_back(shape.marker_size);
                layer.markers.opacities.push_back(shape.opacity);
                layer.markers.stroke_width = shape.stroke_width;
            }
            layer.shapes = std::move(rest);
        }
    }
};

TEST_F(LayerFixture, MarkersOutsideTheDomainAreLeftOut) {
    add("scatter", {marker_at(0, 1), marker_at(45, 4), marker_at(90, -1), marker_at(NAN, 1)});
    PolarPass p = pass();
    auto nodes = draw_polar_layers(p);
    ASSERT_TRUE(nodes.ok());
    ASSERT_EQ(nodes->size(), 1u); // batched
    const json& positions = (*nodes)[0]["positions"];
    ASSERT_EQ(positions.size(), 4u); // two points, x and y each
    const Point second{positions[2].get<double>(), positions[3].get<double>()};
    EXPECT_LT(distance(second, polar_point_from_projection(p.record, 270, 1)), 1e-9);
}

TEST_F(LayerFixture, OutlineWithAHoleKeepsOneRecipeAndTwoSubpaths) {
    LayerShape area = shape_of({{0, 3}, {120, 3}, {240, 3}}, true);
    area.extra_rings = std::make_shared<const std::vector<std::vector<LayerPoint>>>(
        std::vector<std::vector<LayerPoint>>{{{0, 1}, {120, 1}, {240, 1}}});
    add("area", {area}, {{"border_cap", Value::text("square")}, {"line_cap", Value::text("round")}});
    add("line", {shape_of({{0, 1}, {90, 2}}, false)},
        {{"line_cap", Value::text("round")}, {"border_cap", Value::text("square")}});
    PolarPass p = pass();
    auto nodes = draw_polar_layers(p);
    ASSERT_TRUE(nodes.ok());
    ASSERT_EQ(nodes->size(), 2u);
    const json& closed = (*nodes)[0];
    EXPECT_EQ(closed["geometryRecipe"]["mode"], "projected");
    EXPECT_EQ(closed["geometryRecipe"]["rings"].size(), 2u);
    EXPECT_EQ(closed["geometryRecipe"]["rings"][1][0], json::array({0.0, 1.0}));
    EXPECT_EQ(closed["geometryRecipe"]["m"], p.record_json);
    const std::vector<SubpathView> views =
        subpath_views(*parse_svg_path_data(closed["d"].get<std::string>()));
    ASSERT_EQ(views.size(), 2u);
    EXPECT_NEAR(distance(views[1].points[0], p.record.center), 20.0 / 3, 1e-9);
    EXPECT_EQ(closed["strokeStyle"]["cap"], "square"); // border_* for a closed shape
    EXPECT_EQ(closed["opacity"], 0.8);
    EXPECT_EQ((*nodes)[1]["strokeStyle"]["cap"], "round"); // line_* for an open one
    EXPECT_EQ((*nodes)[1]["geometryRecipe"]["closed"], false);
}

TEST_F(LayerFixture, HatchNodesCarryAPolarHatchRecipe) {
    add("area", {shape_of({{0, 2}, {90, 3}, {180, 2}}, true)},
        {{"hatch", Value::text("cross")}, {"hatch_spacing", new_mm_length(2)}});
    PolarPass p = pass();
    auto nodes = draw_polar_layers(p);
    ASSERT_TRUE(nodes.ok());
    ASSERT_EQ(nodes->size(), 2u);
    const json& recipe = (*nodes)[1]["geometryRecipe"];
    EXPECT_EQ(recipe["kind"], "polar_hatch");
    EXPECT_EQ(recipe["cross"], true);
    EXPECT_DOUBLE_EQ(recipe["spacing"].get<double>(), 2.8284271247461903);
    EXPECT_EQ(recipe["width"], 80.0);
    EXPECT_EQ(recipe["height"], 60.0);
    EXPECT_EQ(recipe["region"], (*nodes)[0]["geometryRecipe"]);
    EXPECT_EQ(recipe["region"]["mode"], "projected");
}

TEST_F(LayerFixture, ZeroHatchSpacingFailsWithTheLineLimit) {
    add("area", {shape_of({{0, 2}, {90, 3}, {180, 2}}, true)},
        {{"hatch", Value::text("slash")}, {"hatch_spacing", new_mm_length(0)}});
    PolarPass p = pass();
    auto nodes = draw_polar_layers(p);
    ASSERT_FALSE(nodes.ok());
    EXPECT_EQ(nodes.error().code, "E_LIMIT");
}

TEST_F(LayerFixture, UnmappableOutlineFails) {
    add("line", {shape_of({{0, 1}, {90, 1}}, false)});
    PolarPass p = pass();
    p.record.radial_hi = 1e-308; // radii overflow the page
    p.record.radial_lo = 0;
    auto nodes = draw_polar_layers(p);
    ASSERT_FALSE(nodes.ok());
    EXPECT_EQ(nodes.error().code + ": " + nodes.error().message, "E_PLOT: 投影坐标映射溢出");
}

TEST_F(LayerFixture, CurvesBeyondTheSampleBudgetFailAtTheLayerCall) {
    add("line", {shape_of({{0, 1}, {1e300, 2}, {0, 1}}, false)},
        {{"wrap", Value::text("raw")},
         {"__call_origin", Value::map({{"loc", Value::map({{"line", Value::number(3)},
                                                           {"column", Value::number(1)},
                                                           {"offset", Value::number(0)}})},
                                       {"file", Value::text("/layer.qui")}})}});
    PolarPass p = pass();
    p.samples.remaining = 1000;
    auto nodes = draw_polar_layers(p);
    ASSERT_FALSE(nodes.ok());
    EXPECT_EQ(nodes.error().code + ": " + nodes.error().message,
              "E_LIMIT: 极坐标曲线采样点过多：每个图表最多 8388608 个，请缩小角度或半径跨度");
    EXPECT_EQ(nodes.error().loc.line, 3u);
    // The same curve within a plot's real budget draws (each segment at most 2^20 points).
    PolarPass roomy = pass();
    layers.back().options.insert_or_assign("wrap", Value::text("shortest"));
    EXPECT_TRUE(draw_polar_layers(roomy).ok());
}

TEST_F(LayerFixture, ErrorBarCapsAreRadialOrTangential) {
    LayerShape along_theta = shape_of({{90, 1}, {90, 2}}, false);
    along_theta.detail = 1;
    LayerShape along_r = shape_of({{0, 1}, {0, 2}}, false);
    along_r.detail = 2;
    add("errorbar", {along_theta, along_r}, {{"cap_size", new_mm_length(2)}});
    PolarPass p = pass();
    auto drawn = draw_polar_layers(p);
    ASSERT_TRUE(drawn.ok());
    // The two straight bars look alike: one "bars" node stands for their nodes.
    std::vector<json> nodes;
    for (const json& node : *drawn) {
        const std::optional<NodeBars> bars = node_bars(node);
        for (std::size_t i = 0; bars && i < bars->nodes(); ++i)
            nodes.push_back(bar_path_node(node, *bars, i));
        if (!bars)
            nodes.push_back(node);
    }
    ASSERT_EQ(nodes.size(), 6u); // path + 2 caps, twice
    auto cap = [&](std::size_t i) {
        return subpath_views(*parse_svg_path_data(nodes[i]["d"].get<std::string>()))[0];
    };
    const SubpathView radial = cap(1); // at angle 90: a vertical cap
    EXPECT_NEAR(radial.points[0].x, radial.points[1].x, 1e-9);
    EXPECT_NEAR(distance(radial.points[0], radial.points[1]), 2, 1e-9);
    const SubpathView tangential = cap(4); // at angle 0: a vertical cap too, across the radius
    EXPECT_NEAR(tangential.points[0].x, tangential.points[1].x, 1e-9);
}

// The straight error bars of a layer (along the radius, or along the angle joined by a chord) that look
// alike and follow one another are one "bars" node, which stands for the nodes that each bar drawn alone
// makes: its path with its recipe, then its caps. A bar along an arc, another colour or another number of
// caps (an end outside the radial domain has none) starts nodes of its own.
TEST_F(LayerFixture, AlikeStraightErrorBarsShareOneNode) {
    const auto error_bar = [](std::uint64_t along, double theta, double r, double low, double high,
                              std::string stroke = "#112233") {
        LayerShape shape = along == 1 ? shape_of({{low, r}, {high, r}}, false)
                                      : shape_of({{theta, low}, {theta, high}}, false);
        shape.paint = make_shape_paint("none", stroke);
        shape.detail = along;
        return shape;
    };
    struct Case {
        const char* name;
        std::vector<LayerShape> shapes;
        ArgMap options;
        std::vector<std::size_t> packed; // per node drawn: the nodes a "bars" node stands for, else 0
    };
    const std::vector<Case> cases = {
        {"along the radius",
         {error_bar(2, 10, 0, 1, 2), error_bar(2, 50, 0, 0.5, 2.5), error_bar(2, 200, 0, 2, 2.9)},
         {{"cap_size", new_mm_length(2)}},
         {9}},
        {"arcs stay apart",
         {error_bar(1, 0, 1, 10, 40), error_bar(1, 0, 2, 100, 140), error_bar(2, 30, 0, 1, 2),
          error_bar(2, 60, 0, 1, 2)},
         {},
         {0, 0, 0, 0, 0, 0, 6}},
        {"chords",
         {error_bar(1, 0, 1, 10, 40), error_bar(1, 0, 2, 100, 140)},
         {{"interpolation", Value::text("chord")}},
         {6}},
        {"caps cut off and colours",
         {error_bar(2, 10, 0, 1, 2), error_bar(2, 20, 0, 1, 4), error_bar(2, 30, 0, 2, 5),
          error_bar(2, 40, 0, 1, 2, "#aa0000"), error_bar(2, 50, 0, 1, 2, "#aa0000")},
         {},
         {0, 0, 0, 4, 6}},
        {"dashed",
         {error_bar(2, 10, 0, 1, 2), error_bar(2, 20, 0, 1, 2)},
         {{"line_style", Value::text("dashed")}},
         {6}},
    };
    for (const Case& c : cases) {
        layers.clear();
        add("errorbar", c.shapes, c.options);
        PolarPass whole = pass();
        auto nodes = draw_polar_layers(whole);
        ASSERT_TRUE(nodes.ok()) << c.name;
        // What each bar drawn alone makes, in order.
        json alone = json::array();
        for (const LayerShape& shape : c.shapes) {
            layers.clear();
            add("errorbar", {shape}, c.options);
            PolarPass single = pass();
            auto drawn = draw_polar_layers(single);
            ASSERT_TRUE(drawn.ok()) << c.name;
            for (json& node : *drawn)
                alone.push_back(std::move(node));
        }
        std::vector<std::size_t> packed;
        json standing = json::array();
        for (const json& node : *nodes) {
            const std::optional<NodeBars> bars = node_bars(node);
            packed.push_back(bars ? bars->nodes() : 0);
            if (!bars) {
                standing.push_back(node);
                continue;
            }
            for (std::size_t i = 0; i < bars->nodes(); ++i)
                standing.push_back(bar_path_node(node, *bars, i));
        }
        EXPECT_EQ(packed, c.packed) << c.name;
        EXPECT_EQ(standing, alone) << c.name;
    }
}

TEST_F(LayerFixture, ClipCellsGroupTheLayer) {
    PreparedLayer& with_cells = add("heatmap", {shape_of({{0, 1}, {90, 1}, {90, 2}, {0, 2}}, true)});
    with_cells.regions = std::vector<std::array<double, 4>>{{0, 90, 1, 2}, {180, 270, 0, 1}};
    PreparedLayer& no_cells = add("heatmap", {shape_of({{0, 1}, {90, 1}, {90, 2}, {0, 2}}, true)});
    no_cells.regions = std::vector<std::array<double, 4>>{};
    PolarPass p = pass();
    auto nodes = draw_polar_layers(p);
    ASSERT_TRUE(nodes.ok());
    ASSERT_EQ(nodes->size(), 1u);
    const json& clip = (*nodes)[0]["clipPath"];
    EXPECT_EQ(clip["fillRule"], "nonzero");
    EXPECT_EQ(clip["geometryRecipe"]["wrap"], "raw");
    EXPECT_EQ(clip["geometryRecipe"]["rings"].size(), 2u);
    EXPECT_EQ(subpath_views(*parse_svg_path_data(clip["d"].get<std::string>())).size(), 2u);
    EXPECT_EQ((*nodes)[0]["children"].size(), 1u);
}

TEST_F(LayerFixture, GroupsGoFirstAndTheBackgroundOnlyWhenStyled) {
    PolarPass p = pass();
    p.children.push_back(json{{"id", "axis item"}});
    ASSERT_TRUE(insert_polar_groups(p, {}).ok());
    ASSERT_EQ(p.children.size(), 3u);
    EXPECT_EQ(p.children[0]["id"], "plot-grid");
    EXPECT_EQ(p.children[1]["id"], "plot-data");
    for (int i : {0, 1}) {
        EXPECT_EQ(p.children[i]["clipPath"]["fillRule"], "evenodd");
        EXPECT_EQ(p.children[i]["clipPath"]["geometryRecipe"], polar_boundary_recipe(p.record_json));
    }
    EXPECT_EQ(p.children[2]["id"], "axis item");
}

// Scatter points at the outer circle are drawn whole: the markers stand between the data groups, outside
// the region clip, while the lines before and after them keep it, in the order they were drawn.
TEST_F(LayerFixture, MarkersStandOutsideTheRegionClipInDrawingOrder) {
    add("line", {shape_of({{0, 1}, {90, 2}}, false)});
    add("scatter", {marker_at(270, 3), marker_at(0, 3)});
    add("line", {shape_of({{180, 1}, {270, 2}}, false)});
    const auto drawn = [&] {
        PolarPass p = pass();
        auto nodes = draw_polar_layers(p);
        if (!nodes.ok()) {
            ADD_FAILURE() << "drawing failed";
            return json();
        }
        p.children.push_back(json{{"id", "axis item"}});
        EXPECT_TRUE(insert_polar_groups(p, std::move(*nodes)).ok());
        return p.children;
    };
    const json children = drawn();
    ASSERT_EQ(children.size(), 5u);
    EXPECT_EQ(children[0]["id"], "plot-grid");
    EXPECT_EQ(children[1]["id"], "plot-data");
    EXPECT_EQ(children[1]["children"].size(), 1u);
    EXPECT_EQ(children[1]["children"][0]["kind"], "path");
    EXPECT_EQ(children[2]["kind"], "points");
    EXPECT_FALSE(children[2].contains("clipPath"));
    const json& positions = children[2]["positions"];
    ASSERT_EQ(positions.size(), 4u);
    const Point bottom{positions[0].get<double>(), positions[1].get<double>()};
    EXPECT_LT(distance(bottom, polar_point_from_projection(pass().record, 270, 3)), 1e-9); // outer circle
    EXPECT_EQ(children[3]["id"], "");
    EXPECT_EQ(children[3]["clipPath"], children[1]["clipPath"]);
    EXPECT_EQ(children[3]["children"][0]["kind"], "path");
    EXPECT_EQ(children[4]["id"], "axis item");
    // The same markers from a layer's compact column stand alike.
    markers_to_columns();
    EXPECT_EQ(drawn(), children);

    // Data that starts with a marker keeps an empty "plot-data" group, so the clip stays where the report
    // reads it.
    PolarPass q = pass();
    ASSERT_TRUE(insert_polar_groups(q, {make_points_node(marker_at(0, 3), 60, 30, 80, 60)}).ok());
    ASSERT_EQ(q.children.size(), 3u);
    EXPECT_EQ(q.children[1]["id"], "plot-data");
    EXPECT_EQ(q.children[1]["children"], json::array());
    EXPECT_EQ(q.children[1]["clipPath"]["fillRule"], "evenodd");
    EXPECT_EQ(q.children[2]["kind"], "points");
}

// A radar value outside its spoke's range may lie outside the frame: its marker stays under the region
// clip, wrapped in a group of its own, while a value at the end of the range is drawn whole.
TEST_F(LayerFixture, RadarMarkersOutsideTheRangeKeepTheClip) {
    add("scatter", {marker_at(1, 1.5), marker_at(0, 1), marker_at(2, -0.5), marker_at(3, NAN)});
    const auto drawn = [&] {
        PolarPass p = pass();
        p.record.kind = "radar";
        p.record.theta_zero = std::numbers::pi / 2;
        p.record.direction = -1;
        p.record.ranges = {{0, 1}, {0, 1}, {0, 1}, {0, 1}};
        auto nodes = draw_polar_layers(p);
        if (!nodes.ok()) {
            ADD_FAILURE() << "drawing failed";
            return json();
        }
        EXPECT_TRUE(insert_polar_groups(p, std::move(*nodes)).ok());
        return p.children;
    };
    const json children = drawn();
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children[1]["id"], "plot-data");
    ASSERT_EQ(children[1]["children"].size(), 1u);
    EXPECT_EQ(children[1]["children"][0]["children"][0]["kind"], "points"); // the value 1.5, clipped
    EXPECT_EQ(children[2]["kind"], "points");
    EXPECT_EQ(children[2]["positions"], json::parse("[40.0, 10.0]")); // the top spoke's end, whole
    EXPECT_EQ(children[3]["clipPath"], children[1]["clipPath"]);
    EXPECT_EQ(children[3]["children"].size(), 2u); // -0.5 and NaN, clipped
    // The same values from a layer's compact column keep the clip alike.
    markers_to_columns();
    EXPECT_EQ(drawn(), children);
}

} // namespace

// Each outline node's path is the path its recipe rebuilds at the builder's tolerance, to the bit, whether
// the builder took it from the rings it projected for the layer or from the recipe itself: closed shapes
// with holes, open lines (through the centre, as chords, unwrapped), and a dense line packed as its points.
TEST_F(LayerFixture, OutlinePathsAreTheirRecipesPaths) {
    std::vector<LayerPoint> dense;
    for (int i = 0; i <= 3000; ++i)
        dense.push_back({i * 0.12, 1.5 + std::sin(i * 0.7)});
    LayerShape area = shape_of({{0, 3}, {120, 2.5}, {240, 3}}, true);
    area.extra_rings = std::make_shared<const std::vector<std::vector<LayerPoint>>>(
        std::vector<std::vector<LayerPoint>>{{{0, 1}, {120, 1.2}, {240, 1}}});
    add("area", {area});
    add("line", {shape_of({{0, 1}, {170, 2}, {350, 2.5}}, false)});
    add("line", {shape_of({{10, 1}, {100, -1}, {200, 2}}, false)});
    add("line", {shape_of({{10, 1}, {100, -1}, {200, 2}}, false)}, {{"interpolation", Value::text("chord")}});
    add("line", {shape_of({{350, 1}, {10, 2}, {40, 1}}, false)}, {{"wrap", Value::text("raw")}});
    add("line", {shape_of(dense, false)});
    PolarPass p = pass();
    auto nodes = draw_polar_layers(p);
    ASSERT_TRUE(nodes.ok());
    ASSERT_EQ(nodes->size(), layers.size());
    for (std::size_t i = 0; i < nodes->size(); ++i) {
        const json& node = (*nodes)[i];
        std::string storage;
        EXPECT_EQ(node_path_data(node, storage),
                  svg_path_data(polar_recipe_to_path(node["geometryRecipe"], kPolarTolerance)))
            << layers[i].kind << " " << i;
    }
    EXPECT_TRUE(node_polyline(nodes->back()).has_value());
}
