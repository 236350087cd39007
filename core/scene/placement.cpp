#include "core/scene/placement.hpp"
#include "core/engine/argument_checks.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/engine/binding.hpp"
#include "core/engine/object_registration.hpp"
#include "core/engine/operators.hpp"
#include "core/engine/services.hpp"
#include "core/geometry/node_anchors.hpp"
#include "core/model/object.hpp"
#include "core/model/scene_node.hpp"
#include "core/model/shape_path.hpp"
#include "core/scene/anchor_points.hpp"
#include "core/scene/material_nodes.hpp"
#include "core/scene/stroke_style.hpp"
#include "core/style/style_cascade.hpp"
#include "core/util/number_text.hpp"
#include "core/util/numeric.hpp"
#include "core/util/suggest.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/argument_location.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

constexpr std::string_view kOffsetSpaces[] = {"container", "target"};

using json = nlohmann::json;

// Restores the interpreter's current file when a material has been built, whatever the outcome. A material
// made in the current file (the usual case) changes nothing.
class CurrentFileScope {
public:
    CurrentFileScope(Interpreter& interp, const std::string& file) : interp_(interp) {
        if (interp.current_file != file) {
            swapped_ = true;
            saved_ = std::exchange(interp.current_file, file);
        }
    }
    ~CurrentFileScope() {
        if (swapped_)
            interp_.current_file = std::move(saved_);
    }
    CurrentFileScope(const CurrentFileScope&) = delete;
    CurrentFileScope& operator=(const CurrentFileScope&) = delete;

private:
    Interpreter& interp_;
    std::string saved_;
    bool swapped_ = false;
};

StyleContext style_context(const Interpreter& interp) {
    return interpreter_style_context(interp);
}

using util::nan_max;

Status check_placement_size(const Interpreter& interp, const ArgMap& named, Loc loc) {
    const Value* size = find_attr(named, "size");
    if (size == nullptr)
        return ok_status();
    const List* items = size->follow_measured().if_list();
    if (items == nullptr)
        return ok_status();
    for (std::size_t i = 0; i < items->size(); ++i) {
        auto mm = length_to_mm((*items)[i], interp.default_unit, interp.layout_dpi);
        if (mm && !(*mm > 0))
            return runtime_error_owned(interp, "E_VALUE",
                                       fmt::format("放置{}必须大于零", i == 0 ? "宽度" : "高度"), loc);
    }
    return ok_status();
}

// The point of the node's own anchor, in the container, before "x" and "y" are written.
Result<Point> own_anchor_point(Interpreter& interp, const SceneItem& node, std::size_t owner,
                               const ArgMap& named, Loc loc) {
    const Value* anchor = find_attr(named, "anchor");
    if (anchor != nullptr && anchor->is_geometry()) {
        if (!query_is_unbound(*anchor->as_geometry()))
            return runtime_error(interp, "E_ANCHOR", "anchor 选择器只能引用 self", loc);
        // Selectors read the node in its JSON form.
        std::optional<json> made;
        const json* form = node.json();
        if (form == nullptr)
            form = &made.emplace(node.to_json());
        SelfNode self{form, owner};
        QV_TRY_ASSIGN(AnchorPoint point, resolve_single_anchor(interp, *anchor, &self, loc));
        return point.point;
    }
    std::string name = anchor == nullptr ? std::string("top_left") : value_to_text(*anchor);
    if (name == "start" || name == "end") {
        std::size_t index = name == "end" ? 1 : 0;
        if (const ShapePath* shape = node.shape()) {
            if (!shape->endpoints)
                return runtime_error(interp, "E_LAYOUT", "start/end 需要线段或箭头实例", loc);
            const auto& pair = (*shape->endpoints)[index];
            return node_local_transform(node).apply({pair[0].or_else(0), pair[1].or_else(0)});
        }
        const json& form = *node.json();
        auto endpoints = form.find(node_key::kEndpoints);
        if (endpoints == form.end() || !endpoints->is_array() || endpoints->size() <= index ||
            !(*endpoints)[index].is_array())
            return runtime_error(interp, "E_LAYOUT", "start/end 需要线段或箭头实例", loc);
        const json& pair = (*endpoints)[index];
        Point p{pair.size() > 0 && pair[0].is_number() ? pair[0].get<double>() : 0.0,
                pair.size() > 1 && pair[1].is_number() ? pair[1].get<double>() : 0.0};
        return node_local_transform(node).apply(p);
    }
    if (name.size() >= 5 && name.starts_with("plot_")) {
        auto fractions = box_anchor_fractions(std::string_view(name).substr(5));
        const json* bounds = node.json() ? json_field(*node.json(), node_key::kPlotBounds) : nullptr;
        if (!fractions || bounds == nullptr || bounds->is_null())
            return runtime_error(interp, "E_LAYOUT", "plot 锚点需要原生图表实例", loc);
        double x = json_number_field(*bounds, "x", 0), y = json_number_field(*bounds, "y", 0);
        double w = json_number_field(*bounds, "width", 0), h = json_number_field(*bounds, "height", 0);
        return content_point_to_parent(node, {x + fractions->x * w, y + fractions->y * h});
    }
    if (!box_anchor_fractions(name))
        return relocate_diagnostic_to_argument(
            runtime_error_owned(interp, "E_LAYOUT", unknown_anchor_message(name), loc), named, "anchor");
    return node_anchor_point(node, name);
}

// The style a container hands down to what is placed into it: its own arguments when they are already a
// resolved style, else its arguments through the cascade. Kept on the container until its arguments or the
// loaded rules change, so that a long run of placements resolves it once.
Result<Value> placement_style(Interpreter& interp, const ObjectRef& container) {
    ArgMap args;
    std::string kind;
    bool resolved_already = false;
    {
        auto c = container->read();
        if (c->placement_style.is_map() && c->placement_style_rules == interp.style_rules.size())
            return c->placement_style;
        args = c->args;
        kind = c->kind;
        resolved_already = find_attr(args, "__style_type") != nullptr;
        if (!resolved_already)
            insert_attr(args, "__style_file", Value::text(c->file));
    }
    Value style;
    if (resolved_already) {
        style = Value::map(std::move(args));
    } else {
        // The custom properties set on the canvas hold for the whole document, as a stylesheet's root
        // properties do: a group built before it is placed (or never placed on the canvas) sees them too.
        // Only the variables come from the canvas; the inherited text properties follow the placement.
        ArgMap root;
        if (interp.canvas && interp.canvas != container) {
            QV_TRY_ASSIGN(Value canvas_style, placement_style(interp, interp.canvas));
            if (const Value* variables = find_attr(canvas_style.as_map(), "__style_variables"))
                root.emplace("__style_variables", *variables);
        }
        QV_TRY_ASSIGN(ArgMap resolved, apply_style_rules(style_context(interp), kind, args, root));
        style = Value::map(std::move(resolved));
    }
    auto c = container->write();
    c->placement_style = style;
    c->placement_style_rules = interp.style_rules.size();
    return style;
}

} // namespace

namespace {

// Kinds whose builders read nothing of the running load but their own arguments: they are built under a
// read borrow of the material. The others (text, plots, groups) are built from a copy, since their builders
// may reach the material again, a group for instance replaying its steps.
bool built_in_place(std::string_view kind) {
    return kind == "rect" || kind == "ellipse" || kind == "line" || kind == "polyline" || kind == "polygon" ||
           kind == "star" || kind == "ring" || kind == "arc" || kind == "sector" || kind == "path";
}

// Arguments of a placement that place the built node rather than shape it.
bool is_placing_key(std::string_view key) {
    return key == "anchor" || key == "target" || key == "offset" || key == "opacity" || key == "rotation" ||
           key == "__arg_locations";
}

// The entries of two placements' arguments that building reads are the same (see same_value).
bool same_building_arguments(const ArgMap& a, const ArgMap& b) {
    auto i = a.begin(), j = b.begin();
    while (true) {
        while (i != a.end() && is_placing_key(i->first))
            ++i;
        while (j != b.end() && is_placing_key(j->first))
            ++j;
        if (i == a.end() || j == b.end())
            return i == a.end() && j == b.end();
        if (i->first != j->first || !same_value(i->second, j->second))
            return false;
        ++i;
        ++j;
    }
}

// The shape node that placement built last and everything it was built from: the material, the placement's
// arguments, the container's style and what the load holds that the cascade and the shape builders read. A
// placement from the same inputs gets a copy of the node instead of running them again (a loop placing one
// shape at many positions). Only a built shape is kept, and only one whose building recorded no warning.
struct PlacementMemo {
    bool valid = false;
    std::string kind;
    std::string file;
    Loc loc;
    double width = 0;
    double height = 0;
    ArgMap material_args;
    ArgMap named;
    Value parent_style;
    std::size_t style_rules = 0;
    std::string default_unit;
    double layout_dpi = 0;
    SceneItem node;
    // Where the material of the placement before came from: holds() asks for the same place, so a node is
    // kept only when two placements in a row have materials made at one place (a loop, a function). Each
    // statement of a generated document makes its material elsewhere, and keeping its node would only copy
    // it for nothing.
    std::string last_file;
    Loc last_loc;

    bool repeats(const Object& material) {
        if (last_loc == material.loc && last_file == material.file)
            return true;
        last_loc = material.loc;
        last_file = material.file;
        return false;
    }

    bool holds(const Interpreter& interp, const Object& material, const ArgMap& placement,
               const Value& style) const {
        auto same_number = [](double x, double y) {
            return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
        };
        return valid && style.payload_identity() == parent_style.payload_identity() &&
               style_rules == interp.style_rules.size() && same_number(layout_dpi, interp.layout_dpi) &&
               default_unit == interp.default_unit && kind == material.kind && file == material.file &&
               loc == material.loc && same_number(width, material.width) &&
               same_number(height, material.height) && same_arg_map(material_args, material.args) &&
               same_building_arguments(named, placement);
    }

    void keep(const Interpreter& interp, const Object& material, const ArgMap& placement, const Value& style,
              const SceneItem& built) {
        valid = true;
        kind = material.kind;
        file = material.file;
        loc = material.loc;
        width = material.width;
        height = material.height;
        material_args = material.args;
        named = placement;
        parent_style = style;
        style_rules = interp.style_rules.size();
        default_unit = interp.default_unit;
        layout_dpi = interp.layout_dpi;
        node = built;
    }
};

PlacementMemo& placement_memo(Interpreter& interp) {
    if (!interp.placement_memo)
        interp.placement_memo = std::make_shared<PlacementMemo>();
    return *static_cast<PlacementMemo*>(interp.placement_memo.get());
}

// The `size` of a placed rect or ellipse: the placement's own size read over the material's, each length
// that reads as one replacing the material's width or height.
Value placed_size(const Interpreter& interp, const Object& material, const ArgMap& resolved) {
    Point size{material.width, material.height};
    auto lay_over = [&](const ArgMap& args) {
        const Value* value = find_attr(args, "size");
        if (value == nullptr)
            return;
        const List* items = value->follow_measured().if_list();
        if (items == nullptr || items->size() != 2)
            return;
        if (auto w = length_to_mm((*items)[0], interp.default_unit, interp.layout_dpi))
            size.x = *w;
        if (auto h = length_to_mm((*items)[1], interp.default_unit, interp.layout_dpi))
            size.y = *h;
    };
    lay_over(material.args);
    lay_over(resolved);
    return Value::list({new_mm_length(size.x), new_mm_length(size.y)});
}

// Whether the named argument of a placement is laid over the material's arguments for building.
bool is_building_key(std::string_view key) {
    return !is_placing_key(key) && key != "__call_origin";
}

// A shape built in place reads neither the inherited text properties nor the cascade's bookkeeping, so when
// no loaded rule applies to it, its style is its own arguments with the placement's laid over them: the
// material's map itself when the placement brings none. Nothing when a rule applies.
std::optional<Result<SceneItem>> build_unstyled_shape(Interpreter& interp, const Object& material,
                                                      const ArgMap& named, const Value& parent_style) {
    if (!interp.style_rules.empty()) {
        bool styled = false;
        if (const Value* cls = find_attr(named, "class")) {
            ArgMap own = material.args;
            insert_attr(own, "class", *cls);
            styled = style_rules_apply(style_context(interp), material.kind, own, parent_style.as_map());
        } else {
            styled =
                style_rules_apply(style_context(interp), material.kind, material.args, parent_style.as_map());
        }
        if (styled)
            return std::nullopt;
    }
    std::optional<ArgMap> own;
    for (const auto& [key, value] : named) {
        if (!is_building_key(key))
            continue;
        if (!own)
            own = material.args;
        insert_attr(*own, key, value);
    }
    if (!own)
        return build_material_node(interp, material, material.args);
    if ((material.kind == "rect" || material.kind == "ellipse") && find_attr(named, "size") != nullptr)
        insert_attr(*own, "size", placed_size(interp, material, *own));
    return build_material_node(interp, material, *own);
}

// `parent_style` is a Map.
Result<SceneItem> build_placed_material(Interpreter& interp, const Object& material, const ArgMap& named,
                                        const Value& parent_style) {
    CurrentFileScope file_scope(interp, material.file);
    if (built_in_place(material.kind))
        if (std::optional<Result<SceneItem>> built =
                build_unstyled_shape(interp, material, named, parent_style))
            return std::move(*built);

    Result<ArgMap> styled = [&] {
        const Value* cls = find_attr(named, "class");
        if (cls == nullptr)
            return apply_style_rules(style_context(interp), material.kind, material.args, parent_style);
        ArgMap own = material.args;
        insert_attr(own, "class", *cls);
        return apply_style_rules(style_context(interp), material.kind, own, parent_style);
    }();
    QV_TRY_ASSIGN(ArgMap resolved, std::move(styled));

    for (const auto& [key, value] : named)
        if (is_building_key(key))
            insert_attr(resolved, key, value);

    if ((material.kind == "rect" || material.kind == "ellipse") && find_attr(named, "size") != nullptr)
        insert_attr(resolved, "size", placed_size(interp, material, resolved));

    if (const Value* origin = find_attr(named, "__call_origin"))
        insert_attr(resolved, "__placement_origin", *origin);

    return build_material_node(interp, material, resolved);
}

} // namespace

Result<SceneItem> instantiate_material(Interpreter& interp, const ObjectRef& material_ref,
                                       const ArgMap& named, const ArgMap& parent_style) {
    return instantiate_material(interp, material_ref, named, Value::map(parent_style));
}

Result<SceneItem> instantiate_material(Interpreter& interp, const ObjectRef& material_ref,
                                       const ArgMap& named, const Value& parent_style) {
    std::string kind = material_ref->read()->kind;
    if (built_in_place(kind)) {
        auto material = material_ref->read();
        PlacementMemo& memo = placement_memo(interp);
        if (memo.holds(interp, *material, named, parent_style))
            return memo.node;
        const std::size_t warnings = interp.warnings.size();
        Result<SceneItem> node = build_placed_material(interp, *material, named, parent_style);
        if (memo.repeats(*material) && node.ok() && node->shape() != nullptr &&
            interp.warnings.size() == warnings)
            memo.keep(interp, *material, named, parent_style, *node);
        return node;
    }
    // A text reads other objects (its spans) but changes none, this one included: it is built under a read
    // borrow too, which spares a copy of the material for each placement of a label.
    if (kind == "text") {
        auto material = material_ref->read();
        return build_placed_material(interp, *material, named, parent_style);
    }
    Object material = *material_ref->read();
    Result<SceneItem> node = build_placed_material(interp, material, named, parent_style);
    if (kind == "plot" || kind == "group")
        material_ref->write()->sealed = true;
    return node;
}

Result<Value> place_material(Interpreter& interp, const ObjectRef& container, List positional, ArgMap named,
                             Loc loc) {
    bool in_group = false;
    std::size_t container_id = 0;
    {
        auto c = container->read();
        if (c->sealed)
            return runtime_error(interp, "E_GROUP", "组合放置后不能修改", loc);
        // Compared as a view: a length check before any byte compare.
        in_group = std::string_view(c->kind) == "group";
        container_id = c->id;
    }
    QV_TRY(check_builtin_call(interp, "add", named, positional.size(), loc));
    QV_TRY(validate_placement_arguments(interp, named, loc));
    QV_TRY(check_placement_size(interp, named, loc));
    if (positional.size() != 1)
        return runtime_error(interp, "E_ARG", "add 需要一个素材", loc);
    if (!positional[0].is_object())
        return runtime_error(interp, "E_TYPE", "add 需要素材", loc);
    ObjectRef material = positional[0].as_object();
    if (material == container)
        return runtime_error(interp, "E_GROUP", "组合不能包含自身", loc);
    QV_TRY(check_placement_reaches_material(interp, material->read()->kind, named, loc));

    if (in_group) {
        double depth = 0;
        {
            auto m = material->read();
            if (std::string_view(m->kind) == "group")
                depth = get_number_attr(m->args, "__depth", 0) + 1;
        }
        if (depth > kMaxGroupDepth)
            return runtime_error(interp, "E_LIMIT", "组嵌套深度超过 128", loc);
        auto c = container->write();
        const Value* stored = find_attr(c->args, "__depth");
        double present = get_number_attr(c->args, "__depth", 0);
        double grown = nan_max(present, depth);
        // A changed argument changes the style the container hands down.
        if (stored == nullptr || !(grown == present))
            c->placement_style = Value();
        insert_attr(c->args, "__depth", Value::number(grown));
    }

    if (++interp.steps > interp.max_steps)
        return step_limit_error(interp, "执行步骤超过 1000000", loc);

    QV_TRY_ASSIGN(Value parent_style, placement_style(interp, container));
    QV_TRY_ASSIGN(SceneItem built, instantiate_material(interp, material, named, parent_style));
    parent_style = Value();
    SceneItemPtr shared = std::make_shared<SceneItem>(std::move(built));
    SceneItem& node = *shared;

    const std::string offset_space_text = get_text_attr(named, "offset_space", "container");
    const std::string_view offset_space = offset_space_text; // compared by length first
    if (offset_space != "container" && offset_space != "target")
        return relocate_diagnostic_to_argument(
            runtime_error_owned(
                interp, "E_ARG",
                fmt::format("offset_space 须为 container/target，收到 {}{}", util::quote_word(offset_space),
                            util::suggestion_text(util::nearest_name(offset_space, kOffsetSpaces))),
                loc),
            named, "offset_space");
    Point offset = read_length_pair_arg(named, "offset", {0, 0}, interp.default_unit, interp.layout_dpi);

    Point target{0, 0};
    const Value* target_value = find_attr(named, "target");
    if (target_value == nullptr) {
        if (offset_space == "target")
            return runtime_error(interp, "E_ANCHOR_DIRECTION", "offset_space=target 需要路径目标", loc);
    } else if (target_value->is_geometry()) {
        QV_TRY_ASSIGN(AnchorPoint resolved, resolve_single_anchor(interp, *target_value, nullptr, loc));
        if (resolved.owner != container_id)
            return runtime_error(interp, "E_LAYOUT", "target 必须位于同一画布或组", loc);
        target = resolved.point;
        if (offset_space == "target") {
            QV_TRY_ASSIGN(Point d, anchor_point_direction(interp, resolved, loc));
            // Along the tangent, then along the left normal (dy, -dx) of the y-down page.
            offset = {offset.x * d.x + offset.y * d.y, offset.x * d.y - offset.y * d.x};
        }
    } else if (const Anchor* anchor = target_value->if_anchor()) {
        if (offset_space == "target")
            return runtime_error(interp, "E_ANCHOR_DIRECTION",
                                 "目标没有路径方向，请使用 target=instance.path...", loc);
        if (anchor->owner != container_id)
            return runtime_error(interp, "E_LAYOUT", "target 必须位于同一画布或组", loc);
        target = {anchor->x, anchor->y};
    } else {
        // A position is an offset from an anchor of the container: say how to write it.
        const bool position = target_value->follow_measured().is_list();
        return relocate_diagnostic_to_argument(
            runtime_error_owned(
                interp, "E_ANCHOR",
                fmt::format("target 需要锚点，收到{}{}", describe_given_value(*target_value),
                            position ? "；要放到某个位置，请写 target = c.top_left, offset = (x, y)"
                                     : "（如 c.center 或 r.bottom_right）"),
                loc),
            named, "target");
    }

    if (in_group) {
        ArgMap record = named;
        insert_attr(record, "__material", Value::object(material));
        insert_attr(record, "__result_id", Value::number(static_cast<double>(interp.next_id + 1)));
        container->write()->layers.emplace_back("__add", std::move(record));
    }

    node.set_number(node_key::kRotation, JsonNumber::finite(get_number_attr(named, "rotation", 0)));
    double opacity = get_number_attr(named, "opacity", 1);
    if (!(opacity >= 0 && opacity <= 1))
        return relocate_diagnostic_to_argument(
            runtime_error_owned(interp, "E_ARG",
                                fmt::format("opacity 必须在 0–1 之间，收到 {}", util::format_number(opacity)),
                                loc),
            named, "opacity");
    node.set_number(node_key::kOpacity, JsonNumber::finite(opacity * node.number(node_key::kOpacity, 1)));

    QV_TRY_ASSIGN(Point own, own_anchor_point(interp, node, container_id, named, loc));
    double x = target.x + offset.x - own.x, y = target.y + offset.y - own.y;
    node.set_number(node_key::kX, JsonNumber::finite(x));
    node.set_number(node_key::kY, JsonNumber::finite(y));

    ++interp.next_id;
    const std::size_t id = static_cast<std::size_t>(interp.next_id);
    node.set_id("instance-" + std::to_string(id));

    Object instance;
    instance.kind = "instance";
    instance.args = std::move(named);
    insert_attr(instance.args, "__material", Value::object(material));
    instance.file = interp.current_file;
    instance.loc = loc;
    instance.id = id;
    instance.node = shared;
    instance.width = node.number(node_key::kWidth, 0);
    instance.height = node.number(node_key::kHeight, 0);
    instance.parent = container_id;
    instance.sealed = true;
    ObjectRef instance_ref = make_object_ref(std::move(instance));

    {
        auto c = container->write();
        if (std::string_view(c->kind) != "canvas") {
            auto grow = [](double present, double reach) {
                return std::isnan(present) || reach > present ? reach : present;
            };
            c->width = grow(c->width, node.number(node_key::kX, 0) + node.number(node_key::kWidth, 0));
            c->height = grow(c->height, node.number(node_key::kY, 0) + node.number(node_key::kHeight, 0));
        }
        c->nodes.push_back(std::move(shared));
    }

    register_object(interp, id, instance_ref);
    return Value::object(std::move(instance_ref));
}

} // namespace quivane::core
