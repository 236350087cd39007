#include "core/plot/polar/polar_plot.hpp"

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
    Status placed = place_plot_decorations(pass.interp, pass.material, pass.args, *pass.frame, pass.children,
                                           pass.decorations);
    pass.frame->area = saved;
    return placed;
}

} // namespace

Result<json> build_polar_plot(Interpreter& interp, const Object& material, const ArgMap& args,
                              const ArgMap& style, std::span<const PreparedLayer> layers,
                              const PlotArea& area, double width, double height, bool explicit_layout,
                              PlotFrame* frame) {
    PolarPass pass(interp, material, args, style, layers, width, height);
    pass.frame = frame;
    std::pair<double, double> theta, radial;
    std::vector<std::array<double, 2>> ranges;
    QV_TRY(check_polar_options(pass, theta, radial, ranges));
    QV_TRY(prepare_polar_axis_styles(pass));
    pass.area = polar_pass_area(area, width, height, explicit_layout, args);
    QV_TRY_ASSIGN(ProjectionRecord record, build_projection_record(interp, material.loc, args, pass.r_options,
                                                                   pass.area, theta, radial));
    pass.record = std::move(record);
    pass.record.ranges = std::move(ranges);
    pass.record_json = projection_to_json(pass.record);

    QV_TRY(draw_radial_axis(pass));
    QV_TRY(draw_angular_axis(pass));
    QV_TRY_ASSIGN(std::vector<json> data, draw_polar_layers(pass));
    QV_TRY(insert_polar_groups(pass, std::move(data)));
    QV_TRY(draw_polar_frame_and_titles(pass));
    QV_TRY(place_polar_plot_decorations(pass));

    if (!explicit_layout) {
        const auto [left, top, right, bottom] = polar_margin_needs(pass.decorations, width, height);
        if (left > 1e-6 || top > 1e-6 || right > 1e-6 || bottom > 1e-6) {
            const double n = get_number_attr(args, "__projection_iteration", 0);
            if (n >= kMaxProjectionPasses - 1)
                return runtime_error(interp, "E_LAYOUT", "极坐标自动留白未收敛，请指定 plot_area",
                                     material.loc);
            ArgMap next = args;
            next.insert_or_assign("__projection_iteration", Value::number(n + 1));
            const PlotArea smaller{pass.area.x + left, pass.area.y + top, pass.area.width - left - right,
                                   pass.area.height - top - bottom};
            return build_polar_plot(interp, material, next, style, layers, smaller, width, height, false,
                                    frame);
        }
    }
    check_plot_layout(interp, material, args, pass.decorations, width, height, explicit_layout);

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
    services.recipes.polar = polar_recipe_to_path;
}

} // namespace quivane::core
