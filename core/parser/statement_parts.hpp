#pragma once
// What a statement holds, for the walks over a parsed document that look at every expression in it.

#include <vector>

#include "core/parser/ast.hpp"

namespace quivane::core {

// Calls `expression(const Expr&)` for each expression that `s` holds itself and `body(const
// std::vector<Stmt>&)` for each list of statements it holds, in source order (a function's parameter
// defaults, then its body). A walk of a whole tree calls it again for the statements of each body. Style
// blocks, imports, `break` and `continue` hold neither.
template <typename OnExpression, typename OnBody>
void for_each_statement_part(const Stmt& s, OnExpression&& expression, OnBody&& body) {
    if (const auto* bind = s.as<stmt::Bind>()) {
        expression(bind->value);
    } else if (const auto* set = s.as<stmt::SetIndex>()) {
        expression(set->target);
        expression(set->value);
    } else if (const auto* e = s.as<stmt::Expr>()) {
        expression(e->expression);
    } else if (const auto* function = s.as<stmt::Function>()) {
        for (const Param& param : *function->params)
            if (param.default_value)
                expression(*param.default_value);
        body(*function->body);
    } else if (const auto* branch = s.as<stmt::If>()) {
        for (const IfBranch& b : branch->branches) {
            expression(b.condition);
            body(b.body);
        }
        body(branch->else_body);
    } else if (const auto* loop = s.as<stmt::For>()) {
        expression(loop->iterable);
        body(loop->body);
    } else if (const auto* loop = s.as<stmt::While>()) {
        expression(loop->condition);
        body(loop->body);
    } else if (const auto* ret = s.as<stmt::Return>()) {
        expression(ret->value);
    }
}

} // namespace quivane::core
