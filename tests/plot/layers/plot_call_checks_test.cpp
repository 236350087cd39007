/*
 * Tests the checks that refuse a bad plot option or layer call with an error, and the readers that
 * gather the numbers belonging to one axis. Small builders turn doubles, text and nested objects
 * into the argument maps the table rows pass in. The first table hands a name and its arguments
 * straight to the option check. The second builds a plot with calls already recorded and checks
 * one more call against it. Both flatten the returned status into a string and compare it with the
 * row. The last test fills in prepared layers by hand and reads their values in three ways, order
 * included.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/engine/interpreter.hpp"
#include "core/engine/plot_calls.hpp"
#include "core/model/object.hpp"
#include "core/plot/layers/axis_data_values.hpp"
#include "core/plot/layers/layer_call_check.hpp"

using namespace quivane::core;

namespace plot_call_checks_test {

// Plays two roles: passed through nums it becomes a null list item, that is, a missing value,
// while the axis data test puts it straight into a point as a real NaN coordinate.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An empty unit selects the one-argument Value::number, so num(0) is a plain number and num(1,
// "mm") carries a unit. Rows depend on the difference: an axis range of 0 and 1 mm is refused as
// not unitless although its numbers increase.
Value num(double v, std::string_view unit = "") {
    return unit.empty() ? Value::number(v) : Value::number(v, quivane::util::Word(unit));
}
Value text(const char* t) {
    return Value::text(t);
}
// NaN turns into null and keeps its place, so nums({0, kNaN, 2}) is a list of three items: 0,
// null, 2. The kept length matters where a row compares counts, such as radar values against
// categories.
Value nums(std::vector<double> values) {
    List items;
    // NaN compares unequal to itself, so std::isnan is needed to find it; an equality test would
    // pass it on as a number.
    for (double v : values)
        items.push_back(std::isnan(v) ? Value::null() : Value::number(v));
    return Value::list(std::move(items));
}
// Stands for the result of a nested call such as axis(...) or box(...) used as an argument. Only
// the kind and the arguments are filled in; the other fields of the object, its file among them,
// keep their defaults.
Value object(const char* kind, ArgMap args = {}) {
    Object o;
    o.kind = kind;
    o.args = std::move(args);
    return Value::object(make_object_ref(std::move(o)));
}

// One row of the option table. The name may be a layer kind, a decoration such as legend, or an
// object such as axis or color_scale, because the same check serves them all and picks its rules
// by that name.
struct Case {
    const char* name;
    ArgMap args;
    const char* result; // "code: message", or "" for success
};

// Puts code and message into one string so that a row can hold both. The error is read only when
// the status is not ok. Its source location is dropped, so the tables do not pin down where an
// error is reported.
std::string outcome(const Status& status) {
    return status.ok() ? "" : status.error().code + ": " + status.error().message;
}

// Each row goes through check_plot_option_values alone, without a plot or recorded calls, so only
// rules that can be decided from the arguments themselves belong here. Rules that depend on the
// plot around a call go into the PlotLayerCall table. Expected messages are compared to the last
// character, so a changed wording in the checks must be changed in the rows too.
TEST(PlotOptionValues, Table) {
    // An explicit range for rows whose rule needs one: breaks are refused without it, and the
    // ticks 0, 5, 11 fail against it because 11 lies past 10.
    const Value range10 = nums({0, 10});
    // A list holding one pair, so one break from 2 to 3 that cuts range10 into two segments. This
    // is why a break_gap list of two lengths is refused (one gap exists), a segment_lengths list
    // of three is refused (two segments exist), and a single number as break_gap passes.
    const Value one_break = Value::list({nums({2, 3})});
    // Many rows sit on both sides of a limit, and a new rule should do the same. The exponent 308
    // passes and 309 fails. Angular ticks at 0 and 90 pass for the range 0 to 90, so its ends
    // belong to it, while -1 fails. Without a range the domain is a whole turn: 361 fails in
    // degrees, and 6.28 passes in radians because it is just under two pi, about 6.283.
    const Case cases[] = {
        // Exempt names pass whatever they hold.
        {"line", {{"marker", num(3)}}, ""},
        {"head", {{"grid", text("x")}}, ""},
        // Choices, switches, sizes and dashes apply to every name.
        {"scatter",
         {{"marker", num(3)}},
         "E_PLOT: marker 须为 none/circle/square/triangle/triangle_down/diamond，收到 \"3\""},
        {"plot", {{"grid", Value::boolean(true)}}, "E_PLOT: grid 须为 none/major/both，收到 \"true\""},
        // The words of polar and radar plots are theirs: a cartesian plot refuses radar_frame by name. A
        // direction may be the sign of older documents.
        {"plot",
         {{"radar_frame", text("square")}},
         "E_PLOT: radar_frame 只用于雷达图（projection = \"radar\"），收到 \"square\""},
        {"plot",
         {{"projection", text("polar")}, {"radar_frame", text("square")}},
         "E_PLOT: radar_frame 须为 polygon/circle，收到 \"square\""},
        {"plot", {{"projection", text("polar")}, {"theta_direction", num(-1)}}, ""},
        {"plot", {{"projection", text("radar")}, {"theta_direction", num(1)}}, ""},
        {"plot",
         {{"projection", text("radar")}, {"theta_direction", num(0)}},
         "E_PLOT: theta_direction 须为 ccw/cw，收到 \"0\""},
        {"plot",
         {{"projection", text("polar")}, {"theta_direction", num(-1, "mm")}},
         "E_PLOT: theta_direction 须为 ccw/cw，收到 \"-1\""},
        {"axis", {{"reverse", text("yes")}}, "E_PLOT: reverse 需要布尔值"},
        {"violin", {{"bandwidth", text("scott")}}, ""},
        {"violin", {{"bandwidth", text("silverman")}}, "E_UNIT: 需要有限的无单位数值"},
        {"violin", {{"bandwidth", num(0)}}, "E_PLOT: bandwidth 必须大于零"},
        {"axis", {{"font_size", num(0)}}, "E_PLOT: font_size 必须大于零"},
        {"axis", {{"grid_line_dash", nums({1, 2, 3})}}, "E_PLOT: dash 需要成对的正长度"},
        {"axis", {{"grid_line_dash", nums({1, 0})}}, "E_PLOT: dash 需要成对的正长度"},
        {"axis", {{"grid_line_dash", text("dashed")}}, ""},
        // Labels, offsets, sizes.
        {"axis", {{"label", num(3)}}, "E_ARG: label 需要字符串、text(...) 或 formula(...)"},
        {"axis", {{"title", object("text")}}, ""},
        {"axis", {{"label_offset", nums({1, 2, 3})}}, "E_PLOT: label_offset 需要两个物理长度"},
        {"axis", {{"tick_length", num(0)}}, ""},
        {"axis", {{"tick_length", num(-1)}}, "E_PLOT: tick_length 必须为正"},
        {"colorbar", {{"thickness", num(0)}}, "E_PLOT: thickness 必须为正"},
        // Legends and colour bars.
        {"legend", {{"position", nums({1, 2, 3})}}, "E_PLOT: position 需要 2 个值，收到 (1, 2, 3)"},
        // A named position is one of the anchors or sides, spelt as the catalog spells them.
        {"legend",
         {{"position", text("banana")}},
         "E_PLOT: position 须为 top_left/top_center/top_right/middle_left/center/middle_right/bottom_left/"
         "bottom_center/bottom_right，收到 \"banana\""},
        {"legend",
         {{"position", text("upper right")}},
         "E_PLOT: position 须为 top_left/top_center/top_right/middle_left/center/middle_right/bottom_left/"
         "bottom_center/bottom_right，收到 \"upper right\""},
        {"legend", {{"position", text("middle_center")}}, "E_PLOT"},
        {"legend", {{"position", text("bottom_center")}}, ""},
        {"legend", {{"position", text("center")}}, ""},
        {"colorbar",
         {{"position", text("top_right")}},
         "E_PLOT: position 须为 left/right/top/bottom，收到 \"top_right\"，是否指 \"top\"？"},
        {"colorbar", {{"position", text("left")}}, ""},
        {"legend", {{"gap", num(-1)}}, "E_PLOT: gap 不能为负数，收到 -1"},
        {"legend", {{"columns", num(2.5)}}, "E_PLOT: columns 需要正整数，收到 2.5"},
        {"legend", {{"columns", num(0)}}, "E_PLOT: columns 需要正整数，收到 0"},
        {"legend", {{"frame", text("yes")}}, "E_PLOT: frame 需要布尔值，收到 \"yes\""},
        {"legend", {{"background", text("nocolour")}}, "E_PLOT"},
        {"colorbar", {{"position", text("bottom")}}, ""},
        {"colorbar",
         {{"position", text("bottom")}, {"orientation", text("vertical")}},
         "E_PLOT: orientation 与色标所在侧边冲突"},
        {"colorbar",
         {{"position", text("left")}, {"orientation", text("horizontal")}},
         "E_PLOT: orientation 与色标所在侧边冲突"},
        {"colorbar", {{"position", nums({1, 2})}, {"gap", num(1)}}, "E_ARG: 手动色标位置不使用 gap"},
        {"colorbar", {{"ticks", nums({1, 1})}}, "E_PLOT: 色标刻度须递增且位于颜色范围内"},
        {"plot", {{"frame", Value::boolean(true)}}, "E_PLOT: frame 须为 axes/box/none"},
        // Axes.
        {"axis", {{"range", nums({5, 5})}}, "E_PLOT: range 须为递增有限范围，对数范围须为正，收到 (5, 5)"},
        {"axis", {{"range", nums({1, 2, 3})}}, "E_PLOT: range 需要两个值，收到 (1, 2, 3)"},
        {"axis", {{"range", Value::list({num(0), num(1, "mm")})}}, "E_UNIT: 需要有限的无单位数值"},
        {"axis", {{"breaks", one_break}}, "E_PLOT: 断轴需要显式 range"},
        {"axis", {{"break_gap", num(1)}}, "E_PLOT: 分段参数需要 breaks"},
        {"axis",
         {{"range", range10}, {"breaks", Value::list({nums({3, 2})})}},
         "E_PLOT: breaks 须递增、不重叠并严格位于 range 内"},
        {"axis",
         {{"scale", text("log")}, {"ticks", nums({0, 1, 10})}},
         "E_PLOT: 对数轴的 ticks 必须为正值，收到 0"},
        {"axis", {{"ticks", nums({1, 1})}}, "E_PLOT: ticks 须严格递增：1 不大于前一个值 1"},
        {"axis", {{"minor_ticks", text("auto")}}, ""},
        {"axis", {{"range", range10}, {"ticks", nums({0, 5, 11})}}, "E_PLOT: 显式刻度必须位于轴范围内"},
        {"axis",
         {{"range", range10}, {"breaks", one_break}, {"break_gap", nums({1, 2})}},
         "E_PLOT: break_gap 需要每个断口一个长度"},
        {"axis",
         {{"range", range10}, {"breaks", one_break}, {"segment_lengths", nums({1, 2, 3})}},
         "E_PLOT: segment_lengths 需要每段一个长度"},
        {"axis", {{"range", range10}, {"breaks", one_break}, {"break_gap", num(3)}}, ""},
        // Notation.
        {"axis", {{"notation", text("engineering")}}, "E_PLOT: notation 须为 plain/scientific/offset"},
        {"axis",
         {{"notation", text("plain")}, {"exponent", num(2)}},
         "E_PLOT: exponent/exponent_offset 仅用于 offset 计数法"},
        {"axis", {{"notation", text("offset")}, {"exponent", num(308)}}, ""},
        {"axis",
         {{"notation", text("offset")}, {"exponent", num(309)}},
         "E_PLOT: exponent 须为 -323 到 308 的整数，收到 309"},
        {"colorbar",
         {{"notation", text("offset")}, {"exponent", num(2.5)}},
         "E_PLOT: exponent 须为 -323 到 308 的整数，收到 2.5"},
        {"axis",
         {{"notation", text("scientific")}, {"format", text(".1f")}},
         "E_PLOT: scientific 的 format 必须为指数格式"},
        {"axis",
         {{"notation", text("scientific")}, {"format", text(".1E")}},
         "E_PLOT: scientific 的 format 必须为指数格式"},
        {"axis", {{"notation", text("scientific")}, {"format", text(".1e")}}, ""},
        // Colormaps.
        {"heatmap", {{"cmap", Value::list({text("red")})}}, "E_PLOT: 颜色序列少于两种颜色"},
        {"heatmap", {{"cmap", text("viridis_r")}}, ""},
        {"heatmap",
         {{"cmap", text("nosuchmap")}},
         "E_PLOT: 未知配色 \"nosuchmap\"；需要预设名称、颜色序列或 cmap 对象"},
        // Colour scales.
        {"color_scale",
         {{"norm", text("odd")}, {"vmin", num(0)}, {"vmax", num(1)}},
         "E_PLOT: 未知颜色归一化"},
        {"color_scale",
         {{"norm", text("log")}, {"vmin", num(0)}, {"vmax", num(1)}},
         "E_PLOT: 颜色范围须递增、有限；对数颜色范围必须为正"},
        {"color_scale",
         {{"norm", text("centered")}, {"vmin", num(0)}, {"vmax", num(1)}},
         "E_PLOT: center 须严格位于颜色范围内"},
        {"color_scale", {{"norm", text("centered")}, {"vmin", num(-1)}, {"vmax", num(1)}}, ""},
        // An end left out (or "auto") is taken from the data of the layer that uses the scale.
        {"color_scale", {{"vmin", num(0)}}, ""},
        {"color_scale", {{"vmin", text("auto")}, {"vmax", text("auto")}}, ""},
        {"color_scale", {{"vmin", text("low")}}, "E_UNIT: 需要有限的无单位数值"},
        {"color_scale",
         {{"vmin", num(0)}, {"vmax", num(1)}, {"boundaries", nums({0, 1})}},
         "E_PLOT: boundaries 仅用于 boundary 标尺"},
        {"color_scale",
         {{"norm", text("boundary")}, {"boundaries", nums({0, 1, 1})}},
         "E_PLOT: boundary 需要严格递增的 boundaries"},
        {"color_scale",
         {{"norm", text("boundary")}, {"boundaries", nums({0, kNaN, 2})}},
         "E_PLOT: boundary 需要严格递增的 boundaries"},
        {"color_scale",
         {{"norm", text("boundary")}, {"boundaries", nums({0, 1, 2})}, {"vmin", num(0)}},
         "E_PLOT: 离散标尺使用 boundaries，不同时指定 vmin/vmax"},
        {"color_scale",
         {{"vmin", num(0)}, {"vmax", num(1)}, {"constant", num(0)}},
         "E_PLOT: constant 必须大于零"},
        // Plots.
        {"plot", {{"x", nums({1, 2})}}, "E_PLOT: x 需要 axis(...)"},
        {"plot", {{"y", object("axis")}}, ""},
        {"plot", {{"theta", object("axis")}}, "E_PLOT: 极坐标参数需要 projection=polar 或 radar"},
        {"plot", {{"theta", object("axis")}, {"projection", text("polar")}}, ""},
        {"plot", {{"projection", text("globe")}}, "E_PLOT: 未知图表投影"},
        // Axis options that a polar or radar placement refuses are refused at the call: breaks (the radial
        // axis first), angular ticks outside the angular domain (a whole turn without a range).
        {"plot",
         {{"projection", text("polar")},
          {"theta", object("axis", {{"breaks", Value::list({nums({1, 2})})}})}},
         "E_PLOT: 极坐标和雷达图不支持断轴"},
        {"plot",
         {{"projection", text("radar")},
          {"theta", object("axis", {{"scale", text("log")}})},
          {"r", object("axis", {{"breaks", Value::list({nums({1, 2})})}})}},
         "E_PLOT: 极坐标和雷达图不支持断轴"},
        {"plot",
         {{"projection", text("polar")}, {"theta", object("axis", {{"ticks", nums({0, 90, 361})}})}},
         "E_PLOT: 角刻度须位于角范围内"},
        {"plot",
         {{"projection", text("polar")},
          {"theta", object("axis", {{"range", nums({0, 90})}, {"ticks", nums({-1, 45})}})}},
         "E_PLOT: 角刻度须位于角范围内"},
        {"plot",
         {{"projection", text("polar")},
          {"theta", object("axis", {{"range", nums({0, 90})}, {"ticks", nums({0, 45, 90})}})}},
         ""},
        {"plot",
         {{"projection", text("polar")},
          {"angle_unit", text("rad")},
          {"theta", object("axis", {{"ticks", nums({0, 6.28})}})}},
         ""},
        {"plot",
         {{"plot_area", object("box", {{"size", nums({0, 10})}})}},
         "E_LAYOUT: plot_area 的左、上须非负，宽、高须大于零"},
        {"plot",
         {{"plot_area", object("box", {{"size", nums({10, 10})}})}, {"margins", num(1)}},
         "E_ARG: margins 与 plot_area 互斥"},
    };
    // A row whose result is just "E_PLOT" leaves the message open: only the first six characters
    // of the outcome are compared. The legend position middle_center uses this as well as the
    // unknown colour. If such a call passes by mistake, substr on the empty outcome gives an empty
    // string, so the row fails without throwing.
    for (const Case& c : cases) {
        // A new interpreter for every row keeps whatever one check may leave in it from reaching
        // the next, so rows can be added or moved freely.
        Interpreter interp;
        interp.current_file = "/doc.qui";
        const std::string result = outcome(check_plot_option_values(interp, c.name, c.args, Loc{2, 5, 0}));
        if (std::string_view(c.result) == "E_PLOT") // a diagnostic made by the colour parser
            EXPECT_EQ(result.substr(0, 6), "E_PLOT") << c.name;
        else
            EXPECT_EQ(result, c.result) << c.name << " expected " << c.result;
    }
}

// Serves both for the calls a plot already holds and for the call under test, so a constant such
// as right_axis could stand in either place.
struct Call {
    const char* kind;
    ArgMap args;
};

// A plot with the given arguments and recorded method calls.
ObjectRef plot_with(ArgMap args, std::vector<Call> calls = {}) {
    // The plot is put together directly instead of through the checks, so wrong arguments given
    // here are not refused at this point. They would surface only when the call under test is
    // checked.
    Object plot;
    plot.kind = "plot";
    plot.args = std::move(args);
    // Recorded calls of every kind, add_axis included, go into the same layers list in the order
    // given. That is where a later call can find the axes added before it. The arguments are moved
    // out, which empties only the copy this function received by value.
    for (Call& call : calls)
        plot.layers.emplace_back(call.kind, std::move(call.args));
    return make_object_ref(std::move(plot));
}

// Checks one call against a plot's projection, axes and earlier calls. The same arguments can pass
// or fail by that context: a line with y_axis "y2" is refused on an empty plot and accepted once
// right_axis has been recorded. Rows that repeat an option check from the first table show that
// the layer check runs those checks too.
TEST(PlotLayerCall, Table) {
    const ArgMap polar{{"projection", text("polar")}};
    // Two spokes with their own ranges, 0 to 5 and 0 to 10. The values 1 and 12 fail at the second
    // spoke because 12 is above 10, while 1 and null pass, since a missing value has no range to
    // break.
    const ArgMap radar{{"projection", text("radar")}, {"ranges", Value::list({nums({0, 5}), nums({0, 10})})}};
    // Has three categories and no ranges, so only the number of values is tested. Four and two
    // values are refused; 1, null, 3 pass because a null still counts as an item.
    const ArgMap three_categories{{"projection", text("radar")},
                                  {"categories", Value::list({text("a"), text("b"), text("c")})}};
    // Makes the main y axis logarithmic. Values of 0 and -1 are then refused, and a null is let
    // through as missing.
    const ArgMap log_y{{"y", object("axis", {{"scale", text("log")}})}};
    // A logarithmic radius is less strict than a logarithmic y axis: 0 is refused, but -2 passes,
    // because the radius only has to be nonzero.
    const ArgMap log_r{{"projection", text("polar")}, {"r", object("axis", {{"scale", text("log")}})}};
    // Valid data on its own, so a row that adds one option to it fails because of that option. The
    // polar row uses it unchanged to show that x/y data is refused where theta/r is expected.
    const ArgMap xy{{"x", nums({1, 2})}, {"y", nums({1, 2})}};
    const ArgMap bars{{"positions", nums({1, 2})}, {"values", nums({1, 2})}};
    // Gives no side, and the rows show that it then counts as a y axis: a layer may name it as
    // y_axis, but naming it as x_axis is refused.
    const Call right_axis{"add_axis", {{"name", text("y2")}, {"axis", object("axis")}}};
    // The top side makes this an x axis, so the rows for it mirror those of right_axis: valid as
    // x_axis, refused as y_axis.
    const Call top_axis{"add_axis", {{"name", text("x2")}, {"side", text("top")}, {"axis", object("axis")}}};
    // Shows that the log rule follows the axis a layer names, not just the main one. The message
    // then names the axis, y3, and separately the argument that held the value, y.
    const Call log_axis{"add_axis",
                        {{"name", text("y3")}, {"axis", object("axis", {{"scale", text("log")}})}}};
    // The plot's arguments, the calls recorded before, the call under test and its expected
    // outcome. Keeping the earlier calls apart from the tested one lets the loop compare the
    // number of recorded layers afterwards.
    struct LayerCase {
        ArgMap plot;
        std::vector<Call> calls;
        Call call;
        const char* result;
    };
    // Both maps are taken by value, so the shared xy and bars maps stay unchanged for other rows.
    // The rows only add keys that the base lacks; a row that should replace a base value must
    // spell out its whole map, as the log axis rows do.
    auto with = [](ArgMap base, ArgMap more) {
        base.merge(more);
        return base;
    };
    // Limits here are tested from both sides as well: a miter limit of 1 passes and 0.5 fails, so
    // 1 itself is allowed. A new axis name is refused when it is missing, when it is the plot's
    // own "y", and when it repeats a recorded name: with right_axis present "y2" fails and "y4"
    // passes.
    const LayerCase cases[] = {
        // Option checks run under the kind; line layers are exempt.
        {{},
         {},
         {"scatter", with(xy, {{"marker", num(3)}})},
         "E_PLOT: marker 须为 none/circle/square/triangle/triangle_down/diamond，收到 \"3\""},
        // Words of a fixed list are checked for every kind, a line too.
        {{}, {}, {"line", with(xy, {{"marker", num(3)}})}, ""},
        {{},
         {},
         {"line", with(xy, {{"marker", text("star")}})},
         "E_PLOT: marker 须为 none/circle/square/triangle/triangle_down/diamond，收到 \"star\""},
        {{},
         {},
         {"line", with(xy, {{"line_style", text("--")}})},
         "E_PLOT: line_style 须为 none/solid/dashed/dotted/dash_dot/double/triple，收到 \"--\""},
        // A layer's hatch takes a hatch(...) paint, no other paint.
        {{}, {}, {"bar", with(bars, {{"hatch", object("hatch")}})}, ""},
        {{},
         {},
         {"bar", with(bars, {{"hatch", object("linear_gradient")}})},
         "E_PLOT: hatch 须为 hatch(...)、文字或布尔值，收到 linear_gradient(...)"},
        // How polar layers join their points means nothing on cartesian axes.
        {{}, {}, {"scatter", with(xy, {{"interpolation", text("arc")}, {"wrap", text("short")}})}, ""},
        {polar,
         {},
         {"scatter", {{"theta", nums({1})}, {"r", nums({1})}, {"interpolation", text("arc")}}},
         "E_PLOT: interpolation 须为 polar/chord：\"arc\""},
        // Heat-map colours come from one place.
        {{},
         {},
         {"heatmap",
          {{"z", Value::list({nums({1})})}, {"color_scale", object("color_scale")}, {"vmin", num(0)}}},
         "E_PLOT: color_scale 不与 cmap/vmin/vmax 同时指定"},
        {{}, {}, {"heatmap", {{"z", Value::list({nums({1})})}}}, ""},
        // Projections.
        {polar,
         {},
         {"bar", {{"theta", nums({1})}, {"r", nums({1})}, {"data_width", num(1)}}},
         "E_ARG: 极坐标柱使用 angle_width；直角坐标柱使用 data_width"},
        {{},
         {},
         {"bar", with(xy, {{"angle_width", num(1)}})},
         "E_ARG: 极坐标柱使用 angle_width；直角坐标柱使用 data_width"},
        {radar, {}, {"bar", {{"values", nums({1, 2})}}}, "E_PLOT: radar 不支持 bar"},
        {polar, {}, {"hline", {{"y", num(1)}}}, "E_PLOT: polar 不支持 hline"},
        {polar, {}, {"add_axis", {{"name", text("r2")}}}, "E_PLOT: polar 不支持 add_axis"},
        {polar, {}, {"line", xy}, "E_PLOT: 极坐标图层使用 theta/r 数据"},
        {polar,
         {},
         {"line", {{"theta", nums({1})}, {"r", nums({1})}, {"orientation", text("vertical")}}},
         "E_PLOT: 极坐标图层使用 theta/r 数据"},
        // Added axes and references to them.
        {{}, {}, {"add_axis", {}}, "E_PLOT: 坐标轴名称重复或为空"},
        {{}, {}, {"add_axis", {{"name", text("y")}}}, "E_PLOT: 坐标轴名称重复或为空"},
        {{}, {right_axis}, {"add_axis", {{"name", text("y2")}}}, "E_PLOT: 坐标轴名称重复或为空"},
        {{}, {right_axis}, {"add_axis", {{"name", text("y4")}}}, ""},
        {{}, {}, {"line", with(xy, {{"y_axis", text("y2")}})}, "E_PLOT: 图层坐标轴不存在或方向不匹配"},
        {{}, {right_axis}, {"line", with(xy, {{"y_axis", text("y2")}})}, ""},
        {{},
         {right_axis},
         {"line", with(xy, {{"x_axis", text("y2")}})},
         "E_PLOT: 图层坐标轴不存在或方向不匹配"},
        {{},
         {top_axis},
         {"line", with(xy, {{"y_axis", text("x2")}})},
         "E_PLOT: 图层坐标轴不存在或方向不匹配"},
        {{}, {top_axis}, {"line", with(xy, {{"x_axis", text("x2")}})}, ""},
        {{}, {}, {"line", with(xy, {{"x_axis", text("x")}})}, ""},
        // Data lists.
        {{},
         {},
         {"line", {{"x", nums({1, 2})}, {"y", Value::list({num(1), text("a")})}}},
         "E_UNIT: 绘图数据需要无单位数值：y 的第 2 个值为文本 \"a\""},
        {{},
         {},
         {"line", {{"x", nums({1, 2})}, {"y", Value::list({num(1), num(2, "mm")})}}},
         "E_UNIT: 绘图数据需要无单位数值：y 的第 2 个值为长度 2mm"},
        // The prepared data on log axes, log radii and radar ranges.
        {log_y,
         {},
         {"scatter", {{"x", nums({1, 2})}, {"y", nums({0, 1})}}},
         "E_PLOT: y 对数轴的数据及端点必须大于零，收到 0（y 的第 1 个值）"},
        {log_y,
         {},
         {"scatter", {{"x", nums({1, 2})}, {"y", nums({-1, 1})}}},
         "E_PLOT: y 对数轴的数据及端点必须大于零，收到 -1（y 的第 1 个值）"},
        {log_y, {}, {"scatter", {{"x", nums({1, 2})}, {"y", nums({kNaN, 1})}}}, ""},
        {{},
         {log_axis},
         {"scatter", {{"x", nums({1, 2})}, {"y", nums({0, 1})}, {"y_axis", text("y3")}}},
         "E_PLOT: y3 对数轴的数据及端点必须大于零，收到 0（y 的第 1 个值）"},
        {log_r,
         {},
         {"scatter", {{"theta", nums({1, 2})}, {"r", nums({0, 1})}}},
         "E_PLOT: 对数半径的数据必须非零"},
        {log_r, {}, {"scatter", {{"theta", nums({1, 2})}, {"r", nums({-2, 1})}}}, ""},
        {radar,
         {},
         {"line", {{"values", nums({1, 12})}}},
         "E_PLOT: 雷达指标超出范围：values 的第 2 个值 12 不在第 2 个类别的范围 [0, 10] 内"},
        {radar, {}, {"line", {{"values", nums({1, kNaN})}}}, ""},
        // A radar layer has one value per category, checked at the call as the placement does.
        {three_categories,
         {},
         {"line", {{"values", nums({1, 2, 3, 4})}}},
         "E_PLOT: values 须与 categories 等长：values 有 4 个值，categories 有 3 个"},
        {three_categories,
         {},
         {"area", {{"values", nums({1, 2})}}},
         "E_PLOT: values 须与 categories 等长：values 有 2 个值，categories 有 3 个"},
        {three_categories, {}, {"scatter", {{"values", nums({1, kNaN, 3})}}}, ""},
        // Stroke values go into the drawing as written: held to what a shape's stroke takes, for layers,
        // legends and colour bars alike.
        {{}, {}, {"line", with(xy, {{"line_opacity", num(1.5)}})}, "E_PLOT: 描边透明度必须在 0–1 之间"},
        {{}, {}, {"bar", with(bars, {{"border_opacity", num(7)}})}, "E_PLOT: 描边透明度必须在 0–1 之间"},
        {{}, {}, {"legend", {{"border_opacity", num(-2)}}}, "E_PLOT: 描边透明度必须在 0–1 之间"},
        {{}, {}, {"colorbar", {{"border_opacity", num(7)}}}, "E_PLOT: 描边透明度必须在 0–1 之间"},
        {{}, {}, {"line", with(xy, {{"line_opacity", num(0.5)}})}, ""},
        {{},
         {},
         {"line", with(xy, {{"line_miter_limit", num(0.5)}})},
         "E_PLOT: line_miter_limit 必须不小于 1（尖角长度上限，线宽的倍数，默认 4），收到数值 0.5"},
        {{},
         {},
         {"bar", with(bars, {{"border_miter_limit", num(-3)}})},
         "E_PLOT: border_miter_limit 必须不小于 1（尖角长度上限，线宽的倍数，默认 4），收到数值 -3"},
        {{}, {}, {"line", with(xy, {{"line_miter_limit", num(1)}})}, ""},
        // A violin's point count is a whole number.
        {{},
         {},
         {"violin", {{"values", nums({1, 2, 3})}, {"points", num(2.5)}}},
         "E_PLOT: points 须为 2 到 10000 的整数，收到数值 2.5"},
        {{}, {}, {"violin", {{"values", nums({1, 2, 3})}, {"points", num(64)}}}, ""},
        // Decorations only get their option checks.
        {{}, {}, {"legend", {{"columns", num(0)}}}, "E_PLOT: columns 需要正整数，收到 0"},
        {{}, {}, {"colorbar", {}}, ""},
    };
    for (const LayerCase& c : cases) {
        Interpreter interp;
        interp.current_file = "/doc.qui";
        // plot_with moves the arguments out of the calls it gets, so it is given a copy. The row
        // itself is const, and its number of calls is needed again at the end of the loop.
        std::vector<Call> calls = c.calls;
        ObjectRef plot = plot_with(c.plot, std::move(calls));
        // The check gets the plot as it stood before the call. Rows that pass and rows that fail
        // must both leave its layer count alone, so adding the layer is not part of checking it.
        const std::string result =
            outcome(check_plot_layer_call(interp, plot, c.call.kind, c.call.args, Loc{3, 1, 0}));
        EXPECT_EQ(result, c.result) << c.call.kind << " expected " << c.result;
        EXPECT_EQ(plot->read()->layers.size(), c.calls.size()); // nothing recorded
    }
}

// The expected lists fix the order as well as the content: layers in sequence, and for the bars
// the reference values before the baseline. The three layers give their values in different ways,
// so each list shows which source feeds which axis.
TEST(AxisDataValues, BaselineZeroOnlyOnMainNonLogAxes) {
    PreparedLayer bars;
    bars.kind = "bar";
    // The bars grow along y, so the baseline 0 is added to y only. The x axis gets nothing from
    // this layer, which has no shapes and no extent.
    bars.baseline_axis = AxisDirection::Y;
    bars.reference_values = std::vector<double>{2, 8};
    PreparedLayer grid;
    grid.kind = "heatmap";
    // The order is low x, high x, low y, high y, as the results show: 0 and 4 come out for the x
    // axis, -1 and 1 for the y axis.
    grid.extent = std::array<double, 4>{0, 4, -1, 1};
    PreparedLayer points;
    points.kind = "scatter";
    // Only y is moved to the added axis. The layer's x values still belong to the main x axis,
    // which is why its 1 follows the heat map's 0 and 4 there.
    points.y_axis = "y2";
    LayerShape shape;
    // Coordinates are judged one by one: the second point gives nothing to x, but its 6 still
    // reaches y2.
    shape.points = PointList{{1, 5}, {kNaN, 6}};
    points.shapes.push_back(shape);
    const std::vector<PreparedLayer> layers{bars, grid, points};

    // Reads one axis to its end through the pull interface and returns the values in the order
    // they came.
    auto drain = [&](std::string_view name, AxisDirection direction, const char* scale) {
        AxisDataValues values(layers, name, direction, {{"scale", Value::text(scale)}});
        std::vector<double> out;
        // The loop tests whether a value is present, not what it is, so the baseline 0 is stored
        // like the others and does not end the reading early.
        while (auto v = next_axis_data_value(values))
            out.push_back(*v);
        return out;
    };
    EXPECT_EQ(drain("y", AxisDirection::Y, "linear"), (std::vector<double>{2, 8, 0, -1, 1}));
    // The log scale takes away only the added baseline 0. The extent's -1 still comes through, so
    // this reader does not drop values that a log axis cannot show.
    EXPECT_EQ(drain("y", AxisDirection::Y, "log"), (std::vector<double>{2, 8, -1, 1}));
    EXPECT_EQ(drain("x", AxisDirection::X, "linear"), (std::vector<double>{0, 4, 1})); // NaN x skipped
    EXPECT_EQ(drain("y2", AxisDirection::Y, "linear"), (std::vector<double>{5, 6}));
    // Collecting takes no axis options and leaves the baseline out: the result is the linear list
    // without its 0.
    EXPECT_EQ(collect_axis_data_values(layers, "y", AxisDirection::Y), (std::vector<double>{2, 8, -1, 1}));
    // Read in place, the values come in the same order.
    for (const auto& [name, direction, scale] :
         {std::tuple{"y", AxisDirection::Y, "linear"}, std::tuple{"y", AxisDirection::Y, "log"},
          std::tuple{"x", AxisDirection::X, "linear"}, std::tuple{"y2", AxisDirection::Y, "linear"}}) {
        std::vector<double> read;
        for_each_axis_data_value(layers, name, direction, {{"scale", Value::text(scale)}},
                                 [&](double v) { read.push_back(v); });
        // Compares with drain instead of a second set of written lists, so the callback reader and
        // the pull reader have to agree on the baseline, on skipped values and on order.
        EXPECT_EQ(read, drain(name, direction, scale)) << name << " " << scale;
    }
}

} // namespace plot_call_checks_test
