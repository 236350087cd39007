#include "core/plot/polar/polar_plot.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/plot/builder/plot_decorations.hpp"
#include "core/plot/builder/plot_nodes.hpp"
#include "core/plot/builder/plot_records.hpp"
#include "core/plot/layers/plot_options.hpp"
#include "core/plot/polar/polar_axes.hpp"
#include "core/plot/polar/polar_layers.hpp"
#include "core/plot/polar/polar_layout.hpp"
#include "core/plot/polar/polar_recipes.hpp"
#include "core/plot/polar/radar.hpp"
#include "core/scene/stroke_style.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

using json = nlohmann::json;

namespace {

// Steps 1-8: the option checks in the order of their failures, then the domains.
Status check_polar_options(PolarPass& pass, std::pair<double, double>& theta,
                           std::pair<double, double>& radial, std::vector<std::array<double, 2>>& ranges) {
    Interpreter& interp = pass.interp;
    const Loc loc = pass.material.loc;
    const bool radar = get_text_attr(pass.args, "projection", "polar") == "radar";
    if (radar)
        QV_TRY(check_radar_categories(interp, loc, pass.args));
    if (find_attr(pass.args, "x") != nullptr || find_attr(pass.args, "y") != nullptr)
        return runtime_error(interp, "E_PLOT", "极坐标使用 theta/r 轴", loc);
    for (const auto& [name, options] :
         {std::pair<const char*, ArgMap*>{"r", &pass.r_options}, {"theta", &pass.theta_options}}) {
        QV_TRY_ASSIGN(ArgMap cascaded, resolve_plot_part_style(interp, pass.args, pass.style, "axis", name,
                                                               axis_object_options(pass.args, name)));
        *options = std::move(cascaded);
    }
    if (!get_list_attr(pass.r_options, "breaks").empty() ||
        !get_list_attr(pass.theta_options, "breaks").empty())
        return runtime_error(interp, "E_PLOT", "极坐标和雷达图不支持断轴", loc);
    if (get_text_attr(pass.theta_options, "scale", "linear") != "linear" ||
        get_bool_attr(pass.theta_options, "reverse", false))
        return runtime_error(interp, "E_PLOT", "角轴使用线性刻度；方向由 theta_direction 控制", loc);
    if (radar && (get_text_attr(pass.r_options, "scale", "linear") != "linear" ||
                  get_bool_attr(pass.r_options, "reverse", false)))
        return runtime_error(interp, "E_PLOT", "雷达图使用线性、非反向径向尺度", loc);
    const double period =
        get_text_attr(pass.args, "angle_unit", "deg") == "rad" ? 2 * std::numbers::pi : 360.0;
    QV_TRY_ASSIGN(theta, polar_angular_domain(interp, loc, pass.theta_options, period));
    QV_TRY_ASSIGN(radial, polar_radial_domain(interp, loc, pass.layers, pass.r_options, pass.args));
    if (radar) {
        QV_TRY_ASSIGN(ranges, radar_ranges(interp, loc, pass.args, pass.layers, radial,
                                           get_list_attr(pass.args, "categories").size()));
    }
    return ok_status();
}

json polar_plot_axes(const ProjectionRecord& record) {
    return json{
        {"r",
         {{"domain", number_pair_json(record.radial_lo, record.radial_hi)}, {"scale", record.radial_scale}}},
        {"theta", {{"domain", number_pair_json(record.theta_start, record.theta_end)}, {"scale", "linear"}}}};
}

// The plot's legends and colour bars, placed around the pass's plot area after the axes: their nodes go to
// the children, their entries ("legend", "colorbar") to the decorations.
Status place_polar_plot_decorations(PolarPass& pass) {
    if (pass.frame == nullptr)
        return ok_status();
    const PlotArea saved = pass.frame->area;
    pass.frame->area = pass.area;
    // A legend without a position goes where it hides the least data, as on cartesian axes. The rim lies
    // under every corner of a round plot and is not what a reader looks for there: it does not count.
    Status placed = place_plot_decorations(
        pass.interp, pass.material, pass.args, *pass.frame, pass.children, pass.decorations,
        [&](const CoverBox& box) { return polar_data_meets_box(pass, box, false); });
    pass.frame->area = saved;
    return placed;
}

// The sides (left, top, right, bottom) by which the next pass's area shrinks. A side that needs room for
// the first time shrinks by its need, which moves whatever is placed along the area's edge (colour bars) by
// exactly that much. What hangs on the circle moves less: the circle sits in the middle of the area and
// follows a side by half its shrink while the other dimension bounds its radius. A side that still needs
// room therefore shrinks by its need divided by how far the last shrink moved it (between a half and the
// whole of the shrink), which reaches the fixed point in a pass or two instead of halving the rest forever.
std::array<double, 4> margin_shrinks(const std::array<double, 4>& needs,
                                     const std::array<double, 4>& last_needs,
                                     const std::array<double, 4>& last_shrinks) {
    std::array<double, 4> shrinks{0, 0, 0, 0};
    for (std::size_t side = 0; side < 4; ++side) {
        if (!(needs[side] > kMarginNeedTolerance))
            continue;
        double rate = 1.0;
        if (last_shrinks[side] > 0)
            rate = std::clamp((last_needs[side] - needs[side]) / last_shrinks[side], 0.5, 1.0);
        shrinks[side] = needs[side] / rate;
    }
    return shrinks;
}

} // namespace

Result<json> build_polar_plot(Interpreter& interp, const Object& material, const ArgMap& args,
                              const ArgMap& style, std::span<const PreparedLayer> layers,
                              const PlotArea& area, double width, double height, bool explicit_layout,
                              PlotFrame* frame) {
    // The passes of the automatic margins: each lays out the axes and decorations in its area; the layers
    // are projected once, in the pass that is kept, since no decoration depends on them.
    ArgMap pass_args = args;
    PlotArea pass_area = area;
    std::array<double, 4> last_needs{0, 0, 0, 0}, last_shrinks{0, 0, 0, 0};
    for (int n = 0;; ++n) {
        PolarPass pass(interp, material, pass_args, style, layers, width, height);
        pass.frame = frame;
        std::pair<double, double> theta, radial;
        std::vector<std::array<double, 2>> ranges;
        QV_TRY(check_polar_options(pass, theta, radial, ranges));
        QV_TRY(prepare_polar_axis_styles(pass));
        pass.area = polar_pass_area(pass_area, width, height, explicit_layout, pass_args);
        QV_TRY_ASSIGN(ProjectionRecord record,
                      build_projection_record(interp, material.loc, pass_args, pass.r_options, pass.area,
                                              theta, radial));
        pass.record = std::move(record);
        pass.record.ranges = std::move(ranges);
        pass.record_json = projection_to_json(pass.record);

        QV_TRY(draw_radial_axis(pass));
        QV_TRY(draw_angular_axis(pass));
        QV_TRY(draw_polar_frame_and_titles(pass));
        QV_TRY(place_polar_plot_decorations(pass));

        if (!explicit_layout) {
            const std::array<double, 4> needs = polar_margin_needs(pass.decorations, width, height);
            const bool settled = std::all_of(needs.begin(), needs.end(),
                                             [](double need) { return !(need > kMarginNeedTolerance); });
            if (!settled && n < kMaxProjectionPasses - 1) {
                const std::array<double, 4> shrinks = margin_shrinks(needs, last_needs, last_shrinks);
                pass_area = PlotArea{pass.area.x + shrinks[0], pass.area.y + shrinks[1],
                                     pass.area.width - shrinks[0] - shrinks[2],
                                     pass.area.height - shrinks[1] - shrinks[3]};
                last_needs = needs;
                last_shrinks = shrinks;
                pass_args.insert_or_assign("__projection_iteration", Value::number(n + 1));
                continue;
            }
            // The last pass keeps its margins, the largest yet, as long as everything still lies inside
            // the chart; only what sticks out of it fails.
            if (!settled &&
                !std::all_of(needs.begin(), needs.end(), [](double need) { return !(need > 1.0); }))
                return runtime_error(interp, "E_LAYOUT", "极坐标自动留白未收敛，请指定 plot_area",
                                     material.loc);
        }

        QV_TRY_ASSIGN(std::vector<json> data, draw_polar_layers(pass));
        QV_TRY(insert_polar_groups(pass, std::move(data)));
        check_plot_layout(interp, material, pass_args, pass.decorations, width, height, explicit_layout,
                          [&](const CoverBox& box) { return polar_data_meets_box(pass, box); });

        json node = make_group_node(std::move(pass.children), width, height);
        node["plotAxes"] = polar_plot_axes(pass.record);
        node["plotBounds"] = json{{"height", finite_json(pass.area.height)},
                                  {"width", finite_json(pass.area.width)},
                                  {"x", finite_json(pass.area.x)},
                                  {"y", finite_json(pass.area.y)}};
        node["plotDecorations"] = std::move(pass.decorations);
        node["plotProjection"] = std::move(pass.record_json);
        return node;
    }
}

Result<json> build_plot_with_projections(Interpreter& interp, const Object& material, const ArgMap& args,
                                         SizeRequest) {
    QV_TRY_ASSIGN(PlotFrame frame, prepare_plot_frame(interp, material, args));
    if (frame.projection == "cartesian")
        return build_cartesian_plot(interp, material, args, std::move(frame));
    return build_polar_plot(interp, material, args, frame.style, frame.layers, frame.area, frame.width,
                            frame.height, frame.fixed_area, &frame);
}

void add_polar_plot_services(Services& services) {
    services.material_builders["plot"] = build_plot_with_projections;
    services.recipes.polar = polar_recipe_to_kernel_path;
}

} // namespace quivane::core
