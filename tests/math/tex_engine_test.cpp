/*
 * Runs TeX formulas through parse_tex, which yields either a tree or an error, and then through
 * layout_tex, which turns the tree into a display list of placed items. The tests compare box
 * sizes, item positions, fonts and colours with expected values in em, or look for a phrase in the
 * error message. In a display list y grows downward from the top of the box, so the baseline lies
 * at y = height and the bottom at height + depth. The tests share only two helpers and a constant
 * table, and a few also read a corpus file, the embedded fonts or the output status of outside
 * tools.
 */
#include <chrono>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/math/tex_engine.hpp"

namespace {

using namespace quivane::core::math;

// A parse error becomes nullopt and its message is lost, so tests about errors go through error_of
// instead. The colour is the default one, since these callers look only at geometry and fonts.
std::optional<DisplayList> lay_out(std::string_view source, bool display) {
    auto parsed = parse_tex(source);
    if (!std::holds_alternative<ParseTree>(parsed))
        return std::nullopt;
    return layout_tex(std::get<ParseTree>(parsed), LayoutOptions{display, Rgba{}});
}

// Stops after parsing, so layout plays no part in the errors tested here. An empty result stands
// for a successful parse.
std::string error_of(std::string_view source) {
    auto parsed = parse_tex(source);
    return std::holds_alternative<ParseError>(parsed) ? std::get<ParseError>(parsed).message : "";
}

// Box heights and depths in em of KaTeX 0.16.4 (Debian libjs-katex), read from the strut of
// katex.renderToString(source, {displayMode, output: "html"}) in node: height = strut height − depth.
// Only formulas without a binary or relation atom at the top level: KaTeX splits those into several
// struts.
struct Reference {
    const char* source;
    bool display;
    double total; // height + depth
    double depth;
};

// Every formula but e^{i\pi} stands in both styles, because display style can change the box:
// \frac{a}{b} grows from 1.0404 to 1.7936 in total, while \hat{a} keeps 0.6944.
constexpr Reference kReferences[] = {
    {"x^2", false, 0.8141, 0},
    {"\\frac{a}{b}", false, 1.0404, 0.345},
    {"\\sqrt{x}", false, 1.04, 0.2397},
    {"\\left[\\frac{a}{b}\\right]", false, 1.2, 0.35},
    {"e^{i\\pi}", false, 0.8247, 0},
    {"x_1^2", false, 1.0622, 0.2481},
    {"\\hat{a}", false, 0.6944, 0},
    {"\\sum_{i=1}^{n} i", false, 1.104, 0.2997},
    {"\\int_0^1 f(x)\\,\\mathrm{d}x", false, 1.3648, 0.3558},
    {"\\sqrt[3]{y}", false, 1.04, 0.3369},
    {"x^2", true, 0.8641, 0},
    {"\\int_0^1 f(x)\\,\\mathrm{d}x", true, 2.476, 0.9119},
    {"\\sqrt[3]{y}", true, 1.04, 0.2881},
    {"\\frac{a}{b}", true, 1.7936, 0.686},
    {"\\sum_{i=1}^{n} i", true, 2.9291, 1.2777},
    {"\\left[\\frac{a}{b}\\right]", true, 1.836, 0.686},
    {"x_1^2", true, 1.1111, 0.247},
    {"\\sqrt{x}", true, 1.04, 0.1908},
    {"\\hat{a}", true, 0.6944, 0},
};

TEST(TexEngine, BoxesMatchKatexHeightsAndDepths) {
    for (const Reference& ref : kReferences) {
        auto list = lay_out(ref.source, ref.display);
        ASSERT_TRUE(list) << ref.source;
        EXPECT_NEAR(list->depth, ref.depth, 0.01) << ref.source << (ref.display ? " (display)" : "");
        // The table holds the total, so the height is derived: \frac{a}{b} in display style gives
        // 1.7936 − 0.686 = 1.1076.
        EXPECT_NEAR(list->height, ref.total - ref.depth, 0.01)
            << ref.source << (ref.display ? " (display)" : "");
    }
}

TEST(TexEngine, CorpusOfEverydayFormulasLaysOut) {
    std::ifstream file(std::string(QUIVANE_SOURCE_DIR) + "/tests/formula/corpus.txt");
    ASSERT_TRUE(file);
    std::string line;
    int count = 0;
    while (std::getline(file, line)) {
        // Blank lines and lines starting with # are not formulas and do not count towards the
        // minimum below.
        if (line.empty() || line[0] == '#')
            continue;
        ++count;
        for (bool display : {false, true}) {
            auto parsed = parse_tex(line);
            // The streamed message is evaluated only when the assertion fails. That matters
            // because std::get<ParseError> throws while the variant holds a tree.
            ASSERT_TRUE(std::holds_alternative<ParseTree>(parsed))
                << line << ": " << std::get<ParseError>(parsed).message;
            DisplayList list = layout_tex(std::get<ParseTree>(parsed), LayoutOptions{display, Rgba{}});
            EXPECT_GT(list.width, 0) << line;
            EXPECT_FALSE(list.items.empty()) << line;
            for (const DisplayItem& item : list.items) {
                // These are item origins, not ink edges. The slack of 0.6 em sideways and 0.3 em
                // vertically lets an origin lie a little outside the box, while a badly misplaced
                // item still fails.
                EXPECT_GE(item.x, -0.6) << line;
                EXPECT_LE(item.x, list.width + 0.6) << line;
                EXPECT_GE(item.y, -0.3) << line;
                EXPECT_LE(item.y, list.height + list.depth + 0.3) << line;
            }
        }
    }
    // Without this floor a corpus cut down to nothing would pass, as the loop would have no
    // formula to check.
    EXPECT_GE(count, 90);
}

TEST(TexEngine, SuperscriptIsSmallerAndRaised) {
    auto list = lay_out("x^2", false);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->items.size(), 2u);
    const DisplayItem& x = list->items[0];
    const DisplayItem& two = list->items[1];
    EXPECT_EQ(x.font, "Math-Italic");
    EXPECT_EQ(x.code, U'x');
    EXPECT_EQ(two.font, "Main-Regular");
    EXPECT_DOUBLE_EQ(two.scale, 0.7);
    // A smaller y is higher up, so this says that the exponent sits above the base.
    EXPECT_LT(two.y, x.y);
    EXPECT_GT(two.x, x.x);
}

TEST(TexEngine, AtomSpacingFollowsTheClasses) {
    // a+b: medium spaces around the binary plus; a=b: thick spaces; -a: the minus is ordinary.
    auto gap = [](std::string_view source) {
        // The distance between two neighbouring origins is the advance of the first glyph plus the
        // space after it, so subtracting the known advance leaves the space alone.
        auto list = lay_out(source, false);
        return list->items[1].x - list->items[0].x;
    };
    const double a_width = 0.52859; // Math-Italic a
    // Spaces are counted in eighteenths of an em: 0.52859 + 4/18 is about 0.75081 here, and
    // 0.52859 + 5/18 about 0.80637 for the relation below.
    EXPECT_NEAR(gap("a+b"), a_width + 4.0 / 18, 1e-9);
    EXPECT_NEAR(gap("a=b"), a_width + 5.0 / 18, 1e-9);
    auto minus = lay_out("-a", false);
    // The expected distance is the bare advance of the minus; a binary minus would add a medium
    // space.
    EXPECT_NEAR(minus->items[1].x - minus->items[0].x, 0.77778, 1e-9);
    // Scripts drop the medium and thick spaces.
    auto script = lay_out("x^{a+b}", false);
    // Item 0 is the base x, so items 1 and 2 are a and +. The gap is only the scaled advance,
    // 0.52859 × 0.7, about 0.37001.
    EXPECT_NEAR(script->items[2].x - script->items[1].x, a_width * 0.7, 1e-9);
}

TEST(TexEngine, FractionBarIsALineOnTheAxis) {
    auto list = lay_out("\\frac{a}{b}", false);
    ASSERT_TRUE(list);
    int lines = 0;
    for (const DisplayItem& item : list->items) {
        if (item.kind != DisplayItem::Kind::Line)
            continue;
        ++lines;
        // The baseline is at y = height, so this difference is how far the bar lies above the
        // baseline.
        EXPECT_NEAR(list->height - item.y, 0.25, 1e-9); // the math axis
        EXPECT_NEAR(item.thickness, 0.04, 1e-9);
        EXPECT_FALSE(item.dashed);
    }
    EXPECT_EQ(lines, 1);
}

TEST(TexEngine, RadicalEnclosesItsContent) {
    for (const char* source :
         {"\\sqrt{x}", "\\sqrt{\\frac{a}{b}}", "\\sqrt{\\frac{\\frac{a}{b}}{\\frac{c}{d}}}"}) {
        auto list = lay_out(source, true);
        ASSERT_TRUE(list) << source;
        // The radical sign is the one Path item expected here. The other items, fraction bars
        // included, belong to the body, and their origins give a lower bound for its right edge.
        const DisplayItem* surd = nullptr;
        double body_right = 0;
        for (const DisplayItem& item : list->items) {
            if (item.kind == DisplayItem::Kind::Path)
                surd = &item;
            else
                body_right = std::max(body_right, item.x);
        }
        ASSERT_NE(surd, nullptr) << source;
        double max_x = 0, min_y = 1e9;
        for (const PathCommand& c : surd->commands) {
            // Close only joins back to the start of the outline and brings no point to measure.
            if (c.op == PathCommand::Op::Close)
                continue;
            max_x = std::max(max_x, c.p[0]);
            // Command points are relative to the item's origin, so the origin is added before
            // comparing with the box.
            min_y = std::min(min_y, surd->y + c.p[1]);
        }
        EXPECT_GT(surd->x + max_x, body_right) << source; // the vinculum reaches over the body
        EXPECT_NEAR(surd->x + max_x, list->width, 1e-6) << source;
        // The top of the box is y = 0, so a negative value would mean the sign sticks out above
        // the reported height.
        EXPECT_GE(min_y, -1e-9) << source;
    }
}

TEST(TexEngine, RuleIsARectangleStandingOnItsRaise) {
    // The raise of −1 em puts the bottom 1 em below the baseline, and the top is then at −1 + 3 =
    // 2 em. Hence depth 1, height 2 and a rectangle starting at y = 0.
    auto list = lay_out("\\rule[-1em]{2em}{3em}", false);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->items.size(), 1u);
    const DisplayItem& rect = list->items[0];
    EXPECT_EQ(rect.kind, DisplayItem::Kind::Rect);
    EXPECT_DOUBLE_EQ(list->height, 2);
    EXPECT_DOUBLE_EQ(list->depth, 1);
    EXPECT_DOUBLE_EQ(list->width, 2);
    EXPECT_DOUBLE_EQ(rect.y, 0);
    EXPECT_DOUBLE_EQ(rect.height, 3);
    EXPECT_NE(error_of("\\rule{1em}{2000em}").find("Invalid size"), std::string::npos);
}

TEST(TexEngine, ColorsReachTheItems) {
    auto parsed = parse_tex("a\\color{red}{b}\\textcolor{#00ff00}{c}");
    ASSERT_TRUE(std::holds_alternative<ParseTree>(parsed));
    // Blue is the caller's colour and appears in no colour command, so finding it on the a shows
    // that uncoloured items take it from the options.
    DisplayList list = layout_tex(std::get<ParseTree>(parsed), LayoutOptions{false, Rgba{0, 0, 1, 1}});
    ASSERT_EQ(list.items.size(), 3u);
    EXPECT_EQ(list.items[0].color, (Rgba{0, 0, 1, 1}));
    EXPECT_EQ(list.items[1].color, (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(list.items[2].color, (Rgba{0, 1, 0, 1}));
}

TEST(TexEngine, WordsTheMathFontsLackGoToTheCaller) {
    struct Row {
        const char* source;
        std::vector<std::string> asked; // text and font of every call
        std::size_t text_items;
    };
    const Row rows[] = {
        // Words with a character the math fonts lack: one call with the spaces between them, one Text item.
        {"x+\\text{\u041C\u0438\u0440 \u043C\u0438\u0440}",
         {"\u041C\u0438\u0440 \u043C\u0438\u0440|Main-Regular"},
         1},
        // A word the math fonts show keeps their glyphs beside such a word.
        {"x+\\text{a \u041C\u0438\u0440}", {"\u041C\u0438\u0440|Main-Regular"}, 1},
        {"\\textbf{caf\u00e9}", {"caf\u00e9|Main-Bold"}, 1},
        // Pieces the math fonts show whole are never asked about and keep their glyphs.
        {"\\text{if } x", {}, 0},
        // Math-mode characters stay glyphs.
        {"\u00e9", {}, 0},
    };
    for (const Row& row : rows) {
        auto parsed = parse_tex(row.source);
        ASSERT_TRUE(std::holds_alternative<ParseTree>(parsed)) << row.source;
        std::vector<std::string> asked;
        LayoutOptions options{false, Rgba{}};
        // The callback stands in for a caller that measures text. It records each request as
        // text|font and returns the same width every time, so any Text item must come out 2.5 em
        // wide.
        options.text_width = [&](std::string_view text, std::string_view font) -> std::optional<double> {
            asked.push_back(std::string(text) + "|" + std::string(font));
            return 2.5;
        };
        DisplayList list = layout_tex(std::get<ParseTree>(parsed), options);
        EXPECT_EQ(asked, row.asked) << row.source;
        std::size_t texts = 0;
        for (const DisplayItem& item : list.items) {
            if (item.kind != DisplayItem::Kind::Text)
                continue;
            ++texts;
            // A Text item in a row that expects no request makes at(0) throw, which fails the test
            // as well.
            EXPECT_EQ(item.text + "|" + item.font, row.asked.at(0)) << row.source;
            // The piece ends the formula and is as wide as the caller said.
            EXPECT_NEAR(list.width - item.x, 2.5, 1e-9) << row.source;
        }
        EXPECT_EQ(texts, row.text_items) << row.source;
    }
}

TEST(TexEngine, ParseErrorsAreDescribed) {
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"x^^2", "Expected group after '^'"},
        {"x^2^3", "Double superscript"},
        {"\\frac{a}", "Expected an argument"},
        {"{a", "Expected '}'"},
        {"a}", "Unexpected '}'"},
        {"\\foo", "Undefined control sequence: \\foo"},
        {"\\left( x", "Missing \\right"},
        {"\\sqrt[3{x}", "Missing ']'"},
        {"\\color{nocolor}x", "Invalid color"},
    };
    // Only a part of the message has to match. A formula that parses by mistake yields an empty
    // string, which contains none of these phrases, so it fails too.
    for (const Case& c : cases)
        EXPECT_NE(error_of(c.source).find(c.message), std::string::npos)
            << c.source << ": " << error_of(c.source);
}

TEST(TexEngine, CommandsThatReachOutsideAreUnknown) {
    for (const char* source :
         {"\\gdef\\a{\\a\\a}\\a", "\\edef\\a{b}", "\\xdef\\a{b}", "\\providecommand{\\a}{b}",
          "\\futurelet\\a\\b", "\\htmlClass{x}{y}", "\\htmlId{x}{y}", "\\htmlStyle{x}{y}", "\\htmlData{x}{y}",
          "\\includegraphics{a.png}", "\\href{a}{b}", "\\url{a}"})
        EXPECT_NE(error_of(source).find("Undefined control sequence"), std::string::npos) << source;
}

// Tests both sides of the limit: kMaxExpansions uses of \ne parse and one more does not. This
// relies on each \ne costing exactly one expansion, so defining it through a further macro would
// break the first check.
TEST(TexEngine, MacroExpansionIsCapped) {
    std::string within, beyond;
    for (int i = 0; i < kMaxExpansions; ++i)
        within += "\\ne ";
    beyond = within + "\\ne ";
    EXPECT_EQ(error_of(within), "");
    EXPECT_NE(error_of(beyond).find("Too many macro expansions"), std::string::npos);
}

TEST(TexEngine, DeepNestingFailsInsteadOfOverflowing) {
    // The braces balance, so depth is the only thing left to complain about.
    std::string deep(5000, '{');
    deep += std::string(5000, '}');
    EXPECT_NE(error_of(deep).find("nested too deeply"), std::string::npos);
    std::string scripts;
    // These groups stay open, so some error is due anyway; the point is that the parser returns
    // one after 3000 nested scripts.
    for (int i = 0; i < 3000; ++i)
        scripts += "x^{";
    EXPECT_FALSE(error_of(scripts).empty());
}

TEST(TexEngine, ColourParserReadsHexFunctionsAndNames) {
    EXPECT_EQ(parse_tex_color("#ff0000"), (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(parse_tex_color("red"), (Rgba{1, 0, 0, 1}));
    // The short form doubles each digit, so #0f0 reads as #00ff00.
    EXPECT_EQ(parse_tex_color("#0f0"), (Rgba{0, 1, 0, 1}));
    auto half = parse_tex_color("rgba(0, 0, 255, 0.5)");
    ASSERT_TRUE(half);
    EXPECT_FLOAT_EQ(half->a, 0.5f);
    EXPECT_FALSE(parse_tex_color("nonsense"));
    EXPECT_FALSE(parse_tex_color(""));
}

TEST(TexEngine, EmbeddedFontsAreThereByFileName) {
    for (const char* name : {"KaTeX_Main-Regular.ttf", "KaTeX_Math-Italic.ttf", "KaTeX_Size4-Regular.ttf",
                             "KaTeX_AMS-Regular.ttf", "KaTeX_Typewriter-Regular.ttf"}) {
        std::string_view bytes = math_font_file(name);
        ASSERT_GT(bytes.size(), 1000u) << name;
        // The length is passed explicitly because the literal starts with a zero byte, at which a
        // plain C string would end.
        EXPECT_EQ(bytes.substr(0, 4), std::string_view("\0\1\0\0", 4)) << name;
    }
    EXPECT_TRUE(math_font_file("KaTeX_Nothing.ttf").empty());
}

TEST(TexEngine, GeneratedTablesAreCurrent) {
    // Both the bundle and node must be present. Skipping instead of failing keeps the suite usable
    // on machines without them.
    if (std::system("test -f /usr/share/javascript/katex/katex.mjs && command -v node > /dev/null") != 0)
        GTEST_SKIP() << "KaTeX bundle (libjs-katex) or node is not available";
    std::string command = "python3 " + std::string(QUIVANE_SOURCE_DIR) + "/tools/gen_tex_tables.py --check";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace
