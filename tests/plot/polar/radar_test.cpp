// Radar plots: the category rule, the radial domain of signed values, the per-category ranges with the
// values checked against them, and the grid polygon through every spoke.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/engine/interpreter.hpp"
#include "core/plot/layers/grid_operations.hpp"
#include "core/plot/polar/polar_layout.hpp"
#include "core/plot/polar/radar.hpp"
#include "core/values/arg_map.hpp"
#include "polar_support.hpp"

using namespace quivane::core;
using quivane::core::polar_testing::kNaN;
using quivane::core::polar_testing::polar_record;

// Named, not anonymous: the test programs are built several files to a translation unit.
namespace radar_testing {

Value nums(std::vector<double> values) {
    List items;
    for (double v : values)
        items.push_back(std::isnan(v) ? Value::null() : Value::number(v));
    return Value::list(std::move(items));
}

Value texts(std::vector<std::string> values) {
    List items;
    for (const std::string& v : values)
        items.push_back(Value::text(v));
    return Value::list(std::move(items));
}

// A radar layer as the layer builder prepares it: `y` = the values at the category indexes.
PreparedLayer radar_layer(std::vector<double> values) {
    PreparedLayer layer;
    layer.kind = "line";
    PointList points;
    for (std::size_t i = 0; i < values.size(); ++i)
        points.push_back({static_cast<double>(i), values[i]});
    layer.shapes.push_back(new_layer_shape(std::move(points), true, "none", "#000000", 0.2, 1));
    insert_attr(layer.options, "y", nums(values));
    return layer;
}

double page_distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

struct Radar : ::testing::Test {
    Interpreter interp;
    Radar() { interp.current_file = "/doc.qui"; }

    std::string message(const Diagnostic& d) const { return d.code + ": " + d.message; }
};

TEST_F(Radar, CategoriesNeedThreeDistinctTexts) {
    struct Case {
        const char* name;
        Value categories;
        bool ok;
    };
    const Case cases[] = {
        {"three texts", texts({"a", "b", "c"}), true},
        {"two texts", texts({"a", "b"}), false},
        {"none", Value::list({}), false},
        {"a repeated text", texts({"a", "b", "a"}), false},
        {"numbers and a text that reads alike",
         Value::list({Value::number(1), Value::text("1"), Value::number(2)}), false},
        {"numbers", nums({1, 2, 3}), true},
    };
    for (const Case& c : cases) {
        ArgMap args{{"categories", c.categories}};
        const Status status = check_radar_categories(interp, {2, 5}, args);
        EXPECT_EQ(status.ok(), c.ok) << c.name;
        if (!status.ok())
            EXPECT_EQ(message(status.error()), "E_PLOT: 雷达图需要至少三个唯一类别") << c.name;
    }
}

TEST_F(Radar, RadialDomainOfSignedValuesTable) {
    struct Case {
        const char* name;
        std::vector<double> values;
        double lo, hi;
        bool ok;
    };
    const Case cases[] = {
        {"positive values reach down to 0", {2, 7, 4}, 0, 7, true},
        {"a negative value keeps its sign", {-2, 5, 1}, -2, 5, true},
        {"all negative values reach up to 0", {-2, -5, -1}, -5, 0, true},
        {"all zero is refused", {0, 0, 0}, 0, 0, false},
    };
    const ArgMap plot{{"projection", Value::text("radar")}};
    for (const Case& c : cases) {
        const std::vector<PreparedLayer> layers{radar_layer(c.values)};
        const auto domain = polar_radial_domain(interp, {2, 5}, layers, {}, plot);
        ASSERT_EQ(domain.ok(), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(domain.value().first, c.lo) << c.name;
            EXPECT_EQ(domain.value().second, c.hi) << c.name;
        } else {
            EXPECT_EQ(message(domain.error()), "E_PLOT: 径向范围须递增非负，对数范围须为正") << c.name;
        }
    }
}

TEST_F(Radar, RangesAndValuesTable) {
    const std::string bad_ranges = "E_PLOT: ranges 须与 categories 等长且递增";
    const std::string bad_count = "E_PLOT: values 须与 categories 等长：values 有 4 个值，categories 有 3 个";
    const std::string outside = "E_PLOT: 雷达指标超出范围：values 的";
    struct Case {
        const char* name;
        Value ranges; // null: no `ranges` option
        std::vector<double> values;
        std::vector<std::array<double, 2>> expected;
        std::string error;
    };
    const Value three = Value::list({nums({0, 10}), nums({0, 100}), nums({5, 6})});
    const Case cases[] = {
        {"no ranges: the common domain per category", Value::null(), {2, 7, 4}, {{0, 7}, {0, 7}, {0, 7}}, ""},
        {"rows as given", three, {10, 0, 5.5}, {{0, 10}, {0, 100}, {5, 6}}, ""},
        {"a missing value passes", three, {kNaN, 50, 5}, {{0, 10}, {0, 100}, {5, 6}}, ""},
        {"a value above its range",
         three,
         {11, 50, 5},
         {},
         outside + "第 1 个值 11 不在第 1 个类别的范围 [0, 10] 内"},
        {"a value below its range",
         three,
         {1, 50, 4},
         {},
         outside + "第 3 个值 4 不在第 3 个类别的范围 [5, 6] 内"},
        {"an empty row", Value::list({nums({0, 1}), nums({}), nums({0, 1})}), {0, 0, 0}, {}, bad_ranges},
        {"an equal pair", Value::list({nums({5, 5}), nums({0, 1}), nums({0, 1})}), {5, 0, 0}, {}, bad_ranges},
        {"three entries",
         Value::list({nums({1, 2, 3}), nums({0, 1}), nums({0, 1})}),
         {1, 0, 0},
         {},
         bad_ranges},
        {"two rows for three categories",
         Value::list({nums({0, 1}), nums({0, 1})}),
         {0, 0, 0},
         {},
         bad_ranges},
        {"a text inside a row reads as NaN and is refused",
         Value::list({Value::list({Value::number(0), Value::text("x")}), nums({0, 1}), nums({0, 1})}),
         {kNaN, 0.5, 0.5},
         {},
         bad_ranges},
        {"a decreasing pair",
         Value::list({nums({1, 0}), nums({0, 1}), nums({0, 1})}),
         {0, 0, 0},
         {},
         bad_ranges},
        {"four values for three categories", three, {1, 1, 5, 5}, {}, bad_count},
    };
    for (const Case& c : cases) {
        ArgMap plot;
        if (!c.ranges.is_null())
            plot.insert_or_assign("ranges", c.ranges);
        const std::vector<PreparedLayer> layers{radar_layer(c.values)};
        const auto ranges = radar_ranges(interp, {2, 5}, plot, layers, {0, 7}, 3);
        ASSERT_EQ(ranges.ok(), c.error.empty()) << c.name;
        if (ranges.ok())
            EXPECT_EQ(ranges.value(), c.expected) << c.name;
        else
            EXPECT_EQ(message(ranges.error()), c.error) << c.name;
    }
}

// A spoke of its own range is labelled at round steps of it (1, 2, 2.5 or 5 times a power of ten), not at
// fractions of it (3.2, 6.4, 9.6, 12.8 on [0, 16]).
TEST(RadarSpokeValues, RoundStepsOfTheSpokesRange) {
    struct Case {
        double lo, hi;
        std::size_t count;
        std::vector<double> values;
    };
    const Case cases[] = {
        {0, 16, 4, {5, 10, 15}},
        {0, 2, 4, {0.5, 1, 1.5, 2}},
        {0, 180, 4, {50, 100, 150}},
        {0, 250, 4, {50, 100, 150, 200, 250}},
        {0, 10, 4, {2.5, 5, 7.5, 10}},
        {10000, 60000, 4, {20000, 30000, 40000, 50000, 60000}},
        {-1, 1, 4, {-0.5, 0, 0.5, 1}},
        {0.3, 1.7, 4, {0.5, 0.75, 1, 1.25, 1.5}},
        {1, 1, 4, {}},
        {0, kNaN, 4, {}},
        {0, 10, 0, {}},
    };
    for (const Case& c : cases) {
        const std::vector<double> values = radar_spoke_values(c.lo, c.hi, c.count);
        ASSERT_EQ(values.size(), c.values.size()) << c.lo << " " << c.hi;
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(values[i], c.values[i], 1e-9 * std::max(1.0, std::abs(c.values[i])))
                << c.lo << " " << c.hi;
    }
}

TEST(RadarRing, PolygonPassesThroughTheShownValueOfEverySpoke) {
    ProjectionRecord r = polar_record();
    r.kind = "radar";
    r.theta_zero = std::numbers::pi / 2;
    r.direction = -1;
    r.ranges = {{0, 10}, {0, 100}, {5, 6}};
    // The common domain [0, 1]: the tick 0.5 shows 5, 50 and 5.5, the middle of every spoke.
    const std::vector<Point> ring = radar_polygon_ring(r, 0.5, 0, 1);
    ASSERT_EQ(ring.size(), 3u);
    const double shown[] = {5, 50, 5.5};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_LT(page_distance(ring[i], radar_point_from_projection(r, i, shown[i])), 1e-12) << i;
        EXPECT_NEAR(page_distance(ring[i], r.center), 10, 1e-9) << i;
    }
    // A common domain that does not start at 0: the tick at its start lies on the centre of every spoke.
    for (const Point& p : radar_polygon_ring(r, -2, -2, 5))
        EXPECT_LT(page_distance(p, r.center), 1e-12);
}

TEST(RadarRanges, RowsOfMixedItems) {
    List rows;
    rows.push_back(nums({1, 2}));
    rows.push_back(Value::text("x"));
    rows.push_back(Value::list({Value::number(3), Value::text("y")}));
    const GridRows matrix = value_rows_to_matrix(rows);
    ASSERT_EQ(matrix.size(), 3u);
    EXPECT_EQ(matrix[0], (std::vector<double>{1, 2}));
    EXPECT_TRUE(matrix[1].empty());
    ASSERT_EQ(matrix[2].size(), 2u);
    EXPECT_EQ(matrix[2][0], 3);
    EXPECT_TRUE(std::isnan(matrix[2][1]));
}

} // namespace radar_testing
