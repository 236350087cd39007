/*
 * Checks that a colour can be read as channels of a chosen space, printed as hex digits with
 * alpha, and folded out of a constructor call in a syntax tree. Most tests walk a table of rows
 * and print the row's own text when one fails. The trees are built by hand with small helpers
 * rather than parsed from source, so a test can give the folding code any argument shape directly.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/color/color.hpp"
#include "core/color/color_editor.hpp"
#include "core/parser/ast.hpp"

using namespace quivane::core;

namespace {

// A text that does not parse records a failure and yields a default Color, so the remaining rows
// still run and no empty result is dereferenced.
Color parsed(const char* text) {
    auto color = parse_color(text);
    EXPECT_TRUE(color.ok()) << text;
    return color.ok() ? *color : Color{};
}

TEST(ColorChannelsInSpace, Conversions) {
    struct Case {
        const char* color;
        const char* space;
        std::array<double, 3> expected;
        double tolerance;
    };
    // A tolerance of 0 asks for exact equality. Hue -90 wraps to 270, halfway between blue (240)
    // and magenta (300), so red is 127.5: channels are not rounded, even for "hex". An unknown
    // space name gives the 0 to 255 RGB channels.
    const Case cases[] = {
        {"hsv(-90 1 1)", "hsv", {270, 1, 1}, 0},
        {"hsv(-90 1 1)", "rgb", {127.5, 0, 255}, 0},
        {"#ff0000", "hsv", {0, 1, 1}, 0},
        {"#ff0000", "oklch", {0.62796, 0.25768, 29.2339}, 1e-4},
        {"#ffff00", "hsv", {60, 1, 1}, 0},
        {"#00ff00", "hsv", {120, 1, 1}, 0},
        {"#0000ff", "hsv", {240, 1, 1}, 0},
        {"#ff00ff", "hsv", {300, 1, 1}, 1e-12},
        {"#000000", "hsv", {0, 0, 0}, 0},
        {"#000000", "oklch", {0, 0, 0}, 0},
        {"#abc", "hex", {170, 187, 204}, 0},
        {"rgb(1.5 2 3)", "hex", {1.5, 2, 3}, 1e-12},
        {"oklch(0.7 0.4 30)", "oklch", {0.7, 0.4, 30}, 0},
        {"#808080", "unknown", {128, 128, 128}, 1e-12},
    };
    for (const auto& c : cases) {
        auto got = color_channels_in_space(parsed(c.color), c.space);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], c.expected[i], c.tolerance) << c.color << " in " << c.space;
    }
    // White in OKLCH: lightness just under 1, chroma tiny, hue near 90 (the coefficients do not cancel).
    auto white = color_channels_in_space(parsed("#ffffff"), "oklch");
    EXPECT_NEAR(white[0], 1.0, 1e-6);
    EXPECT_LT(white[1], 1e-7);
    EXPECT_NEAR(white[2], 89.9, 1.0);
    // Channels that differ by less than 1e-12: hue 0 but the saturation still delta / max.
    auto close = make_color("rgb", 100, 100, 100 + 1e-11, 1);
    // 1e-11 on the 0 to 255 scale is about 4e-14 on the 0 to 1 scale, which is under the
    // threshold. Blue is the largest channel, so without the cut-off the hue would be 240.
    ASSERT_TRUE(close.ok());
    auto hsv = color_channels_in_space(*close, "hsv");
    EXPECT_EQ(hsv[0], 0.0);
    EXPECT_GT(hsv[1], 0.0);
}

TEST(FormatColorHexAlpha, Digits) {
    struct Case {
        const char* color;
        const char* text;
    };
    // An opaque colour has no alpha digits. Alpha 0.5 is 127.5 of 255 and rounds to 128, hex 80;
    // 0.999 rounds up to ff, but the digits are still written because the colour is not fully
    // opaque.
    const Case cases[] = {
        {"#ff8000", "#ff8000"},
        {"rgb(255 0 0 / 0.5)", "#ff000080"},
        {"rgb(255 0 0 / 0.999)", "#ff0000ff"},
        {"rgb(0 0 0 / 0)", "#00000000"},
        {"hsv(120 1 0.5)", "#008000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_color_hex_alpha(parsed(c.color)), c.text) << c.color;
}

// Syntax-tree builders.
Expr num(double v, std::string unit = {}) {
    return Expr{expr::Number{v, std::move(unit)}, Loc{}};
}
// Takes the operand by value and moves it into the node, so calls nest: two of them around
// num(255) make -(-255).
Expr unary(const char* op, Expr operand) {
    return Expr{expr::Unary{op, Box<Expr>(std::move(operand))}, Loc{}};
}
Expr ref(const char* name) {
    return Expr{expr::Ref{{name}}, Loc{}};
}
// An argument without a name is positional.
CallArg pos(Expr e) {
    return CallArg{std::nullopt, std::move(e)};
}
CallArg named(const char* name, Expr e) {
    return CallArg{std::string(name), std::move(e)};
}
Expr call(NamePath path, std::vector<CallArg> args) {
    return Expr{expr::Call{std::move(path), std::move(args)}, Loc{}};
}
// Shorthand for a path of one part; dotted names such as color.rgb use the overload above.
Expr call(const char* name, std::vector<CallArg> args) {
    return call(NamePath{name}, std::move(args));
}

// The word "nothing" stands for a call that was not folded, so refusals and colours share one
// table.
std::string folded_text(const Expr& e) {
    auto color = color_from_constructor_call(e);
    return color ? format_color(*color) : "nothing";
}

TEST(ColorFromConstructorCall, Recognised) {
    struct Case {
        const char* what;
        Expr expr;
        const char* text;
    };
    std::vector<Case> cases;
    cases.push_back({"rgb(255, 0, 0)", call("rgb", {pos(num(255)), pos(num(0)), pos(num(0))}), "#ff0000"});
    cases.push_back({"rgb(r=255, g=0, b=0, alpha=0.5)",
                     call("rgb", {named("r", num(255)), named("g", num(0)), named("b", num(0)),
                                  named("alpha", num(0.5))}),
                     "rgba(255,0,0,0.5)"});
    cases.push_back(
        {"rgb(0, 0, b=255)", call("rgb", {pos(num(0)), pos(num(0)), named("b", num(255))}), "#0000ff"});
    // Signs fold recursively, so a double minus gives 255 back.
    cases.push_back({"rgb(-(-255), 0, 0)",
                     call("rgb", {pos(unary("-", unary("-", num(255)))), pos(num(0)), pos(num(0))}),
                     "#ff0000"});
    // -30 degrees wraps to 330, halfway from magenta to red, so blue is 127.5 and prints as 80.
    cases.push_back({"hsv(-30deg, 1, 1)",
                     call("hsv", {pos(unary("-", num(30, "deg"))), pos(num(1)), pos(num(1))}), "#ff0080"});
    cases.push_back({"hsv(s=1, v=1, h=120)",
                     call("hsv", {named("s", num(1)), named("v", num(1)), named("h", num(120))}), "#00ff00"});
    // The rows from here on must be refused. Alpha is accepted by name only, so a fourth
    // positional value does not fold.
    cases.push_back({"rgb(255, 0, 0, 0.5)",
                     call("rgb", {pos(num(255)), pos(num(0)), pos(num(0)), pos(num(0.5))}), "nothing"});
    cases.push_back(
        {"hsv(h=30, 0.5, 0.5)", call("hsv", {named("h", num(30)), pos(num(0.5)), pos(num(0.5))}), "nothing"});
    cases.push_back({"rgb(255, 0)", call("rgb", {pos(num(255)), pos(num(0))}), "nothing"});
    // The first positional value already fills r, so naming it again is a duplicate.
    cases.push_back({"rgb(255, 0, 0, r=1)",
                     call("rgb", {pos(num(255)), pos(num(0)), pos(num(0)), named("r", num(1))}), "nothing"});
    // An angle unit is refused on lightness; the rad case further down shows it accepted on the
    // hue.
    cases.push_back({"oklch(0.5deg, 0.1, 20)",
                     call("oklch", {pos(num(0.5, "deg")), pos(num(0.1)), pos(num(20))}), "nothing"});
    cases.push_back(
        {"rgb(255mm, 0, 0)", call("rgb", {pos(num(255, "mm")), pos(num(0)), pos(num(0))}), "nothing"});
    cases.push_back(
        {"hsv(30mm, 1, 1)", call("hsv", {pos(num(30, "mm")), pos(num(1)), pos(num(1))}), "nothing"});
    // A name has no value in the tree alone, so the call cannot be folded.
    cases.push_back({"rgb(x, 0, 0)", call("rgb", {pos(ref("x")), pos(num(0)), pos(num(0))}), "nothing"});
    cases.push_back(
        {"rgb(not 1, 0, 0)", call("rgb", {pos(unary("not", num(1))), pos(num(0)), pos(num(0))}), "nothing"});
    // An out-of-range channel is refused, not clamped to 255.
    cases.push_back({"rgb(300, 0, 0)", call("rgb", {pos(num(300)), pos(num(0)), pos(num(0))}), "nothing"});
    cases.push_back({"rgb()", call("rgb", {}), "nothing"});
    cases.push_back({"RGB(1, 2, 3)", call("RGB", {pos(num(1)), pos(num(2)), pos(num(3))}), "nothing"});
    // The whole path must match, not just its last part.
    cases.push_back({"color.rgb(1, 2, 3)",
                     call(NamePath{"color", "rgb"}, {pos(num(1)), pos(num(2)), pos(num(3))}), "nothing"});
    cases.push_back(
        {"rgb(1, 2, 3, alpha=1, alpha=1)",
         call("rgb", {pos(num(1)), pos(num(2)), pos(num(3)), named("alpha", num(1)), named("alpha", num(1))}),
         "nothing"});
    cases.push_back({"rgb(1, 2, 3, red=1)",
                     call("rgb", {pos(num(1)), pos(num(2)), pos(num(3)), named("red", num(1))}), "nothing"});
    cases.push_back(
        {"rgb(1, 2, h=3)", call("rgb", {pos(num(1)), pos(num(2)), named("h", num(3))}), "nothing"});
    cases.push_back({"num", num(1), "nothing"});
    for (const auto& c : cases)
        EXPECT_EQ(folded_text(c.expr), c.text) << c.what;

    // The stored channel itself holds the wrapped hue, not only the printed text.
    auto hsv =
        color_from_constructor_call(call("hsv", {pos(unary("-", num(30, "deg"))), pos(num(1)), pos(num(1))}));
    ASSERT_TRUE(hsv.has_value());
    EXPECT_EQ(hsv->channels[0], 330.0);
    // Radians are stored as degrees: 1 rad is 180 / pi.
    auto oklch =
        color_from_constructor_call(call("oklch", {pos(num(0.5)), pos(num(0.1)), pos(num(1, "rad"))}));
    ASSERT_TRUE(oklch.has_value());
    EXPECT_EQ(oklch->channels[2], 57.29577951308232);
}

TEST(FoldSignedNumber, Units) {
    // An empty optional never equals a number, so these comparisons also fail when nothing was
    // folded. Angles come back in degrees, and a length unit gives no value, with or without a
    // sign.
    EXPECT_EQ(fold_signed_number(num(2)), 2.0);
    EXPECT_EQ(fold_signed_number(num(2, "deg")), 2.0);
    EXPECT_EQ(fold_signed_number(num(1, "rad")), 57.29577951308232);
    EXPECT_EQ(fold_signed_number(unary("-", num(1, "rad"))), -57.29577951308232);
    EXPECT_FALSE(fold_signed_number(num(2, "mm")).has_value());
    EXPECT_FALSE(fold_signed_number(unary("-", num(2, "pt"))).has_value());
    EXPECT_FALSE(fold_signed_number(unary("not", num(2))).has_value());
    EXPECT_FALSE(fold_signed_number(ref("x")).has_value());
}

} // namespace
