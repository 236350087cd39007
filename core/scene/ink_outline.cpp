/*
 * Hands the node, transform and recipe builders unchanged to node_ink_path and returns the path it
 * builds.
 */
#include "core/scene/ink_outline.hpp"

#include "core/geometry/node_ink.hpp"

namespace quivane::core {

VectorPath general_ink_outline(const nlohmann::json& node, const AffineTransform& transform,
                               const RecipeBuilders& builders) {
    return node_ink_path(node, transform, builders);
}

} // namespace quivane::core
