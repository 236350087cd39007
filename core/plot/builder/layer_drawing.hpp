#pragma once
// Drawing one prepared layer through its two axes into the plot area: a heat map that can be one picture
// becomes a PNG image (the raster road); everything else becomes paths and batched markers, one clipped
// group per pair of visible axis pieces (the vector road).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/engine/interpreter.hpp"
#include "core/model/result.hpp"
#include "core/plot/layers/prepared_layer.hpp"
#include "core/plot/scales/plot_axis.hpp"

namespace quivane::core {

// The groups that show `layer` in a plot area of `width` × `height` mm. The only failure is a hatch that
// would need too many lines (E_LIMIT at the layer call).
Result<std::vector<nlohmann::json>> draw_cartesian_layer(const Interpreter& interp,
                                                         const PreparedLayer& layer, const PlotAxis& x_axis,
                                                         const PlotAxis& y_axis, double width, double height);

// The stroke style of one drawn shape of a layer: the layer's line or border options at the shape's width.
// The bars of an error-bar layer stay drawn under `line_style` "none", which asks away only a joining line
// (an error-bar layer draws none).
nlohmann::json layer_shape_stroke(const PreparedLayer& layer, const LayerShape& shape, double dpi);

// The RGBA pixels of a heat map's `z` (rows of numbers, all equally long), through the colour scale:
// channels rounded half away from zero from channel × 255, a value that is not finite transparent, and with
// `origin_lower` the first row at the bottom of the picture. Nothing when a colour does not parse, when
// there is no colour scale but a finite value, or when the picture would be too large.
struct HeatmapPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};
std::optional<HeatmapPixels> heatmap_pixels(const std::vector<std::vector<double>>& rows,
                                            const std::optional<ArgMap>& color_scale, bool origin_lower);

} // namespace quivane::core
