/*
 * Evaluates a binary expression on two operands that have already been computed.
 * apply_binary_operator looks through Measured wrappers, turns the operator text into an Op and
 * settles text joining, logic, dictionary membership and equality of non-numbers by itself. What
 * remains goes to numeric_operator, which converts both numbers to millimetres, degrees or a plain
 * number before it calculates or compares. Failures come back as diagnostics at the expression's
 * location, with the operands worded by describe_given_value. The interpreter is passed along for
 * the layout DPI, the text size check and the context of those diagnostics.
 */
#include "core/engine/operators.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/util/number_text.hpp"
#include "core/util/suggest.hpp"
#include "core/util/units.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

// Unknown is an ordinary result of classify and raises nothing by itself. It falls through
// apply_binary_operator to numeric_operator, where two numbers end in the default branch with
// "E_TYPE" and other operands fail earlier for not being numbers.
enum class Op { Add, Sub, Mul, Div, Lt, Gt, Le, Ge, Eq, Ne, And, Or, In, NotIn, Unknown };

// Operator texts are compared byte by byte here: this runs for every binary expression.
Op classify(std::string_view op) {
    // Switching on the length first means that op[0] and op[1] are read only when they exist; an
    // empty text goes to the default.
    switch (op.size()) {
    case 1:
        switch (op[0]) {
        case '+':
            return Op::Add;
        case '-':
            return Op::Sub;
        case '*':
            return Op::Mul;
        case '/':
            return Op::Div;
        case '<':
            return Op::Lt;
        case '>':
            return Op::Gt;
        default:
            return Op::Unknown;
        }
    case 2:
        // With '=' in second place the first character decides alone: "<=" gives Le, while "+="
        // matches no case and gives Unknown.
        if (op[1] == '=') {
            switch (op[0]) {
            case '<':
                return Op::Le;
            case '>':
                return Op::Ge;
            case '=':
                return Op::Eq;
            case '!':
                return Op::Ne;
            default:
                return Op::Unknown;
            }
        }
        if (op[0] == 'o' && op[1] == 'r')
            return Op::Or;
        if (op[0] == 'i' && op[1] == 'n')
            return Op::In;
        return Op::Unknown;
    case 3:
        return op == "and" ? Op::And : Op::Unknown;
    case 6:
        // The two words must arrive joined by exactly one space, since the text is compared as six
        // bytes.
        return op == "not in" ? Op::NotIn : Op::Unknown;
    default:
        return Op::Unknown;
    }
}

// The dimension of an operand. Addition, subtraction and comparison need equal classes, while
// multiplication and division have rules of their own in numeric_operator.
enum class UnitClass { Unitless, Angle, Length };

// A number converted so that two operands of one class can be calculated with directly. In
// working_form the unit points at a string literal, so a Quantity can be copied freely and owns
// nothing.
struct Quantity {
    UnitClass unit_class = UnitClass::Unitless;
    double value = 0;      // working form: millimetres, degrees or the plain number
    const char* unit = ""; // normalized unit
};

// The sizes are compared first, so std::equal cannot read past the end of unit and a prefix such
// as "de" does not pass for "deg".
bool unit_is(const std::string& unit, std::string_view word) {
    return unit.size() == word.size() && std::equal(word.begin(), word.end(), unit.begin());
}

// Brings a number to the common unit of its class: 1rad becomes about 57.3 degrees, and with a
// factor of 10 millimetres a 2 becomes 20mm. The original NumberValue stays untouched, because
// messages quote it as it was written.
Quantity working_form(const Interpreter& interp, const NumberValue& number) {
    if (number.unit.empty())
        return {UnitClass::Unitless, number.value, ""};
    if (unit_is(number.unit, "deg"))
        return {UnitClass::Angle, number.value, "deg"};
    if (unit_is(number.unit, "rad"))
        return {UnitClass::Angle, number.value * util::kDegreesPerRadian, "deg"};
    // Every other unit is a length. A unit text that is no known length cannot come from a literal (the
    // evaluator refuses unknown unit words); its number is then taken as it stands.
    auto factor = util::mm_per_unit(number.unit, interp.layout_dpi);
    return {UnitClass::Length, factor ? number.value * *factor : number.value, "mm"};
}

// The default branch stands for Unitless, so a bare number is called 数值 in messages.
const char* unit_class_name(UnitClass unit_class) {
    switch (unit_class) {
    case UnitClass::Angle:
        return "角度";
    case UnitClass::Length:
        return "长度";
    default:
        return "数值";
    }
}

// Both operands of an operation whose kinds differ, as written, and when one of them is a bare number the
// same number with the other's unit, which is what was most likely meant (`20mm + 2` -> `2mm`).
Diagnostic dimension_mismatch(const Interpreter& interp, const NumberValue& l, const NumberValue& r,
                              const Quantity& a, const Quantity& b, Loc loc) {
    // Formats the original numbers and not the converted quantities, so the message shows the unit
    // that the document used.
    auto written = [](const NumberValue& number) {
        return util::format_number(number.value) + number.unit.str();
    };
    std::string message = fmt::format("运算维度不匹配：{} {} 与{} {}", unit_class_name(a.unit_class),
                                      written(l), unit_class_name(b.unit_class), written(r));
    // Callers come here only with differing classes, so at most one operand is bare. For an angle
    // against a length no hint is added, since neither lacks a unit.
    if (a.unit_class == UnitClass::Unitless || b.unit_class == UnitClass::Unitless) {
        const NumberValue& bare = a.unit_class == UnitClass::Unitless ? l : r;
        const NumberValue& other = a.unit_class == UnitClass::Unitless ? r : l;
        message +=
            fmt::format("；给数值写上单位，例如 {}{}", util::format_number(bare.value), other.unit.str());
    }
    return runtime_error_owned(interp, "E_UNIT", std::move(message), loc);
}

// An operation as it was met, each operand as describe_given_value says it: `文本 "a" * 数值 2`.
std::string given_operation(const Value& left, std::string_view op_text, const Value& right) {
    return fmt::format("{} {} {}", describe_given_value(left), op_text, describe_given_value(right));
}

// Calculates on the converted quantities, so the result carries the working unit: a sum of lengths
// comes back in millimetres and a sum of radians in degrees. Comparisons return their boolean from
// inside the switch, while arithmetic breaks out to the shared test for a finite result.
Result<Value> numeric_operator(Interpreter& interp, Op op, std::string_view op_text, const Value& left,
                               const Value& right, Loc loc) {
    const NumberValue* l = left.if_number();
    const NumberValue* r = right.if_number();
    if (!l || !r)
        return runtime_error_owned(interp, "E_TYPE",
                                   fmt::format("数值运算需要数字：{}", given_operation(left, op_text, right)),
                                   loc);
    Quantity a = working_form(interp, *l);
    Quantity b = working_form(interp, *r);
    bool same_class = a.unit_class == b.unit_class;

    double result = 0;
    // The left unit is right for addition and subtraction, where both classes agree.
    // Multiplication and division choose again below.
    const char* unit = a.unit;
    switch (op) {
    case Op::Add:
    case Op::Sub:
        if (!same_class)
            return dimension_mismatch(interp, *l, *r, a, b, loc);
        result = op == Op::Add ? a.value + b.value : a.value - b.value;
        break;
    case Op::Mul: {
        bool a_unit = a.unit_class != UnitClass::Unitless, b_unit = b.unit_class != UnitClass::Unitless;
        if (a_unit && b_unit)
            return runtime_error_owned(interp, "E_UNIT",
                                       fmt::format("不支持复合单位：{}；乘法至多一个操作数带单位",
                                                   given_operation(left, "*", right)),
                                       loc);
        result = a.value * b.value;
        // At this point at most one operand has a unit: 3 * 2mm takes "mm" from the right, and for
        // two bare numbers b.unit is the empty text.
        unit = a_unit ? a.unit : b.unit;
        break;
    }
    case Op::Div:
        // This test precedes the unit rules, so 5 / 0mm reports a division by zero and not a
        // reciprocal unit.
        if (b.value == 0)
            return runtime_error(interp, "E_UNIT", "除数不能为零", loc);
        // Equal classes cancel: 10mm / 2mm is a plain 5, and 10mm / 2 is 5mm. What is left is a
        // unit in the divisor that the dividend does not share, such as 10 / 2mm, and that is
        // refused.
        if (same_class)
            unit = "";
        else if (b.unit_class == UnitClass::Unitless)
            unit = a.unit;
        else
            return runtime_error_owned(
                interp, "E_UNIT", fmt::format("不支持倒数单位：{}", given_operation(left, "/", right)), loc);
        result = a.value / b.value;
        break;
    case Op::Lt:
    case Op::Gt:
    case Op::Le:
    case Op::Ge:
    case Op::Eq:
    case Op::Ne: {
        // This holds for == and != too: 1 == 1mm is an error, not false.
        if (!same_class)
            return dimension_mismatch(interp, *l, *r, a, b, loc);
        // The doubles are compared exactly, without a tolerance, so lengths written in different
        // units are equal only when their conversions give the same double.
        bool outcome = op == Op::Lt   ? a.value < b.value
                       : op == Op::Gt ? a.value > b.value
                       : op == Op::Le ? a.value <= b.value
                       : op == Op::Ge ? a.value >= b.value
                       : op == Op::Eq ? a.value == b.value
                                      : a.value != b.value;
        return Value::boolean(outcome);
    }
    default:
        return runtime_error(interp, "E_TYPE", "未知运算符", loc);
    }
    // Catches overflow, such as 1e308 * 10 becoming infinity, before the number can enter a Value
    // and spread through later expressions.
    if (!std::isfinite(result))
        return runtime_error(interp, "E_UNIT", "运算结果不是有限值", loc);
    return Value::number(result, unit);
}

// Compares two values through their JSON forms, so what counts as equal is decided by that
// conversion and not by the kinds. If either side cannot be converted, its code and message are
// kept but placed at the expression, and the left side is reported first.
Result<bool> structurally_equal(Interpreter& interp, const Value& left, const Value& right, Loc loc) {
    auto a = try_value_to_json(left);
    if (!a.ok())
        return runtime_error(interp, a.error().code, a.error().message, loc);
    auto b = try_value_to_json(right);
    if (!b.ok())
        return runtime_error(interp, b.error().code, b.error().message, loc);
    return *a == *b;
}

} // namespace

// The branches go from the special to the general, and numeric_operator takes what none of them
// claimed. Since both operands arrive evaluated, nothing is short-circuited here.
Result<Value> apply_binary_operator(Interpreter& interp, std::string_view op_text, const Value& left_operand,
                                    const Value& right_operand, Loc loc) {
    const Value& left = left_operand.follow_measured();
    const Value& right = right_operand.follow_measured();
    const Op op = classify(op_text);

    // Both sides must be text. A text plus a number is not converted; it goes on to
    // numeric_operator and fails there with "E_TYPE".
    if (op == Op::Add && left.is_text() && right.is_text()) {
        const std::string& a = left.as_text().text;
        const std::string& b = right.as_text().text;
        // The size is checked before the joined text is allocated, so a refused result costs no
        // memory.
        QV_TRY(check_text_size(interp, a.size() + b.size(), loc));
        std::string joined;
        joined.reserve(a.size() + b.size());
        joined.append(a).append(b);
        return Value::text(std::move(joined));
    }

    if (op == Op::And || op == Op::Or) {
        // Both types are tested before the logic is applied, so `false and 1` is an error although
        // the left side would already decide the answer.
        if (!left.is_bool() || !right.is_bool())
            return runtime_error_owned(
                interp, "E_TYPE",
                fmt::format("逻辑运算需要布尔值：{}", given_operation(left, op_text, right)), loc);
        return Value::boolean(op == Op::And ? left.as_bool() && right.as_bool()
                                            : left.as_bool() || right.as_bool());
    }

    if (op == Op::In || op == Op::NotIn) {
        if (!right.is_dict())
            return runtime_error_owned(
                interp, "E_TYPE", fmt::format("in 需要字典，右侧收到{}", describe_given_value(right)), loc);
        if (!left.is_text())
            return runtime_error(interp, "E_TYPE", "字典键必须为字符串 / dictionary keys must be strings",
                                 loc);
        bool found = right.as_dict().contains(left.as_text().text);
        return Value::boolean(op == Op::In ? found : !found);
    }

    // Two numbers are left to numeric_operator, which takes units into account. Pairs of any other
    // kinds, mixed ones included, are answered here.
    if ((op == Op::Eq || op == Op::Ne) && !(left.is_number() && right.is_number())) {
        bool equal = false;
        // Two texts are compared directly, which spares the JSON conversion of both.
        if (left.is_text() && right.is_text()) {
            equal = left.as_text().text == right.as_text().text;
        } else {
            QV_TRY_ASSIGN(equal, structurally_equal(interp, left, right, loc));
        }
        return Value::boolean(op == Op::Eq ? equal : !equal);
    }

    return numeric_operator(interp, op, op_text, left, right, loc);
}

// What a value is, for a message that says what an option got instead of what it takes: its kind and, for
// a scalar, the value as written ("长度 10mm", "文本 \"abc\"", "列表").
std::string describe_given_value(const Value& value, util::MessageLanguage language) {
    const bool english = language == util::MessageLanguage::English;
    const Value& inner = value.follow_measured();
    if (const NumberValue* number = inner.if_number()) {
        const std::string written = util::format_number(number->value) + number->unit.str();
        // The same three classes as in working_form, but the number is shown unconverted. A unit
        // other than "deg" and "rad" counts as a length.
        if (number->unit.empty())
            return (english ? "number " : "数值 ") + written;
        if (number->unit == "deg" || number->unit == "rad")
            return (english ? "angle " : "角度 ") + written;
        return (english ? "length " : "长度 ") + written;
    }
    if (inner.is_list())
        return english ? "a list" : "列表";
    if (inner.is_bool())
        return std::string(english ? "boolean " : "布尔值 ") + (inner.as_bool() ? "true" : "false");
    if (const TextValue* text = inner.if_text())
        return (english ? "text " : "文本 ") + util::quote_word(text->text);
    if (inner.is_null())
        return "null";
    switch (inner.kind()) {
    case ValueKind::Color:
        return english ? "a colour" : "颜色";
    case ValueKind::Dict:
        return english ? "a dictionary" : "字典";
    case ValueKind::Cmap:
        return english ? "a colormap" : "配色";
    case ValueKind::Map:
        return english ? "a data table" : "数据表";
    case ValueKind::Object:
        return english ? "a material" : "素材";
    case ValueKind::Geometry:
        return english ? "a geometry query" : "几何查询";
    case ValueKind::Function:
        return english ? "a function" : "函数";
    case ValueKind::Anchor:
        return english ? "an anchor" : "锚点";
    default:
        // Kinds without a phrase above get their name from value_kind_name, which is not told the
        // language.
        return value_kind_name(inner.kind());
    }
}

// Takes the file name instead of an interpreter, so it can be used where none is at hand. A unit
// is refused even on zero: 0mm fails just as infinity and NaN do.
Result<double> expect_unitless_number(std::string_view file, const Value& value, Loc loc) {
    const NumberValue* number = value.follow_measured().if_number();
    if (number && number->unit.empty() && std::isfinite(number->value))
        return number->value;
    return new_diagnostic_owned(
        "E_UNIT", fmt::format("需要有限的无单位数值，收到{}", describe_given_value(value)), file, loc);
}

} // namespace quivane::core
