// Expansion of interpolated string literals: the formatting module scans the placeholders
// "{expression!conversion:specification}" and formats their values; the interpreter parses and evaluates
// each expression in the literal's scope.

#include <string>

#include "core/engine/evaluate.hpp"
#include "core/formatting/format_spec.hpp"
#include "core/parser/lexer.hpp"
#include "core/parser/parser.hpp"

namespace quivane::core {

Result<Value> expand_interpolated_string(Interpreter& interp, std::string_view text, bool raw, Loc loc,
                                         const EnvRef& scope) {
    auto evaluate = [&](std::string_view expression) -> Result<Value> {
        QV_TRY_ASSIGN(Expr parsed, parse_expression_text(expression, interp.current_file));
        return evaluate_expression(interp, parsed, scope);
    };
    QV_TRY_ASSIGN(std::string out, expand_interpolation(text, scan_string_literal, evaluate,
                                                        interp.layout_dpi, interp.current_file, loc));
    return Value::text(std::move(out), raw);
}

} // namespace quivane::core
