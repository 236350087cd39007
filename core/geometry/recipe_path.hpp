#pragma once
// A scene node's exact outline in a target frame: the stored SVG path data "d" when the frame does not
// magnify the node, otherwise rebuilt from its "geometryRecipe" at a tolerance shrunk by the magnification.

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/geometry/vector_path.hpp"
#include "core/model/shape_path.hpp"

namespace quivane::core {

class PathDataMemo; // core/geometry/svg_path.hpp

// Two recipe constructions live with other modules: the "fuse" outline (with the ink outlines of nodes) and
// the path of a polar recipe (with the polar projection). Their owners provide them through the service
// table of a load; a missing builder (as in unit tests) makes "fuse", "polar" and "polar_hatch" recipes fall
// back to the node's "d" path, as an unknown kind does.
//   fuse: the recipe object, the target transform and the tolerance -> the final path in the target frame.
//   polar: a polar recipe object (or JSON null) and the tolerance -> the path in the recipe's frame.
using FuseRecipeBuilder = VectorPath (*)(const nlohmann::json& recipe, const AffineTransform& t, double tol);
using PolarRecipeBuilder = VectorPath (*)(const nlohmann::json& recipe, double tol);

struct RecipeBuilders {
    FuseRecipeBuilder fuse = nullptr;
    PolarRecipeBuilder polar = nullptr;
};

// The largest distance, in mm of the output, by which a curve rebuilt from its recipe strays from the exact
// one.
inline constexpr double kRecipeTolerance = 1e-4;

// kRecipeTolerance / max(max_stretch(t), 1): the largest distance, in the node's frame, that an approximated
// curve may stray from the exact one so that the error stays within kRecipeTolerance mm after magnification
// (kRecipeTolerance for NaN).
double recipe_tolerance(const AffineTransform& t);

// The node's outline mapped by `t` (node frame to target frame). Never fails: unusable input falls back to
// the "d" path, and "d" text that does not parse gives the empty path.
VectorPath recipe_to_path(const nlohmann::json& node, const AffineTransform& t,
                          const RecipeBuilders& builders = {});

// The same for a typed shape path (core/model/shape_path.hpp), as for its JSON form; its "d" text is read
// through `memo` when one is given.
VectorPath recipe_to_path(const ShapePath& path, const AffineTransform& t, PathDataMemo* memo = nullptr);

// Whether drawing a node under `t` (node frame to target frame) magnifies it enough that its outline is
// rebuilt from its recipe instead of taken from its "d" (true for a stretch that is not a number).
bool recipe_rebuild_needed(const AffineTransform& t);

// The outline of a "rect", "ellipse", "ring", "arc", "sector" or "path" recipe in the frame of its node (the
// recipe's local path at tolerance `tol`, moved by its "origin"), nullopt for every other kind. Built without
// the target frame's position, so that one shape gives one outline wherever it stands.
std::optional<VectorPath> recipe_node_outline(const nlohmann::json& recipe, double tol);
VectorPath recipe_node_outline(const ShapeRecipe& recipe, double tol);

// The outline of a "rect", "ellipse", "ring", "arc", "sector" or "path" recipe in the recipe's own frame (its
// "origin" not applied), built at tolerance `tol`; nullopt for every other kind. Scene construction writes
// a shape's "d" from it.
std::optional<VectorPath> recipe_local_path(const nlohmann::json& recipe, double tol);
VectorPath recipe_local_path(const ShapeRecipe& recipe, double tol);

// The "commands" list of a "path" recipe as a path in the recipe's own frame.
VectorPath path_commands_to_path(const nlohmann::json& recipe, double tol);

// The number of elements path_commands_to_path(recipe, tol) would give, counted without building them: each
// command one, each arc its cubic segments.
double path_commands_element_demand(const nlohmann::json& recipe, double tol);

// The "d" member of a node read as path data (or its packed polyline, core/model/scene_node.hpp); the empty
// path when it is missing, not a text or not valid.
VectorPath node_d_path(const nlohmann::json& node);
// The same, nothing when "d" does not follow the grammar.
std::optional<VectorPath> parse_node_path_data(const nlohmann::json& node);

// Parallel 45-degree hatch lines across the node's box ("width", "height", "spacing", "cross"), clipped to
// the even-odd region of the polar recipe "region" built by `region_builder`; open line pieces in the target
// frame. The number of lines per direction is capped (kMaxHatchLines); a spacing that is zero, negative,
// not finite or so small that the cap would be exceeded gives no lines.
inline constexpr long long kMaxHatchLines = 100000;
VectorPath polar_hatch_to_path(const nlohmann::json& recipe, const AffineTransform& t, double tol,
                               PolarRecipeBuilder region_builder);

} // namespace quivane::core
