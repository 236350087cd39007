/*
 * Turns stylesheet text into a list of imports and a list of rules, one rule per selector, or into
 * the first error found. Comments are first blanked in a copy of the text, which keeps its length,
 * so offsets stay usable for positions. The parser then walks the copy statement by statement,
 * reading a rule's declarations before its selectors. Statements, declarations and names are all
 * delimited by one scanner that skips quotes, escapes and brackets. Values are kept as text here:
 * only emptiness and "!important" are checked.
 */
#include "core/style/stylesheet_parser.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/parser/lexer.hpp"
#include "core/style/style_text.hpp"
#include "core/util/ascii.hpp"
#include "core/util/suggest.hpp"
#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

// Spelled with "_", as names are looked up after their "-" has been replaced. The size must follow
// the list: a size larger than the list would leave empty names at the end, which an empty
// property name would match.
constexpr std::array<std::string_view, 39> kStyleProperties = {
    "font_family",
    "font_size",
    "font_weight",
    "font_style",
    "color",
    "line_height",
    "background",
    "padding",
    "border_radius",
    "border_color",
    "border_width",
    "border_style",
    "border_dash",
    "border_dash_offset",
    "border_cap",
    "border_join",
    "border_miter_limit",
    "border_opacity",
    "line_color",
    "line_width",
    "line_style",
    "line_dash",
    "line_dash_offset",
    "line_cap",
    "line_join",
    "line_miter_limit",
    "line_opacity",
    "fill",
    "opacity",
    "tick_font_size",
    "label_font_size",
    "tick_color",
    "grid_color",
    "grid_line_width",
    "grid_line_dash",
    "start_head",
    "end_head",
    "start_cap",
    "end_cap",
};

// Unlike property names these keep their "-", since part names are compared as written in the
// selector.
constexpr std::array<std::string_view, 8> kPartNames = {
    "area", "axis", "grid", "legend", "marker", "colorbar", "axis-label", "tick-label",
};

bool is_quote(char c) {
    return c == '"' || c == '\'';
}

// A custom variable name: at least two characters, beginning "--".
// Blanks comments out of `text` (in place), keeping line ends so positions do not move. Returns the offset
// of an unclosed "/*", if any.
std::optional<std::size_t> blank_comments(std::string& text) {
    char quote = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // The escaped character is stepped over with its backslash, inside and outside quotes, so
        // \" neither opens nor closes a string.
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            ++i;
            continue;
        }
        if (is_quote(c)) {
            quote = c;
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            std::size_t close = text.find("*/", i + 2);
            if (close == std::string::npos)
                return i;
            // Overwriting instead of erasing keeps the text's length. A comment thereby also
            // separates words, as a space would.
            for (std::size_t k = i; k < close + 2; ++k) {
                if (text[k] != '\r' && text[k] != '\n')
                    text[k] = ' ';
            }
            i = close + 2;
            continue;
        }
        ++i;
    }
    return std::nullopt;
}

// `inner`, a position inside a text that starts at `base`, as a position in the text's file: the first line
// of the text continues the base's line.
Loc shifted_style_loc(Loc base, Loc inner) {
    Loc loc;
    loc.offset = base.offset + inner.offset;
    loc.line = base.line + inner.line - 1;
    loc.column = inner.line == 1 ? base.column + inner.column - 1 : inner.column;
    return loc;
}

// Parses one text in one run: results gather in out_, which run() moves out at the end, so an
// object serves a single call. The text, the file name and the scope are held as views or a
// reference and must outlive it.
class StylesheetParser {
public:
    StylesheetParser(std::string_view text, std::string_view file, Loc base,
                     const std::optional<std::string>& scope_file, util::MessageLanguage language,
                     StyleKindProperties kind_properties)
        : text_(text), file_(file), base_(base), scope_file_(scope_file), locs_(text),
          english_(language == util::MessageLanguage::English), kind_properties_(kind_properties) {}

    Result<ParsedStylesheet> run() {
        std::size_t pos = 0;
        while (true) {
            pos = skip_style_space(text_, pos);
            if (pos >= text_.size())
                break;
            // The first of these characters outside quotes and brackets tells what the statement
            // is: ";" can only end an @import, "{" opens a rule, and "}" here has no rule to
            // close.
            auto found = find_unquoted_char(text_, text_.size(), pos, "{;}");
            if (!found)
                return error("需要有效的 QCSS 规则", "Expected a valid QCSS rule", pos);
            if (text_[pos] == '@') {
                if (found->ch != ';')
                    return error("不支持的样式 at-rule", "Unsupported stylesheet at-rule", pos);
                std::string_view statement = trim_style_space(text_.substr(pos, found->offset - pos));
                if (statement.substr(0, 7) != "@import")
                    return error("不支持的样式 at-rule", "Unsupported stylesheet at-rule", pos);
                QV_TRY(read_import(statement.substr(7), pos));
                pos = found->offset + 1;
                continue;
            }
            if (found->ch != '{')
                return error("需要有效的 QCSS 规则", "Expected a valid QCSS rule", pos);
            // Continues after the rule's "}", so each pass of the loop begins at the start of a
            // statement.
            QV_TRY_ASSIGN(pos, read_rule(pos, found->offset));
        }
        return std::move(out_);
    }

private:
    // The position of an offset of the text. Statements and declarations are read in text order, so one
    // cursor converts them all in a single pass over the text.
    Loc loc(std::size_t offset) { return shifted_style_loc(base_, locs_.at(offset)); }

    // Every message has its Chinese and its English wording side by side; the parser's language picks one.
    Diagnostic error(std::string_view chinese, std::string_view english, std::size_t offset) {
        return new_diagnostic(kStyleErrorCode, english_ ? english : chinese, file_, loc(offset));
    }
    Diagnostic error_owned(std::string&& message, std::size_t offset) {
        return new_diagnostic_owned(kStyleErrorCode, std::move(message), file_, loc(offset));
    }
    util::MessageLanguage language() const {
        return english_ ? util::MessageLanguage::English : util::MessageLanguage::Chinese;
    }

    Status read_import(std::string_view rest, std::size_t start) {
        std::string_view target = trim_style_space(rest);
        // At least five characters are required, so the length target.size() - 5 cannot wrap;
        // "url()" leaves an empty target, which the path check below refuses.
        if (target.size() > 4 && target.substr(0, 4) == "url(" && target.back() == ')') {
            target = target.substr(4, target.size() - 5);
        }
        // Space is trimmed before the quotes, so url( "base.qcss" ) gives base.qcss.
        std::string path = trim_quote_chars(trim_style_space(target));
        // Refusing ":" rules out paths with a scheme such as "https:", and refusing a leading "//"
        // rules out scheme-relative ones.
        bool local = path.size() >= 5 && path.ends_with(".qcss") && path.find(':') == std::string::npos &&
                     !path.starts_with("//");
        if (!local)
            return error("@import 需要本地 .qcss 路径", "@import requires a local .qcss path", start);
        out_.imports.push_back(StyleImport{std::move(path), loc(start)});
        return ok_status();
    }

    // The first kind of shape that the selectors of a rule name and the properties it takes (see
    // StyleKindProperties); no properties when one of them may be of any kind (a list may set what any of
    // its selectors takes), when they name none or the caller gave no table.
    std::pair<std::string, std::span<const std::string_view>>
    rule_kind_properties(std::string_view selectors) const {
        if (kind_properties_ == nullptr)
            return {};
        std::pair<std::string, std::span<const std::string_view>> first;
        for (const std::string& piece : split_top_level_commas(selectors)) {
            const StyleTarget target = style_selector_target(piece);
            if (!target.known || target.part)
                return {};
            std::string kind = piece.substr(target.own_begin, target.type_size);
            const std::span<const std::string_view> properties = kind_properties_(kind);
            if (properties.empty())
                return {};
            // Later selectors do not add to the result; they are still looked at because one
            // without properties of its own makes the whole answer empty.
            if (first.second.empty())
                first = {std::move(kind), properties};
        }
        return first;
    }

    // A rule statement starting at `start` whose body opens at `open`; returns the offset after its "}".
    Result<std::size_t> read_rule(std::size_t start, std::size_t open) {
        // A brace inside quotes or brackets does not count, so a value may contain a quoted "}".
        // In turn, an unclosed "(" in a value hides the closing brace and the rule is reported as
        // unclosed.
        auto end = find_unquoted_char(text_, text_.size(), open + 1, "{}");
        if (!end)
            return error("未闭合样式规则", "Unclosed style rule", open);
        if (end->ch == '{')
            return error("样式规则仅接受属性声明", "A style rule holds only property declarations",
                         end->offset);
        std::size_t close = end->offset;

        // Filled before any selector is checked, so when both are wrong the error in the body is
        // the one reported.
        std::vector<StyleDeclaration> declarations;
        std::size_t pos = open + 1;
        while (true) {
            pos = skip_style_space(text_, pos);
            if (pos >= close)
                break;
            auto semi = find_unquoted_char(text_, close, pos, ";");
            // The last declaration needs no ";": it then runs to the closing brace.
            std::size_t decl_end = semi ? semi->offset : close;
            // Nothing stands before the separator, as in ";;", so it is skipped without an error.
            if (decl_end == pos) {
                pos = decl_end + 1;
                continue;
            }
            // Only the first ":" splits the declaration; further ones belong to the value.
            auto colon = find_unquoted_char(text_, decl_end, pos, ":");
            if (!colon)
                return error("需要属性声明", "Expected a property declaration", pos);
            std::string name(trim_style_space(text_.substr(pos, colon->offset - pos)));
            // Custom variables keep their "-", because var() looks them up by the name as written;
            // other names are normalized, so "font-size" becomes "font_size".
            if (!is_custom_variable(name)) {
                std::replace(name.begin(), name.end(), '-', '_');
                // The shorthands "line" and "border" are not in the table and are let through by
                // name. The kind of shape plays no part in acceptance here; it only shapes the
                // advice in the message.
                if (name != "line" && name != "border" && !is_stylesheet_property(name)) {
                    // A rule for a kind of shape is advised among the properties that kind takes, and
                    // shown them when none is near.
                    const auto [kind, candidates] = rule_kind_properties(text_.substr(start, open - start));
                    std::string suggestion = util::suggestion_text(
                        util::nearest_name(name, candidates.empty()
                                                     ? std::span<const std::string_view>(kStyleProperties)
                                                     : candidates),
                        language());
                    if (suggestion.empty() && !candidates.empty())
                        suggestion =
                            english_
                                ? fmt::format("; {} takes {}", kind,
                                              util::format_choices(candidates, candidates.size(), language()))
                                : fmt::format("；{} 可用的属性：{}", kind,
                                              util::format_choices(candidates, candidates.size()));
                    return error_owned(
                        english_
                            ? fmt::format("Unsupported property {}; size and position are set in the .qui "
                                          "document{}",
                                          name, suggestion)
                            : fmt::format("不支持属性 {}；尺寸和定位在 .qui 中设置{}", name, suggestion),
                        pos);
                }
            }
            std::string_view value =
                trim_style_space(text_.substr(colon->offset + 1, decl_end - colon->offset - 1));
            if (value.empty())
                return error("空样式值", "Empty style value", pos);
            if (util::ascii_lower(value).find("!important") != std::string::npos) {
                return error("QCSS 不支持 !important", "QCSS does not support !important", pos);
            }
            // Each declaration carries its own file name and the position of its name, because
            // rules from several sheets end up in one list and later errors must still point to
            // their source.
            declarations.push_back(
                StyleDeclaration{std::move(name), std::string(value), std::string(file_), loc(pos)});
            pos = decl_end + 1;
        }

        // "a, b { ... }" gives two rules in list order, each with its own copy of the declarations
        // and its own specificity. A trailing comma yields an empty piece, which check_selector
        // refuses.
        for (const std::string& piece : split_top_level_commas(text_.substr(start, open - start))) {
            QV_TRY_ASSIGN(std::uint64_t specificity, check_selector(piece, start));
            out_.rules.push_back(
                StyleRule{piece, declarations, scope_file_, specificity, style_selector_target(piece)});
        }
        return close + 1;
    }

    // Checks one selector of a list and computes its specificity.
    Result<std::uint64_t> check_selector(std::string_view piece, std::size_t start) {
        std::string_view base = piece;
        bool has_part = false;
        // The part is cut off at the first "::" and judged in two steps: first the name before any
        // "(", so that a misspelt name gets a hint, then the whole part text with its arguments.
        if (std::size_t sep = piece.find("::"); sep != std::string_view::npos) {
            has_part = true;
            std::string_view part = piece.substr(sep + 2);
            std::string_view name = part.substr(0, part.find('('));
            if (!is_style_part_name(name)) {
                std::string hint = util::unknown_word_hint(name, kPartNames, language());
                return error_owned(english_ ? fmt::format("Unknown plot part {}{}", name, hint)
                                            : fmt::format("未知图形部件 {}{}", name, hint),
                                   start);
            }
            if (!style_pattern_matches(StylePattern::PartText, part))
                return error("无效图形部件选择器", "Invalid plot part selector", start);
            base = piece.substr(0, sep);
        }

        // Spaces around ">" make "a>b" split into the same three tokens as "a > b".
        std::string spaced;
        for (char c : base) {
            if (c == '>') {
                spaced += " > ";
            } else {
                spaced += c;
            }
        }
        std::vector<std::string_view> tokens = split_style_space(spaced);
        // A ">" must have a selector on both sides, so it may not come first, last or twice in a
        // row. An empty base, as in "::axis", has no tokens and fails too.
        bool relations_ok = !tokens.empty() && tokens.front() != ">" && tokens.back() != ">";
        for (std::size_t i = 1; relations_ok && i < tokens.size(); ++i) {
            if (tokens[i] == ">" && tokens[i - 1] == ">")
                relations_ok = false;
        }
        if (!relations_ok)
            return error("无效所属关系选择器", "Invalid descendant or child selector", start);

        std::uint64_t specificity = 0;
        for (std::string_view token : tokens) {
            if (token == ">")
                continue;
            if (!style_pattern_matches(StylePattern::Compound, token)) {
                return error_owned(
                    english_ ? fmt::format(
                                   "Unsupported selector; use a type, classes, descendant or child relations "
                                   "or ::part, got {}",
                                   token)
                             : fmt::format("不支持选择器；使用类型、类、所属关系或 ::部件，收到 {}", token),
                    start);
            }
            if (style_pattern_matches(StylePattern::LeadingWord, token))
                ++specificity;
        }
        // Each "." weighs 100, more than 99 leading words or parts together. One leading word, two
        // dots and a part give 1 + 200 + 1 = 202. The dots are counted over the whole selector,
        // not token by token.
        specificity += 100 * static_cast<std::uint64_t>(std::count(piece.begin(), piece.end(), '.'));
        if (has_part)
            ++specificity;
        return specificity;
    }

    std::string_view text_;
    std::string_view file_;
    Loc base_;
    // A reference, not a copy; each rule takes its own copy when it is added.
    const std::optional<std::string>& scope_file_;
    LocCursor locs_;
    bool english_;
    StyleKindProperties kind_properties_;
    ParsedStylesheet out_;
};

} // namespace

Result<ParsedStylesheet> parse_stylesheet(std::string_view text, std::string_view file, Loc base,
                                          const std::optional<std::string>& scope_file,
                                          util::MessageLanguage language,
                                          StyleKindProperties kind_properties) {
    // A copy is needed because blanking writes into the text. It lives until run() has returned,
    // and the declarations copy what they keep out of it.
    std::string blanked(text);
    if (auto open = blank_comments(blanked)) {
        return new_diagnostic(kStyleErrorCode,
                              language == util::MessageLanguage::English ? "Unclosed stylesheet comment"
                                                                         : "未闭合样式注释",
                              file, style_offset_to_loc(blanked, base, *open));
    }
    return StylesheetParser(blanked, file, base, scope_file, language, kind_properties).run();
}

Loc style_offset_to_loc(std::string_view text, Loc base, std::size_t offset) {
    // The offset is clamped, so one past the end gives the position of the end.
    return shifted_style_loc(base, offset_to_loc(text, std::min(offset, text.size())));
}

// Returns an offset into the whole text, not one relative to `start`: for ";" in "a:url(x;y);" the
// ";" at 7 is inside brackets and the result is 10. Quotes and backslashes are handled before the
// set is compared, so searching for them finds nothing.
std::optional<UnquotedChar> find_unquoted_char(std::string_view text, std::size_t end, std::size_t start,
                                               std::string_view set) {
    end = std::min(end, text.size());
    char quote = 0;
    int depth = 0;
    for (std::size_t i = start; i < end; ++i) {
        char c = text[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (is_quote(c)) {
            quote = c;
            continue;
        }
        // The set holds a few characters: compared here rather than searched by a call per character.
        if (depth == 0 && std::find(set.begin(), set.end(), c) != set.end())
            return UnquotedChar{i, c};
        // Round and square brackets share one counter and are not matched by kind. A stray closing
        // bracket at depth 0 is ignored.
        if (c == '(' || c == '[') {
            ++depth;
        } else if ((c == ')' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

// Returns trimmed pieces, at least one even for empty text. "a(b,c), d" gives "a(b,c)" and "d",
// and "a,,b" keeps an empty piece in the middle, so callers have to expect empty ones. Escapes and
// quotes stay in the pieces.
std::vector<std::string> split_top_level_commas(std::string_view text) {
    std::vector<std::string> pieces;
    char quote = 0;
    long depth = 0;
    std::size_t piece_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (is_quote(c)) {
            quote = c;
        } else if (c == '(' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 0) {
            pieces.emplace_back(trim_style_space(text.substr(piece_start, i - piece_start)));
            piece_start = i + 1;
        }
    }
    pieces.emplace_back(trim_style_space(text.substr(std::min(piece_start, text.size()))));
    return pieces;
}

std::string trim_quote_chars(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    // Whole runs of quotes go, whether or not they pair up: 'a loses its one quote, and a text of
    // quotes only becomes empty.
    while (begin < end && is_quote(text[begin]))
        ++begin;
    while (end > begin && is_quote(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::span<const std::string_view> stylesheet_property_names() {
    // The span views a constant table with static lifetime, so callers may keep it.
    return kStyleProperties;
}

bool is_stylesheet_property(std::string_view name) {
    // Expects the "_" spelling and does not know the shorthands "line" and "border", which callers
    // must allow for themselves.
    return std::find(kStyleProperties.begin(), kStyleProperties.end(), name) != kStyleProperties.end();
}

bool is_style_part_name(std::string_view name) {
    // Exact match on the bare name, so any "(...)" arguments must be cut off first.
    return std::find(kPartNames.begin(), kPartNames.end(), name) != kPartNames.end();
}

} // namespace quivane::core
