/*
 * Checks calls of built-ins against the catalog and binds their arguments to parameter names.
 * check_builtin_call judges the named arguments, converts point lengths in place and then counts
 * the positional ones; bind_builtin_arguments runs it first, then drops bookkeeping keys, names
 * the positional values and looks for required ones. name_positional_arguments does the naming
 * step alone and relies on the check having been made. The functions share no mutable state: what
 * passes between them is the caller's `named` map, which a failing call may leave partly changed.
 * The message functions build the refusal texts and suggestions from the same catalog entries.
 */
#include "core/engine/binding.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/engine/api_catalog.hpp"
#include "core/engine/argument_checks.hpp"
#include "core/engine/interpreter.hpp"
#include "core/style/style_kind_rules.hpp"
#include "core/util/suggest.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/argument_location.hpp"

namespace quivane::core {

namespace {

// The replacement is text for a message and need not be a parameter name: one entry holds
// "border_* 或 line_*".
struct Replacement {
    std::string_view key;
    std::string_view replacement;
};

// Parameter names of an older version of the language and what took their place. No catalog entry has a
// parameter with one of these names.
constexpr std::array<Replacement, 9> kReplacedNames{{
    {"font", "font_family"},
    {"width", "size"},
    {"height", "size"},
    {"stroke", "border_color"},
    {"weight", "font_weight"},
    {"italic", "font_style"},
    {"classes", "class"},
    {"outline", "border_* 或 line_*"},
    {"stroke_width", "border_width"},
}};

// An empty unit is what marks a number as still to be converted, so values that already carry a
// unit, "mm" included, are left alone.
bool is_unitless_number(const Value& value) {
    const NumberValue* number = value.if_number();
    return number != nullptr && number->unit.empty();
}

// The result carries the unit "mm": a bare 72 becomes 25.4 mm.
Value points_to_mm(const NumberValue& number) {
    return Value::number(number.value * util::kMmPerPt, "mm");
}

// Converts a list value without recursion: nesting depth is up to the document. Payloads shared by several
// places are converted once (so a list that holds the same list many times does not multiply the work),
// and a list without any bare number keeps its payload.
Value converted_list(const Value& root) {
    // One list being converted. `out` holds the converted copies of the first `next` items, so the
    // two advance together; `changed` tells whether `out` differs from the source and has to
    // replace it.
    struct Frame {
        Value source;
        List out;
        std::size_t next = 0;
        bool changed = false;
    };
    // Finished lists by the address of their source payload. The addresses stay valid as keys
    // because every nested list is held by `root` for the whole run.
    std::unordered_map<const void*, Value> done;
    std::vector<Frame> stack;
    stack.push_back(Frame{root, {}, 0, false});
    Value result;
    while (!stack.empty()) {
        // This reference dies at the next push_back or pop_back of the stack, so each branch that
        // does either stops using it afterwards.
        Frame& frame = stack.back();
        const List& items = frame.source.as_list();
        if (frame.next == items.size()) {
            // Without a change the copies in `out` are thrown away and the source itself is handed
            // on, which keeps its payload shared.
            Value finished = frame.changed ? Value::list(std::move(frame.out)) : frame.source;
            const void* id = frame.source.payload_identity();
            // The result is stored as a copy before it may be moved into `result` below.
            if (id != nullptr)
                done.emplace(id, finished);
            stack.pop_back();
            if (stack.empty())
                result = std::move(finished);
            // A parent frame picks the result up from `done` when it looks at the item again; a list without
            // identity (not expected) is delivered directly.
            else if (id == nullptr) {
                Frame& parent = stack.back();
                // With no identity to compare, the parent counts as changed. Advancing `next` here
                // is needed, since the parent would otherwise meet the same item again and convert
                // it forever.
                parent.changed = true;
                parent.out.push_back(std::move(finished));
                ++parent.next;
            }
            continue;
        }
        const Value& item = items[frame.next];
        // For example [72, [36, 10mm], "a"] becomes [25.4mm, [12.7mm, 10mm], "a"]: the inner list
        // gets its own frame, and the text is copied as it is.
        if (is_unitless_number(item)) {
            frame.out.push_back(points_to_mm(item.as_number()));
            frame.changed = true;
            ++frame.next;
        } else if (item.is_list()) {
            const void* id = item.payload_identity();
            auto hit = id ? done.find(id) : done.end();
            // The parent's `next` is not advanced here, so after the child has finished the parent
            // looks at the same item again and finds it in `done`.
            if (hit == done.end()) {
                Value child = item; // shares the payload; the frame below may be invalidated by push_back
                stack.push_back(Frame{std::move(child), {}, 0, false});
                continue;
            }
            // A different payload means that the nested list was converted, so this list must be
            // rebuilt too; an equal one leaves `changed` as it was.
            if (hit->second.payload_identity() != id)
                frame.changed = true;
            frame.out.push_back(hit->second);
            ++frame.next;
        } else {
            frame.out.push_back(item);
            ++frame.next;
        }
    }
    return result;
}

Diagnostic arg_error(std::string_view file, std::string&& message, Loc loc) {
    return new_diagnostic_owned("E_ARG", std::move(message), file, loc);
}

// On success the pointer is not null, so callers use it without a test.
Result<const ApiSignature*> entry_of(std::string_view file, std::string_view name, Loc loc) {
    const ApiSignature* entry = find_api_signature(name);
    if (entry == nullptr)
        return new_diagnostic_owned("E_CALL", unknown_builtin_message(name), file, loc);
    return entry;
}

// Works on `named` directly: when an argument is refused, those inserted before it stay in the
// map.
Status insert_positional(std::string_view file, const ApiSignature& entry, const List& positional,
                         ArgMap& named, Loc loc) {
    std::size_t count = std::min(entry.positional().size(), positional.size());
    for (std::size_t i = 0; i < count; ++i) {
        // try_emplace leaves an existing value untouched, which is how a parameter given both by
        // name and by position is noticed.
        auto [it, inserted] = named.try_emplace(std::string(entry.positional()[i]), positional[i]);
        if (!inserted)
            return relocate_diagnostic_to_argument(
                arg_error(file, fmt::format("重复参数 {}", entry.positional()[i]), loc), named,
                entry.positional()[i]);
        // A value given by position is held to its parameter's kind as a named one is.
        if (const ApiParameter* parameter = entry.find_parameter(entry.positional()[i]);
            parameter != nullptr && !argument_kind_plainly_fits(parameter->type(), positional[i]))
            if (Status kind = check_argument_kind(file, parameter->type(), parameter->name(), positional[i],
                                                  is_plot_family(entry.name()), loc);
                !kind.ok())
                return relocate_diagnostic_to_argument(std::move(kind).error(), named, {}, i);
    }
    return ok_status();
}

} // namespace

// The names returned come from the catalog entry, not from the local counterpart string, which is
// gone when the function returns.
std::optional<std::string_view> nearest_parameter(const ApiSignature& entry, std::string_view key) {
    // A stroke option of the other set is that option of this one, however far apart the names are.
    if (const std::optional<std::string> counterpart = stroke_counterpart(key))
        if (const ApiParameter* parameter = entry.find_parameter(*counterpart))
            return parameter->name();
    util::NearestName nearest(key);
    for (const ApiParameter& parameter : entry.parameters())
        nearest.offer(parameter.name());
    return nearest.best();
}

// The exceptions change only the count that is allowed. insert_positional still goes by the
// entry's own list, so an argument beyond that list passes the check but gets no name.
std::size_t positional_limit(std::string_view name, const ApiSignature& entry) {
    if (name == "fuse")
        return 2; // the two shapes, whatever the entry documents
    if (name == "plot.colorbar")
        return 1; // the colour scale may be given positionally
    return entry.positional().size();
}

bool is_placement_own_key(std::string_view key) {
    static constexpr std::array<std::string_view, 9> kOwn = {
        "size", "fit", "crop", "anchor", "target", "offset", "rotation", "opacity", "offset_space"};
    return std::find(kOwn.begin(), kOwn.end(), key) != kOwn.end();
}

// Does not ask the catalog whether the material takes the key; the caller has to know already that
// it does not.
std::optional<std::string> placement_parameter_hint(std::string_view name, std::string_view key,
                                                    util::MessageLanguage language) {
    // The built-ins whose material `add` places.
    static constexpr std::array<std::string_view, 15> kMaterials = {
        "rect", "ellipse", "line",  "path", "polygon", "polyline", "arc", "sector",
        "star", "ring",    "image", "text", "formula", "group",    "plot"};
    // The whole name is compared, so "plot" qualifies but a method such as "plot.line" does not.
    if (std::find(kMaterials.begin(), kMaterials.end(), name) == kMaterials.end())
        return std::nullopt;
    // A style argument of the placement reaches only materials that take it themselves.
    if (!is_placement_own_key(key))
        return std::nullopt;
    if (language == util::MessageLanguage::English)
        return fmt::format("; {} is given where the material is placed: add({}(...), {} = …)", key, name,
                           key);
    return fmt::format("：{} 在放置时给出，写作 add({}(...), {} = …)", key, name, key);
}

std::string unknown_parameter_message(std::string_view name, const ApiSignature& entry,
                                      std::string_view key) {
    // The placement hint goes first because such a key is spelled correctly and merely stands in
    // the wrong call; a similar parameter name would mislead.
    if (std::optional<std::string> hint = placement_parameter_hint(name, key))
        return fmt::format("{} 不支持参数 {}{}", name, key, *hint);
    return fmt::format("{} 不支持参数 {}{}", name, key, util::suggestion_text(nearest_parameter(entry, key)));
}

std::string too_many_positional_message(std::string_view name) {
    return fmt::format("{} 位置参数过多", name);
}

std::string too_many_positional_message(std::string_view name, const ApiSignature& entry) {
    std::string message = too_many_positional_message(name);
    // The named form is added only when the call takes no positional argument and there is a
    // parameter to show.
    if (positional_limit(name, entry) != 0 || entry.parameters().empty())
        return message;
    // A call that takes no positional argument at all: show the named form, with the argument it needs.
    std::string_view first = entry.parameters().front().name();
    // A required parameter makes a better example than the first listed one, since the call cannot
    // do without it.
    if (!entry.required().empty()) {
        // A required entry may name alternatives ("content / spans"): the first is shown.
        first = entry.required().front();
        // "content / spans" is cut to "content " and the loop below trims it to "content". Without
        // a slash, find gives npos and the whole text is kept.
        first = first.substr(0, first.find('/'));
        while (!first.empty() && first.back() == ' ')
            first.remove_suffix(1);
    }
    return message + fmt::format("：{} 只接受命名参数，如 {}({} = …)", name, name, first);
}

std::optional<std::string_view> nearest_builtin(std::string_view name) {
    // The last dot separates the method, so everything before it counts as the receiver.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        util::NearestName nearest(name);
        for (const ApiSignature& entry : api_signatures())
            if (entry.name().find('.') == std::string_view::npos)
                nearest.offer(entry.name());
        return nearest.best();
    }
    // A method: the receiver's other methods, by the name written after the dot.
    const std::string_view receiver = name.substr(0, dot + 1);
    // `receiver` keeps its dot, so "plot.lines" is compared as "lines" with the names that follow
    // "plot." and the suggestion is a bare method name such as "line". A receiver without
    // catalogued methods offers no candidates.
    util::NearestName nearest(name.substr(dot + 1));
    for (const ApiSignature& entry : api_signatures())
        if (entry.name().starts_with(receiver))
            nearest.offer(entry.name().substr(receiver.size()));
    return nearest.best();
}

std::string unknown_builtin_message(std::string_view name, util::MessageLanguage language) {
    const bool english = language == util::MessageLanguage::English;
    std::string message = (english ? "Unknown constructor " : "未知构造器 ") + std::string(name);
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
        const std::string_view receiver = name.substr(0, dot), method = name.substr(dot + 1);
        message += english ? fmt::format(": {} has no method {}", receiver, method)
                           : fmt::format("：{} 没有方法 {}", receiver, method);
    }
    return message + util::suggestion_text(nearest_builtin(name), language);
}

Diagnostic relocate_to_parameter(Diagnostic diagnostic, std::string_view name, const ArgMap& args,
                                 std::string_view key) {
    // Position of the key in the entry's positional list, counted from 0. It stays empty for an
    // unknown built-in or a parameter that is given by name only, and the location is then sought
    // by key alone.
    std::optional<std::size_t> index;
    if (const ApiSignature* entry = find_api_signature(name)) {
        const auto positional = entry->positional();
        auto at = std::find(positional.begin(), positional.end(), key);
        if (at != positional.end())
            index = static_cast<std::size_t>(at - positional.begin());
    }
    return relocate_diagnostic_to_argument(std::move(diagnostic), args, key, index);
}

bool is_bookkeeping_key(std::string_view key) {
    // The length test comes first so that neither index reads past the end of a short key; "__"
    // alone already counts as bookkeeping.
    return key.size() >= 2 && key[0] == '_' && key[1] == '_';
}

std::optional<std::string_view> replaced_parameter_name(std::string_view key) {
    for (const auto& r : kReplacedNames) {
        if (r.key == key)
            return r.replacement;
    }
    return std::nullopt;
}

// Converting twice does no harm, because the first pass leaves no bare number behind.
void convert_pt_lengths_to_mm(Value& value) {
    if (is_unitless_number(value)) {
        value = points_to_mm(value.as_number());
    } else if (value.is_list()) {
        value = converted_list(value);
    }
}

Status check_builtin_call(std::string_view file, std::string_view name, ArgMap& named,
                          std::size_t positional_count, Loc loc) {
    QV_TRY_ASSIGN(const ApiSignature* entry, entry_of(file, name, loc));
    // Only values are changed during the loop, never keys, so the iteration stays valid.
    for (auto& [key, value] : named) {
        if (is_bookkeeping_key(key))
            continue;
        // Asked before the catalog lookup, which would otherwise report "font" as an unknown
        // parameter instead of naming its replacement.
        if (auto replacement = replaced_parameter_name(key))
            return relocate_diagnostic_to_argument(
                new_diagnostic_owned("E_API_MIGRATION", fmt::format("{} 已改为 {}", key, *replacement), file,
                                     loc),
                named, key);
        const ApiParameter* param = entry->find_parameter(key);
        if (param == nullptr)
            return relocate_diagnostic_to_argument(
                arg_error(file, unknown_parameter_message(name, *entry, key), loc), named, key);
        // The quick test spares the common call a result object. Its false is not yet a refusal:
        // the full check may still pass the value, such as "auto" for a length.
        if (!argument_kind_plainly_fits(param->type(), value)) {
            Status kind = check_argument_kind(file, param->type(), key, value, is_plot_family(name), loc);
            if (!kind.ok())
                return relocate_diagnostic_to_argument(std::move(kind).error(), named, key);
        }
        // Converted only after the kind check, so a refusal describes the value as it was written
        // and not as millimetres.
        if (param->unit() == "pt")
            convert_pt_lengths_to_mm(value);
    }
    // Counted after the loop, so a call with a bad key and too many positional arguments reports
    // the key. The limit doubles as the index of the first surplus argument: with a limit of 2
    // that is index 2, the third one written.
    const std::size_t limit = positional_limit(name, *entry);
    if (positional_count > limit)
        return relocate_diagnostic_to_argument(
            arg_error(file, too_many_positional_message(name, *entry), loc), named, {}, limit);
    return ok_status();
}

Status check_builtin_call(const Interpreter& interp, std::string_view name, ArgMap& named,
                          std::size_t positional_count, Loc loc) {
    return check_builtin_call(interp.current_file, name, named, positional_count, loc);
}

Result<ArgMap> bind_builtin_arguments(std::string_view file, std::string_view name, const List& positional,
                                      ArgMap named, Loc loc) {
    QV_TRY(check_builtin_call(file, name, named, positional.size(), loc));
    // Cannot be null here, since the check above has failed already for a name without an entry.
    const ApiSignature& entry = *find_api_signature(name);
    // The returned map therefore holds parameters only; a caller that needs the recorded locations
    // must take them from its own copy.
    std::erase_if(named, [](const auto& kv) { return is_bookkeeping_key(kv.first); });
    QV_TRY(insert_positional(file, entry, positional, named, loc));
    // Comes after the positional values got their names, so a required parameter may be given
    // either way.
    for (std::string_view text : entry.required()) {
        if (named.find(text) == named.end())
            return arg_error(file, fmt::format("缺少参数 {}", text), loc);
    }
    return named;
}

Result<ArgMap> bind_builtin_arguments(const Interpreter& interp, std::string_view name,
                                      const List& positional, ArgMap named, Loc loc) {
    return bind_builtin_arguments(interp.current_file, name, positional, std::move(named), loc);
}

Status name_positional_arguments(std::string_view file, std::string_view name, const List& positional,
                                 ArgMap& named, Loc loc) {
    // Neither counts the positional arguments nor looks at the named ones; surplus values would be
    // dropped without a message if check_builtin_call had not run before.
    QV_TRY_ASSIGN(const ApiSignature* entry, entry_of(file, name, loc));
    return insert_positional(file, *entry, positional, named, loc);
}

// Compares exact names without asking the catalog. entry_of knows nothing of removed built-ins, so
// a caller that wants this message has to ask here first.
std::optional<Diagnostic> removed_builtin_error(std::string_view file, std::string_view name, Loc loc) {
    if (name == "arrow")
        return new_diagnostic("E_API_MIGRATION", "arrow 已移除；使用 line(..., end_head=head(...))", file,
                              loc);
    if (name == "outline")
        return new_diagnostic("E_API_MIGRATION", "outline 已移除，使用 border_* 或 line_*", file, loc);
    return std::nullopt;
}

void attach_call_locations(ArgMap& named, ArgMap arg_locations, bool has_arguments, std::string_view file,
                           Loc call_loc) {
    // A call without arguments gets no location map, so code that reads the key must accept its
    // absence, while the call's own origin is recorded in either case.
    if (has_arguments)
        named.insert_or_assign(std::string(kArgLocationsKey), Value::map(std::move(arg_locations)));
    named.insert_or_assign(std::string(kCallOriginKey), location_record(file, call_loc));
}

} // namespace quivane::core
