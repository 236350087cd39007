// The geometry of a pass: domains (with the refusals of non-finite ends), the record, the pass area, the
// margin needs, and the checks that no document reaches.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/interpreter.hpp"
#include "core/plot/polar/polar_axes.hpp"
#include "core/plot/polar/polar_layout.hpp"
#include "core/values/arg_map.hpp"
#include "polar_support.hpp"

using namespace quivane::core;
using quivane::core::polar_testing::kInf;
using quivane::core::polar_testing::kNaN;
using json = nlohmann::json;

namespace {

Value nums(std::vector<double> values) {
    List items;
    for (double v : values)
        items.push_back(Value::number(v));
    return Value::list(std::move(items));
}

PreparedLayer radii(std::vector<double> rs) {
    PreparedLayer layer;
    layer.kind = "line";
    PointList points;
    for (std::size_t i = 0; i < rs.size(); ++i)
        points.push_back({static_cast<double>(i) * 10, rs[i]});
    layer.shapes.push_back(new_layer_shape(std::move(points), false, "none", "#000000", 0.2, 1));
    return layer;
}

struct PolarLayout : ::testing::Test {
    Interpreter interp;
    PolarLayout() { interp.current_file = "/doc.qui"; }
};

TEST_F(PolarLayout, AngularDomainTable) {
    struct Case {
        const char* name;
        std::vector<double> range;
        double period;
        double t0, t1;
        bool fails;
    };
    const Case cases[] = {
        {"default turn", {}, 360, 0, 360, false},
        {"default turn in radians", {}, 2 * std::numbers::pi, 0, 2 * std::numbers::pi, false},
        {"quarter", {0, 90}, 360, 0, 90, false},
        {"a whole turn passes", {0, 360}, 360, 0, 360, false},
        {"three items ignored", {0, 90, 180}, 360, 0, 360, false},
        {"over a turn", {0, 361}, 360, 0, 0, true},
        {"equal ends", {90, 90}, 360, 0, 0, true},
        {"decreasing", {90, 0}, 360, 0, 0, true},
        {"NaN start", {kNaN, 90}, 360, 0, 0, true},
        {"NaN end", {0, kNaN}, 360, 0, 0, true},
        {"infinite end", {-kInf, 0}, 360, 0, 0, true},
    };
    for (const Case& c : cases) {
        ArgMap options;
        if (!c.range.empty())
            options["range"] = nums(c.range);
        auto domain = polar_angular_domain(interp, {2, 5}, options, c.period);
        if (c.fails) {
            ASSERT_FALSE(domain.ok()) << c.name;
            EXPECT_EQ(domain.error().code + ": " + domain.error().message,
                      "E_PLOT: 角范围必须递增且不能超过一周")
                << c.name;
            continue;
        }
        ASSERT_TRUE(domain.ok()) << c.name;
        EXPECT_DOUBLE_EQ(domain->first, c.t0) << c.name;
        EXPECT_DOUBLE_EQ(domain->second, c.t1) << c.name;
    }
}

TEST_F(PolarLayout, RadialDomainTable) {
    const std::string bad = "E_PLOT: 径向范围须递增非负，对数范围须为正";
    struct Case {
        const char* name;
        std::vector<std::vector<double>> layers;
        ArgMap r;
        ArgMap plot;
        double lo, hi;
        std::string error;
    };
    const Value log = Value::text("log");
    const Value one_range = Value::list({nums({0, 10})});
    const Case cases[] = {
        {"negative radii count by size", {{-3, 1}}, {}, {}, 0, 3, ""},
        {"all zero", {{0, 0}}, {}, {}, 0, 1e-6, ""},
        {"log single value: a decade around it",
         {{10}},
         {{"scale", log}},
         {},
         10 / 3.1622776601683795,
         10 * 3.1622776601683795,
         ""},
        {"log data range", {{2, 50}}, {{"scale", log}}, {}, 2, 50, ""},
        {"explicit range", {{1}}, {{"range", nums({1, 5})}}, {}, 1, 5, ""},
        {"three-number range ignored", {{4}}, {{"range", nums({1, 2, 3})}}, {}, 0, 4, ""},
        {"ranges make [0, 1]", {{4}}, {}, {{"ranges", one_range}}, 0, 1, ""},
        {"ranges with a radial range",
         {{4}},
         {{"range", nums({0, 5})}},
         {{"ranges", one_range}},
         0,
         0,
         "E_PLOT: ranges 与共同 r.range 二选一"},
        {"ranges on a log axis", {{4}}, {{"scale", log}}, {{"ranges", one_range}}, 0, 0, bad},
        {"log data not above 0", {{0, 5}}, {{"scale", log}}, {}, 0, 0, "E_PLOT: 对数半径的数据必须非零"},
        {"no layer", {}, {}, {}, 0, 0, "E_DATA: 没有有效半径数据"},
        {"no finite radius", {{kNaN}}, {}, {}, 0, 0, "E_DATA: 没有有效半径数据"},
        {"negative range start", {{1}}, {{"range", nums({-1, 5})}}, {}, 0, 0, bad},
        {"decreasing range", {{1}}, {{"range", nums({5, 1})}}, {}, 0, 0, bad},
        {"NaN range end", {{1}}, {{"range", nums({0, kNaN})}}, {}, 0, 0, bad},
        {"infinite range end", {{1}}, {{"range", nums({0, kInf})}}, {}, 0, 0, bad},
        {"log range from 0", {{1}}, {{"scale", log}, {"range", nums({0, 5})}}, {}, 0, 0, bad},
    };
    for (const Case& c : cases) {
        std::vector<PreparedLayer> layers;
        for (const auto& rs : c.layers)
            layers.push_back(radii(rs));
        auto domain = polar_radial_domain(interp, {2, 5}, layers, c.r, c.plot);
        if (!c.error.empty()) {
            ASSERT_FALSE(domain.ok()) << c.name;
            EXPECT_EQ(domain.error().code + ": " + domain.error().message, c.error) << c.name;
            EXPECT_EQ(domain.error().loc.line, 2u) << c.name;
            continue;
        }
        ASSERT_TRUE(domain.ok()) << c.name << ": " << domain.error().message;
        EXPECT_DOUBLE_EQ(domain->first, c.lo) << c.name;
        EXPECT_DOUBLE_EQ(domain->second, c.hi) << c.name;
    }
}

TEST_F(PolarLayout, RecordOfAPassAndTheInnerRadiusCheck) {
    const PlotArea area{10, 10, 60, 40};
    auto record = build_projection_record(interp, {2, 5}, {{"theta_zero", Value::text("west")}}, {}, area,
                                          {0, 360}, {0, 3});
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record->center.x, 40);
    EXPECT_EQ(record->center.y, 30);
    EXPECT_EQ(record->outer_radius, 20);
    EXPECT_DOUBLE_EQ(record->theta_zero, std::numbers::pi);
    EXPECT_EQ(record->direction, 1);
    EXPECT_DOUBLE_EQ(record->r_label_angle, 0.39269908169872414);
    auto clockwise = build_projection_record(interp, {2, 5}, {{"theta_direction", Value::text("cw")}}, {},
                                             area, {0, 360}, {0, 3});
    EXPECT_EQ(clockwise->direction, -1);
    for (double inner : {-1.0, 20.0, 25.0, kNaN}) {
        auto failed = build_projection_record(interp, {2, 5}, {{"inner_radius", Value::number(inner)}}, {},
                                              area, {0, 360}, {0, 3});
        ASSERT_FALSE(failed.ok()) << inner;
        EXPECT_EQ(failed.error().message, "inner_radius 必须非负且小于绘图区外半径");
        EXPECT_EQ(failed.error().code, "E_LAYOUT");
    }
    auto holed = build_projection_record(interp, {2, 5}, {{"inner_radius", Value::number(8)}}, {}, area,
                                         {0, 360}, {0, 3});
    EXPECT_EQ(holed->inner_radius, 8);
}

TEST_F(PolarLayout, PassAreaTable) {
    const PlotArea given{5, 5, 70, 50};
    const ArgMap first;
    const ArgMap later{{"__projection_iteration", Value::number(1)}};
    const PlotArea automatic = polar_pass_area(given, 80, 60, false, first);
    EXPECT_EQ(automatic.x, 10);
    EXPECT_EQ(automatic.width, 60);
    EXPECT_EQ(automatic.height, 40);
    EXPECT_EQ(polar_pass_area(given, 80, 60, true, first).width, 70);
    EXPECT_EQ(polar_pass_area(given, 80, 60, false, later).width, 70);
}

TEST_F(PolarLayout, MarginNeedsTable) {
    struct Case {
        const char* name;
        json entry;
        std::array<double, 4> needs;
    };
    const Case cases[] = {
        {"inside", {{"name", "a"}, {"left", 5}, {"top", 5}, {"right", 75}, {"bottom", 55}}, {0, 0, 0, 0}},
        {"2 mm beyond the left edge",
         {{"name", "a"}, {"left", -2}, {"top", 5}, {"right", 20}, {"bottom", 20}},
         {3, 0, 0, 0}},
        {"right and bottom within 1 mm",
         {{"name", "a"}, {"left", 5}, {"top", 5}, {"right", 79.5}, {"bottom", 59.5}},
         {0, 0, 0.5, 0.5}},
        {"a legend does not count",
         {{"name", "legend"}, {"left", -20}, {"top", -20}, {"right", 100}, {"bottom", 90}},
         {0, 0, 0, 0}},
        {"NaN never wins",
         {{"name", "a"}, {"left", nullptr}, {"top", "x"}, {"right", 20}, {"bottom", 20}},
         {1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto needs = polar_margin_needs(json::array({c.entry}), 80, 60);
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(needs[i], c.needs[i]) << c.name << " " << i;
    }
}

TEST_F(PolarLayout, RadialTickOutsideTheDomainIsRefused) {
    EXPECT_TRUE(check_radial_tick(interp, {2, 5}, 0, 0, 3).ok());
    EXPECT_TRUE(check_radial_tick(interp, {2, 5}, 3, 0, 3).ok());
    for (double v : {-0.5, 3.5}) {
        Status s = check_radial_tick(interp, {2, 5}, v, 0, 3);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().code + ": " + s.error().message, "E_PLOT: 径向刻度须位于范围内");
    }
}

TEST_F(PolarLayout, TickMarkExtentTable) {
    struct Case {
        const char* direction;
        bool minor;
        double s0, s1;
    };
    const Case cases[] = {{"out", false, 0, 1.2},
                          {"in", false, -1.2, 0},
                          {"inout", false, -0.6, 0.6},
                          {"other", true, 0, 0.6},
                          {"in", true, -0.6, 0}};
    for (const Case& c : cases) {
        const auto [s0, s1] =
            tick_mark_extent(interp, {{"tick_direction", Value::text(c.direction)}}, c.minor);
        EXPECT_DOUBLE_EQ(s0, c.s0) << c.direction;
        EXPECT_DOUBLE_EQ(s1, c.s1) << c.direction;
    }
}

} // namespace
