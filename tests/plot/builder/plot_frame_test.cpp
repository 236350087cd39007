/*
 * Checks the steps from a plot's arguments to its drawn node. prepare_plot_frame turns arguments
 * and layers into a frame with the size, the plot area, the style and the prepared layers, or into
 * an error. check_layer_axes then matches layers to axes, and draw_plot_node turns a frame and its
 * axes into a JSON group. Most tests start from a FrameCase, which holds the interpreter and the
 * plot, and run tables of named cases so that a failure tells which input broke.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_support.hpp"
#include "core/engine/interpreter.hpp"
#include "core/model/object.hpp"
#include "core/plot/builder/cartesian_plot.hpp"
#include "core/values/value_json.hpp"

using namespace quivane::core;
using namespace quivane::core::builder_testing;

namespace {

// Takes any values, not just numbers, so that a test can put "auto" or a wrong text among the
// lengths.
Value lengths(std::vector<Value> items) {
    return Value::list(std::move(items));
}
// A number without a unit is taken as it is: a size of 100 comes back as a width of 100. Font
// sizes below are given in points instead and are converted.
Value mm(double v) {
    return Value::number(v);
}

// The form in which plot_area is accepted: an object of kind "box" with an offset pair and a size
// pair.
Value box(std::pair<double, double> offset, std::pair<double, double> size) {
    Object object;
    object.kind = "box";
    object.args = {{"offset", lengths({mm(offset.first), mm(offset.second)})},
                   {"size", lengths({mm(size.first), mm(size.second)})}};
    return Value::object(make_object_ref(std::move(object)));
}

// Keeps the interpreter beside the plot so that a test can read the warnings after the run.
struct FrameCase {
    Interpreter interp;
    Object plot;
    FrameCase(ArgMap args, std::vector<std::pair<std::string, ArgMap>> layers) {
        interp.current_file = "/doc.qui";
        plot.kind = "plot";
        plot.args = std::move(args);
        plot.loc = Loc{2, 5, 30};
        plot.layers = std::move(layers);
    }
    // Passes the plot's arguments twice, once inside the plot and once as the cascaded arguments.
    // A test in which the two differ calls prepare_plot_frame itself.
    Result<PlotFrame> run() { return prepare_plot_frame(interp, plot, plot.args); }
};

// A small valid layer. Cases that test something else include it so that they do not fail as an
// empty chart.
const std::pair<std::string, ArgMap> kLine{"line", {{"x", nums({0, 1, 2})}, {"y", nums({0, 1, 4})}}};

} // namespace

// Each case breaks a single rule. Legends, added axes and colour bars do not count as content, so
// a plot made only of them is as empty as one without layers.
TEST(PlotFrame, FailuresWhenPlacing) {
    struct Case {
        const char* name;
        ArgMap args;
        std::vector<std::pair<std::string, ArgMap>> layers;
        std::string error;
    };
    const Case cases[] = {
        {"zero width", {{"size", lengths({mm(0), mm(60)})}}, {kLine}, "E_LAYOUT: 图表尺寸必须大于零"},
        {"only a legend", {}, {{"legend", {}}}, "E_PLOT: 不能放置空图表"},
        {"only axes and colour bars", {}, {{"add_axis", {}}, {"colorbar", {}}}, "E_PLOT: 不能放置空图表"},
        {"three margins",
         {{"margins", lengths({mm(5), mm(5), mm(5)})}},
         {kLine},
         "E_PLOT: margins 需要四个长度"},
        {"margins as a number", {{"margins", mm(5)}}, {kLine}, "E_PLOT: margins 需要四个长度"},
        {"a margin that is no length",
         {{"margins", lengths({mm(5), mm(5), Value::text("x"), mm(5)})}},
         {kLine},
         "E_UNIT: 需要有限的物理长度"},
        {"margins with plot_area",
         {{"margins", lengths({mm(5), mm(5), mm(5), mm(5)})}, {"plot_area", box({12, 6}, {60, 40})}},
         {kLine},
         "E_ARG: margins 与 plot_area 互斥"},
        {"a layer's data error",
         {},
         {{"line", {{"x", nums({1})}}}},
         "E_DATA: y 数据数组不能为空：缺少参数 y"},
    };
    for (const Case& c : cases) {
        FrameCase f(c.args, c.layers);
        auto frame = f.run();
        ASSERT_FALSE(frame.ok()) << c.name;
        // Code and message are joined so that one comparison covers both.
        EXPECT_EQ(frame.error().code + ": " + frame.error().message, c.error) << c.name;
    }
}

TEST(PlotFrame, SizeAndInitialArea) {
    struct Case {
        const char* name;
        ArgMap args;
        std::array<double, 6> expected; // width, height, area x, y, w, h
        bool fixed;
    };
    // The default area leaves 10 on the left, 4 at the top, 4 on the right and 10 at the bottom:
    // 80 - 14 = 66 and 60 - 14 = 46. The margins case leaves 10, 5, 5 and 10: 80 - 15 = 65 and 60
    // - 15 = 45. Only margins or a valid plot_area make the area fixed.
    const Case cases[] = {
        {"defaults", {}, {80, 60, 10, 4, 66, 46}, false},
        {"automatic height",
         {{"size", lengths({mm(100), Value::text("auto")})}},
         {100, 60, 10, 4, 86, 46},
         false},
        {"margins", {{"margins", lengths({mm(10), mm(5), mm(5), mm(10)})}}, {80, 60, 10, 5, 65, 45}, true},
        {"plot_area", {{"plot_area", box({12, 6}, {60, 40})}}, {80, 60, 12, 6, 60, 40}, true},
        {"a plot_area that is no box is ignored", {{"plot_area", mm(3)}}, {80, 60, 10, 4, 66, 46}, false},
    };
    for (const Case& c : cases) {
        FrameCase f(c.args, {kLine});
        auto frame = f.run();
        ASSERT_TRUE(frame.ok()) << c.name << ": " << frame.error().message;
        EXPECT_EQ((std::array<double, 6>{frame->width, frame->height, frame->area.x, frame->area.y,
                                         frame->area.width, frame->area.height}),
                  c.expected)
            << c.name;
        EXPECT_EQ(frame->fixed_area, c.fixed) << c.name;
    }
}

TEST(PlotFrame, MaterialSizeIsTheDefaultOfTheCascadedSize) {
    FrameCase f({{"size", lengths({Value::text("auto"), mm(50)})}}, {kLine});
    // From here on the plot's own size differs from the cascaded one. The cascaded width is
    // "auto", so 120 is taken from the plot, while the cascaded height of 50 wins over 90.
    f.plot.args = {{"size", lengths({mm(120), mm(90)})}};
    auto frame = prepare_plot_frame(f.interp, f.plot, {{"size", lengths({Value::text("auto"), mm(50)})}});
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(frame->width, 120);
    EXPECT_EQ(frame->height, 50);
}

TEST(PlotFrame, StyleMapLayersAndDroppedWarnings) {
    // The NaN makes the middle point a missing one, which would normally lead to a warning about
    // dropped points.
    std::pair<std::string, ArgMap> gappy{"line", {{"x", nums({0, 1, 2})}, {"y", nums({1, kNaN, 4})}}};
    FrameCase f({{"font_size", Value::number(10, "pt")}},
                {{"legend", {}}, gappy, {"add_axis", {{"name", Value::text("y2")}}}, kLine});
    auto frame = f.run();
    ASSERT_TRUE(frame.ok()) << frame.error().message;
    EXPECT_TRUE(f.interp.warnings.empty()); // the missing point was reported at its call
    ASSERT_EQ(frame->layers.size(), 2u);
    // The legend before the first line and the axis between the two lines use up no palette
    // colour.
    EXPECT_EQ(frame->layers[0].color, "#0072b2"); // indices count the layers only
    EXPECT_EQ(frame->layers[1].color, "#d55e00");
    ASSERT_EQ(frame->added_axes.size(), 1u);
    // Points become millimetres at 25.4 / 72 each, so 10 pt is about 3.53.
    EXPECT_NEAR(frame->tick_font_size, 10 * 25.4 / 72, 1e-12);
    EXPECT_EQ(frame->projection, "cartesian");

    // The plot's own colour is its text colour: its layers keep the palette, unless they name a colour.
    std::pair<std::string, ArgMap> own = kLine;
    own.second.insert_or_assign("color", Value::text("#654321"));
    FrameCase coloured({{"color", Value::text("#123456")}}, {kLine, kLine, own});
    auto tinted = coloured.run();
    ASSERT_TRUE(tinted.ok());
    EXPECT_EQ(value_to_text(tinted->style.at("__css_text_color")), "#123456");
    EXPECT_EQ(value_to_text(tinted->style.at("color")), "#123456");
    EXPECT_EQ(tinted->layers[0].color, "#0072b2");
    EXPECT_EQ(tinted->layers[1].color, "#d55e00");
    EXPECT_EQ(tinted->layers[2].color, "#654321");

    FrameCase plain({}, {kLine});
    auto defaults = plain.run();
    ASSERT_TRUE(defaults.ok());
    EXPECT_EQ(value_to_text(defaults->style.at("color")), "#222222");
    // The key exists only when the plot was given a colour; the default #222222 does not create
    // it.
    EXPECT_EQ(defaults->style.count("__css_text_color"), 0u);
    EXPECT_NEAR(defaults->label_font_size, 8 * 25.4 / 72, 1e-12);
}

// A layer's x needs an axis that runs horizontally and its y one that runs vertically. The side
// decides this and not the name, so "t" on top serves as x but not as y.
TEST(PlotFrame, LayerAxesMustExistInTheirDirection) {
    std::vector<PlotAxis> axes{plain_axis("x", 0, 1, 0, 10), plain_axis("y", 0, 1, 10, 0),
                               plain_axis("y2", 0, 1, 10, 0), plain_axis("t", 0, 1, 0, 10)};
    axes[2].side = "right";
    axes[3].side = "top";
    struct Case {
        const char* name;
        std::string x, y;
        bool ok;
    };
    const Case cases[] = {
        {"main axes", "x", "y", true},
        {"added right axis", "x", "y2", true},
        {"added top axis as x", "t", "y", true},
        {"missing axis", "x", "y3", false},
        {"y bound to a top axis", "x", "t", false},
        {"x bound to a vertical axis", "y2", "y", false},
    };
    // No frame is prepared here, so empty arguments and layers do no harm; only the interpreter
    // and the plot's location are used.
    FrameCase f({}, {});
    for (const Case& c : cases) {
        PreparedLayer layer;
        layer.x_axis = c.x;
        layer.y_axis = c.y;
        const Status status = check_layer_axes(f.interp, f.plot, std::vector<PreparedLayer>{layer}, axes);
        EXPECT_EQ(status.ok(), c.ok) << c.name;
        if (!status.ok()) {
            EXPECT_EQ(status.error().message, "图层坐标轴不存在或方向不匹配");
            EXPECT_EQ(status.error().loc, f.plot.loc);
        }
    }
}

TEST(PlotFrame, PlotNodeChildrenAndRecords) {
    // The margins fix the area at 65 by 45, the lengths that the hand-made axes below use as their
    // ranges.
    FrameCase f({{"margins", lengths({mm(10), mm(5), mm(5), mm(10)})}}, {kLine});
    auto frame = f.run();
    ASSERT_TRUE(frame.ok());
    // The domains are the line's data widened by 5% at each end: 0 to 2 becomes -0.1 to 2.1, and 0
    // to 4 becomes -0.2 to 4.2. The y range runs from 45 to 0 because y grows downwards on the
    // page.
    const std::vector<PlotAxis> axes{plain_axis("x", -0.1, 2.1, 0, 65), plain_axis("y", -0.2, 4.2, 45, 0)};
    auto node = draw_plot_node(f.interp, *frame, axes);
    ASSERT_TRUE(node.ok());
    EXPECT_EQ((*node)["kind"], "group");
    EXPECT_EQ((*node)["width"], 80.0);
    const nlohmann::json& children = (*node)["children"];
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]["id"], "plot-grid");
    // The clip starts at 0, 0 because it is in the group's own coordinates; the group itself is
    // moved to 10, 5.
    EXPECT_EQ(children[0]["clip"],
              nlohmann::json::parse(R"({"x": 0.0, "y": 0.0, "width": 65.0, "height": 45.0})"));
    EXPECT_EQ(children[1]["id"], "plot-data");
    EXPECT_FALSE(children[1].contains("clip"));
    for (const nlohmann::json& group : children) {
        EXPECT_EQ(group["x"], 10.0);
        EXPECT_EQ(group["y"], 5.0);
    }
    ASSERT_EQ(children[1]["children"].size(), 1u); // one clipped group for the line
    EXPECT_EQ(children[1]["children"][0]["children"][0]["kind"], "path");
    EXPECT_EQ((*node)["plotBounds"],
              nlohmann::json::parse(R"({"x": 10.0, "y": 5.0, "width": 65.0, "height": 45.0})"));
    EXPECT_EQ((*node)["plotAxes"]["y"]["segments"][0]["range"], nlohmann::json::parse("[45.0, 0.0]"));
    EXPECT_EQ((*node)["plotDecorations"], nlohmann::json::array());
}
