#pragma once
// Call-time services of plots that need nothing above the engine: the option checks of built-in calls and
// the data and axis anchors of placed objects.

#include <string_view>

#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

struct Interpreter;

// Refuses a bad option value of a built-in call (`plot`, `axis`, `color_scale`, `legend`, `colorbar`, a
// layer kind ...) at the call that wrote it: choices, switches, sizes, dash patterns, decoration placement,
// labels, offsets, axis ranges, breaks and ticks (by building the axis on trial), number notation,
// colormaps, colour scales and plot options. "rgb", "hsv", "oklch", "line" and "head" pass unchecked.
Status check_plot_option_values(Interpreter& interp, std::string_view name, const ArgMap& args, Loc loc);

// The methods `data` and `axis` of an object: a query on the object with one call step, evaluated at once;
// bookkeeping arguments are dropped, and a negative `r` on a polar plot warns W_POLAR_NEGATIVE_RADIUS once.
Result<Value> warn_negative_polar_anchor(Interpreter& interp, const ObjectRef& object,
                                         std::string_view method, List positional, ArgMap named, Loc loc);

} // namespace quivane::core
