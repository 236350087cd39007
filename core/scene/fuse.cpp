/*
 * Joins two vector instances into one path node by boolean geometry. `check_input` copies the node
 * and ink out of each instance; `fuse_instances` then picks a contact point on either side, spans
 * the gap with a bridge, unions the outlines and, for a round junction, fillets the result. The
 * error returns all come before the first change to the container's nodes or the inputs'
 * arguments, so a refused fuse leaves both as they were. In a group the finished step is also
 * recorded, with the instance ids that a replay looks up.
 */
#include "core/scene/fuse.hpp"

#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/engine/binding.hpp"
#include "core/engine/object_registration.hpp"
#include "core/engine/services.hpp"
#include "core/geometry/boolean_ops.hpp"
#include "core/geometry/curve.hpp"
#include "core/geometry/fuse_recipe.hpp"
#include "core/geometry/node_ink.hpp"
#include "core/geometry/svg_path.hpp"
#include "core/model/object.hpp"
#include "core/model/scene_node.hpp"
#include "core/model/shape_path.hpp"
#include "core/scene/anchor_points.hpp"
#include "core/scene/stroke_style.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

using json = nlohmann::json;

// Copies taken from one instance by `check_input`, so the geometry work and the later writes need
// no open read of the object.
struct FuseInput {
    ObjectRef object;
    std::size_t id = 0;
    json node;      // the placed node, as it was when fused
    json node_id;   // its "id"
    VectorPath ink; // in the container's coordinates
};

// Fills `out` after all the checks have passed; on an error it is left untouched.
Status check_input(Interpreter& interp, const ObjectRef& ref, std::size_t container_id, FuseInput& out,
                   Loc loc) {
    auto object = ref->read();
    // `fuse_instances` sets this mark on its inputs as one of its last steps. A missing or
    // non-boolean value counts as not consumed.
    const Value* consumed = find_attr(object->args, "__consumed");
    bool is_consumed = consumed != nullptr && consumed->is_bool() && consumed->as_bool();
    if (object->parent != container_id || object->kind != "instance" || is_consumed)
        return runtime_error(interp, "E_FUSE", "实例必须属于当前容器且尚未融合", loc);
    if (!object->node || object->node->kind() != "path")
        return runtime_error(interp, "E_FUSE", "仅矢量形状和线条实例可以融合", loc);
    out.object = ref;
    out.id = object->id;
    out.node = object->node->to_json();
    out.node_id = object->node->id();
    // The identity transform keeps the ink in the container's coordinates, which lets both inputs
    // be combined without further mapping.
    out.ink = node_ink_path(out.node, AffineTransform{}, interp.services.recipes);
    return ok_status();
}

// Whether an item of `points` was taken from the instance `id`: a query on it or an anchor naming it.
bool comes_from(const Value& item, std::size_t id) {
    if (item.is_geometry())
        return item.as_geometry()->instance == id;
    // An anchor without a reference matches no instance, so a bare coordinate is refused as a fuse
    // point even when it lies on the outline.
    if (const Anchor* anchor = item.if_anchor())
        return anchor->reference && anchor->reference->instance == id;
    return false;
}

// Moves and closes alone draw nothing, so a path holding just those counts as empty. This is how
// an intersection result is tested for real overlap.
bool has_drawing(const VectorPath& path) {
    for (const PathElement& el : path.elements)
        if (el.verb != PathVerb::MoveTo && el.verb != PathVerb::ClosePath)
            return true;
    return false;
}

json point_json(Point p) {
    return json::array({finite_json(p.x), finite_json(p.y)});
}

} // namespace

Result<Value> fuse_instances(Interpreter& interp, const ObjectRef& container, List positional, ArgMap named,
                             Loc loc) {
    QV_TRY(check_builtin_call(interp, "fuse", named, positional.size(), loc));
    std::size_t container_id = 0;
    bool in_group = false;
    {
        // The read ends with this block, because the same container is opened for writing further
        // down.
        auto c = container->read();
        if (c->sealed)
            return runtime_error(interp, "E_GROUP", "组合放置后不能融合", loc);
        container_id = c->id;
        in_group = c->kind == "group";
    }
    if (positional.size() != 2)
        return runtime_error(interp, "E_ARG", "fuse 需要两个实例", loc);
    for (const Value& item : positional)
        if (!item.is_object())
            return runtime_error(interp, "E_FUSE", "需要实例", loc);
    // Must be tested separately: the consumed mark is set at the end, so the same instance given
    // twice would pass `check_input` both times.
    if (positional[0].as_object() == positional[1].as_object())
        return runtime_error(interp, "E_FUSE", "需要两个不同实例", loc);
    std::array<FuseInput, 2> in;
    for (int i = 0; i < 2; ++i)
        QV_TRY(check_input(interp, positional[i].as_object(), container_id, in[i], loc));

    const std::string junction = get_text_attr(named, "junction", "miter");
    const double radius = read_length_arg(named, "radius", interp.default_unit, interp.layout_dpi, 0);
    const bool round = junction == "round";
    // `!(radius > 0)` also refuses NaN. For the other junctions the mere presence of `radius` is
    // an error, even when its value is 0.
    if ((junction != "miter" && junction != "bevel" && !round) || (round && !(radius > 0)) ||
        (!round && find_attr(named, "radius") != nullptr))
        return runtime_error(interp, "E_FUSE", "round 连接需要正 radius；其他连接不能指定 radius", loc);

    Point pa{0, 0}, pb{0, 0};
    double gap = 0;
    if (const Value* points = find_attr(named, "points")) {
        const List* items = points->if_list();
        if (items == nullptr || items->size() != 2)
            return runtime_error(interp, "E_FUSE", "points 需要两个实例锚点", loc);
        std::array<Point, 2> resolved;
        for (int i = 0; i < 2; ++i) {
            QV_TRY_ASSIGN(AnchorPoint point, resolve_single_anchor(interp, (*items)[i], nullptr, loc));
            // Item i must come from input i, so the right two anchors in swapped order are
            // refused.
            if (point.owner != container_id || !comes_from((*items)[i], in[i].id))
                return runtime_error(interp, "E_FUSE", "points 须依次引用两个融合实例的锚点", loc);
            resolved[i] = point.point;
        }
        pa = resolved[0];
        pb = resolved[1];
        gap = distance(pa, pb);
    } else {
        // The nearest points are searched on contours flattened with a tolerance of 1e-4, so on
        // curves they are approximate.
        ContourPair nearest = nearest_contour_points(flatten_to_contours(in[0].ink, 1e-4),
                                                     flatten_to_contours(in[1].ink, 1e-4));
        pa = nearest.first;
        pb = nearest.second;
        gap = nearest.distance;
        // Contours can lie apart while the areas overlap. A small shape wholly inside a larger
        // one, 3 away from its edge, has a nearest distance of 3 but needs no bridge; the gap
        // becomes 0 and both points fall together.
        if (has_drawing(path_boolean(in[0].ink, in[1].ink, BooleanOp::Intersection))) {
            pb = pa;
            gap = 0;
        }
    }
    if (!std::isfinite(gap))
        return runtime_error(interp, "E_FUSE", "连接对象没有可用边界：fuse 的对象需要填充或边框才有轮廓",
                             loc);
    // Presence is tracked apart from the value, since a missing width also reads as 0. With
    // touching shapes a missing width is accepted, while an explicit 0 fails below with E_VALUE.
    const bool width_given = find_attr(named, "bridge_width") != nullptr;
    if (gap > 1e-6 && !width_given)
        return runtime_error(interp, "E_FUSE", "有间隙时需要 bridge_width", loc);
    const double width = read_length_arg(named, "bridge_width", interp.default_unit, interp.layout_dpi, 0);
    if (width_given && !(width > 0))
        return runtime_error(interp, "E_VALUE", "连接宽度必须为正", loc);
    // The radius may take up at most half of the gap: with a gap of 4, a radius of 2 passes and
    // 2.5 is refused.
    if (round && gap > 1e-6 && radius > 0.5 * gap)
        return runtime_error(interp, "E_FUSE", "圆角半径超过连接长度", loc);

    const AffineTransform identity{};
    VectorPath bridge;
    // For a gap of 1e-8 or less the bridge stays an empty path, and the union below is that of the
    // two inks alone.
    if (gap > 1e-8)
        bridge = junction == "bevel" ? fuse_bevel_bridge(pa, pb, width)
                                     : fuse_stroked_bridge(pa, pb, width, round, identity);
    if (round) {
        // Given points may lie off the outlines, leaving a bridge that misses a shape. Each ink
        // must therefore share some area with the bridge or, without a gap, with a tiny circle
        // around `pa`. The absolute value is taken because the sign of the area depends on the
        // contour's direction.
        VectorPath probe = gap > 1e-8 ? bridge : circle_path(pa, 0.01, 1e-4);
        for (const FuseInput& input : in)
            if (!(std::fabs(path_signed_area(path_boolean(input.ink, probe, BooleanOp::Intersection))) >
                  1e-10))
                return runtime_error(interp, "E_FUSE", "轮廓与连接段没有接触；请使用自动最近轮廓点", loc);
    }
    VectorPath fused =
        path_boolean(path_boolean(in[0].ink, in[1].ink, BooleanOp::Union), bridge, BooleanOp::Union);
    // A round bridge that holds both shapes is the whole outline: it has no concave corner to round, however
    // wide it is.
    if (round && !fuse_round_bridge_holds(in[0].ink, in[1].ink, pa, pb, width)) {
        // The fillets outline the whole union twice; a huge or finely curved outline is refused here.
        if (const char* excess = fuse_fillet_work_excess(fused, radius))
            return runtime_error(interp, "E_LIMIT", excess, loc);
        fused = fuse_round_fillets(fused, pa, pb, radius, fuse_fillet_reach(width, radius), 1e-4, identity);
    }

    // The node: the outline moved to start at (0, 0), placed at its bounding box's corner.
    Rect box = path_bounds(fused).value_or(Rect{});
    // Set in `named` before the stroke style is built and before `record` is copied, so the node,
    // the new instance and the recorded step agree on it.
    if (find_attr(named, "border_color") == nullptr)
        insert_attr(named, "border_color", Value::text("none"));
    // 0.3 stands both when no width is given and when the given one cannot be converted.
    double border_width = 0.3;
    if (const Value* given = find_attr(named, "border_width"))
        border_width = length_to_mm(*given, "pt", interp.layout_dpi).value_or(0.3);
    json fill = "none";
    if (const Value* given = find_attr(named, "fill"))
        fill = value_to_json(*given);
    json node =
        build_path_node(map_path(AffineTransform::translate(-box.x0, -box.y0), fused), fill, "none", 0);
    // The input nodes and the points stay in container coordinates while the node's own path is
    // shifted, and `origin` keeps that shift: with a box corner at (12, 5), the container point
    // (15, 9) is stored in the path as (3, 4). Despite its name, `bevel` holds the bridge outline
    // of any junction, or an empty string when there is none.
    node["geometryRecipe"] = json{{"kind", "fuse"},
                                  {"origin", point_json({box.x0, box.y0})},
                                  {"nodes", json::array({in[0].node, in[1].node})},
                                  {"points", json::array({point_json(pa), point_json(pb)})},
                                  {"width", width},
                                  {"radius", radius},
                                  {"junction", junction},
                                  {"bevel", has_drawing(bridge) ? svg_path_data(bridge) : std::string()}};
    node["strokeStyle"] = build_stroke_style(named, false, interp.layout_dpi, border_width);
    node["fillRule"] = get_text_attr(named, "fill_rule", "evenodd");
    node["opacity"] = get_number_attr(named, "opacity", 1);
    node["x"] = box.x0;
    node["y"] = box.y0;
    ++interp.next_id;
    node["id"] = fmt::format("fused-{}", interp.next_id);
    // Read before the node is moved into the shared item on the line after next.
    const double fused_width = json_number_field(node, "width", 0);
    const double fused_height = json_number_field(node, "height", 0);
    // The container and the new instance hold this same item, so a change made through one shows
    // in the other.
    auto shared = std::make_shared<SceneItem>(std::move(node));

    {
        auto c = container->write();
        // The inputs are found by node id and the fused node goes to the end of the list.
        // `recorded_node_ids` in the group replay relies on exactly this order.
        std::erase_if(c->nodes, [&](const SceneItemPtr& child) {
            json id = child->id();
            return id == in[0].node_id || id == in[1].node_id;
        });
        c->nodes.push_back(shared);
    }

    // Copied before `named` is moved into the new instance. The `__` keys are bookkeeping for the
    // replay and stay out of the instance's own arguments.
    ArgMap record = named;
    insert_attr(record, "__left", Value::number(static_cast<double>(in[0].id)));
    insert_attr(record, "__right", Value::number(static_cast<double>(in[1].id)));
    for (const FuseInput& input : in)
        insert_attr(input.object->write()->args, "__consumed", Value::boolean(true));
    Value result = register_new_object(interp, "instance", std::move(named), loc);
    const ObjectRef& instance = result.as_object();
    std::size_t result_id = 0;
    {
        auto object = instance->write();
        result_id = object->id;
        // `check_input` compares this parent, so it must be set before the result can take part in
        // another fuse in the same container.
        object->parent = container_id;
        object->width = fused_width;
        object->height = fused_height;
        object->node = shared;
    }
    insert_attr(record, "__result_id", Value::number(static_cast<double>(result_id)));
    // Steps are appended in the order they ran, which is the order a replay needs to find its
    // inputs.
    if (in_group) {
        container->write()->layers.emplace_back("__fuse", std::move(record));
    }
    return result;
}

} // namespace quivane::core
