/*
 * Turns the text of stylesheet declarations into typed values and refuses text that its property
 * cannot take. A declaration's var() references are replaced first, by substitute_style_variables,
 * and the resulting text goes to parse_style_value, which picks a reader by property name and then
 * by the form of the value. Failures come back as diagnostics placed at the declaration; variable
 * substitution returns a plain message instead, for its caller to place. check_stylesheet_text
 * applies the same readers to a whole stylesheet without running a figure, leaving out values that
 * depend on variables or files.
 */
#include "core/style/style_values.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "core/color/color.hpp"
#include "core/color/color_editor.hpp"
#include "core/color/color_text.hpp"
#include "core/color/svg_color.hpp"
#include "core/parser/ast.hpp"
#include "core/parser/parser.hpp"
#include "core/style/paint_values.hpp"
#include "core/style/style_cascade.hpp"
#include "core/style/style_kind_rules.hpp"
#include "core/style/style_text.hpp"
#include "core/style/stylesheet_parser.hpp"
#include "core/util/ascii.hpp"
#include "core/util/number_text.hpp"
#include "core/util/suggest.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

// Properties whose bare numbers need no unit.
constexpr std::array<std::string_view, 6> kUnitlessProperties = {
    "opacity", "font_weight", "line_opacity", "border_opacity", "line_miter_limit", "border_miter_limit",
};

// These are the names a head(...) value may set, and also the candidates for the hint given on an
// unknown one.
constexpr std::array<std::string_view, 6> kHeadArguments = {
    "size", "fill", "shape", "opacity", "border_color", "border_width",
};

constexpr std::array<std::string_view, 3> kCaps = {"butt", "round", "square"};
constexpr std::array<std::string_view, 3> kJoins = {"miter", "round", "bevel"};
constexpr std::array<std::string_view, 7> kStrokeStyles = {"none",     "solid",  "dashed", "dotted",
                                                           "dash_dot", "double", "triple"};

// The words an enumerated stroke property accepts, or an empty list for other properties. Caps and joins
// become SVG attributes as they stand, so a stylesheet may not give them another text; stroke styles are
// held to the same words as the arguments of the same name.
std::span<const std::string_view> enumerated_words(std::string_view property) {
    // start_cap and end_cap share the words of the two stroke sets' caps, so a new cap word added
    // to the table reaches all four properties.
    if (property == "border_cap" || property == "line_cap" || property == "start_cap" ||
        property == "end_cap")
        return kCaps;
    if (property == "border_join" || property == "line_join")
        return kJoins;
    if (property == "border_style" || property == "line_style")
        return kStrokeStyles;
    // Callers take an empty list to mean that the property is not enumerated, so a table of words
    // must never be empty.
    return {};
}

// The suffix has no underscore before it, so it covers "color" itself as well as names such as
// "line_color" and "border_color".
bool is_colour_property(std::string_view property) {
    return property.ends_with("color") || property == "fill" || property == "background";
}

Diagnostic style_error(std::string_view message, std::string_view file, Loc loc) {
    return new_diagnostic(kStyleErrorCode, message, file, loc);
}

// A number written with an exponent ("1e2pt", "-2.5E-1"), with or without a length unit, and its unit. A
// stylesheet writes numbers in positional notation only, so such a token is not a length but no word either:
// it is refused with the positional form it stands for.
std::optional<std::pair<double, std::string_view>> exponent_number(std::string_view token) {
    if (token.find_first_of("eE") == std::string_view::npos)
        return std::nullopt;
    // For "1e2pt" the unit "pt" is cut off and "1e2" is read as 100. A plain word that merely
    // contains an "e", such as "none", fails the number parse and stays a word.
    std::string_view body = token;
    std::string_view unit;
    for (std::string_view candidate : {"inch", "mm", "cm", "in", "pt", "px"}) {
        if (body.ends_with(candidate)) {
            unit = candidate;
            body.remove_suffix(candidate.size());
            break;
        }
    }
    if (body.find_first_of("eE") == std::string_view::npos)
        return std::nullopt;
    const std::optional<double> number = parse_decimal_number(body);
    if (!number)
        return std::nullopt;
    // The unit views one of the literals above, not the token, so it stays valid after the token's
    // text is gone.
    return std::pair{*number, unit};
}

// The refusal of a number that overflowed to infinity ("1" and 400 zeros), which would otherwise be dropped
// where it is drawn.
Diagnostic infinite_number_error(std::string_view property, std::string_view token, std::string_view file,
                                 Loc loc, bool english) {
    return new_diagnostic_owned(
        kStyleErrorCode,
        english ? fmt::format("The number of {} is not finite (out of range), got {}", property,
                              util::quote_word(token))
                : fmt::format("{} 的数值不是有限值（超出范围），收到 {}", property, util::quote_word(token)),
        file, loc);
}

// A slash anywhere marks a path. Otherwise an extension is looked for anywhere in the piece, not
// just at its end, and in lower case.
bool names_font_file(std::string_view piece) {
    if (piece.find('/') != std::string_view::npos)
        return true;
    for (std::string_view ext : {".ttf", ".otf", ".ttc", ".otc"}) {
        if (piece.find(ext) != std::string_view::npos)
            return true;
    }
    return false;
}

// The result is a list even for a single family. Quotes are removed before the file test, so a
// quoted path is resolved as well; a relative one is taken from the stylesheet's own file, while
// plain family names pass through unchanged.
Value parse_font_family(std::string_view text, std::string_view file) {
    List families;
    for (const std::string& piece : split_top_level_commas(text)) {
        std::string name = trim_quote_chars(piece);
        if (names_font_file(name))
            name = resolve_relative_path(file, name);
        families.push_back(Value::text(std::move(name)));
    }
    return Value::list(std::move(families));
}

// One count is shared by all recursion levels of a substitution. The nesting limit alone does not
// bound the work: if each variable refers to the next one twice, ten levels already give 1024
// references at the bottom.
struct SubstitutionBudget {
    std::size_t expansions = 0;
};

std::string join_chain(const std::vector<std::string>& chain) {
    std::string out;
    for (const std::string& name : chain) {
        if (!out.empty())
            out += " → ";
        out += name;
    }
    return out;
}

// Copies the text up to each var(), appends the expansion of its replacement, and goes on after
// the closing parenthesis. Replacements are expanded by recursion, with `chain` holding the names
// still open from the outermost inwards. With --w as "var(--x)" and --x as "2pt", "var(--w) solid"
// becomes "2pt solid".
Result<std::string, std::string> substitute(std::string_view text, const StyleVariables& variables,
                                            std::vector<std::string>& chain, SubstitutionBudget& budget) {
    std::string out;
    std::string_view rest = text;
    while (true) {
        std::size_t start = rest.find("var(");
        if (start == std::string_view::npos) {
            out.append(rest);
            break;
        }
        std::size_t close = std::string_view::npos;
        // The scan starts after the opening parenthesis, hence depth 1. In "var(--a, rgb(1, 2,
        // 3))" the inner call raises it to 2, so the last parenthesis is the one that closes
        // var().
        int depth = 1;
        for (std::size_t i = start + 4; i < rest.size(); ++i) {
            if (rest[i] == '(') {
                ++depth;
            } else if (rest[i] == ')' && --depth == 0) {
                close = i;
                break;
            }
        }
        if (close == std::string_view::npos)
            return Err{"未闭合 var()"};
        // The 4 is the length of "var(": in "var(--a)" the closing parenthesis is at 7, which
        // leaves 3 characters, "--a".
        std::vector<std::string> pieces = split_top_level_commas(rest.substr(start + 4, close - start - 4));
        const std::string& name = pieces.front();
        if (name.size() < 2 || !name.starts_with("--"))
            return Err{"var() 需要样式变量名"};
        // Only names still being expanded count as a cycle. If --a holds var(--b) and --b holds
        // var(--a), the message shows "--a → --b → --a".
        if (std::find(chain.begin(), chain.end(), name) != chain.end()) {
            return Err{fmt::format("样式变量循环：{} → {}", join_chain(chain), name)};
        }
        // This bounds the recursion depth; names that the caller passed in the chain count towards
        // it.
        if (chain.size() >= kMaxStyleVariableNesting) {
            return Err{fmt::format("样式变量嵌套超过 {} 层", kMaxStyleVariableNesting)};
        }
        if (++budget.expansions > kMaxStyleVariableExpansions)
            return Err{"样式变量展开过大"};
        std::string replacement;
        // A defined variable wins even when its value is empty, and its fallback is then not
        // expanded, so an undefined name inside that fallback raises no error.
        if (auto it = variables.find(name); it != variables.end()) {
            replacement = it->second;
        } else if (pieces.size() > 1) {
            // A fallback may hold top-level commas of its own, as a list of font families does.
            // Everything after the first comma belongs to it, so the pieces are joined again.
            for (std::size_t i = 1; i < pieces.size(); ++i) {
                if (i > 1)
                    replacement += ',';
                replacement += pieces[i];
            }
        } else {
            return Err{fmt::format("未定义样式变量 {}", name)};
        }
        chain.push_back(name);
        auto expanded = substitute(replacement, variables, chain, budget);
        // The name is removed before the error test, so the chain is balanced on both outcomes. It
        // also lets "var(--a) var(--a)" use the same variable twice without being taken for a
        // cycle.
        chain.pop_back();
        if (!expanded.ok())
            return expanded;
        out.append(rest.substr(0, start));
        out.append(*expanded);
        // Testing after each replacement stops growth inside the loop, rather than after the whole
        // text has been built.
        if (out.size() > kMaxStyleVariableTextBytes)
            return Err{"样式变量展开过大"};
        // The inserted text is not scanned again: the recursive call has already expanded the
        // references in it.
        rest = rest.substr(close + 1);
    }
    // The text after the last var() is appended on the way out of the loop, past the test there,
    // so the total is tested once more.
    if (out.size() > kMaxStyleVariableTextBytes)
        return Err{"样式变量展开过大"};
    return out;
}

} // namespace

// Rewrites a colour word as a hex code, so "red" becomes "#ff0000". Text it does not recognise is
// returned unchanged rather than refused; parse_style_value leaves the refusal to
// check_color_values.
std::string named_color_to_hex(std::string_view text) {
    // Most values are hex codes or functions: only a word of letters can be a colour name.
    if (text.empty() || !std::all_of(text.begin(), text.end(),
                                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }))
        return std::string(text);
    // "transparent" has no opaque hex form, so it becomes the paint word "none".
    if (util::equals_ignoring_ascii_case(text, "transparent"))
        return "none";
    if (const auto named = css_named_color(text))
        return fmt::format("#{:02x}{:02x}{:02x}", (*named)[0], (*named)[1], (*named)[2]);
    return std::string(text);
}

// Checks without converting: the parsed colour is dropped and the caller keeps its value as it
// was. Lists are checked item by item, nested ones too, and the first bad item ends the check; an
// empty list passes. The caller chooses the error code.
Status check_color_values(const Value& value, std::string_view file, Loc loc, std::string_view code) {
    const Value& v = value.follow_measured();
    if (v.is_list()) {
        for (const Value& item : v.as_list())
            QV_TRY(check_color_values(item, file, loc, code));
        return ok_status();
    }
    // "#" and hexadecimal digits of a length the colour grammar knows always make a colour: no parse needed.
    if (const TextValue* text = v.if_text(); text != nullptr && text->text.starts_with('#') &&
                                             hex_color_bytes(std::string_view(text->text).substr(1)))
        return ok_status();
    auto color = parse_color(value_to_text(v));
    if (!color.ok())
        return new_diagnostic(code, color.error(), file, loc);
    return ok_status();
}

// Reads space-separated tokens, each a number with an optional unit or a plain word. One token
// gives a bare value and several give a list, so "2pt" is a number and "2pt 4pt" a list of two.
// Words are accepted for any property; where only certain words are valid, the caller has to test
// the result, as parse_style_value does for enumerated properties.
Result<Value> parse_style_length(std::string_view property, std::string_view text, std::string_view file,
                                 Loc loc, util::MessageLanguage language) {
    const bool english = language == util::MessageLanguage::English;
    std::vector<std::string_view> tokens = split_style_space(text);
    if (tokens.empty())
        return style_error(english ? "Empty style value" : "空样式值", file, loc);
    const bool unitless_ok = std::find(kUnitlessProperties.begin(), kUnitlessProperties.end(), property) !=
                             kUnitlessProperties.end();
    List values;
    for (std::string_view token : tokens) {
        std::string_view number_text;
        std::string_view unit;
        if (!style_length_token(token, number_text, unit)) {
            if (const auto exponent = exponent_number(token)) {
                // This test precedes the advice below because an infinite number has no positional
                // form to suggest.
                if (!std::isfinite(exponent->first))
                    return infinite_number_error(property, token, file, loc, english);
                // For "1e2pt" the suggestion is "100pt".
                const std::string positional =
                    util::format_number(exponent->first) + std::string(exponent->second);
                return new_diagnostic_owned(
                    kStyleErrorCode,
                    english
                        ? fmt::format("Numbers of a stylesheet are written without an exponent: {} got {}; "
                                      "write {}",
                                      property, util::quote_word(token), positional)
                        : fmt::format("样式表中的数值不写指数：{} 收到 {}，请写 {}", property,
                                      util::quote_word(token), positional),
                    file, loc);
            }
            // The value was split at spaces before quotes are removed here, so quotes do not hold
            // several words together.
            values.push_back(Value::text(trim_quote_chars(token)));
            continue;
        }
        // The pattern admits any Unicode digit; only ASCII digits read as a number.
        std::string_view unsigned_text = number_text;
        // The sign is taken off by hand, which leaves only digits and a point for the check below.
        // "-.5pt" is read as .5 and then negated, giving -0.5 with unit "pt".
        bool negative = false;
        if (!unsigned_text.empty() && (unsigned_text.front() == '+' || unsigned_text.front() == '-')) {
            negative = unsigned_text.front() == '-';
            unsigned_text.remove_prefix(1);
        }
        bool ascii = std::all_of(unsigned_text.begin(), unsigned_text.end(),
                                 [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
        std::optional<double> number = ascii ? parse_decimal_number(unsigned_text) : std::nullopt;
        if (!number)
            return style_error(english ? "Invalid number" : "无效数值", file, loc);
        double x = negative ? -*number : *number;
        if (!std::isfinite(x))
            return infinite_number_error(property, token, file, loc, english);
        // Zero is the same length in every unit, so "0" passes for any property, while "5" passes
        // only for one listed in kUnitlessProperties.
        if (unit.empty() && x != 0.0 && !unitless_ok) {
            return new_diagnostic_owned(kStyleErrorCode,
                                        english ? fmt::format("The length of {} needs a unit", property)
                                                : fmt::format("{} 的长度需要单位", property),
                                        file, loc);
        }
        values.push_back(Value::number(x, std::string(unit)));
    }
    if (values.size() == 1)
        return std::move(values.front());
    return Value::list(std::move(values));
}

// Converts an expression to a value without evaluating names or running calls. Numbers, strings,
// lists of these and colour constructor calls fold; anything else gives none, and one such item
// makes its whole list give none.
std::optional<Value> fold_constant_expr(const Expr& expr) {
    if (const auto* number = expr.as<expr::Number>())
        return Value::number(number->value, number->unit);
    if (const auto* string = expr.as<expr::String>())
        return Value::text(string->text);
    if (const auto* list = expr.as<expr::List>()) {
        List items;
        for (const Expr& item : list->items) {
            auto folded = fold_constant_expr(item);
            if (!folded)
                return std::nullopt;
            items.push_back(std::move(*folded));
        }
        return Value::list(std::move(items));
    }
    // Lists of numbers have their own node type. They fold to the same List as above, so users of
    // the value meet a single form.
    if (const auto* numbers = expr.as<expr::NumberList>()) {
        List items;
        for (std::size_t i = 0; i < numbers->size(); ++i)
            items.push_back(Value::number(numbers->value(i), numbers->unit(i)));
        return Value::list(std::move(items));
    }
    if (expr.is<expr::Call>()) {
        // A call that does not construct a colour falls through to the final return and counts as
        // not constant.
        if (auto color = color_from_constructor_call(expr)) {
            return Value::color(std::make_shared<const Color>(std::move(*color)));
        }
    }
    return std::nullopt;
}

Result<Value> parse_head_style_value(std::string_view text, std::string_view file, Loc loc) {
    // The value's own text is parsed alone, so a syntax error in it is placed at the declaration.
    Result<Expr> read = parse_expression_text(text, file);
    if (!read.ok()) {
        Diagnostic failure = std::move(read).error();
        failure.loc = loc;
        return failure;
    }
    Expr parsed = std::move(read).value();
    const auto* call = parsed.as<expr::Call>();
    // The path must be the single word "head", so a call through a longer dotted path is refused
    // as well.
    if (call == nullptr || call->path.size() != 1 || call->path.front() != "head") {
        return style_error("端点头部需要 head(...)", file, loc);
    }
    ArgMap head;
    // This key marks the map as a head. It is not among kHeadArguments, so a stylesheet cannot set
    // it itself.
    head.insert_or_assign("__head", Value::boolean(true));
    for (const CallArg& arg : call->args) {
        if (!arg.name)
            return style_error("head 样式使用命名参数", file, loc);
        if (std::find(kHeadArguments.begin(), kHeadArguments.end(), *arg.name) == kHeadArguments.end()) {
            return new_diagnostic_owned(kStyleErrorCode,
                                        fmt::format("未知头部参数 {}{}", *arg.name,
                                                    util::unknown_word_hint(*arg.name, kHeadArguments)),
                                        file, loc);
        }
        auto folded = fold_constant_expr(arg.value);
        if (!folded)
            return style_error("head 样式参数需要常量", file, loc);
        // A later argument replaces an earlier one of the same name in the map.
        head.insert_or_assign(*arg.name, std::move(*folded));
    }
    return Value::map(std::move(head));
}

Result<Value> parse_style_value(const ResourceStore& resources, std::string_view property,
                                std::string_view text, std::string_view file, Loc loc,
                                util::MessageLanguage language) {
    // Without an image cache the same reader runs with a null pointer in its place.
    return parse_style_value(resources, nullptr, property, text, file, loc, language);
}

// The order of the tests matters. Heads and font families have a syntax of their own and are read
// first. Paint functions must be recognised before colours, because a gradient or image given to
// "fill" would otherwise go to the colour check. What no test claims is read as lengths or words.
Result<Value> parse_style_value(const ResourceStore& resources, ImageAssetCache* images,
                                std::string_view property, std::string_view text, std::string_view file,
                                Loc loc, util::MessageLanguage language) {
    std::string_view value = trim_style_space(text);
    if (property == "start_head" || property == "end_head")
        return parse_head_style_value(value, file, loc);
    if (property == "font_family")
        return parse_font_family(value, file);
    // Just these two words become numbers; any other weight goes on to the general reader, where
    // "600" needs no unit.
    if (property == "font_weight") {
        if (value == "bold")
            return Value::number(700);
        if (value == "normal")
            return Value::number(400);
    }
    if (std::span<const std::string_view> words = enumerated_words(property); !words.empty()) {
        // A single word comes back as text, with its quotes removed. A number or several words,
        // such as "round butt", come back as another kind of value, so if_text gives null and the
        // message quotes the whole input.
        QV_TRY_ASSIGN(Value word, parse_style_length(property, value, file, loc, language));
        const TextValue* text = word.if_text();
        if (text == nullptr || std::find(words.begin(), words.end(), text->text) == words.end())
            return new_diagnostic_owned(
                kStyleErrorCode,
                util::describe_unknown_word(fmt::format("无效 {}", property),
                                            text != nullptr ? std::string_view(text->text) : value, words),
                file, loc);
        return word;
    }
    if (starts_with_paint_function(value))
        return parse_paint_value(resources, value, file, loc, images);
    if (is_colour_property(property)) {
        // The value stays text, a hex code for a named colour, and is not turned into a Color
        // object.
        Value colour = Value::text(named_color_to_hex(value));
        QV_TRY(check_color_values(colour, file, loc, kStyleErrorCode));
        return colour;
    }
    return parse_style_length(property, value, file, loc, language);
}

// `chain` names the variables the caller is already expanding, so a reference back to one of them
// is reported as a cycle. It is copied, which leaves the caller's list untouched, and the
// expansion budget starts afresh on each call.
Result<std::string, std::string> substitute_style_variables(std::string_view text,
                                                            const StyleVariables& variables,
                                                            const std::vector<std::string>& chain) {
    if (text.find("var(") == std::string_view::npos)
        return std::string(text);
    std::vector<std::string> working = chain;
    SubstitutionBudget budget;
    return substitute(text, variables, working, budget);
}

// Stops at the first problem: a syntax error from the parser, then, statement by statement, a
// property that no selector's kind takes or a value that cannot be read.
Status check_stylesheet_text(std::string_view text, std::string_view file, Loc base,
                             util::MessageLanguage language, StyleKindProperties kind_properties) {
    QV_TRY_ASSIGN(const ParsedStylesheet sheet,
                  parse_stylesheet(text, file, base, std::nullopt, language, kind_properties));
    const std::span<const StyleRule> rules(sheet.rules);
    // A statement's declarations are read once, whatever the number of its selectors; a list of them is
    // judged as a whole, as running the figure judges it.
    for (std::size_t at = 0; at < rules.size();) {
        // `at` is always in range here, so the count is at least 1 and the loop advances.
        const std::size_t count = statement_rule_count(rules, at);
        const std::span<const StyleRule> statement = rules.subspan(at, count);
        at += count;
        for (const StyleDeclaration& d : statement.front().declarations) {
            // The property is judged before its value, so a declaration skipped below for its
            // var() or url() is still refused when its kind does not take the property.
            if (auto refusal = statement_kind_refusal(statement, d, kind_properties, language))
                return std::move(*refusal);
            const std::string& p = d.property;
            // A variable's value is read where it is used; an image paint reads its file, which a figure's
            // run does.
            if (p.starts_with("--") || d.value.find("var(") != std::string::npos ||
                d.value.find("url(") != std::string::npos || d.value.find("image(") != std::string::npos)
                continue;
            // The readers require a store, and this empty one serves all calls; values written
            // with url( or image( have already been skipped.
            static const ResourceStore no_files{{}, false, {}};
            // A shorthand is checked token by token, each as the full option named by its suffix,
            // so a bad token is reported under that option's name.
            if (p == "line" || p == "border") {
                for (std::string_view token : split_style_space(d.value)) {
                    const std::string piece = fmt::format("{}_{}", p, style_shorthand_suffix(token));
                    QV_TRY(parse_style_value(no_files, piece, token, d.file, d.loc, language));
                }
                // The shorthand ends here, since parse_style_value has no rule for it as a whole
                // and would read it as plain lengths and words.
                continue;
            }
            QV_TRY(parse_style_value(no_files, p, d.value, d.file, d.loc, language));
        }
    }
    return ok_status();
}

} // namespace quivane::core
