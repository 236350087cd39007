// The stand-ins of the service table: services whose subsystem is not built yet fail with a diagnostic that
// names what is missing; the rules that never fail are implemented directly.

#include "core/engine/services.hpp"

#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/engine/binding.hpp"
#include "core/engine/interpreter.hpp"
#include "core/engine/member_access.hpp"
#include "core/engine/object_registration.hpp"
#include "core/model/object.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_debug.hpp"

namespace quivane::core {

// ---------------------------------------------------------------------------------------------------------
// Geometry queries (evaluation not built yet; the documented refusals are).

Result<QueryEvaluation> standin_evaluate_query(Interpreter& interp, const Query& query, Loc loc) {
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

Result<List> standin_geometry_collection_items(Interpreter& interp, const Value& geometry, Loc loc) {
    return runtime_error(interp, "E_TYPE", "几何集合的遍历尚未支持", loc);
}

// ---------------------------------------------------------------------------------------------------------
// Scene construction.

Result<Value> standin_place_material(Interpreter& interp, const ObjectRef& container, List positional,
                                     ArgMap named, Loc loc) {
    return runtime_error(interp, "E_CALL", "放置（add）尚未提供", loc);
}

Result<Value> standin_fuse_instances(Interpreter& interp, const ObjectRef& container, List positional,
                                     ArgMap named, Loc loc) {
    return runtime_error(interp, "E_CALL", "融合实例（fuse）尚未支持", loc);
}

// ---------------------------------------------------------------------------------------------------------
// Text layout (not built yet): no font context, no loaded font files.

std::shared_ptr<FontContext> standin_make_font_context(bool system_fonts) {
    return nullptr;
}

std::map<std::string, EmbeddedFont> standin_loaded_font_files(const FontContext* fonts) {
    return {};
}

Result<nlohmann::json> standin_text_material_to_json(Interpreter& interp, const ArgMap& args,
                                                     std::string_view file, Loc loc) {
    return new_diagnostic("E_CALL", "文本排版尚未支持", file, loc);
}

Result<nlohmann::json> standin_layout_text(const nlohmann::json& request, std::optional<double> wrap_width,
                                           FontContext& fonts, Interpreter& interp, std::string_view file,
                                           Loc loc) {
    return new_diagnostic("E_CALL", "文本排版尚未支持", file, loc);
}

Result<nlohmann::json> standin_layout_formula(const nlohmann::json& request, FontContext& fonts,
                                              Interpreter& interp, std::string_view file, Loc loc) {
    return new_diagnostic("E_FORMULA", "公式排版尚未支持", file, loc);
}

// ---------------------------------------------------------------------------------------------------------
// Path geometry kernel: head specifications (never fails: the rule itself).

} // namespace quivane::core
