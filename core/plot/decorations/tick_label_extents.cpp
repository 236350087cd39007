#include "core/plot/decorations/tick_label_extents.hpp"

#include <algorithm>
#include <cmath>

#include "core/plot/scales/scale_transform.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;

// |cos θ| and |sin θ| of the axis's label rotation.
struct Rotation {
    double cos = 1.0;
    double sin = 0.0;
};

Rotation label_rotation(const PlotAxis& axis) {
    const double theta = tick_label_turn(axis) * kRadiansPerDegree;
    return {std::abs(std::cos(theta)), std::abs(std::sin(theta))};
}

// The extent of a rotated label perpendicular to the axis.
double across(const Rotation& r, const TickLabelBox& label, bool horizontal) {
    return horizontal ? r.cos * label.height + r.sin * label.width
                      : r.cos * label.width + r.sin * label.height;
}

// The extent of a rotated label along the axis.
double along(const Rotation& r, const TickLabelBox& label, bool horizontal) {
    return horizontal ? r.cos * label.width + r.sin * label.height
                      : r.cos * label.height + r.sin * label.width;
}

// A label's text direction u = (cos φ, sin φ) and its normal n = (−sin φ, cos φ) (φ clockwise on the page)
// in the frame of its axis: t runs along the axis (rightwards or downwards on the page), o points away
// from the plot area.
struct LabelFrame {
    double ut = 1.0, uo = 0.0; // u in (t, o)
    double nt = 0.0, no = 1.0; // n in (t, o)
    // Which end of the text lies nearer the axis: −1 the start (u points away from the axis), +1 the
    // end, 0 when the text runs parallel to the axis and is centred on its tick instead.
    double sigma = 0.0;
};

LabelFrame label_frame(const PlotAxis& axis) {
    const double theta = tick_label_turn(axis) * kRadiansPerDegree;
    const double c = std::cos(theta), sn = std::sin(theta);
    const double out = axis.side == "top" || axis.side == "left" ? -1.0 : 1.0;
    LabelFrame f;
    if (axis.horizontal()) {
        f = {c, out * sn, -sn, out * c};
    } else {
        f = {sn, out * c, c, -out * sn};
    }
    f.sigma = std::abs(f.uo) < 1e-9 ? 0.0 : f.uo > 0 ? -1.0 : 1.0;
    return f;
}

// The centre of a label relative to its tick, in (t, o): a rotated label is anchored at the end of its text
// nearer the axis, so it hangs from its tick instead of reaching under its neighbours; the depth from the
// axis is left out (it is the same for every label of the axis).
struct AxisPoint {
    double x = 0.0; // along the axis
    double y = 0.0; // away from the plot area
};

AxisPoint label_centre(const LabelFrame& f, const TickLabelBox& label, double position) {
    const double half_w = label.width * 0.5;
    if (f.sigma == 0)
        return {position, label.height * 0.5 * std::abs(f.no)};
    return {position - f.sigma * half_w * f.ut,
            label.height * 0.5 * std::abs(f.no) - f.sigma * half_w * f.uo};
}

// Whether two labels at their ticks' positions along the axis come closer than 1.2 mm, as the page shows
// them: rotated boxes of one orientation, which overlap unless they lie apart along the text direction or
// across it.
bool labels_crowd(const LabelFrame& f, const TickLabelBox& a, double a_position, const TickLabelBox& b,
                  double b_position) {
    const AxisPoint ca = label_centre(f, a, a_position);
    const AxisPoint cb = label_centre(f, b, b_position);
    const double dt = cb.x - ca.x, d_o = cb.y - ca.y;
    const bool apart_along = std::abs(dt * f.ut + d_o * f.uo) >= (a.width + b.width) * 0.5 + 1.2;
    const bool apart_across = std::abs(dt * f.nt + d_o * f.no) >= (a.height + b.height) * 0.5 + 1.2;
    return !apart_along && !apart_across;
}

} // namespace

double tick_label_turn(const PlotAxis& axis) {
    const double degrees = style_angle_degrees(axis.options, "tick_rotation", 0);
    if (!axis.horizontal() || !std::isfinite(degrees))
        return degrees;
    // The text direction's component away from the plot area: downwards under a bottom axis, upwards over
    // a top one. Mirroring the turn about the axis line makes the text read towards the axis instead.
    const double away = std::sin(degrees * kRadiansPerDegree) * (axis.side == "top" ? -1.0 : 1.0);
    return away > 1e-9 ? -degrees : degrees;
}

TickLabelPlace tick_label_place(const TickLabelBox& label, const PlotAxis& axis) {
    const LabelFrame f = label_frame(axis);
    if (f.sigma == 0)
        return {0.0, (std::abs(f.uo) * label.width + std::abs(f.no) * label.height) * 0.5};
    const AxisPoint c = label_centre(f, label, 0.0);
    return {c.x, c.y};
}

double style_angle_degrees(const ArgMap& options, std::string_view key, double fallback) {
    const Value* value = find_attr(options, key);
    if (value == nullptr)
        return fallback;
    if (value->is_text()) {
        const std::string& word = value->as_text().text;
        if (word == "north")
            return 90;
        if (word == "west")
            return 180;
        if (word == "south")
            return 270;
        return 0;
    }
    if (value->is_number()) {
        const NumberValue& number = value->as_number();
        return number.unit == "rad" ? number.value * kDegreesPerRadian : number.value;
    }
    return fallback;
}

bool tick_labels_level(const PlotAxis& axis) {
    const double theta = tick_label_turn(axis) * kRadiansPerDegree;
    return axis.horizontal() && std::abs(std::sin(theta)) < 1e-9 && std::cos(theta) > 0;
}

double level_tick_label_depth(std::span<const TickLabelBox> labels) {
    double above = 0, below = 0;
    for (const TickLabelBox& label : labels) {
        const double ascent =
            std::isfinite(label.ascent) ? std::clamp(label.ascent, 0.0, label.height) : label.height;
        above = std::fmax(above, ascent);
        below = std::fmax(below, label.height - ascent);
    }
    return above + below;
}

double tick_label_depth(std::span<const TickLabelBox> labels, const PlotAxis& axis) {
    if (tick_labels_level(axis))
        return level_tick_label_depth(labels);
    const Rotation r = label_rotation(axis);
    double depth = 0;
    for (const TickLabelBox& label : labels)
        depth = std::fmax(depth, across(r, label, axis.horizontal()));
    return depth;
}

double tick_label_half_span(std::span<const TickLabelBox> labels, const PlotAxis& axis) {
    const Rotation r = label_rotation(axis);
    const LabelFrame f = label_frame(axis);
    double span = 0;
    for (const TickLabelBox& label : labels)
        span = std::fmax(span,
                         along(r, label, axis.horizontal()) * 0.5 + std::abs(label_centre(f, label, 0.0).x));
    return span;
}

double tick_label_end_overhang(std::span<const TickLabelBox> labels, const PlotAxis& axis,
                               std::string_view default_unit, double layout_dpi, double length, int side) {
    const bool horizontal = axis.horizontal();
    double offset = 0;
    if (const List shift = get_list_attr(axis.options, "tick_offset"); shift.size() == 2) {
        const Value& item = shift[horizontal ? 0 : 1];
        offset = length_to_mm(item, default_unit, layout_dpi).value_or(0);
    }
    const Rotation r = label_rotation(axis);
    const LabelFrame frame = label_frame(axis);
    const double t_lo = scale_transform(axis.scale, axis.domain_lo, axis.constant);
    const double t_hi = scale_transform(axis.scale, axis.domain_hi, axis.constant);
    double need = 1;
    for (const TickLabelBox& label : labels) {
        double f = (scale_transform(axis.scale, label.value, axis.constant) - t_lo) / (t_hi - t_lo);
        // Positions run from the left end of a horizontal axis and from the top end of a vertical one.
        if (horizontal == axis.reverse)
            f = 1 - f;
        const double pos = offset + f * length + label_centre(frame, label, 0.0).x;
        const double half = along(r, label, horizontal) * 0.5;
        const double end = side < 2 ? half - pos : half + pos - length;
        need = std::fmax(need, end + 1);
    }
    return need;
}

bool tick_labels_overlap(std::span<const TickLabelBox> labels, const PlotAxis& axis, double length) {
    const LabelFrame f = label_frame(axis);
    const bool from_far_end = !axis.horizontal() != axis.reverse;
    auto position = [&](double v) {
        return scale_value_to_range(axis.scale, v, axis.domain_lo, axis.domain_hi, from_far_end ? length : 0,
                                    from_far_end ? 0 : length, axis.constant);
    };
    for (std::size_t i = 1; i < labels.size(); ++i)
        if (labels_crowd(f, labels[i - 1], position(labels[i - 1].value), labels[i],
                         position(labels[i].value)))
            return true;
    return false;
}

bool tick_label_pair_overlaps(const TickLabelBox& a, double a_position, const TickLabelBox& b,
                              double b_position, const PlotAxis& axis) {
    return labels_crowd(label_frame(axis), a, a_position, b, b_position);
}

bool axis_asks_extended_layout(const PlotAxis& axis) {
    if (axis.scale == ScaleKind::Symlog || axis.reverse)
        return true;
    for (const char* key :
         {"breaks", "minor_auto", "tick_text", "tick_rotation", "tick_offset", "tick_font_size", "tick_color",
          "tick_font_family", "tick_font_weight", "tick_font_style"})
        if (find_attr(axis.options, key) != nullptr)
            return true;
    return false;
}

bool layer_asks_extended_layout(std::string_view kind, const ArgMap& layer_args, bool hatched) {
    if (kind == "boxplot" || kind == "violin" || kind == "hist" || kind == "ecdf" || hatched)
        return true;
    for (const char* key :
         {"fill", "stroke", "line_style", "marker_sizes", "marker_fills", "point_opacities"})
        if (find_attr(layer_args, key) != nullptr)
            return true;
    return false;
}

} // namespace quivane::core
