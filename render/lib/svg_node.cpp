#include <cmath>

#include <nlohmann/json.hpp>

#include "core/assets/xml_escape.hpp"
#include "core/color/color.hpp"
#include "core/geometry/recipe_path.hpp"
#include "core/geometry/svg_path.hpp"
#if __has_include("core/geometry/stroke.hpp")
#include "core/geometry/stroke.hpp"
#define QV_HAVE_STROKE 1
#endif
#include "core/util/base64.hpp"
#include "core/util/number_text.hpp"
#include "core/util/units.hpp"
#include "render/lib/svg_writer.hpp"

namespace quivane::render {

using core::AffineTransform;
using nlohmann::json;
using util::format_number;

namespace {

core::Diagnostic render_error(std::string message) {
    return core::new_diagnostic_owned("E_RENDER", std::move(message), "", core::Loc{0, 0, 0});
}

double num(const json& node, const char* key, double fallback) { return core::json_number_field(node, key, fallback); }

const std::string* text_field(const json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

std::string text_or(const json& obj, const char* key, std::string_view fallback) {
    const std::string* s = text_field(obj, key);
    return s ? *s : std::string(fallback);
}

bool is_object_member(const json& obj, const char* key) {
    if (!obj.is_object()) return false;
    auto it = obj.find(key);
    return it != obj.end() && it->is_object();
}

// The content scale of a path: width / intrinsicWidth when the intrinsic size is positive, else 1.
double content_scale(const json& node, const char* size_key, const char* intrinsic_key, double size_default) {
    double intrinsic = num(node, intrinsic_key, 0);
    return intrinsic > 0 ? num(node, size_key, size_default) / intrinsic : 1;
}

std::string rect_content(const json& node, SvgDefinitions& defs) {
    std::string fill = write_svg_paint(node.contains("fill") ? node["fill"] : json(nullptr), defs);
    return "<rect width='" + format_number(num(node, "width", 0)) + "' height='" + format_number(num(node, "height", 0)) +
           "' rx='" + format_svg_number(num(node, "radius", 0)) + "' fill='" + fill + "' stroke='" +
           svg_color_attribute(text_or(node, "stroke", "none")) + "' stroke-width='" +
           format_svg_number(num(node, "strokeWidth", 0)) + "'/>";
}

std::string ellipse_content(const json& node, SvgDefinitions& defs) {
    std::string fill = write_svg_paint(node.contains("fill") ? node["fill"] : json(nullptr), defs);
    double w = num(node, "width", 0), h = num(node, "height", 0);
    return "<ellipse cx='" + format_number(w / 2) + "' cy='" + format_number(h / 2) + "' rx='" + format_number(w / 2) +
           "' ry='" + format_number(h / 2) + "' fill='" + fill + "' stroke='" +
           svg_color_attribute(text_or(node, "stroke", "none")) + "' stroke-width='" +
           format_svg_number(num(node, "strokeWidth", 0)) + "'/>";
}

core::Result<std::string> path_content(const json& node, SvgDefinitions& defs) {
    if (is_object_member(node, "endpointRecipe"))
        return render_error("端点头部尚不能绘制");
    std::string fill = write_svg_paint(node.contains("fill") ? node["fill"] : json(nullptr), defs);
    const json& stroke_style = node.contains("strokeStyle") ? node["strokeStyle"] : json(nullptr);
    std::string stroke = write_svg_stroke_attributes(stroke_style);
    std::string d = core::escape_xml_text(text_or(node, "d", ""));
    std::string rule = core::escape_xml_text(text_or(node, "fillRule", "nonzero"));
    double sx = content_scale(node, "width", "intrinsicWidth", 0);
    double sy = content_scale(node, "height", "intrinsicHeight", 0);
    std::string inner;
    if (const std::string* outline = text_field(node, "outlineD")) {
        std::string color = core::escape_xml_text(core::normalize_color_text(text_or(stroke_style, "color", "#000000")));
        std::string alpha = format_svg_number(num(stroke_style, "opacity", 1));
        inner = "<path d=\"" + d + "\" fill=\"" + fill + "\" fill-rule=\"" + rule +
                "\"/><path d=\"" + core::escape_xml_text(*outline) + "\" fill=\"" + color +
                "\" fill-rule=\"evenodd\" fill-opacity=\"" + alpha + "\"/>";
    } else {
        inner = "<path d=\"" + d + "\" fill=\"" + fill + "\" fill-rule=\"" + rule + "\" " +
                stroke + "/>";
    }
    return "<g transform='scale(" + format_svg_number(sx) + " " + format_svg_number(sy) + ")'>" + inner + "</g>";
}

std::string image_content(const json& node, SvgDefinitions& defs) {
    double w = num(node, "width", 0), h = num(node, "height", 0);
    auto at_least = [](double v) { return std::isnan(v) ? 1e-12 : std::max(v, 1e-12); };
    double iw = at_least(num(node, "intrinsicWidth", w));
    double ih = at_least(num(node, "intrinsicHeight", h));
    bool cropped = is_object_member(node, "crop");
    double cx = 0, cy = 0, cw = iw, ch = ih;
    if (cropped) {
        const json& crop = node["crop"];
        cx = num(crop, "x", 0);
        cy = num(crop, "y", 0);
        cw = num(crop, "width", iw);
        ch = num(crop, "height", ih);
    }
    double rx = w / cw, ry = h / ch;
    std::string fit = text_or(node, "fit", "contain");
    // A ratio that is not a number is ignored in favour of the other one.
    auto pick = [](double a, double b, bool larger) {
        if (std::isnan(a)) return b;
        if (std::isnan(b)) return a;
        return larger ? std::max(a, b) : std::min(a, b);
    };
    double sx, sy;
    if (fit == "cover") sx = sy = pick(rx, ry, true);
    else if (fit == "stretch") sx = rx, sy = ry;
    else sx = sy = pick(rx, ry, false);
    std::string data = text_or(node, "data", "");
    if (!util::is_base64(data)) data.clear(); // only Base64 may stand unescaped in the markup
    std::string image = "<image x='" + format_svg_number((w - cw * sx) / 2 - cx * sx) + "' y='" +
                        format_svg_number((h - ch * sy) / 2 - cy * sy) + "' width='" + format_svg_number(iw * sx) +
                        "' height='" + format_svg_number(ih * sy) + "' href='data:" +
                        core::escape_xml_attribute(text_or(node, "mime", "image/png")) + ";base64," + data +
                        "' preserveAspectRatio='none'" +
                        (text_or(node, "interpolation", "") == "nearest" ? " image-rendering='optimizeSpeed'" : "") +
                        " />";
    if (fit != "cover" && !cropped) return image;
    std::string id = "clip-" + std::to_string(defs.size());
    defs.push_back("<clipPath id='" + id + "'><rect width='" + format_number(w) + "' height='" + format_number(h) +
                   "'/></clipPath>");
    return "<g clip-path='url(#" + id + ")'>" + image + "</g>";
}

core::Result<std::string> group_content(const json& node, SvgDefinitions& defs, const AffineTransform& m) {
    double w = num(node, "width", 0), h = num(node, "height", 0);
    std::string clip_attribute;
    if (is_object_member(node, "clipPath") || is_object_member(node, "clip")) {
        std::string id = "clip-" + std::to_string(defs.size());
        std::string shape;
        if (is_object_member(node, "clipPath")) {
            const json& clip = node["clipPath"];
            shape = "<path d=\"" + core::escape_xml_text(text_or(clip, "d", "")) + "\" clip-rule=\"" +
                    core::escape_xml_text(text_or(clip, "fillRule", "nonzero")) + "\"/>";
        } else {
            const json& clip = node["clip"];
            shape = "<rect x='" + format_svg_number(num(clip, "x", 0)) + "' y='" + format_svg_number(num(clip, "y", 0)) +
                    "' width='" + format_svg_number(num(clip, "width", w)) + "' height='" +
                    format_svg_number(num(clip, "height", h)) + "'/>";
        }
        defs.push_back("<clipPath id='" + id + "' clipPathUnits='userSpaceOnUse'>" + shape + "</clipPath>");
        clip_attribute = " clip-path='url(#" + id + ")'";
    }
    double cw = num(node, "contentWidth", 0), ch = num(node, "contentHeight", 0);
    double sx = cw > 0 ? w / cw : 1;
    double sy = ch > 0 ? h / ch : 1;
    AffineTransform child_parent = m * AffineTransform::scale(sx, sy);
    std::string children;
    if (auto it = node.find("children"); it != node.end() && it->is_array()) {
        for (const auto& child : *it) {
            QV_TRY_ASSIGN(std::string text, write_svg_node(child, defs, child_parent));
            children += text;
        }
    }
    return "<g transform='scale(" + format_svg_number(sx) + " " + format_svg_number(sy) + ")'><g" + clip_attribute +
           ">" + children + "</g></g>";
}

std::vector<core::Point> star_marker_points(double r) {
    std::vector<core::Point> pts;
    for (int k = 0; k < 10; ++k) {
        double angle = util::radians_from_degrees(36.0 * k - 90.0);
        double radius = k % 2 == 0 ? r : 0.4 * r;
        pts.push_back({radius * std::cos(angle), radius * std::sin(angle)});
    }
    return pts;
}

std::string points_content(const json& node) {
    auto positions = node.find("positions");
    if (positions == node.end() || !positions->is_array()) return "";
    auto element_number = [&](const char* list_key, std::size_t i, const char* single_key, double fallback) {
        if (auto it = node.find(list_key); it != node.end() && it->is_array() && it->size() > i && (*it)[i].is_number())
            return (*it)[i].get<double>();
        if (auto it = node.find(single_key); it != node.end() && it->is_number()) return it->get<double>();
        return fallback;
    };
    auto coordinate = [&](std::size_t i) { return (*positions)[i].is_number() ? (*positions)[i].get<double>() : 0.0; };
    std::string marker = text_or(node, "marker", "circle");
    std::string out;
    for (std::size_t i = 0; 2 * i + 1 < positions->size(); ++i) {
        double x = coordinate(2 * i), y = coordinate(2 * i + 1);
        double size = element_number("markerSizes", i, "markerSize", 2);
        double opacity = element_number("pointOpacities", i, "pointOpacity", 1);
        std::string fill;
        if (auto it = node.find("markerFills"); it != node.end() && it->is_array() && it->size() > i && (*it)[i].is_string())
            fill = (*it)[i].get<std::string>();
        else if (auto* s = text_field(node, "markerFill")) fill = *s;
        else if (auto* s2 = text_field(node, "fill")) fill = *s2;
        else if (auto* s3 = text_field(node, "color")) fill = *s3;
        else fill = "#000000";
        std::string stroke = text_field(node, "stroke")         ? *text_field(node, "stroke")
                             : text_field(node, "markerStroke") ? *text_field(node, "markerStroke")
                                                                : "none";
        double stroke_width = 0;
        if (stroke != "none") {
            if (auto it = node.find("strokeWidth"); it != node.end() && it->is_number()) stroke_width = it->get<double>();
            else if (auto it2 = node.find("markerStrokeWidth"); it2 != node.end() && it2->is_number())
                stroke_width = it2->get<double>();
        }
        double diff = size - stroke_width;
        double r = std::isnan(diff) ? 0 : std::max(diff, 0.0) / 2;
        std::string attrs = "fill=\"" + core::escape_xml_text(fill) + "\" stroke=\"" + core::escape_xml_text(stroke) +
                            "\" stroke-width=\"" + format_number(stroke_width) + "\" opacity=\"" +
                            format_number(opacity) + "\" stroke-linejoin=\"round\"";
        if (marker == "circle") {
            out += "<circle cx='" + format_number(x) + "' cy='" + format_number(y) + "' r='" + format_number(r) + "' " +
                   attrs + "/>";
            continue;
        }
        std::vector<core::Point> v;
        double t = r / 3;
        if (marker == "square") v = {{-r, -r}, {r, -r}, {r, r}, {-r, r}};
        else if (marker == "diamond") v = {{0, -r}, {r, 0}, {0, r}, {-r, 0}};
        else if (marker == "triangle_down") v = {{-r, -r}, {r, -r}, {0, r}};
        else if (marker == "triangle_left") v = {{r, -r}, {r, r}, {-r, 0}};
        else if (marker == "triangle_right") v = {{-r, -r}, {r, 0}, {-r, r}};
        else if (marker == "plus" || marker == "cross")
            v = {{-t, -r}, {t, -r}, {t, -t}, {r, -t}, {r, t}, {t, t}, {t, r}, {-t, r}, {-t, t}, {-r, t}, {-r, -t}, {-t, -t}};
        else if (marker == "star") v = star_marker_points(r);
        else v = {{0, -r}, {r, r}, {-r, r}};
        std::string d;
        for (std::size_t k = 0; k < v.size(); ++k)
            d += (k == 0 ? "M" : "L") + format_number(v[k].x + x) + " " + format_number(v[k].y + y);
        out += "<path d='" + d + "Z' " + attrs + "/>";
    }
    return out;
}

// Rewrites exact geometry into plain data before the markup is chosen; nullopt when no rewrite applies.
std::optional<core::Result<std::string>> pre_pass(const json& node, SvgDefinitions& defs, const AffineTransform& parent,
                                                  const AffineTransform& m) {
    if (is_object_member(node, "clipPath") && is_object_member(node["clipPath"], "geometryRecipe")) {
        json copy = node;
        if (std::fabs(m.determinant()) > 1e-30) {
            core::VectorPath page = core::recipe_to_path(node["clipPath"], m, defs.recipes);
            copy["clipPath"]["d"] = core::svg_path_data(core::map_path(core::affine_inverse(m), page));
        }
        copy["clipPath"].erase("geometryRecipe");
        return write_svg_node(copy, defs, parent);
    }
    std::string kind = text_or(node, "kind", "");
    if (kind == "path" && is_object_member(node, "geometryRecipe")) {
        json copy = node;
        double sx = content_scale(node, "width", "intrinsicWidth", 1);
        double sy = content_scale(node, "height", "intrinsicHeight", 1);
        AffineTransform n = m * AffineTransform::scale(sx, sy);
        if (std::fabs(n.determinant()) > 1e-30)
            copy["d"] = core::svg_path_data(core::map_path(core::affine_inverse(n), core::recipe_to_path(node, n, defs.recipes)));
        copy.erase("geometryRecipe");
        return write_svg_node(copy, defs, parent);
    }
    if (kind == "path" && (!node.contains("outlineD") || node["outlineD"].is_null()) &&
        is_object_member(node, "strokeStyle")) {
        const std::string* compound = text_field(node["strokeStyle"], "compound");
        if (compound && (*compound == "double" || *compound == "triple")) {
            auto parsed = core::parse_svg_path_data(text_or(node, "d", ""));
            if (!parsed) return core::Result<std::string>(render_error("无效路径"));
            double sx = content_scale(node, "width", "intrinsicWidth", 1);
            double sy = content_scale(node, "height", "intrinsicHeight", 1);
            AffineTransform t = m * AffineTransform::scale(sx, sy);
            json copy = node;
            if (std::fabs(t.determinant()) > 1e-30) {
#ifdef QV_HAVE_STROKE
                core::VectorPath outline = core::compound_stroke_outline(*parsed, node["strokeStyle"], t);
#else
                core::VectorPath outline;
#endif
                copy["outlineD"] = core::svg_path_data(core::map_path(core::affine_inverse(t), outline));
            } else {
                copy["outlineD"] = "";
            }
            return write_svg_node(copy, defs, parent);
        }
    }
    return std::nullopt;
}

} // namespace

std::string format_svg_number(double value) { return value == 0 ? "0" : format_number(value); }

std::string wrap_svg_node_group(const json& node, std::string_view content) {
    double w = num(node, "width", 0), h = num(node, "height", 0);
    double x = num(node, "x", 0), y = num(node, "y", 0);
    std::string out = "<g data-id=\"" + core::escape_xml_text(text_or(node, "id", "")) + "\" opacity=\"" +
                      format_svg_number(num(node, "opacity", 1)) + "\" transform=\"translate(" +
                      format_svg_number(x + w / 2) + " " + format_svg_number(y + h / 2) + ") rotate(" +
                      format_svg_number(num(node, "rotation", 0)) + ") translate(" + format_svg_number(-w / 2) + " " +
                      format_svg_number(-h / 2) + ")\">";
    out += content;
    out += "</g>";
    return out;
}

core::Result<std::string> write_svg_node(const json& node, SvgDefinitions& defs, const AffineTransform& parent) {
    AffineTransform m = parent * core::node_local_transform(node);
    if (auto rewritten = pre_pass(node, defs, parent, m)) return std::move(*rewritten);

    const std::string* kind_text = text_field(node, "kind");
    std::string kind = kind_text ? *kind_text : "";
    std::string content;
    if (kind == "rect") {
        content = rect_content(node, defs);
    } else if (kind == "ellipse") {
        content = ellipse_content(node, defs);
    } else if (kind == "path") {
        QV_TRY_ASSIGN(content, path_content(node, defs));
    } else if (kind == "image") {
        content = image_content(node, defs);
    } else if (kind == "group") {
        QV_TRY_ASSIGN(content, group_content(node, defs, m));
    } else if (kind == "points") {
        content = points_content(node);
    } else {
        // Text and formula nodes are written once text layout is available.
        return render_error("未知 Scene 对象：" + kind);
    }
    return wrap_svg_node_group(node, content);
}

} // namespace quivane::render
