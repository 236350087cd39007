#pragma once
// JSON data turned into runtime values: whole trees for `dict`, single cells, vectors, columns and matrix
// rows for `array` and `table`. Every number obeys the exact-number rule (finite; whole numbers at most
// 2^53 - 1 in magnitude).

#include <cstddef>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// A JSON value whose objects keep the keys in file order.
using OrderedJson = nlohmann::ordered_json;

// A whole tree: objects become `Dict`s in the same key order, arrays `List`s, strings `Text` (not raw),
// numbers unitless `Number`s, booleans `Bool`, null `Null`. The first number that breaks the exact-number
// rule fails the whole conversion with "E_DATA" "字典数值必须有限且能精确表示" at `file` and `loc`.
Result<Value> ordered_json_to_value(OrderedJson&& json, std::string_view file, Loc loc);

// One cell: null gives `Null`, an exact number a `Number`, a string `Text` when `allow_text`; anything else
// fails with "E_DATA" "数据单元格需要可精确表示的有限数字、null，或表格字符串".
Result<Value> convert_data_cell(const OrderedJson& cell, bool allow_text, std::string_view file, Loc loc);

// The cells of `items` converted in order into one `List`; the first bad cell fails.
Result<Value> convert_data_cells(const OrderedJson& items, bool allow_text, std::string_view file, Loc loc);

// The elements of `rows` (a JSON array whose first element is an array of `width` > 0 elements) as a
// `List` of row `List`s of numbers and nulls. A row that is not an array of `width` elements fails with
// "E_DATA" "二维数组须为非空矩形矩阵"; rows are checked one at a time, cells before the next row's shape.
Result<Value> convert_matrix_rows(const OrderedJson& rows, std::size_t width, std::string_view file, Loc loc);

} // namespace quivane::core
