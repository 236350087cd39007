#pragma once
// Legends and colour bars of a plot: building their nodes (also for the standalone `legend` and `colorbar`
// materials), placing a plot's `legend` and `colorbar` calls around its plot area, the room that outside
// colour bars need in the automatic margins, and the check of the finished layout.

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/interpreter.hpp"
#include "core/model/object.hpp"
#include "core/model/result.hpp"
#include "core/plot/builder/cartesian_plot.hpp"
#include "core/plot/builder/data_cover.hpp"
#include "core/plot/decorations/plot_layout_check.hpp"
#include "core/plot/labels/tick_labels.hpp"
#include "core/plot/layers/prepared_layer.hpp"

namespace quivane::core {

// The node of a colour bar showing `scale`: the bar (a 129-stop gradient, or one box per interval of a
// "boundary" scale), tick marks, tick labels, title and offset multiplier, in an outer group sized to all of
// them. The outer group carries `_barOffset` (the bar's corner inside it), `_barSize`, `_tick_overlap` and
// `_long_label`. `options` are the bar's options, `style` gives colour, line width and font sizes, and
// `default_length` is used without `length`. A tick outside the scale's bounds fails with E_PLOT
// "色标刻度须位于颜色范围内" at the material's location.
Result<nlohmann::json> build_colorbar(Interpreter& interp, const Object& material, const ArgMap& options,
                                      const ArgMap& style, const ColorScale& scale, double default_length);

// `build_colorbar` at the 40 mm measuring length, an E_PLOT failure moved to the call (`__call_origin`).
Result<nlohmann::json> build_colorbar_for_call(Interpreter& interp, const Object& material,
                                               const ArgMap& options, const ArgMap& style,
                                               const ColorScale& scale);

// Appends stop i (0..128) of a bar's gradient: {"at", "opacity", "color"}; vmax is at the top of a vertical
// bar. Returns the new number of stops.
std::size_t colorbar_gradient_stop(nlohmann::json& stops, const ColorScale& scale, bool horizontal,
                                   std::size_t i);

// The node of a legend over `layers`: one entry (sample and label) per labelled layer that is no heat map,
// in a row-major grid, with an optional title and frame. `options` are the legend's options, `style` the
// text style of its labels (the same map for a plot's legend). `columns` outside 1..10000 fails with E_PLOT
// "图例 columns 需要正整数" at the material's location.
Result<nlohmann::json> build_legend(Interpreter& interp, const Object& material, const ArgMap& options,
                                    const ArgMap& style, std::span<const PreparedLayer> layers);
// The same over the layers picked, in the order given.
Result<nlohmann::json> build_legend_of(Interpreter& interp, const Object& material, const ArgMap& options,
                                       const ArgMap& style, std::span<const PreparedLayer* const> layers);

// The prepared layers a legend of `plot` lists: those of its `layers` option (handles of the plot's own
// data layers, by their position among its recorded calls; any other value names none), in the order
// given, when the option is present; else every layer in call order.
std::vector<const PreparedLayer*> legend_layers(const Object& plot, std::span<const PreparedLayer> layers,
                                                const ArgMap& options);

// The colour scale of the layer a colour bar call of `plot` names: with a first argument, the scale of the
// plot's own layer that it is the handle of (nothing when it is no such handle or the layer has no scale);
// without one, that of the first colour-mapped layer; nothing when there is none.
const ColorScale* find_decoration_layer_scale(const Object& plot, std::span<const PreparedLayer> layers,
                                              const ArgMap& options);

// Builds and places every `legend` and `colorbar` call of the plot in call order: appends each node to
// `children` and its entry (with `manual` and the flags the layout check reads) to `entries`, which already
// holds the axis decorations. With `covers_data` (whether a box in the plot's millimetres hides drawn data),
// a legend without a `position` goes to the corner of the plot area where it hides the least data (the
// first free one of top right, top left, bottom left, bottom right); without it, to the top right.
Status place_plot_decorations(Interpreter& interp, const Object& material, const ArgMap& args,
                              const PlotFrame& frame, nlohmann::json& children, nlohmann::json& entries,
                              const std::function<bool(const CoverBox&)>& covers_data = {});

// The corner ("top_right", "top_left", "bottom_left" or "bottom_right") of a plot area (x, y, w, h) where
// a legend of lw × lh mm, inset as at a named position, hides the least data: the first corner in that
// order where it hides none, else the one where the fewest of nine equal parts of the legend do.
std::string_view best_legend_corner(double x, double y, double w, double h, double lw, double lh,
                                    const std::function<bool(const CoverBox&)>& covers_data);

// Grows the automatic margins m (left, top, right, bottom) for the colour bars placed outside the plot area;
// n holds how far the axis decorations reach beyond it on each side, `right_axes` how far those of the
// right-hand axes alone do (a right-hand bar stands beside them, below the ends of horizontal axes).
Status grow_colorbar_margins(Interpreter& interp, const Object& material, const ArgMap& args,
                             const PlotFrame& frame, PlotLayoutMode mode, std::span<double, 4> m,
                             std::span<const double, 4> n, double right_axes);

// Warns (W_PLOT_LAYOUT, each message once) about a crowded layout: the decoration flags, a tiny or too small
// explicit plot area, missing room around a fixed area, decorations outside the chart and overlapping
// labels. Warnings point at the placement (`__placement_origin`), else at the plot.
// `covers_data` tells whether a legend's box hides drawn data; `turned` gives the turned outlines of
// rotated labels among the entries, which the overlap check then reads instead of their bounds.
void check_plot_layout(Interpreter& interp, const Object& material, const ArgMap& args,
                       const nlohmann::json& entries, double width, double height, bool fixed,
                       const std::function<bool(const CoverBox&)>& covers_data,
                       std::span<const TurnedBox> turned = {});

// A notice (W_PLOT_LAYOUT, at the placement like the layout check's) when the `exponent` of an
// offset-notation axis or colour bar cannot be used because its labels divided by that power of ten would
// overflow: they use the domain's own power of ten instead. `name` names the axis or bar in the message.
void note_unusable_exponent(Interpreter& interp, const Object& material, const ArgMap& args,
                            std::string_view name, const ArgMap& options, double lo, double hi);

// The decoration phase of a built plot node: its legends and colour bars, then the layout check (with the
// turned outlines of rotated tick labels).
Status finish_plot_decorations(Interpreter& interp, const Object& material, const ArgMap& args,
                               const PlotFrame& frame, nlohmann::json& node, std::span<const PlotAxis> axes,
                               std::span<const TurnedBox> turned = {});

} // namespace quivane::core
