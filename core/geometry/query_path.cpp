/*
 * Turns scene nodes into routes of exact segments and answers basic geometric questions about
 * them. node_query_path walks a node and its children, composes their transforms and appends one
 * route per subpath; each segment keeps its own coordinates and carries the transform that places
 * it. A QueryPath refers to shared routes and remembers the node's placement, by which lengths and
 * bounds can be measured in the node's own space instead of the container's. Route measures are
 * built on first demand and kept per measuring mode. A separate pass strips invisible paint from a
 * node's JSON.
 */
#include "core/geometry/query_path.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <nlohmann/json.hpp>

#include "core/geometry/curve.hpp"
#include "core/geometry/recipe_path.hpp"
#include "core/geometry/svg_path.hpp"
#include "core/model/bar_nodes.hpp"
#include "core/model/result.hpp"
#include "core/util/numeric.hpp"

namespace quivane::core {

namespace {

using json = nlohmann::json;

using util::nan_max;
using util::nan_min;

// Builds the running lengths per route and a flat list of segments for the box tree. `prefix` has
// one entry more than `lengths`: segments of length 3 and 4 give 0, 3, 7, so an entry is the
// distance at which its segment starts.
std::unique_ptr<RouteMeasures> make_measures(const std::vector<Route>& routes, bool local,
                                             const AffineTransform& to_local) {
    auto out = std::make_unique<RouteMeasures>();
    out->lengths.resize(routes.size());
    out->prefix.resize(routes.size());
    for (std::size_t r = 0; r < routes.size(); ++r) {
        const auto& segments = routes[r].segments;
        out->prefix[r].push_back(0);
        for (std::size_t i = 0; i < segments.size(); ++i) {
            // The segment is copied because its transform may be changed for measuring, while the
            // routes themselves must stay as they are.
            QuerySegment s = segments[i];
            if (local)
                s.transform = compose(to_local, s.transform);
            double len = segment_length_to(s, 1);
            out->lengths[r].push_back(len);
            out->prefix[r].push_back(out->prefix[r].back() + len);
            Rect b = segment_bounds(s);
            // `items` and `boxes` grow together, so entry k of both describes the same segment and
            // a box index leads back to its route and segment.
            out->items.push_back(Position{r, i, 0});
            out->boxes.push_back({b.x0, b.y0, b.x1, b.y1});
        }
    }
    out->tree = build_box_tree(out->boxes);
    return out;
}

} // namespace

// Slot 0 holds the container measures and slot 1 the local ones. A filled slot ignores the
// `to_local` of later calls, so paths that share these routes and measure locally must have the
// same placement.
const RouteMeasures& QueryRoutes::measures(bool local, const AffineTransform& to_local) const {
    std::unique_ptr<RouteMeasures>& slot = measures_[local ? 1 : 0];
    if (!slot)
        slot = make_measures(list, local, to_local);
    return *slot;
}

// The inverse is computed for local measuring alone, so a singular placement does not matter to a
// path measured in its container.
const RouteMeasures& QueryPath::measures() const {
    return routes->measures(local_measuring, local_measuring ? affine_inverse(placement) : AffineTransform{});
}

// The result is in the container's space even when the path measures locally; point_to_path_space
// brings it into the measuring space.
Point position_point(const QueryPath& path, const Position& position) {
    const auto& routes = path.route_list();
    QV_ASSERT(position.route < routes.size() && position.segment < routes[position.route].segments.size(),
              "query position outside its path");
    return segment_point(routes[position.route].segments[position.segment], position.t);
}

// With a placement that scales by 2, the container point (10, 4) becomes (5, 2) for a locally
// measured path and stays (10, 4) otherwise.
Point point_to_path_space(const QueryPath& path, Point point) {
    return path.local_measuring ? affine_inverse(path.placement).apply(point) : point;
}

// Undoes the placement in the segment's transform and leaves its parameters alone, so a position
// `t` names the same spot before and after.
QuerySegment segment_in_path_space(const QuerySegment& segment, const QueryPath& path) {
    QuerySegment out = segment;
    if (path.local_measuring)
        out.transform = compose(affine_inverse(path.placement), segment.transform);
    return out;
}

std::optional<Rect> query_path_bounds(const QueryPath& path) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    // The box starts as NaN and relies on nan_min and nan_max taking the other operand when one is
    // NaN, so the first segment sets all four sides.
    Rect box{nan, nan, nan, nan};
    // Tells a path without segments from one whose box is itself NaN.
    bool any = false;
    for (const Route& route : path.route_list())
        for (const QuerySegment& segment : route.segments) {
            Rect b = segment_bounds(segment_in_path_space(segment, path));
            box = {nan_min(box.x0, b.x0), nan_min(box.y0, b.y0), nan_max(box.x1, b.x1),
                   nan_max(box.y1, b.y1)};
            any = true;
        }
    if (!any)
        return std::nullopt;
    return box;
}

// Brings hits into one canonical form, sorted and without near duplicates. A joint can be found
// from both of its segments; here both findings become the start of the later one.
void normalize_position_hits(std::vector<Position>& hits, const std::vector<Route>& routes) {
    for (Position& hit : hits) {
        const Route& route = routes[hit.route];
        // On a route with more than three segments, segment 2 at t = 1 becomes segment 3 at t = 0.
        // The end of a closed route's last segment becomes the start of segment 0, while the end
        // of an open route has no successor and stays.
        if (hit.t > 0.999999999 && hit.segment + 1 < route.segments.size()) {
            hit = Position{hit.route, hit.segment + 1, 0};
        } else if (hit.t > 0.999999999 && route.closed && hit.segment + 1 == route.segments.size()) {
            hit = Position{hit.route, 0, 0};
        }
    }
    // Maps the bits of a double to an integer with the same order. Negative values have their
    // magnitude bits flipped, since a larger magnitude must sort lower; -0 becomes -1 and comes
    // just before +0, which is 0. NaN gets a fixed place as well.
    auto total = [](double v) {
        auto bits = std::bit_cast<std::int64_t>(v);
        return bits < 0 ? bits ^ INT64_MAX : bits;
    };
    std::stable_sort(hits.begin(), hits.end(), [&](const Position& a, const Position& b) {
        if (a.route != b.route)
            return a.route < b.route;
        if (a.segment != b.segment)
            return a.segment < b.segment;
        return total(a.t) < total(b.t);
    });
    // The sorting above puts equal positions next to each other, so comparing with the last kept
    // hit is enough.
    std::vector<Position> kept;
    for (const Position& hit : hits) {
        if (!kept.empty() && kept.back().route == hit.route && kept.back().segment == hit.segment &&
            std::fabs(hit.t - kept.back().t) < 1e-8)
            continue;
        kept.push_back(hit);
    }
    hits = std::move(kept);
}

// Finds the unit direction at an anchor by looking at the tangent arriving there and the one
// leaving it. At a joint these come from two different segments, and the requested side decides
// between them.
DirectionResult path_anchor_direction(const PathAnchor& anchor) {
    constexpr std::string_view kNone = "此路径位置没有可定义的方向";
    constexpr std::string_view kCorner =
        "尖角或尖点的方向不唯一，请使用 with_side(\"incoming\"|\"outgoing\")";
    const Route& route = anchor.path->route_list()[anchor.position.route];
    const std::size_t i = anchor.position.segment, n = route.segments.size();
    const double t = anchor.position.t;
    const QuerySegment& segment = route.segments[i];
    // A segment without length has no tangent, so the direction stored with the route stands in,
    // scaled to unit length. The requested side has no influence here.
    if (segment_length_to(segment, 1) == 0 && route.direction) {
        double len = length(*route.direction);
        if (len > 1e-14)
            return {Point{route.direction->x / len, route.direction->y / len}, {}};
        return {std::nullopt, kNone};
    }
    // Close to t = 0 the arriving tangent belongs to the previous segment, and close to t = 1 the
    // leaving one to the next. A closed route wraps around at its ends; an open one leaves that
    // side empty.
    std::optional<Point> incoming, outgoing;
    if (t > 1e-9)
        incoming = segment_unit_tangent(segment, t, -1);
    else if (i > 0)
        incoming = segment_unit_tangent(route.segments[i - 1], 1, -1);
    else if (route.closed)
        incoming = segment_unit_tangent(route.segments[n - 1], 1, -1);
    if (t < 0.999999999)
        outgoing = segment_unit_tangent(segment, t, 1);
    else if (i + 1 < n)
        outgoing = segment_unit_tangent(route.segments[i + 1], 0, 1);
    else if (route.closed)
        outgoing = segment_unit_tangent(route.segments[0], 0, 1);

    std::optional<Point> taken;
    if (anchor.side && *anchor.side == "incoming") {
        taken = incoming;
    } else if (anchor.side && *anchor.side == "outgoing") {
        taken = outgoing;
    } else {
        // Without a requested side the two must agree. At a right angle the unit vectors (1, 0)
        // and (0, 1) are about 1.41 apart, so the corner is reported instead of picking one.
        if (incoming && outgoing && distance(*incoming, *outgoing) > 1e-6)
            return {std::nullopt, kCorner};
        // At the end of an open route one side alone exists, and that one is taken.
        taken = incoming ? incoming : outgoing;
    }
    if (!taken)
        return {std::nullopt, kNone};
    return {taken, {}};
}

// Segments keep the path's own coordinates and carry `transform` beside them. Curves are therefore
// not flattened, and the control points are not moved.
std::vector<Route> vector_path_to_routes(const VectorPath& path, const AffineTransform& transform) {
    std::vector<Route> routes;
    Route current;
    Point start{0, 0}, at{0, 0};
    for (const PathElement& el : path.elements) {
        switch (el.verb) {
        case PathVerb::MoveTo:
            if (!current.segments.empty())
                routes.push_back(std::move(current));
            current = Route{};
            start = at = el.pts[0];
            break;
        case PathVerb::LineTo:
            current.segments.push_back(QuerySegment::line(at, el.pts[0], transform));
            at = el.pts[0];
            break;
        case PathVerb::QuadTo:
            current.segments.push_back(QuerySegment::quad(at, el.pts[0], el.pts[1], transform));
            at = el.pts[1];
            break;
        case PathVerb::CubicTo:
            current.segments.push_back(QuerySegment::cubic(at, el.pts[0], el.pts[1], el.pts[2], transform));
            at = el.pts[2];
            break;
        case PathVerb::ClosePath:
            // The closing line is added when the gap is more than 1e-12; the route is marked
            // closed in either case.
            if (distance(at, start) > 1e-12)
                current.segments.push_back(QuerySegment::line(at, start, transform));
            current.closed = true;
            at = start;
            break;
        }
    }
    // A route is kept just when it has segments, so a lone move, or a move closed on the spot,
    // gives none.
    if (!current.segments.empty())
        routes.push_back(std::move(current));
    return routes;
}

// All four corners are mapped because a rotation can bring any of them to an extreme. A quarter
// turn taking (x, y) to (-y, x) turns the box from (0, 0) to (2, 1) into the one from (-1, 0) to
// (0, 2).
Rect transformed_bounds(const AffineTransform& transform, const Rect& box) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    Rect out{nan, nan, nan, nan};
    for (Point corner :
         {Point{box.x0, box.y0}, Point{box.x0, box.y1}, Point{box.x1, box.y0}, Point{box.x1, box.y1}}) {
        Point p = transform.apply(corner);
        out = {nan_min(out.x0, p.x), nan_min(out.y0, p.y), nan_max(out.x1, p.x), nan_max(out.y1, p.y)};
    }
    return out;
}

// Adds the content scale to the node's local transform, so that coordinates inside the node land
// in its container. Groups scale by their content size, other nodes by their intrinsic size.
AffineTransform node_content_transform(const json& node) {
    AffineTransform t = node_local_transform(node);
    if (!node.is_object())
        return t;
    auto extent = [](double v) { return v > 1e-12 ? v : 1e-12; };
    double w = json_number_field(node, "width", 1), h = json_number_field(node, "height", 1);
    if (json_text_field_or(node, "kind", "") == "group") {
        // A missing contentWidth falls back to the width, giving a scale of 1. Width 50 over
        // contentWidth 100 gives 0.5.
        double sx = w / extent(json_number_field(node, "contentWidth", w));
        double sy = h / extent(json_number_field(node, "contentHeight", h));
        return compose(t, AffineTransform::scale(sx, sy));
    }
    double iw = json_number_field(node, "intrinsicWidth", 0),
           ih = json_number_field(node, "intrinsicHeight", 0);
    if (!(iw > 0) && !(ih > 0))
        return t;
    // Each axis is scaled on its own: width 50 over intrinsicWidth 100 gives 0.5, while an axis
    // without a positive intrinsic size keeps 1.
    return compose(t, AffineTransform::scale(iw > 0 ? w / iw : 1, ih > 0 ? h / ih : 1));
}

namespace {

constexpr std::string_view kBadCommand = "无效几何路径";

// Appends the routes of `node` under `parent` (the node's container -> the query's container); the failure
// text when a command or path data is not usable.
NodePathResult build_routes(const json& node, const AffineTransform& parent, std::vector<Route>& routes,
                            int depth);

// Draws the outline clockwise on a y-down page. Without rounding it starts at (0, 0); with
// rounding it starts at (w - r, 0) with the top right corner arc, and each arc is followed by the
// straight side leading to the next one.
void rounded_rect_routes(const json& recipe, const AffineTransform& m, std::vector<Route>& routes) {
    double w = json_number_field(recipe, "width", 0), h = json_number_field(recipe, "height", 0);
    double rho = json_number_field(recipe, "radius", 0);
    // The radius is limited to half of the shorter side and is 0 when not positive. A 10 by 4
    // rectangle with radius 3 gets r = 2.
    double r = std::min(h / 2, std::min(w / 2, rho > 0 ? rho : 0.0));
    Route route;
    route.closed = true;
    if (r == 0) {
        Point c[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
        for (int k = 0; k < 4; ++k)
            route.segments.push_back(QuerySegment::line(c[k], c[(k + 1) % 4], m));
    } else {
        constexpr double pi = std::numbers::pi;
        const Point centres[4] = {{w - r, r}, {w - r, h - r}, {r, h - r}, {r, r}};
        const double starts[4] = {-pi / 2, 0, pi / 2, pi};
        // Entry k is where the next arc starts, so the side after arc k ends exactly there. The
        // last entry is the start of the first arc and closes the outline.
        const Point ends[4] = {{w, h - r}, {r, h}, {0, r}, {w - r, 0}};
        for (int k = 0; k < 4; ++k) {
            ArcParams arc{centres[k].x, centres[k].y, r, r, starts[k], pi / 2, 0};
            route.segments.push_back(QuerySegment::elliptic(arc, m));
            Point from = ellipse_arc_point(arc, 1);
            // Sides that the corners use up are left out. With w = 10, h = 4 and r = 2 the right
            // arc ends at (10, 2), which is already the next start, while the bottom side still
            // runs from (8, 4) to (2, 4).
            if (distance(from, ends[k]) > 1e-12)
                route.segments.push_back(QuerySegment::line(from, ends[k], m));
        }
    }
    routes.push_back(std::move(route));
}

// The shift is applied before `m`, so the recipe's origin lands at the node's own (0, 0): with
// origin (5, 3) the command point (5, 3) becomes (0, 0).
AffineTransform origin_shift(const json& recipe, const AffineTransform& m) {
    double ox = json_array_number(recipe, "origin", 0, 0), oy = json_array_number(recipe, "origin", 1, 0);
    return compose(m, AffineTransform::translate(-ox, -oy));
}

bool command_text_flag(const json& cmd, std::string_view key) {
    return json_flag_field(cmd, key);
}

// Replays the recipe's commands with a current point `c` and a subpath start `s`. Routes appended
// before a bad command stay in `routes`, so the caller must drop the list when a failure comes
// back.
NodePathResult command_routes(const json& recipe, const AffineTransform& m, std::vector<Route>& routes) {
    AffineTransform mm = origin_shift(recipe, m);
    const json* commands = json_array_field(recipe, "commands");
    Point s{0, 0}, c{0, 0};
    Route current;
    if (commands != nullptr) {
        for (const json& cmd : *commands) {
            const std::string* kind = cmd.is_object() ? json_text_field(cmd, "kind") : nullptr;
            if (kind == nullptr)
                return {std::nullopt, "E_PATH", kBadCommand};
            // Absent coordinates count as 0. The point is read before the command is known, and
            // "close" simply ignores it.
            Point p{json_number_field(cmd, "x", 0), json_number_field(cmd, "y", 0)};
            if (*kind == "move_to") {
                if (!current.segments.empty())
                    routes.push_back(std::move(current));
                current = Route{};
                s = c = p;
            } else if (*kind == "line_to") {
                current.segments.push_back(QuerySegment::line(c, p, mm));
                c = p;
            } else if (*kind == "quad_to") {
                Point k{json_number_field(cmd, "cx", 0), json_number_field(cmd, "cy", 0)};
                current.segments.push_back(QuerySegment::quad(c, k, p, mm));
                c = p;
            } else if (*kind == "cubic_to") {
                Point k1{json_number_field(cmd, "c1x", 0), json_number_field(cmd, "c1y", 0)};
                Point k2{json_number_field(cmd, "c2x", 0), json_number_field(cmd, "c2y", 0)};
                current.segments.push_back(QuerySegment::cubic(c, k1, k2, p, mm));
                c = p;
            } else if (*kind == "arc_to") {
                auto arc = endpoint_arc_to_center(
                    c, p, json_number_field(cmd, "rx", 0), json_number_field(cmd, "ry", 0),
                    json_number_field(cmd, "rotation", 0), command_text_flag(cmd, "large_arc"),
                    command_text_flag(cmd, "sweep"));
                // An arc for which the conversion yields no centre form is drawn as a straight
                // line to its end point, so the route stays connected.
                if (arc)
                    current.segments.push_back(
                        QuerySegment::elliptic(ArcParams{arc->centre.x, arc->centre.y, arc->rx, arc->ry,
                                                         arc->start, arc->sweep, arc->x_rotation},
                                               mm));
                else
                    current.segments.push_back(QuerySegment::line(c, p, mm));
                c = p;
            } else if (*kind == "close") {
                if (distance(c, s) > 1e-12)
                    current.segments.push_back(QuerySegment::line(c, s, mm));
                current.closed = true;
                c = s;
            } else {
                return {std::nullopt, "E_PATH", kBadCommand};
            }
        }
    }
    if (!current.segments.empty())
        routes.push_back(std::move(current));
    // Success is a result with an empty failure text; the routes themselves travel through the
    // reference parameter, and no path is set.
    return {};
}

// The sweep as the outline is drawn: sweeps of many turns pass the same points, so beyond four turns whole
// pairs of turns are dropped (the end angle and the parity of the winding stay), which keeps every angle
// search on the arc to a few turns.
double drawn_sweep(double sweep) {
    // A sweep of 10π exceeds 8π and becomes 4π + 2π = 6π: two turns fewer, with the same end
    // point. The sign is put back, so the drawing direction stays.
    constexpr double kTwoTurns = 4 * std::numbers::pi;
    if (std::fabs(sweep) > 2 * kTwoTurns)
        return std::copysign(kTwoTurns + std::fmod(std::fabs(sweep), kTwoTurns), sweep);
    return sweep;
}

// Handles the round shapes through one elliptical arc, adding straight sides for a sector and a
// second outline for a ring.
void ellipse_family_routes(const json& recipe, std::string_view rk, const AffineTransform& m,
                           std::vector<Route>& routes) {
    AffineTransform mm = origin_shift(recipe, m);
    double rx, ry;
    if (rk == "ellipse") {
        rx = json_number_field(recipe, "width", 0) / 2;
        ry = json_number_field(recipe, "height", 0) / 2;
    } else {
        rx = ry = json_number_field(recipe, "radius", 0);
    }
    constexpr double kFull = 2 * std::numbers::pi;
    double start = json_number_field(recipe, "start", 0);
    // A sweep in the recipe counts for arcs and sectors alone; the other kinds go round fully. A
    // missing sweep also means a full turn.
    double sweep =
        rk == "arc" || rk == "sector" ? drawn_sweep(json_number_field(recipe, "sweep", kFull)) : kFull;
    // The centre lies at (rx, ry), so the full ellipse fits a box whose top left corner is the
    // origin before the shift.
    ArcParams arc{rx, ry, rx, ry, start, sweep, 0};
    Route route;
    route.closed = rk != "arc";
    route.segments.push_back(QuerySegment::elliptic(arc, mm));
    // The outline runs along the arc, from its end to the centre and back to the arc's start,
    // which makes the sector a closed route.
    if (rk == "sector") {
        Point centre{rx, ry};
        route.segments.push_back(QuerySegment::line(ellipse_arc_point(arc, 1), centre, mm));
        route.segments.push_back(QuerySegment::line(centre, ellipse_arc_point(arc, 0), mm));
    }
    routes.push_back(std::move(route));
    if (rk == "ring") {
        double inner = json_number_field(recipe, "inner", 0);
        // The hole is a route of its own, so its length is counted separately from the outer
        // circle. An inner radius of 0 leaves a plain disc.
        if (inner > 0) {
            Route hole;
            hole.closed = true;
            hole.segments.push_back(
                QuerySegment::elliptic(ArcParams{rx, ry, inner, inner, start, kFull, 0}, mm));
            routes.push_back(std::move(hole));
        }
    }
}

// Nesting of groups is bounded where groups are made; this guards the walk all the same.
constexpr int kMaxNodeDepth = 1024;

// Chooses how a node is traced, and the order of the checks decides which source wins: bars,
// groups, exact recipes and end points come before the "d" path data. An empty failure text means
// success, even if no route was added.
NodePathResult build_routes(const json& node, const AffineTransform& parent, std::vector<Route>& routes,
                            int depth) {
    if (std::optional<NodeBars> bars = node_bars(node)) {
        for (std::size_t i = 0; i < bars->nodes(); ++i) {
            // The bar node gets `parent` and not a matrix of this node, since the call composes
            // the bar's own content transform. The depth stays the same because no group was
            // entered.
            NodePathResult failed = build_routes(bar_path_node(node, *bars, i), parent, routes, depth);
            if (!failed.failure.empty())
                return failed;
        }
        return {};
    }
    AffineTransform m = compose(parent, node_content_transform(node));
    const json* recipe = json_object_field(node, "geometryRecipe");
    std::string_view rk = recipe != nullptr ? json_text_field_or(*recipe, "kind", "") : std::string_view{};
    if (json_text_field_or(node, "kind", "") == "group") {
        // The root has depth 0, so groups down to depth 1023 are walked; beyond that the walk ends
        // with a failure instead of using up the stack.
        if (depth >= kMaxNodeDepth)
            return {std::nullopt, "E_GEOMETRY", "path 仅适用于矢量几何"};
        if (const json* children = json_array_field(node, "children"))
            for (const json& child : *children) {
                // The first child that fails makes the whole query fail, unlike the ink of a
                // group, where such a child just adds nothing.
                NodePathResult failed = build_routes(child, m, routes, depth + 1);
                if (!failed.failure.empty())
                    return failed;
            }
        return {};
    }
    if (rk == "rect") {
        rounded_rect_routes(*recipe, m, routes);
        return {};
    }
    // A line is taken from its end points before its recipe or path data is looked at, so it stays
    // one exact segment.
    if (const json* endpoints = json_array_field(node, "endpoints")) {
        // A coordinate that is absent or not a number reads as 0, so a short or malformed list is
        // not indexed out of range.
        auto coordinate = [&](std::size_t i, std::size_t k) {
            if (endpoints->size() <= i || !(*endpoints)[i].is_array() || (*endpoints)[i].size() <= k ||
                !(*endpoints)[i][k].is_number())
                return 0.0;
            return (*endpoints)[i][k].get<double>();
        };
        Route route;
        route.segments.push_back(QuerySegment::line({coordinate(0, 0), coordinate(0, 1)},
                                                    {coordinate(1, 0), coordinate(1, 1)}, m));
        const json* zero = json_field(node, "zeroAngle");
        if (zero != nullptr && zero->is_number()) {
            double theta = zero->get<double>() * std::numbers::pi / 180;
            // Gives a line without length a direction, which path_anchor_direction falls back on.
            // An angle of 90 degrees gives about (0, 1) before `m`; it is mapped as a vector, so
            // the translation has no effect.
            route.direction = m.apply_vector({std::cos(theta), std::sin(theta)});
        }
        routes.push_back(std::move(route));
        return {};
    }
    if (rk == "path")
        return command_routes(*recipe, m, routes);
    if (rk == "ring" || rk == "sector" || rk == "ellipse" || rk == "arc") {
        ellipse_family_routes(*recipe, rk, m, routes);
        return {};
    }
    const std::string* d = json_text_field(node, "d");
    // A node without path data or polyline succeeds with no routes, while path data that does not
    // parse is reported as a failure below.
    if ((d == nullptr || d->empty()) && !node_polyline(node))
        return {};
    std::optional<VectorPath> parsed = parse_node_path_data(node);
    if (!parsed)
        return {std::nullopt, "E_GEOMETRY", "path 仅适用于矢量几何"};
    for (Route& route : vector_path_to_routes(*parsed, m))
        routes.push_back(std::move(route));
    return {};
}

} // namespace

// Starts the walk at depth 0 and, on failure, returns without the routes gathered so far. On
// success the routes go into a shared const object, so copies of the QueryPath use the same
// measures.
NodePathResult node_query_path(const json& node, const AffineTransform& parent) {
    std::vector<Route> routes;
    NodePathResult failed = build_routes(node, parent, routes, 0);
    if (!failed.failure.empty())
        return failed;
    QueryPath path;
    // The root's own content transform is kept as the placement; its inverse takes the routes back
    // into the node's content coordinates for local measuring.
    path.placement = compose(parent, node_content_transform(node));
    path.routes = std::make_shared<const QueryRoutes>(std::move(routes));
    return {std::move(path), {}, {}};
}

// A group counts when each of its children does, checked recursively. An empty children array
// passes, but a group without such an array does not.
bool is_path_like_node(const json& node) {
    std::string_view kind = json_text_field_or(node, "kind", "");
    if (kind == "path" || kind == node_key::kBarsKind)
        return true;
    if (kind != "group")
        return false;
    const json* children = json_array_field(node, "children");
    if (children == nullptr)
        return false;
    return std::all_of(children->begin(), children->end(),
                       [](const json& c) { return is_path_like_node(c); });
}

// Edits the node in place so that paint of zero opacity also disappears from its fill and stroke
// members. An opacity of exactly 0 counts; 0.01 leaves the paint alone.
void drop_invisible_paint(json& node) {
    if (!node.is_object())
        return;
    auto opacity = node.find("opacity");
    if (opacity != node.end() && opacity->is_number() && opacity->get<double>() == 0) {
        node["fill"] = "none";
        auto stroke = node.find("strokeStyle");
        if (stroke != node.end() && stroke->is_object())
            (*stroke)["width"] = 0;
        else
            node["strokeStyle"] = json{{"width", 0}};
        // Emptying the list removes whatever an invisible group contains, whatever the children's
        // own opacity.
        auto children = node.find("children");
        if (children != node.end() && children->is_array())
            *children = json::array();
    }
    // The stroke is looked up again because the block above may have added it. Its own opacity is
    // judged apart from the node's, so an invisible stroke can go while the fill stays.
    auto stroke = node.find("strokeStyle");
    if (stroke != node.end() && stroke->is_object()) {
        auto so = stroke->find("opacity");
        if (so != stroke->end() && so->is_number() && so->get<double>() == 0)
            (*stroke)["width"] = 0;
    }
    // Children of a node that was invisible are already gone at this point, so the recursion
    // reaches just those of nodes still painted.
    auto children = node.find("children");
    if (children != node.end() && children->is_array())
        for (json& child : *children)
            if (child.is_object())
                drop_invisible_paint(child);
}

} // namespace quivane::core
