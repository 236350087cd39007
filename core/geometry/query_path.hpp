#pragma once
// The exact, shared form of a path that geometry queries measure: routes (subpaths) of query segments, the
// placement transform from the path's local space to the query's container, a measuring-space flag and an
// identity key. Positions on it, path anchors, bounds, hit normalisation and directions at anchors, and the
// building of a query path from a placed scene node.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/geometry/box_tree.hpp"
#include "core/geometry/query_segment.hpp"

namespace quivane::core {

// One point of a query path: route index, segment index in that route and parameter t in [0, 1].
struct Position {
    std::size_t route = 0;
    std::size_t segment = 0;
    double t = 0;
};

struct Route {
    std::optional<Point> direction; // explicit direction for zero-length segments (lines with "zeroAngle")
    std::vector<QuerySegment> segments;
    bool closed = false;
};

// Per-segment measures of a route list in one measuring space, made once on first use: the arc length of
// every segment with running sums per route, and a box tree over the segment boxes.
struct RouteMeasures {
    std::vector<std::vector<double>> lengths; // by route, by segment
    std::vector<std::vector<double>> prefix;  // by route: prefix[r][i] = sum of lengths[r][0..i)
    std::vector<Position> items;              // the box tree's items: (route, segment)
    std::vector<BoxTree::Box> boxes;
    BoxTree tree;
};

// The routes of a query path. Immutable and shared among all paths that differ only in their key or their
// measuring flag (single-threaded, like every query); keeps the measures of each measuring space once they
// are asked for.
class QueryRoutes {
public:
    QueryRoutes() : list() {}
    explicit QueryRoutes(std::vector<Route> routes) : list(std::move(routes)) {}
    QueryRoutes(const QueryRoutes&) = delete;
    QueryRoutes& operator=(const QueryRoutes&) = delete;

    const std::vector<Route> list;

    // The measures in container space (`local` false) or through `to_local` (`local` true). The transform of
    // the local space must be the same on every call for one object (the paths sharing it share it).
    const RouteMeasures& measures(bool local, const AffineTransform& to_local) const;

private:
    mutable std::unique_ptr<RouteMeasures> measures_[2];
};

struct QueryPath {
    std::string key; // identity for equality tests; empty until the query gives it one
    std::shared_ptr<const QueryRoutes> routes = std::make_shared<const QueryRoutes>();
    AffineTransform placement;    // local space of the geometry -> query container
    bool local_measuring = false; // measure in the local space instead of the container's

    const std::vector<Route>& route_list() const { return routes->list; }
    const RouteMeasures& measures() const;
};

using QueryPathRef = std::shared_ptr<const QueryPath>;

// A position on a query path, optionally with the side ("incoming" or "outgoing") chosen for directions.
struct PathAnchor {
    std::optional<std::string> side;
    QueryPathRef path;
    Position position;
};

// The point at a position, in container coordinates whatever the measuring space.
Point position_point(const QueryPath& path, const Position& position);
// A container point in the path's measuring space.
Point point_to_path_space(const QueryPath& path, Point point);
// The segment with its transform carried into the path's measuring space.
QuerySegment segment_in_path_space(const QuerySegment& segment, const QueryPath& path);
// The tight box of every segment of every route in the measuring space; nothing without segments.
std::optional<Rect> query_path_bounds(const QueryPath& path);

// Moves hits at the end of a segment to the start of the next, sorts by route, segment and t, and drops
// near duplicates (t within 1e-8 on the same segment).
void normalize_position_hits(std::vector<Position>& hits, const std::vector<Route>& routes);

// The unit direction at a path anchor, or the text of why there is none: "此路径位置没有可定义的方向", or
// the corner message that asks for with_side.
struct DirectionResult {
    std::optional<Point> direction;
    std::string_view failure;
};
DirectionResult path_anchor_direction(const PathAnchor& anchor);

// Routes of a vector path, every segment carrying `transform`.
std::vector<Route> vector_path_to_routes(const VectorPath& path, const AffineTransform& transform);

// The box of the four mapped corners of (x0, y0, x1, y1).
Rect transformed_bounds(const AffineTransform& transform, const Rect& box);
// From a node's content coordinates to its container: placement, and the content scale of groups and of
// nodes with an intrinsic size.
AffineTransform node_content_transform(const nlohmann::json& node);

// The exact outline of a placed node as routes, under `parent` (the node's container -> the query's
// container), or the failure text: "无效几何路径" (E_PATH) or "path 仅适用于矢量几何" (E_GEOMETRY).
struct NodePathResult {
    std::optional<QueryPath> path;
    std::string_view code;
    std::string_view failure;
};
NodePathResult node_query_path(const nlohmann::json& node, const AffineTransform& parent);

// A node that draws only paths: a "path", or a group whose children all are.
bool is_path_like_node(const nlohmann::json& node);
// Parts painted at opacity 0 lose their fill, stroke width and children (in place, recursively).
void drop_invisible_paint(nlohmann::json& node);

} // namespace quivane::core
