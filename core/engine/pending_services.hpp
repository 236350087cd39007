#pragma once
// Hooks of the built-in dispatch into the plot subsystem, which is built separately: the call-time checks of
// plot options and plot layers, and the data and axis anchors of placed plots.
//
// Every hook is called from exactly one place in the dispatch. Until the plot subsystem provides it, its body
// in pending_services.cpp is a stand-in: the checks pass, and the anchors evaluate their query, with the
// polar warning read from the node's "plotProjection". The subsystem that builds a hook deletes its stand-in
// body there and keeps (or moves) the declaration.

#include <string_view>

#include "core/engine/interpreter.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// Option checks of plots, axes, colour bars, legends and colour scales; names without such options pass.
Status check_plot_option_values(Interpreter& interp, std::string_view name, const ArgMap& args, Loc loc);

// Checks of a plot layer method call (`line` .. `contourf`, `legend`, `colorbar`, `add_axis`) against its
// plot.
Status check_plot_layer_call(Interpreter& interp, const ObjectRef& plot, std::string_view method,
                             const ArgMap& args, Loc loc);

// The methods `data` and `axis` of an object: a query on the object with one call step, evaluated at once;
// a negative `r` on a polar plot first records "W_POLAR_NEGATIVE_RADIUS".
Result<Value> warn_negative_polar_anchor(Interpreter& interp, const ObjectRef& object,
                                         std::string_view method, List positional, ArgMap named, Loc loc);

} // namespace quivane::core
