#pragma once
// Short texts of parse results, so that tables of cases can compare one string each.

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/parser/parser.hpp"

namespace quivane::core::testing {

inline std::string error_text(const Diagnostic& d) {
    return fmt::format("{}:{}: {}: {}", d.loc.line, d.loc.column, d.code, d.message);
}

// Debug text of the expression, or "line:column: code: message".
inline std::string expr_result(std::string_view text) {
    auto r = parse_expression_text(text, "t.qui");
    return r.ok() ? expr_debug_text(r.value()) : error_text(r.error());
}

// The statements' debug texts joined by " | ".
inline std::string statements_text(const std::vector<Stmt>& statements) {
    std::string out;
    for (const Stmt& s : statements) {
        if (!out.empty())
            out += " | ";
        out += stmt_debug_text(s);
    }
    return out;
}

// Statements joined by " | ", or the error text.
inline std::string module_result(std::string_view text) {
    auto r = parse_module_text(text, "t.qui");
    return r.ok() ? statements_text(r.value()) : error_text(r.error());
}

// Token texts joined by spaces (strings marked with S:), or the error text.
inline std::string token_result(std::string_view text) {
    auto r = tokenize(text, "t.qui");
    if (!r.ok())
        return error_text(r.error());
    std::string out;
    for (const Token& t : r.value()) {
        if (t.is_end())
            break;
        if (!out.empty())
            out += ' ';
        if (t.is_string)
            out += "S:";
        out += t.text;
    }
    return out;
}

inline std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i)
        out.append(s);
    return out;
}

} // namespace quivane::core::testing
