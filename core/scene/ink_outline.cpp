#include "core/scene/ink_outline.hpp"

namespace quivane::core {

std::optional<VectorPath> general_ink_outline(const nlohmann::json& node, const AffineTransform& transform) {
    // The ink outline of nodes (united fill, stroke outline, heads and children) comes with the endpoint
    // heads of the path kernel; until then only the exact cases of the ink view answer.
    (void)node;
    (void)transform;
    return std::nullopt;
}

} // namespace quivane::core
