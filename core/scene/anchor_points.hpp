#pragma once
// Single points for placement and fusing: anchor values and geometry queries resolved to a point in the
// coordinates of one container, the nine anchors of a (rotated) box, and content points of a node mapped
// into its container (core/geometry/node_anchors.hpp). Queries resolve through the interpreter's service
// table.

#include <cstddef>
#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "core/engine/interpreter.hpp"
#include "core/geometry/vector_path.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// Resolves an anchor value: a geometry query (evaluated against the placed instances, a self selector
// against `self`), an Anchor (re-read on its instance when it names one that is still registered), else
// E_ANCHOR "需要锚点". Diagnostics carry the current file and `loc`.
Result<AnchorPoint> resolve_single_anchor(Interpreter& interp, const Value& anchor, const SelfNode* self,
                                          Loc loc);

// The unit tangent at an anchor that lies on a path; E_ANCHOR_DIRECTION "此锚点没有路径方向" without one.
Result<Point> anchor_point_direction(Interpreter& interp, const AnchorPoint& anchor, Loc loc);

} // namespace quivane::core
