/*
 * Checks the geometry of tick labels: the depth they take beside an axis, how far they reach past
 * its ends, where a turned label sits and whether neighbours collide. Labels are given as value,
 * width and height in millimetres, and make_axis supplies the side, options and domain that decide
 * how these are read. The last test covers which axis and layer settings ask for the extended
 * layout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/plot/decorations/tick_label_extents.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

using namespace quivane::core;

namespace tick_label_extents_test {

PlotAxis make_axis(std::string side, ArgMap options = {}, double lo = 0, double hi = 10,
                   bool reverse = false) {
    PlotAxis axis;
    // The name must be taken before the next line moves side away. The scale is left at its
    // default, so tests for log and symlog set it themselves.
    axis.name = side == "bottom" || side == "top" ? "x" : "y";
    axis.side = std::move(side);
    axis.options = std::move(options);
    axis.domain_lo = lo;
    axis.domain_hi = hi;
    axis.reverse = reverse;
    return axis;
}

TEST(TickLabelExtents, AngleOptions) {
    // Direction words map to quarter turns, an unknown word gives 0, and radians are converted,
    // 0.5 rad being about 28.65°. The default of -7 matches no other expected angle, so it shows
    // clearly when the fallback was used.
    struct Case {
        Value value;
        double degrees;
    };
    const Case cases[] = {
        {Value::text("north"), 90},
        {Value::text("west"), 180},
        {Value::text("south"), 270},
        {Value::text("east"), 0},
        {Value::text("up"), 0},
        {Value::number(30), 30},
        {Value::number(30, Unit{"deg"}), 30},
        {Value::number(0.5, Unit{"rad"}), 0.5 * 57.29577951308232},
        {Value::boolean(true), -7}, // another kind: the default
        {Value::list({}), -7},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(style_angle_degrees({{"tick_rotation", c.value}}, "tick_rotation", -7), c.degrees)
            << value_to_text(c.value);
    EXPECT_EQ(style_angle_degrees({}, "tick_rotation", -7), -7);
}

TEST(TickLabelExtents, DepthAndHalfSpan) {
    struct Case {
        const char* side;
        ArgMap options;
        // Depth is measured away from the axis and half span along it, so a vertical axis or a
        // quarter turn swaps width and height: 8 × 3 gives 3 and 4, or 8 and 1.5. At 45° the
        // turned box is 11 / √2 deep; its half extent 5.5 / √2 and the shift of its centre, 4 /
        // √2, add up to 9.5 / √2.
        double depth, half_span;
    };
    const Case cases[] = {
        {"bottom", {}, 3, 4},
        {"top", {}, 3, 4},
        {"bottom", {{"tick_rotation", Value::number(90)}}, 8, 1.5},
        {"bottom", {{"tick_rotation", Value::text("west")}}, 3, 4},
        {"bottom", {{"tick_rotation", Value::text("east")}}, 3, 4},
        {"left", {}, 8, 1.5},
        {"right", {{"tick_rotation", Value::text("north")}}, 3, 4},
        // A turned label hangs from its tick by one end: it reaches its whole turned length to one side.
        {"bottom", {{"tick_rotation", Value::number(45)}}, 11 / std::sqrt(2.0), 9.5 / std::sqrt(2.0)},
    };
    // The second label is smaller both ways, so the results must come from the largest label.
    const std::vector<TickLabelBox> labels = {{0, 8, 3}, {5, 2, 1}};
    for (const Case& c : cases) {
        const PlotAxis axis = make_axis(c.side, c.options);
        EXPECT_NEAR(tick_label_depth(labels, axis), c.depth, 1e-12) << c.side;
        EXPECT_NEAR(tick_label_half_span(labels, axis), c.half_span, 1e-12) << c.side;
    }
    const PlotAxis bottom = make_axis("bottom");
    EXPECT_EQ(tick_label_depth({}, bottom), 0);
    EXPECT_EQ(tick_label_half_span({}, bottom), 0);
    // A label with NaN sizes is passed over and does not spoil the maximum: the 2 × 1 label alone
    // gives depth 1 and half span 1.
    const std::vector<TickLabelBox> with_nan = {{0, NAN, NAN}, {1, 2, 1}};
    EXPECT_EQ(tick_label_depth(with_nan, bottom), 1);
    EXPECT_EQ(tick_label_half_span(with_nan, bottom), 1);
}

TEST(TickLabelExtents, EndOverhangs) {
    struct Case {
        const char* what;
        PlotAxis axis;
        std::vector<TickLabelBox> labels;
        // Sides are numbered 0 left, 1 top, 2 right and 3 bottom.
        int side;
        // The need is the part of a label beyond the axis end plus 1 mm, and at least that 1 mm. A
        // 10 mm label centred on the end tick reaches 5 mm past it and needs 6; one in the middle
        // of the 60 mm axis, or no label at all, needs 1.
        double need;
    };
    // The pair is dx, dy. Moving the labels 3 mm to the right lowers the left need from 6 to 3 and
    // raises the right one to 9.
    const ArgMap shifted{{"tick_offset", Value::list({Value::number(3, Unit{"mm"}), Value::number(0)})}};
    const ArgMap one_item{{"tick_offset", Value::list({Value::number(3, Unit{"mm"})})}};
    // Negative dy moves labels up, so the top need of a 4 mm high label grows from 2 + 1 = 3 to 5.
    const ArgMap shifted_up{{"tick_offset", Value::list({Value::number(0), Value::number(-2, Unit{"mm"})})}};
    const ArgMap log_axis{{"scale", Value::text("log")}};
    const std::vector<TickLabelBox> wide_ends = {{0, 10, 3}, {10, 10, 3}};
    const Case cases[] = {
        {"left end", make_axis("bottom"), wide_ends, 0, 6},
        {"right end", make_axis("bottom"), wide_ends, 2, 6},
        {"narrow labels", make_axis("bottom"), {{0, 1, 3}, {10, 1, 3}}, 0, 1.5},
        {"empty list", make_axis("bottom"), {}, 2, 1},
        {"inner label only", make_axis("bottom"), {{5, 10, 3}}, 0, 1},
        {"reversed: the tick at hi is at the left",
         make_axis("bottom", {}, 0, 10, true),
         {{10, 10, 3}},
         0,
         6},
        {"reversed: the tick at lo is at the right",
         make_axis("bottom", {}, 0, 10, true),
         {{0, 10, 3}},
         2,
         6},
        {"not reversed: tick at hi is far from the left", make_axis("bottom"), {{10, 10, 3}}, 0, 1},
        {"offset moves labels right: left need falls", make_axis("bottom", shifted), wide_ends, 0, 3},
        {"offset moves labels right: right need rises", make_axis("bottom", shifted), wide_ends, 2, 9},
        {"one offset item is ignored", make_axis("bottom", one_item), wide_ends, 2, 6},
        {"vertical: the tick at hi is at the top", make_axis("left"), {{10, 3, 4}}, 1, 3},
        {"vertical: the tick at lo is at the bottom", make_axis("left"), {{0, 3, 4}}, 3, 3},
        {"vertical: hi is far from the bottom", make_axis("left"), {{10, 3, 4}}, 3, 1},
        {"vertical offset uses dy", make_axis("left", shifted_up), {{10, 3, 4}}, 1, 5},
        {"vertical ignores dx", make_axis("left", shifted), {{10, 3, 4}}, 1, 3},
        {"NaN value passed over", make_axis("bottom"), {{NAN, 10, 3}, {0, 4, 3}}, 0, 3},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(tick_label_end_overhang(c.labels, c.axis, "mm", 96, 60, c.side), c.need, 1e-12) << c.what;

    // A log axis measures positions in decades: 10 on [1, 100] sits in the middle.
    PlotAxis log = make_axis("bottom", log_axis, 1, 100);
    // The position follows this field, so it is set beside the option: log10(10) / log10(100) =
    // 0.5 puts the tick at 30 mm, and half of the 70 mm label reaches 5 mm past the left end.
    log.scale = ScaleKind::Log;
    EXPECT_NEAR(tick_label_end_overhang({{{10, 70, 3}}}, log, "mm", 96, 60, 0), 35 - 30 + 1, 1e-9);
    // Bare numbers take the default unit.
    const ArgMap bare{{"tick_offset", Value::list({Value::number(1), Value::number(0)})}};
    // The bare 1 is read as 1 cm, so the right need is 6 + 10 = 16 mm.
    EXPECT_NEAR(tick_label_end_overhang(wide_ends, make_axis("bottom", bare), "cm", 96, 60, 2), 16, 1e-9);
}

// Neighbours overlap when their half sizes and the 1.2 mm gap exceed the distance between their
// ticks. Widths 55 and 2 need 27.5 + 1 + 1.2 = 29.7 of the 30 mm and stay apart; 56 and 2 need
// 30.2 and collide.
TEST(TickLabelExtents, Overlaps) {
    struct Case {
        const char* what;
        PlotAxis axis;
        std::vector<TickLabelBox> labels;
        bool overlap;
    };
    // Ticks 0, 5, 10 on a 60 mm axis are 30 mm apart.
    const Case cases[] = {
        {"apart", make_axis("bottom"), {{0, 20, 3}, {5, 20, 3}, {10, 20, 3}}, false},
        {"nearly touching", make_axis("bottom"), {{0, 55, 3}, {5, 2, 3}}, false},
        {"overlapping by the 1.2 mm gap", make_axis("bottom"), {{0, 56, 3}, {5, 2, 3}}, true},
        {"vertical axes read heights", make_axis("left"), {{0, 100, 3}, {5, 100, 3}}, false},
        {"vertical overlap", make_axis("left"), {{0, 1, 58}, {5, 1, 2}}, true},
        {"one label", make_axis("bottom"), {{0, 500, 3}}, false},
        {"none", make_axis("bottom"), {}, false},
        {"only neighbours count", make_axis("bottom"), {{0, 50, 3}, {5, 2, 3}, {10, 50, 3}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tick_labels_overlap(c.labels, c.axis, 60), c.overlap) << c.what;
}

// A label whose text runs along its axis is centred on its tick; a turned one is anchored at the end of its
// text nearer the axis, so it hangs from its own tick rather than reaching under the next one.
TEST(TickLabelExtents, TurnedLabelsHangFromTheirTick) {
    struct Case {
        const char* side;
        double degrees;
        // The label's centre relative to its tick: along the axis, negative being left or up, and
        // away from the axis. On a vertical axis the sign of along differs between left and right,
        // because opposite ends of the text sit at the tick.
        double along, away;
    };
    // Both sin 45° and cos 45°, so a 10 × 2 label at 45° has its centre 5r = 3.54 mm along and r +
    // 5r = 4.24 mm away.
    const double r = std::sqrt(0.5);
    // A label 10 mm long and 2 mm high.
    const Case cases[] = {
        {"bottom", 0, 0, 1},
        // Either sign reads up towards a bottom axis (down towards a top one): the end of the text at the
        // tick, the label hanging left of it.
        {"bottom", 45, -5 * r, 1 * r + 5 * r},
        {"bottom", -45, -5 * r, 1 * r + 5 * r},
        {"bottom", 90, 0, 5},
        {"top", 45, -5 * r, 1 * r + 5 * r},
        {"top", -45, -5 * r, 1 * r + 5 * r},
        {"left", 0, 0, 5},
        {"left", 90, 0, 1},
        {"left", 30, -5 * 0.5, 1 * 0.5 + 5 * std::sqrt(0.75)},
        {"right", 30, 5 * 0.5, 1 * 0.5 + 5 * std::sqrt(0.75)},
    };
    for (const Case& c : cases) {
        const TickLabelPlace place =
            tick_label_place({0, 10, 2}, make_axis(c.side, {{"tick_rotation", Value::number(c.degrees)}}));
        EXPECT_NEAR(place.along, c.along, 1e-12) << c.side << " " << c.degrees;
        EXPECT_NEAR(place.away, c.away, 1e-12) << c.side << " " << c.degrees;
    }
}

TEST(TickLabelExtents, TurnedOverlaps) {
    // Ticks 0, 5, 10 on a 60 mm axis are 30 mm apart; labels 40 mm long and 3 mm high.
    const std::vector<TickLabelBox> long_labels = {{0, 40, 3}, {5, 40, 3}, {10, 40, 3}};
    const auto turned = [](double degrees) {
        return make_axis("bottom", {{"tick_rotation", Value::number(degrees)}});
    };
    EXPECT_TRUE(tick_labels_overlap(long_labels, make_axis("bottom"), 60)); // side by side they would
    // Parallel labels are compared across their slant: 30 mm · sin 45° = 21.2 mm between them, far
    // more than the 3 + 1.2 mm they need.
    EXPECT_FALSE(tick_labels_overlap(long_labels, turned(45), 60));         // turned, they lie in parallel
    EXPECT_FALSE(tick_labels_overlap(long_labels, turned(90), 60));
    // Turned but so close that the parallel boxes meet: 30 mm · sin 5° = 2.6 mm < 3 + 1.2 mm.
    EXPECT_TRUE(tick_labels_overlap(long_labels, turned(5), 60));
    // Taller labels across a vertical axis.
    const std::vector<TickLabelBox> tall = {{0, 3, 40}, {5, 3, 40}};
    EXPECT_TRUE(tick_labels_overlap(tall, make_axis("left"), 60));
    // On a vertical axis the width is what lies across the slant: 30 mm · sin 60° = 26 mm against
    // 3 + 1.2 mm.
    EXPECT_FALSE(tick_labels_overlap(tall, make_axis("left", {{"tick_rotation", Value::number(60)}}), 60));
}

TEST(TickLabelExtents, LayoutModeAsks) {
    EXPECT_FALSE(axis_asks_extended_layout(
        make_axis("bottom", {{"ticks", Value::list({})}, {"label", Value::text("t")}})));
    // The presence of the key is enough: the null value would set nothing, yet the axis must still
    // ask.
    for (const char* key :
         {"breaks", "minor_auto", "tick_text", "tick_rotation", "tick_offset", "tick_font_size", "tick_color",
          "tick_font_family", "tick_font_weight", "tick_font_style"})
        EXPECT_TRUE(axis_asks_extended_layout(make_axis("bottom", {{key, Value::null()}}))) << key;
    // A reversed axis asks with no options at all, as does the symlog scale below.
    EXPECT_TRUE(axis_asks_extended_layout(make_axis("bottom", {}, 0, 10, true)));
    PlotAxis symlog = make_axis("left");
    symlog.scale = ScaleKind::Symlog;
    EXPECT_TRUE(axis_asks_extended_layout(symlog));

    // These kinds ask by themselves, with no options and the last argument false; "line" with only
    // a colour does not.
    for (const char* kind : {"boxplot", "violin", "hist", "ecdf"})
        EXPECT_TRUE(layer_asks_extended_layout(kind, {}, false)) << kind;
    EXPECT_FALSE(layer_asks_extended_layout("line", {{"color", Value::text("red")}}, false));
    // The last argument alone is enough to ask, here for a bar without options.
    EXPECT_TRUE(layer_asks_extended_layout("bar", {}, true));
    for (const char* key :
         {"fill", "stroke", "line_style", "marker_sizes", "marker_fills", "point_opacities"})
        EXPECT_TRUE(layer_asks_extended_layout("scatter", {{key, Value::null()}}, false)) << key;
}

} // namespace tick_label_extents_test
