/*
 * Works out the numbers that a polar or radar plot is laid out with: its angular and radial
 * domains, its plot area, the projection record and the margins its decorations need. The two
 * domain functions check the options and return increasing, finite pairs. Such pairs go into
 * build_projection_record as `theta` and `radial`, which it stores without checking them again, so
 * they have to be computed first. No state is kept between calls; user errors come back as
 * diagnostics at `loc`.
 */
#include "core/plot/polar/polar_layout.hpp"

#include <cmath>
#include <numbers>

#include "core/model/scene_node.hpp"
#include "core/plot/decorations/tick_label_extents.hpp"
#include "core/plot/layers/axis_data_values.hpp"
#include "core/plot/layers/grid_operations.hpp"
#include "core/plot/layers/layer_statistics.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

using json = nlohmann::json;

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
// Half a decade on a log scale: dividing and multiplying one value by it gives a domain one decade
// wide.
constexpr double kSqrtTen = 3.1622776601683795;

// A NaN candidate compares false, so it leaves `need` as it was.
void grow(double& need, double candidate) {
    if (candidate > need)
        need = candidate;
}

} // namespace

// The domain is in the unit of `period`, a full turn by default; a `range` without exactly two
// numbers is ignored. The small factor on the period lets a full turn with rounding error through:
// for a period of 360, a span of 360.0000000001 still passes.
Result<std::pair<double, double>> polar_angular_domain(const Interpreter& interp, Loc loc,
                                                       const ArgMap& theta_options, double period) {
    const std::vector<double> range = get_number_list_attr(theta_options, "range");
    double t0 = 0.0, t1 = period;
    if (range.size() == 2) {
        t0 = range[0];
        t1 = range[1];
    }
    // Written as "not (t0 < t1)" with finite ends, so that no NaN or infinity passes into the record.
    if (!std::isfinite(t0) || !std::isfinite(t1) || !(t0 < t1) || t1 - t0 > period * 1.000000000001)
        return runtime_error(interp, "E_PLOT", "角范围必须递增且不能超过一周", loc);
    return std::pair{t0, t1};
}

// A polar radius counts by its magnitude, so -3 and 2 are collected as 3 and 2; radar values keep
// their sign.
std::vector<double> collect_radial_values(std::span<const PreparedLayer> layers, bool radar) {
    std::vector<double> out;
    for (const PreparedLayer& layer : layers)
        for (double v : layer_axis_values(layer, AxisDirection::Y))
            out.push_back(radar ? v : std::fabs(v));
    return out;
}

Result<std::pair<double, double>> polar_radial_domain(const Interpreter& interp, Loc loc,
                                                      std::span<const PreparedLayer> layers,
                                                      const ArgMap& r_options, const ArgMap& plot_args) {
    const bool radar = get_text_attr(plot_args, "projection", "polar") == "radar";
    const std::vector<double> values = collect_radial_values(layers, radar);
    // This comes before the options are read, so a plot without usable data fails even when
    // `range` is given.
    const std::optional<std::pair<double, double>> extremes = finite_min_max(values);
    if (!extremes)
        return runtime_error(interp, "E_DATA", "没有有效半径数据", loc);
    const auto [mn, mx] = *extremes;
    const std::string scale = get_text_attr(r_options, "scale", "linear");
    // Polar values are magnitudes here, so only a zero can fail this test; radar data also fails
    // on a negative value.
    if (scale == "log" && mn <= 0)
        return runtime_error(interp, "E_PLOT", "对数半径的数据必须非零", loc);
    const std::vector<double> range = get_number_list_attr(r_options, "range");
    const GridRows rows = value_rows_to_matrix(get_list_attr(plot_args, "ranges"));
    const Diagnostic bad_range = runtime_error(interp, "E_PLOT", "径向范围须递增非负，对数范围须为正", loc);
    if (!rows.empty()) {
        if (!range.empty())
            return runtime_error(interp, "E_PLOT", "ranges 与共同 r.range 二选一", loc);
        // Polar mode does not use the rows: the common domain is [0, 1], which a log scale refuses.
        if (scale == "log")
            return bad_range;
        return std::pair{0.0, 1.0};
    }
    double lo = 0.0, hi = 0.0;
    // An explicit range replaces the data's extremes entirely; its ends are still checked below.
    if (range.size() == 2) {
        lo = range[0];
        hi = range[1];
    } else if (scale == "log") {
        lo = mn;
        hi = mx;
        // A single value would give an empty domain and be refused below: 10 becomes about 3.16 to
        // 31.6 instead.
        if (mn == mx) {
            lo = mn / kSqrtTen;
            hi = mx * kSqrtTen;
        }
    } else if (radar) {
        // Radar values keep their sign: the domain reaches from the smallest to the largest, 0 included.
        lo = std::min(mn, 0.0);
        hi = std::max(mx, 0.0);
    } else {
        // The floor keeps the domain from being empty when every radius is 0.
        hi = std::max(mx, 1e-6);
    }
    // "not (lo < hi)" with finite ends: NaN and infinite ends are refused like a decreasing range.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi) || (!radar && lo < 0) ||
        (scale == "log" && lo <= 0))
        return bad_range;
    return std::pair{lo, hi};
}

PlotArea polar_pass_area(const PlotArea& given, double width, double height, bool explicit_layout,
                         const ArgMap& args) {
    // Without an explicit layout or an iteration mark in `args`, the page is inset by 10 on each
    // side: 200 by 100 gives an area of 180 by 80 at (10, 10).
    if (!explicit_layout && find_attr(args, "__projection_iteration") == nullptr)
        return {10.0, 10.0, width - 20.0, height - 20.0};
    return given;
}

Result<ProjectionRecord> build_projection_record(const Interpreter& interp, Loc loc, const ArgMap& args,
                                                 const ArgMap& r_options, const PlotArea& area,
                                                 std::pair<double, double> theta,
                                                 std::pair<double, double> radial) {
    ProjectionRecord record;
    record.kind = get_text_attr(args, "projection", "polar");
    const bool radar = record.radar();
    record.center = {area.x + area.width * 0.5, area.y + area.height * 0.5};
    // The largest circle that fits: an area of 180 by 80 gives 40. std::min would return a NaN
    // width, its first argument, so that case takes the height.
    record.outer_radius =
        std::isnan(area.width) ? 0.5 * area.height : 0.5 * std::min(area.width, area.height);
    record.inner_radius = style_length_or(interp, args, "inner_radius", 0.0);
    // The negated comparisons refuse NaN too, and a record that passes has a positive outer
    // radius.
    if (!(record.inner_radius >= 0) || !(record.inner_radius < record.outer_radius))
        return runtime_error(interp, "E_LAYOUT", "inner_radius 必须非负且小于绘图区外半径", loc);
    record.angle_unit = get_text_attr(args, "angle_unit", "deg");
    // Radar starts at the top and runs clockwise by default, polar starts at the right and runs
    // counterclockwise.
    record.theta_zero = style_angle_degrees(args, "theta_zero", radar ? 90.0 : 0.0) * kRadiansPerDegree;
    // "cw" or "ccw"; older documents write -1 or 1.
    const Value* direction = find_attr(args, "theta_direction");
    // A negative number means clockwise; 0 and positive numbers mean counterclockwise, as does any
    // text other than "cw".
    if (direction != nullptr && direction->follow_measured().is_number())
        record.direction = direction->follow_measured().as_number().value < 0 ? -1.0 : 1.0;
    else
        record.direction = get_text_attr(args, "theta_direction", radar ? "cw" : "ccw") == "cw" ? -1.0 : 1.0;
    record.r_label_angle = style_angle_degrees(args, "r_label_angle", 22.5) * kRadiansPerDegree;
    // Unlike `theta_zero` and `r_label_angle`, which are in radians, these stay in data units;
    // drawing code divides them by the period first.
    record.theta_start = theta.first;
    record.theta_end = theta.second;
    record.radial_scale = get_text_attr(r_options, "scale", "linear");
    record.radial_lo = radial.first;
    record.radial_hi = radial.second;
    record.radial_constant = get_number_attr(r_options, "constant", 1.0);
    // Reversal is kept as a flag and the ends are not swapped, so `radial_lo` stays the smaller
    // one.
    record.radial_reverse = get_bool_attr(r_options, "reverse", false);
    for (const Value& item : get_list_attr(args, "categories"))
        record.categories.push_back(value_to_text(item));
    record.radar_frame = get_text_attr(args, "radar_frame", "polygon");
    return record;
}

// The needs are ordered left, top, right, bottom and never drop below 0; anything but an array
// needs no margin.
std::array<double, 4> polar_margin_needs(const json& decorations, double width, double height) {
    std::array<double, 4> needs{0, 0, 0, 0};
    if (!decorations.is_array())
        return needs;
    for (const json& entry : decorations) {
        const std::string* name = json_text_field(entry, "name");
        if (name != nullptr && *name == "legend")
            continue;
        // Each side keeps the largest overhang plus 1: a left edge at -4 needs 5, and a right edge
        // at 205 on a page 200 wide needs 6. An edge well inside the page gives a negative
        // candidate, which changes nothing.
        grow(needs[0], 1 - json_number_field(entry, "left", 0));
        grow(needs[1], 1 - json_number_field(entry, "top", 0));
        grow(needs[2], json_number_field(entry, "right", 0) + 1 - width);
        grow(needs[3], json_number_field(entry, "bottom", 0) + 1 - height);
    }
    return needs;
}

} // namespace quivane::core
