#pragma once
// The ink of a scene node: the region it paints, as one polygonal path. Used by the ink view of the geometry
// queries and by fusing, which unite the inks of two shapes.

#include <nlohmann/json_fwd.hpp>

#include "core/geometry/recipe_path.hpp"
#include "core/geometry/vector_path.hpp"

namespace quivane::core {

// The ink of `node` (a scene node in its JSON form, read only) in the frame that `parent` maps the node's
// parent frame to; MoveTo, LineTo and ClosePath only, holes wound opposite to their boundaries.
//   - A node with an "endpointRecipe" object: the union of its painted outlines (fill, cut-back strokes,
//     heads and caps; colours and opacities play no part). A recipe that fails to evaluate gives no ink.
//   - A "group": the union of its children's inks, the content frame scaled by width / contentWidth and
//     height / contentHeight (each at least 1e-12); its own fill, stroke and clipping are not read.
//   - Any other node: its fill region (unless "fill" is "none"; the path under its "fillRule") united with
//     its stroke outline (double and triple strokes, dashes, caps and joins) when its "strokeStyle" has a
//     positive "width" and a "color" other than "none". The path is the exact "geometryRecipe" rebuilt for
//     the target frame, or the "d" path data; "d" that does not parse gives no ink. Text, formula and image
//     nodes have none.
// Never fails: every failure below it gives less ink.
VectorPath node_ink_path(const nlohmann::json& node, const AffineTransform& parent,
                         const RecipeBuilders& builders = {});

} // namespace quivane::core
