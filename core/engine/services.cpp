// Bodies of the neighbouring services that the interpreter calls. Services whose subsystem is not built yet
// fail with a diagnostic that names what is missing; the rules that never fail are implemented directly.
// (Built-in dispatch and the methods of dictionaries and colormaps live in dispatch.cpp and
// collection_methods.cpp.)

#include "core/engine/services.hpp"

#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/engine/member_access.hpp"
#include "core/model/object.hpp"

namespace quivane::core {

// ---------------------------------------------------------------------------------------------------------
// Geometry queries (evaluation not built yet; the documented refusals are).

Result<QueryEvaluation> evaluate_query(Interpreter& interp, const Query& query, Loc loc) {
    if (!query.instance)
        return runtime_error(interp, "E_ANCHOR", "self 只能作为 anchor 的自身选择器", loc);
    auto found = interp.instances.find(*query.instance);
    if (found == interp.instances.end())
        return runtime_error(interp, "E_ANCHOR", "锚点实例不存在", loc);
    {
        auto object = found->second->read();
        auto consumed = object->args.find("__consumed");
        if (consumed != object->args.end() && consumed->second.is_bool() && consumed->second.as_bool())
            return runtime_error(interp, "E_FUSE", "已融合的实例不能再次引用", loc);
    }
    if (query.steps.empty())
        return QueryEvaluation{}; // the instance itself: a geometric view
    return runtime_error_owned(interp, "E_ANCHOR",
                               fmt::format("几何查询尚未支持：{}", debug_text(query.steps)), loc);
}

Result<List> geometry_collection_items(Interpreter& interp, const Value& geometry, Loc loc) {
    return runtime_error(interp, "E_TYPE", "几何集合的遍历尚未支持", loc);
}

Result<Value> call_geometry_method(Interpreter& interp, const Value& receiver, std::string_view method,
                                   List positional, ArgMap named, Loc loc) {
    for (auto it = named.begin(); it != named.end();) {
        if (it->first.starts_with("__"))
            it = named.erase(it);
        else
            ++it;
    }
    if (!receiver.is_geometry())
        return runtime_error(interp, "E_CALL", "此对象没有几何查询方法", loc);
    return extend_geometry_query(interp, *receiver.as_geometry(),
                                 QueryCall{std::string(method), std::move(positional), std::move(named)},
                                 loc);
}

std::vector<QueryStep> clone_query_steps(const std::vector<QueryStep>& steps) {
    return steps; // values inside steps copy by value (collections copy-on-write)
}

// ---------------------------------------------------------------------------------------------------------
// Scene construction.

Result<Value> fuse_instances(Interpreter& interp, const ObjectRef& container, List positional, ArgMap named,
                             Loc loc) {
    return runtime_error(interp, "E_CALL", "融合实例（fuse）尚未支持", loc);
}

// ---------------------------------------------------------------------------------------------------------
// Text layout (not built yet): no font context, no loaded font files.

std::shared_ptr<FontContext> make_font_context(bool system_fonts) {
    return nullptr;
}

std::map<std::string, EmbeddedFont> loaded_font_files(const FontContext* fonts) {
    return {};
}

Result<nlohmann::json> text_material_to_json(Interpreter& interp, const ArgMap& args, std::string_view file,
                                             Loc loc) {
    return new_diagnostic("E_CALL", "文本排版尚未支持", file, loc);
}

Result<nlohmann::json> layout_text(const nlohmann::json& request, std::optional<double> wrap_width,
                                   FontContext& fonts, Interpreter& interp, std::string_view file, Loc loc) {
    return new_diagnostic("E_CALL", "文本排版尚未支持", file, loc);
}

// ---------------------------------------------------------------------------------------------------------
// Path geometry kernel: head specifications (never fails: the rule itself).

std::optional<ArgMap> head_spec_args(const Value& value) {
    if (const ArgMap* map = value.if_map()) {
        auto flag = map->find("__head");
        if (flag != map->end() && flag->second.is_bool() && flag->second.as_bool())
            return *map;
        return std::nullopt;
    }
    if (value.is_object()) {
        auto object = value.as_object()->read();
        if (object->kind == "head")
            return object->args;
    }
    return std::nullopt;
}

} // namespace quivane::core
