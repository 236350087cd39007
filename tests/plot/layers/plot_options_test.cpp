/*
 * Tests how plot options are settled before drawing: font files become paths beside the document,
 * an axis object's arguments become options, the axis text colour is picked from several sources,
 * and the style of a plot part is merged from parent, stylesheet and overrides. The axis options
 * feed the colour choice through the key "__axis_text_color". Results are mostly compared as text.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/engine/interpreter.hpp"
#include "core/model/object.hpp"
#include "core/plot/layers/plot_options.hpp"
#include "core/plot/layers/prepared_layer.hpp"
#include "core/style/stylesheet_parser.hpp"
#include "core/values/value_json.hpp"

using namespace quivane::core;

// A text counts as a font file by its extension, in either case and with an optional "#2" index
// after it; other names stay as family names. The file is joined to the directory of the base path
// and tidied, so "../D.ttc" beside /docs/sub/a.qui becomes /docs/D.ttc. With an empty base it
// stays as written.
TEST(PlotOptions, FontPathsResolveBesideTheDocument) {
    struct Case {
        const char* name;
        Value family;
        std::string base;
        Value expected;
    };
    const Case cases[] = {
        {"plain family name", Value::text("Noto Sans"), "/docs/a.qui", Value::text("Noto Sans")},
        {"relative file", Value::text("fonts/A.ttf"), "/docs/a.qui", Value::text("/docs/fonts/A.ttf")},
        {"upper-case extension", Value::text("A.TTF"), "/docs/a.qui", Value::text("/docs/A.TTF")},
        {"collection index kept", Value::text("B.otc#2"), "/docs/a.qui", Value::text("/docs/B.otc#2")},
        {"absolute file", Value::text("/usr/share/C.otf"), "/docs/a.qui", Value::text("/usr/share/C.otf")},
        {"parent directory", Value::text("../D.ttc"), "/docs/sub/a.qui", Value::text("/docs/D.ttc")},
        {"no document path", Value::text("E.ttf"), "", Value::text("E.ttf")},
        {"raw flag kept", Value::text("F.ttf", true), "/d/a.qui", Value::text("/d/F.ttf", true)},
        {"list mixes both", Value::list({Value::text("Serif"), Value::text("G.otf")}), "/d/a.qui",
         Value::list({Value::text("Serif"), Value::text("/d/G.otf")})},
        {"a number stays", Value::number(3), "/d/a.qui", Value::number(3)},
    };
    for (const Case& c : cases) {
        const Value out = resolve_font_paths(c.family, c.base);
        EXPECT_EQ(value_to_text(out), value_to_text(c.expected)) << c.name;
        // The raw flag is compared separately from the text, and only for a text result; lists and
        // numbers skip this step.
        if (const TextValue* text = out.if_text())
            EXPECT_EQ(text->raw, c.expected.as_text().raw) << c.name;
    }
}

TEST(PlotOptions, AxisObjectOptionsResolveFontFiles) {
    Object axis;
    axis.kind = "axis";
    // The object's own file is the base for its fonts: axis_object_options gets no interpreter or
    // other path to resolve them against.
    axis.file = "/docs/plot.qui";
    axis.args = {{"font_family", Value::text("fonts/A.ttf")},
                 {"tick_font_family", Value::text("Serif")},
                 {"line_color", Value::text("#ff0000")}};
    const ArgMap args{{"x", Value::object(make_object_ref(axis))}};
    // The axis sets only line_color, yet the options also carry that colour as
    // "__axis_text_color", the key that wins in axis_text_color.
    const ArgMap options = axis_object_options(args, "x");
    EXPECT_EQ(value_to_text(options.at("font_family")), "/docs/fonts/A.ttf");
    EXPECT_EQ(value_to_text(options.at("tick_font_family")), "Serif");
    EXPECT_EQ(value_to_text(options.at("__axis_text_color")), "#ff0000");
}

TEST(PlotOptions, AxisTextColourOrder) {
    const Value red = Value::text("#ff0000"), green = Value::text("#00ff00"), blue = Value::text("#0000ff");
    struct Case {
        const char* name;
        ArgMap axis;
        ArgMap style;
        std::string expected;
    };
    // Each row removes the previous winner to show the next in line. In the fourth, the axis's own
    // "color" loses to the style's line colour.
    const Case cases[] = {
        {"axis object colour first",
         {{"__axis_text_color", red}, {"line_color", green}},
         {{"__css_text_color", blue}},
         "#ff0000"},
        {"then the plot's colour", {{"line_color", green}}, {{"__css_text_color", blue}}, "#0000ff"},
        {"then the axis line colour",
         {{"line_color", green}},
         {{"line_color", blue}, {"color", red}},
         "#00ff00"},
        {"then the style's line colour",
         {{"color", green}},
         {{"line_color", blue}, {"color", red}},
         "#0000ff"},
        {"then the style colour", {}, {{"color", red}}, "#ff0000"},
        {"nothing anywhere", {}, {}, "#222222"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_to_text(axis_text_color(c.axis, c.style)), c.expected) << c.name;
}

TEST(PlotOptions, PartStylePrecedence) {
    Interpreter interp;
    interp.current_file = "/doc.qui";
    // One rule is tied to the part's name and the other to the plot's class, so each can be seen
    // to miss when that name or class differs.
    auto rules = parse_stylesheet("plot::axis(x) { line_color: #ff0000; line_width: 2mm; }\n"
                                  "plot.dark::grid { line_color: #333333; }\n",
                                  "/doc.qss", Loc{1, 1, 0});
    ASSERT_TRUE(rules.ok());
    interp.style_rules = rules->rules;
    const ArgMap plot_args{{"class", Value::text("dark")},
                           {"__style_file", Value::text("/doc.qui")},
                           {"__depth", Value::number(1)}};
    // The depth and class clash with those in plot_args on purpose: the result keeps the parent's
    // depth 7 but takes the plot's class "dark".
    const ArgMap parent{
        {"__depth", Value::number(7)}, {"class", Value::text("old")}, {"color", Value::text("#111111")}};

    auto axis =
        resolve_plot_part_style(interp, plot_args, parent, "axis", "x", {{"line_width", Value::number(3)}});
    ASSERT_TRUE(axis.ok()) << axis.error().message;
    EXPECT_EQ(value_to_text(axis->at("line_color")), "#ff0000"); // the rule for the part
    EXPECT_EQ(value_to_text(axis->at("line_width")), "3");       // the override wins over the rule
    EXPECT_EQ(value_to_text(axis->at("__depth")), "7");          // the parent's bookkeeping key stays
    EXPECT_EQ(value_to_text(axis->at("class")), "dark");         // the plot's class replaces the parent's
    EXPECT_EQ(value_to_text(axis->at("__style_type")), "plot");
    EXPECT_EQ(value_to_text(axis->at("color")), "#111111");

    auto other_axis = resolve_plot_part_style(interp, plot_args, parent, "axis", "y", {});
    ASSERT_TRUE(other_axis.ok());
    EXPECT_EQ(other_axis->count("line_width"), 0u); // the rule names the x axis only

    auto grid = resolve_plot_part_style(interp, plot_args, parent, "grid", std::nullopt, {});
    ASSERT_TRUE(grid.ok());
    EXPECT_EQ(value_to_text(grid->at("line_color")), "#333333"); // class selectors see the plot's class
    // The counterpart of the grid above: without plot arguments there is no class, so the
    // plot.dark rule does not apply and no line colour appears.
    auto plain = resolve_plot_part_style(interp, {}, {}, "grid", std::nullopt, {});
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->count("line_color"), 0u);
}
