#pragma once
// The "polar" geometry recipes of a polar or radar plot's nodes, from which the path kernel rebuilds their
// paths at any accuracy: "boundary" (the plot region), "ring" (a grid circle or arc at a page radius) and
// "projected" (rings of data points). The builder writes the same paths at kPolarTolerance into "d".

#include <cstddef>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/geometry/vector_path.hpp"
#include "core/plot/layers/prepared_layer.hpp"
#include "core/plot/projection/projection_record.hpp"

namespace quivane::core {

// The flattening tolerance of every path the polar builder writes, mm of the output: a hundredth of a
// millimetre, finer than the dot of a 2400 dpi device. A chord of a polar curve costs a sample, and a
// curve that winds round the centre at every step needs many chords per data point: a finer bound would
// multiply the points of dense polar lines (and the size of their output) for a difference no output shows.
inline constexpr double kPolarTolerance = 0.01;

// The path of a polar recipe in the plot node's frame at `tolerance`. Unreadable rings are empty; anything
// that is not a recipe object gives the empty path.
VectorPath polar_recipe_to_path(const nlohmann::json& recipe, double tolerance);

// The path kernel's polar recipe builder: `polar_recipe_to_path` for a node drawn magnified, whose kernel
// tolerance is kRecipeTolerance mm of the output divided by the magnification. Polar curves keep
// kPolarTolerance mm of the output instead, so that a magnified plot costs what the plot itself does.
VectorPath polar_recipe_to_kernel_path(const nlohmann::json& recipe, double kernel_tolerance);

// {"kind": "polar", "mode": "boundary", "m": record}.
nlohmann::json polar_boundary_recipe(const nlohmann::json& record);

// {"kind": "polar", "mode": "ring", "m", "radius", "start", "end", "closed"}.
nlohmann::json polar_ring_recipe(const nlohmann::json& record, bool closed, double radius, double start,
                                 double end);

// The recipe of a layer shape: its points, then each hole ring, as [theta, r] pairs (non-finite as null),
// with the shape's closed flag, the layer's kind and its `wrap` and `interpolation` options.
nlohmann::json projected_shape_recipe(const LayerShape& shape, const PreparedLayer& layer,
                                      const nlohmann::json& record);

// Whether the path that polar_recipe_to_path draws at kPolarTolerance from the recipe projected_shape_recipe
// writes for `shape` with the JSON form of `record` is the shape's rings (its points, then each hole) as
// project_polar_ring projected them already with `record`, the layer's kind, wrap and interpolation and
// kPolarTolerance, each a subpath (closed with the shape), so that a dense line is projected once: not
// where the recipe splits an open ring where it passes through the centre, or where its numbers would not
// read back the same (a non-finite point, or a non-finite number of the record).
bool projected_rings_are_recipe_path(const LayerShape& shape, const PreparedLayer& layer,
                                     const ProjectionRecord& record, std::size_t rings);

// The SVG path data of the plot region at the builder's tolerance.
std::string polar_region_path_data(const ProjectionRecord& record);

} // namespace quivane::core
