#include "core/engine/evaluate.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/engine/api_catalog.hpp"
#include "core/engine/binding.hpp"
#include "core/engine/builtins.hpp"
#include "core/engine/execute.hpp"
#include "core/engine/member_access.hpp"
#include "core/engine/operators.hpp"
#include "core/engine/services.hpp"
#include "core/util/number_text.hpp"
#include "core/util/suggest.hpp"
#include "core/util/units.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

// Each expression kind is evaluated in its own function, kept out of line, so that the frame of the
// recursive entry point stays small: nesting depth times frame size is what the stack must hold.
#define QV_NOINLINE __attribute__((noinline))

namespace quivane::core {

namespace {

// Runs the enclosed code with `file` as the current file and restores the previous one afterwards. Most
// calls stay in one file, so the text is only exchanged when it differs.
class CurrentFileSwitch {
public:
    CurrentFileSwitch(Interpreter& interp, const std::string& file) : interp_(interp) {
        if (interp.current_file != file) {
            saved_ = std::exchange(interp.current_file, file);
            switched_ = true;
        }
    }
    CurrentFileSwitch(const CurrentFileSwitch&) = delete;
    CurrentFileSwitch& operator=(const CurrentFileSwitch&) = delete;
    ~CurrentFileSwitch() {
        if (switched_)
            interp_.current_file = std::move(saved_);
    }

private:
    Interpreter& interp_;
    std::string saved_;
    bool switched_ = false;
};

constexpr std::string_view kDictKeyMessage = "字典键必须为字符串 / dictionary keys must be strings";

// A number literal whose unit needs no canvas, as a value; none for px and unknown units.
std::optional<Value> plain_number_value(const expr::Number& number) {
    const std::string& unit = number.unit;
    if (unit.empty())
        return Value::number(number.value);
    // The literal's own unit word is passed on: made from its text, it would be looked up again.
    if (unit == "mm" || unit == "cm" || unit == "in" || unit == "inch" || unit == "pt" || unit == "deg")
        return Value::number(number.value, number.unit);
    if (unit == "rad")
        return Value::number(number.value * util::kDegreesPerRadian, "deg");
    return std::nullopt;
}

QV_NOINLINE Result<Value> evaluate_number(Interpreter& interp, const expr::Number& number, Loc loc) {
    if (!std::isfinite(number.value))
        return runtime_error(interp, "E_UNIT", "数值不是有限值", loc);
    if (std::optional<Value> plain = plain_number_value(number))
        return std::move(*plain);
    const std::string& unit = number.unit;
    if (unit == "px") {
        if (!interp.canvas && !interp.reading_canvas_arguments)
            return runtime_error(interp, "E_UNIT", "px 需要先定义画布的 layout_dpi", loc);
        return Value::number(number.value, number.unit);
    }
    static constexpr std::string_view kUnits[] = {"mm", "cm", "in", "pt", "px", "deg", "rad"};
    return runtime_error_owned(
        interp, "E_UNIT", fmt::format("未知单位 {}{}", unit, util::unknown_word_hint(unit, kUnits)), loc);
}

// The suggestion of a name bound in the scope or an enclosing one that is near an unknown name (a
// misspelt variable), as util::suggestion_text gives it; empty when none is near.
std::string nearest_bound_name(const EnvRef& scope, std::string_view name) {
    std::vector<std::string> names;
    for (const BorrowCell<Environment>* current = scope.get(); current != nullptr;) {
        auto env = current->read();
        for (const auto& entry : env->values)
            names.push_back(entry.first);
        current = env->parent.get();
    }
    util::NearestName nearest(name);
    for (const std::string& bound : names)
        nearest.offer(bound);
    return util::suggestion_text(nearest.best());
}

// Why a name unknown here may still have been assigned: it was first assigned inside a block, whose names
// stay in it. Empty when no block assigned it.
std::string assigned_in_block(const Interpreter& interp, const std::string& name) {
    auto found = interp.block_assigned_names.find(name);
    if (found == interp.block_assigned_names.end())
        return {};
    const auto& [file, place] = found->second;
    const std::string where = file == interp.current_file ? fmt::format("第 {} 行", place.line)
                                                          : fmt::format("{} 第 {} 行", file, place.line);
    return fmt::format(
        "：{0} 只在块内赋值过（{1}）；在 if、for、while 或函数体内首次赋值的名称只在该块内有效，"
        "要在块后使用，请在块前先赋值，如 {0} = null",
        name, where);
}

// The members of a predefined word that a block of the document assigned: the word is read where the
// document meant the name that the block kept, and a member it does not have says so.
QV_NOINLINE Result<Value> block_word_members(Interpreter& interp, const expr::Ref& ref, Value value,
                                             Loc loc) {
    const std::string& first = ref.path.front();
    for (std::size_t i = 1; i < ref.path.size(); ++i) {
        Result<Value> member = get_member(interp, value, ref.path[i], loc);
        if (!member) {
            Diagnostic diagnostic = std::move(member).error();
            if (i == 1)
                diagnostic.message += fmt::format(
                    "：{0} 在此处是预定义词；在 if、for、while 或函数体内赋值的 {0} 只在该块内有效", first);
            return diagnostic;
        }
        value = std::move(*member);
    }
    return value;
}

QV_NOINLINE Result<Value> evaluate_ref(Interpreter& interp, const expr::Ref& ref, const EnvRef& scope,
                                       Loc loc) {
    const std::string& first = ref.path.front();
    std::optional<Value> found = lookup_in_scope(scope, first);
    // A plain name, the most frequent expression of all: its value as found, without a member walk.
    if (found && ref.path.size() == 1)
        return Result<Value>(std::move(*found));
    Value value;
    if (found) {
        value = std::move(*found);
    } else if (first == "self") {
        value = Value::geometry(std::make_shared<const Query>());
    } else if (first == "null") {
        value = Value::null();
    } else if (auto predefined = lookup_predefined_variable(first)) {
        value = Value::text(std::move(*predefined));
        if (interp.block_assigned_words.contains(first))
            return block_word_members(interp, ref, std::move(value), loc);
    } else {
        return runtime_error_owned(interp, "E_NAME",
                                   fmt::format("未知名称 {}{}{}", first, nearest_bound_name(scope, first),
                                               assigned_in_block(interp, first)),
                                   loc);
    }
    for (std::size_t i = 1; i < ref.path.size(); ++i) {
        QV_TRY_ASSIGN(value, get_member(interp, value, ref.path[i], loc));
    }
    return value;
}

QV_NOINLINE Result<Value> evaluate_list(Interpreter& interp, const expr::List& list, const EnvRef& scope) {
    List items;
    items.reserve(list.items.size());
    for (const Expr& item : list.items) {
        QV_TRY_ASSIGN(Value value, evaluate_expression(interp, item, scope));
        items.push_back(std::move(value));
    }
    return Value::list(std::move(items));
}

// As evaluate_list over the same number nodes, without rebuilding them.
QV_NOINLINE Result<Value> evaluate_number_list(Interpreter& interp, const expr::NumberList& list, Loc loc) {
    List items;
    items.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const expr::Number number{list.value(i), list.unit(i)};
        // A finite number without a unit, as evaluate_number gives it: the common item, made in place.
        if (number.unit.empty() && std::isfinite(number.value)) {
            items.emplace_back(Value::number(number.value));
            continue;
        }
        QV_TRY_ASSIGN(Value value, evaluate_number(interp, number, list.item_loc(i, loc)));
        items.push_back(std::move(value));
    }
    return Value::list(std::move(items));
}

QV_NOINLINE Result<Value> evaluate_dict(Interpreter& interp, const expr::Dict& dict, const EnvRef& scope,
                                        Loc loc) {
    Dict entries;
    for (const DictEntry& entry : dict.entries) {
        QV_TRY_ASSIGN(Value key, evaluate_expression(interp, entry.key, scope));
        const Value& key_value = key.follow_measured();
        if (!key_value.is_text())
            return runtime_error(interp, "E_TYPE", kDictKeyMessage, loc);
        QV_TRY_ASSIGN(Value value, evaluate_expression(interp, entry.value, scope));
        entries.insert_or_assign(key_value.as_text().text, std::move(value));
    }
    return Value::dict(std::move(entries));
}

// The message of a list index that is no position of the list: the index and what the list holds.
std::string index_out_of_range(double position, std::size_t size) {
    const std::string written = util::format_number(position);
    if (position != std::trunc(position))
        return fmt::format("索引超出范围：索引 {} 不是整数", written);
    if (position < 0)
        return fmt::format("索引超出范围：索引 {}，列表索引从 0 起", written);
    if (size == 0)
        return fmt::format("索引超出范围：索引 {}，列表为空", written);
    return fmt::format("索引超出范围：索引 {}，列表有 {} 项（0–{}）", written, size, size - 1);
}

// The keys of a dictionary, for the message about one it does not hold.
std::vector<std::string_view> dict_keys(const Dict& dict) {
    std::vector<std::string_view> keys;
    keys.reserve(dict.size());
    for (const auto& entry : dict)
        keys.push_back(entry.first);
    return keys;
}

// `target[key]` of an Index node at `loc`, its operands evaluated.
QV_NOINLINE Result<Value> index_value(Interpreter& interp, const Value& target, Value key, Loc loc) {
    switch (target.kind()) {
    case ValueKind::List: {
        QV_TRY_ASSIGN(double position, expect_unitless_number(interp.current_file, key, loc));
        const List& items = target.as_list();
        if (position < 0 || position != std::trunc(position) || position >= static_cast<double>(items.size()))
            return runtime_error_owned(interp, "E_INDEX", index_out_of_range(position, items.size()), loc);
        return items[static_cast<std::size_t>(position)];
    }
    case ValueKind::Dict: {
        const Value& name = key.follow_measured();
        if (!name.is_text())
            return runtime_error(interp, "E_TYPE", kDictKeyMessage, loc);
        const Value* found = target.as_dict().find(name.as_text().text);
        if (!found)
            return runtime_error_owned(
                interp, "E_INDEX",
                fmt::format("不存在数据列或字典键 {}{}", name.as_text().text,
                            util::unknown_word_hint(name.as_text().text, dict_keys(target.as_dict()))),
                loc);
        return *found;
    }
    case ValueKind::Map: {
        std::string name = value_to_text(key);
        const ArgMap& entries = target.as_map();
        auto found = entries.find(name);
        if (found == entries.end()) {
            std::vector<std::string_view> columns;
            for (const auto& entry : entries)
                if (!entry.first.starts_with("__"))
                    columns.push_back(entry.first);
            return runtime_error_owned(
                interp, "E_DATA",
                fmt::format("不存在数据列 {}{}", name, util::unknown_word_hint(name, columns)), loc);
        }
        return found->second;
    }
    case ValueKind::Geometry:
        return extend_geometry_query(interp, *target.as_geometry(), QueryIndex{std::move(key)}, loc);
    case ValueKind::Measured:
        return extend_geometry_query(interp, *target.as_measured().query, QueryIndex{std::move(key)}, loc);
    default:
        return runtime_error_owned(
            interp, "E_INDEX",
            fmt::format("对象不支持索引：收到{}；[...] 用于列表、字典、数据表和几何查询",
                        describe_given_value(target)),
            loc);
    }
}

QV_NOINLINE Result<Value> evaluate_unary(Interpreter& interp, const expr::Unary& unary, const EnvRef& scope,
                                         Loc loc) {
    QV_TRY_ASSIGN(Value operand, evaluate_expression(interp, *unary.operand, scope));
    const Value& inner = operand.follow_measured();
    if (unary.op == "-" && inner.is_number()) {
        const NumberValue& number = inner.as_number();
        return Value::number(-number.value, number.unit);
    }
    if (unary.op == "not" && inner.is_bool())
        return Value::boolean(!inner.as_bool());
    return runtime_error(interp, "E_TYPE", "无效的一元运算", loc);
}

// Positional and named arguments in source order with the rules shared by calls and method calls.
Result<CallArguments> evaluate_arguments(Interpreter& interp, const std::vector<CallArg>& args,
                                         const EnvRef& scope, Loc call_loc) {
    CallArguments out;
    // Only positional arguments need room in the list: a call of named arguments alone allocates none.
    const auto positional_count =
        std::count_if(args.begin(), args.end(), [](const CallArg& arg) { return !arg.name; });
    if (positional_count > 0)
        out.positional.reserve(static_cast<std::size_t>(positional_count));
    bool previous_named = false;
    for (const CallArg& arg : args) {
        QV_TRY_ASSIGN(Value value, evaluate_expression(interp, arg.value, scope));
        if (!arg.name) {
            if (previous_named)
                return runtime_error(interp, "E_ARG", "位置参数必须位于命名参数之前", call_loc);
            out.positional.push_back(std::move(value));
        } else {
            auto [it, inserted] = out.named.try_emplace(*arg.name, std::move(value));
            if (!inserted)
                return runtime_error_owned(interp, "E_ARG", fmt::format("重复参数 {}", *arg.name), call_loc);
        }
        previous_named = arg.name.has_value();
    }
    return out;
}

// Where an argument's location record points: a string literal's record at its first character inside the
// quotes.
Loc argument_record_loc(const CallArg& arg) {
    Loc at = arg.value.loc;
    if (const auto* literal = arg.value.as<expr::String>()) {
        std::size_t shift = 1 + (literal->raw ? 1 : 0) + (literal->interpolated ? 1 : 0);
        at.column += shift;
        at.offset += shift;
    }
    return at;
}

// The key of a positional argument's record: "_" and its position among the positional arguments.
struct PositionalKey {
    char text[24];
    std::size_t size;
    explicit PositionalKey(std::size_t position) : text{'_'} {
        size = static_cast<std::size_t>(std::to_chars(text + 1, text + sizeof text, position).ptr - text);
    }
    std::string_view view() const { return {text, size}; }
};

// Whether the recorded places are those of the arguments: the same keys, at the same positions.
bool same_sites(const std::vector<std::pair<std::string, Loc>>& kept, const std::vector<CallArg>& args) {
    if (kept.size() != args.size())
        return false;
    std::size_t positional = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const CallArg& arg = args[i];
        if (!(kept[i].second == argument_record_loc(arg)))
            return false;
        if (arg.name ? kept[i].first != *arg.name : kept[i].first != PositionalKey(positional++).view())
            return false;
    }
    return true;
}

// Stores a place record under its key. The keys of place records begin with "__" and sort before the names
// of arguments, so a record mostly goes in at the front, where a hint spares the search for its place.
void put_place_record(ArgMap& named, std::string_view key, const Value& record) {
    if (named.empty() || std::string_view(named.begin()->first) > key)
        named.emplace_hint(named.begin(), std::string(key), record);
    else
        insert_attr(named, std::string(key), record);
}

// Adds the places of a built-in call to its named arguments: `__arg_locations` (when there are arguments)
// and `__call_origin`. Both come from one ArgSites record, plain data read from the call's syntax (the
// file, the call's position and each argument's key and position), which becomes location records only
// where something reads them as such. A call that ran shortly before with the same places (a loop, a
// function called again) shares its record: a slot is found by the call's position and used only when
// its content is equal.
void attach_site_locations(Interpreter& interp, ArgMap& named, const std::vector<CallArg>& args,
                           Loc call_loc) {
    constexpr std::size_t kSlots = 64;
    if (interp.call_site_records.empty())
        interp.call_site_records.resize(kSlots);
    CallSiteRecords& slot = interp.call_site_records[(call_loc.offset ^ (call_loc.offset >> 6)) % kSlots];
    const bool same_file = slot.sites != nullptr && *slot.sites->call.file == interp.current_file;
    if (!same_file || !(slot.sites->call.loc == call_loc) || !same_sites(slot.sites->arguments, args)) {
        // The slot's record is written anew when nothing but the slot holds it any more (the values of the
        // call before went away with the objects they were stored in), as in straight-line code, where each
        // call has a place of its own and a new record would cost two allocations and their release.
        // Most calls of a load share the file name with the call that used the slot before.
        std::shared_ptr<const std::string> file =
            same_file ? slot.sites->call.file : std::make_shared<const std::string>(interp.current_file);
        std::shared_ptr<ArgSites> sites;
        if (slot.sites != nullptr && slot.sites.use_count() == (slot.arg_locations.is_null() ? 2 : 3)) {
            slot.origin = Value();
            slot.arg_locations = Value();
            sites = std::move(slot.sites);
        } else {
            sites = std::make_shared<ArgSites>();
        }
        sites->call.file = std::move(file);
        sites->call.loc = call_loc;
        // Assigned in place, so that the keys of a record written anew keep their storage.
        sites->arguments.resize(args.size());
        std::size_t positional = 0;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const CallArg& arg = args[i];
            auto& [key, at] = sites->arguments[i];
            if (arg.name)
                key.assign(*arg.name);
            else
                key.assign(PositionalKey(positional++).view());
            at = argument_record_loc(arg);
        }
        slot.origin = Value::site(std::shared_ptr<const SiteValue>(sites, &sites->call));
        slot.arg_locations = args.empty() ? Value() : Value::arg_sites(sites);
        slot.sites = std::move(sites);
    }
    put_place_record(named, kCallOriginKey, slot.origin);
    if (!args.empty())
        put_place_record(named, kArgLocationsKey, slot.arg_locations);
}

// Whether the call is `append(name, item)`: the built-in may then grow the list that `name` holds.
bool appends_to(const expr::Call& call, const std::string& name) {
    if (call.path.size() != 1 || call.path.front() != "append" || call.args.size() != 2 ||
        call.args[0].name || call.args[1].name)
        return false;
    const auto* ref = call.args[0].value.as<expr::Ref>();
    return ref && ref->path.size() == 1 && ref->path.front() == name;
}

// `assigned`: the name that the call's result is assigned to, if any.
// The arguments of the document's canvas call: px reads through the canvas's own layout_dpi (96 unless
// given), which is taken first so that arithmetic on px among the other arguments uses it too.
QV_NOINLINE Result<CallArguments> evaluate_canvas_arguments(Interpreter& interp, const expr::Call& call,
                                                            const EnvRef& scope, Loc loc) {
    for (const CallArg& arg : call.args)
        if (arg.name && *arg.name == "layout_dpi") {
            QV_TRY_ASSIGN(Value dpi, evaluate_expression(interp, arg.value, scope));
            const NumberValue* number = dpi.follow_measured().if_number();
            if (number != nullptr && number->unit.empty() && std::isfinite(number->value) &&
                number->value > 0)
                interp.layout_dpi = number->value;
        }
    interp.reading_canvas_arguments = true;
    Result<CallArguments> args = evaluate_arguments(interp, call.args, scope, loc);
    interp.reading_canvas_arguments = false;
    return args;
}

QV_NOINLINE Result<Value> evaluate_call(Interpreter& interp, const expr::Call& call, const EnvRef& scope,
                                        Loc loc, const std::string* assigned = nullptr) {
    const bool canvas_call = !interp.canvas && call.path.size() == 1 && call.path.front() == "canvas" &&
                             !lookup_in_scope(scope, "canvas");
    QV_TRY_ASSIGN(CallArguments args, canvas_call ? evaluate_canvas_arguments(interp, call, scope, loc)
                                                  : evaluate_arguments(interp, call.args, scope, loc));
    if (call.path.size() == 1) {
        std::optional<Value> callee = lookup_in_scope(scope, call.path.front());
        if (callee && callee->is_function())
            return call_user_function(interp, callee->as_function(), std::move(args.positional),
                                      std::move(args.named), loc, call.args);
    }
    // `l = append(l, x)`: the variable lets go of its list, so that the built-in appends in place when the
    // call holds the list alone, and a loop of such assignments costs linear time instead of quadratic.
    if (assigned && appends_to(call, *assigned) && args.positional.size() == 2 &&
        args.positional[0].is_list())
        release_for_reassignment(scope, *assigned, args.positional[0]);
    // Only built-ins see the location records (user functions drop them), so they are made here.
    attach_site_locations(interp, args.named, call.args, loc);
    return call_builtin(interp, call.path, std::move(args.positional), std::move(args.named), scope, loc);
}

// One link of a chain (see chain_base) whose chain operand evaluated to `value`: the link's other operands
// are evaluated and `value` becomes the link's value. In the order of the recursive definition: the chain
// operand first, then the rest; "or" and "and" skip their right operand after an exact Bool that decides.
QV_NOINLINE Status apply_chain_link(Interpreter& interp, const Expr& link, Value& value,
                                    const EnvRef& scope) {
    const Loc loc = link.loc;
    if (const auto* binary = link.as<expr::Binary>()) {
        if (value.is_bool()) {
            if (binary->op == "or" && value.as_bool()) {
                value = Value::boolean(true);
                return ok_status();
            }
            if (binary->op == "and" && !value.as_bool()) {
                value = Value::boolean(false);
                return ok_status();
            }
        }
        QV_TRY_ASSIGN(Value right, evaluate_expression(interp, *binary->right, scope));
        QV_TRY_ASSIGN(value, apply_binary_operator(interp, binary->op, value, right, loc));
        return ok_status();
    }
    if (const auto* index = link.as<expr::Index>()) {
        QV_TRY_ASSIGN(Value key, evaluate_expression(interp, *index->index, scope));
        QV_TRY_ASSIGN(value, index_value(interp, value, std::move(key), loc));
        return ok_status();
    }
    if (const auto* member = link.as<expr::Member>()) {
        QV_TRY_ASSIGN(value, get_member(interp, value, member->name, loc));
        return ok_status();
    }
    const auto& method = *link.as<expr::Method>();
    QV_TRY_ASSIGN(CallArguments args, evaluate_arguments(interp, method.args, scope, loc));
    QV_TRY_ASSIGN(value, call_collection_method(interp, value, method.name, std::move(args.positional),
                                                std::move(args.named), loc));
    return ok_status();
}

// A chain (see chain_base) of any length: its links are gathered top down, the node that ends it is
// evaluated, then the links apply bottom up. Only the links' other operands recurse.
QV_NOINLINE Result<Value> evaluate_chain(Interpreter& interp, const Expr& top, const EnvRef& scope) {
    // Most chains are short: their links stay in this frame.
    constexpr std::size_t kInline = 16;
    const Expr* inline_links[kInline];
    std::vector<const Expr*> more;
    std::size_t count = 0;
    const Expr* end = &top;
    for (const Expr* base; (base = chain_base(*end)) != nullptr; end = base) {
        if (count < kInline)
            inline_links[count] = end;
        else
            more.push_back(end);
        ++count;
    }
    QV_TRY_ASSIGN(Value value, evaluate_expression(interp, *end, scope));
    for (std::size_t i = count; i-- > 0;) {
        const Expr& link = i < kInline ? *inline_links[i] : *more[i - kInline];
        QV_TRY(apply_chain_link(interp, link, value, scope));
    }
    return value;
}

QV_NOINLINE Result<Value> evaluate_string(Interpreter& interp, const expr::String& string,
                                          const EnvRef& scope, Loc loc) {
    if (!string.interpolated)
        return Value::literal_text(string.text, string.raw, literal_file_number(interp), loc.offset);
    return expand_interpolated_string(interp, string.text, string.raw, loc, scope);
}

} // namespace

std::optional<Value> literal_value(const Expr& expr) {
    if (const auto* number = expr.as<expr::Number>())
        return std::isfinite(number->value) ? plain_number_value(*number) : std::nullopt;
    if (const auto* unary = expr.as<expr::Unary>()) {
        const auto* number = unary->operand->as<expr::Number>();
        if (unary->op != "-" || number == nullptr || !std::isfinite(number->value))
            return std::nullopt;
        std::optional<Value> value = plain_number_value(*number);
        if (value)
            value = Value::number(-value->as_number().value, value->as_number().unit);
        return value;
    }
    if (const auto* string = expr.as<expr::String>())
        return string->interpolated ? std::nullopt
                                    : std::optional<Value>(Value::text(string->text, string->raw));
    if (const auto* flag = expr.as<expr::Bool>())
        return Value::boolean(flag->value);
    if (const auto* list = expr.as<expr::List>()) {
        for (const Expr& item : list->items)
            if (!literal_value(item))
                return std::nullopt;
        return Value::list();
    }
    if (const auto* numbers = expr.as<expr::NumberList>()) {
        for (std::size_t i = 0; i < numbers->size(); ++i)
            if (!literal_value(numbers->item(i, expr.loc)))
                return std::nullopt;
        return Value::list();
    }
    return std::nullopt;
}

Result<Value> evaluate_expression(Interpreter& interp, const Expr& expr, const EnvRef& scope) {
    if (stack_exhausted(interp))
        return stack_exhausted_error(interp, expr.loc);
    switch (expr.kind.index()) {
    case 0:
        return evaluate_number(interp, *expr.as<expr::Number>(), expr.loc);
    case 1:
        return evaluate_string(interp, *expr.as<expr::String>(), scope, expr.loc);
    case 2:
        return Value::boolean(expr.as<expr::Bool>()->value);
    case 3:
        return evaluate_ref(interp, *expr.as<expr::Ref>(), scope, expr.loc);
    case 4:
        return evaluate_list(interp, *expr.as<expr::List>(), scope);
    case 5:
        return evaluate_dict(interp, *expr.as<expr::Dict>(), scope, expr.loc);
    case 6:
        return evaluate_call(interp, *expr.as<expr::Call>(), scope, expr.loc);
    case 10:
        return evaluate_unary(interp, *expr.as<expr::Unary>(), scope, expr.loc);
    case 12:
        return evaluate_number_list(interp, *expr.as<expr::NumberList>(), expr.loc);
    default: // Index, Member, Method, Binary
        return evaluate_chain(interp, expr, scope);
    }
}

Result<Value> evaluate_assigned_value(Interpreter& interp, const std::string& name, const Expr& expr,
                                      const EnvRef& scope) {
    const auto* call = expr.as<expr::Call>();
    if (call == nullptr || !appends_to(*call, name))
        return evaluate_expression(interp, expr, scope);
    if (stack_exhausted(interp))
        return stack_exhausted_error(interp, expr.loc);
    return evaluate_call(interp, *call, scope, expr.loc, &name);
}

Result<CallArguments> evaluate_call_arguments(Interpreter& interp, const std::vector<CallArg>& args,
                                              const EnvRef& scope, Loc call_loc) {
    QV_TRY_ASSIGN(CallArguments out, evaluate_arguments(interp, args, scope, call_loc));
    attach_site_locations(interp, out.named, args, call_loc);
    return out;
}

Result<EnvRef> bind_function_arguments(Interpreter& interp, const FunctionValue& function, List positional,
                                       ArgMap named, Loc call_loc, std::span<const CallArg> written) {
    named.erase("__arg_locations");
    named.erase("__call_origin");
    // Where the call wrote an argument (the named one, or the positional one at `index`) when its syntax is
    // given; the call's position otherwise.
    auto written_at = [&](std::optional<std::string_view> name, std::size_t index) {
        std::size_t positional_seen = 0;
        for (const CallArg& arg : written)
            if (name ? arg.name && *arg.name == *name : !arg.name && positional_seen++ == index)
                return argument_record_loc(arg);
        return call_loc;
    };
    const std::vector<Param>& params = *function.params;
    if (positional.size() > params.size())
        return runtime_error_owned(
            interp, "E_ARG",
            fmt::format("位置参数过多：函数接受 {} 个，收到 {} 个", params.size(), positional.size()),
            written_at(std::nullopt, params.size()));

    EnvRef call_scope = new_child_scope(function.scope);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Param& param = params[i];
        Value value;
        if (i < positional.size()) {
            if (named.contains(param.name))
                return runtime_error_owned(interp, "E_ARG", fmt::format("重复参数 {}", param.name), call_loc);
            value = std::move(positional[i]);
        } else if (auto found = named.find(param.name); found != named.end()) {
            value = std::move(found->second);
            named.erase(found);
        } else if (param.default_value) {
            // Defaults belong to the definition: evaluated in the defining scope, reported in its file.
            auto evaluated = [&] {
                CurrentFileSwitch in_definition(interp, function.file);
                return evaluate_expression(interp, *param.default_value, function.scope);
            }();
            if (!evaluated.ok())
                return std::move(evaluated).error();
            value = std::move(evaluated).value();
        } else {
            return runtime_error_owned(interp, "E_ARG", fmt::format("缺少参数 {}", param.name), call_loc);
        }
        call_scope->write()->values.insert_or_assign(param.name, std::move(value));
    }
    if (!named.empty()) {
        std::vector<std::string_view> names;
        names.reserve(params.size());
        for (const Param& param : params)
            names.push_back(param.name);
        const std::string& given = named.begin()->first;
        return runtime_error_owned(
            interp, "E_ARG",
            fmt::format("函数收到未知参数 {}{}", given, util::unknown_word_hint(given, names)),
            written_at(given, 0));
    }
    return call_scope;
}

Result<Value> call_user_function(Interpreter& interp, const FunctionValue& function, List positional,
                                 ArgMap named, Loc call_loc, std::span<const CallArg> written) {
    if (interp.call_depth >= kMaxCallDepth)
        return runtime_error(interp, "E_LIMIT", "函数调用深度超过 64", call_loc);
    QV_TRY_ASSIGN(EnvRef call_scope, bind_function_arguments(interp, function, std::move(positional),
                                                             std::move(named), call_loc, written));

    auto flow = [&] {
        CurrentFileSwitch in_definition(interp, function.file);
        ++interp.call_depth;
        auto result = execute_block(interp, *function.body, call_scope);
        --interp.call_depth;
        return result;
    }();

    if (!flow.ok())
        return std::move(flow).error();
    if (flow->kind == Flow::Kind::Return)
        return std::move(flow->value);
    return Value::null();
}

Result<Value> evaluate_binary_expression(Interpreter& interp, std::string_view op, const Expr& left,
                                         const Expr& right, const EnvRef& scope, Loc loc) {
    QV_TRY_ASSIGN(Value left_value, evaluate_expression(interp, left, scope));
    if (left_value.is_bool()) {
        if (op == "or" && left_value.as_bool())
            return Value::boolean(true);
        if (op == "and" && !left_value.as_bool())
            return Value::boolean(false);
    }
    QV_TRY_ASSIGN(Value right_value, evaluate_expression(interp, right, scope));
    return apply_binary_operator(interp, op, left_value, right_value, loc);
}

} // namespace quivane::core
