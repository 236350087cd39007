#pragma once
// Binary operators of the document language on values with units: lengths mix across units (worked in
// millimetres), angles are kept apart (worked in degrees), compound and reciprocal units are refused.

#include <string_view>

#include "core/engine/interpreter.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// Applies `op` ("+", "-", "*", "/", "<", ">", "<=", ">=", "==", "!=", "and", "or", "in", "not in") to two
// evaluated operands. Diagnostics carry the current file and `loc` (the binary expression's).
Result<Value> apply_binary_operator(Interpreter& interp, std::string_view op, const Value& left,
                                    const Value& right, Loc loc);

// The number of a finite unitless Number (looking through Measured), or "E_UNIT" "需要有限的无单位数值".
Result<double> expect_unitless_number(std::string_view file, const Value& value, Loc loc);

} // namespace quivane::core
