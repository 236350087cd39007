#pragma once
// The call-time check of plot method calls, handed to the engine through its service table. Kept apart
// from the layer records so that callers need not see the JSON library.

#include <string_view>

#include "core/engine/interpreter.hpp"

namespace quivane::core {

// The checks of a plot method call that need the data: unitless data lists, then the layer prepared once
// on trial so that its errors and warnings belong to the call.
Status check_plot_layer_call(Interpreter& interp, const ObjectRef& plot, std::string_view method,
                             const ArgMap& args, Loc loc);

} // namespace quivane::core
