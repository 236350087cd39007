/*
 * Checks how style arguments become the stroke part of a node, and how a ready path becomes a node
 * with a plain stroke. The flag passed to build_stroke_style chooses between the line_ and border_
 * argument names, and the width passed in scales the named dash patterns. Lengths come out in
 * millimetres, so bare dash numbers, which count as points, are expected multiplied by kPt.
 */
#include <gtest/gtest.h>

#include "core/scene/stroke_style.hpp"
#include "scene/scene_support.hpp"

namespace quivane::core::testing {
namespace {

using json = nlohmann::json;
constexpr double kPt = 25.4 / 72;

// The style must contain "dash", even if empty, because reading a missing key from a const json
// object is undefined.
std::vector<double> dash_of(const json& style) {
    std::vector<double> out;
    for (const json& d : style["dash"])
        out.push_back(d.get<double>());
    return out;
}

TEST(StrokeStyle, DashPatterns) {
    struct Case {
        const char* name;
        ArgMap args;
        bool line;
        double width;
        std::vector<double> dash;
    };
    // Named patterns scale with the width: dashed is 4 and 2 widths, dotted is 0.01 and 1.5. Round
    // and square caps add half a width at both ends of a dash, so dash_dot takes one width off the
    // dash and adds it to the gaps. At width 2 with square caps the dash is 8 - 2 = 6, the gaps
    // are 3 + 2 = 5 and the dot shrinks to 0.02, which its caps fill out.
    const Case cases[] = {
        {"dashed border of 1pt", {{"border_style", txt("dashed")}}, false, kPt, {4 * kPt, 2 * kPt}},
        {"dotted", {{"line_style", txt("dotted")}}, true, 2, {0.02, 3}},
        {"dash_dot: a square dot under the butt cap",
         {{"line_style", txt("dash_dot")}},
         true,
         1,
         {4, 1.5, 1, 1.5}},
        {"dash_dot: a round dot under the round cap, the dash shortened by its caps",
         {{"line_style", txt("dash_dot")}, {"line_cap", txt("round")}},
         true,
         1,
         {3, 2.5, 0.01, 2.5}},
        {"dash_dot: the square cap as the round one",
         {{"line_style", txt("dash_dot")}, {"line_cap", txt("square")}},
         true,
         2,
         {6, 5, 0.02, 5}},
        {"bare dash numbers are points", {{"line_dash", pair(2, 1)}}, true, 1, {2 * kPt, kPt}},
        {"mm dash item", {{"line_dash", pair(num(2, "mm"), num(1))}}, true, 1, {2, kPt}},
        {"empty dash beats the style",
         {{"line_dash", Value::list()}, {"line_style", txt("dashed")}},
         true,
         1,
         {}},
        {"text items are dropped", {{"line_dash", pair(txt("a"), txt("b"))}}, true, 1, {}},
        {"double has no dash", {{"border_style", txt("double")}}, false, 1, {}},
        {"other prefix is ignored", {{"border_style", txt("dashed")}}, true, 1, {}},
    };
    for (const Case& c : cases) {
        json style = build_stroke_style(c.args, c.line, 96, c.width);
        std::vector<double> got = dash_of(style);
        // The sizes must match before the loop, which indexes both lists by the length of the
        // first.
        ASSERT_EQ(got.size(), c.dash.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.dash[i], 1e-12) << c.name;
    }
}

TEST(StrokeStyle, DefaultsAndOverrides) {
    json plain = build_stroke_style({}, true, 96, 0.3);
    EXPECT_EQ(plain,
              json::parse(R"({"cap":"butt","color":"#000000","compound":"single","dash":[],"dashOffset":0.0,
        "join":"miter","miterLimit":4.0,"opacity":1.0,"width":0.3})"));

    json none = build_stroke_style({{"line_style", txt("none")}}, true, 96, 1);
    EXPECT_EQ(none["width"], 0.0);
    EXPECT_EQ(none["color"], "#000000"); // the default looks at the caller's width

    // A border of width 0 has no default colour, while a line of width 0.3 gets black.
    EXPECT_EQ(build_stroke_style({}, false, 96, 0)["color"], "none");

    json dbl = build_stroke_style({{"border_style", txt("double")}}, false, 96, 1);
    EXPECT_EQ(dbl["compound"], "double");
    EXPECT_EQ(build_stroke_style({{"border_style", txt("triple")}}, false, 96, 1)["compound"], "triple");

    // The round cap is what makes a dot out of the very short dash of this pattern. A cap given by
    // the caller still wins.
    EXPECT_EQ(build_stroke_style({{"line_style", txt("dotted")}}, true, 96, 1)["cap"], "round");
    EXPECT_EQ(
        build_stroke_style({{"line_style", txt("dotted")}, {"line_cap", txt("square")}}, true, 96, 1)["cap"],
        "square");

    // The bare dash offset of 3 is in points and becomes about 1.06 mm. The miter limit is a
    // ratio, so its unit is dropped and 7 mm is stored as 7.
    json custom = build_stroke_style({{"border_color", txt("#ff0000")},
                                      {"border_dash_offset", num(3)},
                                      {"border_join", txt("round")},
                                      {"border_miter_limit", num(7, "mm")},
                                      {"border_opacity", num(0.25)}},
                                     false, 96, 1);
    EXPECT_EQ(custom["color"], "#ff0000");
    EXPECT_NEAR(custom["dashOffset"].get<double>(), 3 * kPt, 1e-12);
    EXPECT_EQ(custom["join"], "round");
    EXPECT_EQ(custom["miterLimit"], 7.0);
    EXPECT_EQ(custom["opacity"], 0.25);
}

TEST(PathNode, BoxDataAndPlainStroke) {
    VectorPath path;
    path.move_to({5, 5});
    path.line_to({15, 10});
    // The box is measured as 10 by 5, but the path text keeps its original coordinates, unlike the
    // shape nodes, which shift theirs to 0,0.
    json node = build_path_node(path, "none", "#000000", 0.5);
    EXPECT_EQ(node["kind"], "path");
    EXPECT_EQ(node["width"], 10.0);
    EXPECT_EQ(node["height"], 5.0);
    EXPECT_EQ(node["d"], "M5,5 L15,10");
    EXPECT_EQ(node["fillRule"], "nonzero");
    // Comparing the printed text also fixes the number types: the offset 0 and the limit 4 are
    // integers here, where build_stroke_style gives doubles. This stroke has no compound or
    // opacity field.
    EXPECT_EQ(
        node["strokeStyle"].dump(),
        R"({"cap":"butt","color":"#000000","dash":[],"dashOffset":0,"join":"miter","miterLimit":4,"width":0.5})");
    EXPECT_EQ(node["x"], 0.0);
    EXPECT_EQ(node["id"], "");

    VectorPath curve;
    curve.move_to({0, 0});
    curve.quad_to({5, 10}, {10, 0});
    // The curve's highest point is half the control point's 10, so the box is measured on the
    // curve itself.
    EXPECT_DOUBLE_EQ(build_path_node(curve, "none", "none", 0)["height"].get<double>(), 5);

    // A path without elements has no extent to measure and must give a size of 0.
    json empty = build_path_node({}, "none", "none", 0);
    EXPECT_EQ(empty["width"], 0.0);
    EXPECT_EQ(empty["d"], "");
}

} // namespace
} // namespace quivane::core::testing
