// Evaluation of geometry queries: the starting view, index steps on every kind of view, identity keys of
// paths, the refreshing of measured references, and the services the interpreter reaches through its table.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/engine/member_access.hpp"
#include "core/engine/operators.hpp"
#include "core/geometry/geometry_work.hpp"
#include "core/model/object.hpp"
#include "core/scene/geometry_view.hpp"
#include "core/scene/plot_queries.hpp"
#include "core/util/number_text.hpp"
#include "core/util/numeric.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_debug.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

using json = nlohmann::json;

// The exact paths of placed nodes measured so far in this load, by node. Placed nodes do not change, so a
// path built once serves every later query on the same instance; the entry keeps its node alive, so that
// the address cannot be taken by another node.
struct QueryMemo {
    struct Entry {
        ConstSceneItemPtr node;
        QueryPathRef path;
    };
    std::map<const SceneItem*, Entry> paths;
    std::size_t segments = 0; // held by all entries
};
// The memo starts afresh past either bound, so that it never holds more than a few long paths.
constexpr std::size_t kMaxMemoPaths = 256;
constexpr std::size_t kMaxMemoSegments = 1'000'000;

// The interpreter holds the memo behind an untyped pointer, so the cast is right only while
// nothing but a QueryMemo is stored in that field. The first query that asks for the memo creates
// it.
QueryMemo& query_memo(Interpreter& interp) {
    if (!interp.geometry_query_memo)
        interp.geometry_query_memo = std::make_shared<QueryMemo>();
    return *static_cast<QueryMemo*>(interp.geometry_query_memo.get());
}

// The text form of a query prefix that identifies the paths it makes.
std::string identity_text(const Query& query, std::size_t container, std::size_t count,
                          bool min_max_as_spine) {
    // A query on instance 7 in container 3 gives "#7:3:" and then the debug text of the first
    // `count` steps, each closed by ";". Steps after the prefix leave no trace, so queries that
    // share a prefix get the same key for the path made there.
    std::string out = query.instance ? fmt::format("#{}", *query.instance) : std::string("self");
    out += fmt::format(":{}:", container);
    for (std::size_t i = 0; i < count; ++i) {
        const QueryStep& step = query.steps[i];
        // Only the last step of the prefix is rewritten. An anchor from `axes["x"].min` or `.max`
        // thus gets the key that a path from `axes["x"].spine` gets, so both ends and the line
        // count as one path.
        if (i + 1 == count && min_max_as_spine) {
            if (const auto* member = std::get_if<QueryMember>(&step);
                member && (member->name == "min" || member->name == "max")) {
                out += debug_text(QueryStep{QueryMember{"spine"}});
                out += ';';
                continue;
            }
        }
        out += debug_text(step);
        out += ';';
    }
    return out;
}

// The path may be shared with the memo and with other views, so the key is set on a copy. Writing
// it in place would give one query's key to the others.
QueryPathRef with_key(const QueryPathRef& path, std::string key) {
    auto copy = std::make_shared<QueryPath>(*path);
    copy->key = std::move(key);
    return copy;
}

// Runs after each step of evaluate_query_view and gives a key only where there is none yet. The
// key therefore names the step that first yielded a path, or an anchor on one, and later steps
// that pass the same path on keep it.
void give_identity(GeometryView& view, const Query& query, std::size_t container, std::size_t count) {
    if (view.kind == GeometryView::Kind::Path && view.path && view.path->key.empty()) {
        view.path = with_key(view.path, identity_text(query, container, count, false));
    } else if (view.kind == GeometryView::Kind::Anchor && view.anchor.path && view.anchor.path->path &&
               view.anchor.path->path->key.empty()) {
        // The path anchor is shared too, so it is copied before its path is replaced by the keyed
        // one.
        auto anchor = std::make_shared<PathAnchor>(*view.anchor.path);
        anchor->path = with_key(anchor->path, identity_text(query, container, count, true));
        view.anchor.path = std::move(anchor);
    }
}

// An index past the end of a collection of `count` items: the message, the index and the count.
Diagnostic index_refusal(const Interpreter& interp, std::string_view message, std::size_t index,
                         std::size_t count, Loc loc) {
    // An empty collection has its own message because `count - 1` is unsigned and would wrap at 0.
    // For index 3 of 3 items the other message gives the range 0–2.
    return runtime_error_owned(
        interp, "E_INDEX",
        count == 0 ? fmt::format("{}：索引 {}，集合为空", message, index)
                   : fmt::format("{}：索引 {}，共 {} 项（0–{}）", message, index, count, count - 1),
        loc);
}

Result<GeometryView> index_view(Interpreter& interp, GeometryView view, const Value& raw,
                                std::size_t container, Loc loc) {
    // Axes are looked up by name, so they must branch off before the checks below, which refuse
    // whatever is not a plain number.
    if (view.kind == GeometryView::Kind::Axes)
        return axes_index_view(interp, view, raw, loc);
    const Value& index = raw.follow_measured();
    const NumberValue* number = index.if_number();
    // Infinity has to be refused here: it equals its own floor, so it would pass the whole-number
    // test below. A number with a unit, such as a length, is no index either.
    if (number == nullptr || !number->unit.empty() || !std::isfinite(number->value))
        return runtime_error_owned(
            interp, "E_UNIT", fmt::format("需要有限的无单位数值，收到{}", describe_given_value(index)), loc);
    // 2.5 fails because its floor is 2, and -1 fails by its sign. Negative zero passes both tests
    // and means index 0.
    if (number->value < 0 || std::floor(number->value) != number->value)
        return runtime_error_owned(
            interp, "E_INDEX", fmt::format("索引需要非负整数，收到 {}", util::format_number(number->value)),
            loc);
    // A value such as 1e30 passes the checks above, and a plain cast of a double outside the range
    // of size_t would be undefined behaviour.
    const std::size_t i = util::saturating_cast<std::size_t>(number->value);

    using Kind = GeometryView::Kind;
    switch (view.kind) {
    case Kind::Components:
        return component_index_view(interp, view, i, loc);
    case Kind::Paths: {
        if (i >= view.path->route_list().size())
            return index_refusal(interp, "子路径索引越界", i, view.path->route_list().size(), loc);
        // The result points to the same path and only records which route is meant. Steps that
        // need a single route read it back through require_path_route.
        GeometryView out;
        out.kind = Kind::Path;
        out.route = i;
        out.path = view.path;
        return out;
    }
    case Kind::Segments:
    case Kind::PathNodes:
    case Kind::ControlNodes: {
        QV_TRY_ASSIGN(std::size_t r, require_path_route(interp, view, loc));
        const Route& route = view.path->route_list()[r];
        const std::size_t n = route.segments.size();
        if (view.kind == Kind::Segments) {
            if (i >= n)
                return index_refusal(interp, "路径段索引越界", i, n, loc);
            GeometryView out;
            out.kind = Kind::Path;
            out.route = r;
            out.segment = i;
            out.path = view.path;
            return out;
        }
        GeometryView out;
        out.kind = Kind::Anchor;
        // `container` is the id worked out at the start of evaluate_query_view, so nodes and
        // control points of a path get the same owner as the query's other anchors.
        out.anchor.owner = container;
        if (view.kind == Kind::PathNodes) {
            // A route without segments (the path between an anchor and itself) has no nodes.
            const std::size_t count = n == 0 ? 0 : route.closed ? n : n + 1;
            if (i >= count)
                return index_refusal(interp, "节点索引越界", i, count, loc);
            // Node i is the start of segment i, and the one node left over on an open route is the
            // end of its last segment. With 3 segments an open route has nodes 0–3, node 3 being
            // segment 2 at parameter 1; a closed one has 0–2, since its end is its start again.
            Position position = i < n ? Position{r, i, 0} : Position{r, n - 1, 1};
            out.anchor.point = position_point(*view.path, position);
            // The anchor keeps the path and the position on it besides the point, because
            // service_anchor_direction works from these.
            out.anchor.path =
                std::make_shared<const PathAnchor>(PathAnchor{std::nullopt, view.path, position});
            return out;
        }
        // A ControlNodes view must have its segment set, as it is dereferenced here and in
        // collection_count without a test.
        std::vector<Point> controls = segment_control_points(route.segments[*view.segment]);
        if (i >= controls.size())
            return index_refusal(interp, "控制点索引越界", i, controls.size(), loc);
        // No path is attached, so unlike a node a control point has no direction, and
        // service_anchor_direction answers E_ANCHOR_DIRECTION for it.
        out.anchor.point = controls[i];
        return out;
    }
    case Kind::AnchorCollection: {
        if (i >= view.anchors.size())
            return index_refusal(interp, "锚点候选索引越界", i, view.anchors.size(), loc);
        GeometryView out;
        out.kind = Kind::Anchor;
        out.anchor = view.anchors[i];
        return out;
    }
    case Kind::Value: {
        const List* items = view.value.if_list();
        if (items == nullptr)
            return runtime_error(interp, "E_TYPE", "此几何值不能索引", loc);
        if (i >= items->size())
            return index_refusal(interp, "方向索引越界", i, items->size(), loc);
        GeometryView out;
        out.kind = Kind::Value;
        out.value = (*items)[i];
        return out;
    }
    default:
        return runtime_error(interp, "E_TYPE", "此几何值不能索引", loc);
    }
}

Result<GeometryView> apply_call(Interpreter& interp, GeometryView view, const QueryCall& call,
                                std::size_t container, const SelfNode* self, Loc loc) {
    // Arguments may hold measured references or queries on self. They are evaluated anew before
    // the method sees them, with the same `self` as the outer query, and the first one that fails
    // ends the call.
    List positional;
    positional.reserve(call.args.size());
    for (const Value& arg : call.args) {
        QV_TRY_ASSIGN(Value fresh, refresh_measured_values(interp, arg, self, loc));
        positional.push_back(std::move(fresh));
    }
    ArgMap named;
    for (const auto& [key, value] : call.named) {
        QV_TRY_ASSIGN(Value fresh, refresh_measured_values(interp, value, self, loc));
        named.emplace(key, std::move(fresh));
    }
    return call_view_method(interp, std::move(view), call.name, positional, named, container, self, loc);
}

// The number of elements of a collection view.
Result<std::size_t> collection_count(Interpreter& interp, const GeometryView& view, Loc loc) {
    using Kind = GeometryView::Kind;
    // These counts must agree with the bounds in index_view: service_collection_items builds the
    // indices 0 to count - 1 from them, and a larger count would produce elements that fail when
    // evaluated.
    switch (view.kind) {
    case Kind::Paths:
        return view.path->route_list().size();
    case Kind::Segments:
    case Kind::PathNodes: {
        QV_TRY_ASSIGN(std::size_t r, require_path_route(interp, view, loc));
        const Route& route = view.path->route_list()[r];
        std::size_t n = route.segments.size();
        // Segments count as they are, and nodes one more on an open route: 3 segments give 4 nodes
        // when open, 3 when closed. A route without segments has 0 nodes, not 1.
        return view.kind == Kind::Segments || route.closed || n == 0 ? n : n + 1;
    }
    case Kind::ControlNodes: {
        QV_TRY_ASSIGN(std::size_t r, require_path_route(interp, view, loc));
        return segment_control_points(view.path->route_list()[r].segments[*view.segment]).size();
    }
    case Kind::AnchorCollection:
        return view.anchors.size();
    case Kind::Value:
        if (const List* items = view.value.if_list())
            return items->size();
        break;
    default:
        break;
    }
    return runtime_error(interp, "E_TYPE", "需要几何集合", loc);
}

// ---------------------------------------------------------------------------------------------------------
// Services.

Result<QueryEvaluation> service_evaluate_query(Interpreter& interp, const Query& query, Loc loc) {
    // No self node is passed, so a query that starts at self ends in E_ANCHOR here. The same holds
    // for service_collection_items.
    QV_TRY_ASSIGN(GeometryView view, evaluate_query_view(interp, query, nullptr, loc));
    QueryEvaluation out;
    // Any other kind of view is dropped and `plain` stays as constructed. Success then tells the
    // caller only that the query can be evaluated.
    if (view.kind == GeometryView::Kind::Value)
        out.plain = std::move(view.value);
    return out;
}

Result<List> service_collection_items(Interpreter& interp, const Value& geometry, Loc loc) {
    if (!geometry.is_geometry())
        return runtime_error(interp, "E_TYPE", "需要几何集合", loc);
    const Query& query = *geometry.as_geometry();
    std::size_t count = 0;
    {
        // The query is evaluated once, just for the count, and the view is released at the end of
        // this block. The elements below are not views but the same query with one more index
        // step, so a collection of 3 yields the queries ending in [0], [1] and [2].
        QV_TRY_ASSIGN(GeometryView view, evaluate_query_view(interp, query, nullptr, loc));
        QV_TRY_ASSIGN(count, collection_count(interp, view, loc));
    }
    List items;
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        QV_TRY_ASSIGN(
            Value element,
            extend_geometry_query(interp, query, QueryIndex{Value::number(static_cast<double>(i))}, loc));
        items.push_back(std::move(element));
    }
    return items;
}

Result<AnchorPoint> service_anchor_query(Interpreter& interp, const Query& query, const SelfNode* self,
                                         Loc loc) {
    QV_TRY_ASSIGN(GeometryView view, evaluate_query_view(interp, query, self, loc));
    if (view.kind == GeometryView::Kind::Anchor)
        return std::move(view.anchor);
    // A collection gets its own message, as it is refused even with a single candidate: the choice
    // has to be written as an index.
    if (view.kind == GeometryView::Kind::AnchorCollection)
        return runtime_error(interp, "E_ANCHOR", "候选集合必须显式使用 [0] 等索引，即使只有一个候选", loc);
    return runtime_error(interp, "E_ANCHOR", "需要一个锚点，不能使用几何视图", loc);
}

Result<Point> service_anchor_direction(Interpreter& interp, const AnchorPoint& anchor, Loc loc) {
    if (anchor.path == nullptr)
        return runtime_error(interp, "E_ANCHOR_DIRECTION", "此锚点没有路径方向", loc);
    // An anchor on a path can still lack a direction at its position. The reason then comes from
    // path_anchor_direction and is passed on as the message.
    DirectionResult direction = path_anchor_direction(*anchor.path);
    if (!direction.direction)
        return runtime_error(interp, "E_ANCHOR_DIRECTION", direction.failure, loc);
    return *direction.direction;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

GeometryView anchor_view(Point point, std::size_t owner) {
    // The path is left unset, so such an anchor has a place and an owner but no direction.
    GeometryView out;
    out.kind = GeometryView::Kind::Anchor;
    out.anchor.point = point;
    out.anchor.owner = owner;
    return out;
}

// The result refers either to the node's own JSON or to the form built into `holder`. The caller
// must keep both the view's node and `holder` alive while using it.
const json& view_node_json(const GeometryView& view, std::unique_ptr<json>& holder) {
    if (const json* form = view.node->json())
        return *form;
    holder = std::make_unique<json>(view.node->to_json());
    return *holder;
}

// A route chosen by an earlier step wins; without one the path must have exactly one route. Both
// an empty path and one with several routes end in E_PATH. `view.path` must be set.
Result<std::size_t> require_path_route(Interpreter& interp, const GeometryView& view, Loc loc) {
    if (view.route)
        return *view.route;
    if (view.path->route_list().size() == 1)
        return std::size_t{0};
    return runtime_error(interp, "E_PATH", "连续路径操作需要先选择 subpaths[i]", loc);
}

Result<QueryPathRef> instance_query_path(Interpreter& interp, const GeometryView& view, Loc loc) {
    // The memo is keyed by node address alone, so a path built under another transform must not
    // enter it. Nodes that are not placed, such as the copy of self, are made afresh for a query
    // and would never be found again.
    const bool memo_usable = view.placed && view.transform == AffineTransform{};
    QueryMemo& memo = query_memo(interp);
    if (memo_usable) {
        auto found = memo.paths.find(view.node.get());
        if (found != memo.paths.end())
            return found->second.path;
    }
    std::unique_ptr<json> holder;
    NodePathResult built = node_query_path(view_node_json(view, holder), view.transform);
    // A failure is not remembered, so the next query on the same node tries again and reports it
    // anew.
    if (!built.path)
        return runtime_error(interp, built.code, built.failure, loc);
    auto path = std::make_shared<const QueryPath>(std::move(*built.path));
    if (memo_usable) {
        std::size_t segments = 0;
        for (const Route& route : path->route_list())
            segments += route.segments.size();
        // With 900,000 segments held, a path of 200,000 empties the memo and then becomes its only
        // entry. A path above the bound by itself is still stored after the clearing. Views that
        // use a dropped path are not affected, since they share its ownership.
        if (memo.paths.size() >= kMaxMemoPaths || memo.segments + segments > kMaxMemoSegments) {
            memo.paths.clear();
            memo.segments = 0;
        }
        memo.paths.emplace(view.node.get(), QueryMemo::Entry{view.node, path});
        memo.segments += segments;
    }
    return QueryPathRef(std::move(path));
}

namespace {

// Curve-kernel work (see geometry_work.hpp) a query step may do before it counts against the load's steps:
// some thousands of length quadratures, which no ordinary path needs.
constexpr std::uint64_t kFreeQueryWork = 4096;
// Units of work that count as one step beyond it: about the time of a simple statement.
constexpr std::uint64_t kQueryWorkPerStep = 16;

// The work count up to which queries have been charged: a query nested in another's arguments is charged
// once.
thread_local std::uint64_t t_charged_work = 0;

// Charges the work done since `mark` (and not yet charged) to the load's steps, so that queries that
// measure huge or wild curves end in E_LIMIT as a loop of statements would, instead of running for hours.
Status charge_geometry_work(Interpreter& interp, std::uint64_t& mark, Loc loc) {
    const std::uint64_t now = geometry_work();
    // Suppose the mark is 1,000 and a query in the arguments has charged up to 9,000. At 9,500 the
    // outer step is charged for 500 units, not 8,500. The difference is unsigned, so the work
    // count must not run backwards.
    const std::uint64_t used = now - std::max(mark, t_charged_work);
    // Both marks move on even when nothing is charged below, so work within the free amount is
    // forgiven for good and does not add up over the steps.
    mark = t_charged_work = now;
    if (used <= kFreeQueryWork)
        return ok_status();
    // 20,480 units give (20,480 - 4,096) / 16 = 1,024 steps. Landing exactly on `max_steps` is
    // still allowed.
    interp.steps += (used - kFreeQueryWork) / kQueryWorkPerStep;
    if (interp.steps > interp.max_steps)
        return step_limit_error(interp, "执行步骤超过 1000000", loc);
    return ok_status();
}

} // namespace

// Finds the starting node and its container, then feeds the view through the steps in order, each
// taking the result of the one before. Any step that fails ends the query with its error. `self`
// is needed only when the query, or an argument or index in it, starts at self.
Result<GeometryView> evaluate_query_view(Interpreter& interp, const Query& query, const SelfNode* self,
                                         Loc loc) {
    GeometryView view;
    view.kind = GeometryView::Kind::Instance;
    std::size_t container = 0;
    if (!query.instance) {
        if (self == nullptr || self->node == nullptr)
            return runtime_error(interp, "E_ANCHOR", "self 只能作为 anchor 的自身选择器", loc);
        // The view shares ownership of its node, while `self` only points to one, so the node is
        // copied. `placed` is not set, which keeps the copy out of the memo.
        view.node = std::make_shared<const SceneItem>(SceneItem(*self->node));
        container = self->owner;
    } else {
        auto found = interp.instances.find(*query.instance);
        if (found == interp.instances.end())
            return runtime_error(interp, "E_ANCHOR", "锚点实例不存在", loc);
        auto object = found->second->read();
        if (const Value* consumed = find_attr(object->args, "__consumed");
            consumed && consumed->is_bool() && consumed->as_bool())
            return runtime_error(interp, "E_FUSE", "已融合的实例不能再次引用", loc);
        if (object->node) {
            view.node = object->node;
            view.placed = true;
        } else {
            // An object without a node is measured as an unrotated rectangle of its size at the
            // origin. It is built anew for each query and therefore not marked as placed.
            json rect = {{"kind", "rect"},           {"x", 0.0},       {"y", 0.0}, {"width", object->width},
                         {"height", object->height}, {"rotation", 0.0}};
            view.node = std::make_shared<const SceneItem>(SceneItem(std::move(rect)));
        }
        // A canvas is its own container; another object's anchors belong to its parent.
        container = object->kind == "canvas" ? object->id : object->parent;
    }

    std::uint64_t mark = geometry_work();
    for (std::size_t i = 0; i < query.steps.size(); ++i) {
        const QueryStep& step = query.steps[i];
        // Work that would take the load past its steps is not done: an overlay estimated beyond what is
        // left is refused before it runs, and so is the step.
        const std::uint64_t left = interp.max_steps > interp.steps ? interp.max_steps - interp.steps : 0;
        // With 10 steps left the ceiling lies 4,096 + 10 * 16 = 4,256 units ahead, which is as
        // much work as charge_geometry_work would accept. The object must live until the step has
        // run, so it is a named local of the loop body.
        const GeometryWorkCeiling ceiling(geometry_work() + kFreeQueryWork + left * kQueryWorkPerStep);
        // The lambda catches the step's outcome, including an early return from refreshing the
        // index, so that the ceiling can be checked before an error is passed on. The view is
        // moved in and is assigned again only after success.
        Result<GeometryView> stepped = [&]() -> Result<GeometryView> {
            if (const auto* member = std::get_if<QueryMember>(&step))
                return view_member(interp, std::move(view), member->name, container, loc);
            if (const auto* index = std::get_if<QueryIndex>(&step)) {
                QV_TRY_ASSIGN(Value fresh, refresh_measured_values(interp, index->index, self, loc));
                return index_view(interp, std::move(view), fresh, container, loc);
            }
            return apply_call(interp, std::move(view), std::get<QueryCall>(step), container, self, loc);
        }();
        // This comes before the step's own result, because a step cut short may report some other
        // error or an incomplete value. The second return is needed: 4,257 units with 10 steps
        // left charge 161 / 16 = 10 steps, which just reaches the limit without passing it.
        if (geometry_work_past_ceiling()) {
            QV_TRY(charge_geometry_work(interp, mark, loc));
            return step_limit_error(interp, "执行步骤超过 1000000", loc);
        }
        QV_TRY_ASSIGN(view, std::move(stepped));
        // `i + 1` makes the key cover the steps up to and including this one.
        give_identity(view, query, container, i + 1);
        // Charging after each step gives each its own free amount and brings `interp.steps` up to
        // date before the next ceiling is computed.
        QV_TRY(charge_geometry_work(interp, mark, loc));
    }
    return view;
}

namespace {

bool is_collection(const Value& value) {
    return value.is_list() || value.is_dict() || value.is_map();
}

Result<Value> refresh_walk(Interpreter& interp, const Value& value, const SelfNode* self, Loc loc);

} // namespace

Result<Value> refresh_measured_values(Interpreter& interp, const Value& value, const SelfNode* self,
                                      Loc loc) {
    // The walk recurses into nested collections: a value too deep or too large to walk is refused first.
    if (is_collection(value) && !expanded_value_size(value))
        return value_limit_diagnostic();
    return refresh_walk(interp, value, self, loc);
}

namespace {

// Collections are rebuilt with refreshed items and the input is left as it was. The recursion has
// no depth check of its own and relies on the size test in refresh_measured_values, so outside
// callers must go through that.
Result<Value> refresh_walk(Interpreter& interp, const Value& value, const SelfNode* self, Loc loc) {
    switch (value.kind()) {
    case ValueKind::List: {
        List items;
        items.reserve(value.as_list().size());
        for (const Value& item : value.as_list()) {
            QV_TRY_ASSIGN(Value fresh, refresh_walk(interp, item, self, loc));
            items.push_back(std::move(fresh));
        }
        return Value::list(std::move(items));
    }
    case ValueKind::Dict: {
        Dict entries;
        for (const auto& [key, item] : value.as_dict()) {
            QV_TRY_ASSIGN(Value fresh, refresh_walk(interp, item, self, loc));
            entries.insert_or_assign(key, std::move(fresh));
        }
        return Value::dict(std::move(entries));
    }
    case ValueKind::Map: {
        ArgMap entries;
        for (const auto& [key, item] : value.as_map()) {
            QV_TRY_ASSIGN(Value fresh, refresh_walk(interp, item, self, loc));
            entries.emplace(key, std::move(fresh));
        }
        return Value::map(std::move(entries));
    }
    case ValueKind::Geometry: {
        const Query& query = *value.as_geometry();
        // Only queries on self are resolved here, as their meaning depends on the node at hand.
        // One that yields a plain value is replaced by it; one that yields an anchor or another
        // view stays a query, though an error while evaluating it still ends the walk.
        if (query.instance || self == nullptr)
            return value;
        QV_TRY_ASSIGN(GeometryView view, evaluate_query_view(interp, query, self, loc));
        if (view.kind == GeometryView::Kind::Value)
            return std::move(view.value);
        return value;
    }
    case ValueKind::Measured: {
        const MeasuredValue& measured = value.as_measured();
        QV_TRY_ASSIGN(GeometryView view, evaluate_query_view(interp, *measured.query, self, loc));
        if (view.kind != GeometryView::Kind::Value)
            return runtime_error(interp, "E_TYPE", "测量引用没有产生数值", loc);
        // The query is kept beside the new value, so the reference can be measured again later.
        return Value::measured(measured.query, std::move(view.value));
    }
    default:
        return value;
    }
}

} // namespace

// The service functions are local to this file, so this is where they are handed out. The table
// must be filled before the interpreter calls any of the four.
void add_geometry_query_services(Services& services) {
    services.evaluate_query = service_evaluate_query;
    services.geometry_collection_items = service_collection_items;
    services.anchor_query = service_anchor_query;
    services.anchor_direction = service_anchor_direction;
}

} // namespace quivane::core
