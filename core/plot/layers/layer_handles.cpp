/*
 * Turns a value into a verdict on whether it names a data layer of a given plot, and answers two
 * questions about layer calls by their method name. The handle is read first, then the plot it
 * refers to, each under its own borrow.
 */
#include "core/plot/layers/layer_handles.hpp"

#include <optional>
#include <utility>

#include "core/util/numeric.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

LayerHandle read_layer_handle(const Value& value, const Object& plot) {
    LayerHandle handle;
    if (!value.is_object())
        return handle;
    ObjectRef owner;
    std::optional<double> index;
    {
        auto object = value.as_object()->read();
        if (object->kind != "plotLayer")
            return handle;
        const Value* stored_owner = find_attr(object->args, "_owner");
        const Value* type = find_attr(object->args, "_type");
        index = find_number_attr(object->args, "_index");
        // All parts are tested before `kind` is filled, so a value that is no handle returns with
        // an empty kind.
        if (stored_owner == nullptr || !stored_owner->is_object() || type == nullptr || !type->is_text() ||
            !index)
            return handle;
        owner = stored_owner->as_object();
        handle.kind = type->as_text().text;
    }
    // Casting a double outside the target's range is undefined in C++, hence the saturating
    // conversion.
    handle.call = util::saturating_cast<std::size_t>(*index);
    // The plot is built from a copy of its record: the copy keeps the id that the record got when the
    // plot was made, unique in the load.
    bool own = false;
    {
        auto record = owner->read();
        // An id of 0 proves nothing, so such records match by address only.
        own = &*record == &plot || (record->id != 0 && record->id == plot.id);
    }
    // Ownership is judged first: another plot's legend gives OtherPlot, not NotLayer.
    handle.fit = !own                               ? HandleFit::OtherPlot
                 : !is_data_layer_call(handle.kind) ? HandleFit::NotLayer
                                                    : HandleFit::Layer;
    return handle;
}

bool is_data_layer_call(std::string_view method) {
    return method != "legend" && method != "colorbar" && method != "add_axis";
}

bool layer_call_has_color_scale(std::string_view kind, const ArgMap& args) {
    if (kind == "heatmap" || kind == "contour" || kind == "contourf")
        return true;
    const Value* scale = find_attr(args, "color_scale");
    return scale != nullptr && scale->is_object();
}

} // namespace quivane::core
