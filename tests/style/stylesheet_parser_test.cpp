/*
 * Parses style sheet text into rules and imports and pins down selectors, specificity,
 * declarations, error messages and exact positions. parse_ok and parse_err wrap the parser for the
 * two outcomes and return an empty object when the outcome is the wrong one, so a test can go on
 * and report more. Positions have a line, a column in UTF-16 units and an offset in bytes, all
 * counted from a base location that moves when the text is a block inside a document. The helper
 * tests at the end cover the splitting, scanning and position functions directly, and compare the
 * property list with the catalog.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/style/stylesheet_parser.hpp"

using namespace quivane::core;

namespace {

// Lines and columns start at 1 and offsets at 0, so with this base an offset is simply the index
// into the text.
const Loc kStart{1, 1, 0};

ParsedStylesheet parse_ok(std::string_view text) {
    auto r = parse_stylesheet(text, "s.qcss", kStart);
    // The error is formatted only on failure, because a successful result holds none to read.
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : format_diagnostic(r.error()));
    return r.ok() ? std::move(r).value() : ParsedStylesheet{};
}

// The base can be moved to imitate a style block inside a document. On an unexpected success an
// empty diagnostic comes back, so later comparisons fail instead of reading a missing error.
Diagnostic parse_err(std::string_view text, Loc base = kStart) {
    auto r = parse_stylesheet(text, "s.qcss", base);
    EXPECT_FALSE(r.ok()) << "parsed: " << text;
    return r.ok() ? Diagnostic{} : r.error();
}

} // namespace

TEST(StylesheetParser, EmptyTextsYieldNothing) {
    // The last text starts with an ideographic space, which must count as blank space just like
    // the ASCII ones.
    for (std::string_view text : {"", "   \n\t", "/* only */ /**/", "\u3000/*\nx\n*/\n"}) {
        auto sheet = parse_ok(text);
        EXPECT_TRUE(sheet.rules.empty()) << text;
        EXPECT_TRUE(sheet.imports.empty()) << text;
    }
}

TEST(StylesheetParser, SelectorListsAndSpecificity) {
    struct Case {
        std::string_view selector;
        std::uint64_t specificity;
    };
    // A class adds 100, a type or a part adds 1, and "*" adds nothing: rect.warn.big is 1 + 100 +
    // 100 = 201, and plot.main::tick-label(x) is 1 + 100 + 1 = 102. Combinators do not count. A
    // type counts only if its name starts like a word, so "_x" gives 1, but "-x" and a name that
    // begins with a combining accent give 0.
    const Case cases[] = {
        {"rect", 1},
        {".warn", 100},
        {"rect.warn.big", 201},
        {"group > rect", 2},
        {"group>rect", 2},
        {"* .a", 100},
        {"*", 0},
        {"plot::legend", 2},
        {"*::legend", 1},
        {"plot.main::tick-label(x)", 102},
        {"-x", 0},
        {"_x", 1},
        {"图 .类", 101},
        {"e\u0301 .n\u0301", 101},
        {"\u0301x", 0},
        {"a b c", 3},
    };
    for (const Case& c : cases) {
        auto sheet = parse_ok(std::string(c.selector) + " { fill: red }");
        ASSERT_EQ(sheet.rules.size(), 1u) << c.selector;
        EXPECT_EQ(sheet.rules[0].selector, c.selector);
        EXPECT_EQ(sheet.rules[0].specificity, c.specificity) << c.selector;
    }
}

TEST(StylesheetParser, EachSelectorGetsItsOwnDeclarations) {
    auto sheet = parse_ok("a, .b, c > d { fill: red; --My-var: 1pt 2pt ; border-width:0.5pt }\n e {}");
    // The comma list is split into three rules with the same declarations, and the empty rule e is
    // kept as the fourth.
    ASSERT_EQ(sheet.rules.size(), 4u);
    const std::vector<std::uint64_t> specificities{1, 100, 2, 1};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sheet.rules[i].specificity, specificities[i]);
        ASSERT_EQ(sheet.rules[i].declarations.size(), 3u);
        // Whole declarations are compared, so the copies must also agree in file and position.
        EXPECT_EQ(sheet.rules[i].declarations, sheet.rules[0].declarations);
        EXPECT_FALSE(sheet.rules[i].scope_file.has_value());
    }
    const auto& d = sheet.rules[0].declarations;
    EXPECT_EQ(d[0].property, "fill");
    EXPECT_EQ(d[0].value, "red");
    EXPECT_EQ(d[0].loc, (Loc{1, 16, 15}));
    EXPECT_EQ(d[0].file, "s.qcss");
    // Custom properties keep their case and hyphens, since variables are looked up by that exact
    // name. For ordinary properties hyphens become underscores, as border_width shows below.
    EXPECT_EQ(d[1].property, "--My-var");
    EXPECT_EQ(d[1].value, "1pt 2pt");
    EXPECT_EQ(d[2].property, "border_width");
    EXPECT_EQ(d[2].value, "0.5pt");
    EXPECT_EQ(sheet.rules[3].selector, "e");
    EXPECT_TRUE(sheet.rules[3].declarations.empty());
}

TEST(StylesheetParser, DeclarationBodies) {
    auto sheet = parse_ok("a { ;; fill: blue ;; }");
    // Empty statements between semicolons are skipped, not reported as missing declarations.
    ASSERT_EQ(sheet.rules[0].declarations.size(), 1u);
    EXPECT_EQ(sheet.rules[0].declarations[0].value, "blue");

    // Quotes and brackets protect ";", ":" and braces.
    sheet = parse_ok("text { font-family: 'A;B:{}', \"x}\"; fill: rgb(1;2) ; line: 1pt; border: none }");
    const auto& d = sheet.rules[0].declarations;
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].property, "font_family");
    // The quotes stay in the value; removing them is left to the later reading of the value, which
    // needs them to tell where a text ends.
    EXPECT_EQ(d[0].value, "'A;B:{}', \"x}\"");
    EXPECT_EQ(d[1].value, "rgb(1;2)");
    EXPECT_EQ(d[2].property, "line");
    EXPECT_EQ(d[3].property, "border");

    auto scoped = parse_stylesheet("a{fill:red}", "doc.qui", kStart, std::string("doc.qui"));
    ASSERT_TRUE(scoped.ok());
    EXPECT_EQ(scoped->rules[0].scope_file, std::optional<std::string>("doc.qui"));
}

TEST(StylesheetParser, Imports) {
    // Five spellings of one import: quoted, bare and url(), with spaces before the path or the
    // semicolon. All must give the same path without quotes.
    const char* same[] = {"@import url('a/b.qcss');", "@import \"a/b.qcss\";", "@import a/b.qcss;",
                          "@import url(\"a/b.qcss\") ;", "  @import   'a/b.qcss' ;"};
    for (const char* text : same) {
        auto sheet = parse_ok(text);
        ASSERT_EQ(sheet.imports.size(), 1u) << text;
        EXPECT_EQ(sheet.imports[0].path, "a/b.qcss") << text;
    }
    auto sheet = parse_ok("a{}\n  @import /abs/x.qcss; b{} @importc.qcss;");
    // An import is accepted after a rule, and even without a space before its path, as in
    // "@importc.qcss". Imports and rules go into separate lists, so their relative order is known
    // from the positions only.
    ASSERT_EQ(sheet.imports.size(), 2u);
    EXPECT_EQ(sheet.imports[0].path, "/abs/x.qcss");
    EXPECT_EQ(sheet.imports[0].loc, (Loc{2, 3, 6}));
    EXPECT_EQ(sheet.imports[1].path, "c.qcss");
    EXPECT_EQ(sheet.rules.size(), 2u);

    // The refused paths have another extension or another case of it, a URL scheme, a drive
    // letter, a host, no dot before the extension, or nothing at all.
    for (const char* bad : {"@import a.css;", "@import a.QCSS;", "@import http://x/a.qcss;",
                            "@import c:/a.qcss;", "@import //host/a.qcss;", "@import qcss;", "@import ;"}) {
        auto d = parse_err(bad);
        EXPECT_EQ(d.message, "@import 需要本地 .qcss 路径") << bad;
    }
    // Without the closing semicolon the text is never recognised as a finished statement, so the
    // general rule error comes and not the one about paths.
    EXPECT_EQ(parse_err("a {} @import a.qcss").message, "需要有效的 QCSS 规则");
}

TEST(StylesheetParser, ErrorsWithPositions) {
    struct Case {
        std::string_view text;
        std::string_view message;
        Loc loc;
    };
    const Case cases[] = {
        {"rect:hover { fill: red }",
         "不支持选择器；使用类型、类、所属关系或 ::部件，收到 rect:hover",
         {1, 1, 0}},
        {"rect { width: 3mm }", "不支持属性 width；尺寸和定位在 .qui 中设置", {1, 8, 7}},
        {"rect { fill: red !important }", "QCSS 不支持 !important", {1, 8, 7}},
        {"rect { fill: red !IMPORTANT }", "QCSS 不支持 !important", {1, 8, 7}},
        {"a {}\n  /* open", "未闭合样式注释", {2, 3, 7}},
        {"a {} /*/", "未闭合样式注释", {1, 6, 5}},
        {"a {} /*", "未闭合样式注释", {1, 6, 5}},
        {"a { fill: '/*' }", "", {}},
        {"a { fill: red", "未闭合样式规则", {1, 3, 2}},
        {"a { b { } }", "样式规则仅接受属性声明", {1, 7, 6}},
        {"a { fill: red } }", "需要有效的 QCSS 规则", {1, 17, 16}},
        {"a { fill: red } ;", "需要有效的 QCSS 规则", {1, 17, 16}},
        {"rect", "需要有效的 QCSS 规则", {1, 1, 0}},
        {"@media print { a {} }", "不支持的样式 at-rule", {1, 1, 0}},
        {"@charset 'x';", "不支持的样式 at-rule", {1, 1, 0}},
        {"a { fill }", "需要属性声明", {1, 5, 4}},
        {"a { fill: ; }", "空样式值", {1, 5, 4}},
        {"a { Fill: red }", "不支持属性 Fill；尺寸和定位在 .qui 中设置，是否指 \"fill\"？", {1, 5, 4}},
        {"a { border-colour: red }",
         "不支持属性 border_colour；尺寸和定位在 .qui 中设置，是否指 \"border_color\"？",
         {1, 5, 4}},
        {", a {}", "无效所属关系选择器", {1, 1, 0}},
        {"a,,b {}", "无效所属关系选择器", {1, 1, 0}},
        {"::legend {}", "无效所属关系选择器", {1, 1, 0}},
        {"> a {}", "无效所属关系选择器", {1, 1, 0}},
        {"a > {}", "无效所属关系选择器", {1, 1, 0}},
        {"a >> b {}", "无效所属关系选择器", {1, 1, 0}},
        {"a + b {}", "不支持选择器；使用类型、类、所属关系或 ::部件，收到 +", {1, 1, 0}},
        {"a ~ b {}", "不支持选择器；使用类型、类、所属关系或 ::部件，收到 ~", {1, 1, 0}},
        {"#id {}", "不支持选择器；使用类型、类、所属关系或 ::部件，收到 #id", {1, 1, 0}},
        {"a[x] {}", "不支持选择器；使用类型、类、所属关系或 ::部件，收到 a[x]", {1, 1, 0}},
        {"plot::Legend {}",
         "未知图形部件 Legend，是否指 "
         "\"legend\"？可选：area、axis、grid、legend、marker、colorbar、axis-label、tick-label",
         {1, 1, 0}},
        {"plot:: legend {}",
         "未知图形部件  legend，是否指 "
         "\"legend\"？可选：area、axis、grid、legend、marker、colorbar、axis-label、tick-label",
         {1, 1, 0}},
        {"plot::axis(x)(y) {}", "无效图形部件选择器", {1, 1, 0}},
        {"plot::axis() {}", "无效图形部件选择器", {1, 1, 0}},
        // The declaration errors of a statement come before its selector errors.
        {"a:hover { width: 1mm }", "不支持属性 width；尺寸和定位在 .qui 中设置", {1, 11, 10}},
        // Multi-byte text before the error counts in UTF-16 units.
        {"图形 { fill: 红 ; x: 1 }", "不支持属性 x；尺寸和定位在 .qui 中设置", {1, 16, 21}},
        // A multi-byte character inside a comment counts one column per byte.
        {"/* 图 */ a { x: 1 }", "不支持属性 x；尺寸和定位在 .qui 中设置", {1, 15, 14}},
        {"/*\n\n*/\na { x: 1 }", "不支持属性 x；尺寸和定位在 .qui 中设置", {4, 5, 11}},
    };
    for (const Case& c : cases) {
        auto r = parse_stylesheet(c.text, "s.qcss", kStart);
        // No message marks a text that must parse: there the comment opening stands inside quotes
        // and is plain text.
        if (c.message.empty()) {
            EXPECT_TRUE(r.ok()) << c.text;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().code, "E_QCSS") << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
        EXPECT_EQ(r.error().file, "s.qcss");
        // Column and offset differ after non-ASCII text. In the row with 图形 and 红, x stands at
        // byte 21, but three characters take three bytes and one column each, so its column is 21
        // - 6 + 1 = 16.
        EXPECT_EQ(r.error().loc, c.loc) << c.text << " got " << r.error().loc.line << ":"
                                        << r.error().loc.column << "+" << r.error().loc.offset;
    }
}

TEST(StylesheetParser, BlockBaseLocation) {
    const Loc base{5, 9, 40};
    auto d = parse_err("rect:hover { fill: red }", base);
    EXPECT_EQ(d.loc, (Loc{5, 9, 40}));
    d = parse_err("  a {\n fill: red;\n  x: 1 }", base);
    EXPECT_EQ(d.message, "不支持属性 x；尺寸和定位在 .qui 中设置");
    // The text before x has 6 bytes on the first line, 12 on the second and 2 of indent, so the
    // offset is 40 + 20 = 60. The column is 3, because the base column no longer applies after a
    // line break.
    EXPECT_EQ(d.loc, (Loc{7, 3, 60}));
    d = parse_err(" a { fill: red; y: 2 }", base);
    // Still on the base line, so the 16 bytes before y are added to both the column and the
    // offset: 9 + 16 and 40 + 16.
    EXPECT_EQ(d.loc, (Loc{5, 25, 56}));
    // A selector is checked after its declarations: the position goes back to the rule's line.
    d = parse_err("a:hover { fill: red;\n color: blue }", base);
    EXPECT_EQ(d.loc, (Loc{5, 9, 40}));

    // Declarations on the base line continue its columns, later lines start at column 1.
    auto sheet = parse_stylesheet("a { fill: red;\n  color: blue }\nb { opacity: 1 }", "s.qcss", base);
    ASSERT_TRUE(sheet.ok());
    ASSERT_EQ(sheet.value().rules.size(), 2u);
    const auto& first = sheet.value().rules[0].declarations;
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].loc, (Loc{5, 13, 44}));
    EXPECT_EQ(first[1].loc, (Loc{6, 3, 57}));
    // The offset keeps growing from the base over all lines, 40 + 35, while the column starts
    // again.
    EXPECT_EQ(sheet.value().rules[1].declarations.at(0).loc, (Loc{7, 5, 75}));
}

TEST(StylesheetHelpers, SplitTopLevelCommas) {
    struct Case {
        std::string_view text;
        std::vector<std::string> pieces;
    };
    // Commas split at depth zero exactly. In ") a, b (, c" the stray closing bracket makes the
    // depth negative, so the first comma does not split; the opening one brings it back to zero
    // and the second comma does. An empty text still gives one empty piece, and an escaped comma
    // keeps its backslash.
    const Case cases[] = {
        {"", {""}},
        {"a,", {"a", ""}},
        {" a , b ", {"a", "b"}},
        {"rgb(1,2,3), 'x,y', [1,2]", {"rgb(1,2,3)", "'x,y'", "[1,2]"}},
        {"a\\,b,c", {"a\\,b", "c"}},
        {") a, b (, c", {") a, b (", "c"}},
        {"\"a',b\",c", {"\"a',b\"", "c"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split_top_level_commas(c.text), c.pieces) << c.text;
}

TEST(StylesheetHelpers, TrimQuoteCharsAndFind) {
    // Quote characters of both kinds are removed from the ends for as long as there are some,
    // without matching pairs; a text of nothing but quotes becomes empty. A space at the end stops
    // this, so callers have to trim first.
    EXPECT_EQ(trim_quote_chars("'\"a'b\"'"), "a'b");
    EXPECT_EQ(trim_quote_chars("\"'\""), "");
    EXPECT_EQ(trim_quote_chars(" 'a' "), " 'a' ");

    // The semicolons in brackets, after a backslash and in quotes are passed over, which leaves
    // the one at offset 12. The end given, 100, may lie beyond the text.
    auto f = find_unquoted_char("x(;) \\; ';' ;", 100, 0, ";");
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->offset, 12u);
    // The end is exclusive: the semicolon sits at index 2 and the search stops before it.
    EXPECT_FALSE(find_unquoted_char("ab;", 2, 0, ";").has_value());
    // Closing brackets never take the depth below zero.
    f = find_unquoted_char(")) ;", 4, 0, ";");
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->offset, 3u);
}

TEST(StylesheetHelpers, OffsetToLoc) {
    EXPECT_EQ(style_offset_to_loc("ab\ncd", Loc{3, 7, 10}, 1), (Loc{3, 8, 11}));
    // Offset 4 is the "d", second on its line, so the column is 2 and the base column 7 is
    // dropped, whereas the offset is still 10 + 4.
    EXPECT_EQ(style_offset_to_loc("ab\ncd", Loc{3, 7, 10}, 4), (Loc{4, 2, 14}));
    // The emoji has four bytes but two UTF-16 units, so the "x" after it is at column 3 and offset
    // 4.
    EXPECT_EQ(style_offset_to_loc("😀x", Loc{1, 1, 0}, 4), (Loc{1, 3, 4}));
}

TEST(StylesheetHelpers, PropertyNamesFollowTheCatalog) {
    // The build must define QUIVANE_SOURCE_DIR, as the catalog is read from the source tree at run
    // time.
    std::ifstream in(std::string(QUIVANE_SOURCE_DIR) + "/core/engine/api_catalog.json");
    ASSERT_TRUE(in.good());
    auto catalog = nlohmann::json::parse(in);
    std::vector<std::string> expected = catalog.at("styleProperties").get<std::vector<std::string>>();
    std::vector<std::string> names(stylesheet_property_names().begin(), stylesheet_property_names().end());
    // Vectors are compared, so the order of the names has to match the catalog as well as the
    // names themselves.
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(is_stylesheet_property("grid_line_dash"));
    // "line" is accepted in declarations as a shorthand but is not a property of its own, so code
    // that checks declarations cannot rely on this function alone.
    EXPECT_FALSE(is_stylesheet_property("line"));
    EXPECT_FALSE(is_stylesheet_property("size"));
}
