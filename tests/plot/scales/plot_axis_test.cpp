#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/plot/scales/plot_axis.hpp"

using namespace quivane::core;

namespace plot_axis_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr Loc kLoc{4, 1, 30};

Value nums(std::vector<double> values) {
    List items;
    for (double v : values)
        items.push_back(Value::number(v));
    return Value::list(std::move(items));
}

Value pairs(std::vector<std::pair<double, double>> values) {
    List items;
    for (auto [a, b] : values)
        items.push_back(nums({a, b}));
    return Value::list(std::move(items));
}

Value origin(std::uint32_t line) {
    ArgMap position{
        {"line", Value::number(line)}, {"column", Value::number(2)}, {"offset", Value::number(0)}};
    return Value::map({{"file", Value::text("/origin.qui")}, {"loc", Value::map(std::move(position))}});
}

std::string message_of(const Result<PlotAxis>& axis) {
    return axis.ok() ? "" : axis.error().code + ": " + axis.error().message;
}

TEST(ScaleTransform, KindsDecidedFromExactText) {
    EXPECT_EQ(parse_scale_kind("log"), ScaleKind::Log);
    EXPECT_EQ(parse_scale_kind("Log"), std::nullopt);
    // Symlog keeps the sign of zero; the text form treats an unknown text as linear.
    EXPECT_DOUBLE_EQ(scale_transform(ScaleKind::Symlog, -1, 1), -std::log(2.0));
    EXPECT_TRUE(std::signbit(scale_transform(ScaleKind::Symlog, -0.0, 1)));
    EXPECT_TRUE(std::isnan(scale_transform(ScaleKind::Symlog, kNaN, 1)));
    EXPECT_DOUBLE_EQ(scale_value_to_range("Log", 5, 0, 10, 0, 100, 1), 50);
    EXPECT_DOUBLE_EQ(scale_value_to_range(ScaleKind::Log, 10, 1, 100, 0, 100, 1), 50);
}

TEST(BuildAxis, AutomaticRanges) {
    struct Case {
        const char* scale;
        std::vector<double> data;
        bool no_pad;
        double lo;
        double hi;
    };
    const Case cases[] = {
        {"linear", {}, false, -0.05, 1.05},
        {"linear", {}, true, 0, 1},
        {"linear", {3, 3, 3}, false, 2.5, 3.5},
        {"linear", {100, 100}, true, 95, 105},
        {"linear", {0, 5, 10}, false, -0.5, 10.5},
        {"linear", {0, kNaN, 10, INFINITY}, true, 0, 10},
        {"symlog", {5, 5}, false, 4.5, 5.5},
        {"log", {}, false, std::pow(10, -0.05), std::pow(10, 1.05)},
        {"log", {1, 1000}, false, std::pow(10, -0.15), std::pow(10, 3.15)},
        {"log", {5, 5}, true, std::sqrt(2.5), std::sqrt(250)},
    };
    for (const Case& c : cases) {
        ArgMap options{{"scale", Value::text(c.scale)}};
        if (c.no_pad)
            options["_no_pad"] = Value::boolean(true);
        auto axis = build_axis("/doc.qui", options, "x", 0, "bottom", c.data, kLoc);
        ASSERT_TRUE(axis.ok()) << message_of(axis);
        EXPECT_NEAR(axis->domain_lo, c.lo, 1e-12) << c.scale << " " << c.data.size();
        EXPECT_NEAR(axis->domain_hi, c.hi, 1e-12) << c.scale << " " << c.data.size();
    }
}

// On a symlog axis the automatic room is 5 % of the transformed span on each side, so that the far end's
// points stand off the frame as they do on a linear axis.
TEST(BuildAxis, SymlogRoomInTheAxisScale) {
    struct Case {
        std::vector<double> data;
        double constant;
        std::vector<double> sticky;
        double lo; // the expected ends in data units, NaN: 5 % of the transformed span
        double hi;
    };
    const Case cases[] = {
        {{-60, 140}, 1, {}, kNaN, kNaN},
        {{2, 4}, 1, {}, kNaN, kNaN},
        {{0, 1e6}, 10, {}, kNaN, kNaN},
        {{-5e4, -3}, 0.5, {}, kNaN, kNaN},
        {{0, 140}, 1, {0}, 0, kNaN},                 // the room stops at a baseline
        {{-1e300, 1e300}, 1, {}, -1.1e300, 1.1e300}, // the transformed room would overflow: data units
    };
    for (const Case& c : cases) {
        ArgMap options{{"scale", Value::text("symlog")}, {"constant", Value::number(c.constant)}};
        auto axis = build_axis("/doc.qui", options, "y", 0, "left", c.data, kLoc, c.sticky);
        ASSERT_TRUE(axis.ok()) << message_of(axis);
        const auto t = [&](double v) { return scale_transform(ScaleKind::Symlog, v, c.constant); };
        const double t0 = t(c.data.front());
        const double t1 = t(c.data.back());
        const double room = (t1 - t0) * 0.05;
        if (std::isnan(c.lo))
            EXPECT_NEAR(t(axis->domain_lo), t0 - room, 1e-9 * (t1 - t0)) << c.data.back();
        else
            EXPECT_DOUBLE_EQ(axis->domain_lo, c.lo) << c.data.back();
        if (std::isnan(c.hi))
            EXPECT_NEAR(t(axis->domain_hi), t1 + room, 1e-9 * (t1 - t0)) << c.data.back();
        else
            EXPECT_DOUBLE_EQ(axis->domain_hi, c.hi) << c.data.back();
    }
    // Without room (bars, heat maps) the data's ends stay the axis ends.
    ArgMap unpadded{{"scale", Value::text("symlog")}, {"_no_pad", Value::boolean(true)}};
    auto axis = build_axis("/doc.qui", unpadded, "y", 0, "left", std::vector<double>{-60, 140}, kLoc);
    ASSERT_TRUE(axis.ok()) << message_of(axis);
    EXPECT_EQ(axis->domain_lo, -60);
    EXPECT_EQ(axis->domain_hi, 140);
}

// The room beyond the data's ends stops at a sticky value at or beyond that end; stickies inside the data
// and an explicit range change nothing.
TEST(BuildAxis, RoomStopsAtStickyValues) {
    struct Case {
        const char* name;
        const char* scale;
        std::vector<double> data;
        std::vector<double> sticky;
        std::vector<double> range; // empty: automatic
        double lo;
        double hi;
    };
    const Case cases[] = {
        {"baseline at the low end", "linear", {0, 2, 8}, {0}, {}, 0, 8.4},
        {"baseline at the high end", "linear", {-8, -2, 0}, {0}, {}, -8.4, 0},
        {"sticky inside the data", "linear", {-2, 8}, {0}, {}, -2.5, 8.5},
        {"nearest sticky below the data wins", "linear", {1, 9}, {-5, 0.8, 4}, {}, 0.8, 9.4},
        {"edges at both ends", "linear", {0, 4}, {0, 4}, {}, 0, 4},
        {"a single value keeps its symmetric room", "linear", {3, 3}, {3}, {}, 2.5, 3.5},
        {"explicit range", "linear", {0, 8}, {0}, {-1, 9}, -1, 9},
        {"log decades stop at the sticky", "log", {1, 100}, {1}, {}, 1, std::pow(10, 2.1)},
    };
    for (const Case& c : cases) {
        ArgMap options{{"scale", Value::text(c.scale)}};
        if (!c.range.empty())
            options["range"] = nums(c.range);
        auto axis = build_axis("/doc.qui", options, "y", 0, "left", c.data, kLoc, c.sticky);
        ASSERT_TRUE(axis.ok()) << message_of(axis);
        EXPECT_NEAR(axis->domain_lo, c.lo, 1e-12) << c.name;
        EXPECT_NEAR(axis->domain_hi, c.hi, 1e-12) << c.name;
    }
}

TEST(BuildAxis, RefusalsInOrder) {
    struct Case {
        ArgMap options;
        std::vector<double> data;
        const char* message; // "" passes
    };
    const Value range10 = nums({0, 10});
    const Case cases[] = {
        {{{"scale", Value::text("Log")}},
         {},
         "未知轴尺度 \"Log\"，是否指 \"log\"？可选：linear、log、symlog"},
        {{{"constant", Value::number(0)}}, {}, "constant 必须大于零"},
        {{{"constant", Value::number(-1)}, {"scale", Value::text("bogus")}},
         {},
         "未知轴尺度 \"bogus\"；可选：linear、log、symlog"},
        {{{"constant", Value::text("big")}}, {}, ""},
        {{{"scale", Value::text("log")}, {"range", nums({1, 10})}}, {0, 5}, "对数轴数据必须大于零"},
        {{{"scale", Value::text("log")}, {"range", nums({0, 10})}},
         {},
         "range 须为递增有限范围，对数范围须为正，收到 (0, 10)"},
        {{{"range", nums({5, 5})}}, {}, "range 须为递增有限范围，对数范围须为正，收到 (5, 5)"},
        {{{"range", nums({10, 0})}}, {}, "range 须为递增有限范围，对数范围须为正，收到 (10, 0)"},
        {{{"range", Value::list({Value::text("a"), Value::number(1)})}},
         {},
         "range 须为递增有限范围，对数范围须为正，收到 (\"a\", 1)"},
        {{{"range", nums({1, 2, 3})}}, {}, ""},
        {{{"breaks", pairs({{2, 3}})}}, {}, "断轴需要显式 range"},
        {{{"range", range10}, {"breaks", pairs({{2, 3}, {5, 6}})}}, {}, ""},
        {{{"range", range10}, {"breaks", pairs({{3, 2}})}}, {}, "breaks 须递增、不重叠并严格位于 range 内"},
        {{{"range", range10}, {"breaks", pairs({{0, 2}})}}, {}, "breaks 须递增、不重叠并严格位于 range 内"},
        {{{"range", range10}, {"breaks", pairs({{2, 4}, {3, 5}})}},
         {},
         "breaks 须递增、不重叠并严格位于 range 内"},
        {{{"range", range10}, {"breaks", pairs({{8, 10}})}}, {}, "breaks 须递增、不重叠并严格位于 range 内"},
        {{{"range", range10}, {"breaks", Value::list({nums({2})})}}, {}, "breaks 需要两个边界"},
        {{{"range", range10}, {"breaks", nums({2, 3})}}, {}, "breaks 需要两个边界"},
        {{{"tick_text", Value::list({Value::text("a"), Value::text("b"), Value::text("c")})},
          {"ticks", nums({0, 1})}},
         {},
         "tick_text 需要等长显式 ticks"},
        {{{"tick_text", Value::list({})}}, {}, ""},
        {{{"ticks", nums({0, 5, 11})}}, {0, 10}, "显式刻度必须位于轴范围内"},
        {{{"ticks", nums({0, 5, 10.5})}}, {0, 10}, ""},
        {{{"ticks", nums({-100, 100})}}, {}, ""}, // no range, no data: finiteness only
        {{{"ticks", Value::list({Value::text("a")})}}, {}, "显式刻度必须位于轴范围内"},
        {{{"minor_ticks", Value::text("auto")}, {"range", range10}}, {}, ""},
        {{{"minor_ticks", nums({11})}, {"range", range10}}, {}, "显式刻度必须位于轴范围内"},
    };
    for (const Case& c : cases) {
        auto axis = build_axis("/doc.qui", c.options, "x", 0, "bottom", c.data, kLoc);
        const std::string expected = *c.message ? std::string("E_PLOT: ") + c.message : "";
        EXPECT_EQ(message_of(axis), expected) << expected;
    }
}

TEST(BuildAxis, TickFailuresMoveToTheirOrigin) {
    ArgMap options{{"range", nums({0, 10})}, {"ticks", nums({11})}, {"__call_origin", origin(7)}};
    auto axis = build_axis("/doc.qui", options, "x", 0, "bottom", {}, kLoc);
    ASSERT_FALSE(axis.ok());
    EXPECT_EQ(axis.error().loc.line, 7u);
    options = {{"range", nums({0, 10})},
               {"minor_ticks", nums({11})},
               {"__call_origin", origin(7)},
               {"__placement_origin", origin(9)}};
    axis = build_axis("/doc.qui", options, "x", 0, "bottom", {}, kLoc);
    ASSERT_FALSE(axis.ok());
    EXPECT_EQ(axis.error().loc.line, 9u);
    // Without an origin the given location stays.
    axis =
        build_axis("/doc.qui", {{"range", nums({0, 10})}, {"ticks", nums({11})}}, "x", 0, "bottom", {}, kLoc);
    ASSERT_FALSE(axis.ok());
    EXPECT_EQ(axis.error().loc.line, kLoc.line);
}

PlotAxis axis_over(double lo, double hi, std::string side, ArgMap options = {},
                   std::string scale = "linear") {
    options["range"] = nums({lo, hi});
    options["scale"] = Value::text(scale);
    auto axis = build_axis("/doc.qui", std::move(options), "a", 0, std::move(side), {}, kLoc);
    EXPECT_TRUE(axis.ok()) << message_of(axis);
    return axis.ok() ? std::move(*axis) : PlotAxis{};
}

TEST(AxisSegments, DirectionsAndPieces) {
    const UnitContext units{"/doc.qui"};
    struct Case {
        const char* side;
        bool reverse;
        ArgMap options;
        std::vector<AxisSegment> segments;
    };
    const Case cases[] = {
        {"bottom", false, {}, {{0, 10, 0, 100}}},
        {"left", false, {}, {{0, 10, 100, 0}}},
        {"bottom", true, {}, {{0, 10, 100, 0}}},
        {"left", true, {}, {{0, 10, 0, 100}}},
        {"bottom", false, {{"breaks", pairs({{4, 6}})}}, {{0, 4, 0, 49}, {6, 10, 51, 100}}},
        {"left", false, {{"breaks", pairs({{4, 6}})}}, {{0, 4, 100, 51}, {6, 10, 49, 0}}},
        {"bottom",
         false,
         {{"breaks", pairs({{4, 6}})}, {"segment_lengths", nums({30, 68})}},
         {{0, 4, 0, 30}, {6, 10, 32, 100}}},
        {"bottom",
         false,
         {{"breaks", pairs({{2, 3}, {6, 7}})}, {"break_gap", Value::number(5)}},
         {{0, 2, 0, 30}, {3, 6, 35, 80}, {7, 10, 85, 130}}},
        {"bottom",
         false,
         {{"breaks", pairs({{4, 6}})}, {"break_gap", Value::text("wide")}},
         {{0, 4, 0, 49}, {6, 10, 51, 100}}},
    };
    for (const Case& c : cases) {
        ArgMap options = c.options;
        options["reverse"] = Value::boolean(c.reverse);
        PlotAxis axis = axis_over(0, 10, c.side, options);
        // Three pieces of lengths 2, 3, 3 over 130 mm with two 5 mm gaps give 30, 45, 45.
        const double side = c.segments.size() == 3 ? 130 : 100;
        ASSERT_TRUE(axis_segments(axis, units, kLoc, side).ok()) << c.side;
        ASSERT_EQ(axis.segments.size(), c.segments.size());
        for (std::size_t i = 0; i < c.segments.size(); ++i) {
            EXPECT_NEAR(axis.segments[i].domain_lo, c.segments[i].domain_lo, 1e-9);
            EXPECT_NEAR(axis.segments[i].domain_hi, c.segments[i].domain_hi, 1e-9);
            EXPECT_NEAR(axis.segments[i].range_start, c.segments[i].range_start, 1e-9) << c.side << i;
            EXPECT_NEAR(axis.segments[i].range_end, c.segments[i].range_end, 1e-9) << c.side << i;
        }
    }
}

TEST(AxisSegments, RefusalsLeaveTheAxisAlone) {
    const UnitContext units{"/doc.qui"};
    struct Case {
        ArgMap options;
        double side;
        const char* error;
    };
    const Value one_break = pairs({{4, 6}});
    const Value two_breaks = pairs({{2, 3}, {6, 7}});
    const Case cases[] = {
        {{{"breaks", one_break}, {"break_gap", nums({1, 2})}},
         100,
         "E_PLOT: break_gap 需要每个断口一个正长度"},
        {{{"breaks", one_break}, {"break_gap", Value::number(0)}},
         100,
         "E_PLOT: break_gap 需要每个断口一个正长度"},
        {{{"breaks", one_break}, {"break_gap", Value::number(-1)}},
         100,
         "E_PLOT: break_gap 需要每个断口一个正长度"},
        {{{"breaks", two_breaks}, {"break_gap", Value::number(50)}}, 100, "E_LAYOUT: 断口间距超过绘图区边长"},
        {{{"breaks", one_break}, {"segment_lengths", nums({30, 60})}},
         100,
         "E_LAYOUT: segment_lengths 与断口间距之和须等于绘图区边长：segment_lengths 是毫米长度，之和为 90 "
         "mm，绘图区边长 100 mm 减去断口间距 2 mm 后须为 98 mm"},
        {{{"breaks", one_break}, {"segment_lengths", nums({30, 68, 1})}},
         100,
         "E_LAYOUT: segment_lengths 与断口间距之和须等于绘图区边长：segment_lengths 是毫米长度，之和为 99 "
         "mm，绘图区边长 100 mm 减去断口间距 2 mm 后须为 98 mm"},
        {{{"breaks", one_break}, {"segment_lengths", nums({30, 68 + 1e-5})}},
         100,
         "E_LAYOUT: segment_lengths 与断口间距之和须等于绘图区边长：segment_lengths 是毫米长度，之和为 "
         "98.00001 mm，绘图区边长 100 mm 减去断口间距 2 mm 后须为 98 mm"},
    };
    for (const Case& c : cases) {
        PlotAxis axis = axis_over(0, 10, "bottom", c.options);
        axis.segments = {{1, 2, 3, 4}};
        auto status = axis_segments(axis, units, kLoc, c.side);
        ASSERT_FALSE(status.ok()) << c.error;
        EXPECT_EQ(status.error().code + ": " + status.error().message, c.error);
        EXPECT_EQ(status.error().file, "/doc.qui");
        EXPECT_EQ(axis.segments, (std::vector<AxisSegment>{{1, 2, 3, 4}}));
    }
    // Within the tolerance the given lengths are accepted.
    PlotAxis axis =
        axis_over(0, 10, "bottom", {{"breaks", one_break}, {"segment_lengths", nums({30, 68 + 1e-7})}});
    EXPECT_TRUE(axis_segments(axis, units, kLoc, 100).ok());
}

TEST(AxisSegments, LogPiecesAndOffsets) {
    PlotAxis axis = axis_over(1, 1000, "bottom", {{"breaks", pairs({{10, 100}})}}, "log");
    ASSERT_TRUE(axis_segments(axis, UnitContext{"/doc.qui"}, kLoc, 100).ok());
    ASSERT_EQ(axis.segments.size(), 2u);
    EXPECT_NEAR(axis.segments[0].range_end, 49, 1e-9); // ln 10 each
    struct Case {
        double v;
        std::optional<double> offset;
    };
    const Case cases[] = {{5, 49 * std::log10(5.0)}, {50, std::nullopt},  {10, 49}, {100, 51}, {1000, 100},
                          {0.5, std::nullopt},       {kNaN, std::nullopt}};
    for (const Case& c : cases) {
        std::optional<double> offset = axis_value_to_offset(axis, c.v);
        ASSERT_EQ(offset.has_value(), c.offset.has_value()) << c.v;
        if (offset) {
            EXPECT_NEAR(*offset, *c.offset, 1e-9) << c.v;
        }
    }
    // Through one segment, values beyond it are extrapolated.
    EXPECT_NEAR(segment_value_to_offset(axis, axis.segments[0], 100), 98, 1e-9);
}

// The range gathered one value at a time is the one a list of the values gives: the first smallest and the
// last largest of the finite values (so the signs of equal zeros come out as std::minmax_element picks
// them), how many were given and finite, and whether one is zero or less.
TEST(AxisDataRange, MatchesTheValuesAsAList) {
    const std::vector<std::vector<double>> cases = {
        {},
        {kNaN, INFINITY},
        {3},
        {0.0, -0.0},
        {-0.0, 0.0},
        {0.0, -0.0, 0.0, -0.0},
        {2, kNaN, -1, -INFINITY, 5, 5},
        {1e-300, 4, 1e300},
    };
    for (const std::vector<double>& values : cases) {
        AxisDataRange range;
        std::vector<double> finite;
        for (double v : values) {
            range.add(v);
            if (std::isfinite(v))
                finite.push_back(v);
        }
        EXPECT_EQ(range.given, values.size());
        ASSERT_EQ(range.finite, finite.size());
        EXPECT_EQ(range.non_positive,
                  std::any_of(finite.begin(), finite.end(), [](double v) { return v <= 0; }));
        if (finite.empty())
            continue;
        const auto [lo, hi] = std::minmax_element(finite.begin(), finite.end());
        EXPECT_EQ(range.lo, *lo);
        EXPECT_EQ(std::signbit(range.lo), std::signbit(*lo)) << values.size();
        EXPECT_EQ(range.hi, *hi);
        EXPECT_EQ(std::signbit(range.hi), std::signbit(*hi)) << values.size();
    }
}

} // namespace plot_axis_test
