// The standalone `colorbar(...)` and `legend(...)` materials: a colour bar for a shared colour scale, and a
// legend over layers of one or more plots, prepared again from their layer handles.

#include "core/plot/builder/standalone_decorations.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/model/object.hpp"
#include "core/plot/builder/plot_decorations.hpp"
#include "core/plot/layers/prepared_layer.hpp"
#include "core/util/numeric.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

using json = nlohmann::json;

std::size_t layer_handle_index(const ArgMap& handle) {
    const Value* index = find_attr(handle, "_index");
    const NumberValue* number = index != nullptr ? index->follow_measured().if_number() : nullptr;
    return number != nullptr ? util::saturating_cast<std::size_t>(number->value) : 0;
}

Result<json> build_standalone_colorbar(Interpreter& interp, const Object& material, const ArgMap& args,
                                       SizeRequest) {
    ArgMap style = axis_object_options(args, "style");
    const ColorScale scale = axis_object_options(args, "scale");
    if (scale.empty())
        return runtime_error(interp, "E_PLOT", "colorbar 需要 color_scale", material.loc);
    if (find_attr(style, "color") == nullptr)
        insert_attr(style, "color", Value::text("#222222"));
    return build_colorbar_for_call(interp, material, args, style, scale);
}

Result<json> build_standalone_legend(Interpreter& interp, const Object& material, const ArgMap& args,
                                     SizeRequest) {
    ArgMap style = axis_object_options(args, "style");
    std::vector<PreparedLayer> prepared;
    for (const Value& item : get_list_attr(args, "layers")) {
        if (!item.is_object())
            return runtime_error(interp, "E_PLOT", "legend 需要图层列表", material.loc);
        // Copies, so that no borrow of the handle or its plot is held while the layer is prepared.
        const ArgMap handle = item.as_object()->read()->args;
        const Value* owner = find_attr(handle, "_owner");
        if (owner == nullptr || !owner->is_object())
            continue;
        const ArgMap plot_args = owner->as_object()->read()->args;
        // A legend without a style of its own takes the plot style of the first plot that has one.
        if (style.empty())
            style = axis_object_options(plot_args, "style");
        const std::string projection = get_text_attr(plot_args, "projection", "cartesian");
        const std::string type = get_text_attr(handle, "_type", "line");
        // The layer warned at its call; preparing it again for the legend must not repeat that.
        const std::size_t warning_count = interp.warnings.size();
        auto layer = build_plot_layer(interp, type, handle, layer_handle_index(handle), style, projection,
                                      plot_args, material.loc);
        if (!layer.ok())
            return std::move(layer).error();
        prepared.push_back(std::move(*layer));
        interp.warnings.erase(interp.warnings.begin() + static_cast<std::ptrdiff_t>(warning_count),
                              interp.warnings.end());
    }
    return build_legend(interp, material, args, style, prepared);
}

} // namespace quivane::core
