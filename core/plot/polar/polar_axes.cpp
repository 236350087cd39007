/*
 * Draws the axes of a polar plot into a PolarPass: scene nodes go to its grid and children lists,
 * and label boxes to its decorations list. prepare_polar_axis_styles fills the fonts, colours and
 * widths the drawing functions read back, so it has to run before them. The radial and angular
 * functions turn data values into page points through the pass's ProjectionRecord and record the
 * box of each label they draw. The frame function reads those boxes to set the titles beyond them,
 * so it belongs after both axes. A radar plot branches off to its own rings, spokes and exponents.
 * A failing step returns its error at once, and whatever was already added stays in the pass.
 */
#include "core/plot/polar/polar_axes.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/object_registration.hpp"
#include "core/model/scene_node.hpp"
#include "core/plot/builder/plot_nodes.hpp"
#include "core/plot/builder/plot_records.hpp"
#include "core/plot/decorations/tick_format.hpp"
#include "core/plot/decorations/tick_label_extents.hpp"
#include "core/plot/decorations/tick_label_text.hpp"
#include "core/plot/labels/tick_labels.hpp"
#include "core/plot/layers/layer_statistics.hpp"
#include "core/plot/layers/plot_options.hpp"
#include "core/plot/polar/polar_layers.hpp"
#include "core/plot/polar/polar_recipes.hpp"
#include "core/plot/polar/polar_sampling.hpp"
#include "core/plot/polar/radar.hpp"
#include "core/plot/scales/tick_values.hpp"
#include "core/scene/stroke_style.hpp"
#include "core/util/number_text.hpp"
#include "core/util/units.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

using json = nlohmann::json;

namespace {

// The last fallback for the base font size, used when the plot style has no font_size.
constexpr double kDefaultFontSize = 8.0 * util::kMmPerPt;

// The sine is subtracted because page y grows downwards while page angles turn counterclockwise:
// rho 10 at a quarter turn gives the point 10 above the centre.
Point at(const ProjectionRecord& record, double rho, double phi) {
    return {record.center.x + rho * std::cos(phi), record.center.y - rho * std::sin(phi)};
}

// Page angle of data angle t.
double page_angle(const ProjectionRecord& record, double t) {
    // The share of the period becomes radians, then the direction's sign and the zero angle are
    // applied. With period 360, direction -1 and theta_zero pi/2, t = 90 gives -pi/2 + pi/2 = 0,
    // which points right.
    return t / record.period() * 2.0 * std::numbers::pi * record.direction + record.theta_zero;
}

Value number_range(double lo, double hi) {
    return Value::list({Value::number(lo), Value::number(hi)});
}

Point length_pair(const Interpreter& interp, const ArgMap& options, std::string_view key) {
    return read_length_pair_arg(options, key, {0, 0}, interp.default_unit, interp.layout_dpi);
}

// JSON has no number for NaN or infinity, so a rotation that is not finite is stored as null.
json rotation_json(const ArgMap& options) {
    const double rotation = style_angle_degrees(options, "tick_rotation", 0);
    return std::isfinite(rotation) ? json(rotation) : json(nullptr);
}

// The tick-label style of one axis: the plot style with the axis text colour and the axis's font options,
// through the "tick-label" cascade, with the axis's tick font options over it.
Result<ArgMap> axis_tick_label_style(PolarPass& pass, const ArgMap& options, std::string_view name) {
    // Works on a copy, so one axis's colour and font options do not leak into the plot style the
    // other axis starts from.
    ArgMap parent = pass.style;
    parent.insert_or_assign("color", axis_text_color(options, pass.style));
    for (const auto& [key, value] : options)
        if (key.size() > 4 && key.starts_with("font_"))
            parent.insert_or_assign(key, value);
    // The cascade runs on the merged parent, and the axis options are applied once more to its
    // result, so the axis's own tick font options have the last word.
    QV_TRY_ASSIGN(ArgMap cascaded,
                  resolve_plot_part_style(pass.interp, pass.args, parent, "tick-label", name, {}));
    return tick_label_style(std::move(cascaded), options);
}

// The index is the tick's place in the major tick list, counting ticks whose label is later left
// out. With ticks 0, 1, 2 and texts a, b, c, the tick at 1 is labelled b even when the one at 0
// shows nothing. Ticks past the end of tick_text get a formatted number.
Result<json> tick_label_node(PolarPass& pass, const ArgMap& options, const ArgMap& style, double font,
                             std::size_t index, double value, double lo, double hi) {
    const List texts = get_list_attr(options, "tick_text");
    if (index < texts.size())
        return build_located_label(pass.interp, texts[index], style, pass.material, options, font,
                                   "tick_text");
    return format_tick_label(pass.interp, options, style, pass.material, value, lo, hi, font);
}

// The angles are in radians measured along the data axis, before direction and zero angle. The
// node carries both the sampled points and a recipe built from the same radius and angles, so the
// two must be changed together.
json grid_ring(PolarPass& pass, double rho, double a0, double a1, bool closed) {
    const std::vector<Point> points = polar_arc_points(pass.record, rho, a0, a1, kPolarTolerance);
    json node = make_polygon_path_node(points, closed, "none", pass.grid_color, pass.width, pass.height,
                                       pass.grid_width);
    node["geometryRecipe"] = polar_ring_recipe(pass.record_json, closed, rho, a0, a1);
    return node;
}

} // namespace

// An axis option beats the plot style even when the style's key is the more specific one: an axis
// `color` wins over the style's `line_color`.
std::string polar_axis_line_color(const PolarPass& pass, const ArgMap& options) {
    // As on cartesian axes: the axis's `line_color`, else its `color`, else the plot style's.
    for (const auto& [map, key] : {std::pair{&options, "line_color"}, std::pair{&options, "color"},
                                   std::pair{&pass.style, "line_color"}, std::pair{&pass.style, "color"}})
        if (find_attr(*map, key) != nullptr)
            return get_text_attr(*map, key, "");
    return "#222222";
}

// The fallback width is read from the pass, so prepare_polar_axis_styles must have set it.
double polar_axis_line_width(const PolarPass& pass, const ArgMap& options) {
    return style_length_or(pass.interp, options, "line_width", pass.line_width);
}

nlohmann::json polar_axis_line_stroke(const PolarPass& pass, const ArgMap& options) {
    // The colour is written after the stroke is built, so the axis's precedence rule decides it
    // whatever the stroke builder put there.
    json stroke =
        build_stroke_style(options, true, pass.interp.layout_dpi, polar_axis_line_width(pass, options));
    stroke["color"] = polar_axis_line_color(pass, options);
    return stroke;
}

// The node's stroke style is built from the same colour and width helpers as its plain line
// attributes, which keeps the two in agreement.
nlohmann::json polar_axis_segment(const PolarPass& pass, const ArgMap& options, Point from, Point to) {
    json node = make_line_segment_node(from, to, polar_axis_line_color(pass, options), pass.width,
                                       pass.height, polar_axis_line_width(pass, options));
    node["strokeStyle"] = polar_axis_line_stroke(pass, options);
    return node;
}

namespace {

// How far the radial tick marks reach from the spine towards `side` (a unit vector across the spine).
double radial_tick_reach(const Interpreter& interp, const ArgMap& options, double phi, Point side) {
    // This is the direction of positive tick offsets, the same vector draw_radial_axis uses for
    // its marks. At phi = 0 it points down the page while labels go above, so an outward 1.2 mm
    // tick reaches 0 towards them; an "inout" one reaches 0.6.
    const Point across{std::sin(phi), std::cos(phi)};
    const auto [s0, s1] = tick_mark_extent(interp, options, false);
    const bool towards = side.x * across.x + side.y * across.y > 0;
    return std::max(0.0, towards ? s1 : -s0);
}

// The farthest and nearest distance of a decoration box from a point.
std::pair<double, double> box_distances(const json& box, Point centre) {
    const double left = json_number_field(box, "left", 0), right = json_number_field(box, "right", 0);
    const double top = json_number_field(box, "top", 0), bottom = json_number_field(box, "bottom", 0);
    // The farthest point of a box is a corner, so the larger gap is taken on each axis separately.
    const double fx = std::max(std::fabs(left - centre.x), std::fabs(right - centre.x));
    const double fy = std::max(std::fabs(top - centre.y), std::fabs(bottom - centre.y));
    // An axis contributes nothing when the centre lies within the box's span on it. For a centre
    // at the origin and a box from 3 to 5 across and -2 to 2 down, the nearest distance is
    // hypot(3, 0) = 3 and the farthest hypot(5, 2), about 5.39.
    const double nx = std::max({left - centre.x, 0.0, centre.x - right});
    const double ny = std::max({top - centre.y, 0.0, centre.y - bottom});
    return {std::hypot(fx, fy), std::hypot(nx, ny)};
}

// Both tests are strict, so a box that just touches the circle, or lies wholly on one side of it,
// does not count as crossing.
bool label_crosses_circle(const json& box, Point centre, double radius) {
    const auto [far, near] = box_distances(box, centre);
    return near < radius && far > radius;
}

// Moves a label inwards along the ray at `phi` until its box lies 0.5 mm inside the rim.
void keep_label_inside_rim(json& label, const ProjectionRecord& record, double phi) {
    const double limit = record.outer_radius - 0.5;
    // The farthest corner is usually off the ray, so one shift by the excess falls a little short
    // and the step is repeated. With limit 19.5 and a corner at (20, 3) for phi = 0, the excess
    // 0.724 moves the corner to x = 19.276, leaving about 0.008 for the next pass. Four passes
    // bound the work, and a NaN excess also ends the loop.
    for (int pass = 0; pass < 4; ++pass) {
        const double excess = box_distances(named_box_bounds(label, ""), record.center).first - limit;
        if (!(excess > 1e-6))
            return;
        // The shift runs against the ray, whose page direction is (cos, -sin), hence the minus for
        // x and the plus for y.
        label["x"] = json_number_field(label, "x", 0) - excess * std::cos(phi);
        label["y"] = json_number_field(label, "y", 0) + excess * std::sin(phi);
    }
}

} // namespace

Status add_label_halo(PolarPass& pass, const json& bounds) {
    const double left = json_number_field(bounds, "left", 0) - 0.4;
    const double top = json_number_field(bounds, "top", 0) - 0.4;
    const double right = json_number_field(bounds, "right", 0) + 0.4;
    const double bottom = json_number_field(bounds, "bottom", 0) + 0.4;
    // The test uses the enlarged box, so a label whose margin alone touches data still gets its
    // halo. Without data there, the area style is not resolved at all.
    if (!polar_data_meets_box(pass, {left, top, right, bottom}, false))
        return ok_status();
    QV_TRY_ASSIGN(ArgMap area,
                  resolve_plot_part_style(pass.interp, pass.args, pass.style, "area", std::nullopt, {}));
    const Value* background = find_attr(area, "background");
    const Point corners[] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    json halo =
        make_polygon_path_node(corners, true, background ? value_to_json(*background) : json("#ffffff"),
                               "none", pass.width, pass.height, 0.0);
    halo["opacity"] = 0.8;
    // Children are in drawing order, so the caller must add the label itself after this call or
    // the halo would cover it.
    pass.children.push_back(std::move(halo));
    return ok_status();
}

// Takes one of the two normals and flips it if it points down, or points left when the ray is
// vertical. At phi = 0 it gives (0, -1), above the ray; at a quarter turn the first normal is (-1,
// 0) and is flipped to (1, 0). The 1e-12 band keeps the rounding error of the cosine from deciding
// the side of a vertical ray.
Point label_side_of_ray(double phi) {
    const Point along{std::cos(phi), -std::sin(phi)};
    Point side{along.y, -along.x};
    if (side.y > 1e-12 || (std::fabs(side.y) <= 1e-12 && side.x < 0))
        side = {-side.x, -side.y};
    return side;
}

void place_label_beside_ray(json& label, Point p, Point side, double gap, Point offset) {
    // This first placement serves to measure the box with its rotation applied, so the label's
    // rotation must be set before the call.
    place_node_at_anchor(label, p.x, p.y, 0.5, 0.5);
    const json box = named_box_bounds(label, "");
    const double half_width = (json_number_field(box, "right", 0) - json_number_field(box, "left", 0)) / 2;
    const double half_height = (json_number_field(box, "bottom", 0) - json_number_field(box, "top", 0)) / 2;
    // The two products add up to how far the box reaches back towards the ray. For side (0, -1),
    // gap 1.2 and a box 3 high, the centre goes 1.2 + 1.5 = 2.7 above the ray.
    const double distance = gap + std::fabs(side.x) * half_width + std::fabs(side.y) * half_height;
    place_node_at_anchor(label, p.x + side.x * distance + offset.x, p.y + side.y * distance + offset.y, 0.5,
                         0.5);
}

// Boxes that share just an edge do not overlap: spans 0 to 4 and 4 to 8 fail the test 4 > 4.
bool decoration_boxes_overlap(const json& a, const json& b) {
    auto number = [](const json& entry, const char* key) { return json_number_field(entry, key, 0); };
    return number(a, "left") < number(b, "right") && number(a, "right") > number(b, "left") &&
           number(a, "top") < number(b, "bottom") && number(a, "bottom") > number(b, "top");
}

Status prepare_polar_axis_styles(PolarPass& pass) {
    Interpreter& interp = pass.interp;
    const double base = style_length_or(interp, pass.style, "font_size", kDefaultFontSize);
    // Tick and axis label sizes fall back to the common base size, which must therefore be read
    // first.
    pass.tick_font = style_length_or(interp, pass.style, "tick_font_size", base);
    pass.label_font = style_length_or(interp, pass.style, "label_font_size", base);
    QV_TRY_ASSIGN(ArgMap r_style, axis_tick_label_style(pass, pass.r_options, "r"));
    pass.r_tick_style = std::move(r_style);
    QV_TRY_ASSIGN(ArgMap theta_style, axis_tick_label_style(pass, pass.theta_options, "theta"));
    pass.theta_tick_style = std::move(theta_style);
    // The axis's own tick_font_size comes first, then the font size its cascaded style ended up
    // with, then the plot's tick font. The cascaded style has to be stored in the pass before this
    // line reads it.
    pass.r_tick_font =
        style_length_or(interp, pass.r_options, "tick_font_size",
                        style_length_or(interp, pass.r_tick_style, "font_size", pass.tick_font));
    pass.theta_tick_font =
        style_length_or(interp, pass.theta_options, "tick_font_size",
                        style_length_or(interp, pass.theta_tick_style, "font_size", pass.tick_font));
    pass.grid_color = get_text_attr(pass.style, "grid_color", "#dddddd");
    pass.grid_width = style_length_or(interp, pass.style, "grid_line_width", 0.3 * util::kMmPerPt);
    pass.line_color = get_text_attr(pass.style, "line_color", get_text_attr(pass.style, "color", "#222222"));
    pass.line_width = style_length_or(interp, pass.style, "line_width", 0.6 * util::kMmPerPt);
    return ok_status();
}

// The position of a tick in the returned list is what pairs it with its tick_text entry, so texts
// match the automatic ticks left after filtering, not those the axis first produced.
std::vector<double> radial_major_ticks(const PlotAxis& axis, const ArgMap& r_options, double lo, double hi) {
    std::vector<double> majors = axis_major_ticks(axis);
    // The nice steps are found with a small tolerance at the range ends, so an automatic tick may land a
    // hair beyond an end that is no round number (0.999999999999 gives a tick at 1): the automatic ticks
    // are those inside the range. Explicit ticks are kept as given, for the check to refuse.
    if (find_attr(r_options, "ticks") == nullptr)
        std::erase_if(majors, [&](double v) { return !(v >= lo && v <= hi); });
    return majors;
}

// Both ends of the range are accepted. The caller returns the error straight away, so one bad tick
// stops the whole axis.
Status check_radial_tick(const Interpreter& interp, Loc loc, double v, double lo, double hi) {
    if (v < lo || v > hi)
        return runtime_error(interp, "E_PLOT", "径向刻度须位于范围内", loc);
    return ok_status();
}

// Major and minor marks read separate length options, with defaults 1.2 and 0.6 mm, so changing
// tick_length leaves minor marks alone. A default minor "inout" mark spans (-0.3, 0.3). An unknown
// direction is treated as "out".
std::pair<double, double> tick_mark_extent(const Interpreter& interp, const ArgMap& options, bool minor) {
    const double length = minor ? style_length_or(interp, options, "minor_tick_length", 0.6)
                                : style_length_or(interp, options, "tick_length", 1.2);
    const std::string direction = get_text_attr(options, "tick_direction", "out");
    if (direction == "inout")
        return {-length / 2, length / 2};
    if (direction == "in")
        return {-length, 0.0};
    return {0.0, length};
}

// In one pass over the major ticks it adds rings and labels, then the spine, then the tick marks.
// A radar plot takes just the tick check and the rings from here.
Status draw_radial_axis(PolarPass& pass) {
    Interpreter& interp = pass.interp;
    const ProjectionRecord& record = pass.record;
    const bool radar = record.radar();
    const double lo = record.radial_lo, hi = record.radial_hi;
    const double a0 = record.theta_start / record.period() * 2 * std::numbers::pi;
    const double a1 = record.theta_end / record.period() * 2 * std::numbers::pi;
    ArgMap options = pass.r_options;
    // The projection's range replaces one given in the options, so the ticks are found over the
    // same domain that maps them to the page.
    options.insert_or_assign("range", number_range(lo, hi));
    QV_TRY_ASSIGN(PlotAxis axis, build_axis(interp.current_file, std::move(options), "r", 0.0, "left", {},
                                            pass.material.loc));
    const std::vector<double> majors = radial_major_ticks(axis, pass.r_options, lo, hi);
    const std::string grid = get_text_attr(pass.r_options, "grid", "none");
    const double phi_r = record.r_label_angle * record.direction + record.theta_zero;
    const Point offset = length_pair(interp, pass.r_options, "tick_offset");
    const Point side = label_side_of_ray(phi_r);
    // Labels stand beside the spine, beyond the tick marks on their side.
    const double label_gap = 1.2 + radial_tick_reach(interp, pass.r_options, phi_r, side);
    json last_label; // the bounds of the last label drawn
    for (std::size_t m = 0; m < majors.size(); ++m) {
        const double v = majors[m];
        QV_TRY(check_radial_tick(interp, pass.material.loc, v, lo, hi));
        // The tests below use this page radius, not the value, so the tick treated as being at the
        // centre is whichever one lands there, not necessarily the one at 0.
        const double rho = radial_to_page_radius(record, v);
        // The ring is added before the checks that can skip a label, so a tick whose label is
        // dropped keeps its ring.
        if (grid != "none")
            pass.grid.push_back(radar ? radar_grid_ring(pass, v, rho) : grid_ring(pass, rho, a0, a1, false));
        if (radar || !get_bool_attr(pass.r_options, "tick_labels", true))
            continue;
        // The tick at the centre is where every spoke starts: its label would sit over the data there and
        // name no ring.
        if (!(rho > 1e-9))
            continue;
        QV_TRY_ASSIGN(json label, tick_label_node(pass, pass.r_options, pass.r_tick_style, pass.r_tick_font,
                                                  m, v, lo, hi));
        // Must come before the placement, which measures the turned box.
        label["rotation"] = rotation_json(pass.r_options);
        place_label_beside_ray(label, at(record, rho, phi_r), side, label_gap, offset);
        // Inside the rim (and outside the inner circle): a label that would cross either moves along the
        // spine until it clears it; one that then meets its neighbour is left out.
        keep_label_inside_rim(label, record, phi_r);
        // Taken after the label has been pulled inside the rim, so the crossing, overlap and halo
        // checks see its final position.
        json bounds = named_box_bounds(label, "r.tick:" + util::format_number(v));
        if (label_crosses_circle(bounds, record.center, record.inner_radius) && record.inner_radius > 0)
            continue;
        if (!last_label.is_null() && decoration_boxes_overlap(bounds, last_label))
            continue;
        // Updated for drawn labels alone: if the second label overlaps the first and is dropped,
        // the third is compared with the first.
        last_label = bounds;
        QV_TRY(add_label_halo(pass, bounds));
        pass.decorations.push_back(std::move(bounds));
        pass.children.push_back(std::move(label));
    }
    if (radar)
        return ok_status();

    // The radial axis's line options draw its spine and tick marks.
    if (get_bool_attr(pass.r_options, "spine", true))
        pass.children.push_back(polar_axis_segment(pass, pass.r_options,
                                                   at(record, record.inner_radius, phi_r),
                                                   at(record, record.outer_radius, phi_r)));
    // The majors are handed over so that the minor ticks are found relative to the filtered list.
    const std::vector<double> minors = axis_minor_ticks(axis, majors);
    const Point across{std::sin(phi_r), std::cos(phi_r)};
    // Marks are drawn for the majors and then the minors, including majors without a label. Hiding
    // the labels or the spine does not hide them.
    for (const bool minor : {false, true}) {
        const auto [s0, s1] = tick_mark_extent(interp, pass.r_options, minor);
        for (const double v : minor ? minors : majors) {
            const double rho = radial_to_page_radius(record, v);
            const Point base = at(record, rho, phi_r);
            pass.children.push_back(polar_axis_segment(pass, pass.r_options,
                                                       {base.x + s0 * across.x, base.y + s0 * across.y},
                                                       {base.x + s1 * across.x, base.y + s1 * across.y}));
            // Minor rings need grid "both", while major rings appear for every value other than
            // "none". Half opacity keeps them behind the major ones in weight.
            if (minor && grid == "both") {
                json ring = grid_ring(pass, rho, a0, a1, false);
                ring["opacity"] = 0.5;
                pass.grid.push_back(std::move(ring));
            }
        }
    }
    return ok_status();
}

Status draw_angular_axis(PolarPass& pass) {
    Interpreter& interp = pass.interp;
    const ProjectionRecord& record = pass.record;
    const Loc loc = pass.material.loc;
    const double t0 = record.theta_start, t1 = record.theta_end, period = record.period();
    // The tolerance absorbs rounding in the two ends, so a span that misses the period by less
    // than 1e-8 still counts as a full turn.
    const bool full_turn = std::fabs(t1 - t0 - period) < 1e-8;
    if (record.radar())
        return draw_radar_spokes(pass);
    // Explicit ticks win. A full turn gets eight equal steps, which for period 360 from 0 are 0,
    // 45 and so on to 315; the end is left out because it falls on the start. A partial span gets
    // round values instead.
    std::vector<double> ticks;
    if (find_attr(pass.theta_options, "ticks") != nullptr)
        ticks = get_number_list_attr(pass.theta_options, "ticks");
    else if (full_turn)
        for (int k = 0; k < 8; ++k)
            ticks.push_back(t0 + k * period / 8);
    else
        ticks = nice_linear_ticks(6, t0, t1);

    const std::string grid = get_text_attr(pass.theta_options, "grid", "none");
    // The radial value that lies on the rim: the upper end of the range, or the lower one when the
    // axis is reversed.
    const double edge = record.radial_reverse ? record.radial_lo : record.radial_hi;
    const auto [s0, s1] = tick_mark_extent(interp, pass.theta_options, false);
    const Point offset = length_pair(interp, pass.theta_options, "tick_offset");
    const bool labels = get_bool_attr(pass.theta_options, "tick_labels", true);
    const List texts = get_list_attr(pass.theta_options, "tick_text");
    const bool degrees = record.angle_unit == "deg";
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const double t = ticks[i];
        if (t < t0 || t > t1)
            return runtime_error(interp, "E_PLOT", "角刻度须位于角范围内", loc);
        const Point end = polar_point_from_projection(record, t, edge);
        if (grid != "none")
            pass.grid.push_back(make_line_segment_node(record.center, end, pass.grid_color, pass.width,
                                                       pass.height, pass.grid_width));
        const double phi = page_angle(record, t);
        // Offsets are added to the rim's radius, so a negative one draws the mark inside the rim.
        pass.children.push_back(polar_axis_segment(pass, pass.theta_options,
                                                   at(record, record.outer_radius + s0, phi),
                                                   at(record, record.outer_radius + s1, phi)));
        // The end of a full turn is its start: it gets no second label.
        if (!labels || (std::fabs(t1 - t0 - period) <= 1e-8 && std::fabs(t - t1) <= 1e-8))
            continue;
        // The degree sign goes on formatted numbers alone; a text given in tick_text is used as it
        // stands.
        const Value text =
            i < texts.size() ? texts[i]
                             : Value::text(format_tick_number(pass.theta_options, t) + (degrees ? "°" : ""));
        QV_TRY_ASSIGN(json label, build_located_label(interp, text, pass.theta_tick_style, pass.material,
                                                      pass.theta_options, pass.theta_tick_font, "tick_text"));
        // The tick's end lies on the rim, so dividing by the outer radius gives a unit vector. It
        // comes from page points and already has y pointing down.
        const Point u{(end.x - record.center.x) / record.outer_radius,
                      (end.y - record.center.y) / record.outer_radius};
        const double w = json_number_field(label, "width", 0), h = json_number_field(label, "height", 0);
        // The label's centre is pushed out by the tick, a 1.2 mm space and half the label's size
        // along the ray. With a default outward tick and a label 6 by 3 mm, that is 1.2 + 1.2 + 3
        // = 5.4 at the right of the plot and 2.4 + 1.5 = 3.9 at the top.
        const double gap = std::max(s1, 0.0) + 1.2 + std::fabs(u.x) * w * 0.5 + std::fabs(u.y) * h * 0.5;
        label["rotation"] = rotation_json(pass.theta_options);
        place_node_at_anchor(label, end.x + u.x * gap + offset.x, end.y + u.y * gap + offset.y, 0.5, 0.5);
        pass.decorations.push_back(named_box_bounds(label, "theta:" + util::format_number(t) + ".label"));
        pass.children.push_back(std::move(label));
    }

    // This axis is built for its minor ticks; the major ones were chosen above and are passed in
    // with it.
    ArgMap options = pass.theta_options;
    options.insert_or_assign("range", number_range(t0, t1));
    QV_TRY_ASSIGN(PlotAxis axis,
                  build_axis(interp.current_file, std::move(options), "theta", 0.0, "bottom", {}, loc));
    const auto [m0, m1] = tick_mark_extent(interp, pass.theta_options, true);
    for (const double t : axis_minor_ticks(axis, ticks)) {
        const double phi = page_angle(record, t);
        pass.children.push_back(polar_axis_segment(pass, pass.theta_options,
                                                   at(record, record.outer_radius + m0, phi),
                                                   at(record, record.outer_radius + m1, phi)));
        if (grid == "both") {
            json spoke = make_line_segment_node(at(record, record.inner_radius, phi),
                                                at(record, record.outer_radius, phi), pass.grid_color,
                                                pass.width, pass.height, pass.grid_width);
            spoke["opacity"] = 0.5;
            pass.grid.push_back(std::move(spoke));
        }
    }
    return ok_status();
}

// Reads the boxes in pass.decorations, so the axis labels must be there already. The theta title
// is placed before the r title, and its box then counts for the r title of a radar plot.
Status draw_polar_frame_and_titles(PolarPass& pass) {
    Interpreter& interp = pass.interp;
    const ProjectionRecord& record = pass.record;
    if (get_bool_attr(pass.theta_options, "spine", true)) {
        json spine = new_scene_node("path", pass.width, pass.height);
        spine["d"] = polar_region_path_data(record);
        spine["geometryRecipe"] = polar_boundary_recipe(pass.record_json);
        spine["fill"] = "none";
        // The rim (the region's boundary) is the angular axis's line: its line options draw it, with
        // round corners unless it names a join.
        json stroke = polar_axis_line_stroke(pass, pass.theta_options);
        if (find_attr(pass.theta_options, "line_join") == nullptr)
            stroke["join"] = "round";
        spine["strokeStyle"] = std::move(stroke);
        pass.children.push_back(std::move(spine));
    }

    for (const auto& [name, options] :
         {std::pair<std::string_view, const ArgMap*>{"theta", &pass.theta_options}, {"r", &pass.r_options}}) {
        const Value* label_value = find_attr(*options, "label");
        if (label_value == nullptr)
            continue;
        ArgMap parent = pass.style;
        parent.insert_or_assign("color", axis_text_color(*options, pass.style));
        // The label size is put in the parent style, so the "axis-label" cascade can still
        // override it; the size is read back from the result below.
        parent.insert_or_assign("font_size", new_mm_length(pass.label_font));
        QV_TRY_ASSIGN(ArgMap style,
                      resolve_plot_part_style(interp, pass.args, parent, "axis-label", name, {}));
        const double size = style_length_or(interp, style, "font_size", pass.label_font);
        QV_TRY_ASSIGN(json label, build_located_label(interp, *label_value, style, pass.material, *options,
                                                      size, "label"));
        const Point offset = length_pair(interp, *options, "label_offset");
        const double h = json_number_field(label, "height", 0);
        const double cx = record.center.x, cy = record.center.y, ro = record.outer_radius;
        // Starts from the rim's own extent and grows to take in the boxes recorded so far. With
        // the centre at y 50, radius 30 and a lowest label ending at 85, a theta title 4 mm high
        // is centred at 85 + 1.2 + 2 = 88.2.
        double left = cx - ro, bottom = cy + ro;
        for (const json& entry : pass.decorations) {
            left = std::min(left, json_number_field(entry, "left", cx - ro));
            bottom = std::max(bottom, json_number_field(entry, "bottom", cy + ro));
        }
        if (name == "theta") {
            label["rotation"] = 0.0;
            place_node_at_anchor(label, cx + offset.x, bottom + 1.2 + h / 2 + offset.y, 0.5, 0.5);
        } else if (record.radar()) {
            // Turned a quarter, the title's height runs across the page, so half of it is what
            // separates the title from the leftmost box.
            label["rotation"] = -90.0;
            place_node_at_anchor(label, left - 1.2 - h / 2 + offset.x, cy + offset.y, 0.5, 0.5);
        } else {
            // Beside the radial spine it names, along it (upright), on the side away from its tick labels.
            const double phi = record.r_label_angle * record.direction + record.theta_zero;
            // Page rotation turns clockwise, the opposite of phi, hence the minus. For phi at 120
            // degrees, -120 is wrapped to 240 and then reduced by 180 to 60: the same line, with
            // the text reading left to right.
            double degrees = -phi * 180.0 / std::numbers::pi;
            degrees -= 360.0 * std::floor((degrees + 90.0) / 360.0); // upright: within [-90, 270)
            if (degrees > 90.0)
                degrees -= 180.0;
            label["rotation"] = degrees;
            const Point side = label_side_of_ray(phi);
            const Point away{-side.x, -side.y};
            // The label's upright box, turned, is what the overlap check sees: keep all of it off the spine.
            const double turn = degrees * std::numbers::pi / 180.0, w = json_number_field(label, "width", 0);
            // Half the width and height of the upright box around the turned title. At -90 degrees
            // a 10 by 3 mm title has half_x 1.5 and half_y 5, so beside a vertical spine it stands
            // off by 1.5 plus the spacing and any tick marks on that side.
            const double half_x = (std::fabs(w * std::cos(turn)) + std::fabs(h * std::sin(turn))) / 2;
            const double half_y = (std::fabs(w * std::sin(turn)) + std::fabs(h * std::cos(turn))) / 2;
            const double gap = 1.2 + radial_tick_reach(interp, pass.r_options, phi, away) +
                               half_x * std::fabs(away.x) + half_y * std::fabs(away.y);
            const Point middle = at(record, (record.inner_radius + record.outer_radius) / 2, phi);
            place_node_at_anchor(label, middle.x + away.x * gap + offset.x,
                                 middle.y + away.y * gap + offset.y, 0.5, 0.5);
        }
        pass.decorations.push_back(named_box_bounds(label, std::string(name) + ".label"));
        pass.children.push_back(std::move(label));
    }

    // Radar plots show one exponent per category at its spoke end.
    if (record.radar())
        return draw_radar_exponents(pass);
    // Under "offset" notation the tick labels share one power of ten, shown once as a multiplier;
    // exponent 0 would be a factor of 1 and gets no label.
    if (get_text_attr(pass.r_options, "notation", "plain") == "offset") {
        const std::int32_t e = axis_offset_exponent(pass.r_options, record.radial_lo, record.radial_hi);
        if (e != 0) {
            QV_TRY_ASSIGN(json label, build_offset_multiplier_label(interp, e, pass.style, pass.material,
                                                                    pass.tick_font));
            const Point offset = length_pair(interp, pass.r_options, "exponent_offset");
            // Set at the right edge of the plot area, 3 mm above its top, before the user's offset
            // is added.
            place_node_at_anchor(label, pass.area.x + pass.area.width + offset.x, pass.area.y - 3 + offset.y,
                                 0.5, 1.0);
            pass.decorations.push_back(named_box_bounds(label, "r.exponent"));
            pass.children.push_back(std::move(label));
        }
    }
    return ok_status();
}

} // namespace quivane::core
