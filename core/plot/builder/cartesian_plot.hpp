#pragma once
// The builder of a placed `plot`: its layers prepared again, its axes built from their data, the plot area
// laid out, grid, data and axes drawn into one group node that publishes "plotBounds", "plotAxes" and
// "plotDecorations". Plots of another projection are handed to the polar builder once their plot area is
// known.

#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/engine/interpreter.hpp"
#include "core/engine/services.hpp"
#include "core/model/result.hpp"
#include "core/plot/layers/prepared_layer.hpp"
#include "core/plot/scales/plot_axis.hpp"

namespace quivane::core {

// The plot area in the plot node's millimetres (y down).
struct PlotArea {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// What the build knows before its axes: steps that every projection shares.
struct PlotFrame {
    double width = 80.0; // the plot's size, mm
    double height = 60.0;
    ArgMap style; // the plot's style map, parent of every part style
    double tick_font_size = 0.0;
    double label_font_size = 0.0;
    std::string projection;
    std::vector<PreparedLayer> layers;
    std::vector<const ArgMap*> added_axes; // the arguments of the `add_axis` calls, in call order
    PlotArea area;
    bool fixed_area = false; // `margins` or `plot_area` fixed the plot area
};

// Size, style map, font sizes, projection, the layers (prepared again, their warnings dropped: each was
// reported at its call), the empty-plot check and the initial plot area.
Result<PlotFrame> prepare_plot_frame(Interpreter& interp, const Object& material, const ArgMap& args);

// Every layer's x axis must be a horizontal axis and its y axis a vertical one: E_PLOT
// "图层坐标轴不存在或方向不匹配" otherwise.
Status check_layer_axes(const Interpreter& interp, const Object& material,
                        std::span<const PreparedLayer> layers, std::span<const PlotAxis> axes);

// The plot node once the axes are laid out over the final plot area: the clipped group "plot-grid", the group
// "plot-data" with every layer drawn through its axes, then "plotBounds", "plotAxes" and "plotDecorations".
struct AxisDecorations;
Result<nlohmann::json> draw_plot_node(const Interpreter& interp, const PlotFrame& frame,
                                      std::span<const PlotAxis> axes,
                                      const AxisDecorations* decorations = nullptr);

// The node of a placed plot, or the first diagnostic. Plots of another projection fail with E_PLOT here:
// the polar builder (core/plot/polar) takes them over through its own "plot" service.
Result<nlohmann::json> build_cartesian_plot(Interpreter& interp, const Object& material, const ArgMap& args);

// The node of a cartesian plot from its prepared frame.
Result<nlohmann::json> build_cartesian_plot(Interpreter& interp, const Object& material, const ArgMap& args,
                                            PlotFrame frame);

// Fills the plot builders of the service table.
void add_plot_services(Services& services);

} // namespace quivane::core
