#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/engine/interpreter.hpp"
#include "core/fonts/font_context.hpp"
#include "core/fonts/font_files.hpp"
#include "core/model/object.hpp"
#include "core/plot/labels/tick_labels.hpp"
#include "core/scene/scene_services.hpp"
#include "core/text/text_materials.hpp"
#include "core/values/arg_map.hpp"
#include "fonts/font_fixtures.hpp"
#include "text/fixture_font_interpreter.hpp"

namespace quivane::core {
namespace {

using json = nlohmann::json;

const std::string kTimes = "\xC3\x97";

struct Plot : test::FixtureFontInterpreter {
    Object material;
    ArgMap style{{"font_family", Value::text("DejaVu Sans")}};
    Plot() {
        material.kind = "plot";
        material.file = "/doc/a.qui";
        material.loc = Loc{7, 3, 70};
    }

    Result<json> label(ArgMap options, double v, double lo = 0, double hi = 10) {
        return format_tick_label(interp, options, style, material, v, lo, hi, 3);
    }

    Result<std::vector<TickLabel>> labels(PlotAxis& axis, PlotLayoutMode mode, double length) {
        return build_axis_tick_labels(interp, axis, style, material, 3, mode, length);
    }
};

PlotAxis bottom_axis(ArgMap options, double lo = 0, double hi = 4) {
    PlotAxis axis;
    axis.name = "x";
    axis.side = "bottom";
    axis.options = std::move(options);
    axis.domain_lo = lo;
    axis.domain_hi = hi;
    return axis;
}

std::vector<std::string> contents(const std::vector<TickLabel>& labels) {
    std::vector<std::string> out;
    for (const TickLabel& label : labels)
        out.push_back(label.node.value("content", std::string("?")));
    return out;
}

std::vector<double> values(const std::vector<TickLabel>& labels) {
    std::vector<double> out;
    for (const TickLabel& label : labels)
        out.push_back(label.value);
    return out;
}

TEST(TickLabels, LabelNodes) {
    Plot plot;
    // A currency mark is shown, not read as the start of a formula.
    auto money = plot.label({{"format", Value::text("$.2f")}}, 5);
    ASSERT_TRUE(money.ok()) << money.error().message;
    EXPECT_EQ((*money)["content"], "$5.00");
    EXPECT_GT((*money)["width"].get<double>(), 0);

    // Scientific labels are one text in one face: the power of ten in superscript digits.
    auto sci = plot.label({{"notation", Value::text("scientific")}}, 12345, 0, 1e5);
    ASSERT_TRUE(sci.ok()) << sci.error().message;
    EXPECT_EQ((*sci)["kind"], "text");
    EXPECT_EQ((*sci)["content"], "1.23" + kTimes + "10\u2074");
    auto plain = plot.label({{"format", Value::text(".2f")}}, 1.23);
    ASSERT_TRUE(plain.ok());
    EXPECT_GT((*sci)["width"].get<double>(), (*plain)["width"].get<double>()); // the power of ten adds room

    // The failure names the document being run and the plot's place.
    plot.interp.current_file = "/doc/b.qui";
    auto failed = plot.label({{"notation", Value::text("scientific")}, {"format", Value::text(".1f")}}, 5);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, "E_PLOT");
    EXPECT_EQ(failed.error().file, "/doc/b.qui");
    EXPECT_EQ(failed.error().loc, (Loc{7, 3, 70}));

    // The multiplier of an offset axis: a text in the face of the tick labels beside it, not a formula.
    auto exponent = build_offset_multiplier_label(plot.interp, -4, plot.style, plot.material, 3);
    ASSERT_TRUE(exponent.ok()) << exponent.error().message;
    EXPECT_EQ((*exponent)["kind"], "text");
    EXPECT_EQ((*exponent)["content"], kTimes + "10\u207B\u2074");
    EXPECT_GT((*exponent)["width"].get<double>(), 0);
    auto bigger = build_offset_multiplier_label(plot.interp, -4, plot.style, plot.material, 6);
    ASSERT_TRUE(bigger.ok());
    EXPECT_NEAR((*bigger)["width"].get<double>(), 2 * (*exponent)["width"].get<double>(),
                1e-3 * (*bigger)["width"].get<double>());
}

TEST(TickLabels, LabelStyle) {
    const ArgMap cascaded{{"color", Value::text("#111111")},
                          {"font_family", Value::text("A")},
                          {"font_size", Value::number(9)}};
    const ArgMap axis{{"tick_color", Value::text("#ff0000")},
                      {"font_weight", Value::text("bold")},
                      {"color", Value::text("#00ff00")}};
    const ArgMap style = tick_label_style(cascaded, axis);
    EXPECT_EQ(get_text_attr(style, "color", ""), "#ff0000");
    EXPECT_EQ(get_text_attr(style, "font_weight", ""), "bold");
    EXPECT_EQ(get_text_attr(style, "font_family", ""), "A");
    EXPECT_EQ(get_number_attr(style, "font_size", 0), 9);
    EXPECT_EQ(get_text_attr(tick_label_style(cascaded, {}), "color", ""), "#111111");
}

TEST(TickLabels, ThinningAndModes) {
    struct Case {
        const char* what;
        ArgMap options;
        PlotLayoutMode mode;
        double length;
        std::vector<double> values;
        double tick_count; // left in the options
    };
    const Value ticks = Value::list({Value::number(0), Value::number(1), Value::number(2), Value::number(3)});
    const Case cases[] = {
        {"room for all", {}, PlotLayoutMode::Basic, 66, {0, 1, 2, 3, 4}, 5},
        // Labels about 1.9 mm wide: a step of 1 (2.5 mm apart) overlaps, a step of 2 (5 mm) does not.
        {"crowded: fewer ticks", {}, PlotLayoutMode::Basic, 10, {0, 2, 4}, 2},
        // Thinning stops at two labels: a single number gives no scale to read.
        {"very crowded: never down to one", {}, PlotLayoutMode::Basic, 1, {0, 2, 4}, 2},
        // Each axis thins its own labels, whatever made the plot's layout extended.
        {"extended: thinned alike", {}, PlotLayoutMode::Extended, 10, {0, 2, 4}, 2},
        {"explicit ticks: never thinned", {{"ticks", ticks}}, PlotLayoutMode::Basic, 1, {0, 1, 2, 3}, 5},
        {"no labels", {{"tick_labels", Value::boolean(false)}}, PlotLayoutMode::Basic, 1, {}, 5},
    };
    for (const Case& c : cases) {
        Plot plot;
        PlotAxis axis = bottom_axis(c.options);
        auto labels = plot.labels(axis, c.mode, c.length);
        ASSERT_TRUE(labels.ok()) << c.what << ": " << labels.error().message;
        EXPECT_EQ(values(*labels), c.values) << c.what;
        EXPECT_EQ(get_number_attr(axis.options, "_tick_count", -1), c.tick_count) << c.what;
    }
}

TEST(TickLabels, TextsRotationAndEmptyLabels) {
    Plot plot;
    // Explicit texts label the first ticks, numbers the rest.
    PlotAxis texts = bottom_axis(
        {{"ticks", Value::list({Value::number(0), Value::number(1), Value::number(2), Value::number(3)})},
         {"tick_text", Value::list({Value::text("a"), Value::text("b")})},
         {"tick_rotation", Value::number(30)}});
    auto labelled = plot.labels(texts, PlotLayoutMode::Extended, 66);
    ASSERT_TRUE(labelled.ok()) << labelled.error().message;
    EXPECT_EQ(contents(*labelled), (std::vector<std::string>{"a", "b", "2", "3"}));
    // Turned to read up towards the bottom axis, whichever sign the angle has.
    for (const TickLabel& label : *labelled)
        EXPECT_EQ(label.node["rotation"], -30);

    // A log axis leaves crowded labels blank: the basic layout drops them, the extended one keeps them.
    PlotAxis log = bottom_axis({{"scale", Value::text("log")}}, 1, 50);
    log.scale = ScaleKind::Log;
    auto basic = plot.labels(log, PlotLayoutMode::Basic, 600);
    ASSERT_TRUE(basic.ok()) << basic.error().message;
    PlotAxis log_again = log;
    auto extended = plot.labels(log_again, PlotLayoutMode::Extended, 600);
    ASSERT_TRUE(extended.ok());
    EXPECT_LT(basic->size(), extended->size());
    bool blank = false;
    for (const std::string& text : contents(*extended))
        blank = blank || text.empty();
    EXPECT_TRUE(blank);
    for (const std::string& text : contents(*basic))
        EXPECT_FALSE(text.empty());
    EXPECT_EQ(contents(*basic).front(), "1");
    EXPECT_EQ((*extended)[1].node["rotation"], 0);

    // The axis's own tick size wins over the plot's.
    PlotAxis large = bottom_axis({{"tick_font_size", Value::number(6, Unit{"mm"})}});
    auto big = plot.labels(large, PlotLayoutMode::Extended, 66);
    PlotAxis normal = bottom_axis({});
    auto small = plot.labels(normal, PlotLayoutMode::Extended, 66);
    ASSERT_TRUE(big.ok() && small.ok());
    EXPECT_NEAR((*big)[0].node["width"].get<double>(), 2 * (*small)[0].node["width"].get<double>(), 1e-6);

    // A failure of one label ends the build.
    PlotAxis broken = bottom_axis({{"notation", Value::text("scientific")}, {"format", Value::text(".1f")}});
    auto failed = plot.labels(broken, PlotLayoutMode::Basic, 66);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "无法将 format 转为科学计数法");
}

// Labels of a given size (mm) at the values, as the margins and the drawing read them.
std::vector<TickLabel> sized_labels(std::vector<double> at, double width, double height) {
    std::vector<TickLabel> labels;
    for (double v : at)
        labels.push_back({v, json{{"kind", "text"}, {"width", width}, {"height", height}}});
    return labels;
}

TEST(TickLabels, LabelsAtBreaks) {
    // [0, 100] broken at [10, 90] over 100 mm with a 2 mm gap: 10 ends the first piece at 49 mm, 90 starts
    // the second at 51 mm.
    const std::vector<AxisSegment> one_break{{0, 10, 0, 49}, {90, 100, 51, 100}};
    const std::vector<AxisSegment> wide_break{{0, 10, 0, 30}, {90, 100, 70, 100}};
    const Value ticks = Value::list({Value::number(10), Value::number(90)});
    struct Case {
        const char* what;
        std::string side;
        ArgMap options;
        std::vector<AxisSegment> segments;
        std::vector<double> values;
        double width;
        std::vector<double> kept;
    };
    const Case cases[] = {
        // The label after the break gives way to the one before it, as thinning keeps the earlier label.
        {"across a break", "bottom", {}, one_break, {0, 5, 10, 90, 95, 100}, 3, {0, 5, 10, 95, 100}},
        // A label after the dropped one is tested against the label kept before the break.
        {"the next one too", "bottom", {}, one_break, {10, 90, 90.2, 100}, 3, {10, 100}},
        {"apart across a wide break", "bottom", {}, wide_break, {0, 10, 90, 100}, 3, {0, 10, 90, 100}},
        // Neighbours on one piece are the thinning's business, not the break's.
        {"crowded on one piece", "bottom", {}, one_break, {9, 10}, 3, {9, 10}},
        // Upward on a vertical axis: the pieces' heights and the labels' heights decide.
        {"vertical", "left", {}, {{0, 10, 100, 51}, {90, 100, 49, 0}}, {0, 10, 90, 100}, 3, {0, 10, 100}},
        // Ticks the document names are all labelled, as with thinning.
        {"explicit ticks", "bottom", {{"ticks", ticks}}, one_break, {10, 90}, 3, {10, 90}},
        {"no break", "bottom", {}, {{0, 100, 0, 100}}, {10, 11}, 3, {10, 11}},
    };
    for (const Case& c : cases) {
        PlotAxis axis = bottom_axis(c.options, 0, 100);
        axis.side = c.side;
        axis.segments = c.segments;
        std::vector<TickLabel> labels = sized_labels(c.values, c.width, 2.5);
        drop_tick_labels_crowding_breaks(labels, axis);
        EXPECT_EQ(values(labels), c.kept) << c.what;
    }
}

} // namespace
} // namespace quivane::core
