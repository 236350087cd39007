#pragma once
// Single points for placement and fusing: anchor values and geometry queries resolved to a point in the
// coordinates of one container, the nine anchors of a (rotated) box, and content points of a node mapped
// into its container. The box-anchor functions are declared with the interpreter's services
// (core/engine/services.hpp) and defined here.

#include <cstddef>
#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "core/engine/interpreter.hpp"
#include "core/geometry/vector_path.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// A position on an exact query path (side, shared path and position); defined by the geometry queries.
struct PathAnchor;

// One resolved point: x and y in millimetres in the coordinates of container `owner`, and, when the point
// lies on a path, where on it (from which a direction can be taken).
struct AnchorPoint {
    Point point;
    std::size_t owner = 0;
    std::shared_ptr<const PathAnchor> path;
};

// The node being placed, for self selectors, with the id of the container it goes into.
struct SelfNode {
    const nlohmann::json* node = nullptr;
    std::size_t owner = 0;
};

// Resolves an anchor value: a geometry query (evaluated against the placed instances, a self selector
// against `self`), an Anchor (re-read on its instance when it names one that is still registered), else
// E_ANCHOR "需要锚点". Diagnostics carry the current file and `loc`.
Result<AnchorPoint> resolve_single_anchor(Interpreter& interp, const Value& anchor, const SelfNode* self,
                                          Loc loc);

// The unit tangent at an anchor that lies on a path; E_ANCHOR_DIRECTION "此锚点没有路径方向" without one.
Result<Point> anchor_point_direction(Interpreter& interp, const AnchorPoint& anchor, Loc loc);

// The geometry queries install how a query resolves to a single anchor point and how a direction is taken
// at a path position, once at start-up. Without them, a geometry value is handed to `evaluate_query` and
// any view it yields is refused as not being an anchor.
using AnchorQueryResolver = Result<AnchorPoint> (*)(Interpreter& interp, const Query& query,
                                                    const SelfNode* self, Loc loc);
using AnchorDirectionResolver = Result<Point> (*)(Interpreter& interp, const AnchorPoint& anchor, Loc loc);
void install_anchor_query_resolver(AnchorQueryResolver resolver);
void install_anchor_direction_resolver(AnchorDirectionResolver resolver);

} // namespace quivane::core
