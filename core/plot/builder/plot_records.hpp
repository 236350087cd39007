#pragma once
// What a placed plot publishes on its node for the geometry queries, the inspection report and the layout
// check: the axes ("plotAxes") and decoration boxes ("plotDecorations").

#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/plot/scales/plot_axis.hpp"

namespace quivane::core {

// The value of "plotAxes": one entry per axis name (a later axis of the same name wins), keys in byte
// order: "scale", "domain", "reverse", "constant", "side", "offset" and "segments" ({"domain", "range"}).
nlohmann::json write_plot_axes(std::span<const PlotAxis> axes);

// The box of the node (its width × height turned by its rotation about its centre, placed at x, y) as a
// decoration entry {"name", "left", "top", "right", "bottom"}; NaN corners are passed over.
nlohmann::json named_box_bounds(const nlohmann::json& node, std::string_view name);

// [x, y], a coordinate that is not finite as null.
nlohmann::json number_pair_json(double x, double y);

} // namespace quivane::core
