#pragma once
// What the common frame of the layer builder hands to the code of each kind family.

#include <string>

#include "core/plot/layers/prepared_layer.hpp"

namespace quivane::core {

struct LayerFrame {
    Interpreter& interp;
    std::string_view kind;
    std::string_view projection;
    const ArgMap& plot_args;
    Loc loc;
    std::string line_color;
    nlohmann::json fill;
    double line_width = 0.0;
    double opacity = 1.0;
    bool horizontal = false;
    bool color_given = false; // the call wrote `color`, `border_color` or `line_color`

    Diagnostic error(std::string_view code, std::string_view message) const {
        return runtime_error(interp, code, message, loc);
    }
    void warn(std::string_view message) const { push_warning_once(interp, "W_PLOT_MISSING", message, loc); }
    bool polar() const { return projection == "polar"; }
    bool radar() const { return projection == "radar"; }
    // One turn in the plot's angle unit.
    double turn() const;
};

// Line, step, area, band, scatter, errorbar and unknown kinds; markers of every series kind.
Status build_series_layer(const LayerFrame& frame, PreparedLayer& layer);
Status build_ecdf_layer(const LayerFrame& frame, PreparedLayer& layer);
Status build_reference_line_layer(const LayerFrame& frame, PreparedLayer& layer);
// Bar, hist, boxplot and violin.
Status build_sample_layer(const LayerFrame& frame, PreparedLayer& layer);

// Heatmap, contour and contourf.
Status build_grid_layer(const LayerFrame& frame, PreparedLayer& layer);

// The series path from its length check on, for columns already read (ECDF enters here).
Status build_series_from_columns(const LayerFrame& frame, PreparedLayer& layer, std::vector<double> x,
                                 std::vector<double> y);

} // namespace quivane::core
