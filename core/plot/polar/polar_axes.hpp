#pragma once
// The axes of a polar plot: tick-label styles and sizes, radial grid rings, tick labels, spine and tick
// marks, angular ticks with spokes, tick marks and labels, angular minor ticks, the outer spine, the axis
// titles and the offset exponent. Radar spokes, rings and category labels hook in at the marked places.

#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/result.hpp"
#include "core/plot/polar/polar_layout.hpp"
#include "core/plot/scales/plot_axis.hpp"

namespace quivane::core {

// Tick-label styles and font sizes of "r" then "theta"; grid and line colours and widths.
Status prepare_polar_axis_styles(PolarPass& pass);

// The line of an axis of a polar or radar plot (the radial spine and spokes, the rim, tick marks) takes the
// axis's `line_*` options as a cartesian spine does: its colour is the axis's `line_color`, else its
// `color`, else the plot style's; its width the axis's `line_width`, else the plot style's.
std::string polar_axis_line_color(const PolarPass& pass, const ArgMap& options);
double polar_axis_line_width(const PolarPass& pass, const ArgMap& options);
nlohmann::json polar_axis_line_stroke(const PolarPass& pass, const ArgMap& options);
// A straight piece of that line from `from` to `to`.
nlohmann::json polar_axis_segment(const PolarPass& pass, const ArgMap& options, Point from, Point to);

// The start and end offsets of a tick mark from its base point, outward positive: `tick_direction`
// "inout" (-L/2, L/2), "in" (-L, 0), else (0, L), L the (minor) tick length.
std::pair<double, double> tick_mark_extent(const Interpreter& interp, const ArgMap& options, bool minor);

// E_PLOT "径向刻度须位于范围内" unless lo <= v <= hi. The radial axis is built over [lo, hi] first, which
// refuses explicit ticks outside it, so only a tick the axis itself produced could fail here.
// The major ticks of the radial axis over [lo, hi]: automatic ones inside it, explicit ones as given.
std::vector<double> radial_major_ticks(const PlotAxis& axis, const ArgMap& r_options, double lo, double hi);

Status check_radial_tick(const Interpreter& interp, Loc loc, double v, double lo, double hi);

// The unit normal (page coordinates, y down) of a ray at page angle `phi` on the side where its labels go:
// the upper side, or the right of a vertical ray.
Point label_side_of_ray(double phi);

// Centres `label` beside the point `p` of a ray whose label side is `side`, its box (turned by its rotation)
// `gap` mm from the ray's line, then moves it by `offset`.
void place_label_beside_ray(nlohmann::json& label, Point p, Point side, double gap, Point offset);

// Whether two decoration entries overlap, in the layout check's terms (open boxes).
bool decoration_boxes_overlap(const nlohmann::json& a, const nlohmann::json& b);

// A label's halo: when the label's bounds (a decoration entry) lie over the pass's data, a box 0.4 mm
// larger in the plot area's background colour (white without one), at 0.8 opacity, goes to the children
// before the label, so the label reads over bars and fills while the data still shows through.
Status add_label_halo(PolarPass& pass, const nlohmann::json& bounds);

// Grid rings, tick labels ("r.tick:v"), spine and tick marks of the radial axis. The tick labels sit
// beside the ray at `r_label_angle`, clear of the spine, each with its halo over data; the tick at the
// centre has none (it would stand on every spoke's start), and a label that would overlap the one before
// it is left out (its ring stays). E_PLOT "径向刻度须位于范围内" for a tick outside the radial domain.
Status draw_radial_axis(PolarPass& pass);

// Angular ticks, spokes, tick marks, labels ("theta:t.label") and minor ticks. E_PLOT
// "角刻度须位于角范围内" for a tick outside the angular domain.
Status draw_angular_axis(PolarPass& pass);

// The outer spine along the plot region, the axis titles ("theta.label", "r.label") and the radial offset
// exponent ("r.exponent").
Status draw_polar_frame_and_titles(PolarPass& pass);

} // namespace quivane::core
