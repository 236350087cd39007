#pragma once
// Geometry queries of documents: a query (an instance and its member, index and call steps) evaluates to a
// view of placed material, from which members are read, indexes taken and path methods called. Views are
// never stored in document values: the query is, and it is evaluated again wherever it is used.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/engine/interpreter.hpp"
#include "core/engine/services.hpp"
#include "core/geometry/query_path.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

struct GeometryView {
    enum class Kind {
        Instance,         // a node and the transform from its container to the query's container
        Bounds,           // a box in the source space of `transform`
        Ink,              // the painted region of a node (node, transform)
        Path,             // a query path with an optional selected route and segment
        Paths,            // the collection of routes of `path`
        Segments,         // the collection of segments of the selected route
        PathNodes,        // the collection of nodes (segment starts, and the end of an open route)
        ControlNodes,     // the control points of the selected segment
        Axes,             // the axes of a plot node (node, transform), indexed by axis name
        AxisComponent,    // one axis of a plot node (node, transform, axis)
        Components,       // the decorations of a plot node whose names begin with `prefix`
        Anchor,           // one point, with or without a path position
        AnchorCollection, // candidate points of a search
        Value,            // a plain result: length, angle, number or vector
    };
    Kind kind = Kind::Instance;
    ConstSceneItemPtr node;
    AffineTransform transform;
    Rect box;
    std::optional<std::size_t> route, segment;
    QueryPathRef path;
    AnchorPoint anchor;
    std::vector<AnchorPoint> anchors;
    Value value;
    std::string axis;    // AxisComponent: the key of the axis in the node's "plotAxes"
    std::string prefix;  // Components: the name prefix of the decorations
    bool placed = false; // `node` is the node of a placed instance (kept unchanged by the load)
};

// An anchor view of `point` in the coordinates of the container `owner`.
GeometryView anchor_view(Point point, std::size_t owner);

// Evaluates a query. `self` is the material being placed, for queries that start at `self`; without it
// such a query fails with "E_ANCHOR" "self 只能作为 anchor 的自身选择器". The container of a query on an
// instance is the instance's own container (the canvas for the canvas itself).
Result<GeometryView> evaluate_query_view(Interpreter& interp, const Query& query, const SelfNode* self,
                                         Loc loc);

// The next view after a member step.
Result<GeometryView> view_member(Interpreter& interp, GeometryView view, std::string_view name,
                                 std::size_t container, Loc loc);

// The view a method returns; the arguments are already refreshed.
Result<GeometryView> call_view_method(Interpreter& interp, GeometryView view, std::string_view name,
                                      const List& positional, const ArgMap& named, std::size_t owner,
                                      const SelfNode* self, Loc loc);

// The members "bounds" and "boundary" of an ink view.
Result<GeometryView> ink_member(Interpreter& interp, const GeometryView& view, std::string_view name,
                                std::size_t container, Loc loc);

// Measured references inside a value brought up to date (queries on `self` answered against `self`).
Result<Value> refresh_measured_values(Interpreter& interp, const Value& value, const SelfNode* self, Loc loc);

// The route a path operation works on: the selected one, else the only one; else "E_PATH"
// "连续路径操作需要先选择 subpaths[i]".
Result<std::size_t> require_path_route(Interpreter& interp, const GeometryView& view, Loc loc);

// The exact path of an instance view's node in the query's container.
Result<QueryPathRef> instance_query_path(Interpreter& interp, const GeometryView& view, Loc loc);

// The JSON form of a view's node.
const nlohmann::json& view_node_json(const GeometryView& view, std::unique_ptr<nlohmann::json>& holder);

// The services of this module in the interpreter's table: query evaluation, collection items, anchor
// resolution of queries and directions at path anchors.
void add_geometry_query_services(Services& services);

} // namespace quivane::core
