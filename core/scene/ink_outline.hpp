#pragma once
// The painted region of a node in general form (fill, stroke outline with compound lines, dashes, caps and
// joins, endpoint heads, children), for the ink of shapes whose exact outline the queries do not keep.

#include <nlohmann/json_fwd.hpp>

#include "core/geometry/recipe_path.hpp"
#include "core/geometry/vector_path.hpp"

namespace quivane::core {

// The region `node` paints, in the frame that `transform` maps the node's container to (empty when nothing
// is painted); `builders` draw the outlines of recipes owned above the kernel (fused shapes, polar areas).
VectorPath general_ink_outline(const nlohmann::json& node, const AffineTransform& transform,
                               const RecipeBuilders& builders);

} // namespace quivane::core
