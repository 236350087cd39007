// The projection record: its JSON form and the four mappings that read it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/plot/projection/projection_record.hpp"
#include "polar_support.hpp"

using namespace quivane::core;
using namespace quivane::core::polar_testing;
using json = nlohmann::json;

namespace {

TEST(ProjectionRecord, WritesThirteenKeysInByteOrderWithNonFiniteAsNull) {
    ProjectionRecord r = polar_record();
    r.theta_end = kInf;
    r.ranges = {{0, kNaN}};
    const json j = projection_to_json(r);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"angleUnit", "categories", "center", "direction", "innerRadius",
                                              "kind", "outerRadius", "rLabelAngle", "radarFrame", "radial",
                                              "ranges", "theta", "thetaZero"}));
    EXPECT_TRUE(j["theta"][1].is_null());
    EXPECT_TRUE(j["ranges"][0][1].is_null());
    EXPECT_EQ(j["radial"],
              (json{{"constant", 1.0}, {"domain", {0.0, 3.0}}, {"reverse", false}, {"scale", "linear"}}));
}

TEST(ProjectionRecord, ReadsBackWhatItWritesAndDefaultsByMode) {
    ProjectionRecord r = polar_record();
    r.angle_unit = "rad";
    r.direction = -1;
    r.radial_reverse = true;
    const ProjectionRecord back = projection_from_json(projection_to_json(r));
    EXPECT_EQ(projection_to_json(back), projection_to_json(r));

    const json minimal{{"center", {1, 2}}, {"radial", {{"domain", {0, 1}}}}};
    const ProjectionRecord polar = projection_from_json(minimal);
    EXPECT_EQ(polar.theta_zero, 0);
    EXPECT_EQ(polar.direction, 1);
    json radar = minimal;
    radar["kind"] = "radar";
    const ProjectionRecord radar_record = projection_from_json(radar);
    EXPECT_DOUBLE_EQ(radar_record.theta_zero, std::numbers::pi / 2);
    EXPECT_EQ(radar_record.direction, -1);
}

TEST(PolarPoint, MapsThroughTheRecord) {
    struct Case {
        const char* name;
        double theta_zero, direction;
        const char* scale;
        double lo, hi, inner;
        bool reverse;
        double theta, r;
        Point expected;
    };
    const Case cases[] = {
        {"domain end at angle 0", 0, 1, "linear", 0, 3, 0, false, 0, 3, {60, 30}},
        {"zero angle a quarter turn", std::numbers::pi / 2, 1, "linear", 0, 3, 0, false, 0, 3, {40, 10}},
        {"counter-clockwise is up", 0, 1, "linear", 0, 3, 0, false, 90, 3, {40, 10}},
        {"clockwise is down", 0, -1, "linear", 0, 3, 0, false, 90, 3, {40, 50}},
        {"negative radius opposite", 0, 1, "linear", 0, 3, 0, false, 0, -3, {20, 30}},
        {"linear NaN maps as 0", 0, 1, "linear", 0, 3, 5, false, 0, kNaN, {45, 30}},
        {"log zero at the inner edge", 0, 1, "log", 1, 100, 5, false, 0, 0, {45, 30}},
        {"log lo at the inner edge", 0, 1, "log", 1, 100, 5, false, 0, 1, {45, 30}},
        {"log decade halfway", 0, 1, "log", 1, 100, 0, false, 0, 10, {50, 30}},
        {"reversed lo outside", 0, 1, "linear", 0, 3, 5, true, 0, 0, {60, 30}},
        {"reversed hi inside", 0, 1, "linear", 0, 3, 5, true, 0, 3, {45, 30}},
        {"beyond the domain unclamped", 0, 1, "linear", 0, 3, 0, false, 0, 6, {80, 30}},
    };
    for (const Case& c : cases) {
        ProjectionRecord r = polar_record();
        r.theta_zero = c.theta_zero;
        r.direction = c.direction;
        r.radial_scale = c.scale;
        r.radial_lo = c.lo;
        r.radial_hi = c.hi;
        r.inner_radius = c.inner;
        r.radial_reverse = c.reverse;
        const Point p = polar_point_from_projection(r, c.theta, c.r);
        EXPECT_NEAR(p.x, c.expected.x, 1e-9) << c.name;
        EXPECT_NEAR(p.y, c.expected.y, 1e-9) << c.name;
    }
}

TEST(PolarPoint, NegativeRadiusIsHalfATurnOnInBothUnits) {
    ProjectionRecord r = polar_record();
    for (double theta : {0.0, 37.0, 200.0}) {
        EXPECT_LT(distance(polar_point_from_projection(r, theta, -2),
                           polar_point_from_projection(r, theta + 180, 2)),
                  1e-9);
    }
    r.angle_unit = "rad";
    EXPECT_LT(distance(polar_point_from_projection(r, 1, -2),
                       polar_point_from_projection(r, 1 + std::numbers::pi, 2)),
              1e-9);
}

TEST(RadarPoint, RangesPickedByIndexModuloCount) {
    ProjectionRecord r = polar_record();
    r.kind = "radar";
    r.theta_zero = std::numbers::pi / 2;
    r.direction = -1;
    r.inner_radius = 5;
    r.ranges = {{0, 10}, {0, 100}, {5, 6}, {0, 1}, {0, 1}};
    EXPECT_LT(distance(radar_point_from_projection(r, 2, 5), r.center), 1e-12); // lo at the centre
    EXPECT_LT(distance(radar_point_from_projection(r, 0, 10), {40, 10}), 1e-9);
    EXPECT_LT(distance(radar_point_from_projection(r, 5, 7), radar_point_from_projection(r, 0, 7)), 1e-9);
    // Below lo: the opposite side of the centre.
    EXPECT_GT(radar_point_from_projection(r, 0, -5).y, 30);
}

TEST(PolarVisibility, WrapsAnglesAndKeepsClosedRadialEnds) {
    struct Case {
        double t0, t1, theta, r;
        bool visible;
    };
    const Case cases[] = {
        {0, 360, -90, 1, true},   {0, 90, 90 + 5e-10, 1, true}, {0, 90, 90.01, 1, false},
        {0, 360, 10, -1, true},   {0, 90, 10, -1, false},       {180, 270, 10, -1, true},
        {0, 360, 10, 0, true},    {0, 360, 10, 3, true},        {0, 360, 10, 3.0000001, false},
        {0, 360, kInf, 1, false}, {0, 360, kNaN, 1, false},     {0, 360, 10, kNaN, false},
    };
    for (const Case& c : cases) {
        ProjectionRecord r = polar_record();
        r.theta_start = c.t0;
        r.theta_end = c.t1;
        EXPECT_EQ(polar_point_in_domain(r, c.theta, c.r), c.visible)
            << c.t0 << ".." << c.t1 << " " << c.theta << ", " << c.r;
    }
}

} // namespace
