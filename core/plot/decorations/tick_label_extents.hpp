#pragma once
// How much room the tick labels of one axis take: perpendicular to the axis (depth), along it (half span),
// and beyond each end of it (overhang); whether neighbouring labels overlap; and which plots lay their
// axes out in the extended way (exact overhangs, no thinning of labels).

#include <limits>
#include <span>
#include <string_view>

#include "core/model/value.hpp"
#include "core/plot/scales/plot_axis.hpp"

namespace quivane::core {

// The part of a tick label that its measurements read: the tick value and the label's unrotated size in
// mm (0 for a size the node does not have).
struct TickLabelBox {
    double value = 0.0;
    double width = 0.0;
    double height = 0.0;
    // From the top of the box to the first baseline; NaN when the node does not say.
    double ascent = std::numeric_limits<double>::quiet_NaN();
};

// The depth of labels laid side by side along a horizontal axis that share one baseline: the tallest
// part above it plus the deepest below it (labels without an ascent count with their whole height above).
double level_tick_label_depth(std::span<const TickLabelBox> labels);

// Whether the tick labels of the axis run along a horizontal axis unturned, so that they share one
// baseline.
bool tick_labels_level(const PlotAxis& axis);

// An angle option in degrees: "north" 90, "west" 180, "south" 270, any other word 0; a number in "rad" is
// converted, any other number is degrees. The default when the key is missing or holds another kind.
double style_angle_degrees(const ArgMap& options, std::string_view key, double fallback);

// The turn of the axis's tick labels in degrees, clockwise on the page: `tick_rotation`, except that on a
// horizontal axis a turn whose text would read away from the axis is mirrored, so that a turned label
// reads towards its tick and hangs from it by the end of its text whichever sign the angle has.
double tick_label_turn(const PlotAxis& axis);

// The largest extent of the labels perpendicular to the axis, after `tick_rotation`; 0 without labels.
double tick_label_depth(std::span<const TickLabelBox> labels, const PlotAxis& axis);

// Half the largest extent of the labels along the axis, after `tick_rotation`; 0 without labels.
double tick_label_half_span(std::span<const TickLabelBox> labels, const PlotAxis& axis);

// The room one end of an axis of length `length` mm needs for its labels, from their positions over the
// whole domain (breaks ignored) and `tick_offset`, plus 1 mm; at least 1. `side` names the end: 0 left or
// 2 right of a horizontal axis, 1 top or 3 bottom of a vertical one.
double tick_label_end_overhang(std::span<const TickLabelBox> labels, const PlotAxis& axis,
                               std::string_view default_unit, double layout_dpi, double length, int side);

// Where a label's centre lies from its tick (mm): along the axis (rightwards or downwards on the page) and
// away from the plot area, beyond the gap between axis and labels. A label whose text runs parallel to the
// axis is centred on its tick; a rotated one is anchored at the end of its text nearer the axis, so that it
// hangs from its own tick instead of reaching under its neighbours.
struct TickLabelPlace {
    double along = 0.0;
    double away = 0.0;
};
TickLabelPlace tick_label_place(const TickLabelBox& label, const PlotAxis& axis);

// Whether two neighbouring labels, as placed (rotated boxes), come closer than 1.2 mm, with positions mapped
// over the domain onto the axis length.
bool tick_labels_overlap(std::span<const TickLabelBox> labels, const PlotAxis& axis, double length);

// The same test for one pair of labels whose ticks lie `a_position` and `b_position` mm along the axis
// (rightwards or downwards on the page), wherever its pieces put them.
bool tick_label_pair_overlaps(const TickLabelBox& a, double a_position, const TickLabelBox& b,
                              double b_position, const PlotAxis& axis);

// Whether an axis asks for the extended layout: symlog, reversed, or with breaks, automatic minor ticks or
// tick-label options of its own.
bool axis_asks_extended_layout(const PlotAxis& axis);

// Whether a layer asks for the extended layout: a box plot, violin, histogram or ECDF, a hatched layer
// (`hatched`, decided by the one hatching predicate), or one styled per shape or per point.
bool layer_asks_extended_layout(std::string_view kind, const ArgMap& layer_args, bool hatched);

} // namespace quivane::core
