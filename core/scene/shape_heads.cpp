#include "core/scene/shape_heads.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/color/color.hpp"
#include "core/engine/argument_checks.hpp"
#include "core/geometry/boolean_ops.hpp"
#include "core/geometry/curve.hpp"
#include "core/geometry/endpoint_heads.hpp"
#include "core/geometry/svg_path.hpp"
#include "core/model/scene_node.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

namespace {

using json = nlohmann::json;

constexpr std::string_view kHeadShapes[] = {"triangle", "open", "stealth", "diamond", "dot", "bar"};
constexpr std::string_view kNeedFiniteLength = "需要有限的物理长度";
constexpr std::string_view kBadHeadSize = "head.size 需要两个正长度";
constexpr std::string_view kBadBorderOrOpacity = "头部描边需要非负宽度，透明度在 0–1 之间";

json number_json(double v) {
    return std::isfinite(v) ? json(v) : json(nullptr);
}

// The head record of one head argument, checked in the order shape, size, colours, border width, opacity.
Result<json> head_record(Interpreter& interp, const Value& value, double line_width,
                         const std::string& line_colour, Loc loc) {
    std::optional<ArgMap> found = head_spec_args(value);
    if (!found)
        return runtime_error(interp, "E_STROKE", "需要 head(...) 配置", loc);
    const ArgMap& a = *found;
    std::string shape = get_text_attr(a, "shape", "triangle");
    if (std::find(std::begin(kHeadShapes), std::end(kHeadShapes), shape) == std::end(kHeadShapes))
        return runtime_error(interp, "E_STROKE", "未知头部形状", loc);

    double len = 0, width = 0;
    if (const Value* size = find_attr(a, "size")) {
        const List* items = size->follow_measured().if_list();
        if (items == nullptr || items->size() != 2)
            return runtime_error(interp, "E_STROKE", kBadHeadSize, loc);
        double mm[2];
        for (int i = 0; i < 2; ++i) {
            std::optional<double> v = length_to_mm((*items)[i], interp.default_unit, interp.layout_dpi);
            if (!v || !std::isfinite(*v))
                return runtime_error(interp, "E_UNIT", kNeedFiniteLength, loc);
            mm[i] = *v;
        }
        len = mm[0];
        width = mm[1];
    } else {
        len = std::max(4 * line_width, 1.5);
        width = std::max(line_width, 0.9 * len);
    }
    if (!(std::isfinite(len) && len > 0 && std::isfinite(width) && width > 0))
        return runtime_error(interp, "E_STROKE", kBadHeadSize, loc);

    bool open = shape == "open";
    std::string fill = get_text_attr(a, "fill", open ? "none" : line_colour);
    std::string border = get_text_attr(a, "border_color", open ? line_colour : "none");
    for (const std::string* text : {&fill, &border}) {
        auto parsed = parse_color(*text);
        if (!parsed.ok())
            return runtime_error_owned(interp, "E_COLOR", std::string(parsed.error()), loc);
    }

    double border_width = open ? line_width : 0;
    if (const Value* bw = find_attr(a, "border_width")) {
        std::optional<double> v = length_to_mm(*bw, interp.default_unit, interp.layout_dpi);
        if (!v || !std::isfinite(*v))
            return runtime_error(interp, "E_UNIT", kNeedFiniteLength, loc);
        border_width = *v;
    }
    if (border_width < 0)
        return runtime_error(interp, "E_STROKE", kBadBorderOrOpacity, loc);

    double opacity = 1;
    if (const Value* op = find_attr(a, "opacity")) {
        if (const NumberValue* n = op->follow_measured().if_number()) {
            if (!(n->value >= 0 && n->value <= 1))
                return runtime_error(interp, "E_STROKE", kBadBorderOrOpacity, loc);
            opacity = n->value;
        }
    }
    return json{{"shape", shape},
                {"size", json::array({number_json(len), number_json(width)})},
                {"fill", normalize_color_text(fill)},
                {"border_color", normalize_color_text(border)},
                {"border_width", number_json(border_width)},
                {"opacity", opacity}};
}

// The box of a zero-length line's ink: its heads and caps painted black and opaque.
void give_point_box(json& node, double line_width) {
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
                if (json_text_field_or(*it, "border_color", "") != "none")
                    (*it)["border_color"] = "#000000";
            }
    VectorPath ink;
    if (auto outlines = evaluate_endpoint_heads(copy, AffineTransform::identity()); outlines.ok())
        for (const PaintedOutline& p : outlines.value())
            ink = path_boolean(ink, p.outline, BooleanOp::Union);
    Rect box{-line_width / 2, -line_width / 2, line_width / 2, line_width / 2};
    if (std::optional<Rect> b = path_bounds(ink))
        box = *b;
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

Result<json> add_endpoint_heads(Interpreter& interp, json node, const ArgMap& args, Loc loc) {
    const json* style = json_object_field(node, node_key::kStrokeStyle);
    double w = style ? json_number_field(*style, "width", 0) : 0;
    std::string colour = style ? std::string(json_text_field_or(*style, "color", "#000000")) : "#000000";
    std::string style_cap = style ? std::string(json_text_field_or(*style, "cap", "butt")) : "butt";

    json recipe = json::object();
    for (const char* key : {"start_cap", "end_cap"})
        recipe[key] = get_text_attr(args, key, style_cap);
    for (const char* key : {"start_cap", "end_cap"}) {
        const std::string& cap = recipe[key].get_ref<const std::string&>();
        if (cap != "butt" && cap != "round" && cap != "square")
            return runtime_error_owned(interp, "E_STROKE", fmt::format("无效 {}", key), loc);
    }
    for (const char* key : {"start_head", "end_head"})
        if (const Value* head = find_attr(args, key)) {
            QV_TRY_ASSIGN(json record, head_record(interp, *head, w, colour, loc));
            recipe[key] = std::move(record);
        }
    node[node_key::kEndpointRecipe] = std::move(recipe);
    if (std::optional<std::string> failure = endpoint_heads_failure(node))
        return runtime_error_owned(interp, "E_STROKE", std::move(*failure), loc);

    const json* zero = json_field(node, node_key::kZeroAngle);
    if (zero != nullptr && !zero->is_null())
        give_point_box(node, w);
    return node;
}

} // namespace quivane::core
