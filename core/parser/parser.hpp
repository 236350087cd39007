#pragma once
// Public entry points of the language front end: tokens, string literals, expressions and statements.

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/model/result.hpp"
#include "core/parser/ast.hpp"
#include "core/parser/escapes.hpp"
#include "core/parser/lexer.hpp"

namespace quivane::core {

// Binding levels of the infix operators: 1 "or", 2 "and", 3 comparisons and (not) in, 4 "+" "-",
// 5 "*" "/"; prefix operands are read at 6.
inline constexpr int kPrefixOperandLevel = 6;

// One expression from the cursor with minimum binding level `min_level` (0 to 6). On success the cursor
// stands on the first token after the expression.
Result<Expr> parse_expression(Parser& parser, int min_level = 0);

// The same into `out` (at binding level 0), for a caller that builds the node holding the expression first.
Status parse_expression_into(Parser& parser, Expr& out);

// A stand-alone text as exactly one expression ("Unexpected trailing expression" otherwise).
Result<Expr> parse_expression_text(std::string_view text, std::string_view file);

// The statements of a whole document or module text; the first syntax error ends the parse, as does the
// token past `limits.max_tokens` or the top-level statement past `limits.max_top_level_statements`
// ("E_LIMIT" at its position).
Result<std::vector<Stmt>> parse_module_text(std::string_view text, std::string_view file,
                                            const ParseLimits& limits = {});

// Statements up to the end token (and, when `in_block`, up to a "}" which is left for the caller).
Result<std::vector<Stmt>> parse_statements(Parser& parser, bool in_block);

// "{", statements, "}".
Result<std::vector<Stmt>> parse_block(Parser& parser);

// A loop binding pattern: a name or a parenthesised tuple of patterns.
Result<Pattern> parse_pattern(Parser& parser, std::size_t depth);

} // namespace quivane::core
