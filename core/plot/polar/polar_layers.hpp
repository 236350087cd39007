#pragma once
// The layers of a polar plot projected onto the page: markers, outlines that keep an exact polar recipe,
// hatch lines that keep a "polar_hatch" recipe, error-bar caps and per-layer clip groups; then the
// "plot-grid" and "plot-data" groups clipped to the plot region, and the plot area's background.

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/result.hpp"
#include "core/plot/builder/data_cover.hpp"
#include "core/plot/polar/polar_layout.hpp"

namespace quivane::core {

// The page points of a layer shape's outline (its closed flag, the layer's kind, `wrap` and
// `interpolation`) at the builder's tolerance.
std::vector<Point> project_layer_ring(const LayerShape& shape, const PreparedLayer& layer,
                                      const ProjectionRecord& record);

// The nodes of every layer in order, markers batched. E_PLOT "投影坐标映射溢出" when an outline point
// does not map to a finite page point; the E_LIMIT of hatching is returned unchanged.
Result<std::vector<nlohmann::json>> draw_polar_layers(PolarPass& pass);

// Whether the box meets the rim of the plot region (its outer circle or arc, a radar's polygon frame).
bool polar_rim_meets_box(const ProjectionRecord& record, const CoverBox& box);

// Whether the box hides the pass's drawn data (outlines, filled rings, markers) or, with `rim`, the rim of
// its region.
bool polar_data_meets_box(const PolarPass& pass, const CoverBox& box, bool rim = true);

// Puts "plot-area-background" (when the "area" style has a `background`), "plot-grid" and "plot-data"
// (`data`) at the front of the pass's children, both groups clipped even-odd to the plot region. Where
// `data` holds markers, they follow "plot-data" unclipped, each later run of other nodes in a group of the
// same clip, in the order of `data`.
Status insert_polar_groups(PolarPass& pass, std::vector<nlohmann::json> data);

} // namespace quivane::core
