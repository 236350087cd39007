#pragma once
// The call-time check of plot method calls, handed to the engine through its service table. Kept apart
// from the layer records so that callers need not see the JSON library.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/engine/interpreter.hpp"

namespace quivane::core {

// The checks of a plot method call (a layer kind, "legend", "colorbar" or "add_axis") against its plot:
// the option checks under the kind, heat-map colour options, the rules of the plot's projection, names of
// added axes and axis references, unitless data lists, then the layer prepared once on trial (its errors
// and warnings belong to the call) and the checks of the prepared data on log axes, log radii and radar
// ranges.
Status check_plot_layer_call(Interpreter& interp, const ObjectRef& plot, std::string_view method,
                             const ArgMap& args, Loc loc);

// "雷达指标超出范围" with what was met: the value, its place in `values` and the range of its category
// (item `index` of the plot's `categories`).
std::string radar_out_of_range(const ArgMap& plot_args, std::size_t index, double value, double lo,
                               double hi);

} // namespace quivane::core
