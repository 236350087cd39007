#pragma once
// Layer handles: the "plotLayer" objects that a plot's method calls return, through which a legend or a
// colour bar of that plot names the layers it shows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/model/object.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// What a value given as one of a plot's layers stands for.
enum class HandleFit : std::uint8_t {
    Layer,     // the handle of a data layer call of the plot
    NotHandle, // no object, or an object that no plot method returned
    NotLayer,  // the handle of a legend, colour bar or added axis of the plot
    OtherPlot, // the handle of a method call of another plot
};

struct LayerHandle {
    HandleFit fit = HandleFit::NotHandle;
    std::string kind;     // the method that returned the handle ("heatmap", "legend" ...), else empty
    std::size_t call = 0; // the handle's position among its plot's recorded method calls
};

// Reads `value` as a layer of `plot`: the plot's record itself or a copy of it (a placed plot is built from
// a copy), told from other plots by its object id. The handle and the plot it holds are read under short
// borrows, so `plot` may be under a read borrow of the caller.
LayerHandle read_layer_handle(const Value& value, const Object& plot);

// Whether the call is a data layer (not a legend, colour bar or added axis).
bool is_data_layer_call(std::string_view method);

// Whether a layer call of `kind` with `args` is prepared with a colour scale: heat maps and contours
// always, the others when their call gives a `color_scale(...)` (build_plot_layer decides the same).
bool layer_call_has_color_scale(std::string_view kind, const ArgMap& args);

} // namespace quivane::core
