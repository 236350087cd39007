/*
 * Checks two pieces of line geometry: turning a line's arguments into an x and y displacement, and
 * finding the box around an elliptical arc. The cases sit in tables, so a new rule usually takes
 * one more row. The displacement tests build a Scene for the unit context that the resolver needs,
 * while the arc test passes plain numbers with its angles in radians.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "core/geometry/line_displacement.hpp"
#include "scene/scene_support.hpp"

namespace quivane::core::testing {
namespace {

// A bare angle counts as degrees, so 90 and 1.5707963267948966 rad give the same point. Results
// are in millimetres: 1 cm becomes 10 and 1 in becomes 25.4. The cosine of kPi / 2 is not exactly
// zero in floating point, hence the tolerance of 1e-12.
TEST(LineDisplacement, Directions) {
    Scene scene;
    struct Case {
        const char* name;
        ArgMap args;
        Point expected;
    };
    const Case cases[] = {
        {"length and 90 degrees", {{"length", num(10)}, {"angle", num(90)}}, {10 * std::cos(kPi / 2), 10}},
        {"radians",
         {{"length", num(10)}, {"angle", num(1.5707963267948966, "rad")}},
         {10 * std::cos(kPi / 2), 10}},
        {"deg unit", {{"length", num(2)}, {"angle", num(180, "deg")}}, {-2, 2 * std::sin(kPi)}},
        {"length alone points right", {{"length", num(10)}}, {10, 0}},
        {"zero length with angle", {{"length", num(0)}, {"angle", num(45)}}, {0, 0}},
        {"dx and dy", {{"dx", num(3)}, {"dy", num(-4)}}, {3, -4}},
        {"units", {{"dx", num(1, "cm")}, {"dy", num(1, "in")}}, {10, 25.4}},
    };
    for (const Case& c : cases) {
        auto d = resolve_line_displacement(unit_context(*scene.interp), c.args, Loc{});
        ASSERT_TRUE(d.ok()) << c.name << ": " << d.error().message;
        EXPECT_NEAR(d->x, c.expected.x, 1e-12) << c.name;
        EXPECT_NEAR(d->y, c.expected.y, 1e-12) << c.name;
    }
}

// A zero length has no direction of its own, so it is refused without an angle, although a
// non-zero length alone points right. With dx alone the error names the missing dy, but dy alone
// gets the general message, the same as no arguments.
TEST(LineDisplacement, Refusals) {
    Scene scene;
    struct Case {
        ArgMap args;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {{{"length", num(5)}, {"dx", num(1)}}, "E_ARG", "length/angle 与 dx/dy 互斥"},
        {{{"angle", num(30)}, {"dy", num(2)}}, "E_ARG", "length/angle 与 dx/dy 互斥"},
        {{{"angle", num(30)}}, "E_ARG", "缺少 length"},
        {{{"length", txt("abc")}}, "E_UNIT", "需要有限的物理长度"},
        {{{"length", num(-1)}}, "E_LAYOUT", "length 必须为非负有限长度"},
        {{{"length", num(1)}, {"angle", num(10, "px")}}, "E_UNIT", "angle 需要角度"},
        {{{"length", num(1)}, {"angle", txt("up")}}, "E_UNIT", "angle 需要角度"},
        {{{"length", num(1)}, {"angle", num(INFINITY)}}, "E_UNIT", "angle 必须为有限角度"},
        {{{"length", num(0)}}, "E_ANCHOR_DIRECTION", "零长度线需要显式 angle"},
        {{{"dx", num(1)}}, "E_ARG", "缺少 dy"},
        {{{"dx", num(0)}, {"dy", num(0)}}, "E_ANCHOR_DIRECTION", "零长度线使用 length=0 和显式 angle"},
        {{{"dy", num(1)}}, "E_ARG", "需要 dx/dy 或 length/angle"},
        {{}, "E_ARG", "需要 dx/dy 或 length/angle"},
    };
    for (const Case& c : cases) {
        // The location must come back unchanged in the error, so that a refusal points at the call
        // that caused it.
        auto d = resolve_line_displacement(unit_context(*scene.interp), c.args, Loc{7, 3, 40});
        ASSERT_FALSE(d.ok()) << c.message;
        EXPECT_EQ(d.error().code, c.code);
        EXPECT_EQ(d.error().message, c.message);
        EXPECT_EQ(d.error().loc, (Loc{7, 3, 40}));
    }
}

TEST(EllipticalArcBounds, CircleQuarterHalfAndFull) {
    struct Case {
        double start, sweep, rotation;
        Rect box;
    };
    // With centre (10, 10) and radius 10, angle 0 lies at (20, 10). A sweep of kPi / 2 ends at
    // (10, 20) and one of -kPi / 2 at (10, 0). Four full turns give the same box as one.
    const Case cases[] = {
        {0, kPi / 2, 0, {10, 10, 20, 20}},
        {0, 2 * kPi, 0, {0, 0, 20, 20}},
        {0, -kPi / 2, 0, {10, 0, 20, 10}},
        {kPi / 2, kPi / 2, 0, {0, 10, 10, 20}}, // ends exactly on an extreme angle
        {0, 8 * kPi, 0, {0, 0, 20, 20}},
    };
    for (const Case& c : cases) {
        Rect b = elliptical_arc_bounds({10, 10}, 10, 10, c.start, c.sweep, c.rotation);
        EXPECT_NEAR(b.x0, c.box.x0, 1e-9);
        EXPECT_NEAR(b.y0, c.box.y0, 1e-9);
        EXPECT_NEAR(b.x1, c.box.x1, 1e-9);
        EXPECT_NEAR(b.y1, c.box.y1, 1e-9);
    }
    // A rotated ellipse: a = 10, b = 5 turned by 90 degrees spans 5 across and 10 down from the centre.
    Rect turned = elliptical_arc_bounds({0, 0}, 10, 5, 0, 2 * kPi, kPi / 2);
    EXPECT_NEAR(turned.x0, -5, 1e-9);
    EXPECT_NEAR(turned.x1, 5, 1e-9);
    EXPECT_NEAR(turned.y0, -10, 1e-9);
    EXPECT_NEAR(turned.y1, 10, 1e-9);
}

} // namespace
} // namespace quivane::core::testing
