#pragma once
// The painted region of a node in general form (fill, stroke outline with compound lines, dashes, caps and
// joins, endpoint heads, children), for the ink of shapes whose exact outline the queries do not keep.

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "core/geometry/vector_path.hpp"

namespace quivane::core {

// The region `node` paints, mapped by `transform` (empty when nothing is painted); nothing while the path
// kernel has no ink outline of nodes, which the ink view reports as not supported yet.
std::optional<VectorPath> general_ink_outline(const nlohmann::json& node, const AffineTransform& transform);

} // namespace quivane::core
