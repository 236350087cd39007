// Plot members and data/axis anchors over hand-made plot nodes: broken, reversed, log and symlog axes,
// offsets, decorations, a scaled and a rotated placement, and records the builders never write.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/model/diagnostic.hpp"
#include "core/scene/plot_queries.hpp"
#include "scene/scene_support.hpp"

namespace quivane::core::testing {
namespace {

using json = nlohmann::json;

// Builds a linear axis record over [0, 10] and lets extra replace or add single fields. The extras
// are merged last, so they win over the defaults and could even replace the segments. The segments
// do not change the domain, so an axis with other limits has to pass both.
json axis(std::string side, std::vector<json> segments, json extra = json::object()) {
    json out = {{"scale", "linear"}, {"domain", {0, 10}}, {"side", std::move(side)},
                {"offset", 0},       {"reverse", false},  {"constant", 1}};
    out["segments"] = segments;
    for (auto& [k, v] : extra.items())
        out[k] = v;
    return out;
}
// Ties the data interval a to b to the positions p0 to p1 along the axis. Positions grow downwards
// on a vertical axis, so a y axis passes 40 and 0 to put its smallest value at the bottom.
json segment(double a, double b, double p0, double p1) {
    return {{"domain", {a, b}}, {"range", {p0, p1}}};
}

// A plot node of 80 × 60 at (10, 10), plot area (10, 5) 60 × 40; x bottom [0, 10], y left [0, 10].
json plot_node() {
    json node = {{"kind", "group"},
                 {"x", 10.0},
                 {"y", 10.0},
                 {"width", 80.0},
                 {"height", 60.0},
                 {"rotation", 0.0},
                 {"contentWidth", 80.0},
                 {"contentHeight", 60.0},
                 {"children", json::array()}};
    // These bounds are relative to the node's content. The node itself sits at (10, 10), so the
    // plot area starts at (20, 15) in the results, and most expected numbers below contain that
    // extra 10.
    node["plotBounds"] = {{"x", 10}, {"y", 5}, {"width", 60}, {"height", 40}};
    node["plotAxes"] = {
        {"x", axis("bottom", {segment(0, 10, 0, 60)})},
        {"y", axis("left", {segment(0, 10, 40, 0)})},
        // a broken top axis: [0, 5] and [10, 20] with a 10 mm gap
        {"xb", axis("top", {segment(0, 5, 0, 20), segment(10, 20, 30, 60)}, {{"domain", {0, 20}}})},
        // reversed right axis offset 3 mm, without segments
        {"yr", axis("right", {}, {{"reverse", true}, {"offset", 3}})},
        {"xlog", axis("bottom", {segment(1, 100, 0, 60)}, {{"scale", "log"}, {"domain", {1, 100}}})},
        {"xsym", axis("bottom", {segment(-10, 10, 0, 60)}, {{"scale", "symlog"}, {"domain", {-10, 10}}})},
        {"yoff", axis("left", {segment(0, 10, 40, 0)}, {{"offset", 2}})},
    };
    // The axis helper always writes the key, even for an empty list. Removing it makes a different
    // case: an axis with no key still gets a line from its domain, while an empty list gives an
    // empty path.
    node["plotAxes"]["yr"].erase("segments");
    // Names combine the axis key, a dot and the part, and boxes are in content coordinates like
    // the plot bounds. The keys x and xb share their first letter, so a lookup that ignored the
    // dot would mix up their parts.
    node["plotDecorations"] = json::array({
        {{"name", "x.tick:0"}, {"left", 9}, {"top", 46}, {"right", 11}, {"bottom", 49}},
        {{"name", "x.tick:5"}, {"left", 39}, {"top", 46}, {"right", 41}, {"bottom", 49}},
        {{"name", "x.label"}, {"left", 35}, {"top", 52}, {"right", 45}, {"bottom", 56}},
        {{"name", "y.tick:0"}, {"left", 5}, {"top", 44}, {"right", 8}, {"bottom", 46}},
        {{"name", "xb.exponent"}, {"left", 60}, {"top", -1}, {"right", 70}, {"bottom", kNaN}},
    });
    return node;
}

// Wraps the calls under test so that each case needs only a node and a name. Errors are expected
// to carry the line of loc, so every wrapper passes it on.
struct PlotFixture : ::testing::Test {
    Scene scene;
    Loc loc{7, 3, 40};

    // The node is moved into a shared item that the view keeps, so the view stays valid after the
    // JSON it was built from is gone. The default transform changes nothing.
    GeometryView instance(json node, AffineTransform transform = {}) {
        GeometryView view;
        view.node = std::make_shared<const SceneItem>(SceneItem(std::move(node)));
        view.transform = transform;
        return view;
    }
    Result<GeometryView> member(const GeometryView& view, std::string_view name) {
        return view_member(*scene.interp, view, name, 0, loc);
    }
    // Takes the same three steps as a script would: the collection of axes, one axis chosen by
    // key, then a member of it. The last step's result is returned unchecked, because several
    // tests want it to fail.
    Result<GeometryView> axis_member(const json& node, std::string_view key, std::string_view name,
                                     AffineTransform transform = {}) {
        Result<GeometryView> axes = member(instance(node, transform), "axes");
        EXPECT_TRUE(axes.ok());
        Result<GeometryView> axis_view = axes_index_view(*scene.interp, *axes, txt(std::string(key)), loc);
        EXPECT_TRUE(axis_view.ok()) << key;
        return member(*axis_view, name);
    }
    // A failed or wrong kind of view yields NaN coordinates. NaN is never near any number, so the
    // comparison that follows fails as well, and no value is read from an error.
    Point point_of(const Result<GeometryView>& view) {
        EXPECT_TRUE(view.ok()) << (view.ok() ? "" : view.error().message);
        if (!view.ok() || view->kind != GeometryView::Kind::Anchor)
            return {kNaN, kNaN};
        return view->anchor.point;
    }
    // The 5 is the id of the instance the method is called on, and it comes back as the owner of
    // data anchors.
    Result<GeometryView> call(const json& node, std::string_view name, ArgMap named,
                              AffineTransform transform = {}, List positional = {}) {
        return call_view_method(*scene.interp, instance(node, transform), name, positional, named, 5, nullptr,
                                loc);
    }
    // The assertion leaves only this helper, so the test goes on with its next case after a
    // failure. Without it the error would be read from a successful result.
    void expect_error(const Result<GeometryView>& result, std::string_view code, std::string_view message) {
        ASSERT_FALSE(result.ok()) << message;
        EXPECT_EQ(result.error().code, code);
        EXPECT_EQ(result.error().message, message);
        EXPECT_EQ(result.error().loc.line, loc.line);
    }
};

void expect_point(Point p, double x, double y, const std::string& what) {
    EXPECT_NEAR(p.x, x, 1e-9) << what;
    EXPECT_NEAR(p.y, y, 1e-9) << what;
}

TEST(PlotScales, ForwardAndInverseAreInverses) {
    struct Row {
        const char* scale;
        double v, forward;
    };
    // Logarithms are natural, so e squared gives 2. Symlog keeps the sign and takes the logarithm
    // of 1 + |v| / C: with C = 1, the value -9 gives -ln 10, and zero needs no special treatment.
    const Row rows[] = {
        {"linear", -3, -3},
        {"log", std::exp(2.0), 2},
        {"symlog", 1, std::log(2.0)},
        {"symlog", -9, -std::log(10.0)},
        {"Log", 5, 5}, // any other text is linear
    };
    for (const Row& row : rows) {
        EXPECT_NEAR(scale_forward(row.scale, row.v, 1), row.forward, 1e-12) << row.scale << " " << row.v;
        EXPECT_NEAR(scale_inverse(row.scale, row.forward, 1), row.v, 1e-9) << row.scale << " " << row.v;
    }
    // With C = 2 the inverse of ln 3 is 2 × (3 - 1) = 4. The rows above all use C = 1 and would
    // not notice a missing constant.
    EXPECT_NEAR(scale_inverse("symlog", std::log(3.0), 2), 4, 1e-12); // C (e^u - 1)
    // The sign of a zero survives the way back, and NaN stays NaN in both directions instead of
    // turning into a position.
    EXPECT_TRUE(std::signbit(scale_inverse("symlog", -0.0, 1)));
    EXPECT_TRUE(std::isnan(scale_inverse("symlog", kNaN, 1)));
    EXPECT_TRUE(std::isnan(scale_forward("symlog", kNaN, 1)));
}

TEST(PlotScales, AxisValueToPositionUsesTheFirstClosedSegment) {
    // Both pieces contain 5, but they put it at 20 and at 30, so the result shows which piece was
    // chosen.
    const json broken = axis("bottom", {segment(0, 5, 0, 20), segment(5, 20, 30, 60)});
    const json symlog = axis("bottom", {segment(-10, 10, 0, 100)}, {{"scale", "symlog"}});
    const json log = axis("bottom", {segment(1, 100, 0, 60)}, {{"scale", "log"}});
    const json reversed = axis("left", {segment(0, 10, 0, 40)});
    struct Row {
        const json* record;
        double v;
        std::optional<double> expected;
    };
    // Within a piece the position is interpolated on the scaled values. On the broken axis 12.5 is
    // half way from 5 to 20, so it lands half way from 30 to 60, at 45. On the log axis 10 is half
    // way between 1 and 100, giving 30. Values outside every piece, and NaN, have no position.
    const Row rows[] = {
        {&broken, 2.5, 10},
        {&broken, 5, 20}, // both domains hold 5: the first wins
        {&broken, 12.5, 45},
        {&broken, 20, 60},
        {&broken, 21, std::nullopt},
        {&broken, kNaN, std::nullopt},
        {&symlog, 0, 50},
        {&symlog, 1, 50 + 50 * std::log(2.0) / std::log(11.0)},
        {&log, 10, 30},
        {&reversed, 2.5, 10},
    };
    for (const Row& row : rows) {
        std::optional<double> got = axis_value_to_position(*row.record, row.v);
        // Presence is compared first and stops the test on a mismatch, so neither optional is read
        // when it is empty.
        ASSERT_EQ(got.has_value(), row.expected.has_value()) << row.v;
        if (got)
            EXPECT_NEAR(*got, *row.expected, 1e-9) << row.v;
    }
    // Each record breaks one expectation: no segments, text in their place, a domain end that is
    // text, a range with one number, a segment that is a number, and a record that is no object.
    // All must give no position rather than throw.
    const json broken_records[] = {
        json::object(),
        {{"segments", "no"}},
        {{"segments", {{{"domain", {0, "a"}}, {"range", {0, 1}}}}}},
        {{"segments", {{{"domain", {0, 10}}, {"range", {0}}}}}},
        {{"segments", {7}}},
        json(3),
    };
    for (const json& record : broken_records)
        EXPECT_FALSE(axis_value_to_position(record, 1)) << record.dump();
}

TEST(PlotScales, SpinePointsBySide) {
    const json bounds = {{"x", 10}, {"y", 5}, {"width", 60}, {"height", 40}};
    struct Row {
        const char* side;
        double offset, s, x, y;
    };
    // The offset pushes an axis away from the plot area. At the bottom, 5 + 40 + 2 gives y 47; at
    // the top, 5 - 3 gives 2; on the left, 10 - 2 gives 8; on the right, 10 + 60 + 3 gives 73. The
    // position s then runs along the other direction from the area's corner.
    const Row rows[] = {
        {"bottom", 0, 0, 10, 45}, {"bottom", 2, 60, 70, 47}, {"top", 3, 30, 40, 2},
        {"left", 2, 0, 8, 5},     {"right", 3, 40, 73, 45},  {"diagonal", 1, 10, 71, 15}, // unknown: right
    };
    for (const Row& row : rows) {
        const json record = {{"side", row.side}, {"offset", row.offset}};
        expect_point(axis_spine_point(axis_spine_context(&bounds, &record), row.s), row.x, row.y, row.side);
    }
    // A side that is not text counts as bottom, unlike an unknown word, which the last row above
    // treats as right.
    const json no_side = {{"side", 4}};
    AxisSpineContext context = axis_spine_context(&bounds, &no_side);
    EXPECT_TRUE(context.horizontal);
    EXPECT_EQ(context.side, "bottom");
}

TEST_F(PlotFixture, PlotAreaIsAComponentBox) {
    const json node = plot_node();
    Result<GeometryView> area = member(instance(node), "plot_area");
    ASSERT_TRUE(area.ok());
    // The node's corner (10, 10) plus the area's (10, 5) gives (20, 15), and adding 60 by 40 gives
    // (80, 55).
    expect_point(point_of(member(*area, "top_left")), 20, 15, "top_left");
    expect_point(point_of(member(*area, "bottom_right")), 80, 55, "bottom_right");
    Result<GeometryView> bounds = member(*area, "bounds");
    ASSERT_TRUE(bounds.ok());
    Result<GeometryView> width = member(*bounds, "width");
    ASSERT_TRUE(width.ok());
    EXPECT_EQ(width->value.as_number().value, 60);
    // A bare box: no path, no ink.
    Result<GeometryView> path = member(*area, "path");
    ASSERT_TRUE(path.ok());
    // The path member exists but is empty, so the failure comes only when its bounds are asked
    // for. Ink fails at once.
    expect_error(member(*path, "bounds"), "E_PATH", "路径为空");
    expect_error(member(*area, "ink"), "E_GEOMETRY", "ink 仅适用于矢量几何");
    // Members of the component box that a plot has are not those of a plot.
    expect_error(member(*area, "plot_area"), "E_TYPE", "plot_area 需要原生图表实例");
}

TEST_F(PlotFixture, PlotMembersNeedPlotRecords) {
    const json text = {{"kind", "text"}, {"x", 0}, {"y", 0}, {"width", 5}, {"height", 5}};
    expect_error(member(instance(text), "plot_area"), "E_TYPE", "plot_area 需要原生图表实例");
    expect_error(member(instance(text), "axes"), "E_TYPE", "axes 需要原生图表实例");
    Result<GeometryView> axes = member(instance(plot_node()), "axes");
    ASSERT_TRUE(axes.ok());
    // A collection has no geometry of its own, so one axis has to be chosen before any member can
    // be read.
    expect_error(member(*axes, "x"), "E_TYPE", "先选择集合中的元素，再访问属性");
    // Axes are chosen by name, so a number finds nothing even though the collection is not empty.
    expect_error(axes_index_view(*scene.interp, *axes, num(0), loc), "E_PLOT", "坐标轴不存在");
    json no_axes = plot_node();
    no_axes["plotAxes"] = json::object();
    // An empty set of axes still makes a valid collection. The error appears on choosing an axis,
    // not on reading the member.
    Result<GeometryView> empty = member(instance(no_axes), "axes");
    ASSERT_TRUE(empty.ok());
    expect_error(axes_index_view(*scene.interp, *empty, txt("x"), loc), "E_PLOT", "坐标轴不存在");
}

TEST_F(PlotFixture, AxisEndsAndSpines) {
    const json node = plot_node();
    struct Row {
        const char* axis;
        double min_x, min_y, max_x, max_y;
        std::size_t routes;
    };
    // Spine ends follow the axis direction, not the page. The y axis therefore starts low at 10 +
    // 5 + 40 = 55 and ends at 15, while the reversed yr runs from 15 down to 55. Its x is 10 + 10
    // + 60 + 3 = 83, and yoff stands at 10 + 10 - 2 = 18.
    const Row rows[] = {
        {"x", 20, 55, 80, 55, 1},
        {"y", 20, 55, 20, 15, 1},  // a vertical axis runs from its first segment's range
        {"xb", 20, 15, 80, 15, 2}, // top, broken: start of the first piece, end of the last
        {"yr", 83, 15, 83, 55, 1}, // reversed, offset 3, no segments: runs top-down
        {"yoff", 18, 55, 18, 15, 1},
    };
    for (const Row& row : rows) {
        expect_point(point_of(axis_member(node, row.axis, "min")), row.min_x, row.min_y, row.axis);
        expect_point(point_of(axis_member(node, row.axis, "max")), row.max_x, row.max_y, row.axis);
        Result<GeometryView> spine = axis_member(node, row.axis, "spine");
        ASSERT_TRUE(spine.ok());
        ASSERT_EQ(spine->kind, GeometryView::Kind::Path);
        EXPECT_EQ(spine->path->route_list().size(), row.routes) << row.axis;
    }
    Result<GeometryView> min = axis_member(node, "x", "min");
    ASSERT_TRUE(min.ok());
    // The ends are anchors on the spine's path, so they also carry a direction: the path leaves
    // the first end and arrives at the last.
    EXPECT_EQ(min->anchor.path->side, "outgoing");
    EXPECT_EQ(axis_member(node, "x", "max")->anchor.path->side, "incoming");
    // The second piece of the broken axis is its own route.
    Result<GeometryView> broken = axis_member(node, "xb", "spine");
    // The first number of the position picks the route, so this is the start of the second one.
    // The piece begins at 30 along the axis, which gives 10 + 10 + 30 = 50.
    Point start = position_point(*broken->path, Position{1, 0, 0});
    expect_point(start, 50, 15, "second piece");
}

TEST_F(PlotFixture, AxisWithoutSegmentsIsAnEmptyPath) {
    json node = plot_node();
    node["plotAxes"]["x"]["segments"] = json::array();
    // Neither entry is usable, one being a number and the other having a range of one number and
    // no domain. Both are passed over, which leaves the axis as empty as an axis with no entries
    // at all.
    node["plotAxes"]["y"]["segments"] = json::array({7, {{"range", {1}}}});
    for (const char* key : {"x", "y"}) {
        Result<GeometryView> spine = axis_member(node, key, "spine");
        ASSERT_TRUE(spine.ok());
        // Asking for the spine succeeds with no routes. The members that need a point or an extent
        // are the ones that fail.
        EXPECT_TRUE(spine->path->route_list().empty());
        expect_error(member(*spine, "bounds"), "E_PATH", "路径为空");
        expect_error(axis_member(node, key, "min"), "E_PATH", "路径为空");
        expect_error(axis_member(node, key, "max"), "E_PATH", "路径为空");
    }
}

TEST_F(PlotFixture, TicksLabelsAndTheAxisBox) {
    const json node = plot_node();
    Result<GeometryView> ticks = axis_member(node, "x", "ticks");
    ASSERT_TRUE(ticks.ok());
    EXPECT_EQ(ticks->kind, GeometryView::Kind::Components);
    expect_error(member(*ticks, "center"), "E_TYPE", "先选择集合中的元素，再访问属性");
    Result<GeometryView> second = component_index_view(*scene.interp, *ticks, 1, loc);
    // The second tick's box spans 39 to 41 and 46 to 49, so its centre is (40, 47.5) in the
    // content and (50, 57.5) after adding the node's position.
    expect_point(point_of(member(*second, "center")), 50, 57.5, "x.tick:5");
    // Two decorations belong to the x ticks, so index 2 is the first one out of range. Counting
    // the y tick as well would have made it valid.
    expect_error(component_index_view(*scene.interp, *ticks, 2, loc), "E_INDEX",
                 "刻度标签索引越界：索引 2，共 2 项（0–1）");

    Result<GeometryView> label = axis_member(node, "x", "label");
    ASSERT_TRUE(label.ok());
    expect_point(point_of(member(*label, "top_left")), 45, 62, "x.label");
    expect_error(axis_member(node, "y", "label"), "E_PLOT", "坐标轴没有 label：y 轴上没有画出 label");
    // The only exponent drawn belongs to xb, so asking x for one must fail.
    expect_error(axis_member(node, "x", "exponent"), "E_PLOT",
                 "坐标轴没有 exponent：x 轴上没有画出 exponent");

    // The whole x axis: its line (y 45) widened by its ticks and label; "xb." items are not "x." items.
    Result<GeometryView> box = axis_member(node, "x", "bounds");
    ASSERT_TRUE(box.ok());
    // The left edge comes from the first tick, 9 + 10 = 19, the right edge from the end of the
    // line, 70 + 10 = 80, and the lower edge from the label, 56 + 10 = 66. Each of the three parts
    // thus decides one edge.
    EXPECT_EQ(box->box.x0, 19);
    EXPECT_EQ(box->box.y0, 55);
    EXPECT_EQ(box->box.x1, 80);
    EXPECT_EQ(box->box.y1, 66);
    // The nine named points of an axis refer to this whole box, so the middle is (19 + 80) / 2 =
    // 49.5 and not the middle of the line, which is 50.
    expect_point(point_of(axis_member(node, "x", "top_center")), 49.5, 55, "x.top_center");
    // A NaN bottom of a decoration leaves the box's number.
    Result<GeometryView> top_box = axis_member(node, "xb", "bounds");
    ASSERT_TRUE(top_box.ok());
    // The exponent's top of -1 raises the box to 9, while its NaN bottom is ignored and the line's
    // own 15 stays.
    EXPECT_EQ(top_box->box.y0, 9);
    EXPECT_EQ(top_box->box.y1, 15);
    expect_error(
        axis_member(node, "x", "foo"), "E_NAME",
        "未知几何属性 foo；可选：bounds、path、ink、axes、plot_area，及九点锚点 top_left…bottom_right");
}

TEST_F(PlotFixture, DataAnchors) {
    const json node = plot_node();
    struct Row {
        ArgMap args;
        double x, y;
    };
    // Each coordinate is the node's position plus the plot area's corner plus the position on the
    // axis. The value 12.5 on xb lies in the second piece a quarter of the way along, at 30 + 7.5
    // = 37.5. The last row shows that an axis drawn with an offset does not move the data: x stays
    // 20.
    const Row rows[] = {
        {{{"x", num(2)}, {"y", num(4)}}, 10 + 10 + 12, 10 + 5 + 24},
        {{{"x", num(0)}, {"y", num(10)}}, 20, 15},
        {{{"x", num(12.5)}, {"y", num(0)}, {"x_axis", txt("xb")}}, 10 + 10 + 37.5, 55},
        {{{"x", num(10)}, {"y", num(5)}, {"x_axis", txt("xlog")}}, 10 + 10 + 30, 35},
        {{{"x", num(0)}, {"y", num(5)}, {"x_axis", txt("xsym")}}, 50, 35},
        {{{"x", num(0)}, {"y", num(5)}, {"y_axis", txt("yoff")}}, 20, 35},
    };
    for (const Row& row : rows) {
        Result<GeometryView> anchor = call(node, "data", row.args);
        expect_point(point_of(anchor), row.x, row.y, "data");
        if (anchor.ok()) {
            EXPECT_EQ(anchor->anchor.owner, 5u);
            // A data point lies on no path, so it has no direction to offer, unlike the ends of a
            // spine.
            EXPECT_EQ(anchor->anchor.path, nullptr);
        }
    }
}

TEST_F(PlotFixture, DataAnchorFailures) {
    const json node = plot_node();
    struct Row {
        ArgMap args;
        const char* code;
        const char* message;
    };
    // Missing arguments, units and non-numbers fail before any axis is looked up. Then the axis
    // must exist and run the right way, and last the value must have a position: 7 falls into the
    // gap of xb between 5 and 10, and 11 lies beyond the end of x. The suggested keys come out
    // sorted because JSON objects are kept in key order.
    const Row rows[] = {
        {{{"y", num(1)}}, "E_ARG", "缺少参数 x"},
        {{{"x", num(1)}}, "E_ARG", "缺少参数 y"},
        {{{"x", num(1, "cm")}, {"y", num(2)}}, "E_UNIT", "需要有限的无单位数值，收到长度 1cm"},
        {{{"x", num(1)}, {"y", txt("2")}}, "E_UNIT", "需要有限的无单位数值，收到文本 \"2\""},
        {{{"x", num(kNaN)}, {"y", num(2)}}, "E_UNIT", "需要有限的无单位数值，收到数值 NaN"},
        // x is validated before y is looked at, and both before any axis
        {{{"x", num(1, "cm")}, {"x_axis", txt("nope")}}, "E_UNIT", "需要有限的无单位数值，收到长度 1cm"},
        {{{"x", num(1)}, {"y", num(2)}, {"y_axis", txt("x")}},
         "E_PLOT",
         "坐标轴不存在或方向不匹配：y_axis 选了水平轴 \"x\""},
        {{{"x", num(1)}, {"y", num(2)}, {"x_axis", txt("y")}},
         "E_PLOT",
         "坐标轴不存在或方向不匹配：x_axis 选了竖直轴 \"y\""},
        {{{"x", num(1)}, {"y", num(2)}, {"x_axis", txt("z")}},
         "E_PLOT",
         "坐标轴不存在或方向不匹配：没有坐标轴 \"z\"；可选：x、xb、xlog、xsym、y、yoff、yr"},
        {{{"x", num(0)}, {"y", num(2)}, {"x_axis", txt("xlog")}}, "E_PLOT", "对数轴数据必须大于零：x = 0"},
        {{{"x", num(7)}, {"y", num(2)}, {"x_axis", txt("xb")}},
         "E_PLOT",
         "数据锚点超出轴范围或位于断轴隐藏区间：x = 7"},
        {{{"x", num(11)}, {"y", num(2)}}, "E_PLOT", "数据锚点超出轴范围或位于断轴隐藏区间：x = 11"},
    };
    for (const Row& row : rows)
        expect_error(call(node, "data", row.args), row.code, row.message);
    // The coordinates are valid here, so the extra positional argument is the only thing that can
    // fail.
    expect_error(call(node, "data", {{"x", num(1)}, {"y", num(1)}}, {}, {num(1)}), "E_ARG",
                 "需要 0 个位置参数");
    // A plain path has none of the plot records, so the call is refused by the kind of instance
    // before its arguments matter.
    const json rect = {{"kind", "path"}, {"x", 0}, {"y", 0}, {"width", 5}, {"height", 5}};
    expect_error(call(rect, "data", {{"x", num(1)}, {"y", num(1)}}), "E_TYPE",
                 "data/axis 需要已放置的原生图表实例");
    expect_error(call(node, "nope", {}), "E_CALL", "此几何视图没有该方法：nope");
}

TEST_F(PlotFixture, AxisAnchors) {
    const json node = plot_node();
    struct Row {
        ArgMap args;
        double x, y;
    };
    // Without arguments the x axis and its centre are meant, half way between 20 and 80. Start and
    // end follow the data, so the end of y is its upper end at 15.
    const Row rows[] = {
        {{}, 50, 55},
        {{{"anchor", txt("start")}}, 20, 55},
        {{{"name", txt("y")}, {"anchor", txt("end")}}, 20, 15},
        {{{"name", txt("yoff")}, {"anchor", txt("start")}}, 18, 55},
        {{{"name", txt("xb")}, {"anchor", txt("end")}}, 80, 15},
        {{{"name", txt("xb")}}, 50, 15}, // the physical middle, whatever the breaks
        {{{"name", txt("xsym")}, {"anchor", txt("center")}}, 50, 55},
    };
    for (const Row& row : rows)
        expect_point(point_of(call(node, "axis", row.args)), row.x, row.y, "axis");
    expect_error(call(node, "axis", {{"anchor", txt("middle")}}), "E_PLOT",
                 "轴锚点须为 start/center/end，收到 \"middle\"");
    // Both the name and the anchor word are wrong here, and the name is reported, so the axis is
    // looked up first.
    expect_error(call(node, "axis", {{"name", txt("z")}, {"anchor", txt("middle")}}), "E_PLOT",
                 "坐标轴不存在：没有坐标轴 \"z\"；可选：x、xb、xlog、xsym、y、yoff、yr");
    // Domain ends outside every segment (never written by the builders).
    expect_error(call(node, "axis", {{"name", txt("yr")}, {"anchor", txt("end")}}), "E_PLOT",
                 "数据锚点超出轴范围或位于断轴隐藏区间");
}

TEST_F(PlotFixture, PlacementAndViewTransformMapTheAnchors) {
    json rotated = plot_node();
    rotated["rotation"] = 90.0; // about the node's centre (50, 40)
    // content (22, 29) -> (32, 39) -> turned by 90° about the node centre (50, 40) -> (51, 22)
    expect_point(point_of(call(rotated, "data", {{"x", num(2)}, {"y", num(4)}})), 51, 22, "rotated data");
    // The unrotated end (20, 55) lies at (-30, 15) from the centre (50, 40). A quarter turn makes
    // that (-15, -30), which gives (35, 10).
    expect_point(point_of(axis_member(rotated, "x", "min")), 35, 10, "rotated min");

    json scaled = plot_node();
    scaled["width"] = 160.0; // content 80 × 60 drawn twice as wide
    const AffineTransform shift = AffineTransform::translate(100, 0);
    // Only the width is stretched, so the factor 160 / 80 = 2 applies to x alone: content 22
    // becomes 44. The node's position and the view's shift of 100 are added after the scaling and
    // are not doubled.
    expect_point(point_of(call(scaled, "data", {{"x", num(2)}, {"y", num(4)}}, shift)), 100 + 10 + 44, 39,
                 "scaled data");
    Result<GeometryView> area = member(instance(scaled, shift), "plot_area");
    // The area's right edge at 70 in the content becomes 140 in the same way, so boxes and data
    // anchors go through one mapping.
    expect_point(point_of(member(*area, "top_right")), 100 + 10 + 140, 15, "scaled area");
}

TEST_F(PlotFixture, PolarAndRadarAnchors) {
    json polar = plot_node();
    // With the axes removed, the projection record alone decides how data and axis names are read.
    polar.erase("plotAxes");
    polar["plotProjection"] = {{"kind", "polar"},
                               {"center", {40, 30}},
                               {"outerRadius", 20},
                               {"angleUnit", "deg"},
                               {"thetaZero", 0},
                               {"direction", 1},
                               {"rLabelAngle", 0.5},
                               {"theta", {0, 360}},
                               {"radial", {{"scale", "linear"}, {"domain", {0, 4}}, {"constant", 1}}}};
    // content point + (10, 10)
    expect_point(point_of(call(polar, "data", {{"theta", num(90)}, {"r", num(2)}})), 50, 30, "theta 90");
    // A negative radius is measured the other way from the pole, so it is accepted although the
    // radial domain starts at 0.
    expect_point(point_of(call(polar, "data", {{"theta", num(0)}, {"r", num(-2)}})), 40, 40, "negative r");
    expect_point(point_of(call(polar, "axis", {{"name", txt("theta")}, {"anchor", txt("start")}})), 70, 40,
                 "theta start");
    Point r_end = point_of(call(polar, "axis", {{"name", txt("r")}, {"anchor", txt("end")}}));
    // The angle of the label ray is in radians even though the data angles of this plot are in
    // degrees.
    expect_point(r_end, 50 + 20 * std::cos(0.5), 40 - 20 * std::sin(0.5), "r end on the label ray");
    expect_error(call(polar, "axis", {{"name", txt("x")}}), "E_PLOT",
                 "极坐标轴名称须为 theta 或 r，收到 \"x\"");
    // Here the anchor word is checked before the name, the opposite of the order for ordinary
    // axes.
    expect_error(call(polar, "axis", {{"name", txt("x")}, {"anchor", txt("mid")}}), "E_PLOT",
                 "轴锚点须为 start/center/end，收到 \"mid\"");
    // A missing coordinate gets the same error as one out of range. It is not reported as a
    // missing argument, as happens on a plot with x and y axes.
    expect_error(call(polar, "data", {{"r", num(1)}}), "E_PLOT", "极坐标数据锚点超出可见范围或数据无效");
    expect_error(call(polar, "data", {{"theta", num(0)}, {"r", num(5)}}), "E_PLOT",
                 "极坐标数据锚点超出可见范围或数据无效");
    // The radial domain now spans 16 mm from the inner rim, so r 2 lies at 4 + 8 = 12 mm and y is
    // 40 - 12 = 28.
    polar["plotProjection"]["innerRadius"] = 4; // r 2 of [0, 4] lands half way between 4 and 20 mm
    expect_point(point_of(call(polar, "data", {{"theta", num(90)}, {"r", num(2)}})), 50, 28, "inner radius");
    polar["plotProjection"]["radial"]["reverse"] = true; // r 0 on the rim
    expect_point(point_of(call(polar, "data", {{"theta", num(90)}, {"r", num(0)}})), 50, 20, "reversed");
    // The inner radius and the direction are put back first, so that only the narrower range of
    // angles affects the last two cases.
    polar["plotProjection"]["innerRadius"] = 0;
    polar["plotProjection"]["radial"]["reverse"] = false;
    polar["plotProjection"]["theta"] = {0, 90};
    // One full turn less makes 450 degrees 90, the upper end of the range, which still counts as
    // inside. For 180 degrees no number of turns leads into 0 to 90.
    expect_point(point_of(call(polar, "data", {{"theta", num(450)}, {"r", num(4)}})), 50, 20, "wrapped");
    expect_error(call(polar, "data", {{"theta", num(180)}, {"r", num(1)}}), "E_PLOT",
                 "极坐标数据锚点超出可见范围或数据无效");

    json radar = plot_node();
    radar.erase("plotAxes");
    radar["plotProjection"] = {{"kind", "radar"},
                               {"center", {40, 30}},
                               {"outerRadius", 20},
                               {"categories", {"A", "B", "C", "D"}},
                               {"radial", {{"scale", "linear"}, {"domain", {0, 1}}}},
                               {"ranges", {{0, 10}, {0, 10}, {0, 10}, {0, 10}}}};
    // thetaZero π/2, direction −1: A up, B to the right.
    expect_point(point_of(call(radar, "data", {{"category", txt("B")}, {"value", num(5)}})), 60, 40,
                 "B half way");
    expect_point(point_of(call(radar, "axis", {{"name", txt("A")}, {"anchor", txt("end")}})), 50, 20,
                 "A end");
    // The limit comes from the range of the category, since the radial domain of this record ends
    // at 1 and would already have refused the 5 above.
    expect_error(call(radar, "data", {{"category", txt("B")}, {"value", num(11)}}), "E_PLOT",
                 "数据锚点超出指标范围：11 不在 0 到 10 之间");
    expect_error(call(radar, "data", {{"category", txt("E")}, {"value", num(1)}}), "E_PLOT",
                 "雷达类别不存在：\"E\"；可选：A、B、C、D");
    expect_error(call(radar, "data", {{"category", txt("B")}}), "E_PLOT", "数据锚点需要有限数值");
    // On a radar plot the axes are the categories, so an unknown axis name gets the same message
    // as an unknown category in the data.
    expect_error(call(radar, "axis", {{"name", txt("E")}}), "E_PLOT",
                 "雷达类别不存在：\"E\"；可选：A、B、C、D");
}

} // namespace
} // namespace quivane::core::testing
