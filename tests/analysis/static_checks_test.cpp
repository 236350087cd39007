#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/parser/parser.hpp"
#include "language/analysis/document_index.hpp"
#include "language/analysis/static_checks.hpp"
#include "language/analysis/static_diagnostic.hpp"

using namespace quivane;
using namespace quivane::language;

namespace {

// The static diagnostics of a document that parses, as the server publishes them.
nlohmann::json static_check_list(const std::string& text, bool english = true) {
    auto parsed = core::parse_module_text(text, "file:///t/a.qui");
    EXPECT_TRUE(parsed.ok()) << text;
    nlohmann::json list = nlohmann::json::array();
    if (!parsed.ok())
        return list;
    DocumentIndex index = build_document_index("file:///t/a.qui", text, english);
    check_parsed_document(text, index, parsed.value(), english, list);
    return list;
}

struct ExpectedDiagnostic {
    std::string code;
    std::string message;
    std::size_t from;
    std::size_t to;
};

void expect_static_diagnostics(const std::string& text, const std::vector<ExpectedDiagnostic>& expected,
                               bool english = true) {
    nlohmann::json list = static_check_list(text, english);
    ASSERT_EQ(list.size(), expected.size()) << text << "\n" << list.dump();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(list[i]["code"], expected[i].code) << text;
        EXPECT_EQ(list[i]["message"], expected[i].message) << text;
        EXPECT_EQ(list[i]["from"], expected[i].from) << text;
        EXPECT_EQ(list[i]["to"], expected[i].to) << text;
        EXPECT_EQ(list[i]["severity"], "error") << text;
    }
}

} // namespace

TEST(StaticDiagnostic, RangesAreWidenedToCharacterBoundaries) {
    const std::string text = "a = \"é中\"";
    struct Case {
        std::size_t from, to, want_from, want_to;
    };
    // é is bytes 5-6, 中 bytes 7-9.
    for (const Case& c :
         std::vector<Case>{{6, 8, 5, 10}, {5, 7, 5, 7}, {7, 8, 7, 10}, {40, 50, 11, 11}, {0, 0, 0, 0}}) {
        nlohmann::json list = nlohmann::json::array();
        push_static_diagnostic_with_fix(text, list, c.from, c.to, "E_X", "m", std::nullopt);
        EXPECT_EQ(list[0]["from"], c.want_from) << c.from;
        EXPECT_EQ(list[0]["to"], c.want_to) << c.to;
        EXPECT_FALSE(list[0].contains("replacement"));
    }
    nlohmann::json list = nlohmann::json::array();
    push_static_diagnostic_with_fix(text, list, 0, 1, "E_X", "m", std::string("b"));
    EXPECT_EQ(list[0]["replacement"], "b");
}

TEST(StaticChecks, OneDiagnosticPerDocument) {
    struct Case {
        std::string text;
        ExpectedDiagnostic expected;
    };
    const std::vector<Case> cases = {
        {"x = foo", {"E_NAME", "Unknown name foo", 4, 7}},
        {"r = rect(width = 1)", {"E_API_MIGRATION", "width → size", 9, 14}},
        // A word that running refuses by itself: its code and details, from where it points to the end of
        // the literal.
        {"c = canvas(size = (80, 60), unit = \"km\")",
         {"E_ARG", "Invalid unit \"km\"; choices: mm, cm, in, inch, pt, px", 35, 39}},
        {"l = line(start_cap = \"rund\")",
         {"E_STROKE", "Invalid start_cap \"rund\", did you mean \"round\"? Choices: butt, round, square", 21,
          27}},
        {"x = rgb(300, 0, 0)",
         {"E_COLOR",
          "Invalid color channels: RGB 0–255, HSV S/V and OKLCH L 0–1, C ≥ 0, alpha 0–1; angle units only on "
          "hue",
          4, 7}},
        {"l = line(length = 0)", {"E_ANCHOR_DIRECTION", "Zero-length line requires an explicit angle", 4, 8}},
        {"l = line(angle = 30deg, dy = 2)", {"E_ARG", "length/angle and dx/dy are mutually exclusive", 4, 8}},
        {"r = rect(wdth = 1)", {"E_ARG", "rect: unknown parameter wdth", 9, 13}},
        {"r = rect(size = (1, 1), padding = 90deg)",
         {"E_UNIT", "Expected a length, received an angle", 34, 35}},
        {"r = rect(size = (1, 1), padding = (1mm, 90deg))",
         {"E_UNIT", "Expected a length, received an angle", 34, 35}},
        {"r = rect(size = (1, 1), padding = true)", {"E_TYPE", "Expected a physical length", 34, 35}},
        {"r = rect(size = (1, 2, 3))", {"E_TYPE", "size requires two dimensions", 16, 17}},
        {"t = text(\"a\", font_family = 12)",
         {"E_TYPE", "Expected a font name or ordered string list", 28, 29}},
        {"t = text(\"a\", font_family = [\"A\", true])",
         {"E_TYPE", "Expected a font name or ordered string list", 28, 29}},
        {"r = rect(size = (1, 1), fill = \"#12\")",
         {"E_COLOR", "Invalid color; use HEX, RGB, HSV or OKLCH with valid channels", 31, 32}},
        {"l = line(line_cap = bevel)",
         {"E_ARG", "Invalid line_cap \"bevel\"; choices: butt, round, square", 20, 25}},
        {"c = canvas(size = (80, 60))\nc.add(rect(size = (1, 1)), opacity = 1.5)",
         {"E_VALUE", "opacity: 0–1", 65, 66}},
        // A length where a plain number is meant: running refuses its kind before its range.
        {"c = canvas(size = (80, 60))\nc.add(rect(size = (1, 1)), opacity = 0.5mm)",
         {"E_UNIT", "opacity needs a number, got length 0.5mm", 65, 68}},
        // An unknown single name is what running refuses as an unknown constructor: the same code and words.
        {"y = draw(1)", {"E_CALL", "Unknown constructor draw", 4, 8}},
        // With the built-in that running suggests for the name.
        {"r = rectangel(size = (1, 1))",
         {"E_CALL", "Unknown constructor rectangel, did you mean \"rect\"?", 4, 13}},
        // Only the first element of a path is looked up, over its own bytes.
        {"y = a.b.c(1)", {"E_NAME", "Unknown callable a", 4, 5}},
        {"y = a.b(1)", {"E_CALL", "Unknown callable a", 4, 5}}, // running refuses the call, E_CALL
        {"y = a.b", {"E_NAME", "Unknown name a", 4, 5}},
        {"style { rect { a { } } }", {"E_QCSS", "A style rule holds only property declarations", 17, 18}},
        {"f = formula(\"x\", display = \"km\")", {"E_ARG", "formula: unknown parameter display", 17, 24}},
        {"f = formula(\"x\", color = \"km\")",
         {"E_COLOR", "Invalid color; use HEX, RGB, HSV or OKLCH with valid channels", 25, 26}},
        {"r = rect(size = (1, 1), border_color = \"#000\", stroke = 2)",
         {"E_API_MIGRATION", "stroke → border_color", 47, 53}},
    };
    for (const Case& c : cases)
        expect_static_diagnostics(c.text, {c.expected});
}

TEST(StaticChecks, NothingToReport) {
    const std::vector<std::string> documents = {
        "function arrow(a) {}\narrow(1)",
        "arrow = 1\ny = arrow",
        // Names bound anywhere count everywhere: before the binding, inside bodies, parameters, loops.
        "y = x\nx = 1",
        "function f(p) { q = p }\nz = q + p",
        "for (k, v) in {\"a\": 1} { w = k }\nu = v + w",
        "import { a as b } from \"lib.qui\"\nc = b",
        "n = null\ns = center\nt = self",
        // Negative literals are unary expressions, which the value checks do not read.
        "c = canvas(size = (80, 60))\nc.add(rect(size = (1, 1)), opacity = -0.5)",
        "x = rgb(a, 0, 0)\na = 1",
        "r = rect(size = (1, 1), fill = \"#123\")",
        "f = formula(\"x\", style = \"km\")\na = axis(scale = \"km\")",
        "bevel = \"round\"\nl = line(line_cap = bevel)",
        "t = text(\"a\", font_family = [\"A\", \"B\"])",
        "style { rect { fill: #fff; } }",
    };
    for (const std::string& text : documents)
        expect_static_diagnostics(text, {});
}

TEST(StaticChecks, SeveralFindingsInWalkOrder) {
    // Both line checks, exclusion first.
    expect_static_diagnostics("l = line(length = 0, dx = 1)",
                              {{"E_ARG", "length/angle and dx/dy are mutually exclusive", 4, 8},
                               {"E_ANCHOR_DIRECTION", "Zero-length line requires an explicit angle", 4, 8}});
    // The receiver call, then the method's own checks, then the method's arguments; conditions before
    // bodies, defaults before bodies, iterables before bodies.
    expect_static_diagnostics("y = f1(a1).g(b1)", {{"E_CALL", "Unknown constructor f1", 4, 6},
                                                   {"E_NAME", "Unknown name a1", 7, 9},
                                                   {"E_NAME", "Unknown name b1", 13, 15}});
    expect_static_diagnostics("if c1 { x = c2 } else { x = c3 }", {{"E_NAME", "Unknown name c1", 3, 5},
                                                                   {"E_NAME", "Unknown name c2", 12, 14},
                                                                   {"E_NAME", "Unknown name c3", 28, 30}});
    expect_static_diagnostics("function f(a = d1) { return d2 }",
                              {{"E_NAME", "Unknown name d1", 15, 17}, {"E_NAME", "Unknown name d2", 28, 30}});
    expect_static_diagnostics("for i in e1 { e2 }",
                              {{"E_NAME", "Unknown name e1", 9, 11}, {"E_NAME", "Unknown name e2", 14, 16}});
    // Binary chains: left to right.
    expect_static_diagnostics("x = g1 + g2 - g3", {{"E_NAME", "Unknown name g1", 4, 6},
                                                   {"E_NAME", "Unknown name g2", 9, 11},
                                                   {"E_NAME", "Unknown name g3", 14, 16}});
    // The argument name nearest before its value is marked when a name repeats in a nested call.
    expect_static_diagnostics("r = rect(size = rect(wdth = 1), wdth = 2)",
                              {{"E_ARG", "rect: unknown parameter wdth", 32, 36},
                               {"E_ARG", "rect: unknown parameter wdth", 21, 25}});
    // Both languages.
    expect_static_diagnostics("y = draw(foo)\nr = rect(wdth = 1)",
                              {{"E_CALL", "未知构造器 draw", 4, 8},
                               {"E_NAME", "未定义名称 foo", 9, 12},
                               {"E_ARG", "rect 不支持参数 wdth", 23, 27}},
                              false);
}

TEST(StaticChecks, MethodNamesResolveThroughReceiverTypes) {
    // A plot variable's methods are "plot." names; untyped receivers use the geometry methods, then the
    // bare name; a dictionary's methods are "dict." names.
    expect_static_diagnostics("p = plot(size = (80, 60))\np.line(wdth = 1)",
                              {{"E_ARG", "plot.line: unknown parameter wdth", 33, 37}});
    expect_static_diagnostics("q.at(wdth = 1)\nq = 1", {{"E_ARG", "path.at: unknown parameter wdth", 5, 9}});
    expect_static_diagnostics("q.add(wdth = 1)\nq = 1", {{"E_ARG", "add: unknown parameter wdth", 6, 10}});
    expect_static_diagnostics("d = {}\nd.keys(wdth = 1)",
                              {{"E_ARG", "dict.keys: unknown parameter wdth", 14, 18}});
    // A user function draws no argument diagnostics, but its argument values are still walked.
    expect_static_diagnostics("function f() {}\nf(wdth = h1)", {{"E_NAME", "Unknown name h1", 25, 27}});
}

TEST(StaticChecks, ArrowMigrationCarriesTheEdit) {
    nlohmann::json list = static_check_list("c = canvas(size = (80, 60))\nc.add(arrow(length = 5))");
    ASSERT_EQ(list.size(), 1u) << list.dump();
    EXPECT_EQ(list[0]["code"], "E_API_MIGRATION");
    EXPECT_EQ(list[0]["message"], "arrow has been removed; use line(..., end_head=head(...))");
    EXPECT_EQ(list[0]["from"], 34);
    ASSERT_TRUE(list[0]["replacement"].is_string());
    EXPECT_NE(list[0]["replacement"].get<std::string>().find("end_head"), std::string::npos);
}

TEST(StaticChecks, LongChainsAreWalkedWithoutRecursion) {
    std::string text = "x = a0";
    for (int i = 1; i < 100000; ++i)
        text += " + a" + std::to_string(i % 3);
    nlohmann::json list = static_check_list(text);
    ASSERT_EQ(list.size(), 100000u);
    EXPECT_EQ(list[1]["message"], "Unknown name a1");
    EXPECT_EQ(list[99999]["message"], "Unknown name a0");
}

TEST(StaticChecks, FindingsPastTheLimitAreCountedNotBuilt) {
    // Findings of every kind of record: names, a migration with its edit, an unknown parameter (whose
    // offset is searched in the text), a rejected style block and a value check.
    const std::string text = "x = foo\n"
                             "c = canvas(size = (80, 60))\nc.add(arrow(length = 5))\n"
                             "r = rect(wdth = 1, width = 2)\n"
                             "style { rect { a { } } }\n"
                             "l = line(line_cap = bevel)\n"
                             "y = draw(zq)\n";
    auto parsed = core::parse_module_text(text, "file:///t/a.qui");
    ASSERT_TRUE(parsed.ok());
    const DocumentIndex index = build_document_index("file:///t/a.qui", text, true);
    nlohmann::json all = nlohmann::json::array();
    EXPECT_EQ(check_parsed_document(text, index, parsed.value(), true, all), 0u);
    ASSERT_EQ(all.size(), 8u) << all.dump();

    for (std::size_t limit : {0u, 1u, 3u, 7u, 8u, 20u}) {
        nlohmann::json list = nlohmann::json::array();
        const std::size_t left_out = check_parsed_document(text, index, parsed.value(), true, list, limit);
        const std::size_t kept = std::min<std::size_t>(limit, all.size());
        ASSERT_EQ(list.size(), kept) << limit;
        EXPECT_EQ(left_out, all.size() - kept) << limit;
        for (std::size_t i = 0; i < kept; ++i)
            EXPECT_EQ(list[i], all[i]) << limit << " " << i;
    }
    // Records already in the list count toward the limit.
    nlohmann::json list = nlohmann::json::array({"earlier", "records"});
    EXPECT_EQ(check_parsed_document(text, index, parsed.value(), true, list, 5), 5u);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[4], all[2]);
}

TEST(StaticChecks, WhatRunningTheDocumentRefusesToo) {
    // The code and message of the failure that running the document stops at.
    struct Case {
        std::string text;
        std::vector<ExpectedDiagnostic> expected;
        bool english = true;
    };
    const std::string canvas = "c = canvas(size = (80, 60))\n";
    const std::vector<Case> cases = {
        {"r = rect(fill = \"red\")", {{"E_ARG", "Missing argument size", 4, 8}}},
        {"r = rect(fill = \"red\")", {{"E_ARG", "缺少参数 size", 4, 8}}, false},
        // The kind check of a literal in the session's language, as running words it in Chinese.
        {"c = canvas(size = (80, 60))\nc.add(rect(size = (1, 1)), rotation = 3mm)",
         {{"E_UNIT", "rotation needs an angle, got length 3mm", 66, 67}}},
        {"c = canvas(size = (80, 60))\nc.add(rect(size = (1, 1)), rotation = 3mm)",
         {{"E_UNIT", "rotation 需要角度，收到长度 3mm", 66, 67}},
         false},
        {"r = rect(size = (1, 1), border_width = [1, 2])",
         {{"E_TYPE", "border_width needs a length, got a list", 39, 40}}},
        {"r = rect(size = (1, 1), border_width = true)",
         {{"E_TYPE", "border_width needs a length, got boolean true", 39, 43}}},
        {"t = text(size = (1, 1))", {{"E_ARG", "Missing argument content / spans", 4, 8}}},
        // Fewer colour channels than the constructor needs: the missing one, no channel check.
        {"x = rgb(300, 0)", {{"E_ARG", "Missing argument b", 4, 7}}},
        // Positional arguments fill the catalog's positional names; either alternative will do.
        {"t = text(spans = [])\nu = text(\"a\")\nx = rgb(1, 2, 3)", {}},
        // Running stops at the missing argument before it looks at the values.
        {"r = rect(fill = \"nocolour\", border_color = \"nocolour\")",
         {{"E_ARG", "Missing argument size", 4, 8}}},
        // A renamed or unknown argument is refused first.
        {"r = rect(width = 1)", {{"E_API_MIGRATION", "width → size", 9, 14}}},
        // A user function that takes the name of a built-in is not the built-in.
        {"function rect(a) {}\nr = rect(a = 1)\ns = rect(fill = \"nocolour\")", {}},
        {"function f(a) {}\ny = f(1, 2)", {{"E_ARG", "Too many positional arguments", 21, 22}}},
        {"function f(a) {}\ny = f(1, 2)", {{"E_ARG", "位置参数过多", 21, 22}}, false},
        {"function f(a, b = 2) {}\ny = f(1, b = 3)\nz = f(1, 2)", {}},
        // Defined twice, or also as a variable: which one a call reaches is not followed.
        {"function f(a) {}\nf = 1\ny = f(1, 2)", {}},
        {canvas + "x = c.addd(rect(size = (1, 1)))", {{"E_NAME", "Object has no method addd", 34, 38}}},
        {canvas + "x = c.addd(rect(size = (1, 1)))", {{"E_NAME", "对象没有方法 addd", 34, 38}}, false},
        // A statement of its own that calls it: running refuses the statement, at its start.
        {canvas + "c.addd(rect(size = (1, 1)))",
         {{"E_STATEMENT",
           "A statement on its own may only call add/fuse of a container or a layer or decoration method of "
           "a "
           "plot (such as p.line(...), p.legend(...)), did you mean \"add\"?",
           28, 29}}},
        {canvas + "c.addd(rect(size = (1, 1)))",
         {{"E_STATEMENT",
           "独立语句只能调用容器的 add/fuse 或图表的图层与装饰方法（如 p.line(...)、p.legend(...)），是否指 "
           "\"add\"？",
           28, 29}},
         false},
        {"p = plot(size = (80, 60))\np.lines(1)",
         {{"E_CALL", "Unknown constructor plot.lines: plot has no method lines, did you mean \"line\"?", 26,
           33}}},
        {"p = plot(size = (80, 60))\np.lines(1)",
         {{"E_CALL", "未知构造器 plot.lines：plot 没有方法 lines，是否指 \"line\"？", 26, 33}},
         false},
        {"p = plot(size = (80, 60))\np.line()\np.add(rect(size = (1, 1)))", {}},
        {"d = {}\nd.frob(1)\nn = 1\nn.frob(2)", {}}, // not objects: nothing known of their methods
        {canvas + "c.add(rect(size = (1, 1)), anchor = \"middle\")",
         {{"E_LAYOUT",
           "Unknown anchor \"middle\", did you mean \"middle_left\"? Choices: top_left, top_center, "
           "top_right, "
           "middle_left, center, middle_right, bottom_left, bottom_center, bottom_right",
           64, 72}}},
        {canvas + "c.add(rect(size = (1, 1)), anchor = \"middle\")",
         {{"E_LAYOUT",
           "未知 anchor \"middle\"，是否指 "
           "\"middle_left\"？可选：top_left、top_center、top_right、middle_left、"
           "center、middle_right、bottom_left、bottom_center、bottom_right",
           64, 72}},
         false},
        {canvas + "h = head(shape = \"arow\")",
         {{"E_STROKE", "未知头部形状 \"arow\"；可选：triangle、open、stealth、diamond、dot、bar", 45, 51}},
         false},
        // More positional arguments than a built-in takes, at the first one too many; a misspelt argument
        // name with the nearest parameter; a colour text with the colour reader's own reason.
        {"r = rect((1, 1), 2, 3)", {{"E_ARG", "rect: too many positional arguments", 9, 10}}},
        {"r = rect((1, 1), 2, 3)", {{"E_ARG", "rect 位置参数过多", 9, 10}}, false},
        {"t = text(\"a\", \"b\", size = 2)", {{"E_ARG", "text 位置参数过多", 14, 15}}, false},
        // Reported once: the channel check and the missing size stay silent after it.
        {"x = rgb(1, 2, 3, 0.5, 700)", {{"E_ARG", "rgb: too many positional arguments", 17, 18}}},
        {canvas + "c.add(rect(size = (1, 1)), 3)", {{"E_ARG", "add 位置参数过多", 55, 56}}, false},
        {canvas + "g = c.fuse(1, 2, 3)", {{"E_ARG", "fuse: too many positional arguments", 45, 46}}},
        {"p = plot(size = (80, 60))\np.line(1)", {{"E_ARG", "plot.line 位置参数过多", 33, 34}}, false},
        {"d = {}\nk = d.keys(1)", {{"E_ARG", "dict.keys: too many positional arguments", 18, 19}}},
        // Built-ins that read their positional arguments themselves, and user functions of built-in names.
        {"x = max(1, 2, 3)\ny = min(1, 2, 3, 4)\nz = range(0, 1, 1)\nw = rgb(1, 2, 3)", {}},
        {"function rect(a, b, c) {}\nr = rect(1, 2, 3)", {}},
        {"r = rect(size = (1, 1), fil = \"red\")",
         {{"E_ARG", "rect: unknown parameter fil, did you mean \"fill\"?", 24, 27}}},
        {"r = rect(size = (1, 1), fil = \"red\")",
         {{"E_ARG", "rect 不支持参数 fil，是否指 \"fill\"？", 24, 27}},
         false},
        {"r = rect(size = (1, 1), fill = \"#12\")",
         {{"E_COLOR", "十六进制颜色需要 3、4、6 或 8 位：\"#12\" 有 2 位", 31, 32}},
         false},
        {"style { rect { a { } } }", {{"E_QCSS", "样式规则仅接受属性声明", 17, 18}}, false},
        // The words a plot judges by its own options, which a literal alone does not decide: how a polar
        // layer joins its points (a cartesian plot leaves them alone), the zero angle, the side of an added
        // axis.
        {"p = plot(size = (80, 60))\np.line(x = [0, 1], y = [1, 2], wrap = \"sideways\", interpolation = "
         "\"arc\")",
         {}},
        {"p = plot(size = (80, 60), projection = \"polar\", theta_zero = \"up\")\np.add_axis(name = \"y2\", "
         "side = \"middle\")",
         {}},
        // The words a plot refuses by themselves: as running refuses them, at the word.
        {"p = plot(size = (80, 60))\np.bar(x = [0, 1], y = [1, 2], orientation = \"sideways\")",
         {{"E_PLOT", "orientation 须为 vertical/horizontal，收到 \"sideways\"", 70, 80}},
         false},
        {"p = plot(size = (80, 60))\np.heatmap(z = [[1, 2]], origin = \"middle\")",
         {{"E_PLOT", "origin must be lower/upper, got \"middle\"", 59, 67}}},
        {"p = plot(size = (80, 60))\np.legend(position = \"middle\")",
         {{"E_PLOT",
           "position 须为 top_left/top_center/top_right/middle_left/center/middle_right/bottom_left/"
           "bottom_center/bottom_right，收到 \"middle\"，是否指 \"middle_left\"？",
           46, 54}},
         false},
    };
    for (const Case& c : cases)
        expect_static_diagnostics(c.text, c.expected, c.english);
}

TEST(StaticChecks, FilesThatCannotBeRead) {
    // Imports and stylesheets whose file the check says cannot be read, at the path as written.
    const std::string text = "import { a } from \"gone.qui\"\nimport { b } from \"here.qui\"\n"
                             "c = canvas(size = (80, 60), stylesheet = \"gone.qcss\")\n"
                             "d = canvas(size = (80, 60), stylesheet = \"here.qcss\")\n";
    auto parsed = core::parse_module_text(text, "file:///t/a.qui");
    ASSERT_TRUE(parsed.ok());
    const DocumentIndex index = build_document_index("file:///t/a.qui", text, true);
    std::vector<std::string> asked;
    auto missing = [&](std::string_view written) -> std::optional<std::string> {
        asked.emplace_back(written);
        if (written.starts_with("here"))
            return std::nullopt;
        return "/t/" + std::string(written);
    };
    for (bool english : {true, false}) {
        nlohmann::json list = nlohmann::json::array();
        check_parsed_document(text, index, parsed.value(), english, list, 100, missing);
        ASSERT_EQ(list.size(), 2u) << list.dump();
        const std::string prefix = english ? "Cannot read resource: " : "无法读取资源：";
        EXPECT_EQ(list[0]["code"], "E_ASSET");
        EXPECT_EQ(list[0]["message"], prefix + "/t/gone.qui");
        EXPECT_EQ(list[0]["from"], 18);
        EXPECT_EQ(list[0]["to"], 28);
        EXPECT_EQ(list[1]["code"], "E_ASSET");
        EXPECT_EQ(list[1]["message"], prefix + "/t/gone.qcss");
        EXPECT_EQ(list[1]["from"], text.find("\"gone.qcss"));
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"gone.qui", "here.qui", "gone.qcss", "here.qcss", "gone.qui",
                                               "here.qui", "gone.qcss", "here.qcss"}));
    // Without the check nothing is said of files.
    expect_static_diagnostics(text, {});
}
