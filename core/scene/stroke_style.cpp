#include "core/scene/stroke_style.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/object_registration.hpp"
#include "core/geometry/curve.hpp"
#include "core/geometry/svg_path.hpp"
#include "core/model/scene_node.hpp"
#include "core/model/shape_path.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

nlohmann::json finite_json(double value) {
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

namespace {

// The argument names of a stroke under its prefix.
struct StrokeKeys {
    std::string_view style, dash, cap, color, dash_offset, join, miter_limit, opacity;
};

constexpr StrokeKeys kLineStrokeKeys{"line_style",       "line_dash", "line_cap",         "line_color",
                                     "line_dash_offset", "line_join", "line_miter_limit", "line_opacity"};
constexpr StrokeKeys kBorderStrokeKeys{"border_style",       "border_dash",        "border_cap",
                                       "border_color",       "border_dash_offset", "border_join",
                                       "border_miter_limit", "border_opacity"};

} // namespace

ShapeStroke build_shape_stroke(const ArgMap& args, bool line_prefix, double dpi, double width) {
    const StrokeKeys& keys = line_prefix ? kLineStrokeKeys : kBorderStrokeKeys;
    // Most shapes give none of these arguments: the filter answers for an absent key without a search.
    // (Each fallback below is already in the form get_text_attr gives it.)
    const ArgKeyFilter present(args);
    auto text = [&](std::string_view key, std::string_view fallback) {
        return present.may_hold(key) ? get_text_attr(args, key, fallback) : std::string(fallback);
    };
    auto number = [&](std::string_view key, double fallback) {
        return present.may_hold(key) ? get_number_attr(args, key, fallback) : fallback;
    };

    std::string style = text(keys.style, "solid");

    std::vector<double> dash;
    if (find_attr(args, present, keys.dash) != nullptr) {
        // An explicit dash list wins over the style's pattern, even when it ends up empty.
        for (const Value& item : get_list_attr(args, keys.dash))
            if (auto mm = length_to_mm(item, "pt", dpi))
                dash.push_back(*mm);
    } else if (style == "dashed") {
        dash = {4 * width, 2 * width};
    } else if (style == "dotted") {
        dash = {0.01 * width, 1.5 * width};
    }

    ShapeStroke out;
    out.cap = text(keys.cap, style == "dotted" ? "round" : "butt");
    if (style == "dash_dot" && find_attr(args, present, keys.dash) == nullptr) {
        // The ink is the same under every cap: dashes four widths long, dots as long as the line is wide and
        // gaps of one and a half widths. Under a butt cap the dot is a dash one width long (a near-zero dash
        // would show as nothing in one viewer and as a hairline in another), a period of 8 widths. Round and
        // square caps add half a width at each end of every dash: there the dash is a width shorter, the
        // gaps a width longer, and the dot is the caps drawn round a near-zero dash. Their period of 8.01
        // widths keeps a whole number of periods from ending in a dash of no length, which some readers cap
        // and others leave out.
        dash = out.cap == "butt" ? std::vector<double>{4 * width, 1.5 * width, width, 1.5 * width}
                                 : std::vector<double>{3 * width, 2.5 * width, 0.01 * width, 2.5 * width};
    }
    out.color = text(keys.color, width > 0 ? "#000000" : "none");
    out.compound = (style == "double" || style == "triple") ? style : std::string("single");
    out.dash.reserve(dash.size());
    for (double d : dash)
        out.dash.push_back(JsonNumber::finite(d));
    out.dash_offset = JsonNumber::finite(
        present.may_hold(keys.dash_offset) ? read_length_arg(args, keys.dash_offset, "pt", dpi, 0) : 0.0);
    out.join = text(keys.join, "miter");
    out.miter_limit = JsonNumber::finite(number(keys.miter_limit, 4));
    out.opacity = JsonNumber::finite(number(keys.opacity, 1));
    out.width = JsonNumber::finite(style == "none" ? 0.0 : width);
    return out;
}

nlohmann::json build_stroke_style(const ArgMap& args, bool line_prefix, double dpi, double width) {
    return to_json(build_shape_stroke(args, line_prefix, dpi, width));
}

nlohmann::json build_path_node(VectorPath path, const nlohmann::json& fill, std::string_view stroke_color,
                               double stroke_width) {
    nlohmann::json stroke = nlohmann::json::object();
    stroke["cap"] = "butt";
    stroke["color"] = std::string(stroke_color);
    stroke["dash"] = nlohmann::json::array();
    stroke["dashOffset"] = 0;
    stroke["join"] = "miter";
    stroke["miterLimit"] = 4;
    stroke["width"] = finite_json(stroke_width);
    return build_path_node(path, fill, std::move(stroke));
}

nlohmann::json build_path_node(const VectorPath& path, nlohmann::json fill, nlohmann::json stroke_style) {
    double w = 0, h = 0;
    if (auto box = path_bounds(path)) {
        w = box->width();
        h = box->height();
    }
    nlohmann::json node = new_scene_node("path", w, h);
    node["d"] = svg_path_data(path);
    node["fill"] = std::move(fill);
    node["fillRule"] = "nonzero";
    node["strokeStyle"] = std::move(stroke_style);
    return node;
}

} // namespace quivane::core
