// Methods of dictionaries (`keys`, `values`, `items`, `get`, `update`) and colormaps (`sample`, `colors`,
// `reversed`). Method calls on any other value are geometry methods.

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/colormap/colormap_registry.hpp"
#include "core/colormap/palette_count.hpp"
#include "core/engine/binding.hpp"
#include "core/engine/builtins.hpp"
#include "core/engine/member_access.hpp"
#include "core/engine/services.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

// Runs method calls on dictionaries and colormaps and passes those on any other receiver to the
// geometry methods. call_collection_method chooses by the receiver's kind; the two handlers bind
// the arguments under a qualified name such as dict.get or cmap.sample, then compare the method
// name. Binding has to come first, because the branches use required arguments without testing for
// their absence. The receiver is never changed: `update` and `reversed` return new values. The
// conversion functions at the top are declared in the header, and `palette` uses
// colors_to_list_value as well.
List dict_keys_list(const Dict& dict) {
    List keys;
    keys.reserve(dict.size());
    for (const auto& entry : dict)
        keys.push_back(Value::text(entry.first));
    return keys;
}

// Walks the dictionary in the same way as dict_keys_list, so the value at a position belongs to
// the key at that position.
List dict_values_list(const Dict& dict) {
    List values;
    values.reserve(dict.size());
    for (const auto& entry : dict)
        values.push_back(entry.second);
    return values;
}

// A dictionary with a = 1 and b = 2 becomes [["a", 1], ["b", 2]].
List dict_items_list(const Dict& dict) {
    List items;
    items.reserve(dict.size());
    for (const auto& entry : dict)
        items.push_back(Value::list(List{Value::text(entry.first), entry.second}));
    return items;
}

// The file is a parameter because there is no interpreter here to ask for the current one.
Result<std::string> dict_key_text(const Value& key, std::string_view file, Loc loc) {
    const Value& inner = key.follow_measured();
    if (!inner.is_text())
        return new_diagnostic("E_TYPE", "字典键必须为字符串 / dictionary keys must be strings", file, loc);
    return inner.as_text().text;
}

// A default written as null cannot be told from an absent one; both give null.
Value dict_get_default(const ArgMap& bound) {
    const Value* fallback = find_attr(bound, "default");
    return fallback != nullptr ? *fallback : Value::null();
}

// Takes the vector by value so that callers can move it in and the colours are moved out one by
// one.
List colors_to_list_value(std::vector<Color> colors) {
    List items;
    items.reserve(colors.size());
    for (Color& color : colors)
        items.push_back(Value::color(std::make_shared<const Color>(std::move(color))));
    return items;
}

namespace {

Result<Value> call_dict_method(Interpreter& interp, const Value& receiver, std::string_view method,
                               List positional, ArgMap named, Loc loc) {
    QV_TRY_ASSIGN(ArgMap bound, bind_builtin_arguments(interp, fmt::format("dict.{}", method), positional,
                                                       std::move(named), loc));
    // The bound map serves from here on, so the call gives up its own hold on the positional
    // values.
    positional.clear();
    const Dict& dict = receiver.as_dict();
    if (method == "keys")
        return Value::list(dict_keys_list(dict));
    if (method == "values")
        return Value::list(dict_values_list(dict));
    if (method == "items")
        return Value::list(dict_items_list(dict));
    if (method == "get") {
        QV_TRY_ASSIGN(std::string key, dict_key_text(*find_attr(bound, "key"), interp.current_file, loc));
        // Presence is what counts, not the value: a key stored with null returns null and not the
        // default.
        if (const Value* found = dict.find(key))
            return *found;
        return dict_get_default(bound);
    }
    if (method == "update") {
        const Value& other = *find_attr(bound, "other");
        if (!other.is_dict())
            return runtime_error(interp, "E_TYPE", "update 需要字典", loc);
        // Starts from the receiver's entries and lets those of other win: a = 1, b = 2 updated
        // with b = 3, c = 4 gives a = 1, b = 3, c = 4. Changes go through result, so the receiver
        // keeps its old entries.
        Value result = receiver;
        Dict& entries = result.dict_mut();
        for (const auto& [key, value] : other.as_dict())
            entries.insert_or_assign(key, value);
        return result;
    }
    return runtime_error(interp, "E_CALL", "未知字典方法", loc);
}

Result<Value> call_cmap_method(Interpreter& interp, const Colormap& cmap, std::string_view method,
                               List positional, ArgMap named, Loc loc) {
    QV_TRY_ASSIGN(ArgMap bound, bind_builtin_arguments(interp, fmt::format("cmap.{}", method), positional,
                                                       std::move(named), loc));
    positional.clear();
    // Only the direction flag flips, so reversing twice gives back the same colormap.
    if (method == "reversed")
        return Value::cmap(Colormap{cmap.index, !cmap.reversed});
    if (method == "sample") {
        // Requires a finite number without a unit. Whether its range is acceptable is left to
        // sample_colormap, whose refusal becomes an E_COLOR diagnostic.
        const NumberValue* t = find_attr(bound, "t")->follow_measured().if_number();
        if (t == nullptr || !t->unit.empty() || !std::isfinite(t->value))
            return runtime_error(interp, "E_UNIT", "需要有限的无单位数值", loc);
        Result<Color, std::string> color = sample_colormap(cmap, t->value);
        if (!color.ok())
            return runtime_error(interp, "E_COLOR", color.error(), loc);
        return Value::color(std::make_shared<const Color>(std::move(color).value()));
    }
    if (method == "colors") {
        // An omitted count stays empty, so colormap_colors decides how many colours to return.
        QV_TRY_ASSIGN(std::optional<std::size_t> count, read_palette_count(bound, interp.current_file, loc));
        Result<std::vector<Color>, std::string> colors = colormap_colors(cmap, count);
        if (!colors.ok())
            return runtime_error(interp, "E_COLOR", colors.error(), loc);
        return Value::list(colors_to_list_value(std::move(colors).value()));
    }
    return runtime_error(interp, "E_COLOR", "未知 cmap 方法", loc);
}

} // namespace

// The kind is tested on the receiver as it stands, and the method name is not looked at here, so
// an unknown name is reported by whichever handler gets the call.
Result<Value> call_collection_method(Interpreter& interp, const Value& receiver, std::string_view method,
                                     List positional, ArgMap named, Loc loc) {
    if (receiver.is_dict())
        return call_dict_method(interp, receiver, method, std::move(positional), std::move(named), loc);
    if (receiver.is_cmap())
        return call_cmap_method(interp, receiver.as_cmap(), method, std::move(positional), std::move(named),
                                loc);
    return call_geometry_method(interp, receiver, method, std::move(positional), std::move(named), loc);
}

} // namespace quivane::core
