#pragma once
// The label nodes of an axis's ticks: one laid-out text per major tick, from the axis's explicit texts or
// its numbers written in the axis notation, thinned until neighbours stop overlapping in the basic layout.
// Included by the plot builders only (it holds laid-out nodes, hence the full JSON header).

#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/model/object.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"
#include "core/plot/decorations/tick_label_extents.hpp"
#include "core/plot/scales/plot_axis.hpp"

namespace quivane::core {

struct Interpreter;

// How a plot lays out its axes: basic (rough end allowances, thinned automatic labels) or extended (exact
// overhangs, every label kept).
enum class PlotLayoutMode { Basic, Extended };

struct TickLabel {
    double value = 0.0;
    nlohmann::json node; // the laid-out label, with its `rotation`
};

// The label node of tick value v on an axis with domain [lo, hi]: its text in the axis notation, laid out
// with `style` at `font_size` mm.
Result<nlohmann::json> format_tick_label(Interpreter& interp, const ArgMap& options, const ArgMap& style,
                                         const Object& material, double v, double lo, double hi,
                                         double font_size);

// Whether a label node is a text without content (a log tick that its decade's rule leaves unlabelled).
bool is_empty_tick_label(const nlohmann::json& node);

// The multiplier label of an offset axis ("×10⁻³") with `style` at `font_size` mm, in the text face of the
// tick labels beside it.
Result<nlohmann::json> build_offset_multiplier_label(Interpreter& interp, std::int64_t exponent,
                                                     const ArgMap& style, const Object& material,
                                                     double font_size);

// The style of an axis's tick labels: the cascaded "tick-label" part style with the axis's own font
// family, weight and style and its `tick_color` put over it.
ArgMap tick_label_style(ArgMap cascaded, const ArgMap& axis_options);

// The distance from the top of a label node to its first baseline (`ascent`); NaN when it has none.
double node_ascent(const nlohmann::json& node);

// The sizes that extents and overlap tests read from the labels.
std::vector<TickLabelBox> tick_label_boxes(const std::vector<TickLabel>& labels);

// Whether the automatic labels of an axis are thinned: not with explicit `ticks` or `tick_text` (which name
// their ticks) or `breaks` (whose ticks follow the pieces).
bool axis_tick_labels_thinned(const PlotAxis& axis);

// The automatic labels of a broken axis, laid out over its final pieces, without those that would run
// into a label across a break: in tick order, a label on another piece than the last label kept that
// overlaps it (the neighbour test of the thinning) is left out, its tick mark stays. Labels on one piece,
// and those of explicit `ticks` or `tick_text`, are all kept.
void drop_tick_labels_crowding_breaks(std::vector<TickLabel>& labels, const PlotAxis& axis);

// The tick labels of one axis. `style` is the axis's tick-label style, `plot_font_size` the plot's tick
// font size and `length` the axis length in mm as laid out so far. In the basic layout, without explicit
// `ticks`, the automatic tick count drops from 5 until neighbouring labels stop overlapping; the count
// left in the axis options (`_tick_count`) is the one the grid and tick marks use.
Result<std::vector<TickLabel>> build_axis_tick_labels(Interpreter& interp, PlotAxis& axis,
                                                      const ArgMap& style, const Object& material,
                                                      double plot_font_size, PlotLayoutMode mode,
                                                      double length);

} // namespace quivane::core
