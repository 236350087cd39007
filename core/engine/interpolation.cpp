// Expansion of interpolated string literals: placeholders "{expression!conversion:specification}" are parsed,
// evaluated in the literal's scope and spliced into the text; "{{" and "}}" stand for single braces.

#include <optional>
#include <string>

#include "core/engine/evaluate.hpp"
#include "core/formatting/format_spec.hpp"
#include "core/parser/lexer.hpp"
#include "core/parser/parser.hpp"

namespace quivane::core {

namespace {

// The parts of one placeholder; `end` is the offset of its closing "}".
struct Placeholder {
    std::string_view expression;
    char conversion = 0; // 'r', 's' or none
    std::optional<std::string_view> spec;
    std::size_t end = 0;
};

// Reads the placeholder whose "{" is at `open`. Failures give the message alone.
std::variant<Placeholder, std::string_view> scan_placeholder(std::string_view text, std::size_t open) {
    constexpr std::string_view kUnclosed = "插值缺少闭合花括号";
    Placeholder out;
    std::size_t depth = 0;
    std::size_t p = open + 1;
    std::size_t expression_end = std::string_view::npos;
    while (p < text.size()) {
        if (auto literal_end = scan_string_literal(text, p)) {
            p = *literal_end;
            if (p >= text.size())
                return kUnclosed;
            continue;
        }
        char c = text[p];
        if (depth > 0) {
            if (c == '(' || c == '[' || c == '{')
                ++depth;
            if ((c == ')' || c == ']' || c == '}') && depth > 0)
                --depth;
            ++p;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == '}' || c == ':') {
            expression_end = p;
            break;
        } else if (c == '!') {
            char next = p + 1 < text.size() ? text[p + 1] : '\0';
            if (next == '=') {
                p += 2;
                continue;
            }
            if (next == 'r' || next == 's') {
                expression_end = p;
                out.conversion = next;
                break;
            }
            return std::string_view("转换仅支持 !s 或 !r");
        }
        ++p;
    }
    if (expression_end == std::string_view::npos)
        return kUnclosed;
    out.expression = text.substr(open + 1, expression_end - open - 1);

    std::size_t stop = expression_end;
    if (out.conversion)
        stop = expression_end + 2;
    if (stop < text.size() && text[stop] == ':') {
        std::size_t spec_begin = stop + 1;
        std::size_t close = text.find('}', spec_begin);
        if (close == std::string_view::npos)
            close = text.size();
        out.spec = text.substr(spec_begin, close - spec_begin);
        stop = close;
    }
    if (stop >= text.size() || text[stop] != '}')
        return kUnclosed;
    out.end = stop;
    return out;
}

Result<std::string> expand_placeholder(Interpreter& interp, const Placeholder& placeholder, Loc loc,
                                       const EnvRef& scope) {
    auto format_error = [&](std::string message) {
        return new_diagnostic_owned("E_FORMAT", std::move(message), interp.current_file, loc);
    };
    auto parsed = parse_expression_text(placeholder.expression, interp.current_file);
    if (!parsed.ok())
        return format_error(std::move(parsed).error().message);
    auto evaluated = evaluate_expression(interp, *parsed, scope);
    if (!evaluated.ok())
        return format_error(std::move(evaluated).error().message);
    return format_placeholder(*evaluated, placeholder.conversion,
                              placeholder.spec.value_or(std::string_view()), interp.layout_dpi,
                              interp.current_file, loc);
}

} // namespace

Result<Value> expand_interpolated_string(Interpreter& interp, std::string_view text, bool raw, Loc loc,
                                         const EnvRef& scope) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
            out += '{';
            i += 2;
        } else if (c == '}' && i + 1 < text.size() && text[i + 1] == '}') {
            out += '}';
            i += 2;
        } else if (c == '}') {
            return new_diagnostic("E_FORMAT", "字面花括号使用 }}", interp.current_file, loc);
        } else if (c == '{') {
            auto scanned = scan_placeholder(text, i);
            if (auto* message = std::get_if<std::string_view>(&scanned))
                return new_diagnostic("E_FORMAT", *message, interp.current_file, loc);
            const Placeholder& placeholder = std::get<Placeholder>(scanned);
            QV_TRY_ASSIGN(std::string expanded, expand_placeholder(interp, placeholder, loc, scope));
            out += expanded;
            i = placeholder.end + 1;
        } else {
            out += c;
            ++i;
        }
    }
    return Value::text(std::move(out), raw);
}

} // namespace quivane::core
