#pragma once
// Everything of a cartesian plot that is not data: the layout mode, the tick labels of every axis, the
// automatic margins that make room for them, and the grid, spines, ticks, labels, exponents, box frame and
// axis backgrounds drawn once the plot area is final.

#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/interpreter.hpp"
#include "core/plot/builder/cartesian_plot.hpp"
#include "core/plot/decorations/plot_layout_check.hpp"
#include "core/plot/labels/tick_labels.hpp"

namespace quivane::core {

// The tick labels of every axis, in axis order.
using TickLabelTable = std::vector<std::vector<TickLabel>>;

// The nodes drawn around the data: grid lines (plot-area coordinates), axis nodes (plot coordinates),
// the backgrounds (the first children: axis backgrounds, the last axis's first, then the plot-area
// backgrounds) and the decoration entries.
struct AxisDecorations {
    nlohmann::json grid = nlohmann::json::array();
    nlohmann::json axis_nodes = nlohmann::json::array();
    nlohmann::json backgrounds = nlohmann::json::array(); // in children order (last axis first)
    nlohmann::json entries = nlohmann::json::array();
    std::vector<TurnedBox> turned; // the outlines of the turned tick labels among the entries
};

// Extended when a layer or an axis asks for it or the plot has more than two axes.
PlotLayoutMode plot_layout_mode(const PlotFrame& frame, std::span<const PlotAxis> axes);

// The tick labels of every axis, styled as the "tick-label" part of the axis.
Result<TickLabelTable> build_tick_label_table(Interpreter& interp, const Object& material, const ArgMap& args,
                                              const PlotFrame& frame, std::span<PlotAxis> axes,
                                              PlotLayoutMode mode);

// Grows the default margins so that the tick labels, axis labels and offset exponents fit, and sets the
// plot area from them.
Status grow_automatic_margins(Interpreter& interp, const Object& material, const ArgMap& args,
                              PlotFrame& frame, std::span<const PlotAxis> axes, const TickLabelTable& labels,
                              PlotLayoutMode mode);

// `grow_automatic_margins`, then each thinned axis whose labels overlap over its final length thinned
// again over that length, and the margins grown anew, until no axis needs it.
Status fit_automatic_margins(Interpreter& interp, const Object& material, const ArgMap& args,
                             PlotFrame& frame, std::span<PlotAxis> axes, TickLabelTable& labels,
                             PlotLayoutMode mode);

// The plot-area background, grid, axes, box frame and axis backgrounds over the final plot area. `mode` is
// the drawing mode (a fixed plot area counts as extended).
Result<AxisDecorations> draw_plot_axes(Interpreter& interp, const Object& material, const ArgMap& args,
                                       const PlotFrame& frame, std::span<const PlotAxis> axes,
                                       const TickLabelTable& labels, PlotLayoutMode mode);

} // namespace quivane::core
