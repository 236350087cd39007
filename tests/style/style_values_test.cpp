/*
 * Turns style value texts into typed values and checks results and diagnostics, first for single
 * properties, then for colour names, variable substitution and whole sheets. Tables of cases pass
 * through style_value, which parses against an empty store with a fixed file name and location,
 * and show flattens the result into one string to compare. Failures must carry that same file and
 * location, so a case needs to state no more than its message. Variable substitution is tested on
 * its own with plain string maps, including its limits on depth and size. The sheet checks at the
 * end join parsing and value reading, and there positions come from the sheet text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/color/color.hpp"
#include "core/model/value.hpp"
#include "core/style/style_values.hpp"
#include "core/values/value_json.hpp"

using namespace quivane::core;

namespace {

const Loc kValueDecl{4, 3, 30};

// With the filesystem off and no files added, no value can depend on what happens to lie on the
// disk where the test runs.
ResourceStore empty_store() {
    ResourceStore s;
    s.allow_filesystem = false;
    return s;
}

// The store is built on the first call and then shared; it is const, so cases cannot influence
// each other. The sheet path "dir/s.qcss" matters too: relative font files are resolved against
// its directory, which is where "dir/fonts/a.ttf#1" in the table comes from.
Result<Value> style_value(std::string_view property, std::string_view text) {
    static const ResourceStore store = empty_store();
    return parse_style_value(store, property, text, "dir/s.qcss", kValueDecl);
}

// A compact text of a value for table comparisons: numbers with their unit, texts quoted, lists bracketed.
std::string show(const Value& v) {
    switch (v.kind()) {
    case ValueKind::Number:
        // value_to_text leaves the unit out, so it is appended here; otherwise 12pt and 12mm would
        // compare equal.
        return value_to_text(v) + v.as_number().unit.str();
    case ValueKind::Text:
        return "'" + v.as_text().text + "'";
    case ValueKind::List: {
        std::string out = "[";
        // A size of 1 means that just the opening bracket has been written, so the first item gets
        // no space before it. Nested lists recurse and keep their own brackets.
        for (const Value& item : v.as_list())
            out += (out.size() > 1 ? " " : "") + show(item);
        return out + "]";
    }
    case ValueKind::Map: {
        std::string out = "{";
        for (const auto& [k, item] : v.as_map())
            out += (out.size() > 1 ? " " : "") + k + "=" + show(item);
        return out + "}";
    }
    // Other kinds give their name without their content, so a colour has to be checked separately,
    // as HeadValues does with value_to_text.
    default:
        return value_kind_name(v.kind());
    }
}

} // namespace

TEST(StyleValues, ValuesByProperty) {
    struct Case {
        std::string_view property;
        std::string_view text;
        std::string_view shown;
    };
    // The pairs mark where a reading changes. Weight words are case-sensitive, so "Bold" stays
    // text while "bold" becomes 700; colour names are not, and become hex, whereas rgb() and hex
    // texts stay as written. An empty font entry is kept as ''. Zero needs no unit, and "-0" keeps
    // its sign. Texts that miss the number grammar, such as "5." and "2PX", fall back to text
    // instead of failing.
    const Case cases[] = {
        {"font_weight", "bold", "700"},
        {"font_weight", "normal", "400"},
        {"font_weight", "Bold", "'Bold'"},
        {"font_weight", "600", "600"},
        {"font_family", "'Noto Sans', serif", "['Noto Sans' 'serif']"},
        {"font_family", "fonts/a.ttf#1", "['dir/fonts/a.ttf#1']"},
        {"font_family", "A.otf, , \"B\"", "['dir/A.otf' '' 'B']"},
        {"color", "Red", "'#ff0000'"},
        {"fill", "transparent", "'none'"},
        {"background", " GREY ", "'#808080'"},
        {"line_color", "rgb(1, 2, 3)", "'rgb(1, 2, 3)'"},
        {"tick_color", "#AbC", "'#AbC'"},
        {"font_size", "0", "0"},
        {"font_size", "-0", "-0"},
        {"font_size", "12pt", "12pt"},
        {"opacity", "0.5", "0.5"},
        {"border_miter_limit", "4", "4"},
        {"padding", "1mm 2mm", "[1mm 2mm]"},
        {"padding", "2inch", "2inch"},
        {"padding", "3in", "3in"},
        {"line_width", ".5pt", "0.5pt"},
        {"line_width", "+3mm", "3mm"},
        {"line_width", "5.", "'5.'"},
        {"border", "1pt solid", "[1pt 'solid']"},
        {"font_style", "'bold italic'", "['bold' 'italic']"},
        {"line_dash", "2px 1cm", "[2px 1cm]"},
        {"line_dash", "2PX", "'2PX'"},
        {"line_cap", "round", "'round'"},
        {"start_cap", "'square'", "'square'"},
        {"border_join", "bevel", "'bevel'"},
        {"border_style", "dash_dot", "'dash_dot'"},
    };
    for (const Case& c : cases) {
        auto r = style_value(c.property, c.text);
        // This has to be an assertion that stops the test, because the next line dereferences the
        // result.
        ASSERT_TRUE(r.ok()) << c.property << ": " << c.text << " -> " << format_diagnostic(r.error());
        EXPECT_EQ(show(*r), c.shown) << c.property << ": " << c.text;
        // Holds for quoted and unquoted input alike: neither 'square' in quotes nor the bare word
        // round may come out marked raw. Texts inside lists are not looked at here.
        if (r->is_text()) {
            EXPECT_FALSE(r->as_text().raw);
        }
    }
}

TEST(StyleValues, ValueErrors) {
    struct Case {
        std::string_view property;
        std::string_view text;
        std::string_view message;
    };
    const Case cases[] = {
        {"font_size", "12", "font_size 的长度需要单位"},
        {"line_height", "1.2", "line_height 的长度需要单位"},
        {"padding", "1mm 2", "padding 的长度需要单位"},
        {"padding", "   ", "空样式值"},
        {"padding", "\u0663mm", "无效数值"},
        {"color", "#12", ""},
        {"fill", "reddish", ""},
        {"end_head", "arrow(size=1)", "端点头部需要 head(...)"},
        {"end_head", "head(triangle)", "head 样式使用命名参数"},
        {"end_head", "head(shape=triangle)", "head 样式参数需要常量"},
        {"end_head", "head(size=-1mm)", "head 样式参数需要常量"},
        {"end_head", "head(colour=1)",
         "未知头部参数 colour；可选：size、fill、shape、opacity、border_color、border_width"},
        {"start_head", "a.head(size=1)", "端点头部需要 head(...)"},
        // Caps and joins are written into SVG attributes as they stand: only their words pass.
        {"border_cap",
         "a\x01"
         "b",
         "无效 border_cap \"a\\u0001b\"；可选：butt、round、square"},
        {"line_cap", "Round", "无效 line_cap \"Round\"，是否指 \"round\"？可选：butt、round、square"},
        {"end_cap", "round square",
         "无效 end_cap \"round square\"，是否指 \"round\"？可选：butt、round、square"},
        {"line_join", "0", "无效 line_join \"0\"；可选：miter、round、bevel"},
        {"border_join", "url(a.png)", "无效 border_join \"url(a.png)\"；可选：miter、round、bevel"},
        {"line_style", "wavy",
         "无效 line_style \"wavy\"；可选：none、solid、dashed、dotted、dash_dot、double、triple"},
        {"border_cap", "2", "border_cap 的长度需要单位"},
    };
    for (const Case& c : cases) {
        auto r = style_value(c.property, c.text);
        ASSERT_FALSE(r.ok()) << c.property << ": " << c.text;
        EXPECT_EQ(r.error().code, "E_QCSS");
        if (!c.message.empty()) {
            EXPECT_EQ(r.error().message, c.message) << c.text;
        }
        EXPECT_FALSE(r.error().message.empty());
        EXPECT_EQ(r.error().file, "dir/s.qcss");
        EXPECT_EQ(r.error().loc, kValueDecl);
    }
    // Syntax errors of head values keep the expression parser's code; the value's text is parsed alone, so
    // they are placed at the declaration, as the other value errors are, not at a line of the value text.
    auto r = style_value("end_head", "head(size=2");
    // The missing closing parenthesis makes this fail in the expression parser, hence E_SYNTAX
    // where the table above expects E_QCSS.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "E_SYNTAX");
    EXPECT_EQ(r.error().file, "dir/s.qcss");
    EXPECT_EQ(r.error().loc, kValueDecl);
}

TEST(StyleValues, HeadValues) {
    auto r = style_value("end_head",
                         "head(shape='stealth', size=[2mm, 1mm], fill=rgb(255, 0, 0), size=[3mm, 1mm])");
    ASSERT_TRUE(r.ok()) << format_diagnostic(r.error());
    ASSERT_TRUE(r->is_map());
    const ArgMap& m = r->as_map();
    // Five entries go in, counting the __head marker, but size is given twice and the later one
    // replaces the earlier, which leaves __head, shape, size and fill.
    EXPECT_EQ(m.size(), 4u);
    EXPECT_TRUE(m.at("__head").as_bool());
    EXPECT_EQ(show(m.at("shape")), "'stealth'");
    EXPECT_EQ(show(m.at("size")), "[3mm 1mm]");
    // Inside head(...) the rgb() call is evaluated to a colour value, unlike line_color in the
    // table above, where it stays text.
    ASSERT_TRUE(m.at("fill").is_color());
    EXPECT_EQ(value_to_text(m.at("fill")), "#ff0000");

    r = style_value("start_head", "head()");
    ASSERT_TRUE(r.ok());
    // Without parameters the map still holds its __head marker, so an empty head differs from an
    // empty map.
    EXPECT_EQ(r->as_map().size(), 1u);
}

TEST(StyleValues, NamedColors) {
    // Lookup ignores case, but a text that is not found comes back unchanged, case included.
    // Callers therefore cannot tell from the result alone whether a name was known.
    EXPECT_EQ(named_color_to_hex("NAVY"), "#000080");
    EXPECT_EQ(named_color_to_hex("Orange"), "#ffa500");
    EXPECT_EQ(named_color_to_hex("Purple"), "#800080");
    EXPECT_EQ(named_color_to_hex("TransParent"), "none");
    EXPECT_EQ(named_color_to_hex("#ABC"), "#ABC");
    // every CSS colour name, not only the common ones; a word that names no colour stays as written
    EXPECT_EQ(named_color_to_hex("Teal"), "#008080");
    EXPECT_EQ(named_color_to_hex("steelblue"), "#4682b4");
    EXPECT_EQ(named_color_to_hex("LightGoldenrodYellow"), "#fafad2");
    EXPECT_EQ(named_color_to_hex("Tealish"), "Tealish");
    EXPECT_EQ(named_color_to_hex("steel blue"), "steel blue");
}

TEST(StyleValues, CheckColorValues) {
    // Nested on purpose: the check must walk into inner lists. "none" passes along with the hex
    // and rgb() texts although it is a word.
    List items{Value::text("#fff"), Value::list({Value::text("none"), Value::text("rgb(1,2,3)")})};
    EXPECT_TRUE(check_color_values(Value::list(items), "d.qui", kValueDecl, "E_COLOR").ok());
    // "red" is a valid colour name and is still refused, because names are accepted in style
    // sheets but not in parameters. It sits one level down, so the error also proves that the
    // inner list was visited.
    items.push_back(Value::list({Value::text("red")}));
    auto st = check_color_values(Value::list(items), "d.qui", kValueDecl, "E_COLOR");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().code, "E_COLOR");
    EXPECT_EQ(st.error().file, "d.qui");
    EXPECT_EQ(st.error().message,
              "颜色须为十六进制或 rgb()/hsv()/oklch()：\"red\"；颜色名只用于样式表（.qcss），参数中请写 "
              "\"#ff0000\"");
}

// "#" colours of every digit count, case and neighbour: accepted exactly when the colour grammar reads them,
// and refused with the grammar's own message.
TEST(StyleValues, CheckHexColorValues) {
    for (std::string_view text : {"#abc", "#ABCD", "#a0b1c2", "#A0b1C2d3", "#", "#ab", "#a0b1c", "#a0b1c2d",
                                  "#a0b1c2d3e", "#abg", "#ab c", " #abc", "#abc ", "#\u00e9ab", "##abc"}) {
        // parse_color serves as the reference, so this test needs no expected column and follows
        // the grammar if that changes.
        auto parsed = parse_color(text);
        auto st = check_color_values(Value::text(std::string(text)), "d.qui", kValueDecl, "E_COLOR");
        ASSERT_EQ(st.ok(), parsed.ok()) << text;
        if (!st.ok())
            EXPECT_EQ(st.error().message, parsed.error()) << text;
    }
}

TEST(StyleVariables, Substitution) {
    // --a reaches "red" in two steps, --self refers to itself, --x and --y form a loop of two, and
    // --bad holds a reference whose name lacks the leading dashes. None of these is an error until
    // something refers to it.
    const StyleVariables vars{{"--a", "var(--b)"}, {"--b", "red"},        {"--self", "var(--self)"},
                              {"--x", "var(--y)"}, {"--y", "1 var(--x)"}, {"--bad", "var(x)"}};
    struct Case {
        std::string_view text;
        std::string_view result;
        std::string_view error;
    };
    // A fallback is used when the name is undefined and may hold commas or further references. Its
    // pieces are trimmed and joined again, so "a, b" becomes "a,b". "var(--c,)" has an empty
    // fallback, which is a valid empty result and not an undefined variable. Loop messages name
    // the whole path, as in --x → --y → --x.
    const Case cases[] = {
        {"plain", "plain", ""},
        {"var(--a)", "red", ""},
        {"1pt var(--c, 1mm) dashed", "1pt 1mm dashed", ""},
        {"var(--c, a, b)", "a,b", ""},
        {"var(--c,)", "", ""},
        {"var(--c, var(--b))", "red", ""},
        {"var( --b )x var(--b)", "redx red", ""},
        {"var(--self)", "", "样式变量循环：--self → --self"},
        {"var(--x)", "", "样式变量循环：--x → --y → --x"},
        {"var(--c)", "", "未定义样式变量 --c"},
        {"var(--b", "", "未闭合 var()"},
        {"var(b)", "", "var() 需要样式变量名"},
        {"var(-)", "", "var() 需要样式变量名"},
        {"var(--bad)", "", "var() 需要样式变量名"},
        {"var(--b) var(--zzz)", "", "未定义样式变量 --zzz"},
    };
    for (const Case& c : cases) {
        auto r = substitute_style_variables(c.text, vars);
        // The error column decides, not the result column, since an empty result can be a success.
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
            EXPECT_EQ(*r, c.result) << c.text;
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
}

TEST(StyleVariables, NestingLimit) {
    // --v1 refers to --v2 ... up to --vN, which holds a value.
    const auto chain_of = [](int n) {
        StyleVariables vars;
        for (int i = 1; i < n; ++i)
            vars["--v" + std::to_string(i)] = "var(--v" + std::to_string(i + 1) + ")";
        vars["--v" + std::to_string(n)] = "ok";
        return vars;
    };
    // 128 variables are nested here, exactly the limit; the next call with 129 must fail although
    // its chain also ends in a value.
    auto r = substitute_style_variables("var(--v1)", chain_of(128));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "ok");
    r = substitute_style_variables("var(--v1)", chain_of(129));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "样式变量嵌套超过 128 层");
    // The given chain counts toward the limit.
    r = substitute_style_variables("var(--v1)", chain_of(2), std::vector<std::string>(127, "--outer"));
    // The 127 names passed in plus --v1 and --v2 make 129 levels, one too many, while chain_of(2)
    // alone would be far below the limit.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "样式变量嵌套超过 128 层");
}

TEST(StyleVariables, ExpansionIsBounded) {
    // Each variable refers to the next one twice: the expansion doubles at every level.
    StyleVariables vars;
    // Full expansion would give 2 to the power of 60 copies of "x". The nesting is just 61 deep,
    // well under 128, so the depth limit cannot stop this and the size limit has to.
    for (int i = 0; i < 60; ++i) {
        std::string next = "var(--v" + std::to_string(i + 1) + ")";
        vars["--v" + std::to_string(i)] = next + " " + next;
    }
    vars["--v60"] = "x";
    auto r = substitute_style_variables("var(--v0)", vars);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "样式变量展开过大");
    // Many references side by side are fine.
    std::string many;
    for (int i = 0; i < 5000; ++i)
        many += "var(--v60)";
    r = substitute_style_variables(many, vars);
    ASSERT_TRUE(r.ok());
    // Each of the 5000 references yields one "x", so the size also shows that none was dropped.
    EXPECT_EQ(r->size(), 5000u);
}

// Values are read as the cascade reads them, those that use a variable and image paints left to the run.
TEST(StylesheetCheck, ChecksValuesAsTheCascadeReadsThem) {
    // The fallback "nonsense" and the unitless 12 behind --v would both be refused if variables
    // were expanded here. The missing image must not fail either, as nothing is loaded. A head
    // size without a unit is accepted.
    EXPECT_TRUE(
        check_stylesheet_text("a { start-head: head(size=2); fill: linear-gradient(red, blue); "
                              "color: var(--c, nonsense); --v: 12; font-size: var(--v); line: 1pt solid; "
                              "background: url(missing.png) }",
                              "s.qcss", Loc{1, 1, 0})
            .ok());
    Status colour = check_stylesheet_text("a { line: 1pt solid #12345; color: red }", "s.qcss", Loc{1, 1, 0});
    ASSERT_FALSE(colour.ok());
    // The bad colour is the third part of the shorthand, but the error points to the start of the
    // declaration, at offset 4, just after "a { ".
    EXPECT_EQ(colour.error().loc.offset, 4u);
    EXPECT_FALSE(check_stylesheet_text("a { color: nonsense }", "s.qcss", Loc{1, 1, 0}).ok());
    // A shorthand's width without a unit, as running a figure refuses it.
    EXPECT_FALSE(check_stylesheet_text("a { line: 1 solid }", "s.qcss", Loc{1, 1, 0}).ok());
    Status d = check_stylesheet_text("a {\n font-size: 12 }", "s.qcss", Loc{1, 1, 0});
    ASSERT_FALSE(d.ok());
    // The position is relative to the sheet, on its second line, and the property is named with an
    // underscore although the sheet wrote font-size.
    EXPECT_EQ(format_diagnostic(d.error()), "s.qcss:2:2: E_QCSS: font_size 的长度需要单位");
    // A sheet that does not parse fails with the parser's own message, even when its body has no
    // values to check.
    d = check_stylesheet_text("a:b {}", "s.qcss", Loc{1, 1, 0});
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().message, "不支持选择器；使用类型、类、所属关系或 ::部件，收到 a:b");
}
