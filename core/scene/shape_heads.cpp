/*
 * Adds caps and heads to the ends of open shapes, for nodes in JSON form and for typed shape
 * paths. Both entry points read width, colour and cap from the stroke, let endpoint_recipe check
 * the arguments and build the recipe, store it in the node and then have check_heads test the
 * finished node. The recipe has to be stored first because the check reads it from there. The JSON
 * form alone also handles lines of length 0, whose path, endpoints and size are replaced by those
 * of their ink.
 */
#include "core/scene/shape_heads.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/engine/argument_checks.hpp"
#include "core/geometry/boolean_ops.hpp"
#include "core/geometry/curve.hpp"
#include "core/geometry/endpoint_heads.hpp"
#include "core/geometry/head_arguments.hpp"
#include "core/geometry/svg_path.hpp"
#include "core/model/scene_node.hpp"
#include "core/util/suggest.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/argument_location.hpp"

namespace quivane::core {

namespace {

using json = nlohmann::json;

json number_json(double v) {
    // JSON has no NaN or infinity, so these become null.
    return std::isfinite(v) ? json(v) : json(nullptr);
}

// The box of a zero-length line's ink: its heads and caps painted black and opaque.
void give_point_box(json& node, double line_width) {
    // The black paint goes on a copy; the node keeps its own colours, and the measured box does
    // not depend on them.
    json copy = node;
    if (json* style = &copy[node_key::kStrokeStyle]; style->is_object()) {
        (*style)["color"] = "#000000";
        (*style)["opacity"] = 1;
    }
    if (json* recipe = &copy[node_key::kEndpointRecipe]; recipe->is_object())
        for (const char* key : {"start_head", "end_head"})
            if (auto it = recipe->find(key); it != recipe->end() && it->is_object()) {
                (*it)["fill"] = "#000000";
                (*it)["opacity"] = 1;
                // A border of "none" stays off, as painting it would widen the box by ink that is
                // not drawn.
                if (json_text_field_or(*it, "border_color", "") != "none")
                    (*it)["border_color"] = "#000000";
            }
    VectorPath ink;
    if (auto outlines = evaluate_endpoint_heads(copy, AffineTransform::identity()); outlines.ok())
        for (const PaintedOutline& p : outlines.value())
            ink = path_boolean(ink, p.outline, BooleanOp::Union);
    // Used when the heads cannot be evaluated or give no ink: a square of the stroke's width
    // around the point. Width 2 gives a box from -1 to 1 both ways, so the point lands at (1, 1)
    // in a node of 2 by 2.
    Rect box{-line_width / 2, -line_width / 2, line_width / 2, line_width / 2};
    if (std::optional<Rect> b = path_bounds(ink))
        box = *b;
    // The ink was measured around the point at 0, 0; moving the box's corner to 0, 0 puts the
    // point here.
    Point p{-box.x0, -box.y0};
    VectorPath point;
    point.move_to(p);
    point.line_to(p);
    node[node_key::kD] = svg_path_data(point);
    node[node_key::kEndpoints] = json::array({json::array({p.x, p.y}), json::array({p.x, p.y})});
    node[node_key::kWidth] = number_json(box.width());
    node[node_key::kHeight] = number_json(box.height());
}

} // namespace

namespace {

// The "endpointRecipe" of the arguments, for a stroke of width `w`, colour `colour` and cap `style_cap`.
Result<json> endpoint_recipe(Interpreter& interp, double w, const std::string& colour,
                             const std::string& style_cap, const ArgMap& args, Loc loc) {
    json recipe = json::object();
    // A cap that is not given takes the stroke's own cap, which then passes through the same check
    // below.
    for (const char* key : {"start_cap", "end_cap"})
        recipe[key] = get_text_attr(args, key, style_cap);
    for (const char* key : {"start_cap", "end_cap"}) {
        const std::string& cap = recipe[key].get_ref<const std::string&>();
        static constexpr std::string_view kCaps[] = {"butt", "round", "square"};
        if (std::find(std::begin(kCaps), std::end(kCaps), cap) == std::end(kCaps))
            return relocate_diagnostic_to_argument(
                runtime_error_owned(interp, "E_STROKE",
                                    util::describe_unknown_word(fmt::format("无效 {}", key), cap, kCaps),
                                    loc),
                args, key);
    }
    for (const char* key : {"start_head", "end_head"})
        if (const Value* head = find_attr(args, key)) {
            // An end without a head gets no entry in the recipe, while a value that is not a head
            // specification is refused.
            std::optional<ArgMap> head_args = head_spec_args(*head);
            if (!head_args)
                return runtime_error(interp, "E_STROKE", "需要 head(...) 配置", loc);
            QV_TRY_ASSIGN(json record, head_record(unit_context(interp), *head_args, w, colour, loc));
            recipe[key] = std::move(record);
        }
    return recipe;
}

// Heads and the stroke under them are outlined when the figure is drawn; one that would take millions of
// pieces is refused here, at its call.
Status check_heads(Interpreter& interp, const HeadedNode& node, const VectorPath* d_path, Loc loc) {
    EndpointCheck check = check_endpoint_recipe(node, {}, d_path);
    // An invalid recipe is reported before an excessive amount of work, so E_STROKE wins when both
    // are set.
    if (check.failure)
        return runtime_error_owned(interp, "E_STROKE", std::move(*check.failure), loc);
    if (check.excess != nullptr)
        return runtime_error(interp, "E_LIMIT", check.excess, loc);
    return ok_status();
}

} // namespace

Result<json> add_endpoint_heads(Interpreter& interp, json node, const VectorPath* d_path, const ArgMap& args,
                                Loc loc) {
    // Without a stroke style the recipe is built for width 0, black and butt caps.
    const json* style = json_object_field(node, node_key::kStrokeStyle);
    double w = style ? json_number_field(*style, "width", 0) : 0;
    std::string colour = style ? std::string(json_text_field_or(*style, "color", "#000000")) : "#000000";
    std::string style_cap = style ? std::string(json_text_field_or(*style, "cap", "butt")) : "butt";
    QV_TRY_ASSIGN(json recipe, endpoint_recipe(interp, w, colour, style_cap, args, loc));
    node[node_key::kEndpointRecipe] = std::move(recipe);
    QV_TRY(check_heads(interp, node, d_path, loc));

    // Comes after the check because d_path describes the path before give_point_box rewrites "d",
    // and because that function reads the recipe stored above.
    const json* zero = json_field(node, node_key::kZeroAngle);
    if (zero != nullptr && !zero->is_null())
        give_point_box(node, w);
    return node;
}

// The shape's stroke must be set before the call, as it is dereferenced without a test. On failure
// the shape already carries its endpoint parts, so the caller should drop it, as build_shape_node
// does.
Status add_shape_endpoint_heads(Interpreter& interp, ShapePath& shape, const VectorPath* d_path,
                                const ArgMap& args, Loc loc) {
    // The stroke's members as its JSON form reads back: a width that is not a number reads as 0.
    const ShapeStroke& stroke = *shape.stroke;
    const double w = stroke.width.or_else(0);
    QV_TRY_ASSIGN(json recipe, endpoint_recipe(interp, w, stroke.color, stroke.cap, args, loc));
    shape.endpoint_parts = interp.shape_parts.share_endpoint_parts(std::move(recipe), shape.stroke);
    return check_heads(interp, shape, d_path, loc);
}

} // namespace quivane::core
