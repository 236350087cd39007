// The decoration arithmetic without laid-out text: layout-check findings over hand-made decoration lists,
// legend insets, legend grids and the values of a colour bar's gradient stops.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/plot/decorations/plot_layout_check.hpp"

namespace quivane::core {
namespace layout_check_testing {

// Edges are in millimetres with y growing downwards, so bottom is the larger of the two vertical
// values. The flags keep their defaults and corners stays empty, which makes the check judge such
// a box by its upright bounds.
DecorationBox box(std::string name, double left, double top, double right, double bottom) {
    DecorationBox b;
    b.name = std::move(name);
    b.left = left;
    b.top = top;
    b.right = right;
    b.bottom = bottom;
    return b;
}

// Takes the box by value and returns the changed copy, so a table row can wrap box() in place. The
// flag switches the wording to the manual messages and takes the box out of the room check.
DecorationBox manual(DecorationBox b) {
    b.manual = true;
    return b;
}

// The check is given no plotted data, so this flag is its only source for the finding about a
// legend over data.
DecorationBox covering(DecorationBox b) {
    b.covers_data = true;
    return b;
}

// The 80 × 60 mm default is the outer frame for the table: a right edge of 85 lies outside it,
// while 80.1 is still within the tolerance.
PlotLayoutFacts chart(double w = 80, double h = 60) {
    PlotLayoutFacts facts;
    facts.width = w;
    facts.height = h;
    return facts;
}

// Fixes the plot area in one of two ways, and the choice decides how the room message begins. With
// margins, w and h are not used, so with_area(0, 0, true) does not set off the finding for an area
// of 2 mm or less.
PlotLayoutFacts with_area(double w, double h, bool margins = false) {
    PlotLayoutFacts facts = chart();
    facts.fixed = true;
    facts.has_margins = margins;
    if (!margins)
        facts.plot_area_size = std::pair{w, h};
    return facts;
}

using Findings = std::vector<std::string>;

// Each row is compared with its whole list of findings, so a surplus message, a missing one or a
// changed order fails. The texts are what users read and have to match to the character.
TEST(PlotLayoutCheck, Table) {
    DecorationBox overflow = box("legend", 10, 10, 20, 20);
    overflow.overflow_data_area = true;
    DecorationBox crowded = box("colorbar", 70, 10, 78, 50);
    crowded.tick_overlap = true;
    crowded.long_label = true;
    PlotLayoutFacts top_axis = with_area(60, 40);
    // Listing "t" here makes t.label a horizontal title, measured by its width: 70 - 5 = 65 mm is
    // longer than the 60 mm area, whereas a label 25 mm wide and 56 mm tall passes.
    top_axis.horizontal_axes.push_back("t");
    PlotLayoutFacts polar = with_area(60, 40, true);
    // Everything else matches the margin case, so the same box at left 0.4 that is reported there
    // shows that the projection alone turns the room check off.
    polar.cartesian = false;
    struct Case {
        const char* what;
        // List order matters: pairs are reported by where their first pair stands. In the row with
        // many pairs, a-b, a-c and b-c overlap while c and d only touch at 18, so one message
        // names a and b and gives the count 3.
        std::vector<DecorationBox> boxes;
        // With a fixed area, decorations need 1 mm clear of the frame, and the message gives what
        // is lacking. Left 0.4 lacks 1 - 0.4 = 0.60 mm, left -1.35 lacks 2.35 mm, and bottom 59.5
        // in a height of 60 leaves 0.5 and lacks 0.50 mm.
        PlotLayoutFacts facts;
        Findings expected;
    } cases[] = {
        {"quiet plot", {box("x.tick:0", 10, 52, 12, 55), box("y.tick:0", 6, 48, 8, 51)}, chart(), {}},
        {"flags",
         {overflow, crowded},
         chart(),
         {"图例超出绘图区；已保留完整内容", "色标刻度标签重叠；已保留最终刻度",
          "轴标签长于绘图区；已保留文字"}},
        {"area of 2 mm", {}, with_area(2, 40), {"绘图区宽或高不超过 2 mm；已保留尺寸，内容可能难以辨认"}},
        {"area of 2.01 mm", {}, with_area(2.01, 40), {}},
        {"x title wider than the area",
         {box("x.label", 5, 50, 70, 54)},
         with_area(60, 40),
         {"轴标签长于绘图区；已保留文字"}},
        {"y title taller than the area",
         {box("y.label", 2, 5, 6, 50)},
         with_area(60, 40),
         {"轴标签长于绘图区；已保留文字"}},
        {"wide y title is measured by its height", {box("y.label", 2, 5, 70, 30)}, with_area(60, 40), {}},
        {"wide title of an added top axis",
         {box("t.label", 5, 2, 70, 6)},
         top_axis,
         {"轴标签长于绘图区；已保留文字"}},
        {"tall title of an added top axis is measured by its width",
         {box("t.label", 5, 2, 30, 58)},
         top_axis,
         {}},
        {"room: margins, left 0.4",
         {box("y.tick:0", 0.4, 20, 3, 22)},
         with_area(0, 0, true),
         {"固定留白不足以容纳刻度、标签或色标（左侧缺少约 0.60 "
          "mm）；已保留设置，文字可能重叠或超出图表外框"}},
        {"room: left exactly 1 mm", {box("y.tick:0", 1.0, 20, 3, 22)}, with_area(0, 0, true), {}},
        {"room: plot_area, left and bottom",
         {box("y.tick:0", -1.35, 20, 3, 22), box("x.tick:0", 20, 50, 22, 59.5)},
         with_area(60, 40),
         {"plot_area 周围空间不足以容纳刻度、标签或色标（左侧缺少约 2.35 mm，下侧缺少约 0.50 "
          "mm）；已保留设置，"
          "文字可能重叠或超出图表外框"}},
        {"room: legends and manual entries do not count",
         {box("legend", -5, 20, 3, 22), manual(box("colorbar", 70, 20, 79.5, 22))},
         with_area(60, 40),
         {}},
        {"room is not checked off the cartesian projection", {box("y.tick:0", 0.4, 20, 3, 22)}, polar, {}},
        {"outside: automatic title",
         {box("x.label", 30, 55, 40, 63)},
         chart(),
         {"x.label 标题偏移后超出图表外框；已保留设置"}},
        {"outside: manual legend",
         {manual(box("legend", -5, 10, 10, 20))},
         chart(),
         {"手动图例超出图表外框；已保留设置和完整内容"}},
        {"outside: manual colour bar",
         {manual(box("colorbar", 70, 10, 85, 20))},
         chart(),
         {"手动色标超出图表外框；已保留设置和完整内容"}},
        {"outside: within the tolerance", {manual(box("colorbar", 70, 10, 80.1, 20))}, chart(), {}},
        {"outside: automatic colour bar",
         {box("colorbar", 70, 10, 85, 20)},
         chart(),
         {"colorbar 超出图表外框；已保留设置和完整内容"}},
        {"outside: fixed area, manual colour bar",
         {manual(box("colorbar", 70, 10, 85, 20))},
         with_area(60, 40),
         {"手动色标超出图表外框；已保留设置和完整内容"}},
        {"outside: fixed, named legend is reported by neither step",
         {box("legend", -5, 10, 10, 20)},
         with_area(60, 40),
         {}},
        {"overlap: title and exponent",
         {box("x.label", 30, 50, 40, 55), box("x.exponent", 35, 52, 45, 56)},
         chart(),
         {"x 轴标题与倍率重叠；已保留位置，可调整偏移"}},
        {"overlap: exponent before title",
         {box("y.exponent", 35, 52, 45, 56), box("y.label", 30, 50, 40, 55)},
         chart(),
         {"y 轴标题与倍率重叠；已保留位置，可调整偏移"}},
        {"overlap: ticks of one axis once",
         {box("x.tick:1", 10, 50, 20, 53), box("x.tick:2", 15, 50, 25, 53), box("x.tick:3", 18, 50, 28, 53)},
         chart(),
         {"x 轴刻度标签重叠；已保留最终刻度"}},
        {"overlap: ticks of two axes",
         {box("x.tick:0", 5, 50, 12, 53), box("y.tick:0", 6, 49, 9, 52)},
         chart(),
         {"x.tick:0 与 y.tick:0 重叠；已保留位置，可调整偏移或间距"}},
        {"overlap: many pairs said once, with their count",
         {box("a.label", 0, 10, 10, 12), box("b.label", 5, 10, 15, 12), box("c.label", 8, 11, 18, 13),
          box("d.label", 18, 10, 20, 12)},
         chart(),
         {"a.label 与 b.label 等 3 对装饰重叠；已保留位置，可调整偏移或间距"}},
        {"overlap: messages in the order of their first pair in the list",
         {box("p.label", 50, 10, 60, 12), box("q.label", 55, 10, 65, 12), box("x.label", 0, 50, 10, 55),
          box("x.exponent", 5, 52, 15, 56)},
         chart(),
         {"p.label 与 q.label 重叠；已保留位置，可调整偏移或间距",
          "x 轴标题与倍率重叠；已保留位置，可调整偏移"}},
        {"touching boxes do not overlap",
         {box("x.tick:1", 10, 50, 20, 53), box("x.tick:2", 20, 50, 25, 53)},
         chart(),
         {}},
        {"an axis background holds its own axis's labels",
         {box("y.tick:0", 3, 20, 8, 23), box("y.label", 1, 10, 3, 40), box("y.background", 0.5, 5, 9, 45)},
         chart(),
         {}},
        {"a background meets another axis's label",
         {box("x.tick:0", 5, 50, 12, 53), box("y.background", 0.5, 5, 9, 51)},
         chart(),
         {"x.tick:0 与 y.background 重叠；已保留位置，可调整偏移或间距"}},
        {"a legend over a colour bar hides it",
         {box("legend", 10, 10, 30, 30), box("colorbar", 20, 20, 40, 40)},
         chart(),
         {"图例遮挡 colorbar；已保留位置，可调整图例 position"}},
        {"a legend over tick labels, a category label and a title",
         {box("legend", 40, 5, 70, 20), box("r.tick:4", 60, 15, 63, 17), box("speed.label", 65, 2, 75, 6),
          box("theta:135.label", 30, 8, 41, 11), box("x.tick:2", 10, 52, 12, 55)},
         chart(),
         {"图例遮挡 r.tick:4；已保留位置，可调整图例 position",
          "图例遮挡 speed.label；已保留位置，可调整图例 position",
          "图例遮挡 theta:135.label；已保留位置，可调整图例 position"}},
        {"a legend listed after the label it covers",
         {box("y.label", 2, 5, 6, 50), box("legend", 4, 20, 30, 30)},
         chart(),
         {"图例遮挡 y.label；已保留位置，可调整图例 position"}},
        {"a legend over an axis background alone",
         {box("legend", 10, 10, 30, 30), box("y.background", 0, 0, 12, 50)},
         chart(),
         {}},
        {"a legend touching a label",
         {box("legend", 10, 10, 30, 30), box("x.label", 30, 10, 40, 12)},
         chart(),
         {}},
        {"a legend over drawn data",
         {covering(box("legend", 10, 10, 30, 30))},
         chart(),
         {"图例遮挡数据或外框；已保留位置，可调整图例 position"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plot_layout_findings(c.boxes, c.facts), c.expected) << c.what;
}

// The size of a fixed area is still judged without any box, as the row "area of 2 mm" shows;
// chart() gives no area size, so nothing is left to report here.
TEST(PlotLayoutCheck, EmptyListStopsAfterTheRoom) {
    // Nothing to examine: no step reads a box.
    EXPECT_TRUE(plot_layout_findings({}, chart()).empty());
}

// A label of w × h turned by `degrees` about its centre (cx, cy), as the layout check reads it: its upright
// bounds and its turned corners.
DecorationBox turned(std::string name, double cx, double cy, double w, double h, double degrees) {
    // With y growing downwards, a positive angle turns the label clockwise on the page, and -45
    // makes its text rise to the right.
    const double t = degrees * 3.14159265358979323846 / 180, c = std::cos(t), sn = std::sin(t);
    // Starts as a point at the centre, which lies inside the label at any angle, so the min and
    // max steps below can only widen it to the true bounds.
    DecorationBox b = box(std::move(name), cx, cy, cx, cy);
    // The corners go round the outline in order, because neighbouring entries are read as the ends
    // of an edge; swapping two of them would describe a crossed shape instead of a rectangle.
    for (const auto& [u, v] : {std::pair{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}}) {
        // Rotates the offset (u, v) from the centre. For 12 × 3 at -45° the corner (6, 1.5) lands
        // at x = 6 · 0.707 + 1.5 · 0.707 = 5.30 from the centre, half of the 10.6 mm bounds.
        const std::array<double, 2> corner{cx + u * c - v * sn, cy + u * sn + v * c};
        b.corners.push_back(corner);
        b.left = std::min(b.left, corner[0]);
        b.right = std::max(b.right, corner[0]);
        b.top = std::min(b.top, corner[1]);
        b.bottom = std::max(b.bottom, corner[1]);
    }
    return b;
}

TEST(PlotLayoutCheck, TurnedTickLabelsOverlapOnlyWhereTheirOutlinesDo) {
    // 12 × 3 mm labels turned by 45°, side by side along the axis: their upright bounds (10.6 mm wide) meet
    // at every spacing below; their outlines, 3 mm thick across the slant, meet only when they lie closer
    // than 3 / sin 45° ≈ 4.24 mm.
    struct Case {
        double spacing;
        bool reported;
    } cases[] = {{9, false}, {5, false}, {4.5, false}, {4, true}, {2, true}};
    for (const Case& c : cases) {
        const DecorationBox a = turned("x.tick:1", 20, 50, 12, 3, -45);
        const DecorationBox b = turned("x.tick:2", 20 + c.spacing, 50, 12, 3, -45);
        // Guards the premise: if the upright bounds did not meet, a missing finding would say
        // nothing about the outlines. At the widest spacing, 9 mm, b starts at 23.7 and a ends at
        // 25.3.
        ASSERT_LT(b.left, a.right) << c.spacing;
        const std::vector<DecorationBox> boxes{a, b};
        const std::vector<std::string> found = plot_layout_findings(boxes, chart());
        // The comparison itself gives a bool, so one check serves the spacings with and without a
        // finding.
        EXPECT_EQ(found == std::vector<std::string>{"x 轴刻度标签重叠；已保留最终刻度"}, c.reported)
            << c.spacing;
        // Asks the geometry directly as well, so a failure shows whether the outline test or its
        // use in the findings went wrong.
        EXPECT_EQ(convex_outlines_overlap(a.corners, b.corners), c.reported) << c.spacing;
    }
    // A turned label against an upright box is judged by the bounds (the upright one has no outline).
    DecorationBox upright = box("x.label", 21, 49, 23, 51);
    // The turned label's bounds run from about 14.7 to 25.3 across and 44.7 to 55.3 down, so they
    // hold the whole upright box.
    const std::vector<DecorationBox> mixed{turned("x.tick:1", 20, 50, 12, 3, -45), upright};
    EXPECT_FALSE(plot_layout_findings(mixed, chart()).empty());
}

// Touching counts as apart, and so does an empty outline. The two diamonds show why bounds are not
// enough: the near edge of the first is x + y = 4.8, beyond the square's corner at 2 + 2 = 4,
// while that of the second is x + y = 3.5 and cuts the corner off.
TEST(ConvexOutlines, Overlap) {
    using Outline = std::vector<std::array<double, 2>>;
    const Outline square{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    struct Case {
        const char* what;
        Outline other;
        bool overlap;
    } cases[] = {
        {"inside", {{0.5, 0.5}, {1, 0.5}, {1, 1}}, true},
        {"beside", {{3, 0}, {4, 0}, {4, 2}, {3, 2}}, false},
        {"touching an edge", {{2, 0}, {4, 0}, {4, 2}, {2, 2}}, false},
        {"a diamond off the corner, its bounds over it",
         {{1.9, 2.9}, {2.9, 1.9}, {3.9, 2.9}, {2.9, 3.9}},
         false},
        {"a diamond over the corner", {{1.5, 2}, {2.5, 1}, {3.5, 2}, {2.5, 3}}, true},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        // Both argument orders must agree. The square's own edge directions cannot separate it
        // from the first diamond, so a test that tried only the edges of its first argument would
        // fail in one order.
        EXPECT_EQ(convex_outlines_overlap(square, c.other), c.overlap) << c.what;
        EXPECT_EQ(convex_outlines_overlap(c.other, square), c.overlap) << c.what;
    }
}

TEST(LegendInset, Positions) {
    // Plot area 60 × 40, legend 20 × 10.
    struct Case {
        const char* position;
        double x, y;
    } cases[] = {
        {"top_right", 38.8, 1.2},    {"top_left", 1.2, 1.2},     {"bottom_right", 38.8, 28.8},
        {"bottom_left", 1.2, 28.8},  {"top_center", 20, 1.2},    {"middle_left", 1.2, 15},
        {"center", 20, 15},          {"middle_right", 38.8, 15}, {"bottom_center", 20, 28.8},
        {"middle_center", 1.2, 1.2}, // unknown texts keep the corner rule
        {"far_right", 38.8, 1.2},    {"bottom", 1.2, 28.8},      {"", 1.2, 1.2},
    };
    for (const Case& c : cases) {
        const auto [x, y] = legend_inset(c.position, 60, 40, 20, 10);
        EXPECT_NEAR(x, c.x, 1e-12) << c.position;
        EXPECT_NEAR(y, c.y, 1e-12) << c.position;
    }
}

TEST(ColorbarPlacement, Sides) {
    // Plot area (10, 4, 60, 40); a 3 x 40 bar (vertical) or 60 x 3 (horizontal); the decorations placed so
    // far reach 7 mm left, 2 mm up and 9 mm down; gap 2.4.
    const SideReach reach{7, 2, 9};
    struct Case {
        const char* side;
        // A manual pair is an offset from the plot area's top left corner and replaces side, reach
        // and gap: (5, 5) gives (10 + 5, 4 + 5) = (15, 9), and a negative offset is kept as it is.
        std::optional<std::pair<double, double>> manual;
        // The origin is the bar's top left corner, so left and top also subtract the bar's own
        // thickness: 10 - 7 - 2.4 - 3 = -2.4. A bar shorter than its side is centred on it, a
        // height of 30 against 40 moving it down by 5. An unknown side is treated as right.
        double bw, bh, x, y;
    } cases[] = {
        {"right", std::nullopt, 3, 40, 10 + 60 + 2.4, 4},
        {"anything", std::nullopt, 3, 30, 72.4, 4 + 5},
        {"left", std::nullopt, 3, 40, 10 - 7 - 2.4 - 3, 4},
        {"top", std::nullopt, 60, 3, 10, 4 - 2 - 2.4 - 3},
        {"bottom", std::nullopt, 50, 3, 10 + 5, 4 + 40 + 9 + 2.4},
        {"bottom", std::pair{5.0, 5.0}, 50, 3, 15, 9},
        {"right", std::pair{-20.0, 0.0}, 3, 40, -10, 4},
    };
    for (const Case& c : cases) {
        const auto [x, y] = colorbar_bar_origin(c.side, c.manual, 10, 4, 60, 40, reach, 2.4, c.bw, c.bh);
        EXPECT_NEAR(x, c.x, 1e-12) << c.side;
        EXPECT_NEAR(y, c.y, 1e-12) << c.side;
    }
}

TEST(LegendGrid, Sizes) {
    struct Case {
        const char* what;
        // Filled by position, so the order of the members counts: labels, sample width, sample
        // gap, gap, padding, marker height, columns, then title width, title height and whether
        // there is a title.
        LegendGridInput input;
        // A column is sample width + sample gap + widest label, 6 + 3 + 10 = 19, and padding
        // counts on both sides, so one entry is 19 + 2.4 = 21.4 wide. A title adds its height and
        // one gap, 4 + 1.2, and widens the legend only when it is wider than the columns. A marker
        // height of 8 lifts the 3 mm row to 8.
        double width, height;
        // Columns beyond the number of entries are dropped, so ten columns with two entries use 2.
        // With no entries the count is still 1 column, but 0 rows.
        std::size_t columns, rows;
    } cases[] = {
        // One 10 × 3 mm entry with the defaults: K 6, CW 19, R 3.
        {"one entry", {{{10, 3}}}, 21.4, 5.4, 1, 1},
        {"nothing", {}, 2.4, 2.4, 1, 0},
        {"title only", {{}, 6, 3, 1.2, 1.2, 0, 1, 15, 4, true}, 17.4, 2.4 + 4 + 1.2, 1, 0},
        {"three columns, five entries",
         {{{10, 3}, {10, 3}, {10, 3}, {10, 3}, {10, 3}}, 6, 3, 1.2, 1.2, 0, 3},
         2.4 + 3 * 19 + 2 * 6,
         2.4 + 2 * 3 + 1.2,
         3,
         2},
        {"ten columns, two entries",
         {{{10, 3}, {4, 2}}, 6, 3, 1.2, 1.2, 0, 10},
         2.4 + 19 + 13 + 6,
         5.4,
         2,
         1},
        {"marker rows", {{{10, 3}}, 8, 3, 1.2, 1.2, 8, 1}, 2.4 + 21, 2.4 + 8, 1, 1},
        {"wide title", {{{10, 3}}, 6, 3, 1.2, 1.2, 0, 1, 30, 4, true}, 32.4, 5.4 + 5.2, 1, 1},
        {"padding apart from the gap", {{{10, 3}, {10, 3}}, 6, 3, 3, 2, 0, 1}, 4 + 19, 4 + 6 + 3, 1, 2},
    };
    for (const Case& c : cases) {
        const LegendGrid grid = legend_grid(c.input);
        EXPECT_NEAR(grid.width, c.width, 1e-9) << c.what;
        EXPECT_NEAR(grid.height, c.height, 1e-9) << c.what;
        EXPECT_EQ(grid.used_columns, c.columns) << c.what;
        EXPECT_EQ(grid.rows, c.rows) << c.what;
    }
    // Column edges: padding, then each column width and the column gap (twice the sample gap).
    LegendGridInput two;
    // Entries fill row by row, so the third label falls into column 0. Column 1 then holds only
    // the 4 mm label, and its width is 6 + 3 + 4 = 13; filling by column would give 10.
    two.labels = {{10, 3}, {4, 2}, {1, 1}};
    two.columns = 2;
    const LegendGrid grid = legend_grid(two);
    // Stops the test here if the size is wrong, since the lines below index both columns.
    ASSERT_EQ(grid.column_left.size(), 2u);
    EXPECT_NEAR(grid.column_left[0], 1.2, 1e-12);
    EXPECT_NEAR(grid.column_left[1], 1.2 + 19 + 6, 1e-12);
    EXPECT_NEAR(grid.column_width[1], 13, 1e-12);
}

TEST(LegendGrid, ColumnsStandClearlyFurtherApartThanASampleFromItsLabel) {
    // The space from the widest label of a column to the next column's sample against the space from a
    // sample to its own label: the first must read as a break between entries.
    struct Case {
        const char* what;
        double sample_gap, gap;
        // The expected space is the larger of gap and twice the sample gap: 3 and 1.2 give 6, 0.4
        // and 1.2 give 1.2, and 3 and 8 give 8.
        double column_gap;
    } cases[] = {
        {"defaults", 3, 1.2, 6},
        {"a narrow sample gap keeps the gap", 0.4, 1.2, 1.2},
        {"a wide gap", 3, 8, 8},
        {"a wide sample gap", 5, 1.2, 10},
    };
    for (const Case& c : cases) {
        LegendGridInput input;
        input.labels = {{10, 3}, {4, 2}};
        input.columns = 2;
        input.sample_gap = c.sample_gap;
        input.gap = c.gap;
        const LegendGrid grid = legend_grid(input);
        ASSERT_EQ(grid.column_left.size(), 2u) << c.what;
        // The 10 is the widest label of the first column, so this is where its text ends; what
        // remains up to the next column's left edge is the column gap alone.
        const double label_end = grid.column_left[0] + input.sample_width + c.sample_gap + 10;
        EXPECT_NEAR(grid.column_left[1] - label_end, c.column_gap, 1e-12) << c.what;
        // Below half the gap, the gap is the larger term and sets the space, so the rule of twice
        // the sample gap is asked only from there upwards.
        if (c.sample_gap >= c.gap / 2)
            EXPECT_GE(grid.column_left[1] - label_end, 2 * c.sample_gap - 1e-12) << c.what;
    }
}

// Turns a position t from 0 to 1 along the bar back into a data value. Norms other than the
// centred and logarithmic ones, even unknown names, run straight from lo to hi.
TEST(ColorbarStops, ValuePerNorm) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* norm;
        // For "centered", t = 0.5 is the centre and each half has its own scale: on -10 to 100, t
        // = 0.25 gives -5 and t = 0.75 gives 50. For "log", the exponent is what runs evenly: half
        // way from 1 to 100 is 10.
        double t, lo, hi, center, constant, value;
    } cases[] = {
        {"linear", 0, 0, 10, 0, 1, 0},          {"linear", 0.25, 0, 10, 0, 1, 2.5},
        {"boundary", 0.5, 2, 4, 0, 1, 3},       {"anything", 1, 2, 4, 0, 1, 4},
        {"centered", 0.25, -10, 100, 0, 1, -5}, {"centered", 0.5, -10, 100, 0, 1, 0},
        {"centered", 0.75, -10, 100, 0, 1, 50}, {"log", 0.5, 1, 100, 0, 1, 10},
        {"log", 1, 1, 1000, 0, 1, 1000},        {"symlog", 0.5, -9, 9, 0, 1, 0},
        {"symlog", 1, -9, 99, 0, 1, 99},        {"symlog", 0, -9, 99, 0, 1, -9},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(colorbar_stop_value(c.t, c.lo, c.hi, c.norm, c.center, c.constant), c.value, 1e-9)
            << c.norm << " " << c.t;
    // symlog half way between -1 and 1 at constant 1 is 0; NaN bounds stay NaN.
    EXPECT_TRUE(std::isnan(colorbar_stop_value(0.5, nan, 1, "symlog", 0, 1)));
    // A lower bound of 0 has no finite logarithm, so NaN and 0 are both accepted as the outcome.
    EXPECT_TRUE(std::isnan(colorbar_stop_value(0.5, 0, 1, "log", 0, 1)) ||
                colorbar_stop_value(0.5, 0, 1, "log", 0, 1) == 0);
}

} // namespace layout_check_testing
} // namespace quivane::core
