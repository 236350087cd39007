/*
 * Turns a material and its resolved arguments into a scene node that is not yet positioned. The
 * requested size is read first, then the kind decides between a registered builder, the group
 * branch and the shape builder. Except for plots, legends and colour bars, the result then passes
 * a finishing step that rejects negative sizes, may wrap the node in a box and sets its opacity. A
 * NaN side in the size request means that the placement left it open and the builder chooses it.
 * Group placements add the nodes they copy to the interpreter's step counter and fail once it
 * passes the limit.
 */
#include "core/scene/material_nodes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/engine/services.hpp"
#include "core/geometry/curve.hpp"
#include "core/geometry/node_anchors.hpp"
#include "core/geometry/svg_path.hpp"
#include "core/model/bar_nodes.hpp"
#include "core/model/scene_node.hpp"
#include "core/model/shape_path.hpp"
#include "core/scene/shape_nodes.hpp"
#include "core/scene/stroke_style.hpp"
#include "core/util/numeric.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

using json = nlohmann::json;
using util::kNaN;

// Returns null for a kind that has no registered builder, so callers test the result before
// calling it.
MaterialBuilder find_builder(const Interpreter& interp, std::string_view kind) {
    const auto& builders = interp.services.material_builders;
    auto it = builders.find(kind);
    return it == builders.end() ? nullptr : it->second;
}

// The four sides in millimetres, in CSS order: top, right, bottom, left.
struct Padding {
    double top = 0, right = 0, bottom = 0, left = 0;
    bool any() const { return top != 0 || right != 0 || bottom != 0 || left != 0; }
};

// Accepts one length or a list of up to four, spread over the sides as CSS does.
Padding read_padding(const UnitContext& units, const ArgMap& args) {
    Padding out;
    const Value* value = find_attr(args, "padding");
    if (value == nullptr)
        return out;
    // A single value becomes a list of one, so that both forms share the switch below.
    List items;
    if (const List* list = value->follow_measured().if_list())
        items = *list;
    else
        items.push_back(*value);
    std::vector<double> mm;
    // An entry that is not a length becomes 0 instead of being skipped, so the entries after it
    // keep their sides.
    for (const Value& item : items)
        mm.push_back(length_to_mm(item, units.default_unit, units.layout_dpi).value_or(0.0));
    switch (mm.size()) {
    case 1:
        out = {mm[0], mm[0], mm[0], mm[0]};
        break;
    case 2:
        // Two values are vertical then horizontal: [2, 4] gives top and bottom 2, right and left
        // 4.
        out = {mm[0], mm[1], mm[0], mm[1]};
        break;
    case 3:
        // With three values the left side repeats the right one: [1, 2, 3] gives left 2.
        out = {mm[0], mm[1], mm[2], mm[1]};
        break;
    case 4:
        out = {mm[0], mm[1], mm[2], mm[3]};
        break;
    default:
        break; // none, or more than CSS knows: no padding
    }
    return out;
}

// A shape path is never boxed: only its size is checked and its opacity set.
Result<SceneItem> finish_shape(Interpreter& interp, const Object& material, const ArgMap& args,
                               SceneItem node) {
    // The caller has checked that the item holds a shape, so the pointer is not null here.
    ShapePath& shape = *node.shape();
    for (const JsonNumber* size : {&shape.width, &shape.height}) {
        if (!size->is_null() && size->value < 0)
            return runtime_error(interp, "E_LAYOUT", "尺寸不能为负", material.loc);
    }
    shape.opacity = JsonNumber::raw(get_number_attr(args, "opacity", 1));
    return node;
}

// The order matters: sizes are checked on the bare node, the box is wrapped around it, and the
// opacity goes on whichever node ends up outermost.
Result<json> finish_node(Interpreter& interp, const Object& material, const ArgMap& args, json node) {
    // This must come before the padding is added, which could hide a negative size: width -1 with
    // 2 on each side would make a box of width 3. Missing or non-numeric sizes pass.
    for (const char* key : {"width", "height"}) {
        auto it = node.is_object() ? node.find(key) : node.end();
        if (node.is_object() && it != node.end() && it->is_number() && it->get<double>() < 0)
            return runtime_error(interp, "E_LAYOUT", "尺寸不能为负", material.loc);
    }

    Padding pad = read_padding(unit_context(interp), args);
    const std::string& kind = material.kind;
    // Other kinds that reach this function, such as span, ignore the box arguments and the
    // padding, and only get the size check and the opacity.
    const bool boxable = kind == "text" || kind == "formula" || kind == "image" || kind == "group";
    const bool box_arguments = find_attr(args, "background") || find_attr(args, "border_color") ||
                               find_attr(args, "border_width") || find_attr(args, "border_radius");
    // Any one box argument is enough, even border_radius alone, and so is padding on a single
    // side.
    if (boxable && (box_arguments || pad.any())) {
        // The box grows around the content: a 20 by 10 text with padding 2 (vertical) and 4
        // (horizontal) moves to (4, 2) in a box of 28 by 14.
        node["x"] = pad.left;
        node["y"] = pad.top;
        double w = json_number_field(node, "width", 0), h = json_number_field(node, "height", 0);
        json box = new_scene_node("group", pad.left + w + pad.right, pad.top + h + pad.bottom);
        // Content size equal to the node's size keeps the group at scale 1, so the padded content
        // is not stretched.
        box["contentWidth"] = box["width"];
        box["contentHeight"] = box["height"];
        double bw = json_number_field(box, "width", 0), bh = json_number_field(box, "height", 0);
        double r = 0;
        if (const Value* radius = find_attr(args, "border_radius"))
            r = length_to_mm(*radius, interp.default_unit, interp.layout_dpi).value_or(0.0);
        // A radius beyond half the shorter side would make the corners overlap: in a box of 28 by
        // 14, radius 10 becomes 7. The sign is ignored.
        double corner = std::min(std::fabs(r), std::min(bw, bh) / 2);
        double stroke_width = 0;
        // A bare number is read in points here, while radius and padding use the document's
        // default unit.
        if (const Value* width = find_attr(args, "border_width"))
            stroke_width = length_to_mm(*width, "pt", interp.layout_dpi).value_or(0.0);
        json fill = "none";
        if (const Value* background = find_attr(args, "background"))
            fill = value_to_json(*background);
        json path = build_path_node(rounded_rect_path(0, 0, bw, bh, corner, kShapeTolerance), std::move(fill),
                                    build_stroke_style(args, false, interp.layout_dpi, stroke_width));
        const double inset = std::max(0.0, stroke_width) / 2;
        // Clipping is skipped when there is neither a corner nor a border to protect, and when the
        // border leaves no room inside. A box of 20 by 10 with border 1 and corner 2 clips from
        // (0.5, 0.5) to (19.5, 9.5) with corner 1.5.
        if (kind == "image" && (corner > 0 || inset > 0) && bw > 2 * inset && bh > 2 * inset) {
            // A picture stays inside its box: clipped to the rounded box within the border (the border is
            // drawn on the box's edge, half of it inside), so that neither its corners nor its edges
            // cover the border.
            json clipped = new_scene_node("group", bw, bh);
            clipped["contentWidth"] = bw;
            clipped["contentHeight"] = bh;
            clipped["clipPath"] =
                json{{"d", svg_path_data(rounded_rect_path(inset, inset, bw - inset, bh - inset,
                                                           std::max(0.0, corner - inset), kShapeTolerance))},
                     {"fillRule", "nonzero"}};
            // The clip group has the size of the whole box and sits at its origin, so the picture
            // keeps the padding offset set above.
            clipped["children"] = json::array({std::move(node)});
            node = std::move(clipped);
        }
        // The background path comes first so that the content is drawn over it.
        box["children"] = json::array({std::move(path), std::move(node)});
        node = std::move(box);
    }

    // Set after the wrapping so that background, border and content fade together.
    node["opacity"] = get_number_attr(args, "opacity", 1);
    return node;
}

// A plot's background and border: one box over the whole chart, behind everything else in it. The chart's
// size is fixed, so the box is drawn inside it rather than around it; a border colour alone is drawn in a
// hairline of 0.6 pt so that it shows.
void add_plot_box(const Interpreter& interp, const ArgMap& args, json& node) {
    const Value* background = find_attr(args, "background");
    const Value* color = find_attr(args, "border_color");
    const Value* width = find_attr(args, "border_width");
    // A radius alone draws nothing here, unlike in finish_node.
    if (background == nullptr && color == nullptr && width == nullptr)
        return;
    const double w = json_number_field(node, "width", 0), h = json_number_field(node, "height", 0);
    // Written as a negated test so that a NaN size also returns early.
    if (!(w > 0 && h > 0))
        return;
    double r = 0;
    if (const Value* radius = find_attr(args, "border_radius"))
        r = length_to_mm(*radius, interp.default_unit, interp.layout_dpi).value_or(0.0);
    const double corner = std::min(std::fabs(r), std::min(w, h) / 2);
    // The hairline is about 0.212 mm; a given border_width replaces it, even when that width is 0
    // or not a length.
    double stroke_width = color != nullptr ? 0.6 * 25.4 / 72 : 0.0;
    if (width != nullptr)
        stroke_width = length_to_mm(*width, "pt", interp.layout_dpi).value_or(0.0);
    json fill = background != nullptr ? value_to_json(*background) : json("none");
    json box = build_path_node(rounded_rect_path(0, 0, w, h, corner, kShapeTolerance), std::move(fill),
                               build_stroke_style(args, false, interp.layout_dpi, stroke_width));
    box["id"] = "plot-background";
    // Indexing creates a null entry when the plot has no children yet; it is then turned into an
    // array so that the insert works.
    json& children = node[std::string(node_key::kChildren)];
    if (!children.is_array())
        children = json::array();
    children.insert(children.begin(), std::move(box));
}

// The nodes of a subtree: the node and every node under it through "children" lists.
std::uint64_t subtree_node_count(const json& root) {
    std::uint64_t count = 0;
    // An explicit stack replaces recursion, so deeply nested groups cannot exhaust the call stack.
    std::vector<const json*> pending{&root};
    while (!pending.empty()) {
        const json* node = pending.back();
        pending.pop_back();
        // Each JSON node adds its standing_node_count rather than a flat 1.
        count += standing_node_count(*node);
        if (const json* children = node->is_object() ? json_array_field(*node, node_key::kChildren) : nullptr)
            for (const json& child : *children)
                pending.push_back(&child);
    }
    return count;
}

// An item without JSON is a single shape path and counts as one node.
std::uint64_t subtree_node_count(const SceneItem& item) {
    return item.json() ? subtree_node_count(*item.json()) : 1;
}

// Every placement of a group copies all the nodes under it, so nested groups placed several times each
// multiply their copies: the copied nodes count as steps, so that a deep nest of reused groups stops at the
// step limit instead of filling the memory.
Status charge_copied_nodes(Interpreter& interp, std::uint64_t nodes, Loc loc) {
    // The nodes are added before the test, and reaching the limit exactly is still allowed: with a
    // limit of 100, 90 steps plus 10 nodes pass and 90 plus 11 fail.
    interp.steps += nodes;
    if (interp.steps > interp.max_steps)
        return step_limit_error(interp, "执行步骤超过 1000000", loc);
    return ok_status();
}

} // namespace

// A side stays NaN when it is not given, which builders read as free to choose.
SizeRequest read_size_request(const UnitContext& units, const ArgMap& args) {
    SizeRequest out{kNaN, kNaN};
    const Value* size = find_attr(args, "size");
    if (size == nullptr)
        return out;
    const List* items = size->follow_measured().if_list();
    // Anything but a list of exactly two entries leaves both sides open instead of raising an
    // error.
    if (items == nullptr || items->size() != 2)
        return out;
    // Each side is converted on its own, so a list with one valid length fixes that side only.
    out.width = length_to_mm((*items)[0], units.default_unit, units.layout_dpi).value_or(kNaN);
    out.height = length_to_mm((*items)[1], units.default_unit, units.layout_dpi).value_or(kNaN);
    return out;
}

Result<SceneItem> build_material_node(Interpreter& interp, const Object& material, const ArgMap& args) {
    SizeRequest size = read_size_request(unit_context(interp), args);
    // Compared as a view: each comparison with a name is then a length check before any byte compare.
    const std::string_view kind = material.kind;
    // These kinds are built through the service table, so one of them fails with E_TYPE when its
    // builder is not registered.
    const bool owned_elsewhere = kind == "text" || kind == "span" || kind == "formula" || kind == "image" ||
                                 kind == "plot" || kind == "legend" || kind == "colorbar";
    if (owned_elsewhere) {
        MaterialBuilder builder = find_builder(interp, kind);
        if (builder == nullptr)
            return runtime_error_owned(interp, "E_TYPE", fmt::format("{} 素材尚未支持放置", kind),
                                       material.loc);
        QV_TRY_ASSIGN(json node, builder(interp, material, args, size));
        // The plot box has to be added here because plots return before finish_node.
        if (kind == "plot")
            add_plot_box(interp, args, node);
        // Plots, legends and colour bars finish themselves.
        if (kind == "plot" || kind == "legend" || kind == "colorbar")
            return SceneItem(std::move(node));
        QV_TRY_ASSIGN(json finished, finish_node(interp, material, args, std::move(node)));
        return SceneItem(std::move(finished));
    }
    if (kind == "group") {
        QV_TRY_ASSIGN(json node, build_group_node(interp, material, args, size));
        QV_TRY_ASSIGN(json finished, finish_node(interp, material, args, std::move(node)));
        return SceneItem(std::move(finished));
    }
    QV_TRY_ASSIGN(SceneItem node, build_shape_node(interp, material, args, size.width, size.height));
    // The shape builder returns either a shape path or plain JSON, and each form has its own
    // finishing step.
    if (node.shape())
        return finish_shape(interp, material, args, std::move(node));
    QV_TRY_ASSIGN(json finished, finish_node(interp, material, args, std::move(*node.json())));
    return SceneItem(std::move(finished));
}

// Gathers the children by replay or by copy, measures their common bounds, shifts them to the
// origin and wraps them in a group node. Padding and border come later, in finish_node, outside
// the requested size.
Result<json> build_group_node(Interpreter& interp, const Object& group, const ArgMap& args,
                              SizeRequest size) {
    // A placement that changes an inherited text property, or any loaded style rule, may restyle the
    // children: then the recorded steps are replayed into a fresh container instead of copying the nodes.
    bool replay = false;
    // A group without layers has no steps to replay, so its nodes are copied whatever the style
    // arguments say.
    if (!group.layers.empty()) {
        replay = !interp.style_rules.empty();
        for (const char* key :
             {"font_family", "font_size", "font_weight", "font_style", "color", "line_height"}) {
            const Value* placed = find_attr(args, key);
            const Value* own = find_attr(group.args, key);
            // A property given on one side only also counts as a change; the values are compared
            // as JSON only when both exist, so neither null pointer is read.
            if ((placed == nullptr) != (own == nullptr) ||
                (placed != nullptr && value_to_json(*placed) != value_to_json(*own)))
                replay = true;
        }
    }
    std::vector<json> children;
    if (replay) {
        MaterialBuilder replayer = find_builder(interp, "group_replay");
        if (replayer == nullptr)
            return runtime_error(interp, "E_GROUP", "组合的重放尚未支持", group.loc);
        QV_TRY_ASSIGN(json replayed, replayer(interp, group, args, size));
        // A result that is not an array leaves the list empty and ends in the empty group error
        // below.
        if (replayed.is_array()) {
            std::uint64_t nodes = 0;
            for (const json& child : replayed)
                nodes += subtree_node_count(child);
            QV_TRY(charge_copied_nodes(interp, nodes, group.loc));
            for (json& child : replayed)
                children.push_back(std::move(child));
        }
    } else {
        std::uint64_t nodes = 0;
        for (const SceneItemPtr& child : group.nodes)
            nodes += subtree_node_count(*child);
        // Charged before any copy is made, so a group that is too large fails without allocating
        // its nodes.
        QV_TRY(charge_copied_nodes(interp, nodes, group.loc));
        // Moving the children below changes them: the group's own nodes stay as they are.
        children.reserve(group.nodes.size());
        for (const SceneItemPtr& child : group.nodes)
            children.push_back(child->to_json());
    }
    // Without this check the bounds below would stay infinite for an empty list.
    if (children.empty())
        return runtime_error(interp, "E_GROUP", "不能放置空组", group.loc);

    const double inf = std::numeric_limits<double>::infinity();
    // The infinite starting values let the first usable anchor win; a NaN coordinate leaves its
    // bound as it was.
    double left = inf, top = inf, right = -inf, bottom = -inf;
    for (const json& child : children) {
        Point tl = node_anchor_point(child, "top_left"), br = node_anchor_point(child, "bottom_right");
        if (!std::isnan(tl.x))
            left = std::min(left, tl.x);
        if (!std::isnan(tl.y))
            top = std::min(top, tl.y);
        if (!std::isnan(br.x))
            right = std::max(right, br.x);
        if (!std::isnan(br.y))
            bottom = std::max(bottom, br.y);
    }
    json moved = json::array();
    for (json& child : children) {
        if (child.is_object()) {
            // Every child moves by the same amount, which keeps the layout: plain boxes spanning 5
            // to 15 and 20 to 25 give left 5 and move to x 0 and 15, with a content width of 20.
            child["x"] = finite_json(json_number_field(child, "x", 0) - left);
            child["y"] = finite_json(json_number_field(child, "y", 0) - top);
        }
        moved.push_back(std::move(child));
    }
    double cw = right - left, ch = bottom - top;
    // An open side takes the content size, without following the ratio of the other: content 20 by
    // 10 with only width 40 requested gives 40 by 10, stretched to double width.
    json node = new_scene_node("group", std::isnan(size.width) ? cw : size.width,
                               std::isnan(size.height) ? ch : size.height);
    node["contentWidth"] = finite_json(cw);
    node["contentHeight"] = finite_json(ch);
    node["children"] = std::move(moved);
    return node;
}

} // namespace quivane::core
