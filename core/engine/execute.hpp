#pragma once
// Statement execution: blocks and their hoisted functions, bindings with the naming of placed instances,
// index assignment into nested dictionaries, conditionals, loops with their limits and loop unpacking.

#include <string>
#include <utility>
#include <vector>

#include "core/engine/interpreter.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"
#include "core/parser/ast.hpp"
#include "core/util/message_language.hpp"

namespace quivane::core {

// Runs the statements in `scope` after hoisting its function definitions. Each statement counts one step.
// Returns Normal when all ran, otherwise the first non-normal flow or the first diagnostic.
Result<Flow> execute_block(Interpreter& interp, const std::vector<Stmt>& statements, const EnvRef& scope);

// As execute_block, for statements that run once (the top level of the entry document): each is freed as
// soon as it has run. A generated document of one statement per shape would otherwise keep its whole syntax
// tree (about 1 KB per statement) beside the scene that it builds. Function values keep the parameters and
// body of their definitions, which they share.
Result<Flow> execute_block_once(Interpreter& interp, std::vector<Stmt>& statements, const EnvRef& scope);

// One statement.
Result<Flow> execute_statement(Interpreter& interp, const Stmt& statement, const EnvRef& scope);

// Stores a function value for every `function` statement directly in `statements` into `scope`.
void hoist_function_definitions(Interpreter& interp, const std::vector<Stmt>& statements,
                                const EnvRef& scope);

// Evaluates `expression` and binds the result to `name`.
Status evaluate_and_bind(Interpreter& interp, const std::string& name, const Expr& expression,
                         const EnvRef& scope, Loc loc);

// Names a placed instance after the variable (name, then name#2, name#3, ...) and assigns the value.
Status bind_name(Interpreter& interp, const std::string& name, Value value, const EnvRef& scope, Loc loc);

// The items a `for` loop iterates: list elements, dictionary keys, or geometry collection elements; at most
// 10,000 of them.
Result<List> iterable_items(Interpreter& interp, const Value& value, Loc loc);

// The (name, value) pairs that a loop pattern binds for one item.
using LoopBindings = std::vector<std::pair<std::string, Value>>;
Result<LoopBindings> unpack_loop_target(Interpreter& interp, const Pattern& pattern, const Value& item,
                                        Loc loc);

// The refusal of a statement that is only an expression other than a call running accepts there (add or
// fuse of a container, any method of a plot): the rule and what to write instead, in `language`.
std::string expression_statement_refusal(const Expr& expression,
                                         util::MessageLanguage language = util::MessageLanguage::Chinese);

// Replaces item i by the list [start + i, item] (for `enumerate`).
List pair_with_positions(List items, double start);

} // namespace quivane::core
