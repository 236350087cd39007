/*
 * Finds places on a path that answer a geometric question and returns them as a collection of
 * anchors. A search first settles which segments are in scope; on long paths, nearest and ray
 * queries narrow these through the box tree without changing the answer. The remaining segments
 * are converted to path space, tested one by one, and their parameters gathered as positions. All
 * searches end in the same step, which normalises the positions and turns them into anchors.
 * Reference points and ray origins must be converted to path space before they are compared with a
 * segment.
 */
#include "core/scene/path_search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "core/engine/operators.hpp"
#include "core/scene/anchor_points.hpp"
#include "core/util/suggest.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

namespace {

using Kind = GeometryView::Kind;

// Paths with more segments than this in scope look up the segments near a point in their box tree.
constexpr std::size_t kTreeThreshold = 16;

// Accepts either a pair of lengths, read as millimetres, or something that resolves to a single
// anchor. A literal pair has no owner to compare, so the container check below applies to anchors
// alone.
Result<Point> read_reference_point(Interpreter& interp, const Value& value, const SelfNode* self,
                                   std::size_t owner, Loc loc) {
    if (const List* items = value.if_list()) {
        if (items->size() != 2)
            return runtime_error(interp, "E_ARG", "坐标需要两个物理长度", loc);
        double xy[2] = {0, 0};
        for (std::size_t i = 0; i < 2; ++i) {
            auto mm = length_to_mm((*items)[i], interp.default_unit, interp.layout_dpi);
            // Catches both a value that is not a length and one that is infinite or NaN, which
            // would spoil the distance comparisons later.
            if (!mm || !std::isfinite(*mm))
                return runtime_error(interp, "E_UNIT", "需要有限的物理长度", loc);
            xy[i] = *mm;
        }
        return Point{xy[0], xy[1]};
    }
    QV_TRY_ASSIGN(AnchorPoint anchor, resolve_single_anchor(interp, value, self, loc));
    if (anchor.owner != owner)
        return runtime_error(interp, "E_LAYOUT", "查询参考点须位于同一容器", loc);
    return anchor.point;
}

// Returns the segment as stored, by reference and without a bounds check. Callers pass pairs taken
// from the path's own scope or tree and convert the result with segment_in_path_space before
// measuring.
const QuerySegment& scope_segment(const QueryPath& path, const Position& pair) {
    return path.route_list()[pair.route].segments[pair.segment];
}

// Normalising comes first because it may change the list that the anchors are built from. The
// anchors share the view's path and keep their positions, so they can serve as ends for between.
// No hits give an empty collection, not an error.
GeometryView collection(const GeometryView& view, std::vector<Position> hits, std::size_t owner) {
    normalize_position_hits(hits, view.path->route_list());
    GeometryView out;
    out.kind = Kind::AnchorCollection;
    out.anchors.reserve(hits.size());
    for (const Position& hit : hits)
        out.anchors.push_back(
            AnchorPoint{position_point(*view.path, hit), owner,
                        std::make_shared<const PathAnchor>(PathAnchor{std::nullopt, view.path, hit})});
    return out;
}

// A scope pair with a lower bound of the distance from the reference point to its segment.
struct NearCandidate {
    Position pair;
    // Zero means that no bound is known, so such a segment is never skipped.
    double reach;
};

// The scope pairs whose segments may hold the points nearest to `point`, nearest boxes first (all of them,
// with no bound, for a small scope).
std::vector<NearCandidate> nearest_scope(const GeometryView& view, Point point) {
    std::vector<NearCandidate> out;
    std::size_t size = 0;
    // The size is counted without building the list. A selected segment counts as one and so takes
    // the short way below.
    if (view.segment) {
        size = 1;
    } else {
        const auto& routes = view.path->route_list();
        for (std::size_t r = 0; r < routes.size(); ++r)
            if (!view.route || *view.route == r)
                size += routes[r].segments.size();
    }
    if (size <= kTreeThreshold) {
        for (const Position& pair : path_scope(view))
            out.push_back({pair, 0});
        return out;
    }
    const RouteMeasures& measures = view.path->measures();
    // The tree covers the whole path, so what it returns still has to be filtered by the view's
    // selection.
    auto in_scope = [&](const Position& item) {
        return (!view.route || item.route == *view.route) && (!view.segment || item.segment == *view.segment);
    };
    const BoxTree::Box probe{point.x, point.y, point.x, point.y};
    // Distance from the point to a box stored as min x, min y, max x, max y, and 0 inside it. For
    // the box 0, 0, 10, 10 and the point (13, 14) the gaps are 3 and 4, giving 5.
    auto box_gap = [&](const BoxTree::Box& b) {
        double gx = std::max({b[0] - point.x, point.x - b[2], 0.0});
        double gy = std::max({b[1] - point.y, point.y - b[3], 0.0});
        return std::sqrt(gx * gx + gy * gy);
    };
    // Both ends lie on the segment, so its nearest point can be no farther than this. That makes
    // the value a valid upper bound without solving for the nearest point.
    auto end_distance = [&](const Position& pair) {
        QuerySegment s = segment_in_path_space(scope_segment(*view.path, pair), *view.path);
        Point a = segment_point(s, 0) - point, b = segment_point(s, 1) - point;
        return std::sqrt(std::min(a.x * a.x + a.y * a.y, b.x * b.x + b.y * b.y));
    };
    // A first bound: the nearer end of a segment in the leaf reached by always stepping into the nearer
    // child; the whole scope's ends when that leaf holds none of the scope.
    const auto& nodes = measures.tree.nodes;
    // This walk may miss the leaf that holds the nearest segment. That costs only a looser bound,
    // since any distance to a point in scope is enough to prune by.
    std::size_t at = 0;
    while (nodes[at].has_children)
        at = box_gap(nodes[nodes[at].left].box) <= box_gap(nodes[nodes[at].right].box) ? nodes[at].left
                                                                                       : nodes[at].right;
    double bound = std::numeric_limits<double>::infinity();
    for (std::size_t i = nodes[at].start; i < nodes[at].end; ++i) {
        const Position& pair = measures.items[measures.tree.item_order[i]];
        if (in_scope(pair))
            bound = std::min(bound, end_distance(pair));
    }
    if (!std::isfinite(bound))
        for (const Position& pair : path_scope(view))
            bound = std::min(bound, end_distance(pair));
    // Coordinates that overflow or are NaN leave the bound infinite. The whole scope is then
    // returned with reach 0, so nothing is pruned on a meaningless number.
    if (!std::isfinite(bound)) {
        for (const Position& pair : path_scope(view))
            out.push_back({pair, 0});
        return out;
    }
    std::vector<std::size_t> found;
    // The added 1e-5 is the tolerance within which nearest keeps ties; without it, a segment that
    // ties with the best could be lost here.
    query_box_tree(measures.tree, 0, measures.boxes, probe, found, bound + 1e-5);
    for (std::size_t item : found)
        if (in_scope(measures.items[item]))
            out.push_back({measures.items[item], box_gap(measures.boxes[item])});
    // Near boxes first lets the caller's best distance drop early and skip more of the rest. Equal
    // reaches fall back to path order, which keeps the result deterministic.
    std::sort(out.begin(), out.end(), [](const NearCandidate& a, const NearCandidate& b) {
        if (a.reach != b.reach)
            return a.reach < b.reach;
        return a.pair.route != b.pair.route ? a.pair.route < b.pair.route : a.pair.segment < b.pair.segment;
    });
    return out;
}

// The scope pairs whose segments may meet the ray from `origin` along `direction` (every pair of a small
// scope). A long path keeps the segments whose boxes, grown by a margin far above the rounding that the
// exact test tolerates, meet the ray from a little behind its origin (hits count from 1e-5 behind it).
std::vector<Position> ray_scope(const GeometryView& view, Point origin, Point direction) {
    std::vector<Position> scope = path_scope(view);
    if (scope.size() <= kTreeThreshold)
        return scope;
    const RouteMeasures& measures = view.path->measures();
    // Ray positions are multiples s of direction, and the projection of such a point onto
    // direction is s times dot(direction, direction). This is the s where it reaches -1e-5: for
    // direction (2, 0), -2.5e-6. The caller has already refused a zero direction.
    const double from = -1e-5 / dot(direction, direction);
    const double scale = 1 + std::fabs(origin.x) + std::fabs(origin.y);
    auto meets = [&](const BoxTree::Box& box) {
        // The margin grows with the coordinates because rounding errors do. With the origin at (0,
        // 0) and the box 0, 0, 100, 100 it is 1e-6 * 201, about 0.0002.
        const double margin =
            1e-6 * (scale + std::fabs(box[0]) + std::fabs(box[1]) + std::fabs(box[2]) + std::fabs(box[3]));
        // lo and hi bound the part of the ray inside the box on both axes, and the box is met if
        // that part is not empty. From (0, 0) along (1, 1), the box 2, 1, 4, 3 gives 2 to 4 and 1
        // to 3 before the margin, so 2 to 3 remains.
        double lo = from, hi = std::numeric_limits<double>::infinity();
        const double o[2] = {origin.x, origin.y}, d[2] = {direction.x, direction.y};
        for (int axis = 0; axis < 2; ++axis) {
            const double a = box[axis] - margin, b = box[axis + 2] + margin;
            // A ray parallel to this axis's sides never changes its coordinate here, so it is
            // inside the slab for its whole length or not at all. Handling it apart also avoids a
            // division by zero.
            if (d[axis] == 0) {
                if (!(o[axis] >= a && o[axis] <= b))
                    return false;
                continue;
            }
            double s0 = (a - o[axis]) / d[axis], s1 = (b - o[axis]) / d[axis];
            lo = std::max(lo, std::min(s0, s1));
            hi = std::min(hi, std::max(s0, s1));
        }
        return lo <= hi;
    };
    auto in_scope = [&](const Position& item) {
        return (!view.route || item.route == *view.route) && (!view.segment || item.segment == *view.segment);
    };
    std::vector<Position> out;
    const auto& nodes = measures.tree.nodes;
    std::vector<std::size_t> stack{0};
    while (!stack.empty()) {
        const BoxTree::Node& node = nodes[stack.back()];
        stack.pop_back();
        // Dropping a node drops everything below it, which is right as long as a node's box
        // encloses those of its children.
        if (!meets(node.box))
            continue;
        if (node.has_children) {
            stack.push_back(node.right);
            stack.push_back(node.left);
            continue;
        }
        for (std::size_t i = node.start; i < node.end; ++i) {
            std::size_t item = measures.tree.item_order[i];
            if (in_scope(measures.items[item]) && meets(measures.boxes[item]))
                out.push_back(measures.items[item]);
        }
    }
    // The tree yields items in its own order; sorting restores the path order that path_scope
    // gives for short paths.
    std::sort(out.begin(), out.end(), [](const Position& a, const Position& b) {
        return a.route != b.route ? a.route < b.route : a.segment < b.segment;
    });
    return out;
}

Result<GeometryView> nearest(Interpreter& interp, const GeometryView& view, const ArgMap& named,
                             std::size_t owner, const SelfNode* self, Loc loc) {
    if (named.size() != 1 || named.begin()->first != "to")
        return runtime_error(interp, "E_ARG", "nearest 需要 to", loc);
    QV_TRY_ASSIGN(Point reference, read_reference_point(interp, named.begin()->second, self, owner, loc));
    const QueryPath& path = *view.path;
    Point p = point_to_path_space(path, reference);
    struct Found {
        Position position;
        double distance;
    };
    std::vector<Found> candidates;
    // A segment reports a continuum when a whole stretch of it is equally near, as an arc is to
    // its own centre.
    std::vector<double> continua; // distances, in scope order
    double best = std::numeric_limits<double>::infinity();
    // best only falls during the loop, so a segment skipped once could not have qualified later.
    // It starts at infinity, and an empty scope therefore ends in an empty collection.
    for (const NearCandidate& near : nearest_scope(view, p)) {
        // A segment whose box is farther than the best distance so far by more than the tolerance holds no
        // nearest point (and no continuum within it).
        if (near.reach > best + 1e-5)
            continue;
        const Position& pair = near.pair;
        SegmentNearest found = segment_nearest(segment_in_path_space(scope_segment(path, pair), path), p);
        if (found.continuum) {
            continua.push_back(*found.continuum);
            best = std::min(best, *found.continuum);
            continue;
        }
        for (const NearestCandidate& c : found.candidates) {
            candidates.push_back(Found{Position{pair.route, pair.segment, c.t}, c.distance});
            best = std::min(best, c.distance);
        }
    }
    // Judged after the loop because a later segment may be nearer. A continuum at distance 5 is
    // harmless once another segment comes within 3, and an error only if it ties with the best.
    for (double d : continua)
        if (d <= best + 1e-5)
            return runtime_error(interp, "E_GEOMETRY", "最近点构成连续区间，请明确选取路径位置", loc);
    std::vector<Position> hits;
    // Candidates were gathered while best was still falling, so they are filtered again here.
    // Distances 3, 3.000004 and 3.1 leave the first two, and the document receives both anchors.
    for (const Found& c : candidates)
        if (c.distance <= best + 1e-5)
            hits.push_back(c.position);
    return collection(view, std::move(hits), owner);
}

// The ray arrives either by position or as ray, and is a map holding origin and direction. Hits
// are collected segment by segment; a single overlapping segment fails the whole query, since a
// stretch has no separate points to return.
Result<GeometryView> intersections(Interpreter& interp, const GeometryView& view, const List& positional,
                                   const ArgMap& named, std::size_t owner, const SelfNode* self, Loc loc) {
    if (positional.size() + named.size() != 1 || (named.size() == 1 && named.begin()->first != "ray"))
        return runtime_error(interp, "E_ARG", "intersections 需要一个 ray 参数", loc);
    const Value* ray = find_attr(named, "ray");
    if (ray == nullptr && !positional.empty())
        ray = &positional[0];
    if (ray == nullptr)
        return runtime_error(interp, "E_ARG", "intersections 需要 ray", loc);
    const ArgMap* fields = ray->if_map();
    if (fields == nullptr)
        return runtime_error(interp, "E_ARG", "需要 ray(...) 查询射线", loc);
    const Value* origin_value = find_attr(*fields, "origin");
    if (origin_value == nullptr)
        return runtime_error(interp, "E_ARG", "ray 缺少 origin", loc);
    const Value* direction_value = find_attr(*fields, "direction");
    if (direction_value == nullptr)
        return runtime_error(interp, "E_ARG", "ray 缺少 direction", loc);
    const QueryPath& path = *view.path;
    QV_TRY_ASSIGN(Point origin, read_reference_point(interp, *origin_value, self, owner, loc));
    origin = point_to_path_space(path, origin);
    const List* items = direction_value->follow_measured().if_list();
    if (items == nullptr || items->size() != 2)
        return runtime_error(interp, "E_ARG", "direction 需要两个无单位数值", loc);
    QV_TRY_ASSIGN(double dx, expect_unitless_number(interp.current_file, (*items)[0], loc));
    QV_TRY_ASSIGN(double dy, expect_unitless_number(interp.current_file, (*items)[1], loc));
    // Must precede ray_scope, which divides by the squared length of the direction.
    if (std::hypot(dx, dy) < 1e-12)
        return runtime_error(interp, "E_ARG", "射线方向不能为零", loc);
    std::vector<Position> hits;
    for (const Position& pair : ray_scope(view, origin, {dx, dy})) {
        RayHits found =
            ray_segment_hits(segment_in_path_space(scope_segment(path, pair), path), origin, {dx, dy});
        if (found.overlap)
            return runtime_error(interp, "E_GEOMETRY", "射线与路径存在连续重合区间", loc);
        for (double t : found.t)
            hits.push_back(Position{pair.route, pair.segment, t});
    }
    return collection(view, std::move(hits), owner);
}

// Handles extrema, inflections and corners in two passes: places inside segments first, then the
// joints between them, where a feature can arise although neither segment has one. corners finds
// nothing in the first pass.
Result<GeometryView> features(Interpreter& interp, const GeometryView& view, std::string_view name,
                              const ArgMap& named, std::size_t owner, Loc loc) {
    std::string axis = get_text_attr(named, "axis", "y");
    if (name == "extrema" && axis != "x" && axis != "y")
        return runtime_error_owned(interp, "E_ARG",
                                   fmt::format("axis 须为 x/y，收到 {}", util::quote_word(axis)), loc);
    for (const auto& entry : named)
        if (!(name == "extrema" && entry.first == "axis"))
            return runtime_error_owned(interp, "E_ARG",
                                       fmt::format("未知特征查询参数 {}：{} {}", entry.first, name,
                                                   name == "extrema" ? "只接受 axis" : "不接受参数"),
                                       loc);
    const int a = axis == "x" ? 0 : 1;
    const QueryPath& path = *view.path;
    std::vector<Position> hits;
    for (const Position& pair : path_scope(view)) {
        QuerySegment s = segment_in_path_space(scope_segment(path, pair), path);
        std::vector<double> ts;
        if (name == "extrema")
            ts = segment_axis_extrema(s, a);
        else if (name == "inflections")
            ts = segment_inflections(s);
        for (double t : ts)
            hits.push_back(Position{pair.route, pair.segment, t});
    }
    // A selected segment has no joint within its scope, so this pass is left out for it.
    if (!view.segment) {
        const auto& routes = path.route_list();
        for (std::size_t r = 0; r < routes.size(); ++r) {
            if (view.route && *view.route != r)
                continue;
            const Route& route = routes[r];
            const std::size_t n = route.segments.size();
            // Joint j lies between segments j - 1 and j. An open route starts at 1 because its
            // first segment has no predecessor; in a closed one of 4 segments, joint 0 pairs
            // segment 3 with segment 0.
            for (std::size_t j = route.closed ? 0 : 1; j < n; ++j) {
                QuerySegment in = segment_in_path_space(route.segments[(j + n - 1) % n], path);
                QuerySegment out = segment_in_path_space(route.segments[j], path);
                // Sampled just inside the ends, because the derivative of a curve can vanish
                // exactly at an end when a control point coincides with it.
                Point d_in = segment_derivative(in, 0.99999999), d_out = segment_derivative(out, 1e-8);
                double l_in = length(d_in), l_out = length(d_out);
                // Unit tangents are compared, so a change of speed alone is not a corner. Their
                // distance is close to the angle in radians when small. A vanishing derivative
                // counts as not smooth.
                bool smooth =
                    l_in > 1e-12 && l_out > 1e-12 && distance((1 / l_in) * d_in, (1 / l_out) * d_out) < 1e-6;
                bool take = false;
                if (name == "corners") {
                    take = !smooth;
                } else if (name == "extrema") {
                    // The coordinate turns here if its derivative changes sign: 3 before and -2
                    // after give -6. A flat side gives 0 and is not taken.
                    take = (a == 0 ? d_in.x * d_out.x : d_in.y * d_out.y) < 0;
                } else if (smooth) {
                    // The cross product has the sign of the curvature, so opposite signs mean the
                    // bend flips. A straight line contributes 0, so a joint with one is not an
                    // inflection.
                    double k_in = cross(d_in, segment_second_derivative(in, 0.99999999));
                    double k_out = cross(d_out, segment_second_derivative(out, 1e-8));
                    take = k_in * k_out < 0;
                }
                if (take)
                    hits.push_back(Position{r, j, 0});
            }
        }
    }
    return collection(view, std::move(hits), owner);
}

} // namespace

std::vector<Position> path_scope(const GeometryView& view) {
    std::vector<Position> scope;
    const auto& routes = view.path->route_list();
    for (std::size_t r = 0; r < routes.size(); ++r) {
        if (view.route && *view.route != r)
            continue;
        // Without a selected route, the segment index applies to each route that is long enough.
        // An index out of range adds nothing and raises no error.
        if (view.segment) {
            if (*view.segment < routes[r].segments.size())
                scope.push_back(Position{r, *view.segment, 0});
            continue;
        }
        for (std::size_t s = 0; s < routes[r].segments.size(); ++s)
            scope.push_back(Position{r, s, 0});
    }
    return scope;
}

Result<GeometryView> call_path_search(Interpreter& interp, const GeometryView& view, std::string_view name,
                                      const List& positional, const ArgMap& named, std::size_t owner,
                                      const SelfNode* self, Loc loc) {
    if (name == "nearest")
        return nearest(interp, view, named, owner, self, loc);
    if (name == "intersections")
        return intersections(interp, view, positional, named, owner, self, loc);
    // Any other name lands here, so the caller must have checked it. It must also refuse stray
    // positional arguments, which are passed on to intersections alone.
    return features(interp, view, name, named, owner, loc);
}

} // namespace quivane::core
