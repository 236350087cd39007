#pragma once
// The builder of polar and radar plots: checks the polar options, lays out a
// circular plot region, writes the projection record, draws both axes and the projected layers, and lays
// the axes out again in smaller areas until its decorations keep 1 mm from the chart's edges.

#include <nlohmann/json_fwd.hpp>

#include "core/engine/interpreter.hpp"
#include "core/engine/services.hpp"
#include "core/model/object.hpp"
#include "core/model/result.hpp"
#include "core/plot/builder/cartesian_plot.hpp"

namespace quivane::core {

// Passes of the automatic margin loop at most (the first without a counter, then 1 .. 19). The last one is
// kept when its decorations still lie inside the chart, closer than 1 mm to its edge; E_LAYOUT otherwise.
inline constexpr int kMaxProjectionPasses = 20;

// A side whose decorations come closer to the chart's edge than 1 mm less this (mm) needs another pass.
inline constexpr double kMarginNeedTolerance = 1e-6;

// The plot node of a polar plot placed in a chart of `width` × `height` mm. `area` is the plot area the
// caller derived; it is used only when `explicit_layout` (the user gave `margins` or `plot_area`); the
// automatic layout starts 10 mm inside the chart (later passes carry "__projection_iteration"). Diagnostics
// carry `material.loc`. `frame`, the frame the plot was prepared in, places the plot's legends and colour
// bars (none without it); its area is set to each pass's area while they are placed.
Result<nlohmann::json> build_polar_plot(Interpreter& interp, const Object& material, const ArgMap& args,
                                        const ArgMap& style, std::span<const PreparedLayer> layers,
                                        const PlotArea& area, double width, double height,
                                        bool explicit_layout, PlotFrame* frame = nullptr);

// The "plot" material builder with polar and radar plots handed to `build_polar_plot`.
Result<nlohmann::json> build_plot_with_projections(Interpreter& interp, const Object& material,
                                                   const ArgMap& args, SizeRequest size);

// Fills the service table with the polar parts: the "plot" builder above and the path kernel's polar recipe
// builder. Called after `add_plot_services`.
void add_polar_plot_services(Services& services);

} // namespace quivane::core
