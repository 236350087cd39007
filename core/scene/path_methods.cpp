// Method calls of geometry queries: the dispatch by view, and the path methods that give one position or a
// new path (at, between, in_space, with_side). The search methods live in path_search.cpp.

#include <cmath>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/engine/object_registration.hpp"
#include "core/engine/operators.hpp"
#include "core/scene/anchor_points.hpp"
#include "core/scene/geometry_view.hpp"
#include "core/scene/path_search.hpp"
#include "core/scene/plot_queries.hpp"
#include "core/util/suggest.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

using Kind = GeometryView::Kind;

// Wraps a position on a path as an anchor view. The point is computed here, and the shared path
// and position are kept beside it, because between and with_side need them later. A new anchor has
// no side.
Result<GeometryView> path_anchor_view(const QueryPathRef& path, Position position, std::size_t owner) {
    GeometryView out;
    out.kind = Kind::Anchor;
    out.anchor.point = position_point(*path, position);
    out.anchor.owner = owner;
    out.anchor.path = std::make_shared<const PathAnchor>(PathAnchor{std::nullopt, path, position});
    return out;
}

// These lists feed the spelling suggestions. The checks in in_space_method and with_side_method
// compare against their own literals, so a new word has to be added in both places.
constexpr std::string_view kSpaces[] = {"local", "parent"};
constexpr std::string_view kSides[] = {"incoming", "outgoing"};
constexpr std::string_view kPathMethods[] = {"at",      "between", "in_space",    "nearest",
                                             "extrema", "corners", "inflections", "intersections"};

// The names of the named arguments of a call, as written: "fraction、t", or "（无）" for none.
std::string given_names(const ArgMap& named) {
    std::vector<std::string_view> names;
    for (const auto& entry : named)
        names.push_back(entry.first);
    return names.empty() ? std::string("（无）") : util::format_choices(names);
}

// A refusal of a word outside a closed set: the message, the word as given and the nearest allowed one.
std::string refused_word(std::string_view message, std::string_view given,
                         std::span<const std::string_view> words) {
    return fmt::format("{}，收到 {}{}", message, util::quote_word(given),
                       util::suggestion_text(util::nearest_name(given, words)));
}

// Turns fraction, distance or t into an anchor. t addresses a selected segment directly; the other
// two become a length d from the start of the scope, which is then looked up among the segment
// lengths.
Result<GeometryView> at_method(Interpreter& interp, const GeometryView& view, const List& positional,
                               const ArgMap& named, std::size_t owner, Loc loc) {
    if (!positional.empty())
        return runtime_error(interp, "E_ARG", "at 使用具名参数", loc);
    if (named.size() != 1 || (named.begin()->first != "fraction" && named.begin()->first != "distance" &&
                              named.begin()->first != "t"))
        return runtime_error_owned(
            interp, "E_ARG",
            fmt::format("at 恰好选择 fraction、distance、t 之一，收到 {}", given_names(named)), loc);
    const auto& [key, value] = *named.begin();
    QV_TRY_ASSIGN(std::size_t route, require_path_route(interp, view, loc));
    const QueryPath& path = *view.path;
    if (key == "t") {
        if (!view.segment)
            return runtime_error(interp, "E_PATH", "t 需要先选择曲线段", loc);
        QV_TRY_ASSIGN(double t, expect_unitless_number(interp.current_file, value, loc));
        // Written as a negated range test so that NaN, which fails both comparisons, is refused
        // too.
        if (!(t >= 0 && t <= 1))
            return runtime_error(interp, "E_PATH", "t 超出 0..1", loc);
        return path_anchor_view(view.path, Position{view.route.value_or(0), *view.segment, t}, owner);
    }
    // The scope of `at` lies in one route: the selected segment, or every segment of the route.
    const RouteMeasures& measures = path.measures();
    // prefix[i] is the length of the route before segment i, and its last entry is the whole
    // length. Segments of 10, 20 and 30 have the prefix 0, 10, 30, 60.
    const std::vector<double>& lengths = measures.lengths[route];
    const std::vector<double>& prefix = measures.prefix[route];
    const std::size_t first = view.segment.value_or(0);
    const std::size_t last = view.segment ? *view.segment + 1 : lengths.size();
    const double total = view.segment ? lengths[first] : prefix.back();
    double d = 0;
    if (key == "fraction") {
        QV_TRY_ASSIGN(double f, expect_unitless_number(interp.current_file, value, loc));
        if (!(f >= 0 && f <= 1))
            return runtime_error(interp, "E_PATH", "fraction 超出 0..1", loc);
        d = f * total;
    } else {
        QV_TRY_ASSIGN(d, require_finite_length(interp, value, loc));
    }
    // A length up to 1e-5 beyond the end is accepted, so a slightly rounded distance still reaches
    // the end. In a scope of zero length, 0 is the one distance allowed.
    if (d < 0 || d > total + 1e-5 || (total == 0 && d != 0))
        return runtime_error(interp, "E_PATH", "distance 超出路径范围", loc);
    // An empty route can pass the range test with a distance of 0. Stopping here keeps last - 1
    // below from wrapping round as an unsigned value.
    if (first >= last)
        return runtime_error(interp, "E_PATH", "路径为空", loc);
    // The first segment whose end the distance does not pass (by more than 1e-12); past the last one, the
    // end of the last segment.
    const double before = prefix[first];
    // Bisection works because segment ends do not decrease along the route. With lengths 10, 20,
    // 30 and d = 30, mid 1 fits (30 - 10 <= 20), mid 0 does not (30 > 10), and lo ends at 1. A
    // distance on a joint thus belongs to the end of the earlier segment.
    std::size_t lo = first, hi = last;
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (d - (prefix[mid] - before) <= lengths[mid] + 1e-12)
            hi = mid;
        else
            lo = mid + 1;
    }
    Position position{route, last - 1, 1};
    if (lo < last) {
        // The length left over after the earlier segments is converted to t, since equal steps of
        // t on a curve need not cover equal lengths.
        const QuerySegment segment = segment_in_path_space(path.route_list()[route].segments[lo], path);
        position = Position{route, lo, segment_param_at_length(segment, d - (prefix[lo] - before))};
    }
    return path_anchor_view(view.path, position, owner);
}

std::string position_text(const Position& p) {
    return fmt::format("({},{},{})", p.route, p.segment, p.t);
}

// Cuts the stretch between the parameters lo and hi out of a segment, keeping its kind and
// direction. An arc is cut by its angles: start 10 and sweep 80 with lo 0.25 and hi 0.75 give
// start 30 and sweep 40.
QuerySegment cut_segment(const QuerySegment& s, double lo, double hi) {
    QuerySegment out = s;
    if (s.kind == QuerySegment::Kind::Arc) {
        out.arc.start = s.arc.start + lo * s.arc.sweep;
        out.arc.sweep = (hi - lo) * s.arc.sweep;
        return out;
    }
    Segment own = s.kind == QuerySegment::Kind::Line   ? Segment::line(s.p[0], s.p[1])
                  : s.kind == QuerySegment::Kind::Quad ? Segment::quad(s.p[0], s.p[1], s.p[2])
                                                       : Segment::cubic(s.p[0], s.p[1], s.p[2], s.p[3]);
    Segment piece = segment_subrange(own, lo, hi);
    for (int i = 0; i < 4; ++i)
        out.p[i] = piece.p[i];
    return out;
}

// Builds a new path with a single route from the part of a route between two anchors, walking
// forward from the first to the second.
Result<GeometryView> between_method(Interpreter& interp, const GeometryView& view, const List& positional,
                                    const ArgMap& named, const SelfNode* self, Loc loc) {
    bool other_key = false;
    for (const auto& entry : named)
        if (entry.first != "wrap")
            other_key = true;
    if (positional.size() != 2 || other_key)
        return runtime_error(interp, "E_ARG", "between 需要两个路径锚点，可选 wrap=true", loc);
    const Value* wrap_value = find_attr(named, "wrap");
    if (wrap_value != nullptr && !wrap_value->is_bool())
        return runtime_error(interp, "E_ARG", "wrap 须为布尔值", loc);
    QV_TRY_ASSIGN(std::size_t r, require_path_route(interp, view, loc));
    QV_TRY_ASSIGN(AnchorPoint start, resolve_single_anchor(interp, positional[0], self, loc));
    QV_TRY_ASSIGN(AnchorPoint end, resolve_single_anchor(interp, positional[1], self, loc));
    if (start.path == nullptr || end.path == nullptr)
        return runtime_error(interp, "E_PATH", "between 端点须在路径上", loc);
    const QueryPath& path = *view.path;
    const Route& route = path.route_list()[r];
    const std::size_t n = route.segments.size();
    // Anchors are matched by path key, route and segment count, not by pointer, because in_space
    // copies a path under the same key and anchors from either copy remain usable.
    auto same_route = [&](const PathAnchor& a) {
        const auto& routes = a.path->route_list();
        return a.path->key == path.key && a.position.route == r && r < routes.size() &&
               routes[r].segments.size() == n;
    };
    if (!same_route(*start.path) || !same_route(*end.path))
        return runtime_error(interp, "E_PATH", "between 端点须来自同一子路径", loc);
    // Segment and parameter merge into one number along the route: segment 2 at t 0.25 is 2.25.
    // The end of one segment and the start of the next become the same value.
    double u0 = static_cast<double>(start.path->position.segment) + start.path->position.t;
    double u1 = static_cast<double>(end.path->position.segment) + end.path->position.t;
    const bool wrap = get_bool_attr(named, "wrap", false);
    if (u1 < u0) {
        if (!(route.closed && wrap))
            return runtime_error(interp, "E_PATH", "反向区间或跨闭合接缝须显式 wrap=true", loc);
        // Moves the end one lap ahead so that the walk runs forward across the seam. With 4
        // segments, 3.5 to 0.5 becomes 3.5 to 4.5.
        u1 += static_cast<double>(n);
    }
    Route piece_route;
    piece_route.direction = route.direction;
    // k exceeds n - 1 beyond the seam. For 3.5 to 4.5 with n = 4, k = 3 takes segment 3 from 0.5
    // to 1, and k = 4 takes segment 0 from 0 to 0.5. Equal ends leave nothing to cut, so the new
    // route is then empty.
    for (double k = std::floor(u0); k <= std::ceil(u1) - 1; k += 1) {
        double lo = std::max(u0 - k, 0.0), hi = std::min(u1 - k, 1.0);
        if (!(lo < hi))
            continue;
        std::size_t index = static_cast<std::size_t>(k) % n;
        piece_route.segments.push_back(cut_segment(route.segments[index], lo, hi));
    }
    auto made = std::make_shared<QueryPath>();
    // Derived from the source key and both positions, so repeating the same call yields a path
    // whose anchors match those of the first.
    made->key = fmt::format("{}:between:{}:{}", path.key, position_text(start.path->position),
                            position_text(end.path->position));
    std::vector<Route> routes;
    routes.push_back(std::move(piece_route));
    made->routes = std::make_shared<const QueryRoutes>(std::move(routes));
    // The pieces were cut from the stored segments without conversion, so they need the placement
    // and measuring space of the source.
    made->placement = path.placement;
    made->local_measuring = path.local_measuring;
    GeometryView out;
    out.kind = Kind::Path;
    out.route = 0;
    out.path = std::move(made);
    return out;
}

Result<GeometryView> in_space_method(Interpreter& interp, GeometryView view, const List& positional,
                                     const ArgMap& named, Loc loc) {
    if (positional.size() + named.size() != 1 || (named.size() == 1 && named.begin()->first != "space"))
        return runtime_error(interp, "E_ARG", "in_space 需要一个 space 参数", loc);
    std::string space = value_to_text(positional.empty() ? named.begin()->second : positional[0]);
    if (space != "local" && space != "parent")
        return runtime_error_owned(interp, "E_ARG", refused_word("space 须为 local/parent", space, kSpaces),
                                   loc);
    if (std::fabs(view.path->placement.determinant()) < 1e-20)
        return runtime_error(interp, "E_GEOMETRY", "变换不可逆", loc);
    // Other views and anchors may share this path, so the flag is set on a copy and theirs keeps
    // its value.
    auto copy = std::make_shared<QueryPath>(*view.path);
    copy->local_measuring = space == "local";
    view.path = std::move(copy);
    return view;
}

// Relies on call_view_method having let through exactly one argument, positional or named side;
// the reads of begin() and positional[0] are not guarded here.
Result<GeometryView> with_side_method(Interpreter& interp, GeometryView view, const List& positional,
                                      const ArgMap& named, Loc loc) {
    std::string side = value_to_text(positional.empty() ? named.begin()->second : positional[0]);
    if (side != "incoming" && side != "outgoing")
        return runtime_error_owned(interp, "E_ARG", refused_word("side 须为 incoming/outgoing", side, kSides),
                                   loc);
    if (view.anchor.path == nullptr)
        return runtime_error(interp, "E_ANCHOR_DIRECTION", "此锚点没有路径方向", loc);
    auto anchor = std::make_shared<PathAnchor>(*view.anchor.path);
    anchor->side = std::move(side);
    view.anchor.path = std::move(anchor);
    return view;
}

} // namespace

Result<GeometryView> call_view_method(Interpreter& interp, GeometryView view, std::string_view name,
                                      const List& positional, const ArgMap& named, std::size_t owner,
                                      const SelfNode* self, Loc loc) {
    if (view.kind == Kind::Anchor) {
        bool only_side = true;
        for (const auto& entry : named)
            if (entry.first != "side")
                only_side = false;
        // The argument check comes before the name check, so another method called on an anchor
        // with two arguments reports the arguments, not the name.
        if (positional.size() + named.size() != 1 || !only_side)
            return runtime_error(interp, "E_ARG", "with_side 需要一个 side 参数", loc);
        if (name != "with_side")
            return runtime_error(interp, "E_NAME", "锚点仅支持 with_side", loc);
        return with_side_method(interp, std::move(view), positional, named, loc);
    }
    if (view.kind == Kind::Path) {
        if (name == "between")
            return between_method(interp, view, positional, named, self, loc);
        if (name == "in_space")
            return in_space_method(interp, std::move(view), positional, named, loc);
        if (name == "at")
            return at_method(interp, view, positional, named, owner, loc);
        const bool search = name == "nearest" || name == "intersections" || name == "extrema" ||
                            name == "inflections" || name == "corners";
        // An unknown name gets its spelling hint when there are no positional arguments; with
        // them, the call ends in the named-argument error of this branch.
        if (positional.empty()) {
            if (!search)
                return runtime_error_owned(
                    interp, "E_NAME",
                    fmt::format("未知路径方法 {}{}", name, util::unknown_word_hint(name, kPathMethods)), loc);
            return call_path_search(interp, view, name, positional, named, owner, self, loc);
        }
        if (name == "intersections" && positional.size() == 1)
            return call_path_search(interp, view, name, positional, named, owner, self, loc);
        return runtime_error(interp, "E_ARG", "搜索查询使用具名参数", loc);
    }
    // Anchor collections have no methods here, so a call on one falls through to the error below.
    if (view.kind == Kind::Instance && (name == "data" || name == "axis"))
        return plot_anchor_method(interp, view, name, positional, named, owner, loc);
    return runtime_error_owned(interp, "E_CALL", fmt::format("此几何视图没有该方法：{}", name), loc);
}

} // namespace quivane::core
