#pragma once
// Binary operators of the document language on values with units: lengths mix across units (worked in
// millimetres), angles are kept apart (worked in degrees), compound and reciprocal units are refused.

#include <string>
#include <string_view>

#include "core/engine/interpreter.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"
#include "core/util/message_language.hpp"

namespace quivane::core {

// Applies `op` ("+", "-", "*", "/", "<", ">", "<=", ">=", "==", "!=", "and", "or", "in", "not in") to two
// evaluated operands. Diagnostics carry the current file and `loc` (the binary expression's).
Result<Value> apply_binary_operator(Interpreter& interp, std::string_view op, const Value& left,
                                    const Value& right, Loc loc);

// What a value is, for a message that says what was given instead of what is taken: its kind and, for a
// scalar, the value as written ("长度 10mm", "文本 \"abc\"", "列表", "字典"; in English "length 10mm",
// "text \"abc\"", "a list", "a dictionary").
std::string describe_given_value(const Value& value,
                                 util::MessageLanguage language = util::MessageLanguage::Chinese);

// The number of a finite unitless Number (looking through Measured), or "E_UNIT" "需要有限的无单位数值，
// 收到长度 2mm" (what was given, as describe_given_value says it).
Result<double> expect_unitless_number(std::string_view file, const Value& value, Loc loc);

} // namespace quivane::core
