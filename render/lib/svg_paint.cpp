#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/assets/xml_escape.hpp"
#include "core/color/color.hpp"
#include "core/model/scene_node.hpp"
#include "core/model/shape_path.hpp"
#include "core/util/base64.hpp"
#include "core/util/number_text.hpp"
#include "render/lib/svg_writer.hpp"

namespace quivane::render {

using core::json_array_number;
using core::json_number_field;
using core::json_text_field;
using core::json_text_field_or;
using nlohmann::json;

namespace {

std::string gradient_stops(const json& paint) {
    std::string out;
    if (const json* stops = core::json_array_field(paint, "stops"))
        for (const auto& stop : *stops)
            out += write_svg_gradient_stops(stop);
    return out;
}

std::string hatch_definition(const json& paint, const std::string& id) {
    double s = json_number_field(paint, "spacing", 2);
    if (!(s > 0.001))
        s = 0.001;
    double lw = 0.2;
    lw = json_number_field(paint, "lineWidth", json_number_field(paint, "line_width", lw));
    std::string color = svg_color_attribute(json_text_field_or(paint, "color", "#000000"));
    std::string background = svg_color_attribute(json_text_field_or(paint, "background", "none"));
    std::string_view style =
        json_text_field_or(paint, "pattern", json_text_field_or(paint, "style", "lines"));

    std::string tile;
    auto n = [](double v) { return format_number(v); };
    if (style == "dots") {
        tile = "<circle cx='" + n(s / 2) + "' cy='" + n(s / 2) + "' r='" + n(lw / 2) + "' fill='" + color +
               "'/>";
    } else {
        std::string d = fmt::format("M{0} {1}L{1} {0}M0 {1}L{1} 0M0 {2}L{2} 0", n(-s), n(s), n(2 * s));
        if (style == "cross")
            d += "M" + n(-s) + " 0L" + n(s) + " " + n(2 * s) + "M0 0L" + n(s) + " " + n(s) + "M0 " + n(-s) +
                 "L" + n(2 * s) + " " + n(s);
        tile = "<path d='" + d + "' fill='none' stroke='" + color + "' stroke-width='" + n(lw) + "'/>";
    }
    return "<pattern id='" + id + "' patternUnits='userSpaceOnUse' width='" + n(s) + "' height='" + n(s) +
           "' patternTransform='rotate(" + format_svg_number(json_number_field(paint, "angle", 0)) +
           ")'><rect width='" + n(s) + "' height='" + n(s) + "' fill='" + background + "'/>" + tile +
           "</pattern>";
}

std::string image_fill_definition(const json& paint, const std::string& id) {
    const std::string* fit = json_text_field(paint, "fit");
    std::string aspect = !fit                ? "xMidYMid meet"
                         : *fit == "stretch" ? "none"
                         : *fit == "cover"   ? "xMidYMid slice"
                                             : "xMidYMid meet";
    std::string w = format_svg_number(json_number_field(paint, "width", 1));
    std::string h = format_svg_number(json_number_field(paint, "height", 1));
    std::string data(json_text_field_or(paint, "data", ""));
    // The data stands in the markup unescaped: only Base64 text may stand there.
    if (!util::is_base64(data))
        data.clear();
    return "<pattern id='" + id +
           "' width='1' height='1' patternContentUnits='objectBoundingBox'><svg width='1' "
           "height='1' viewBox='0 0 " +
           w + " " + h + "' preserveAspectRatio='" + aspect + "'><image width='" + w + "' height='" + h +
           "' href='data:" + core::escape_xml_attribute(json_text_field_or(paint, "mime", "image/png")) +
           ";base64," + data + "'/></svg></pattern>";
}

} // namespace

std::string svg_color_attribute(std::string_view text) {
    return core::escape_xml_attribute(core::normalize_color_text(text));
}

std::string write_svg_paint(const json& paint, SvgDefinitions& defs) {
    if (paint.is_null())
        return "none";
    if (paint.is_string())
        return svg_color_attribute(paint.get_ref<const std::string&>());
    std::string id = "paint-" + std::to_string(defs.size());
    std::string_view kind = json_text_field_or(paint, "kind", "");
    std::string def;
    if (kind == "hatch" || kind == "pattern") {
        def = hatch_definition(paint, id);
    } else if (kind == "imagePaint" || kind == "image_fill" || kind == "image_paint") {
        def = image_fill_definition(paint, id);
    } else if (kind == "linearGradient" || kind == "linear_gradient") {
        def = "<linearGradient id='" + id + "' x1='" +
              format_number(json_array_number(paint, "start", 0, 0) * 100) + "%' y1='" +
              format_number(json_array_number(paint, "start", 1, 0) * 100) + "%' x2='" +
              format_number(json_array_number(paint, "end", 0, 1) * 100) + "%' y2='" +
              format_number(json_array_number(paint, "end", 1, 1) * 100) + "%'>" + gradient_stops(paint) +
              "</linearGradient>";
    } else {
        std::string stops = paint.is_object() ? gradient_stops(paint) : "";
        def = "<radialGradient id='" + id + "' cx='" +
              format_number(json_array_number(paint, "center", 0, 0.5) * 100) + "%' cy='" +
              format_number(json_array_number(paint, "center", 1, 0.5) * 100) + "%' r='" +
              format_number(json_number_field(paint, "radius", 0.5) * 100) + "%'>" + stops +
              "</radialGradient>";
    }
    defs.push_back(std::move(def));
    return "url(#" + id + ")";
}

std::string write_svg_gradient_stops(const json& stop) {
    double at = 0, opacity = 1;
    std::string color = "#000000";
    if (stop.is_object()) {
        at = json_number_field(stop, "at", 0);
        color = json_text_field_or(stop, "color", "#000000");
        opacity = json_number_field(stop, "opacity", 1);
    } else if (stop.is_array()) {
        if (stop.size() > 0 && stop[0].is_number())
            at = stop[0].get<double>();
        if (stop.size() > 1 && stop[1].is_string())
            color = stop[1].get<std::string>();
        if (stop.size() > 2 && stop[2].is_number())
            opacity = stop[2].get<double>();
    }
    return "<stop offset='" + format_svg_number(at * 100) + "%' stop-color='" + svg_color_attribute(color) +
           "' stop-opacity='" + format_svg_number(opacity) + "'/>";
}

SvgStroke svg_stroke_of(const json& style) {
    SvgStroke out;
    if (!style.is_object())
        return out;
    if (const json* dash = core::json_array_field(style, "dash")) {
        for (const auto& v : *dash)
            if (v.is_number())
                out.dash.push_back(v.get<double>());
    }
    out.color = core::json_text_field_or(style, "color", "none");
    out.width = json_number_field(style, "width", 0);
    out.opacity = json_number_field(style, "opacity", 1);
    out.cap = core::json_text_field_or(style, "cap", "butt");
    out.join = core::json_text_field_or(style, "join", "miter");
    out.miter_limit = json_number_field(style, "miterLimit", 4);
    out.dash_offset = json_number_field(style, "dashOffset", 0);
    return out;
}

SvgStroke svg_stroke_of(const core::ShapeStroke& stroke) {
    SvgStroke out;
    for (const core::JsonNumber& d : stroke.dash)
        if (!d.is_null())
            out.dash.push_back(d.value);
    out.color = stroke.color;
    out.width = stroke.width.or_else(0);
    out.opacity = stroke.opacity.or_else(1);
    out.cap = stroke.cap;
    out.join = stroke.join;
    out.miter_limit = stroke.miter_limit.or_else(4);
    out.dash_offset = stroke.dash_offset.or_else(0);
    return out;
}

void append_svg_stroke_attributes(std::string& out, const SvgStroke& stroke) {
    auto number = [&out](double value) {
        if (value == 0)
            out += '0';
        else
            append_number(out, value);
    };
    out += "stroke=\"";
    core::append_escaped_xml_text(out, core::normalize_color_text(stroke.color));
    out += "\" stroke-width=\"";
    number(stroke.width);
    out += "\" stroke-opacity=\"";
    number(stroke.opacity);
    out += "\" stroke-linecap=\"";
    core::append_escaped_xml_text(out, stroke.cap);
    out += "\" stroke-linejoin=\"";
    core::append_escaped_xml_text(out, stroke.join);
    out += "\" stroke-miterlimit=\"";
    number(stroke.miter_limit);
    out += '"';
    if (stroke.dash.empty())
        return;
    out += " stroke-dasharray=\"";
    for (std::size_t i = 0; i < stroke.dash.size(); ++i) {
        if (i > 0)
            out += ' ';
        number(stroke.dash[i]);
    }
    out += "\" stroke-dashoffset=\"";
    number(stroke.dash_offset);
    out += '"';
}

std::string write_svg_stroke_attributes(const json& style) {
    std::string out;
    append_svg_stroke_attributes(out, svg_stroke_of(style));
    return out;
}

} // namespace quivane::render
