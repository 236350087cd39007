// Member steps of geometry queries: the anchors, bounds, path and ink of instances; the anchors and sizes of
// bounds; the anchors, bounds, ends and collections of paths; the coordinates and directions of anchors.

#include <cmath>
#include <span>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/geometry/node_anchors.hpp"
#include "core/scene/geometry_view.hpp"
#include "core/scene/plot_queries.hpp"
#include "core/util/suggest.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

namespace {

using Kind = GeometryView::Kind;

// Value is an end point for queries: view_member has no case for this kind, so asking a member of
// it ends in the E_TYPE error of its default branch.
GeometryView value_view(Value value) {
    GeometryView out;
    out.kind = Kind::Value;
    out.value = std::move(value);
    return out;
}

// The box is kept in its own frame and the transform beside it, not multiplied out. bounds_member
// maps anchors through the transform but reads width and height from the bare box, so callers that
// already hold an outer-space box must pass the identity.
GeometryView bounds_view(const AffineTransform& transform, const Rect& box) {
    GeometryView out;
    out.kind = Kind::Bounds;
    out.transform = transform;
    out.box = box;
    return out;
}

// What follows the message about an unknown member of a view that has the nine box anchors and `members`:
// the nearest name of all of them, then the members and the anchors in short.
std::string member_hint(std::string_view given, std::span<const std::string_view> members) {
    util::NearestName nearest(given);
    for (std::string_view name : box_anchor_names())
        nearest.offer(name);
    for (std::string_view name : members)
        nearest.offer(name);
    std::string suggestion = util::suggestion_text(nearest.best());
    // The separator is added only when there is no suggestion, so a non-empty suggestion text has
    // to lead into the list by itself.
    return fmt::format("{}{}可选：{}，及九点锚点 top_left…bottom_right", suggestion,
                       suggestion.empty() ? "；" : "", util::format_choices(members));
}

// Linear interpolation without clamping: with x0 = 10 and x1 = 30, a fraction of 0.5 gives 20, 0
// gives x0 and 1 gives x1.
Point box_fraction(const Rect& box, Point f) {
    return {box.x0 + (box.x1 - box.x0) * f.x, box.y0 + (box.y1 - box.y0) * f.y};
}

// The two opposite corners are read in the node's own coordinates and only then carried through
// the view's transform. For a turned instance the result is the upright box around it, so its
// top_left is a corner of that box and need not lie on the node.
Rect instance_box(const GeometryView& view) {
    Point a = node_anchor_point(*view.node, "top_left");
    Point b = node_anchor_point(*view.node, "bottom_right");
    return transformed_bounds(view.transform, Rect{a.x, a.y, b.x, b.y});
}

// A typed shape answers at once, which spares the JSON form for the common shapes.
bool node_is_path_like(const GeometryView& view) {
    if (view.node->shape() != nullptr)
        return true;
    // The holder owns JSON that view_node_json may have to build for this call, so it must stay
    // alive until the test has read it.
    std::unique_ptr<nlohmann::json> holder;
    return is_path_like_node(view_node_json(view, holder));
}

// Anchor names are tried first, then the named members. The view comes by value so that the ink
// branch can move the node out of it; the axes and plot_area names are passed on with the view
// intact.
Result<GeometryView> instance_member(Interpreter& interp, GeometryView view, std::string_view name,
                                     std::size_t container, Loc loc) {
    if (auto f = box_anchor_fractions(name))
        return anchor_view(box_fraction(instance_box(view), *f), container);
    // The identity goes with it because instance_box has already applied the instance's transform;
    // passing view.transform here would apply it twice.
    if (name == "bounds")
        return bounds_view(AffineTransform{}, instance_box(view));
    if (name == "path") {
        QV_TRY_ASSIGN(QueryPathRef path, instance_query_path(interp, view, loc));
        GeometryView out;
        out.kind = Kind::Path;
        out.path = std::move(path);
        return out;
    }
    if (name == "ink") {
        if (!node_is_path_like(view))
            return runtime_error(interp, "E_GEOMETRY", "ink 仅适用于矢量几何", loc);
        // A fresh view carries over just the node and its placement, so no selection made earlier
        // leaks into the ink query.
        GeometryView out;
        out.kind = Kind::Ink;
        out.node = std::move(view.node);
        out.transform = view.transform;
        return out;
    }
    if (name == "axes" || name == "plot_area")
        return plot_instance_member(interp, view, name, loc);
    static constexpr std::string_view kInstanceMembers[] = {"bounds", "path", "ink", "axes", "plot_area"};
    return runtime_error_owned(
        interp, "E_NAME", fmt::format("未知几何属性 {}{}", name, member_hint(name, kInstanceMembers)), loc);
}

// The fraction is taken in the box's frame and the point transformed afterwards, so anchors follow
// a turned box. Width and height ignore the transform: a box 20 wide and 10 high turned by 90°
// still reports a width of 20.
Result<GeometryView> bounds_member(Interpreter& interp, const GeometryView& view, std::string_view name,
                                   std::size_t container, Loc loc) {
    if (auto f = box_anchor_fractions(name))
        return anchor_view(view.transform.apply(box_fraction(view.box, *f)), container);
    if (name == "width")
        return value_view(new_mm_length(view.box.x1 - view.box.x0));
    if (name == "height")
        return value_view(new_mm_length(view.box.y1 - view.box.y0));
    static constexpr std::string_view kBoundsMembers[] = {"width", "height"};
    return runtime_error_owned(interp, "E_NAME",
                               fmt::format("矩形区域提供九点锚点与 width/height，没有 {}{}", name,
                                           member_hint(name, kBoundsMembers)),
                               loc);
}

// Measures the whole path, or just what the view has selected, by putting the selection into a
// temporary path. The segment index counts within its route, so it is read only when a route is
// set.
Result<GeometryView> path_bounds(Interpreter& interp, const GeometryView& view, Loc loc) {
    const QueryPath& path = *view.path;
    std::optional<Rect> box;
    if (!view.route) {
        box = query_path_bounds(path);
    } else {
        // Only the selected route, or the selected segment of it.
        const Route& route = path.route_list()[*view.route];
        Route part;
        part.closed = route.closed;
        part.direction = route.direction;
        if (view.segment)
            part.segments.push_back(route.segments[*view.segment]);
        else
            part.segments = route.segments;
        // The copy keeps the placement and the measuring mode of the original, so that a part is
        // measured in the same frame as the whole and the transform chosen at the end fits both.
        QueryPath copy;
        copy.key = path.key;
        copy.placement = path.placement;
        copy.local_measuring = path.local_measuring;
        std::vector<Route> routes;
        routes.push_back(std::move(part));
        copy.routes = std::make_shared<const QueryRoutes>(std::move(routes));
        box = query_path_bounds(copy);
    }
    if (!box)
        return runtime_error(interp, "E_PATH", "路径为空", loc);
    // With local measuring the box is in the path's local frame and the placement has to travel
    // with it; otherwise the box is already placed and gets the identity.
    return bounds_view(path.local_measuring ? path.placement : AffineTransform{}, *box);
}

Result<GeometryView> path_member(Interpreter& interp, GeometryView view, std::string_view name,
                                 std::size_t container, Loc loc) {
    // Going through path_bounds makes an anchor respect the selected route or segment and gives an
    // empty path the same error as "bounds".
    if (auto f = box_anchor_fractions(name)) {
        QV_TRY_ASSIGN(GeometryView bounds, path_bounds(interp, view, loc));
        return anchor_view(bounds.transform.apply(box_fraction(bounds.box, *f)), container);
    }
    if (name == "path")
        return view;
    if (name == "bounds")
        return path_bounds(interp, view, loc);
    if (name == "start" || name == "end") {
        QV_TRY_ASSIGN(std::size_t r, require_path_route(interp, view, loc));
        const std::size_t n = view.path->route_list()[r].segments.size();
        // This must come before the position is built, since n - 1 would wrap around for a route
        // without segments.
        if (n == 0)
            return runtime_error(interp, "E_PATH", "路径为空", loc);
        const bool start = name == "start";
        // A position is route, segment and parameter. In a route of three segments, start is
        // segment 0 at 0.0 and end is segment 2 at 1.0; with segment 1 selected, both lie on
        // segment 1.
        Position position{r, view.segment.value_or(start ? 0 : n - 1), start ? 0.0 : 1.0};
        GeometryView out;
        out.kind = Kind::Anchor;
        out.anchor.point = position_point(*view.path, position);
        out.anchor.owner = container;
        // The anchor shares the path and remembers its side, because a later tangent query needs
        // both: at a joint the incoming and outgoing directions can differ.
        out.anchor.path = std::make_shared<const PathAnchor>(
            PathAnchor{std::string(start ? "outgoing" : "incoming"), view.path, position});
        return out;
    }
    if (name == "subpaths") {
        view.kind = Kind::Paths;
        return view;
    }
    if (name == "segments" || name == "nodes") {
        // Only the check matters here, the index is dropped: a view without a usable route fails
        // now instead of when an element is picked. The kind then changes while path and selection
        // stay.
        QV_TRY(require_path_route(interp, view, loc));
        view.kind = name == "segments" ? Kind::Segments : Kind::PathNodes;
        return view;
    }
    if (name == "controls") {
        if (!view.segment)
            return runtime_error(interp, "E_PATH", "controls 需要先选择曲线段", loc);
        view.kind = Kind::ControlNodes;
        return view;
    }
    static constexpr std::string_view kPathMembers[] = {"bounds",   "start", "end",      "subpaths",
                                                        "segments", "nodes", "controls", "path"};
    return runtime_error_owned(interp, "E_NAME",
                               fmt::format("未知路径属性 {}{}", name, member_hint(name, kPathMembers)), loc);
}

// The coordinates work for every anchor, the three directions only for one that lies on a path. An
// unknown name is rejected before the path is looked at, so a misspelling gets a name hint and not
// a direction error.
Result<GeometryView> anchor_member(Interpreter& interp, const GeometryView& view, std::string_view name,
                                   Loc loc) {
    if (name == "x")
        return value_view(new_mm_length(view.anchor.point.x));
    if (name == "y")
        return value_view(new_mm_length(view.anchor.point.y));
    if (name != "tangent" && name != "normal" && name != "tangent_angle")
        return runtime_error_owned(
            interp, "E_NAME",
            fmt::format("未知锚点属性 {}{}", name, util::unknown_word_hint(name, kAnchorMembers)), loc);
    if (view.anchor.path == nullptr)
        return runtime_error(interp, "E_ANCHOR_DIRECTION", "此锚点没有路径方向", loc);
    DirectionResult direction = path_anchor_direction(*view.anchor.path);
    if (!direction.direction)
        return runtime_error(interp, "E_ANCHOR_DIRECTION", direction.failure, loc);
    Point d = *direction.direction;
    if (name == "tangent")
        return value_view(Value::list({Value::number(d.x), Value::number(d.y)}));
    // The tangent turned by a quarter: a tangent of (1, 0) gives the normal (0, -1).
    if (name == "normal")
        return value_view(Value::list({Value::number(d.y), Value::number(-d.x)}));
    // atan2 keeps the quadrant, so the angle lies between -180 and 180 degrees; a direction of (0,
    // 1) gives 90.
    return value_view(Value::number(std::atan2(d.y, d.x) * 57.29577951308232, "deg"));
}

} // namespace

// The view is taken by value so that the instance and path steps can reuse it as their result. The
// container index becomes the owner of the anchors they create.
Result<GeometryView> view_member(Interpreter& interp, GeometryView view, std::string_view name,
                                 std::size_t container, Loc loc) {
    switch (view.kind) {
    case Kind::Instance:
        return instance_member(interp, std::move(view), name, container, loc);
    case Kind::Bounds:
        return bounds_member(interp, view, name, container, loc);
    case Kind::Ink:
        return ink_member(interp, view, name, container, loc);
    case Kind::Path:
        return path_member(interp, std::move(view), name, container, loc);
    case Kind::Anchor:
        return anchor_member(interp, view, name, loc);
    case Kind::AxisComponent:
        return axis_component_member(interp, view, name, container, loc);
    // Collections such as Segments or PathNodes land here: one of their elements has to be picked
    // before it has members.
    default:
        return runtime_error(interp, "E_TYPE", "先选择集合中的元素，再访问属性", loc);
    }
}

} // namespace quivane::core
