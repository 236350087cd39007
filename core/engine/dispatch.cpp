// The one entry of built-in calls: a dotted path resolved to a receiver and a method, or a plain name
// resolved to a general function, a data reader, a colour built-in or a constructor. Also the canvas.

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/engine/api_catalog.hpp"
#include "core/engine/argument_checks.hpp"
#include "core/engine/binding.hpp"
#include "core/engine/builtins.hpp"
#include "core/engine/member_access.hpp"
#include "core/engine/object_registration.hpp"
#include "core/engine/plot_calls.hpp"
#include "core/engine/services.hpp"
#include "core/model/object.hpp"
#include "core/style/stylesheet_loader.hpp"
#include "core/util/units.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

std::string join_path(std::span<const util::Word> path) {
    std::string out;
    for (const auto& part : path) {
        if (!out.empty())
            out += '.';
        out += part;
    }
    return out;
}

// The selector written as `self` where no scope binds that name: the material being placed.
Value unbound_self_query() {
    return Value::geometry(std::make_shared<const Query>());
}

// A call whose callee has a receiver: `receiver.method(...)` or `receiver.member....method(...)`.
Result<Value> call_on_receiver(Interpreter& interp, std::span<const util::Word> path, List positional,
                               ArgMap named, const EnvRef& scope, Loc loc) {
    std::optional<Value> receiver = lookup_in_scope(scope, path.front());
    if (receiver && (receiver->is_dict() || receiver->is_cmap())) {
        if (path.size() != 2)
            return runtime_error(interp, "E_CALL", "字典方法通过索引选择嵌套值", loc);
        return call_collection_method(interp, *receiver, path[1], std::move(positional), std::move(named),
                                      loc);
    }
    if (path.size() == 2) {
        if (receiver && receiver->is_geometry())
            return call_geometry_method(interp, *receiver, path[1], std::move(positional), std::move(named),
                                        loc);
        if (!receiver && path.front() == "self")
            return call_geometry_method(interp, unbound_self_query(), path[1], std::move(positional),
                                        std::move(named), loc);
        if (receiver && receiver->is_object()) {
            ObjectRef object = receiver->as_object();
            receiver.reset();
            return call_object_method(interp, object, path[1], std::move(positional), std::move(named), loc);
        }
        return runtime_error_owned(interp, "E_CALL", fmt::format("不允许调用 {}", join_path(path)), loc);
    }
    Value current;
    if (receiver)
        current = std::move(*receiver);
    else if (path.front() == "self")
        current = unbound_self_query();
    else
        return runtime_error(interp, "E_NAME", "未知查询对象", loc);
    for (std::size_t i = 1; i + 1 < path.size(); ++i) {
        QV_TRY_ASSIGN(Value next, get_member(interp, current, path[i], loc));
        current = std::move(next);
    }
    return call_geometry_method(interp, current, path.back(), std::move(positional), std::move(named), loc);
}

bool is_colour_constructor(std::string_view name) {
    return name == "rgb" || name == "hsv" || name == "oklch" || name == "hatch" || name == "image_fill";
}

// Shapes whose value checks read nothing but their arguments, the document's unit and its DPI.
bool checks_read_only_arguments(std::string_view name) {
    return name == "rect" || name == "ellipse" || name == "line" || name == "polyline" || name == "polygon" ||
           name == "star" || name == "ring" || name == "arc" || name == "sector";
}

// The kept call of that name, or null.
CheckedCall* checked_call(Interpreter& interp, std::string_view name) {
    for (CheckedCall& kept : interp.checked_calls)
        if (kept.name == name)
            return &kept;
    return nullptr;
}

// Whether a key records where the call or one of its arguments was written. The value checks read these
// only to point a failure at its place, so a passed check holds for the same arguments written anywhere.
bool is_place_key(std::string_view key) {
    return key == kArgLocationsKey || key == kCallOriginKey;
}

// Whether the arguments are those kept (which hold no places), places aside.
bool same_checked_arguments(const ArgMap& kept, const ArgMap& named) {
    auto at = kept.begin();
    for (const auto& [key, value] : named) {
        if (is_place_key(key))
            continue;
        if (at == kept.end() || at->first != key || !same_value(at->second, value))
            return false;
        ++at;
    }
    return at == kept.end();
}

// Whether a call of a shape with these arguments passed the value checks a moment ago: a loop that makes
// the same shape many times, or a document that writes the same shape on many lines, checks its arguments
// once.
bool passed_value_checks(Interpreter& interp, std::string_view name, const ArgMap& named) {
    const CheckedCall* kept = checked_call(interp, name);
    return kept != nullptr && kept->file == interp.current_file &&
           kept->default_unit == interp.default_unit && kept->layout_dpi == interp.layout_dpi &&
           same_checked_arguments(kept->args, named);
}

void keep_checked_call(Interpreter& interp, std::string_view name, const ArgMap& named) {
    constexpr std::size_t kKept = 4;
    CheckedCall* kept = checked_call(interp, name);
    if (kept == nullptr) {
        if (interp.checked_calls.size() == kKept)
            interp.checked_calls.erase(interp.checked_calls.begin());
        kept = &interp.checked_calls.emplace_back();
        kept->name = name;
    }
    kept->file = interp.current_file;
    kept->default_unit = interp.default_unit;
    kept->layout_dpi = interp.layout_dpi;
    // The entries (values share their payloads) go into the nodes of the previous copy where there are
    // some: a document of many different shapes keeps a copy per call without allocating for it.
    ArgMap previous = std::move(kept->args);
    kept->args.clear();
    for (const auto& [key, value] : named) {
        if (is_place_key(key))
            continue;
        if (previous.empty()) {
            kept->args.emplace_hint(kept->args.end(), key, value);
            continue;
        }
        auto node = previous.extract(previous.begin());
        node.key() = key;
        node.mapped() = value;
        kept->args.insert(kept->args.end(), std::move(node));
    }
}

// The value checks of a constructor call, after its catalog check and positional names.
Status check_argument_values(Interpreter& interp, const std::string& name, const ArgMap& named, Loc loc) {
    const bool repeatable = checks_read_only_arguments(name);
    if (repeatable && passed_value_checks(interp, name, named))
        return ok_status();
    const std::size_t warnings = interp.warnings.size();
    if (name == "plot")
        QV_TRY(check_radar_categories_first(interp, named, loc));
    QV_TRY(validate_builtin_arguments(interp, name, named, loc));
    QV_TRY(interp.services.check_plot_option_values(interp, name, named, loc));
    if (repeatable && interp.warnings.size() == warnings)
        keep_checked_call(interp, name, named);
    return ok_status();
}

// Every built-in without a handler of its own: catalog check, positional names, value checks, then a new
// unplaced object of that kind (or the handler of the few constructors that compute their value).
Result<Value> call_constructor(Interpreter& interp, const std::string& name, List positional, ArgMap named,
                               Loc loc) {
    QV_TRY(check_builtin_call(interp, name, named, positional.size(), loc));
    QV_TRY(name_positional_arguments(interp.current_file, name, positional, named, loc));
    positional.clear();
    QV_TRY(check_argument_values(interp, name, named, loc));
    if (is_colour_constructor(name))
        return call_colour_builtin(interp, name, {}, std::move(named), loc);
    if (name == "canvas")
        return create_canvas(interp, std::move(named), loc);
    if (name == "table" || name == "array")
        return builtin_data_file(interp, name, named, loc);
    return register_new_object(interp, name, std::move(named), loc);
}

} // namespace

bool checks_positional_count(std::string_view name) {
    // The built-ins with a handler of their own below, which reads its positional arguments itself.
    static constexpr std::string_view kOwnHandlers[] = {"ray", "zip", "range", "append", "len",
                                                        "str", "abs", "min",   "max"};
    return std::find(std::begin(kOwnHandlers), std::end(kOwnHandlers), name) == std::end(kOwnHandlers) &&
           find_api_signature(name) != nullptr;
}

Result<Value> call_builtin(Interpreter& interp, std::span<const util::Word> path, List positional,
                           ArgMap named, const EnvRef& scope, Loc loc) {
    QV_ASSERT(!path.empty(), "call_builtin without a callee");
    if (path.size() >= 2)
        return call_on_receiver(interp, path, std::move(positional), std::move(named), scope, loc);

    // Compared as a view: each comparison with a name is then a length check before any byte compare, where
    // a string compared with a literal measured the literal and compared bytes every time.
    const std::string_view name = path.front();
    if (name == "ray")
        return call_colour_builtin(interp, name, std::move(positional), std::move(named), loc);
    if (name == "zip")
        return builtin_zip(interp, positional, named, loc);
    if (name == "dict" || name == "enumerate" || name == "cmap" || name == "palette" ||
        name == "cmap_names") {
        QV_TRY_ASSIGN(ArgMap bound, bind_builtin_arguments(interp, name, positional, std::move(named), loc));
        if (name == "dict")
            return builtin_dict(interp, bound, loc);
        if (name == "enumerate")
            return builtin_enumerate(interp, bound, loc);
        return call_colour_builtin(interp, name, {}, std::move(bound), loc);
    }
    if (auto removed = removed_builtin_error(interp.current_file, name, loc))
        return std::move(*removed);
    if (name == "range")
        return builtin_range(interp, positional, loc);
    if (name == "append")
        return builtin_append(interp, positional, loc);
    if (name == "len")
        return builtin_len(interp, positional, loc);
    if (name == "str")
        return builtin_str(interp, positional, loc);
    if (name == "abs")
        return builtin_abs(interp, positional, loc);
    if (name == "min")
        return builtin_min_max(interp, positional, false, loc);
    if (name == "max")
        return builtin_min_max(interp, positional, true, loc);
    return call_constructor(interp, path.front(), std::move(positional), std::move(named), loc);
}

// ---------------------------------------------------------------------------------------------------------
// The canvas.

namespace {

bool is_canvas_unit(std::string_view unit) {
    static constexpr std::array<std::string_view, 6> kUnits{"mm", "cm", "in", "pt", "px", "inch"};
    for (std::string_view known : kUnits)
        if (unit == known)
            return true;
    return false;
}

Status load_canvas_stylesheet_option(Interpreter& interp, const ArgMap& named, Loc loc) {
    const Value* option = find_attr(named, "stylesheet");
    if (option == nullptr)
        return ok_status();
    std::vector<std::string> paths;
    if (const List* items = option->if_list()) {
        paths.reserve(items->size());
        for (const Value& item : *items)
            paths.push_back(value_to_text(item));
    } else {
        paths.push_back(value_to_text(*option));
    }
    const std::size_t loaded = interp.style_rules.size();
    QV_TRY(load_canvas_stylesheets(interp.style_rules, interp.resources, paths, interp.current_file, loc,
                                   style_kind_properties));
    return check_style_rule_kinds(std::span<const StyleRule>(interp.style_rules).subspan(loaded));
}

} // namespace

Result<Value> create_canvas(Interpreter& interp, ArgMap named, Loc loc) {
    if (interp.canvas)
        return runtime_error(interp, "E_CANVAS", "只能创建一个画布", loc);
    // Stored before they are checked: a failing canvas ends the load anyway.
    interp.default_unit = get_text_attr(named, "unit", "mm");
    interp.layout_dpi = get_number_attr(named, "layout_dpi", util::kDefaultDpi);
    if (!is_canvas_unit(interp.default_unit) || !(interp.layout_dpi > 0))
        return runtime_error(interp, "E_UNIT", "无效画布单位或 DPI", loc);
    QV_TRY(load_canvas_stylesheet_option(interp, named, loc));
    Point size = read_length_pair_arg(named, "size", Point{0, 0}, interp.default_unit, interp.layout_dpi);
    // An infinite side is refused as well: nothing could be drawn on it.
    auto usable = [](double length) { return length > 0 && std::isfinite(length); };
    if (!usable(size.x) || !usable(size.y))
        return runtime_error(interp, "E_LAYOUT", "画布尺寸必须为正", loc);
    Value canvas = register_new_object(interp, "canvas", std::move(named), loc);
    ObjectRef object = canvas.as_object();
    {
        auto write = object->write();
        write->width = size.x;
        write->height = size.y;
    }
    interp.canvas = std::move(object);
    return canvas;
}

} // namespace quivane::core
