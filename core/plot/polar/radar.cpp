#include "core/plot/polar/radar.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/engine/object_registration.hpp"
#include "core/model/scene_node.hpp"
#include "core/plot/builder/plot_nodes.hpp"
#include "core/plot/builder/plot_records.hpp"
#include "core/plot/decorations/tick_label_text.hpp"
#include "core/plot/labels/tick_labels.hpp"
#include "core/plot/layers/grid_operations.hpp"
#include "core/plot/layers/layer_call_check.hpp"
#include "core/plot/layers/plot_options.hpp"
#include "core/plot/polar/polar_axes.hpp"
#include "core/plot/polar/polar_layers.hpp"
#include "core/plot/polar/polar_recipes.hpp"
#include "core/plot/polar/polar_sampling.hpp"
#include "core/plot/scales/tick_values.hpp"
#include "core/util/number_text.hpp"
#include "core/util/numeric.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/argument_location.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

using json = nlohmann::json;

namespace {

Point radar_length_pair(const Interpreter& interp, const ArgMap& options, std::string_view key) {
    return read_length_pair_arg(options, key, {0, 0}, interp.default_unit, interp.layout_dpi);
}

json radar_rotation_json(const ArgMap& options) {
    const double rotation = style_angle_degrees(options, "tick_rotation", 0);
    return std::isfinite(rotation) ? json(rotation) : json(nullptr);
}

// Page angle of spoke i.
double spoke_angle(const ProjectionRecord& record, std::size_t i) {
    return static_cast<double>(i) * 2.0 * std::numbers::pi / static_cast<double>(record.ranges.size()) *
               record.direction +
           record.theta_zero;
}

// The radial options of spoke i's labels. Without a `format` of its own (or scientific notation, which
// finds its own digits), a spoke's labels get as many fraction digits as its own values need to read as
// they are: a common tick step of 0.2 shows 1.4, 2.8, … on a spoke of the range [0, 7]. At most three
// digits more than the spoke's own step asks for, so that a range such as [0, 1/3] is not written out to
// sixteen digits.
ArgMap spoke_label_options(const ArgMap& options, std::span<const double> shown, double lo_i, double hi_i) {
    const std::string notation = get_text_attr(options, "notation", "plain");
    if (find_attr(options, "format") != nullptr || notation == "scientific" || shown.size() < 2)
        return options;
    const std::int32_t e = notation == "offset" ? axis_offset_exponent(options, lo_i, hi_i) : 0;
    std::vector<double> values;
    for (double v : shown)
        values.push_back(divide_by_power_of_ten(v, e));
    const double step = std::fabs(values[1] - values[0]);
    const double own = std::clamp(-std::floor(std::log10(step)), 0.0, 16.0); // NaN gives 0
    const int first = util::saturating_cast<int>(own);
    int digits = first;
    for (; digits < std::min(first + 3, 16); ++digits) {
        const double scale = std::pow(10.0, digits);
        bool exact = true;
        for (double v : values)
            exact = exact && std::fabs(v * scale - std::round(v * scale)) <=
                                 1e-6 * std::max(1.0, std::fabs(v * scale));
        if (exact)
            break;
    }
    ArgMap out = options;
    out.insert_or_assign("format", Value::text(",." + std::to_string(digits) + "f"));
    return out;
}

// The spoke that carries the radial labels of a range all spokes share: the one nearest to upright, where
// the labels stack without running into each other (the first of equals).
std::size_t labelled_spoke(const ProjectionRecord& record) {
    std::size_t best = 0;
    double best_score = -1;
    for (std::size_t i = 0; i < record.ranges.size(); ++i) {
        const double s = std::sin(spoke_angle(record, i));
        const double score = std::fabs(s) + (s > 0 ? 1e-9 : 0);
        if (score > best_score + 1e-12) {
            best = i;
            best_score = score;
        }
    }
    return best;
}

// Whether every spoke has the same range: then one spoke's labels speak for all.
bool shared_range(const ProjectionRecord& record) {
    for (const std::array<double, 2>& range : record.ranges)
        if (range != record.ranges.front())
            return false;
    return true;
}

// The label of category i beyond its spoke end `end`, placed; moved further out along the spoke, half a
// millimetre at a time, until it stands 1 mm clear of `beside` (the bounds of a radial label placed beyond
// the rim there) when there is one.
Result<json> category_label_node(PolarPass& pass, std::size_t i, Point end, const json& beside = json()) {
    const ProjectionRecord& record = pass.record;
    const List texts = get_list_attr(pass.args, "category_labels");
    const Value text = i < texts.size() ? texts[i] : Value::text(record.categories[i]);
    QV_TRY_ASSIGN(json label, build_located_label(pass.interp, text, pass.theta_tick_style, pass.material,
                                                  pass.theta_options, pass.theta_tick_font, "tick_text"));
    const Point u{(end.x - record.center.x) / record.outer_radius,
                  (end.y - record.center.y) / record.outer_radius};
    const double w = json_number_field(label, "width", 0);
    const double gap = std::fabs(u.x) * w * 0.5 + 3;
    const Point offset = radar_length_pair(pass.interp, pass.theta_options, "tick_offset");
    label["rotation"] = radar_rotation_json(pass.theta_options);
    place_node_at_anchor(label, end.x + u.x * gap + offset.x, end.y + u.y * gap + offset.y, 0.5, 0.5);
    if (beside.is_object()) {
        json clear = beside;
        for (const auto& [key, grow] :
             {std::pair{"left", -1.0}, {"top", -1.0}, {"right", 1.0}, {"bottom", 1.0}})
            clear[key] = json_number_field(clear, key, 0) + grow;
        for (int step = 1; step <= 40 && decoration_boxes_overlap(named_box_bounds(label, ""), clear); ++step)
            place_node_at_anchor(label, end.x + u.x * (gap + 0.5 * step) + offset.x,
                                 end.y + u.y * (gap + 0.5 * step) + offset.y, 0.5, 0.5);
    }
    return label;
}

Status draw_category_label(PolarPass& pass, std::size_t i, Point end, const json& beside) {
    QV_TRY_ASSIGN(json label, category_label_node(pass, i, end, beside));
    pass.decorations.push_back(named_box_bounds(label, pass.record.categories[i] + ".label"));
    pass.children.push_back(std::move(label));
    return ok_status();
}

// Whether a box meets a spoke other than spoke i (from the centre to its end).
bool box_meets_other_spoke(const ProjectionRecord& record, std::size_t i, const CoverBox& box) {
    for (std::size_t j = 0; j < record.ranges.size(); ++j) {
        if (j == i)
            continue;
        const Point spoke[] = {record.center, radar_point_from_projection(record, j, record.ranges[j][1])};
        if (outline_meets_box(spoke, false, false, box))
            return true;
    }
    return false;
}

// The radial labels along spoke i, beside the spoke (clear of it), each with its halo over data. A spoke
// of the shared range, or one whose labels are given as `tick_text`, is labelled at the common ticks
// except the one at its start; a spoke of its own range at round steps of that range, where those values
// fall. A label that would overlap one drawn before (on any spoke), cross the frame or cross another spoke
// near the centre is left out. `rim` receives the bounds of a label placed beyond the rim (its category's
// label then stands clear of it), else stays null.
Status draw_spoke_labels(PolarPass& pass, std::size_t i, std::span<const double> majors, bool shared,
                         std::vector<json>& drawn, json& rim) {
    const ProjectionRecord& record = pass.record;
    const double lo = record.radial_lo, hi = record.radial_hi;
    const auto [lo_i, hi_i] = record.ranges[i];
    const double phi = spoke_angle(record, i);
    const Point offset = radar_length_pair(pass.interp, pass.r_options, "tick_offset");
    const List texts = get_list_attr(pass.r_options, "tick_text");
    // (value, fraction of the spoke) of each label; a common tick keeps its index for its text.
    std::vector<std::pair<double, double>> marks;
    // Ticks the user listed are fractions of every spoke's range: each spoke is labelled at all of them,
    // and the one at the rim is moved outside the frame rather than left out.
    const bool asked = find_attr(pass.r_options, "ticks") != nullptr;
    if (shared || !texts.empty() || asked) {
        for (double v : majors)
            marks.emplace_back(lo_i + (hi_i - lo_i) * (v - lo) / (hi - lo), (v - lo) / (hi - lo));
    } else {
        const std::size_t rings = std::max<std::size_t>(majors.size(), 3) - 1;
        for (double v : radar_spoke_values(lo_i, hi_i, rings))
            marks.emplace_back(v, (v - lo_i) / (hi_i - lo_i));
    }
    std::vector<double> shown;
    for (const auto& [value, f] : marks)
        if (f != 0)
            shown.push_back(value);
    const ArgMap options = spoke_label_options(pass.r_options, shown, lo_i, hi_i);
    const Point side = label_side_of_ray(phi);
    for (std::size_t m = 0; m < marks.size(); ++m) {
        // Plain names, not a structured binding: the lambdas below capture them.
        const double value = marks[m].first, f = marks[m].second;
        if (f == 0)
            continue; // the tick at the centre
        json label;
        if (m < texts.size()) {
            QV_TRY_ASSIGN(label, build_located_label(pass.interp, texts[m], pass.r_tick_style, pass.material,
                                                     pass.r_options, pass.r_tick_font, "tick_text"));
        } else {
            QV_TRY_ASSIGN(label, format_tick_label(pass.interp, options, pass.r_tick_style, pass.material,
                                                   value, lo_i, hi_i, pass.r_tick_font));
        }
        const double h = json_number_field(label, "height", 0);
        label["rotation"] = radar_rotation_json(pass.r_options);
        const auto place = [&](json& node, double e) {
            place_label_beside_ray(node,
                                   {record.center.x + e * std::cos(phi), record.center.y - e * std::sin(phi)},
                                   side, 1.0, offset);
            json bounds =
                named_box_bounds(node, record.categories[i] + ".tick:" + util::format_number(value));
            const CoverBox box{json_number_field(bounds, "left", 0), json_number_field(bounds, "top", 0),
                               json_number_field(bounds, "right", 0), json_number_field(bounds, "bottom", 0)};
            return std::pair{std::move(bounds), box};
        };
        const json unplaced = label;
        json bounds;
        CoverBox box;
        std::tie(bounds, box) = place(label, std::max(f * record.outer_radius - 1.2 - h / 2, 0.0));
        // A label of the outer ring that the user asked for would cross the frame inside it: it moves
        // just outside the frame, beside the same spoke, rather than being left out; the category's label
        // moves out beyond it, so that the two do not read as one line.
        bool beyond_rim = false;
        if (asked && f >= 1 - 1e-9 && polar_rim_meets_box(record, box)) {
            beyond_rim = true;
            const double w = json_number_field(unplaced, "width", 0);
            // Beyond the rim by the label's half extent along the spoke, further while it still meets it.
            double e = f * record.outer_radius + 1.2 + std::fabs(std::cos(phi)) * w / 2 +
                       std::fabs(std::sin(phi)) * h / 2;
            label = unplaced;
            std::tie(bounds, box) = place(label, e);
            for (int step = 0; step < 20 && polar_rim_meets_box(record, box); ++step) {
                e += 0.5;
                label = unplaced;
                std::tie(bounds, box) = place(label, e);
            }
        }
        if (std::any_of(drawn.begin(), drawn.end(),
                        [&](const json& other) { return decoration_boxes_overlap(bounds, other); }))
            continue;
        // Near the centre a label is left out only where it would cross another spoke: the first ring's
        // label beside an upright spoke stays, clear of the spokes that fan out below it.
        if (polar_rim_meets_box(record, box) || disc_meets_box(record.center, 0.5, box) ||
            box_meets_other_spoke(record, i, box))
            continue;
        if (beyond_rim)
            rim = bounds;
        drawn.push_back(bounds);
        QV_TRY(add_label_halo(pass, bounds));
        pass.decorations.push_back(std::move(bounds));
        pass.children.push_back(std::move(label));
    }
    return ok_status();
}

} // namespace

Status check_radar_categories(const Interpreter& interp, Loc loc, const ArgMap& plot_args) {
    std::set<std::string> seen;
    const List categories = get_list_attr(plot_args, "categories");
    for (const Value& item : categories)
        seen.insert(value_to_text(item));
    if (categories.size() < 3 || seen.size() != categories.size())
        return runtime_error(interp, "E_PLOT", "雷达图需要至少三个唯一类别", loc);
    return ok_status();
}

Result<std::vector<std::array<double, 2>>> radar_ranges(const Interpreter& interp, Loc loc,
                                                        const ArgMap& plot_args,
                                                        std::span<const PreparedLayer> layers,
                                                        std::pair<double, double> common, std::size_t count) {
    std::vector<std::array<double, 2>> ranges;
    const GridRows rows = value_rows_to_matrix(get_list_attr(plot_args, "ranges"));
    if (rows.empty()) {
        ranges.assign(count, {common.first, common.second});
    } else {
        if (rows.size() != count)
            return runtime_error(interp, "E_PLOT", "ranges 须与 categories 等长且递增", loc);
        for (const std::vector<double>& row : rows) {
            // "not (lo < hi)" with finite ends: a text inside `ranges` reads as NaN and is refused here.
            if (row.size() != 2 || !std::isfinite(row[0]) || !std::isfinite(row[1]) || !(row[0] < row[1]))
                return runtime_error(interp, "E_PLOT", "ranges 须与 categories 等长且递增", loc);
            ranges.push_back({row[0], row[1]});
        }
    }
    for (const PreparedLayer& layer : layers) {
        // Layers without values of their own (a legend) have nothing to check.
        if (find_attr(layer.options, "y") == nullptr)
            continue;
        const std::vector<double> values = get_number_list_attr(layer.options, "y");
        // Both faults belong to the layer's `values`, or to the layer call when its place is not known.
        const auto at_layer = [&](Diagnostic error) {
            const ArgMap& options = layer.options;
            if (find_argument_location(options, "values"))
                return relocate_diagnostic_to_argument(std::move(error), options, "values");
            return relocate_diagnostic_to_origin(std::move(error), find_attr(options, "__call_origin"));
        };
        if (values.size() != count)
            return at_layer(runtime_error_owned(
                interp, "E_PLOT",
                fmt::format("values 须与 categories 等长：values 有 {} 个值，categories 有 {} 个",
                            values.size(), count),
                loc));
        for (std::size_t i = 0; i < count; ++i)
            if (std::isfinite(values[i]) && (values[i] < ranges[i][0] || values[i] > ranges[i][1]))
                return at_layer(runtime_error_owned(
                    interp, "E_PLOT", radar_out_of_range(plot_args, i, values[i], ranges[i][0], ranges[i][1]),
                    loc));
    }
    return ranges;
}

std::vector<double> radar_spoke_values(double lo, double hi, std::size_t count) {
    std::vector<double> values;
    const double span = hi - lo;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(span > 0) || count == 0)
        return values;
    const double raw = span / static_cast<double>(count);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (std::fabs(std::log(factor * power / raw)) < std::fabs(std::log(step / raw)))
            step = factor * power;
    // Multiples of the step; a value within a millionth of a step of one is that multiple.
    const double first = std::floor(lo / step + 1e-6) + 1;
    for (double k = first; k * step <= hi + step * 1e-6 && values.size() < 1000; ++k)
        values.push_back(std::fabs(k * step) < step * 1e-9 ? 0.0 : k * step);
    return values;
}

std::vector<Point> radar_polygon_ring(const ProjectionRecord& record, double v, double lo, double hi) {
    std::vector<Point> out;
    out.reserve(record.ranges.size());
    const double f = (v - lo) / (hi - lo);
    for (std::size_t i = 0; i < record.ranges.size(); ++i) {
        const auto [lo_i, hi_i] = record.ranges[i];
        out.push_back(radar_point_from_projection(record, i, lo_i + f * (hi_i - lo_i)));
    }
    return out;
}

json radar_grid_ring(const PolarPass& pass, double v, double rho) {
    const ProjectionRecord& record = pass.record;
    if (record.radar_frame == "polygon")
        return make_polygon_path_node(radar_polygon_ring(record, v, record.radial_lo, record.radial_hi), true,
                                      "none", pass.grid_color, pass.width, pass.height, pass.grid_width);
    const double a0 = record.theta_start / record.period() * 2 * std::numbers::pi;
    const double a1 = record.theta_end / record.period() * 2 * std::numbers::pi;
    json node = make_polygon_path_node(polar_arc_points(record, rho, a0, a1, kPolarTolerance), true, "none",
                                       pass.grid_color, pass.width, pass.height, pass.grid_width);
    node["geometryRecipe"] = polar_ring_recipe(pass.record_json, true, rho, a0, a1);
    return node;
}

Status draw_radar_spokes(PolarPass& pass) {
    Interpreter& interp = pass.interp;
    const ProjectionRecord& record = pass.record;
    std::vector<double> majors;
    if (get_bool_attr(pass.r_options, "tick_labels", true)) {
        ArgMap options = pass.r_options;
        options.insert_or_assign(
            "range", Value::list({Value::number(record.radial_lo), Value::number(record.radial_hi)}));
        QV_TRY_ASSIGN(PlotAxis axis, build_axis(interp.current_file, std::move(options), "r", 0.0, "left", {},
                                                pass.material.loc));
        majors = radial_major_ticks(axis, pass.r_options, record.radial_lo, record.radial_hi);
    }
    const bool spine = get_bool_attr(pass.r_options, "spine", true);
    const bool labels = get_bool_attr(pass.theta_options, "tick_labels", true);
    const bool shared = shared_range(record);
    const std::size_t upright = labelled_spoke(record);
    std::vector<json> drawn; // the bounds of the radial labels drawn so far
    for (std::size_t i = 0; i < record.ranges.size(); ++i) {
        const Point end = radar_point_from_projection(record, i, record.ranges[i][1]);
        pass.grid.push_back(make_line_segment_node(record.center, end, pass.grid_color, pass.width,
                                                   pass.height, pass.grid_width));
        if (spine)
            pass.children.push_back(polar_axis_segment(pass, pass.r_options, record.center, end));
        json rim; // a radial label beyond the rim, which the category's label stands clear of
        if (!shared || i == upright)
            QV_TRY(draw_spoke_labels(pass, i, majors, shared, drawn, rim));
        if (labels)
            QV_TRY(draw_category_label(pass, i, end, rim));
    }
    return ok_status();
}

Status draw_radar_exponents(PolarPass& pass) {
    const ProjectionRecord& record = pass.record;
    if (get_text_attr(pass.r_options, "notation", "plain") != "offset")
        return ok_status();
    const Point offset = radar_length_pair(pass.interp, pass.r_options, "exponent_offset");
    for (std::size_t m = 0; m < record.ranges.size(); ++m) {
        const auto [lo, hi] = record.ranges[m];
        const std::int32_t e = axis_offset_exponent(pass.r_options, lo, hi);
        if (e == 0)
            continue;
        QV_TRY_ASSIGN(json label, build_offset_multiplier_label(pass.interp, e, pass.style, pass.material,
                                                                pass.tick_font));
        const Point end = radar_point_from_projection(record, m, hi);
        place_node_at_anchor(label, end.x + offset.x, end.y - 3 + offset.y, 0.5, 1.0);
        pass.decorations.push_back(named_box_bounds(label, record.categories[m] + ".exponent"));
        pass.children.push_back(std::move(label));
    }
    return ok_status();
}

} // namespace quivane::core
