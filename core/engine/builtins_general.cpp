// General functions on values (`range`, `len`, `append`, `str`, `abs`, `min`, `max`, `zip`, `enumerate`)
// and the data readers (`dict`, `table`, `array`).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/data/data_source.hpp"
#include "core/engine/binding.hpp"
#include "core/engine/builtins.hpp"
#include "core/engine/execute.hpp"
#include "core/engine/object_registration.hpp"
#include "core/engine/operators.hpp"
#include "core/engine/services.hpp"
#include "core/util/number_text.hpp"
#include "core/util/numeric.hpp"
#include "core/util/units.hpp"
#include "core/util/utf8.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

// Implements the general functions on values and the readers that load dictionaries, tables and
// arrays. Each handler stands alone: it checks what it was given, returns a diagnostic at the
// call's position when that fails, and otherwise builds its result. `range` and `enumerate` share
// the two number checks below, while `zip` and `enumerate` get their elements from iterable_items.
// Comparison, geometry collections and file loading are left to other parts of the engine, whose
// diagnostics are passed on unchanged.
constexpr std::string_view kNeedUnitless = "需要有限的无单位数值";
constexpr std::string_view kRangeIntegers = "range 需要整数和非零步长";

// A finite unitless number (Measured unwrapped), else nothing.
std::optional<double> unitless_finite(const Value& value) {
    // A non-number, a number with a unit, and an infinity or NaN all come back as the same empty
    // result; the caller words the message.
    const NumberValue* number = value.follow_measured().if_number();
    if (number == nullptr || !number->unit.empty() || !std::isfinite(number->value))
        return std::nullopt;
    return number->value;
}

// An infinity would pass this test, since truncating leaves it unchanged. Callers therefore have
// to rule out non-finite numbers first, which they do through unitless_finite.
bool is_integral(double value) {
    return std::trunc(value) == value;
}

} // namespace

// Counts from start up to but not including stop. One argument is the stop, two are start and
// stop, three add the step. The number of elements is worked out first and each element then
// computed from its index.
Result<Value> builtin_range(Interpreter& interp, const List& positional, Loc loc) {
    std::vector<double> numbers;
    numbers.reserve(positional.size());
    for (const Value& argument : positional) {
        std::optional<double> number = unitless_finite(argument);
        if (!number)
            return runtime_error_owned(
                interp, "E_UNIT", fmt::format("{}，收到{}", kNeedUnitless, describe_given_value(argument)),
                loc);
        numbers.push_back(*number);
    }
    double start = 0, stop = 0, step = 1;
    switch (numbers.size()) {
    case 1:
        stop = numbers[0];
        break;
    case 2:
        start = numbers[0];
        stop = numbers[1];
        break;
    case 3:
        start = numbers[0];
        stop = numbers[1];
        step = numbers[2];
        // Has to be refused before the division that gives the count.
        if (step == 0)
            return runtime_error(interp, "E_ARG", kRangeIntegers, loc);
        break;
    default:
        return runtime_error_owned(interp, "E_ARG",
                                   fmt::format("range 需要 1–3 个参数，收到 {} 个", numbers.size()), loc);
    }
    for (double number : numbers)
        if (!is_integral(number))
            return runtime_error(interp, "E_ARG", kRangeIntegers, loc);
    // Rounding up counts a last partial step: range(2, 10, 3) gives 8 / 3, so 3 elements, 2, 5 and
    // 8. With a negative step both signs cancel: range(5, 0, -2) gives 2.5, so 5, 3 and 1.
    double count = std::ceil((stop - start) / step);
    // A step leading away from stop yields an empty list, not an error: range(5, 2) counts -3.
    if (!(count > 0))
        count = 0;
    // Tested while the count is still a double, before the cast and the allocation, so a
    // difference that overflowed to infinity is caught here too. Exactly 10,000 elements are
    // allowed.
    if (count > kMaxRangeElements)
        return runtime_error(interp, "E_LIMIT", "range 元素超过 10,000", loc);
    const auto n = util::saturating_cast<std::size_t>(count);
    List items;
    items.reserve(n);
    // Multiplying from start avoids carrying a rounding error from one element to the next.
    for (std::size_t i = 0; i < n; ++i)
        items.push_back(Value::number(start + static_cast<double>(i) * step));
    return Value::list(std::move(items));
}

Result<Value> builtin_len(Interpreter& interp, const List& positional, Loc loc) {
    if (positional.size() != 1)
        return runtime_error_owned(interp, "E_ARG",
                                   fmt::format("len 需要一个参数，收到 {} 个", positional.size()), loc);
    const Value& value = positional.front();
    std::size_t length = 0;
    switch (value.kind()) {
    case ValueKind::Text:
        // Counts code points, not bytes: 配色 has length 2 although it takes 6 bytes in UTF-8.
        length = util::code_point_count(value.as_text().text);
        break;
    case ValueKind::List:
        length = value.as_list().size();
        break;
    case ValueKind::Dict:
        length = value.as_dict().size();
        break;
    case ValueKind::Geometry: {
        // What counts as an item of a geometry is decided by the service; if it fails, its
        // diagnostic is the result of `len`.
        QV_TRY_ASSIGN(List items, interp.services.geometry_collection_items(interp, value, loc));
        length = items.size();
        break;
    }
    default:
        return runtime_error_owned(
            interp, "E_TYPE",
            fmt::format("len 需要列表或字符串（也可为字典或几何集合），收到{}", describe_given_value(value)),
            loc);
    }
    return Value::number(static_cast<double>(length));
}

// The argument list is not const because both values are moved out of it; the caller must not read
// them afterwards.
Result<Value> builtin_append(Interpreter& interp, List& positional, Loc loc) {
    if (positional.size() != 2)
        return runtime_error_owned(interp, "E_ARG",
                                   fmt::format("append 需要两个参数，收到 {} 个", positional.size()), loc);
    if (!positional[0].is_list())
        return runtime_error_owned(
            interp, "E_TYPE",
            fmt::format("append 需要列表，第一个参数收到{}", describe_given_value(positional[0])), loc);
    // A list that anything else still holds is copied first, so no other holder sees the new item, and the
    // copy then grows; a list held by this call alone (see evaluate_assigned_value) grows in place. The
    // check covers the copy and its growth.
    QV_TRY(check_memory(interp, (3 * positional[0].as_list().size() + 1) * sizeof(Value), loc));
    // Moving keeps the number of holders as it was. A copy here would itself be a second holder
    // and force the whole list to be copied on every append. For a list of 100 items the check
    // above asks for room for 301 values, before anything is changed.
    Value list = std::move(positional[0]);
    list.list_mut().push_back(std::move(positional[1]));
    return list;
}

Result<Value> builtin_str(Interpreter& interp, const List& positional, Loc loc) {
    if (positional.size() != 1)
        return runtime_error_owned(interp, "E_ARG",
                                   fmt::format("str 需要一个参数，收到 {} 个", positional.size()), loc);
    const Value& value = positional.front().follow_measured();
    switch (value.kind()) {
    // Only text is checked against the memory limit, since its size depends on the script while a
    // boolean's is tiny.
    case ValueKind::Bool:
    case ValueKind::Text:
        if (value.is_text())
            QV_TRY(check_memory(interp, value.as_text().text.size() + 1, loc));
        return Value::text(value_to_text(value));
    // The unit decides the form: none gives the bare number, angles are written in degrees, and
    // every other unit is treated as a length and written in millimetres. So pi rad reads as 180
    // deg, and 1 cm as 10 mm.
    case ValueKind::Number: {
        const NumberValue& number = value.as_number();
        if (number.unit.empty())
            return Value::text(util::format_number(number.value));
        if (number.unit == "deg")
            return Value::text(fmt::format("{} deg", util::format_number(number.value)));
        if (number.unit == "rad")
            return Value::text(
                fmt::format("{} deg", util::format_number(number.value * util::kDegreesPerRadian)));
        // A value that cannot be settled as a finite length fails here with that function's
        // diagnostic.
        QV_TRY_ASSIGN(double mm, require_finite_length(interp, value, loc));
        return Value::text(fmt::format("{} mm", util::format_number(mm)));
    }
    default:
        return runtime_error_owned(
            interp, "E_TYPE",
            fmt::format("str 不支持该类型：收到{}；可用数值、文本或布尔值", describe_given_value(value)),
            loc);
    }
}

Result<Value> builtin_abs(Interpreter& interp, const List& positional, Loc loc) {
    // Must come before the first argument is touched, because front() on an empty list is
    // undefined.
    if (positional.empty())
        return runtime_error(interp, "E_TYPE", "abs 需要数字", loc);
    if (!positional.front().follow_measured().is_number())
        return runtime_error_owned(
            interp, "E_TYPE", fmt::format("abs 需要数字，收到{}", describe_given_value(positional.front())),
            loc);
    const NumberValue& number = positional.front().follow_measured().as_number();
    // The unit is kept, so -3 mm becomes 3 mm. A Measured argument gives a plain number.
    return Value::number(std::fabs(number.value), number.unit);
}

Result<Value> builtin_min_max(Interpreter& interp, const List& positional, bool want_max, Loc loc) {
    // One list argument is the collection to search (`min(t)`); several arguments are compared with one
    // another, lists included.
    const List* candidates = &positional;
    // A single argument that is no list stays the only candidate, so it is returned without being
    // compared or checked for its type.
    if (positional.size() == 1)
        if (const List* items = positional.front().follow_measured().if_list())
            candidates = items;
    // Covers a call without arguments as well as a single empty list, and guarantees that index 0
    // exists below.
    if (candidates->empty())
        return runtime_error(interp, "E_ARG", "需要数值", loc);
    const std::string_view op = want_max ? ">" : "<";
    std::size_t best = 0;
    // The comparison is strict, so a tie keeps the earlier item: for min(2, 1, 1) best moves to
    // index 1 and stays there. Units and types are judged by the language's own operator, and
    // items it cannot compare end the search with its diagnostic.
    for (std::size_t i = 1; i < candidates->size(); ++i) {
        QV_TRY_ASSIGN(Value better,
                      apply_binary_operator(interp, op, (*candidates)[i], (*candidates)[best], loc));
        if (better.is_bool() && better.as_bool())
            best = i;
    }
    return (*candidates)[best];
}

Result<Value> builtin_zip(Interpreter& interp, const List& positional, const ArgMap& named, Loc loc) {
    for (const auto& entry : named)
        if (!is_bookkeeping_key(entry.first))
            return runtime_error(interp, "E_ARG", "zip 只接受位置参数", loc);
    // Each argument is expanded into a list owned by this call, which lets the rows below take the
    // items by move.
    std::vector<List> sequences;
    sequences.reserve(positional.size());
    for (const Value& argument : positional) {
        QV_TRY_ASSIGN(List items, iterable_items(interp, argument, loc));
        sequences.push_back(std::move(items));
    }
    // Without arguments there is no first sequence to take a length from.
    if (sequences.empty())
        return Value::list();
    // The shortest sequence sets the number of rows: [1, 2, 3] with [4, 5] gives [1, 4] and [2,
    // 5], and the 3 is dropped.
    std::size_t n = sequences.front().size();
    for (const List& items : sequences)
        n = std::min(n, items.size());
    List rows;
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        List row;
        row.reserve(sequences.size());
        for (List& items : sequences)
            row.push_back(std::move(items[i]));
        rows.push_back(Value::list(std::move(row)));
    }
    return Value::list(std::move(rows));
}

Result<Value> builtin_enumerate(Interpreter& interp, const ArgMap& bound, Loc loc) {
    double start = 0;
    if (const Value* given = find_attr(bound, "start")) {
        std::optional<double> number = unitless_finite(*given);
        if (!number)
            return runtime_error_owned(interp, "E_UNIT",
                                       fmt::format("{}，收到{}", kNeedUnitless, describe_given_value(*given)),
                                       loc);
        start = *number;
    }
    const Value* seq = find_attr(bound, "seq");
    QV_ASSERT(seq != nullptr, "enumerate bound without seq");
    QV_TRY_ASSIGN(List items, iterable_items(interp, *seq, loc));
    // The number of the last pair: three items from 5 end at 7. The empty case is separate because
    // size() - 1 would wrap around to a huge unsigned value.
    const double last = start + static_cast<double>(items.empty() ? 0 : items.size() - 1);
    // The numbers rise by one, so checking both ends covers those between. Starting at
    // 9007199254740990 with three items would end at 9007199254740992, past the limit, and is
    // refused.
    if (!is_integral(start) || std::fabs(start) > kMaxExactInteger || std::fabs(last) > kMaxExactInteger)
        return runtime_error(interp, "E_ARG", "enumerate 编号需要可精确表示的整数", loc);
    List pairs;
    pairs.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        pairs.push_back(
            Value::list(List{Value::number(start + static_cast<double>(i)), std::move(items[i])}));
    return Value::list(std::move(pairs));
}

// Without src the result is an empty dictionary; otherwise src must be text and is loaded as a
// file, with the calling file passed along.
Result<Value> builtin_dict(Interpreter& interp, const ArgMap& bound, Loc loc) {
    const Value* src = find_attr(bound, "src");
    if (src == nullptr)
        return Value::dict();
    const Value& path = src->follow_measured();
    if (!path.is_text())
        return runtime_error(interp, "E_TYPE", "字典键必须为字符串 / dictionary keys must be strings", loc);
    return load_dict(interp.resources, path.as_text().text, interp.current_file, loc);
}

// Serves both readers: the name is handed on unchanged, and the loader tells them apart.
Result<Value> builtin_data_file(Interpreter& interp, std::string_view name, const ArgMap& named, Loc loc) {
    const std::string src = get_text_attr(named, "src", "");
    return load_data_file(interp.resources, name, src, interp.current_file, loc);
}

} // namespace quivane::core
