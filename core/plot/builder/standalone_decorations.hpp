#pragma once
// The standalone `colorbar(...)` and `legend(...)` materials, built when they are placed with `add`.

#include <cstddef>

#include <nlohmann/json_fwd.hpp>

#include "core/engine/interpreter.hpp"
#include "core/engine/services.hpp"
#include "core/model/object.hpp"
#include "core/model/result.hpp"

namespace quivane::core {

// A colour bar for the colour scale of `scale` (a `color_scale` object; else E_PLOT "colorbar 需要
// color_scale"), with the options of `style` (a `plot_style`; colour "#222222" when it sets none), 40 mm
// long unless `length` says otherwise. Failures of the bar point at the call that made it.
Result<nlohmann::json> build_standalone_colorbar(Interpreter& interp, const Object& material,
                                                 const ArgMap& args, SizeRequest size);

// A legend over the layer handles of `layers` (each from a layer call of a plot; any other value fails with
// E_PLOT "legend 需要图层列表", a handle without its plot is left out), each prepared again as its plot
// prepares it. The legend's own `style`, else the `style` of the first plot that has one, sets its text.
Result<nlohmann::json> build_standalone_legend(Interpreter& interp, const Object& material,
                                               const ArgMap& args, SizeRequest size);

// The position of a layer in its plot from its handle's "_index": NaN and negatives give 0, values past the
// largest unsigned integer that largest value; a missing or non-numeric index 0.
std::size_t layer_handle_index(const ArgMap& handle);

} // namespace quivane::core
