/*
 * Checks how a prepared layer becomes groups of drawing nodes on a pair of axes. Two roads are
 * covered: shapes are mapped point by point into paths, markers and batched bars under clips,
 * while a suitable heat map is turned into one PNG image. The tests set up a layer and adjust the
 * axes first, then draw and compare the resulting json with positions worked out by hand. For
 * images, the node's data is decoded again to look at single pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "builder_support.hpp"
#include "core/assets/image_asset.hpp"
#include "core/assets/raster_decoders.hpp"
#include "core/engine/interpreter.hpp"
#include "core/model/bar_nodes.hpp"
#include "core/plot/builder/layer_drawing.hpp"
#include "core/util/base64.hpp"
#include "core/util/number_text.hpp"

using namespace quivane::core;
using namespace quivane::core::builder_testing;
using json = nlohmann::json;

namespace {

// The counterpart of `closed_shape` for lines: no fill, and a stroke 0.3 wide, which a test below
// expects to find in the node.
LayerShape open_shape(std::vector<LayerPoint> points, std::string stroke = "#112233") {
    PointList list;
    for (const LayerPoint& p : points)
        list.push_back(p);
    return new_layer_shape(std::move(list), false, "none", stroke, 0.3, 1.0);
}

// Fields not passed here keep their defaults; tests set the baseline axis, statistics, regions or
// colour scale on the returned layer.
PreparedLayer layer_of(std::string kind, std::vector<LayerShape> shapes, ArgMap options = {}) {
    PreparedLayer layer;
    layer.kind = std::move(kind);
    layer.shapes = std::move(shapes);
    layer.options = std::move(options);
    return layer;
}

// Draws on a plot of 100 by 50 mm, where the data point (2, 5) lands at (20, 25). The axes are
// open members, so a test can swap or break them, but has to do so before it draws.
struct Drawer {
    Interpreter interp;
    // x: [0, 10] over 0..100 mm; y: [0, 10] over 50..0 mm.
    PlotAxis x = plain_axis("x", 0, 10, 0, 100);
    PlotAxis y = plain_axis("y", 0, 10, 50, 0);
    Drawer() { interp.current_file = "/doc.qui"; }

    std::vector<json> draw(const PreparedLayer& layer) {
        auto groups = draw_cartesian_layer(interp, layer, x, y, 100, 50);
        // A failed draw is reported as a test failure here. Tests that expect an error therefore
        // call `draw_cartesian_layer` themselves.
        EXPECT_TRUE(groups.ok()) << (groups.ok() ? "" : groups.error().message);
        return groups.ok() ? *groups : std::vector<json>{};
    }
    // The children of the only group.
    json children(const PreparedLayer& layer) {
        const std::vector<json> groups = draw(layer);
        // For plain axes without regions. A layer that gives several groups has to be looked at
        // through `draw`.
        EXPECT_EQ(groups.size(), 1u);
        return groups.empty() ? json::array() : groups[0]["children"];
    }
};

// Writes computed positions into expected path text with the library's own number format, so that
// the digits can be compared as strings.
std::string num(double v) {
    return quivane::util::format_number(v);
}

} // namespace

TEST(LayerDrawing, PointMapping) {
    struct Case {
        const char* name;
        std::string kind;
        std::vector<LayerPoint> points;
        std::optional<AxisDirection> baseline;
        PlotAxis y;
        std::string d; // empty: the shape is not drawn
    };
    const PlotAxis lin = plain_axis("y", 0, 10, 50, 0);
    // Two decades over 50 mm: 0.1 is at 50, 1 at 25 and 10 at 0. Zero has no logarithm and so no
    // place of its own.
    const PlotAxis log = plain_axis("y", 0.1, 10, 50, 0, ScaleKind::Log);
    // The baseline names the direction in which a zero may fall back to the axis's low end, so a
    // bar along y keeps its foot on a log axis while a line through zero is dropped. The ECDF
    // gains a point at each end: (0, 0) in front and (10, 1) behind, which map to "0,50" and
    // "100,0".
    const Case cases[] = {
        {"linear", "line", {{0, 0}, {10, 10}}, std::nullopt, lin, "M0,50 L100,0"},
        {"infinities clamp to the segment",
         "hline",
         {{-kInf, 2}, {kInf, 2}},
         std::nullopt,
         lin,
         "M0,40 L100,40"},
        {"baseline zero on a log axis sits at its bottom",
         "bar",
         {{1, 0}, {1, 10}},
         AxisDirection::Y,
         log,
         "M10,50 L10,0"},
        {"zero on a log axis without baseline is not drawn",
         "line",
         {{1, 0}, {1, 10}},
         std::nullopt,
         log,
         ""},
        {"baseline along x keeps the log zero", "bar", {{1, 0}, {1, 10}}, AxisDirection::X, log, ""},
        {"a NaN point drops the shape", "line", {{1, kNaN}, {2, 3}}, std::nullopt, lin, ""},
        {"ECDF reaches both ends of the x domain",
         "ecdf",
         {{2, 0.5}, {8, 0.5}},
         std::nullopt,
         plain_axis("y", 0, 1, 50, 0),
         "M0,50 L20,25 L80,25 L100,0"},
        {"ECDF on a log y axis gets no leading zero",
         "ecdf",
         {{2, 0.5}, {8, 0.5}},
         std::nullopt,
         plain_axis("y", 0.1, 1, 50, 0, ScaleKind::Log),
         ""},
    };
    for (const Case& c : cases) {
        // A fresh drawer for each case, because the case replaces its y axis.
        Drawer f;
        f.y = c.y;
        PreparedLayer layer = layer_of(c.kind, {open_shape(c.points)});
        layer.baseline_axis = c.baseline;
        const json children = f.children(layer);
        // An empty text has two meanings, told apart by the layer kind.
        if (c.d.empty()) {
            // The log ECDF keeps its own points but no leading (lo, 0): check that instead.
            if (c.kind == "ecdf") {
                ASSERT_EQ(children.size(), 1u) << c.name;
                EXPECT_EQ(children[0]["d"].get<std::string>().substr(0, 1), "M") << c.name;
                // The curve's own first point has x = 2 and maps to 20. A path that begins at x =
                // 0 would mean that the leading point was added although its y of 0 has no place
                // on the log axis.
                EXPECT_EQ(children[0]["d"].get<std::string>().find("M0,"), std::string::npos) << c.name;
            } else {
                EXPECT_EQ(children.size(), 0u) << c.name;
            }
            continue;
        }
        ASSERT_EQ(children.size(), 1u) << c.name;
        EXPECT_EQ(children[0]["d"], c.d) << c.name;
    }
}

TEST(LayerDrawing, HolesAreAppendedAndNonFiniteHolesDropped) {
    Drawer f;
    LayerShape band = closed_shape({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    // Three holes: one plain, one with a NaN corner and one with an infinite corner. A NaN in the
    // outer ring would drop the whole shape; in a hole it drops just that hole.
    band.extra_rings =
        std::make_shared<const std::vector<std::vector<LayerPoint>>>(std::vector<std::vector<LayerPoint>>{
            {{2, 2}, {4, 2}, {4, 4}}, {{5, 5}, {kNaN, 6}, {6, 6}}, {{7, 7}, {kInf, 7}, {8, 8}}});
    const json children = f.children(layer_of("contourf", {band}));
    ASSERT_EQ(children.size(), 1u);
    const std::string d = children[0]["d"];
    // The infinite hole clamps onto the segment (it maps); the NaN hole is left out.
    EXPECT_EQ(d, "M0,50 L100,50 L100,0 L0,0 ZM20,40 L40,40 L40,30 ZM70,15 L100,15 L80,10 Z");
    EXPECT_EQ(d.find("NaN"), std::string::npos);
    // Even-odd makes the holes empty whichever way their rings turn.
    EXPECT_EQ(children[0]["fillRule"], "evenodd");
}

TEST(LayerDrawing, StrokesFollowBorderOrLineOptionsInTheShapeColour) {
    Drawer f;
    // Both families of options are set at once, so each shape shows which one it follows and which
    // one it ignores.
    const ArgMap options{{"border_style", Value::text("dashed")}, {"line_cap", Value::text("round")}};
    const json bar =
        f.children(layer_of("bar", {closed_shape({{1, 0}, {2, 0}, {2, 5}}, "#aa0000")}, options))[0];
    EXPECT_EQ(bar["strokeStyle"]["color"], "#aa0000");
    EXPECT_EQ(bar["strokeStyle"]["dash"].size(), 2u);
    // The round cap is a line option and must not reach the border of a bar.
    EXPECT_EQ(bar["strokeStyle"]["cap"], "butt");
    const json line = f.children(layer_of("line", {open_shape({{1, 0}, {2, 5}}, "#00aa00")}, options))[0];
    EXPECT_EQ(line["strokeStyle"]["color"], "#00aa00");
    // The dashed style belongs to borders, so the line stays solid while its cap does change.
    EXPECT_EQ(line["strokeStyle"]["dash"].size(), 0u);
    EXPECT_EQ(line["strokeStyle"]["cap"], "round");
    EXPECT_DOUBLE_EQ(line["strokeStyle"]["width"].get<double>(), 0.3);
    // A closed iso-line is still a line: it takes the line options, and its path closes.
    const ArgMap dashed{{"line_style", Value::text("dashed")}, {"border_style", Value::text("dotted")}};
    // Being closed does not make a shape a bar: the layer kind picks the option family.
    LayerShape ring = closed_shape({{1, 1}, {2, 1}, {2, 2}}, "#0000aa", "none");
    const json contour = f.children(layer_of("contour", {ring}, dashed))[0];
    EXPECT_EQ(contour["strokeStyle"]["dash"].size(), 2u);
    EXPECT_EQ(contour["strokeStyle"]["cap"], "butt");
    EXPECT_EQ(contour["d"].get<std::string>().back(), 'Z');
}

// The bars of a bar or histogram layer, and the error bars of an error-bar layer, that look alike and
// follow one another are one "bars" node; each bar it stands for is the path node that the bar alone would
// be. Anything that looks different (a colour, an opacity, a hatch to follow each bar, an error bar with
// another number of caps) or is no four-cornered bar starts a node of its own.
TEST(LayerDrawing, AlikeBarsShareOneNodeThatStandsForTheirPaths) {
    // A four-cornered bar 0.8 wide that stands on y = 0. A NaN for `x` gives a bar that cannot be
    // mapped.
    const auto bar = [](double x, double top, std::string fill = "#336699", double opacity = 1.0) {
        LayerShape shape = closed_shape({{x, 0}, {x + 0.8, 0}, {x + 0.8, top}, {x, top}}, "#101010", fill);
        shape.opacity = opacity;
        return shape;
    };
    // An error bar from `low` to `high` (1 along x at y = 5, 2 along y at x = `at`); an end outside the
    // axes' [0, 10] has no cap.
    const auto error_bar = [](std::uint64_t along, double at, double low, double high,
                              std::string stroke = "#112233") {
        // For a bar along x the `at` argument is ignored and y is fixed at 5.
        LayerShape shape = along == 1 ? open_shape({{low, 5}, {high, 5}}, stroke)
                                      : open_shape({{at, low}, {at, high}}, stroke);
        // The direction is stored with the shape, so that caps can be placed even when both ends
        // coincide.
        shape.detail = along;
        return shape;
    };
    struct Case {
        const char* name;
        std::string kind;
        std::vector<LayerShape> shapes;
        ArgMap options;
        std::vector<std::size_t> expected; // per node: its bars, 0 for a node that is no "bars" node
    };
    // Only neighbours are joined. In "colours" the first two bars share a node, the red one stands
    // alone, and the fourth does not go back to the first node although it looks the same, since
    // that would change the drawing order. A bar that cannot be mapped draws nothing and does not
    // break the run. Two hatched bars give four nodes: bar, hatch, bar, hatch. In "caps cut off"
    // the bars have 2, 1, 1, 0 and 2 caps, so only the middle pair with one cap is joined.
    const Case cases[] = {
        {"alike", "bar", {bar(1, 2), bar(2, 7.5), bar(3, 1.25)}, {}, {3}},
        {"histogram", "hist", {bar(1, 2), bar(2, 3)}, {}, {2}},
        {"one bar", "bar", {bar(1, 2)}, {}, {0}},
        {"colours", "bar", {bar(1, 2), bar(2, 3), bar(3, 4, "#aa0000"), bar(4, 5)}, {}, {2, 0, 0}},
        {"opacity", "bar", {bar(1, 2), bar(2, 3, "#336699", 0.5), bar(3, 4, "#336699", 0.5)}, {}, {0, 2}},
        {"unmapped bar between", "bar", {bar(1, 2), bar(kNaN, 3), bar(3, 4)}, {}, {2}},
        {"three corners",
         "bar",
         {bar(1, 2), closed_shape({{2, 0}, {3, 0}, {3, 4}}), bar(3, 4)},
         {},
         {0, 0, 0}},
        {"hatched", "bar", {bar(1, 2), bar(2, 3)}, {{"hatch", Value::text("slash")}}, {0, 0, 0, 0}},
        {"other kind", "heatmap", {bar(1, 2), bar(2, 3)}, {}, {0, 0}},
        {"error bars",
         "errorbar",
         {error_bar(2, 1, 2, 3), error_bar(2, 2, 1.25, 4), error_bar(2, 3, 0.1 + 0.2, 7),
          error_bar(1, 0, 1, 2), error_bar(1, 0, 3, 4.5)},
         {{"cap_size", Value::number(2)}},
         {5}},
        {"error bars, caps cut off",
         "errorbar",
         {error_bar(2, 1, 2, 3), error_bar(2, 2, 1, 12), error_bar(2, 3, 2, 12), error_bar(2, 4, -1, 12),
          error_bar(2, 5, 2, 3)},
         {},
         {0, 2, 0, 0}},
        {"error bars, colours",
         "errorbar",
         {error_bar(2, 1, 2, 3), error_bar(2, 2, 2, 3, "#aa0000"), error_bar(2, 3, 2, 3, "#aa0000")},
         {},
         {0, 2}},
        {"error bars, dashed",
         "errorbar",
         {error_bar(2, 1, 2, 3), error_bar(2, 2, 2, 3)},
         {{"line_style", Value::text("dashed")}},
         {2}},
        {"lines are no bars",
         "line",
         {open_shape({{1, 1}, {2, 2}}), open_shape({{2, 2}, {3, 1}})},
         {},
         {0, 0}},
    };
    for (const Case& c : cases) {
        Drawer f;
        const json children = f.children(layer_of(c.kind, c.shapes, c.options));
        ASSERT_EQ(children.size(), c.expected.size()) << c.name;
        // The path nodes of the bars, each drawn alone.
        std::vector<json> alone;
        // A bar drawn alone is a plain path node, never a batch, so these are the reference for
        // the expansion. One shape can give no node, when it is unmapped, or two, when it is
        // hatched.
        for (const LayerShape& shape : c.shapes) {
            const json drawn = f.children(layer_of(c.kind, {shape}, c.options));
            for (const json& node : drawn)
                alone.push_back(node);
        }
        std::vector<json> expanded;
        for (std::size_t i = 0; i < children.size(); ++i) {
            // No value for a node that is not a batch, which counts as 0 in the expected list.
            const std::optional<NodeBars> bars = node_bars(children[i]);
            EXPECT_EQ(bars ? bars->size() : 0, c.expected[i]) << c.name << " " << i;
            if (!bars) {
                EXPECT_NE(children[i]["kind"], "bars") << c.name << " " << i;
                expanded.push_back(children[i]);
                continue;
            }
            // Rebuilds the path node of bar k from the shared node and the unpacked bars.
            for (std::size_t k = 0; k < bars->size(); ++k)
                expanded.push_back(bar_path_node(children[i], *bars, k));
        }
        // Compares whole nodes in drawing order, so a style, a digit or a position lost by
        // batching shows up here.
        EXPECT_EQ(expanded, alone) << c.name;
    }
}

TEST(LayerDrawing, ErrorBarCaps) {
    // Half of the default cap: 1.5 pt in millimetres, about 0.529. The cap reaches this far to
    // both sides of the bar.
    const double h = 1.5 * 25.4 / 72;
    struct Case {
        const char* name;
        std::uint64_t detail;
        ArgMap options;
        std::string tail;
    };
    // Caps lie across the bar: a bar along y gets level caps and a bar along x upright ones. A
    // plain `cap_size` of 2 is the full length in millimetres, so it runs from 9 to 11 around x =
    // 10.
    const Case cases[] = {
        {"along y, default cap", 2, {}, "M" + num(10 - h) + ",40L" + num(10 + h) + ",40"},
        {"along x, default cap", 1, {}, "M10," + num(40 - h) + "L10," + num(40 + h)},
        {"cap_size 2 mm", 2, {{"cap_size", Value::number(2)}}, "M9,40L11,40"},
    };
    for (const Case& c : cases) {
        Drawer f;
        // Both ends are the same point, mapped to (10, 40), so the two caps are equal and the
        // expected text simply repeats the tail.
        LayerShape bar = open_shape({{1, 2}, {1, 2}});
        bar.detail = c.detail;
        const std::string d = f.children(layer_of("errorbar", {bar}, c.options))[0]["d"];
        const std::string expected = "M10,40 L10,40" + c.tail + c.tail;
        EXPECT_EQ(d, expected) << c.name;
    }
}

TEST(LayerDrawing, BrokenAxisGroupsClipsAndMarkers) {
    Drawer f;
    // x pieces [0, 4] on 0..49 and [6, 10] on 51..100.
    f.x.segments = {{0, 4, 0, 49}, {6, 10, 51, 100}};
    // The markers at x = 1, 5, 8 and 9 fall into the first piece, the break, and twice into the
    // second piece.
    PreparedLayer layer = layer_of("line", {open_shape({{1, 1}, {9, 2}}), marker_shape(1, 1),
                                            marker_shape(5, 1), marker_shape(8, 1), marker_shape(9, 2)});
    layer.statistics = json{{"n", 4}};
    const std::vector<json> groups = f.draw(layer);
    // One group for each pair of an x piece and a y piece, here two by one.
    ASSERT_EQ(groups.size(), 2u);
    // Each piece: its line clipped to the piece, then its markers outside the clip.
    for (const json& g : groups) {
        ASSERT_EQ(g["children"].size(), 2u);
        // The clip sits on the inner group of lines; on the outer group it would cut the markers
        // too.
        EXPECT_FALSE(g.contains("clip"));
        EXPECT_EQ(g["children"][0]["children"].size(), 1u);
        EXPECT_EQ(g["children"][1]["kind"], "points");
    }
    // The clip covers just the span of its own piece, so the line from x = 1 to x = 9 is not seen
    // in the 2 mm gap between 49 and 51.
    EXPECT_EQ(groups[0]["children"][0]["clip"],
              json::parse(R"({"x": 0.0, "y": 0.0, "width": 49.0, "height": 50.0})"));
    EXPECT_EQ(groups[1]["children"][0]["clip"],
              json::parse(R"({"x": 51.0, "y": 0.0, "width": 49.0, "height": 50.0})"));
    // The point in the break is in neither group; the two points of the second piece are one batched node.
    EXPECT_EQ(groups[0]["children"][1]["positions"], json::parse("[12.25, 45.0]"));
    // Positions are a flat list of x and y in turn, so four numbers are two points.
    EXPECT_EQ(groups[1]["children"][1]["positions"].size(), 4u);
    for (const json& g : groups) {
        // The layer's statistics are repeated on each of its groups, not split between them.
        EXPECT_EQ(g["statistics"], layer.statistics);
        EXPECT_EQ(g["kind"], "group");
        EXPECT_EQ(g["width"], 100.0);
    }
    // A layer without shapes still gives one empty group per pair; statistics null.
    const std::vector<json> empty = f.draw(layer_of("line", {}));
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_TRUE(empty[0]["statistics"].is_null());
    EXPECT_EQ(empty[0]["children"], json::array());
}

// A marker on the edge of the axis ranges is drawn whole: markers stand outside the clip, in drawing order
// between the clipped runs of the other shapes; a point outside the ranges gets no marker at all.
TEST(LayerDrawing, EdgeMarkersAreNotClipped) {
    Drawer f;
    // The first line runs on to y = 12, past the axis, and needs the clip. The marker at y = 11
    // lies outside the range and must vanish instead of being cut.
    PreparedLayer layer =
        layer_of("line", {open_shape({{0, 0}, {10, 12}}), marker_shape(10, 10), marker_shape(0, 0),
                          marker_shape(5, 11), open_shape({{0, 5}, {10, 5}})});
    const std::vector<json> groups = f.draw(layer);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_FALSE(groups[0].contains("clip"));
    const json& children = groups[0]["children"];
    // A clipped run, the two markers as one node, and a second clipped run. Merging both lines
    // into one run would put the last line below the markers.
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0]["clip"], json::parse(R"({"x": 0.0, "y": 0.0, "width": 100.0, "height": 50.0})"));
    EXPECT_EQ(children[0]["children"].size(), 1u);
    EXPECT_EQ(children[1]["kind"], "points");
    EXPECT_EQ(children[1]["positions"], json::parse("[100.0, 0.0, 0.0, 50.0]")); // the corners, whole
    EXPECT_EQ(children[2]["clip"], children[0]["clip"]);
    EXPECT_EQ(children[2]["children"][0]["d"], "M0,25 L100,25");
    // Without markers the layer keeps its single clipped group.
    const std::vector<json> lines = f.draw(layer_of("line", {open_shape({{0, 0}, {10, 12}})}));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["clip"], children[0]["clip"]);
}

TEST(LayerDrawing, RegionsGiveOneGroupPerCoveredRectangle) {
    Drawer f;
    PreparedLayer layer = layer_of("contour", {open_shape({{0, 0}, {10, 10}})});
    // A region is x low, x high, y low, y high in data units. The last one reaches past the axis
    // and is cut at x = 10: it covers 90 to 100 across, and y from 4 down to 2 is 30 to 40 on the
    // page.
    layer.regions = std::vector<std::array<double, 4>>{{0, 5, 0, 10}, {20, 30, 0, 10}, {9, 12, 2, 4}};
    const std::vector<json> groups = f.draw(layer);
    ASSERT_EQ(groups.size(), 2u); // the second region misses the plot
    EXPECT_EQ(groups[0]["clip"], json::parse(R"({"x": 0.0, "y": 0.0, "width": 50.0, "height": 50.0})"));
    EXPECT_EQ(groups[1]["clip"], json::parse(R"({"x": 90.0, "y": 30.0, "width": 10.0, "height": 10.0})"));
    // The shapes are repeated unchanged under each clip; the regions only decide which part is
    // seen.
    EXPECT_EQ(groups[0]["children"], groups[1]["children"]);
}

TEST(LayerDrawing, HatchedBarIsFollowedByItsHatchAndTooDenseFails) {
    Drawer f;
    ArgMap options{{"hatch", Value::text("slash")}};
    const json children =
        f.children(layer_of("bar", {closed_shape({{1, 0}, {3, 0}, {3, 5}, {1, 5}})}, options));
    // The hatch is its own node after the bar, so that it is painted on top of the bar's fill.
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[1]["fill"], "none");
    EXPECT_DOUBLE_EQ(children[1]["strokeStyle"]["width"].get<double>(), 0.15);

    options["hatch_spacing"] = Value::number(0.0001);
    // Calls the function directly, since `draw` would count the expected error as a test failure.
    // An error from one hatch fails the whole layer.
    auto failed = draw_cartesian_layer(
        f.interp, layer_of("bar", {closed_shape({{1, 0}, {3, 0}, {3, 5}})}, options), f.x, f.y, 100, 50);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, "E_LIMIT");
}

// ---------------------------------------------------------------------------------------------------------
// Raster road.

namespace {

// A colour scale whose values above 1 take `over`: exact channels, alpha included.
ArgMap over_scale(std::string over) {
    // With black to white over 0..1, the values 0 and 1 hit the ends of the map exactly, so no
    // rounding of mixed colours enters the expected pixels.
    return ArgMap{{"vmin", Value::number(0)},
                  {"vmax", Value::number(1)},
                  {"over", Value::text(std::move(over))},
                  {"cmap", Value::list({Value::text("#000000"), Value::text("#ffffff")})}};
}

// The values go into the `z` option, where NaN is stored as null, and replace any `z` already
// given. The single triangle is there for the vector road, which draws the shapes and not the
// values.
PreparedLayer heatmap(std::vector<std::vector<double>> z, ArgMap options = {},
                      std::optional<ArgMap> scale = std::nullopt) {
    List rows;
    for (const auto& row : z)
        rows.push_back(nums(row));
    options["z"] = Value::list(std::move(rows));
    PreparedLayer layer = layer_of("heatmap", {closed_shape({{0, 0}, {1, 0}, {1, 1}})}, std::move(options));
    layer.color_scale = std::move(scale);
    return layer;
}

// Expects the image to be the first child of the group. If decoding fails, the failure is recorded
// and a default image is returned, so callers assert the size before they read pixels.
RasterImage decoded_image(const json& group) {
    const json& image = group["children"][0];
    ImageDataHold storage;
    auto bytes = quivane::util::base64_decode(node_image_data(image, storage));
    EXPECT_TRUE(bytes.has_value());
    auto decoded = decode_png(bytes.value_or(""));
    EXPECT_TRUE(decoded.ok());
    return decoded.ok() ? *decoded : RasterImage{};
}

std::array<int, 4> pixel(const RasterImage& image, std::size_t col, std::size_t row) {
    // Four samples for each pixel, row by row from the top: column 2 of row 1 in an image 3 wide
    // starts at (3 + 2) * 4 = 20. There is no range check.
    const std::uint8_t* p = &image.samples[(row * image.width + col) * 4];
    return {p[0], p[1], p[2], p[3]};
}

} // namespace

TEST(LayerDrawing, RasterHeatmapPixelsDecoded) {
    Drawer f;
    // Row 0: black, transparent (NaN), over; row 1: white, black, white.
    const std::vector<std::vector<double>> z{{0, kNaN, 5}, {1, 0, 1}};
    struct Case {
        const char* name;
        std::string origin;
        std::size_t first_row_at;
    };
    // PNG rows run downwards, so with the origin "lower" the first data row is the last image row,
    // and with "upper" it is the first.
    for (const Case& c : {Case{"lower", "lower", 1}, Case{"upper", "upper", 0}}) {
        const std::vector<json> groups =
            f.draw(heatmap(z, {{"origin", Value::text(c.origin)}}, over_scale("rgba(10, 20, 30, 0.5)")));
        ASSERT_EQ(groups.size(), 1u) << c.name;
        const json& image = groups[0]["children"][0];
        EXPECT_EQ(image["kind"], "image");
        EXPECT_EQ(image["mime"], "image/png");
        EXPECT_EQ(image["interpolation"], "nearest");
        EXPECT_EQ(image["fit"], "stretch");
        EXPECT_EQ(image["opacity"], 1.0);
        // A raster group has no such key at all, unlike a shape group, where it is present even
        // when null. The fallback test relies on this difference.
        EXPECT_FALSE(groups[0].contains("statistics"));
        // Whole and decimal zeros compare equal here, as nlohmann json compares numbers by value.
        EXPECT_EQ(groups[0]["clip"], json::parse(R"({"x": 0, "y": 0, "width": 100.0, "height": 50.0})"));
        const RasterImage decoded = decoded_image(groups[0]);
        ASSERT_EQ(decoded.width, 3u);
        ASSERT_EQ(decoded.height, 2u);
        // There are two rows, so the other one is at 1 - first.
        const std::size_t first = c.first_row_at, second = 1 - first;
        EXPECT_EQ(pixel(decoded, 0, first), (std::array<int, 4>{0, 0, 0, 255})) << c.name;
        EXPECT_EQ(pixel(decoded, 1, first), (std::array<int, 4>{0, 0, 0, 0})) << c.name;
        // Alpha 0.5 × 255 = 127.5 rounds away from zero.
        EXPECT_EQ(pixel(decoded, 2, first), (std::array<int, 4>{10, 20, 30, 128})) << c.name;
        EXPECT_EQ(pixel(decoded, 0, second), (std::array<int, 4>{255, 255, 255, 255})) << c.name;
    }
}

TEST(LayerDrawing, RasterCornersFromTheExtent) {
    struct Case {
        const char* name;
        std::vector<double> extent;
        std::array<double, 4> box; // x, y, width, height
    };
    // Without an extent, a cell is one data unit: 3 columns cover x from 0 to 3, or 30 mm, and 2
    // rows cover y from 0 to 2, or 50 up to 40 on the page. The reversed extent starts at x = 5,
    // which is 50 mm, and runs back 40 mm, so the sign of the width carries the mirroring.
    const Case cases[] = {
        {"no extent: columns and rows", {}, {0, 40, 30, 10}},
        {"extent", {1, 5, 0, 10}, {10, 0, 40, 50}},
        {"reversed x extent: negative width", {5, 1, 0, 10}, {50, 0, -40, 50}},
    };
    for (const Case& c : cases) {
        Drawer f;
        ArgMap options;
        // The key is left out when there is no extent, as an empty list would be another input.
        if (!c.extent.empty())
            options["extent"] = nums(c.extent);
        const std::vector<json> groups =
            f.draw(heatmap({{0, 1, 0}, {1, 0, 1}}, options, over_scale("#ff0000")));
        ASSERT_EQ(groups.size(), 1u);
        const json& image = groups[0]["children"][0];
        ASSERT_EQ(image["kind"], "image") << c.name;
        EXPECT_DOUBLE_EQ(image["x"].get<double>(), c.box[0]) << c.name;
        EXPECT_DOUBLE_EQ(image["y"].get<double>(), c.box[1]) << c.name;
        EXPECT_DOUBLE_EQ(image["width"].get<double>(), c.box[2]) << c.name;
        EXPECT_DOUBLE_EQ(image["height"].get<double>(), c.box[3]) << c.name;
    }
}

TEST(LayerDrawing, RasterFallsBackToVectorCells) {
    struct Case {
        const char* name;
        ArgMap options;
        std::optional<ArgMap> scale;
        // Changes the drawer's axes before drawing; `none` leaves them as they are.
        std::function<void(Drawer&)> axes;
    };
    const auto none = [](Drawer&) {};
    // Each case differs in one thing from a heat map that would be drawn as an image. Edges rule
    // the image out even when they are evenly spaced, as they are here.
    const Case cases[] = {
        {"mode vector", {{"mode", Value::text("vector")}}, over_scale("#ff0000"), none},
        {"x_edges", {{"x_edges", nums({0, 1, 2, 3})}}, over_scale("#ff0000"), none},
        {"y_edges", {{"y_edges", nums({0, 1, 2})}}, over_scale("#ff0000"), none},
        {"reversed axis", {}, over_scale("#ff0000"), [](Drawer& f) { f.y.reverse = true; }},
        {"log axis",
         {},
         over_scale("#ff0000"),
         [](Drawer& f) { f.x = plain_axis("x", 1, 10, 0, 100, ScaleKind::Log); }},
        {"broken axis",
         {},
         over_scale("#ff0000"),
         [](Drawer& f) {
             f.x.segments = {{0, 4, 0, 49}, {6, 10, 51, 100}};
         }},
        {"colour that does not parse", {}, over_scale("not a colour"), none},
        {"finite data without a colour scale", {}, std::nullopt, none},
    };
    for (const Case& c : cases) {
        Drawer f;
        // Has to come before the draw, which reads the axes at once.
        c.axes(f);
        const std::vector<json> groups = f.draw(heatmap({{0, 1, 5}, {1, 0, 1}}, c.options, c.scale));
        ASSERT_FALSE(groups.empty()) << c.name;
        // The broken axis gives more than one group, so the checks run over whatever was drawn.
        for (const json& g : groups) {
            // The key's presence marks the shape road; its value may be null.
            EXPECT_TRUE(g.contains("statistics")) << c.name;
            for (const json& child : g["children"])
                EXPECT_NE(child["kind"], "image") << c.name;
        }
    }
}

TEST(LayerDrawing, HeatmapPixelsWithoutFiniteValuesNeedNoScale) {
    // One row of two cells gives 2 * 4 = 8 bytes, all zero: missing values are fully transparent
    // and need no colour lookup.
    auto pixels = heatmap_pixels({{kNaN, kNaN}}, std::nullopt, true);
    ASSERT_TRUE(pixels.has_value());
    EXPECT_EQ(pixels->rgba, std::vector<std::uint8_t>(8, 0));
    // A single finite value already needs a scale. Without one there are no pixels, in line with
    // the fallback to vector cells above.
    EXPECT_FALSE(heatmap_pixels({{kNaN, 1}}, std::nullopt, true).has_value());
}
