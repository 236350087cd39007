#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/formatting/format_spec.hpp"
#include "core/model/object.hpp"
#include "core/model/value.hpp"

using namespace quivane::core;

namespace {

const Loc kLoc{2, 5, 30};

struct Case {
    Value value;
    char conversion;
    const char* spec;
    std::string expected; // output, or "E:" and the message
};

void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto r = format_placeholder(c.value, c.conversion, c.spec, 96.0, "doc.qui", kLoc);
        const std::string label = std::string("spec '") + c.spec + "' conversion " +
                                  (c.conversion ? std::string(1, c.conversion) : std::string("-"));
        if (r.ok()) {
            EXPECT_EQ(*r, c.expected) << label;
        } else {
            EXPECT_EQ("E:" + r.error().message, c.expected) << label;
            EXPECT_EQ(r.error().code, "E_FORMAT") << label;
            EXPECT_EQ(r.error().file, "doc.qui");
            EXPECT_EQ(r.error().loc, kLoc);
        }
    }
}

Value num(double v, std::string unit = {}) {
    return Value::number(v, std::move(unit));
}

} // namespace

TEST(FormatSpec, FixedAlignmentAndFill) {
    const Value x = num(3.14159);
    run({
        {x, 0, "", "3.14159"},
        {x, 0, ".2f", "3.14"},
        {x, 0, ".2", "3.14159"}, // a precision without type is not used for numbers
        {x, 0, "8.3f", "   3.142"},
        {x, 0, "<8.3f", "3.142   "},
        {x, 0, "*^9.2f", "**3.14***"},
        {x, 0, ".0f", "3"},
        {num(2.5), 0, ".0f", "2"}, // ties go to even, as in the exact decimal expansion
        {num(0.125), 0, ".2f", "0.12"},
        {num(1e22), 0, ".1F", "10000000000000000000000.0"},
        {num(-0.0), 0, "+.1f", "+0.0"}, // -0 is not negative
        {num(-1.5), 0, "+.1f", "-1.5"},
        {num(1.5), 0, " .1f", " 1.5"},
        {num(1.5), 0, "-.1f", "1.5"},
        {x, 0, "\xe4\xb8\xad>6.1f",
         "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad"
         "3.1"}, // a multi-byte fill
    });
}

TEST(FormatSpec, IntegersSignsAndZeroPadding) {
    const Value n = num(42);
    run({
        {n, 0, "05", "00042"},
        {num(-42), 0, "05", "-0042"},
        {n, 0, "+d", "+42"},
        {n, 0, " d", " 42"},
        {n, 0, "+06", "+00042"},
        {n, 0, "<05", "42000"},
        {n, 0, "^6", "  42  "},
        {n, 0, "x^7d", "xx42xxx"},
        {num(-42), 0, "x>+06", "-xxx42"}, // with the zero flag the sign stays in front of any fill
        {num(-42), 0, "x>+6", "xxx-42"},
        {num(-42), 0, "0=5",
         "E:不支持的格式 0=5；格式依次为 [[填充]对齐][+| |-][0][宽度][.精度][类型]，类型为 "
         "f、F、e、E、g、G、%、d（如 .2f、>8、+d）"},
        {n, 0, "x",
         "E:不支持的格式 x；格式依次为 [[填充]对齐][+| |-][0][宽度][.精度][类型]，类型为 "
         "f、F、e、E、g、G、%、d（如 .2f、>8、+d）"},
        {num(3.14159), 0, "d", "E:d 格式需要整数，收到 3.14159"},
        {num(1e20), 0, "d", "1" + std::string(20, '0')},
        {num(std::numeric_limits<double>::infinity()), 0, "d", "E:d 格式需要整数，收到 inf"},
    });
}

TEST(FormatSpec, ExponentGeneralAndPercent) {
    run({
        {num(42), 0, "e", "4.200000e+1"},
        {num(42), 0, ".2E", "4.20E+1"},
        {num(1234.5), 0, ".2e", "1.23e+3"},
        {num(0.00012), 0, ".1e", "1.2e-4"},
        {num(0), 0, ".0e", "0e+0"},
        {num(9.99), 0, ".1e", "1.0e+1"},
        {num(-1e-300), 0, ".3e", "-1.000e-300"},
        {num(3.14159), 0, "g", "3.14159"},
        {num(0.00001234), 0, "g", "0.0000123400"},
        {num(0.0000001), 0, "g", "1.00000e-7"},
        {num(123456789), 0, "g", "1.23457e+8"},
        {num(123456789), 0, "G", "1.23457E+8"},
        {num(100000), 0, "g", "100000"},
        {num(1000000), 0, "g", "1.00000e+6"},
        {num(0), 0, "g", "0.00000"},
        {num(5), 0, ".0g", "5"},
        {num(0.5), 0, ".1g", "0.5"},
        {num(1e23), 0, ".3g", "1.00e+23"},
        {num(0.25), 0, "%", "25.000000%"},
        {num(0.25), 0, ".0%", "25%"},
        {num(-0.5), 0, "8.1%", "  -50.0%"},
        {num(std::numeric_limits<double>::infinity()), 0, "E", "INF"},
        {num(-std::numeric_limits<double>::infinity()), 0, "f", "-inf"},
        {num(std::nan("")), 0, ">5", "  NaN"},
    });
}

TEST(FormatSpec, UnitsTextsAndConversions) {
    const Value w = num(2, "cm");
    const Value s = Value::text("ab");
    run({
        {w, 0, "", "20 mm"},
        {w, 0, ">6", "    20 mm"}, // the suffix is not counted in the width
        {num(90, "deg"), 0, "", "90 deg"},
        {num(72, "pt"), 0, ".1f", "25.4 mm"},
        {num(96, "px"), 0, ".2f", "25.40 mm"},
        {num(1, "rad"), 0, ".1f", "57.3 deg"},
        {s, 0, "", "ab"},
        {s, 'r', "", "\"ab\""},
        {s, 0, ">4", "  ab"},
        {s, 0, "05", "ab000"},
        {s, 0, ".2", "E:数值格式需要数字，收到文本 \"ab\""},
        {s, 0, "f", "E:数值格式需要数字，收到文本 \"ab\""},
        {num(42), 's', ".2", "E:数值格式需要数字，收到 42"},
        {num(42), 's', ">4", "  42"},
        {num(42), 's', "4", "42  "},
        {num(42), 'r', "4", "42  "},
        {w, 's', "7", "20      mm"},
        {Value::boolean(true), 0, "", "true"},
        {Value::boolean(false), 'r', "^7", " false "},
        {Value::text("a\"\\\n\t\x01\x7f\xe4\xb8\xad"), 'r', "", "\"a\\\"\\\\\\n\\t\\u0001\x7f\xe4\xb8\xad\""},
        {Value::text("\xf0\x9f\x98\x80"), 0, "4", "\xf0\x9f\x98\x80  "}, // outside the BMP: two code units
        {Value::list({num(1)}), 0, "", "E:插值需要字符串、布尔值或数字，收到列表"},
        {Value::dict(), 0, "", "E:插值需要字符串、布尔值或数字，收到字典"},
        {Value::null(), 's', "", "E:插值需要字符串、布尔值或数字，收到null"},
    });
}

TEST(FormatSpec, WidthAndPrecisionLimits) {
    const Value x = num(1.5);
    run({
        {x, 0, "1000000000000000000000", "E:格式宽度超过 10000"},
        {x, 0, ".1000000000000000000000f", "E:格式精度超过 100"},
        {x, 0, "10001", "E:格式宽度或精度超出限制"},
        {x, 0, "18446744073709551615", "E:格式宽度或精度超出限制"},
        {x, 0, ".101f", "E:格式宽度或精度超出限制"},
        {x, 0, "<10000", "1.5" + std::string(9997, ' ')},
        {x, 0, ".100e", "1.5" + std::string(99, '0') + "e+0"},
        {x, 0, "\n>5",
         "E:不支持的格式 \n>5；格式依次为 [[填充]对齐][+| |-][0][宽度][.精度][类型]，类型为 "
         "f、F、e、E、g、G、%、d（如 .2f、>8、+d）"},
    });
    // Fixed notation writes the exact decimal expansion of the double.
    auto big = format_value_with_spec(num(1e308), ".100f", 96.0, "f", kLoc);
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(big->size(), 309u + 1u + 100u);
    EXPECT_EQ(big->substr(0, 20), "10000000000000000109");
    EXPECT_EQ(big->substr(309), "." + std::string(100, '0'));

    auto parsed = parse_format_spec("*^+09.3G", "f", kLoc);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->fill, "*");
    EXPECT_EQ(parsed->align, '^');
    EXPECT_EQ(parsed->sign, '+');
    EXPECT_TRUE(parsed->zero);
    EXPECT_EQ(parsed->width, 9u);
    EXPECT_TRUE(parsed->has_precision);
    EXPECT_EQ(parsed->precision, 3u);
    EXPECT_EQ(parsed->type, 'G');
}

// ---------------------------------------------------------------------------------------------------------

namespace {

// A stand-in for the lexer's scanner: optional prefix letters f/r, then a double-quoted body with escapes.
std::optional<std::size_t> scan_quoted(std::string_view text, std::size_t offset) {
    std::size_t p = offset;
    while (p < text.size() && p - offset < 2 && (text[p] == 'f' || text[p] == 'r'))
        ++p;
    if (p >= text.size() || text[p] != '"')
        return std::nullopt;
    for (++p; p < text.size(); ++p) {
        if (text[p] == '\\') {
            ++p;
            continue;
        }
        if (text[p] == '"')
            return p + 1;
    }
    return std::nullopt;
}

// The pieces as text: literals in <>, placeholders as {expression|conversion|spec}, then "!" and the error.
std::string show_split(std::string_view text) {
    auto split = split_interpolation(text, scan_quoted, "doc.qui", kLoc);
    std::string out;
    for (const auto& p : split.pieces) {
        if (p.is_placeholder) {
            out += "{" + std::string(p.expression) + "|" +
                   (p.conversion ? std::string(1, p.conversion) : "") + "|" + std::string(p.spec) + "}";
        } else {
            out += "<" + p.literal + ">";
        }
    }
    if (split.error) {
        EXPECT_EQ(split.error->code, "E_FORMAT");
        EXPECT_EQ(split.error->loc, kLoc);
        out += "!" + split.error->message;
    }
    return out;
}

} // namespace

TEST(Interpolation, SplitsLiteralsAndPlaceholders) {
    struct SplitCase {
        std::string text;
        std::string pieces;
    } cases[] = {
        {"a{x}b", "<a>{x||}<b>"},
        {"{{x}} {{", "<{x} {>"},
        {"{x:*^9.2f}", "{x||*^9.2f}"},
        {"{x!r}", "{x|r|}"},
        {"{x!s:>4}", "{x|s|>4}"},
        {"{a != b}", "{a != b||}"},
        {"{d[\"k\"]}", "{d[\"k\"]||}"},
        {"{d[\"}\"]:>3}", "{d[\"}\"]||>3}"}, // a brace inside a nested literal does not count
        {"{f(1, 2)}", "{f(1, 2)||}"},
        {"{ {\"a\": 1}[\"a\"] }",
         "{ {\"a\": 1}[\"a\"] ||}"}, // a colon inside brackets belongs to the expression
        {"{(x)]:d}", "{(x)]||d}"},   // a closing bracket at depth 0 is skipped
        {"{}", "{||}"},
        {"{x:}", "{x||}"},
        {"x}", "<x>!字面花括号使用 }}"},
        {"a{x}b}c{y}", "<a>{x||}<b>!字面花括号使用 }}"},
        {"{x", "!插值缺少闭合花括号"},
        {"{x:>4", "!插值缺少闭合花括号"},
        {"{f(\"a\"", "!插值缺少闭合花括号"},
        {"{\"abc\"", "!插值缺少闭合花括号"},
        {"{x!a}", "!转换仅支持 !s 或 !r"},
        {"{x!", "!转换仅支持 !s 或 !r"},
        {"{x!rr}", "!插值缺少闭合花括号"},
        {"{(x!a)}", "{(x!a)||}"},
        {"\xe4\xb8\xad{x}\xe6\x96\x87", "<\xe4\xb8\xad>{x||}<\xe6\x96\x87>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(show_split(c.text), c.pieces) << c.text;
}

TEST(Interpolation, PieceOffsets) {
    auto split = split_interpolation("ab{x}{{c", scan_quoted, "f", kLoc);
    ASSERT_EQ(split.pieces.size(), 3u);
    EXPECT_EQ(split.pieces[0].offset, 0u);
    EXPECT_EQ(split.pieces[1].offset, 2u);
    EXPECT_EQ(split.pieces[2].offset, 5u);
    EXPECT_EQ(split.pieces[2].literal, "{c");
}

TEST(Interpolation, ScannerEdges) {
    struct SplitCase {
        std::string text;
        std::string pieces;
    } cases[] = {
        // Escaped braces right against a placeholder.
        {"{{{x}}}", "<{>{x||}<}>"},
        {"{x}}}{{", "{x||}<}{>"},
        {"{{}}", "<{}>"},
        // Braces nested two deep, then a specification.
        {"{ {\"a\": {\"b\": 1}}[\"a\"][\"b\"]:>3}", "{ {\"a\": {\"b\": 1}}[\"a\"][\"b\"]||>3}"},
        // Braces and colons inside a literal at depth 0 belong to the expression.
        {"{\"a:b}\" + s!s:>4}", "{\"a:b}\" + s|s|>4}"},
        // A specification runs to the next "}": colons and "{" in it are its own text.
        {"{x:%H:%M}", "{x||%H:%M}"},
        {"{x::>4}", "{x||:>4}"},
        {"{x!r::}", "{x|r|:}"},
        {"{x:{>4}y", "{x||{>4}<y>"},
        // Unterminated placeholders.
        {"{ {x}", "!插值缺少闭合花括号"},
        {"a{x!r", "<a>!插值缺少闭合花括号"},
        {"{x!s:", "!插值缺少闭合花括号"},
        {"{x}{(y]", "{x||}!插值缺少闭合花括号"},
        // Multibyte text in the literal and in the fill.
        {"\xf0\x9f\x98\x80{y:\xe4\xb8\xad^5}", "<\xf0\x9f\x98\x80>{y||\xe4\xb8\xad^5}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(show_split(c.text), c.pieces) << c.text;
}

TEST(Interpolation, PieceOffsetsAreBytesAfterMultibyteText) {
    // "中" is 3 bytes, "😀" 4.
    auto split = split_interpolation("\xe4\xb8\xad{x}{{\xf0\x9f\x98\x80{y}", scan_quoted, "f", kLoc);
    ASSERT_FALSE(split.error);
    ASSERT_EQ(split.pieces.size(), 4u);
    EXPECT_EQ(split.pieces[0].offset, 0u);
    EXPECT_EQ(split.pieces[1].offset, 3u);
    EXPECT_EQ(split.pieces[2].offset, 6u);
    EXPECT_EQ(split.pieces[2].literal, "{\xf0\x9f\x98\x80");
    EXPECT_EQ(split.pieces[3].offset, 12u);
}

TEST(Interpolation, WalkStopsAtTheFirstFailingPlaceholder) {
    std::string seen;
    Status walked = walk_interpolation(
        "a{x}b{y}c}", scan_quoted, "doc.qui", kLoc,
        [&](std::string_view literal, std::size_t offset) {
            seen += "<" + std::string(literal) + "@" + std::to_string(offset) + ">";
        },
        [&](const InterpolationPlaceholder& placeholder) -> Status {
            seen +=
                "{" + std::string(placeholder.expression) + "@" + std::to_string(placeholder.offset) + "}";
            if (placeholder.expression == "y")
                return new_diagnostic("E_NAME", "no y", "other.qui", Loc{9, 9, 9});
            return ok_status();
        });
    EXPECT_EQ(seen, "<a@0>{x@1}<b@4>{y@5}");
    ASSERT_FALSE(walked.ok());
    // The sink's diagnostic comes back as it is; the lone "}" after it is never reached.
    EXPECT_EQ(walked.error().code, "E_NAME");
    EXPECT_EQ(walked.error().file, "other.qui");
}

TEST(Interpolation, ExpandsInTextOrderAndReportsTheFirstFailure) {
    // Names resolve to fixed values; "boom" fails like an evaluation error.
    PlaceholderEvaluator evaluate = [](std::string_view expression) -> Result<Value> {
        if (expression == "x")
            return Value::number(3.14159);
        if (expression == "w")
            return Value::number(2, "cm");
        if (expression == "s")
            return Value::text("ab");
        if (expression == "l")
            return Value::list({});
        return new_diagnostic_owned("E_NAME", "未知名称 " + std::string(expression), "other.qui",
                                    Loc{9, 9, 9});
    };
    struct ExpandCase {
        std::string text;
        std::string expected; // output, or "E:" and the message
    } cases[] = {
        {"x={x:.2f}, w={w:>6}, s={s!r} {{ok}}", "x=3.14, w=    20 mm, s=\"ab\" {ok}"},
        {"{x:*^9.2f}", "**3.14***"},
        {"a {boom} }", "E:未知名称 boom"}, // the earlier failure wins over the later lone brace
        {"a } {boom}", "E:字面花括号使用 }}"},
        {"{l}", "E:插值需要字符串、布尔值或数字，收到列表"},
        {"{x:x}", "E:不支持的格式 x；格式依次为 [[填充]对齐][+| |-][0][宽度][.精度][类型]，类型为 "
                  "f、F、e、E、g、G、%、d（如 .2f、>8、+d）"},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto r = expand_interpolation(c.text, scan_quoted, evaluate, 96.0, "doc.qui", kLoc);
        if (r.ok()) {
            EXPECT_EQ(*r, c.expected) << c.text;
        } else {
            EXPECT_EQ("E:" + r.error().message, c.expected) << c.text;
            EXPECT_EQ(r.error().code, "E_FORMAT");
            EXPECT_EQ(r.error().file, "doc.qui");
            EXPECT_EQ(r.error().loc, kLoc);
        }
    }
}
