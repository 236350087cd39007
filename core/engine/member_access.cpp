/*
 * Answers reads of `value.name` and method calls on geometry values. get_member picks a helper by
 * the kind of the value; geometry values, the views of canvases and placed instances, and box
 * anchors read off registered instances all end in extend_geometry_query, which adds one step to a
 * query and evaluates it once it is bound to an instance. Sizes, end points and the first read of
 * a page anchor are worked out directly from the object and its scene node. Anchors and queries
 * name their instance by id alone, so the helpers that make them from an instance first call
 * note_referenced_by_id to keep its registry entry.
 */
#include "core/engine/member_access.hpp"

#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/colormap/colormap_registry.hpp"
#include "core/engine/object_registration.hpp"
#include "core/engine/operators.hpp"
#include "core/engine/services.hpp"
#include "core/geometry/node_anchors.hpp"
#include "core/geometry/vector_path.hpp"
#include "core/model/object.hpp"
#include "core/model/shape_path.hpp"
#include "core/util/suggest.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

namespace {

// These names become steps of a geometry query instead of being answered from the object.
// object_member checks only that the object is a canvas or an instance; whether it really has the
// view, such as `axes`, is left to the evaluation of the query.
bool is_view_name(std::string_view name) {
    return name == "ink" || name == "path" || name == "axes" || name == "bounds" || name == "plot_area";
}

// What an object is, as far as the members it answers go.
PlacedKind placed_kind(const Object& object) {
    // The canvas has to be told by its kind before the node is looked at, since an object without
    // a node counts as material.
    if (object.kind == "canvas")
        return PlacedKind::Canvas;
    if (!object.node)
        return PlacedKind::Material;
    // A shape node is decided by its end points alone and never reaches the JSON tests below.
    if (const ShapePath* shape = object.node->shape())
        return shape->endpoints ? PlacedKind::Line : PlacedKind::Material;
    const nlohmann::json* node = object.node->json();
    // Plot bounds are tested before end points, so a JSON node that carries both is a plot.
    if (node != nullptr && json_object_field(*node, node_key::kPlotBounds) != nullptr)
        return PlacedKind::Plot;
    if (node != nullptr && node->contains(node_key::kEndpoints))
        return PlacedKind::Line;
    return PlacedKind::Material;
}

// The member of an object nearest to a name it does not have, among those it answers.
std::optional<std::string_view> nearest_member(std::string_view name, const Object& object) {
    util::NearestName nearest(name);
    // Only names that this kind of object answers are offered, so a mistyped member of a canvas is
    // never answered with `ink` or `start`.
    for (std::string_view member : placed_member_names(placed_kind(object)))
        nearest.offer(member);
    return nearest.best();
}

// What an unknown member of an object is told: for placed material and the canvas the nearest member and
// all of them; for a material not yet placed, that placing it gives the members.
std::string unknown_object_member_message(const Object& object, std::string_view name) {
    if (object.kind != "canvas" && object.kind != "instance")
        return fmt::format(
            "未知属性 {}：{}(...) 是素材定义，放置后（i = c.add(...) 的结果）才有锚点、尺寸和几何查询", name,
            object.kind);
    const std::string suggestion = util::suggestion_text(nearest_member(name, object));
    const std::vector<std::string_view> members = placed_member_names(placed_kind(object));
    return fmt::format("未知属性 {}{}{}{}的成员：{}", name, suggestion, suggestion.empty() ? "；" : "",
                       object.kind == "canvas" ? "画布" : "已放置实例",
                       util::format_choices(members, members.size()));
}

Result<Value> colormap_member(Interpreter& interp, const Colormap& cmap, std::string_view name, Loc loc) {
    const ColormapPreset& preset = colormap_preset(cmap);
    if (name == "name")
        return Value::text(colormap_name(cmap));
    if (name == "category")
        return Value::text(std::string(preset.category));
    // The hint is drawn from this list, so a member added to the branches above needs its name
    // here as well.
    static constexpr std::string_view kMembers[] = {"name", "category"};
    return runtime_error_owned(
        interp, "E_NAME", fmt::format("未知 cmap 属性 {}{}", name, util::unknown_word_hint(name, kMembers)),
        loc);
}

// The end point "start" (index 0) or "end" (index 1) of a placed line or arrow.
Result<Value> endpoint_member(Interpreter& interp, const Object& object, std::string_view name, Loc loc) {
    // The anchor returned holds the id and not the object. Without this note register_object could
    // drop the entry as soon as no other value holds the object, and the reference would lead
    // nowhere.
    note_referenced_by_id(interp, object.id);
    auto fail = [&] { return runtime_error(interp, "E_LAYOUT", "端点需要线段或箭头实例", loc); };
    if (!object.node)
        return fail();
    // object_member passes only "start" or "end", so any name but "start" can stand for index 1.
    std::size_t index = name == "start" ? 0 : 1;
    if (const ShapePath* shape = object.node->shape()) {
        if (!shape->endpoints)
            return fail();
        const auto& point = (*shape->endpoints)[index];
        // A shape without end points is an ordinary mistake in the document and gets a diagnostic;
        // an end point that lacks a coordinate breaks a rule of the scene node itself, hence the
        // assertion.
        QV_ASSERT(!point[0].is_null() && !point[1].is_null(), "scene node end point without two numbers");
        // End points are stored in the node's own coordinates, while the anchor is given in those
        // of the parent. With a transform that only shifts by (10, 5), the stored point (2, 3)
        // becomes (12, 8).
        Point mapped = node_local_transform(*object.node).apply({point[0].value, point[1].value});
        return Value::anchor(
            Anchor{object.parent, mapped.x, mapped.y, AnchorReference{object.id, std::string(name)}});
    }
    const nlohmann::json& node = *object.node->json();
    auto endpoints = node.find(node_key::kEndpoints);
    // The size is compared with the index asked for: "start" needs one entry, "end" needs two.
    if (endpoints == node.end() || !endpoints->is_array() || endpoints->size() <= index)
        return fail();
    const nlohmann::json& point = (*endpoints)[index];
    if (!point.is_array())
        return fail();
    QV_ASSERT(point.size() >= 2 && point[0].is_number() && point[1].is_number(),
              "scene node end point without two numbers");
    Point local{point[0].get<double>(), point[1].get<double>()};
    Point mapped = node_local_transform(node).apply(local);
    return Value::anchor(
        Anchor{object.parent, mapped.x, mapped.y, AnchorReference{object.id, std::string(name)}});
}

// `fractions` places the anchor within the box as shares of its width and height, and counts only
// for an object without a node. For a width of 80 and a height of 40, the fractions (0.5, 1) give
// the point (40, 40). With a node, the point is looked up by `name` instead.
Result<Value> box_anchor_member(Interpreter& interp, const Object& object, std::string_view name,
                                Point fractions, Loc loc) {
    if (object.kind != "canvas" && object.kind != "instance" && object.kind != "group")
        return runtime_error(interp, "E_TYPE", "素材定义没有页面锚点", loc);
    if (object.kind == "group" && name != "top_left")
        return runtime_error(interp, "E_LAYOUT", "组内定位只能以组的 top_left 原点为目标", loc);
    Point point = object.node ? node_anchor_point(*object.node, name)
                              : Point{fractions.x * object.width, fractions.y * object.height};
    // An instance's point belongs to its parent's coordinates and keeps a reference to the
    // instance, from which anchor_member can later rebuild a query.
    if (object.kind == "instance") {
        note_referenced_by_id(interp, object.id);
        return Value::anchor(
            Anchor{object.parent, point.x, point.y, AnchorReference{object.id, std::string(name)}});
    }
    // A canvas or group is itself the frame of the point, so its own id is given in place of the
    // parent's. Without a reference there is no id to note, and anchor_member treats the result as
    // a plain point.
    return Value::anchor(Anchor{object.id, point.x, point.y, std::nullopt});
}

// Tries the name as a view, a size, an end point, a box anchor and a plot anchor, in that order;
// the first match decides, even if it then fails. Method names such as `add` match none of these
// and end in the unknown member diagnostic, because methods are run by call_object_method.
Result<Value> object_member(Interpreter& interp, const ObjectRef& ref, std::string_view name, Loc loc) {
    if (is_view_name(name)) {
        std::size_t id = 0;
        {
            auto object = ref->read();
            if (object->kind != "canvas" && object->kind != "instance")
                return runtime_error(interp, "E_TYPE", "几何查询需要已放置实例", loc);
            id = object->id;
        }
        // The query below stores only the id, so the entry must be kept before the object's own
        // references may go away.
        note_referenced_by_id(interp, id);
        // The borrow is released before the query runs: evaluating it reads the instance table.
        Query query{id, {}};
        return extend_geometry_query(interp, query, QueryMember{std::string(name)}, loc);
    }

    // This borrow lasts to the end of the function, which is possible because no branch below
    // evaluates a query.
    auto object = ref->read();
    // A true `__consumed` marks an instance that was taken into a fusion. A missing, false or
    // non-boolean attribute lets the read go on.
    if (const Value* consumed = find_attr(object->args, "__consumed");
        consumed && consumed->is_bool() && consumed->as_bool())
        return runtime_error(interp, "E_FUSE", "已融合的实例不能再次引用", loc);

    if (name == "width" || name == "height") {
        // Groups are refused here although box_anchor_member accepts their `top_left`.
        if (object->kind != "canvas" && object->kind != "instance")
            return runtime_error(interp, "E_TYPE", "素材定义没有可读取的实例尺寸", loc);
        return new_mm_length(name == "width" ? object->width : object->height);
    }
    if (name == "start" || name == "end")
        return endpoint_member(interp, *object, name, loc);
    if (auto fractions = box_anchor_fractions(name))
        return box_anchor_member(interp, *object, name, *fractions, loc);

    // Cutting off the five characters of "plot_" turns `plot_top_left` into `top_left`.
    // `plot_area` never gets this far, being a view name. An object without a node falls through
    // to the unknown member diagnostic.
    if (name.starts_with("plot_") && object->node) {
        auto fractions = box_anchor_fractions(name.substr(5));
        if (fractions) {
            const SceneItem& node = *object->node;
            // A node without JSON is treated like one without plot bounds: both give the
            // diagnostic that a native plot is needed.
            const nlohmann::json* bounds =
                node.json() ? json_object_field(*node.json(), node_key::kPlotBounds) : nullptr;
            if (bounds == nullptr)
                return runtime_error(interp, "E_LAYOUT", "plot 锚点需要原生图表实例", loc);
            double x = json_number_field(*bounds, "x", 0), y = json_number_field(*bounds, "y", 0);
            double w = json_number_field(*bounds, "width", 0), h = json_number_field(*bounds, "height", 0);
            // The plot bounds are in the coordinates of the node's content, so the point is found
            // there first and then mapped to the parent. Bounds at (10, 5) of 60 by 40 with the
            // fractions (0.5, 0.5) give (40, 25) before the mapping.
            Point point = content_point_to_parent(node, Point{x + fractions->x * w, y + fractions->y * h});
            note_referenced_by_id(interp, object->id);
            return Value::anchor(
                Anchor{object->parent, point.x, point.y, AnchorReference{object->id, std::string(name)}});
        }
    }
    return runtime_error_owned(interp, "E_NAME", unknown_object_member_message(*object, name), loc);
}

// A member of an anchor value. An anchor read off a placed instance by one of its nine box anchors is the
// query of that anchor, so that it answers like the anchors of paths and bounds; any other anchor is a
// plain point: its coordinates, and no direction.
Result<Value> anchor_member(Interpreter& interp, const Anchor& anchor, std::string_view name, Loc loc) {
    // References named `start`, `end` or with the "plot_" prefix are not box anchors and take the
    // plain path below, as does an anchor whose instance is no longer registered.
    if (anchor.reference && box_anchor_fractions(anchor.reference->name) &&
        interp.instances.count(anchor.reference->instance) != 0) {
        // The stored coordinates are not used on this path. Reading `x` from a `top_left` anchor
        // evaluates the steps `top_left` and `x` on the instance again.
        Query query{anchor.reference->instance, {QueryMember{anchor.reference->name}}};
        return extend_geometry_query(interp, query, QueryMember{std::string(name)}, loc);
    }
    if (name == "x" || name == "y")
        return new_mm_length(name == "x" ? anchor.x : anchor.y);
    // These names are valid for anchors on paths, so they get a diagnostic of their own instead of
    // being reported as unknown.
    if (name == "tangent" || name == "normal" || name == "tangent_angle")
        return runtime_error(interp, "E_ANCHOR_DIRECTION", "此锚点没有路径方向", loc);
    return runtime_error_owned(
        interp, "E_NAME",
        fmt::format("未知锚点属性 {}{}", name, util::unknown_word_hint(name, kAnchorMembers)), loc);
}

} // namespace

// The member diagnostics take their list and suggestions from here, but get_member does not
// consult it when it resolves a name. A member added to object_member or a method added for
// objects must therefore be entered here too.
std::vector<std::string_view> placed_member_names(PlacedKind kind) {
    std::vector<std::string_view> names;
    const bool drawn = kind == PlacedKind::Line || kind == PlacedKind::Material;
    const bool plot = kind == PlacedKind::Plot;
    if (drawn)
        names.push_back("ink"); // the ink of vector geometry: a canvas or a plot has none
    names.push_back("path");
    if (plot)
        names.push_back("axes");
    names.push_back("bounds");
    if (plot)
        names.push_back("plot_area");
    names.push_back("width");
    names.push_back("height");
    if (kind == PlacedKind::Line) {
        names.push_back("start");
        names.push_back("end");
    }
    for (std::string_view anchor : box_anchor_names())
        names.push_back(anchor);
    if (plot)
        for (std::string_view anchor : plot_anchor_names())
            names.push_back(anchor);
    if (kind == PlacedKind::Canvas) {
        names.push_back("add");
        names.push_back("fuse");
    } else if (plot) {
        names.push_back("data");
        names.push_back("axis");
    }
    return names;
}

Result<Value> extend_geometry_query(Interpreter& interp, const Query& query, QueryStep step, Loc loc) {
    // The given query may be shared by other values, so the step goes onto a fresh copy: after `b
    // = a.x`, `a` still has its old steps.
    auto extended = std::make_shared<Query>(Query{query.instance, clone_query_steps(query.steps)});
    extended->steps.push_back(std::move(step));
    QueryRef shared = std::move(extended);
    // Without an instance there is nothing to evaluate against, so the step is accepted unchecked
    // and a wrong name is not noticed at this point.
    if (!shared->instance)
        return Value::geometry(std::move(shared));
    // A bound query is evaluated after each added step, so a failing step is reported at its own
    // `loc`. Two chained members mean two evaluations, the second with both steps.
    QV_TRY_ASSIGN(QueryEvaluation evaluation, interp.services.evaluate_query(interp, *shared, loc));
    // The value is kept together with the query it came from, so further steps can still start
    // from that query.
    if (evaluation.plain)
        return Value::measured(std::move(shared), std::move(*evaluation.plain));
    return Value::geometry(std::move(shared));
}

Result<Value> get_member(Interpreter& interp, const Value& value, std::string_view name, Loc loc) {
    switch (value.kind()) {
    case ValueKind::Geometry:
        return extend_geometry_query(interp, *value.as_geometry(), QueryMember{std::string(name)}, loc);
    case ValueKind::Cmap:
        return colormap_member(interp, value.as_cmap(), name, loc);
    case ValueKind::Object:
        return object_member(interp, value.as_object(), name, loc);
    case ValueKind::Anchor:
        return anchor_member(interp, value.as_anchor(), name, loc);
    default:
        return runtime_error_owned(interp, "E_NAME",
                                   fmt::format("{} 没有属性 {}", describe_given_value(value), name), loc);
    }
}

Result<Value> call_geometry_method(Interpreter& interp, const Value& receiver, std::string_view method,
                                   List positional, ArgMap named, Loc loc) {
    // `erase` already returns the following entry, so the iterator is advanced only when the entry
    // stays; advancing in both cases would skip an entry.
    for (auto it = named.begin(); it != named.end();) {
        if (it->first.starts_with("__"))
            it = named.erase(it);
        else
            ++it;
    }
    if (!receiver.is_geometry())
        return runtime_error(interp, "E_CALL", "此对象没有几何查询方法", loc);
    return extend_geometry_query(interp, *receiver.as_geometry(),
                                 QueryCall{std::string(method), std::move(positional), std::move(named)},
                                 loc);
}

std::vector<QueryStep> clone_query_steps(const std::vector<QueryStep>& steps) {
    return steps; // values inside steps copy by value (collections copy-on-write)
}

} // namespace quivane::core
