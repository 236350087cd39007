#include "core/plot/builder/cartesian_plot.hpp"
#include "core/engine/argument_checks.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/engine/object_registration.hpp"
#include "core/model/object.hpp"
#include "core/model/scene_node.hpp"
#include "core/plot/builder/axis_drawing.hpp"
#include "core/plot/builder/layer_drawing.hpp"
#include "core/plot/builder/plot_decorations.hpp"
#include "core/plot/builder/plot_nodes.hpp"
#include "core/plot/builder/plot_records.hpp"
#include "core/plot/builder/standalone_decorations.hpp"
#include "core/plot/layers/axis_data_values.hpp"
#include "core/plot/layers/layer_statistics.hpp"
#include "core/plot/layers/plot_options.hpp"
#include "core/scene/stroke_style.hpp"
#include "core/style/style_cascade.hpp"
#include "core/util/memory_budget.hpp"
#include "core/util/number_text.hpp"
#include "core/util/suggest.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

using json = nlohmann::json;

namespace {

constexpr double kDefaultFontSize = 8.0 * 25.4 / 72.0; // 8 pt

// `size` of one argument map as (width, height), each item that does not convert keeping its default.
std::pair<double, double> read_plot_size(const Interpreter& interp, const ArgMap& args,
                                         std::pair<double, double> fallback) {
    const List items = get_list_attr(args, "size");
    if (items.size() != 2)
        return fallback;
    return {length_to_mm(items[0], interp.default_unit, interp.layout_dpi).value_or(fallback.first),
            length_to_mm(items[1], interp.default_unit, interp.layout_dpi).value_or(fallback.second)};
}

double font_size_or(const Interpreter& interp, const ArgMap& style, std::string_view key, double fallback) {
    const Value* value = find_attr(style, key);
    if (value == nullptr)
        return fallback;
    return length_to_mm(*value, interp.default_unit, interp.layout_dpi).value_or(fallback);
}

// The plot's style map: its `plot_style` options, its own `color` (kept as the plot's text colour), its
// text and bookkeeping options, and "#222222" when no colour is given anywhere.
ArgMap plot_style_map(const ArgMap& args) {
    ArgMap style = axis_object_options(args, "style");
    if (const Value* color = find_attr(args, "color"))
        style.insert_or_assign("__css_text_color", *color);
    for (const auto& [key, value] : args)
        if (key == "color" || key == "line_height" || key.starts_with("font_") || key.starts_with("__"))
            style.insert_or_assign(key, value);
    if (find_attr(style, "color") == nullptr)
        style.insert_or_assign("color", Value::text("#222222"));
    return style;
}

Status copy_grid_style(Interpreter& interp, const ArgMap& args, ArgMap& style) {
    QV_TRY_ASSIGN(ArgMap grid, resolve_plot_part_style(interp, args, style, "grid", std::nullopt, {}));
    for (const auto& [from, to] : {std::pair<std::string_view, std::string_view>{"line_color", "grid_color"},
                                   {"line_width", "grid_line_width"},
                                   {"line_dash", "grid_dash"}})
        if (const Value* value = find_attr(grid, from))
            style.insert_or_assign(std::string(to), *value);
    return ok_status();
}

// The initial plot area: `margins` (left, top, right, bottom), an explicit `plot_area` box, or the
// default margins 10, 4, 4, 10 mm.
Status initial_plot_area(const Interpreter& interp, const Object& material, const ArgMap& args,
                         PlotFrame& frame) {
    double margins[4] = {10.0, 4.0, 4.0, 10.0};
    const Value* given = find_attr(args, "margins");
    if (given != nullptr) {
        const List* items = given->follow_measured().if_list();
        if (items == nullptr || items->size() != 4)
            return runtime_error(interp, "E_PLOT", "margins 需要四个长度", material.loc);
        for (std::size_t i = 0; i < 4; ++i) {
            std::optional<double> mm = length_to_mm((*items)[i], interp.default_unit, interp.layout_dpi);
            if (!mm || !std::isfinite(*mm))
                return runtime_error(interp, "E_UNIT", "需要有限的物理长度", material.loc);
            margins[i] = *mm;
        }
        frame.fixed_area = true;
    }
    if (const Value* box = find_attr(args, "plot_area"); box != nullptr && box->is_object()) {
        const ArgMap box_args = box->as_object()->read()->args;
        const Point offset =
            read_length_pair_arg(box_args, "offset", {0, 0}, interp.default_unit, interp.layout_dpi);
        const Point size =
            read_length_pair_arg(box_args, "size", {0, 0}, interp.default_unit, interp.layout_dpi);
        if (given != nullptr)
            return runtime_error(interp, "E_ARG", "margins 与 plot_area 互斥", material.loc);
        frame.fixed_area = true;
        frame.area = {offset.x, offset.y, size.x, size.y};
        return ok_status();
    }
    frame.area = {margins[0], margins[1], frame.width - margins[0] - margins[2],
                  frame.height - margins[1] - margins[3]};
    return ok_status();
}

} // namespace

Result<PlotFrame> prepare_plot_frame(Interpreter& interp, const Object& material, const ArgMap& args) {
    PlotFrame frame;
    std::tie(frame.width, frame.height) = read_plot_size(interp, material.args, {80.0, 60.0});
    std::tie(frame.width, frame.height) = read_plot_size(interp, args, {frame.width, frame.height});
    if (frame.width <= 0 || frame.height <= 0)
        return runtime_error(interp, "E_LAYOUT", "图表尺寸必须大于零", material.loc);

    frame.style = plot_style_map(args);
    QV_TRY(copy_grid_style(interp, args, frame.style));
    const double base_size = font_size_or(interp, frame.style, "font_size", kDefaultFontSize);
    frame.tick_font_size = font_size_or(interp, frame.style, "tick_font_size", base_size);
    frame.label_font_size = font_size_or(interp, frame.style, "label_font_size", base_size);
    frame.projection = get_text_attr(args, "projection", "cartesian");

    const StyleContext context = interpreter_style_context(interp);
    // A layer's series colour is its own (its `color`, or a rule that selects the layer itself), else the
    // palette: the `color` that the plot inherits or is given colours its text only, so the layers see the
    // plot without it. One map shared by every layer's cascade.
    ArgMap layer_parent_map = args;
    layer_parent_map.erase("color");
    const Value layer_parent = Value::map(std::move(layer_parent_map));
    std::optional<ArgMap> marker_style; // the same for every layer: resolved at the first one
    for (const auto& [method, call_args] : material.layers) {
        if (method == "add_axis")
            frame.added_axes.push_back(&call_args);
        if (method == "legend" || method == "colorbar" || method == "add_axis")
            continue;
        QV_TRY_ASSIGN(ArgMap layer_args, apply_style_rules(context, method, call_args, layer_parent));
        if (!marker_style) {
            QV_TRY_ASSIGN(ArgMap resolved,
                          resolve_plot_part_style(interp, args, frame.style, "marker", std::nullopt, {}));
            marker_style = std::move(resolved);
        }
        for (const auto& [from, to] : {std::pair<std::string_view, std::string_view>{"fill", "marker_fill"},
                                       {"border_color", "marker_border_color"},
                                       {"border_width", "marker_border_width"}}) {
            const Value* value = find_attr(*marker_style, from);
            if (value != nullptr && find_attr(layer_args, to) == nullptr)
                layer_args.insert_or_assign(std::string(to), *value);
        }
        // Each layer reported its warnings at its call; preparing it again here must not repeat them.
        const std::size_t warning_count = interp.warnings.size();
        auto layer = build_plot_layer(interp, method, layer_args, frame.layers.size(), frame.style,
                                      frame.projection, args, material.loc);
        interp.warnings.erase(interp.warnings.begin() + static_cast<std::ptrdiff_t>(warning_count),
                              interp.warnings.end());
        if (!layer.ok())
            return std::move(layer).error();
        // What preparing a large layer freed (a field's rings before they became shapes) is handed back
        // before the plot is drawn, which would otherwise find it resident beside the nodes it builds, past
        // what the memory ceiling counts.
        if (layer_is_large(*layer))
            util::return_freed_memory();
        frame.layers.push_back(std::move(*layer));
    }
    if (frame.layers.empty())
        return runtime_error(interp, "E_PLOT", "不能放置空图表", material.loc);
    QV_TRY(initial_plot_area(interp, material, args, frame));
    return frame;
}

Status check_layer_axes(const Interpreter& interp, const Object& material,
                        std::span<const PreparedLayer> layers, std::span<const PlotAxis> axes) {
    for (const PreparedLayer& layer : layers) {
        const PlotAxis* x = find_axis(axes, layer.x_axis);
        const PlotAxis* y = find_axis(axes, layer.y_axis);
        if (x == nullptr || y == nullptr || !x->horizontal() || y->horizontal())
            return runtime_error(interp, "E_PLOT", "图层坐标轴不存在或方向不匹配", material.loc);
    }
    return ok_status();
}

Result<json> draw_plot_node(const Interpreter& interp, const PlotFrame& frame, std::span<const PlotAxis> axes,
                            const AxisDecorations* decorations) {
    const PlotArea& area = frame.area;
    json data = json::array();
    for (const PreparedLayer& layer : frame.layers) {
        const PlotAxis* x = find_axis(axes, layer.x_axis);
        const PlotAxis* y = find_axis(axes, layer.y_axis);
        QV_ASSERT(x != nullptr && y != nullptr, "layer axes are checked before drawing");
        QV_TRY_ASSIGN(std::vector<json> groups,
                      draw_cartesian_layer(interp, layer, *x, *y, area.width, area.height));
        for (json& group : groups)
            data.push_back(std::move(group));
    }
    json children = decorations != nullptr ? decorations->backgrounds : json::array();
    json grid =
        make_group_node(decorations != nullptr ? decorations->grid : json::array(), area.width, area.height);
    grid["id"] = "plot-grid";
    grid["x"] = finite_json(area.x);
    grid["y"] = finite_json(area.y);
    grid["clip"] = json{
        {"x", 0.0}, {"y", 0.0}, {"width", finite_json(area.width)}, {"height", finite_json(area.height)}};
    children.push_back(std::move(grid));
    json data_group = make_group_node(std::move(data), area.width, area.height);
    data_group["id"] = "plot-data";
    data_group["x"] = finite_json(area.x);
    data_group["y"] = finite_json(area.y);
    children.push_back(std::move(data_group));
    if (decorations != nullptr)
        for (const json& node : decorations->axis_nodes)
            children.push_back(node);

    json node = make_group_node(std::move(children), frame.width, frame.height);
    node["plotBounds"] = json{{"x", finite_json(area.x)},
                              {"y", finite_json(area.y)},
                              {"width", finite_json(area.width)},
                              {"height", finite_json(area.height)}};
    node["plotAxes"] = write_plot_axes(axes);
    node["plotDecorations"] = decorations != nullptr ? decorations->entries : json::array();
    return node;
}

namespace {

// One axis from its part style and options, over the data of the layers bound to it. The values include
// the baseline 0 of bars (unless the axis is "log"), on added axes too: an added axis must reach its bars'
// baseline as the main ones do. The room at the axis ends stops at the bars' baselines and the edges of
// grid layers.
Result<PlotAxis> build_plot_axis(Interpreter& interp, const Object& material, const ArgMap& args,
                                 const PlotFrame& frame, std::string name, std::string side, double offset,
                                 AxisDirection direction, const ArgMap& overrides) {
    QV_TRY_ASSIGN(ArgMap options,
                  resolve_plot_part_style(interp, args, frame.style, "axis", name, overrides));
    AxisDataRange data;
    for_each_axis_data_value(frame.layers, name, direction, options, [&](double v) { data.add(v); });
    const std::vector<double> sticky = collect_axis_sticky_values(frame.layers, name, direction);
    return build_axis_from_range(interp.current_file, std::move(options), std::move(name), offset,
                                 std::move(side), data, material.loc, sticky);
}

Result<std::vector<PlotAxis>> build_plot_axes(Interpreter& interp, const Object& material, const ArgMap& args,
                                              const PlotFrame& frame) {
    std::vector<PlotAxis> axes;
    for (const auto& [name, side, direction] :
         {std::tuple{"x", "bottom", AxisDirection::X}, std::tuple{"y", "left", AxisDirection::Y}}) {
        QV_TRY_ASSIGN(PlotAxis axis, build_plot_axis(interp, material, args, frame, name, side, 0.0,
                                                     direction, axis_object_options(args, name)));
        axes.push_back(std::move(axis));
    }
    for (const ArgMap* call : frame.added_axes) {
        std::string name = get_text_attr(*call, "name", "");
        std::string side = get_text_attr(*call, "side", "right");
        const bool known_side = side == "left" || side == "right" || side == "top" || side == "bottom";
        const bool taken =
            std::any_of(axes.begin(), axes.end(), [&](const PlotAxis& a) { return a.name == name; });
        if (name.empty() || taken || !known_side)
            return runtime_error(interp, "E_PLOT", "附加轴名称重复或方向无效", material.loc);
        const AxisDirection direction =
            side == "left" || side == "right" ? AxisDirection::Y : AxisDirection::X;
        const double offset = style_length_or(interp, *call, "offset", 0.0);
        QV_TRY_ASSIGN(PlotAxis axis,
                      build_plot_axis(interp, material, args, frame, std::move(name), std::move(side), offset,
                                      direction, axis_object_options(*call, "axis")));
        axes.push_back(std::move(axis));
    }
    return axes;
}

double side_length(const PlotAxis& axis, const PlotArea& area) {
    return axis.horizontal() ? area.width : area.height;
}

// Why the plot area came to nothing when one tick label alone takes half the chart's width or more (the
// digits of a range far from 1 written out in full): that label, its axis and what writes it shorter.
// Empty otherwise.
std::string tick_label_shortage(const PlotFrame& frame, std::span<const PlotAxis> axes,
                                const TickLabelTable& labels) {
    const TickLabel* widest = nullptr;
    const PlotAxis* axis = nullptr;
    double width = 0.0;
    for (std::size_t i = 0; i < axes.size() && i < labels.size(); ++i)
        for (const TickLabel& label : labels[i]) {
            const double w = json_number_field(label.node, "width", 0.0);
            if (w > width) {
                width = w;
                widest = &label;
                axis = &axes[i];
            }
        }
    if (widest == nullptr || !(width >= frame.width / 2))
        return {};
    const std::string* text = json_text_field(widest->node, "content");
    return fmt::format("：{} 轴的刻度标签{} 宽 {} mm，图表宽 {} mm；轴范围很大或很小时可用 notation = "
                       "\"scientific\" 或 \"offset\"",
                       axis->name, text != nullptr ? " " + util::quote_word(*text) : std::string(),
                       util::format_number(std::round(width)), util::format_number(frame.width));
}

} // namespace

Result<json> build_cartesian_plot(Interpreter& interp, const Object& material, const ArgMap& args) {
    QV_TRY_ASSIGN(PlotFrame frame, prepare_plot_frame(interp, material, args));
    if (frame.projection != "cartesian")
        return runtime_error(interp, "E_PLOT", "极坐标图表尚未支持放置", material.loc);
    return build_cartesian_plot(interp, material, args, std::move(frame));
}

Result<json> build_cartesian_plot(Interpreter& interp, const Object& material, const ArgMap& args,
                                  PlotFrame frame) {
    QV_TRY_ASSIGN(std::vector<PlotAxis> axes, build_plot_axes(interp, material, args, frame));
    QV_TRY(check_layer_axes(interp, material, frame.layers, axes));
    for (const PlotAxis& axis : axes)
        note_unusable_exponent(interp, material, args, axis.name, axis.options, axis.domain_lo,
                               axis.domain_hi);
    const UnitContext units = unit_context(interp);
    // Broken axes are laid out once over the initial area, so that their pieces are known before the
    // final one is.
    for (PlotAxis& axis : axes)
        if (!get_list_attr(axis.options, "breaks").empty())
            QV_TRY(axis_segments(axis, units, material.loc, side_length(axis, frame.area)));
    const PlotLayoutMode mode = plot_layout_mode(frame, axes);
    QV_TRY_ASSIGN(TickLabelTable labels, build_tick_label_table(interp, material, args, frame, axes, mode));
    if (!frame.fixed_area)
        QV_TRY(fit_automatic_margins(interp, material, args, frame, axes, labels, mode));
    if (!(frame.area.width > 0) || !(frame.area.height > 0)) {
        Diagnostic error = runtime_error_owned(
            interp, "E_LAYOUT",
            "图表空间不足，绘图区宽高必须大于零" + tick_label_shortage(frame, axes, labels), material.loc);
        return relocate_diagnostic_to_origin(std::move(error), find_attr(args, "__placement_origin"));
    }
    for (PlotAxis& axis : axes)
        QV_TRY(axis_segments(axis, units, material.loc, side_length(axis, frame.area)));
    // The labels either side of a break stand as close as the gap between the pieces: known only now.
    for (std::size_t i = 0; i < axes.size(); ++i)
        drop_tick_labels_crowding_breaks(labels[i], axes[i]);
    // A fixed plot area is drawn as the extended layout: its labels keep their places next to the axes.
    const PlotLayoutMode drawing = frame.fixed_area ? PlotLayoutMode::Extended : mode;
    QV_TRY_ASSIGN(AxisDecorations decorations,
                  draw_plot_axes(interp, material, args, frame, axes, labels, drawing));
    QV_TRY_ASSIGN(json node, draw_plot_node(interp, frame, axes, &decorations));
    QV_TRY(finish_plot_decorations(interp, material, args, frame, node, axes, decorations.turned));
    return node;
}

namespace {

Result<json> build_plot_material(Interpreter& interp, const Object& material, const ArgMap& args,
                                 SizeRequest) {
    return build_cartesian_plot(interp, material, args);
}

} // namespace

void add_plot_services(Services& services) {
    services.material_builders["plot"] = build_plot_material;
    services.material_builders["colorbar"] = build_standalone_colorbar;
    services.material_builders["legend"] = build_standalone_legend;
}

} // namespace quivane::core
