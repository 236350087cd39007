#pragma once
// The geometry of one pass of the polar builder: the angular and radial domains, the plot area and radii,
// the projection record, and the needs of the automatic margin loop. Also the state a pass fills.

#include <array>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/interpreter.hpp"
#include "core/model/object.hpp"
#include "core/model/result.hpp"
#include "core/plot/builder/cartesian_plot.hpp"
#include "core/plot/builder/data_cover.hpp"
#include "core/plot/layers/prepared_layer.hpp"
#include "core/plot/polar/polar_sampling.hpp"
#include "core/plot/projection/projection_record.hpp"

namespace quivane::core {

// Points the sampled curves of one plot's layers may hold in all (a line of a million points sampled across
// the turn needs about as many): far beyond real plots, small enough that no document makes a pass take
// minutes or gigabytes.
inline constexpr std::size_t kMaxPolarPlotSamples = std::size_t{1} << 23;

// What every step of a pass reads and what it fills.
struct PolarPass {
    PolarPass(Interpreter& interp_, const Object& material_, const ArgMap& args_, const ArgMap& style_,
              std::span<const PreparedLayer> layers_, double width_, double height_)
        : interp(interp_), material(material_), args(args_), style(style_), layers(layers_), width(width_),
          height(height_) {}

    Interpreter& interp;
    const Object& material; // the plot: its creation location and layer calls
    const ArgMap& args;     // the plot call's arguments (with "__projection_iteration" in later passes)
    const ArgMap& style;    // the plot's style map
    std::span<const PreparedLayer> layers;
    double width = 0.0; // chart size, mm
    double height = 0.0;
    PlotArea area;
    // The frame the plot was prepared in (style, layers, size), through which legends and colour bars are
    // placed around the pass's area; null when there is none (unit tests of single steps).
    PlotFrame* frame = nullptr;

    ArgMap r_options; // axis options after the "axis" part cascade
    ArgMap theta_options;
    ProjectionRecord record;
    nlohmann::json record_json; // the record as written, copied into every recipe

    ArgMap r_tick_style; // tick-label styles and sizes
    ArgMap theta_tick_style;
    double r_tick_font = 0.0;
    double theta_tick_font = 0.0;
    double tick_font = 0.0;  // the plot's tick font size
    double label_font = 0.0; // the plot's axis-title size
    std::string grid_color;
    double grid_width = 0.0;
    std::string line_color;
    double line_width = 0.0;

    SampleBudget samples{kMaxPolarPlotSamples}; // points the layers' curves may be sampled into

    // The layers' visible outlines on the page, made on the first question of whether data meets a box
    // (polar_data_meets_box), once the record no longer changes: the halo of each radial label asks again.
    mutable std::shared_ptr<const std::vector<IndexedOutline>> data_outlines;
    // Where each shape's outline stands in data_outlines, looked up once for every shape drawn.
    mutable std::unordered_map<const LayerShape*, std::size_t> data_outline_index;

    nlohmann::json children = nlohmann::json::array();    // axis items in the order made
    nlohmann::json grid = nlohmann::json::array();        // into "plot-grid"
    nlohmann::json decorations = nlohmann::json::array(); // DecorationBounds
};

// [t0, t1] of the angular axis options: their `range` of two numbers, else one period from 0. E_PLOT
// "角范围必须递增且不能超过一周" unless t0 < t1 (both finite) and the span is at most one period.
Result<std::pair<double, double>> polar_angular_domain(const Interpreter& interp, Loc loc,
                                                       const ArgMap& theta_options, double period);

// Each layer's values along the radius, in layer order; absolute values in polar mode.
std::vector<double> collect_radial_values(std::span<const PreparedLayer> layers, bool radar);

// [lo, hi] of the radial axis from the layers' radii, the radial `range` and the plot's `ranges` (polar
// mode). E_DATA "没有有效半径数据" without a finite radius; E_PLOT "对数半径的数据必须非零",
// "ranges 与共同 r.range 二选一" and "径向范围须递增非负，对数范围须为正" (also for non-finite ends).
Result<std::pair<double, double>> polar_radial_domain(const Interpreter& interp, Loc loc,
                                                      std::span<const PreparedLayer> layers,
                                                      const ArgMap& r_options, const ArgMap& plot_args);

// The pass's area: 10 mm inside the chart on the first automatic pass, else the area given.
PlotArea polar_pass_area(const PlotArea& given, double width, double height, bool explicit_layout,
                         const ArgMap& args);

// The record of a pass (inner radius checked: E_LAYOUT "inner_radius 必须非负且小于绘图区外半径").
Result<ProjectionRecord> build_projection_record(const Interpreter& interp, Loc loc, const ArgMap& args,
                                                 const ArgMap& r_options, const PlotArea& area,
                                                 std::pair<double, double> theta,
                                                 std::pair<double, double> radial);

// How far (left, top, right, bottom) the decorations other than "legend" come within 1 mm of the chart's
// edges; a NaN candidate never wins.
std::array<double, 4> polar_margin_needs(const nlohmann::json& decorations, double width, double height);

} // namespace quivane::core
