#pragma once
// Expression evaluation: literals, names, collections, indexing, members, operators, calls of user
// functions and built-ins, method calls, and the expansion of interpolated string literals.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/engine/interpreter.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"
#include "core/parser/ast.hpp"

namespace quivane::core {

// One expression in `scope`. Diagnostics carry the current file and, unless a called operation says
// otherwise, the expression's location.
Result<Value> evaluate_expression(Interpreter& interp, const Expr& expr, const EnvRef& scope);

// The value of `expr` to be assigned to `name` right after, as evaluate_expression gives it. For
// `name = append(name, item)` the variable lets go of its list before the built-in runs (it holds Null until
// the assignment), so that a list no other value shares grows in place.
Result<Value> evaluate_assigned_value(Interpreter& interp, const std::string& name, const Expr& expr,
                                      const EnvRef& scope);

// Evaluated call arguments: positional values in source order and the named map (sorted keys).
struct CallArguments {
    List positional;
    ArgMap named;
};

// Evaluates call arguments in source order and adds the location records `__arg_locations` (when there are
// arguments) and `__call_origin` (always).
Result<CallArguments> evaluate_call_arguments(Interpreter& interp, const std::vector<CallArg>& args,
                                              const EnvRef& scope, Loc call_loc);

// The call scope of a user function: parameters bound from the arguments or their defaults (evaluated in
// the defining scope, with the function's file as current file). Consumes the arguments. `written`, the
// call's arguments as written, places a refusal of one of them (one too many, an unknown name) at it.
Result<EnvRef> bind_function_arguments(Interpreter& interp, const FunctionValue& function, List positional,
                                       ArgMap named, Loc call_loc, std::span<const CallArg> written = {});

// Calls a user function: depth limit, binding, the body in the call scope with the function's file as
// current file. The returned value, or Null when the body ends without `return`.
Result<Value> call_user_function(Interpreter& interp, const FunctionValue& function, List positional,
                                 ArgMap named, Loc call_loc, std::span<const CallArg> written = {});

// What evaluating a literal gives, where it needs neither an interpreter nor a scope: a finite number with
// no unit or one that needs no canvas (a radian becomes degrees, as evaluation makes it), "-" before such a
// number, a string without placeholders, a boolean, and a list of such literals (as an empty list: what
// the checks read of a list is its kind). None for anything else, and for a literal whose evaluation fails.
std::optional<Value> literal_value(const Expr& expr);

// `left op right` with the short circuit of "or" and "and" on an exact Bool left operand.
Result<Value> evaluate_binary_expression(Interpreter& interp, std::string_view op, const Expr& left,
                                         const Expr& right, const EnvRef& scope, Loc loc);

// Expands the placeholders of an interpolated literal's decoded text in `scope`; failures are "E_FORMAT"
// at the literal's location.
Result<Value> expand_interpolated_string(Interpreter& interp, std::string_view text, bool raw, Loc loc,
                                         const EnvRef& scope);

} // namespace quivane::core
