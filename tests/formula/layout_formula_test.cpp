#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/engine/api_catalog.hpp"
#include "core/fonts/font_files.hpp"
#include "core/fonts/shaping.hpp"
#include "core/formula/glyph_path_builder.hpp"
#include "core/formula/layout_formula.hpp"

namespace {

using nlohmann::json;
using namespace quivane::core;

struct Laid {
    Result<json> node;
    std::vector<Diagnostic> warnings;
};

Laid lay_out(json args) {
    FontContext fonts(false);
    std::vector<Diagnostic> warnings;
    auto node = layout_formula(args, fonts, warnings, "doc.qui", Loc{3, 4, 0});
    return Laid{std::move(node), std::move(warnings)};
}

std::string message_of(json args) {
    Laid run = lay_out(std::move(args));
    return run.node.ok() ? "" : run.node.error().code + ": " + run.node.error().message;
}

TEST(LayoutFormula, ChecksInOrder) {
    struct Case {
        json args;
        std::string message;
    };
    const std::string blank = "E_FORMULA: 公式不能为空且最多 4000 个字符";
    const std::string forbidden = "E_FORMULA: 公式包含不允许的命令";
    const Case cases[] = {
        {{{"content", "  "}}, blank},
        {{{"content", ""}}, blank},
        {{{"content", std::string(4000, 'x')}}, ""},
        {{{"content", std::string(4001, 'x')}}, blank},
        {{{"content", "x"}, {"style", "Display"}}, "E_FORMULA: 公式 style 须为 inline 或 display"},
        {{{"content", "x"}, {"style", 5}}, ""},
        {{{"content", "x"}, {"font_size", 0}}, "E_FORMULA: 公式字号须为正数"},
        {{{"content", "x"}, {"font_size", "12pt"}}, ""},
        {{{"content", "\\newcommand{\\a}{1}"}}, forbidden},
        {{{"content", "\\let\\a\\b"}}, forbidden},
        {{{"content", "\\def\\x{1}"}}, forbidden},
        {{{"content", "\\expandafter\\def\\noexpand\\x{1}"}}, forbidden}, // the primitives define nothing
        {{{"content", "\\expandafter\\sqrt\\noexpand x"}}, ""},
        {{{"content", "\\url{x}"}}, forbidden},
        {{{"content", "\\left( x \\right)"}}, ""},
        {{{"content", "\\letter"}},
         "E_FORMULA: TeX公式解析失败：Undefined control sequence: \\letter at position 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(message_of(c.args), c.message) << c.args.dump();
}

TEST(LayoutFormula, UnsafeCommandsFailQuickly) {
    for (const char* source :
         {"x^^2", "\\gdef\\a{\\a\\a}\\a", "\\htmlClass{x}{y}", "\\includegraphics{a.png}"}) {
        std::string message = message_of({{"content", source}});
        EXPECT_TRUE(message.starts_with("E_FORMULA: ")) << source;
        EXPECT_NE(message.find("公式解析失败："), std::string::npos) << source;
    }
}

TEST(LayoutFormula, SuperscriptBecomesTwoFilledPaths) {
    Laid run = lay_out({{"content", "x^2"}});
    ASSERT_TRUE(run.node.ok());
    const json& node = run.node.value();
    EXPECT_EQ(node["kind"], "formula");
    EXPECT_EQ(node["source"], "x^2");
    EXPECT_EQ(node["mathFont"], kBuiltInMathFont);
    ASSERT_EQ(node["items"].size(), 2u);
    for (const json& item : node["items"]) {
        EXPECT_EQ(item["kind"], "path");
        EXPECT_EQ(item["fill"], "#000000");
        // The outline is kept by reference and drawn again as path data when written.
        EXPECT_FALSE(item.contains("d"));
        const std::string d = glyph_outline_path_data(item.at(kGlyphOutline));
        EXPECT_TRUE(d.starts_with('M') && d.ends_with('Z')) << d;
        EXPECT_EQ(d.find('e'), std::string::npos); // no exponent notation
    }
    // The superscript is smaller and raised: its outline is another glyph's at another scale and place.
    EXPECT_NE(glyph_outline_path_data(node["items"][0].at(kGlyphOutline)),
              glyph_outline_path_data(node["items"][1].at(kGlyphOutline)));
    const double fs = 3.5277777777777777;
    EXPECT_NEAR(node["height"].get<double>(), 0.8141 * fs, 0.01 * fs);
    EXPECT_NEAR(node["ascent"].get<double>(), node["height"].get<double>(), 1e-9);
}

TEST(LayoutFormula, FractionBarIsARuleInTheColour) {
    Laid run = lay_out({{"content", "\\frac{a}{b}"}, {"color", "#ff0000"}, {"font_size", 10}});
    ASSERT_TRUE(run.node.ok());
    int rules = 0;
    for (const json& item : run.node.value()["items"]) {
        if (item["kind"] == "rule") {
            ++rules;
            EXPECT_EQ(item["color"], "#ff0000");
            EXPECT_EQ(item["dashed"], false);
            const double ascent = run.node.value()["ascent"];
            // A solid rule is given by its top edge: axis height 0.25 em, thickness 0.04 em.
            EXPECT_NEAR(item["y"].get<double>(), ascent - 2.5 - 0.2, 1e-9);
            EXPECT_NEAR(item["height"].get<double>(), 0.4, 1e-9);
        } else {
            EXPECT_EQ(item["fill"], "#ff0000");
        }
    }
    EXPECT_EQ(rules, 1);
}

TEST(LayoutFormula, EnvironmentsArrowsAndStrikesBecomeItems) {
    // A dashed rule is stroked along its centre line; strikes are unfilled paths of the formula's stroke
    // width; arrows are filled paths.
    struct Case {
        const char* source;
        int dashed_rules, strokes, filled_paths_at_least;
    };
    const Case cases[] = {
        {"\\begin{array}{c}a\\\\\\hdashline b\\end{array}", 1, 0, 2},
        {"\\cancel{x}", 0, 1, 1},
        {"\\xcancel{x}", 0, 2, 1},
        {"\\boxed{x}", 0, 1, 1},
        {"\\xrightarrow{abc}", 0, 0, 4},
        {"\\ce{A <=> B}", 0, 0, 4},
        {"\\pu{123 kJ/mol}", 0, 0, 9},
    };
    const double fs = 5;
    for (const Case& c : cases) {
        Laid run = lay_out({{"content", c.source}, {"font_size", fs}, {"color", "#0000ff"}});
        ASSERT_TRUE(run.node.ok()) << c.source << ": " << run.node.error().message;
        int dashed = 0, strokes = 0, filled = 0;
        for (const json& item : run.node.value()["items"]) {
            if (item["kind"] == "rule" && item.value("dashed", false)) {
                ++dashed;
                EXPECT_NEAR(item["height"].get<double>(), 0.04 * fs, 1e-9) << c.source;
            }
            if (item["kind"] != "path")
                continue;
            if (item["fill"] == "none") {
                ++strokes;
                EXPECT_EQ(item["stroke"], "#0000ff") << c.source;
                EXPECT_NEAR(item["strokeWidth"].get<double>(), 0.04 * fs, 1e-12) << c.source;
            } else {
                ++filled;
                EXPECT_EQ(item["fill"], "#0000ff") << c.source;
            }
        }
        EXPECT_EQ(dashed, c.dashed_rules) << c.source;
        EXPECT_EQ(strokes, c.strokes) << c.source;
        EXPECT_GE(filled, c.filled_paths_at_least) << c.source;
    }
    EXPECT_EQ(message_of({{"content", "\\ce{"}}), "E_FORMULA: TeX公式解析失败：Missing '}' at end of input");
    EXPECT_EQ(message_of({{"content", "\\begin{pmatrix}1"}}),
              "E_FORMULA: TeX公式解析失败：Missing \\end{pmatrix} at end of input");
}

TEST(LayoutFormula, FilledRectangleIsARuleWithoutDashedKey) {
    Laid run =
        lay_out({{"content", "\\rule{1em}{0.5em}"}, {"font_size", 10}, {"color", "rgba(0, 0, 255, 0.5)"}});
    ASSERT_TRUE(run.node.ok());
    const json& item = run.node.value()["items"][0];
    EXPECT_EQ(item, (json{{"kind", "rule"},
                          {"x", 0.0},
                          {"y", 0.0},
                          {"width", 10.0},
                          {"height", 5.0},
                          {"color", "#0000ff"},
                          {"opacity", 0.5}}));
}

TEST(LayoutFormula, DisplayFlagOverridesStyle) {
    auto height = [](json args) { return lay_out(std::move(args)).node.value()["height"].get<double>(); };
    const double text = height({{"content", "\\sum_i x"}});
    const double display = height({{"content", "\\sum_i x"}, {"style", "display"}});
    EXPECT_GT(display, text);
    EXPECT_EQ(height({{"content", "\\sum_i x"}, {"style", "inline"}, {"display", true}}), display);
    EXPECT_EQ(height({{"content", "\\sum_i x"}, {"style", "display"}, {"display", false}}), text);
}

TEST(LayoutFormula, LegacyMathFontWarnsAndKeepsTheBuiltInSet) {
    Laid run = lay_out({{"content", "x"}, {"math_font", "mathjax-tex"}});
    ASSERT_TRUE(run.node.ok());
    ASSERT_EQ(run.warnings.size(), 1u);
    EXPECT_EQ(run.warnings[0].code, "W_FONT");
    EXPECT_EQ(run.warnings[0].message, "公式字体 mathjax-tex 映射到 ruvur-eduva");
    EXPECT_EQ(run.node.value()["mathFont"], "ruvur-eduva");
    EXPECT_TRUE(lay_out({{"content", "x"}, {"math_font", "ruvur-eduva"}}).warnings.empty());
}

TEST(LayoutFormula, BuiltInMathFontIsTheCatalogDefault) {
    const json& catalog = api_catalog();
    bool found = false;
    for (const json& entry : catalog["api"]) {
        if (entry["name"] != "formula")
            continue;
        for (const json& parameter : entry["parameters"]) {
            if (parameter["name"] == "math_font") {
                EXPECT_EQ(parameter["default"], kBuiltInMathFont);
                found = true;
            }
        }
    }
    EXPECT_TRUE(found);
}

TEST(LayoutFormula, UncoveredCharactersBecomeBoxesWithOneWarning) {
    Laid run = lay_out({{"content", "\\text{速度速}"}});
    ASSERT_TRUE(run.node.ok());
    int boxes = 0;
    for (const json& item : run.node.value()["items"])
        boxes += item["kind"] == "box";
    EXPECT_EQ(boxes, 3);
    ASSERT_EQ(run.warnings.size(), 1u);
    EXPECT_EQ(run.warnings[0].message, "公式缺少字形 U+5EA6 U+901F，使用矢量方框替代");
}

TEST(LayoutFormula, CharactersTheMathFontsLackComeFromTheFamily) {
    const std::string path = std::string(QUIVANE_FIXTURES) + "/fonts/DejaVuSans.ttf";
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    FontContext fonts(false);
    register_font_bytes(fonts, path, bytes.str());
    std::vector<Diagnostic> warnings;
    auto node = layout_formula({{"content", "\\text{\u20ac}"}, {"font_family", path}, {"font_size", 10}},
                               fonts, warnings, "doc.qui", Loc{1, 1, 0});
    ASSERT_TRUE(node.ok());
    ASSERT_EQ(node.value()["items"].size(), 1u);
    const json& glyph = node.value()["items"][0];
    EXPECT_EQ(glyph["kind"], "glyph");
    EXPECT_EQ(glyph["content"], "\u20ac");
    EXPECT_EQ(glyph["fontSystemFamily"], "DejaVu Sans");
    EXPECT_TRUE(glyph["fontFamily"].get<std::string>().starts_with("QuiVane_"));
    EXPECT_DOUBLE_EQ(glyph["fontSize"].get<double>(), 10);
    EXPECT_GT(glyph["width"].get<double>(), 3);
    EXPECT_DOUBLE_EQ(glyph["baseline"].get<double>(), node.value()["ascent"].get<double>());
    EXPECT_TRUE(warnings.empty());
}

// Formula layout with the DejaVu Sans fixture as the text font.
struct FixtureFormula {
    std::string path = std::string(QUIVANE_FIXTURES) + "/fonts/DejaVuSans.ttf";
    FontContext fonts{false};
    std::vector<Diagnostic> warnings;
    FixtureFormula() {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        register_font_bytes(fonts, path, bytes.str());
    }
    json run(const std::string& source) {
        auto node = layout_formula({{"content", source}, {"font_family", path}, {"font_size", 10}}, fonts,
                                   warnings, "doc.qui", Loc{1, 1, 0});
        EXPECT_TRUE(node.ok()) << source;
        return node.ok() ? node.value() : json::object();
    }
    std::vector<json> of_kind(const json& node, const std::string& kind) {
        std::vector<json> out;
        for (const json& item : node["items"])
            if (item["kind"] == kind)
                out.push_back(item);
        return out;
    }
};

TEST(LayoutFormula, TextTheMathFontsLackIsShapedAsText) {
    FixtureFormula formula;
    const std::string shalom = "\u05E9\u05DC\u05D5\u05DD";
    struct Row {
        std::string text;
        std::vector<std::string> runs; // left to right
        std::vector<bool> rtl;
    };
    const std::string mir = "\u043C\u0438\u0440";
    // Each piece of \text is one shaped run per face and direction, in visual order; letters the math
    // fonts have (C, a, f) stay with the rest of their word, and the space between two words that leave
    // the math fonts goes with them.
    const Row rows[] = {
        {"\u041F\u0440\u0438\u0432\u0435\u0442 " + mir,
         {"\u041F\u0440\u0438\u0432\u0435\u0442 " + mir},
         {false}},
        {"Caf\u00e9 \u00fcber", {"Caf\u00e9 \u00fcber"}, {false}},
        {shalom + " " + mir, {mir, shalom + " "}, {false, true}},
        {mir + " " + shalom, {mir + " ", shalom}, {false, true}},
    };
    for (const Row& row : rows) {
        json node = formula.run("x = \\text{" + row.text + "}");
        std::vector<json> glyphs = formula.of_kind(node, "glyph");
        ASSERT_EQ(glyphs.size(), row.runs.size()) << row.text;
        double pen = glyphs[0]["x"];
        for (std::size_t k = 0; k < glyphs.size(); ++k) {
            const json& glyph = glyphs[k];
            EXPECT_EQ(glyph["content"], row.runs[k]) << row.text;
            EXPECT_EQ(glyph.value("direction", "") == "rtl", row.rtl[k]) << row.text;
            EXPECT_EQ(glyph["fontSystemFamily"], "DejaVu Sans");
            // The advance is the run's shaped advance, and the next run starts where it ends.
            const FontRecord& record = formula.fonts.fonts.at(glyph["fontFamily"].get<std::string>());
            const double shaped = shape_text_run(record, row.runs[k], glyph["fontSize"].get<double>()).width;
            EXPECT_NEAR(glyph["width"].get<double>(), shaped, 1e-9) << row.text;
            EXPECT_NEAR(glyph["x"].get<double>(), pen, 1e-9) << row.text;
            pen += shaped;
        }
        // The text ends the formula: the node is as wide as the pen went.
        EXPECT_NEAR(node["width"].get<double>(), pen, 1e-9) << row.text;
        // "x" and "=" stay outlines of the math fonts.
        EXPECT_EQ(formula.of_kind(node, "path").size(), 2u) << row.text;
    }
    EXPECT_TRUE(formula.warnings.empty());
    // Text the math fonts show whole keeps their glyphs.
    json plain = formula.run("\\text{if}");
    EXPECT_TRUE(formula.of_kind(plain, "glyph").empty());
    EXPECT_EQ(formula.of_kind(plain, "path").size(), 2u);
    // Only the words the math fonts lack leave them: the Latin words around keep the math glyphs.
    for (const std::string& text :
         {std::string("abc \u041F\u0440\u0438\u0432\u0435\u0442 def"), "abc " + shalom + ", def"}) {
        json mixed = formula.run("\\text{" + text + "}");
        std::vector<json> glyphs = formula.of_kind(mixed, "glyph");
        ASSERT_EQ(glyphs.size(), 1u) << text;
        EXPECT_EQ(glyphs[0]["content"].get<std::string>().find_first_of("abcdef, "), std::string::npos)
            << text;
        // a, b, c, the spaces and d, e, f (and the comma) stay outlines of the math fonts.
        std::vector<json> paths = formula.of_kind(mixed, "path");
        EXPECT_EQ(paths.size(), text.find(',') == std::string::npos ? 8u : 9u) << text;
        // The piece sits after "c " and before the words after it.
        const double piece_x = glyphs[0]["x"].get<double>();
        const double piece_end = piece_x + glyphs[0]["width"].get<double>();
        for (std::size_t k = 0; k < paths.size(); ++k) {
            const double x = paths[k][std::string(kGlyphOutline)][3].get<double>();
            if (k < 4)
                EXPECT_LT(x, piece_x) << text << " path " << k;
            else
                EXPECT_GE(x, piece_end - 1e-9) << text << " path " << k;
        }
    }
}

TEST(LayoutFormula, GlyphOutlineReferenceDrawsTheGlyphOrNothing) {
    const json x = lay_out({{"content", "x"}, {"font_size", 10}}).node.value()["items"][0].at(kGlyphOutline);
    ASSERT_EQ(x.size(), 5u);
    // The reference is the builder's arguments: drawing the glyph at another place moves every point.
    json moved = x;
    moved[3] = x[3].get<double>() + 1;
    const std::string d = glyph_outline_path_data(x), d_moved = glyph_outline_path_data(moved);
    ASSERT_FALSE(d.empty());
    ASSERT_EQ(d.find_first_not_of("MLQCZ0123456789. -"), std::string::npos) << d;
    const double first_x = std::stod(d.substr(1)), moved_x = std::stod(d_moved.substr(1));
    EXPECT_NEAR(moved_x - first_x, 1, 1e-12);
    // References to no glyph of the built-in faces draw nothing.
    for (const json& bad :
         {json::array({"No-Such-Face", x[1], 1, 0, 0}), json::array({x[0], x[1], 1, 0}),
          json::array({x[0], -1, 1, 0, 0}), json::array({x[0], "1", 1, 0, 0}), json("M0 0"), json()})
        EXPECT_EQ(glyph_outline_path_data(bad), "") << bad.dump();
}

TEST(LayoutFormula, UnreadableColourIsBlack) {
    Laid run = lay_out({{"content", "x"}, {"color", "not a colour"}});
    ASSERT_TRUE(run.node.ok());
    EXPECT_EQ(run.node.value()["items"][0]["fill"], "#000000");
    EXPECT_EQ(run.node.value()["items"][0]["opacity"], 1.0);
}

TEST(LayoutFormula, ColourToHex) {
    EXPECT_EQ(formula_color_to_hex(1, 0, 0), "#ff0000");
    EXPECT_EQ(formula_color_to_hex(0.5f, 2, -1), "#80ff00");
    EXPECT_EQ(formula_color_to_hex(std::nanf(""), 0, 0), "#000000");
}

TEST(GlyphPathBuilder, MapsFontUnitsToMillimetres) {
    GlyphPathBuilder a(0.01, 5, 10);
    a.move_to(100, 200);
    EXPECT_EQ(a.d(), "M6 8");
    GlyphPathBuilder b(0.0035277777777777777, 2, 10);
    b.move_to(500, 700);
    EXPECT_EQ(b.d(), "M3.763888888888889 7.530555555555555");
    GlyphPathBuilder c(1, 0, 0);
    c.move_to(0.1f, 0);
    EXPECT_EQ(c.d(), "M0.10000000149011612 0");
    GlyphPathBuilder t(1, 0, 0);
    t.move_to(1, -2);
    t.line_to(3, -4);
    t.quad_to(1, 1, 2, 2);
    t.curve_to(1, 0, 0, 1, 5, -6);
    t.close();
    t.close();
    EXPECT_EQ(t.d(), "M1 2L3 4Q1 -1 2 -2C1 0 0 -1 5 6ZZ");
}

} // namespace
