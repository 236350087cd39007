/*
 * Converts parsed JSON into runtime values along two paths that share one number reader and one
 * exactness test. The whole-tree path recurses through objects and arrays, moves strings out of a
 * tree it owns and stops at the first refusal with a fixed message. The cell path reads its input
 * as const, and it nests: matrix rows go through the list converter, which goes through the
 * single-cell converter. There a refused cell is described in the error, and that error passes up
 * unchanged. No state is kept between calls.
 */
#include "core/data/ordered_json.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/model/object.hpp"

#include "core/data/data_number.hpp"
#include "core/data/json_reader.hpp"
#include "core/util/number_text.hpp"
#include "core/util/suggest.hpp"

namespace quivane::core {

namespace {

constexpr std::string_view kDictNumberMessage = "字典数值必须有限且能精确表示";
constexpr std::string_view kCellMessage = "数据单元格需要可精确表示的有限数字、null，或表格字符串";
constexpr std::string_view kMatrixMessage = "二维数组须为非空矩形矩阵";

// Precondition: `j` holds a number, since the default branch reads it as a float and `get_ref`
// throws on a type mismatch. Unsigned has its own case because a value above 2^63 - 1 read as
// signed would turn negative. The cast may round, but never into the accepted range: 2^53 + 1
// becomes 2^53, still above the 2^53 - 1 limit.
double json_number(const OrderedJson& j) {
    switch (j.type()) {
    case OrderedJson::value_t::number_unsigned:
        return static_cast<double>(j.get_ref<const OrderedJson::number_unsigned_t&>());
    case OrderedJson::value_t::number_integer:
        return static_cast<double>(j.get_ref<const OrderedJson::number_integer_t&>());
    default:
        return j.get_ref<const OrderedJson::number_float_t&>();
    }
}

// Depth-first conversion. The reader never nests deeper than kMaxJsonDepth; trees built elsewhere are held
// to the same bound so that the recursion stays small.
bool convert_tree(OrderedJson& j, Value& out, std::size_t depth) {
    // The root is depth 0 and scalars count as a level too, so a value at depth kMaxJsonDepth
    // still converts and one level deeper is refused.
    if (depth > kMaxJsonDepth)
        return false;
    switch (j.type()) {
    case OrderedJson::value_t::object: {
        Dict dict;
        for (auto& [key, item] : j.get_ref<OrderedJson::object_t&>()) {
            Value converted;
            if (!convert_tree(item, converted, depth + 1))
                return false;
            dict.insert_or_assign(key, std::move(converted));
        }
        out = Value::dict(std::move(dict));
        return true;
    }
    case OrderedJson::value_t::array: {
        auto& items = j.get_ref<OrderedJson::array_t&>();
        List list;
        list.reserve(items.size());
        for (auto& item : items) {
            // The slot is added first so that the child converts straight into its place. `out` is
            // assigned only after the loop, so a failing child leaves it untouched.
            list.emplace_back();
            if (!convert_tree(item, list.back(), depth + 1))
                return false;
        }
        out = Value::list(std::move(list));
        return true;
    }
    case OrderedJson::value_t::string:
        out = Value::text(std::move(j.get_ref<OrderedJson::string_t&>()), false);
        return true;
    case OrderedJson::value_t::number_unsigned:
    case OrderedJson::value_t::number_integer:
    case OrderedJson::value_t::number_float: {
        const double v = json_number(j);
        if (!is_exact_data_number(v))
            return false;
        out = Value::number(v);
        return true;
    }
    case OrderedJson::value_t::boolean:
        out = Value::boolean(j.get<bool>());
        return true;
    default:
        out = Value::null();
        return true;
    }
}

// A refused data cell as the file wrote it, for the message that refuses it.
std::string describe_cell(const OrderedJson& cell) {
    switch (cell.type()) {
    case OrderedJson::value_t::string:
        return "文本 " + util::quote_word(cell.get_ref<const OrderedJson::string_t&>());
    case OrderedJson::value_t::boolean:
        return cell.get<bool>() ? "布尔值 true" : "布尔值 false";
    case OrderedJson::value_t::array:
        return "数组";
    case OrderedJson::value_t::object:
        return "对象";
    default: {
        // Integers past 2^53 are what a number cell fails for; written out whole, the largest would take
        // hundreds of digits.
        const double v = json_number(cell);
        // 64-bit integers stay below 1.9e19, so only numbers stored as floats get here; 1e20 is
        // still written out, 1e21 is not.
        if (std::fabs(v) >= 1e21)
            return "超出 ±9007199254740991 的整数";
        return "数值 " + util::format_number(v);
    }
    }
}

} // namespace

Result<Value> ordered_json_to_value(OrderedJson&& json, std::string_view file, Loc loc) {
    Value out;
    // Taking ownership lets the conversion empty the strings as it goes; the caller's tree is used
    // up even when the result is an error.
    OrderedJson owned = std::move(json);
    if (!convert_tree(owned, out, 0))
        return new_diagnostic("E_DATA", kDictNumberMessage, file, loc);
    return out;
}

Result<Value> convert_data_cell(const OrderedJson& cell, bool allow_text, std::string_view file, Loc loc) {
    switch (cell.type()) {
    case OrderedJson::value_t::null:
        return Value::null();
    case OrderedJson::value_t::number_unsigned:
    case OrderedJson::value_t::number_integer:
    case OrderedJson::value_t::number_float: {
        const double v = json_number(cell);
        if (is_exact_data_number(v))
            return Value::number(v);
        // Leaving the switch leads to the shared error below, which names the refused value:
        // `true` ends in "收到布尔值 true".
        break;
    }
    case OrderedJson::value_t::string:
        if (allow_text)
            return Value::text(cell.get_ref<const OrderedJson::string_t&>(), false);
        break;
    default:
        break;
    }
    return new_diagnostic_owned("E_DATA", fmt::format("{}，收到{}", kCellMessage, describe_cell(cell)), file,
                                loc);
}

Result<Value> convert_data_cells(const OrderedJson& items, bool allow_text, std::string_view file, Loc loc) {
    // `items` must be an array, or `get_ref` throws. An empty one gives an empty `List`.
    const auto& array = items.get_ref<const OrderedJson::array_t&>();
    List list;
    list.reserve(array.size());
    for (const auto& cell : array) {
        QV_TRY_ASSIGN(Value v, convert_data_cell(cell, allow_text, file, loc));
        list.push_back(std::move(v));
    }
    return Value::list(std::move(list));
}

Result<Value> convert_matrix_rows(const OrderedJson& rows, std::size_t width, std::string_view file,
                                  Loc loc) {
    const auto& array = rows.get_ref<const OrderedJson::array_t&>();
    List matrix;
    matrix.reserve(array.size());
    for (const auto& row : array) {
        // The array test has to come first: `size()` of a plain number is 1, so with `width` 1 a
        // bare number would pass as a row. Rows are pushed only once converted, so `matrix.size()`
        // is the zero-based index of the current row: with `width` 3, a second row of 2 items is
        // reported as row 1 with 2 items against 3 in row 0.
        if (!row.is_array() || row.size() != width)
            return new_diagnostic_owned(
                "E_DATA",
                row.is_array() ? fmt::format("{}：第 {} 行有 {} 项，第 0 行有 {} 项", kMatrixMessage,
                                             matrix.size(), row.size(), width)
                               : fmt::format("{}：第 {} 行不是数组", kMatrixMessage, matrix.size()),
                file, loc);
        QV_TRY_ASSIGN(Value converted, convert_data_cells(row, false, file, loc));
        matrix.push_back(std::move(converted));
    }
    return Value::list(std::move(matrix));
}

} // namespace quivane::core
