#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/assets/image_asset.hpp"
#include "core/assets/xml_escape.hpp"
#include "core/color/color.hpp"
#include "core/geometry/endpoint_heads.hpp"
#include "core/geometry/recipe_path.hpp"
#include "core/geometry/svg_path.hpp"
#include "core/model/scene_node.hpp"
#include "core/model/shape_path.hpp"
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
using core::json_field;
using core::json_number_field;
using core::json_object_field;
using core::json_text_field;
using core::json_text_field_or;
using nlohmann::json;
namespace key = core::node_key;

namespace {

core::Diagnostic render_error(std::string message) {
    return core::new_diagnostic_owned("E_RENDER", std::move(message), "", core::Loc{0, 0, 0});
}

// The outline of a double or triple stroke, unless it would cost more than any figure should. Scene
// construction refuses such strokes at their call; a frame that magnifies the node can still get here.
core::Result<core::VectorPath> compound_outline(const core::VectorPath& path, const json& style,
                                                const AffineTransform& t) {
#ifdef QV_HAVE_STROKE
    if (const char* excess = core::stroke_work_excess(core::estimate_stroke_work(path, style, t)))
        return core::new_diagnostic_owned("E_LIMIT", excess, "", core::Loc{0, 0, 0});
    return core::compound_stroke_outline(path, style, t);
#else
    return core::VectorPath{};
#endif
}

// A member of any type, or JSON null when it is missing.
const json& member_or_null(const json& obj, std::string_view name) {
    static const json null_value;
    const json* found = json_field(obj, name);
    return found != nullptr ? *found : null_value;
}

thread_local std::size_t non_finite_count = 0;

void put_number(std::string& out, double value) {
    append_number(out, value);
}

// format_svg_number appended.
void put_svg_number(std::string& out, double value) {
    if (value == 0)
        out += '0';
    else
        append_number(out, value);
}

// The content scale of a path: width / intrinsicWidth when the intrinsic size is positive, else 1.
double content_scale(const json& node, std::string_view size_key, std::string_view intrinsic_key,
                     double size_default) {
    double intrinsic = json_number_field(node, intrinsic_key, 0);
    return intrinsic > 0 ? json_number_field(node, size_key, size_default) / intrinsic : 1;
}

// Path data that stands in for a stored member of the node being written: rebuilt from an exact recipe for
// the frame the node is drawn in, or the outline of a compound stroke. The node itself is never changed, so
// it is never copied either.
struct Rewrites {
    std::optional<std::string> clip_d;    // "d" of "clipPath"
    std::optional<std::string> d;         // "d"
    std::optional<std::string> outline_d; // "outlineD"
};

std::string_view path_data(const json& node, const Rewrites& rewrites) {
    return rewrites.d ? std::string_view(*rewrites.d) : json_text_field_or(node, key::kD, "");
}

void rect_content(std::string& out, const json& node, SvgDefinitions& defs) {
    std::string fill = write_svg_paint(member_or_null(node, key::kFill), defs);
    out += "<rect width='";
    put_number(out, json_number_field(node, key::kWidth, 0));
    out += "' height='";
    put_number(out, json_number_field(node, key::kHeight, 0));
    out += "' rx='";
    put_svg_number(out, json_number_field(node, "radius", 0));
    out += "' fill='";
    out += fill;
    out += "' stroke='";
    out += svg_color_attribute(json_text_field_or(node, key::kStroke, "none"));
    out += "' stroke-width='";
    put_svg_number(out, json_number_field(node, key::kStrokeWidth, 0));
    out += "'/>";
}

void ellipse_content(std::string& out, const json& node, SvgDefinitions& defs) {
    std::string fill = write_svg_paint(member_or_null(node, key::kFill), defs);
    double w = json_number_field(node, key::kWidth, 0), h = json_number_field(node, key::kHeight, 0);
    out += "<ellipse cx='";
    put_number(out, w / 2);
    out += "' cy='";
    put_number(out, h / 2);
    out += "' rx='";
    put_number(out, w / 2);
    out += "' ry='";
    put_number(out, h / 2);
    out += "' fill='";
    out += fill;
    out += "' stroke='";
    out += svg_color_attribute(json_text_field_or(node, key::kStroke, "none"));
    out += "' stroke-width='";
    put_svg_number(out, json_number_field(node, key::kStrokeWidth, 0));
    out += "'/>";
}

// What the markup of a path node is written from, read from either form of the node.
struct PathMarkup {
    std::string_view d;
    std::string_view fill_rule;
    double sx = 1, sy = 1;                // the content scale
    const std::string* outline = nullptr; // the outline of a compound stroke, drawn filled in its place
};

// The content of a path node: the fill paint (its definition first), the path, and the stroke or the filled
// outline of a compound stroke in the stroke's colour and opacity.
void append_path_markup(std::string& out, const PathMarkup& path, const std::string& fill,
                        const SvgStroke& stroke) {
    out += "<g transform='scale(";
    put_svg_number(out, path.sx);
    out += ' ';
    put_svg_number(out, path.sy);
    out += ")'><path d=\"";
    note_path_data(path.d);
    core::append_escaped_xml_text(out, path.d);
    out += "\" fill=\"";
    out += fill;
    out += "\" fill-rule=\"";
    core::append_escaped_xml_text(out, path.fill_rule);
    if (path.outline) {
        out += "\"/><path d=\"";
        note_path_data(*path.outline);
        core::append_escaped_xml_text(out, *path.outline);
        out += "\" fill=\"";
        core::append_escaped_xml_text(out, core::normalize_color_text(stroke.color));
        out += "\" fill-rule=\"evenodd\" fill-opacity=\"";
        put_svg_number(out, stroke.opacity);
        out += "\"/>";
    } else {
        out += "\" ";
        append_svg_stroke_attributes(out, stroke);
        out += "/>";
    }
    out += "</g>";
}

// A node with endpoint heads is drawn entirely from its painted outlines, computed in page space and mapped
// back into the node's local box: no content scale group, no separate fill or stroke.
core::Status endpoint_content(std::string& out, const json& node, SvgDefinitions& defs,
                              const AffineTransform& m) {
    // Scene construction refuses heads too costly to outline; a frame that magnifies the node can still
    // get here.
    if (const char* excess = core::endpoint_work_excess(node, m, defs.recipes))
        return core::new_diagnostic_owned("E_LIMIT", excess, "", core::Loc{0, 0, 0});
    auto outlines = core::evaluate_endpoint_heads(node, m, defs.recipes);
    if (!outlines.ok())
        return render_error(std::move(outlines).error());
    AffineTransform inverse = core::affine_inverse(m);
    for (const core::PaintedOutline& painted : outlines.value()) {
        std::string d = core::svg_path_data(core::map_path(inverse, painted.outline));
        note_path_data(d);
        out += "<path d=\"";
        core::append_escaped_xml_text(out, d);
        out += "\" fill=\"";
        core::append_escaped_xml_text(out, painted.colour);
        out += "\" fill-rule=\"nonzero\" opacity=\"";
        put_svg_number(out, painted.opacity);
        out += "\"/>";
    }
    return core::ok_status();
}

core::Status path_content(std::string& out, const json& node, const Rewrites& rewrites, SvgDefinitions& defs,
                          const AffineTransform& m) {
    if (json_object_field(node, key::kEndpointRecipe))
        return endpoint_content(out, node, defs, m);
    std::string fill = write_svg_paint(member_or_null(node, key::kFill), defs);
    PathMarkup path;
    path.d = path_data(node, rewrites);
    path.fill_rule = json_text_field_or(node, key::kFillRule, "nonzero");
    path.sx = content_scale(node, key::kWidth, key::kIntrinsicWidth, 0);
    path.sy = content_scale(node, key::kHeight, key::kIntrinsicHeight, 0);
    path.outline = rewrites.outline_d ? &*rewrites.outline_d : json_text_field(node, key::kOutlineD);
    SvgStroke stroke = svg_stroke_of(member_or_null(node, key::kStrokeStyle));
    // The filled outline takes the stroke's colour, black when the style names none.
    if (path.outline && !json_text_field(member_or_null(node, key::kStrokeStyle), "color"))
        stroke.color = "#000000";
    append_path_markup(out, path, fill, stroke);
    return core::ok_status();
}

// Appends the image markup to `out` directly: the data of a photograph runs to megabytes, and is copied once.
void append_image(std::string& out, const json& node, SvgDefinitions& defs) {
    double w = json_number_field(node, "width", 0), h = json_number_field(node, "height", 0);
    auto at_least = [](double v) { return std::isnan(v) ? 1e-12 : std::max(v, 1e-12); };
    double iw = at_least(json_number_field(node, "intrinsicWidth", w));
    double ih = at_least(json_number_field(node, "intrinsicHeight", h));
    bool cropped = json_object_field(node, "crop") != nullptr;
    double cx = 0, cy = 0, cw = iw, ch = ih;
    if (cropped) {
        const json& crop = node["crop"];
        cx = json_number_field(crop, "x", 0);
        cy = json_number_field(crop, "y", 0);
        cw = json_number_field(crop, "width", iw);
        ch = json_number_field(crop, "height", ih);
    }
    double rx = w / cw, ry = h / ch;
    std::string_view fit = json_text_field_or(node, "fit", "contain");
    // A ratio that is not a number is ignored in favour of the other one.
    auto pick = [](double a, double b, bool larger) {
        if (std::isnan(a))
            return b;
        if (std::isnan(b))
            return a;
        return larger ? std::max(a, b) : std::min(a, b);
    };
    double sx, sy;
    if (fit == "cover")
        sx = sy = pick(rx, ry, true);
    else if (fit == "stretch")
        sx = rx, sy = ry;
    else
        sx = sy = pick(rx, ry, false);
    std::string_view data = json_text_field_or(node, "data", "");
    if (!util::is_base64(data))
        data = {}; // only Base64 may stand unescaped in the markup
    std::string clip;
    if (fit == "cover" || cropped) {
        clip = "clip-" + std::to_string(defs.size());
        defs.push_back("<clipPath id='" + clip + "'><rect width='" + format_number(w) + "' height='" +
                       format_number(h) + "'/></clipPath>");
        out += "<g clip-path='url(#" + clip + ")'>";
    }
    out += "<image x='" + format_svg_number((w - cw * sx) / 2 - cx * sx) + "' y='" +
           format_svg_number((h - ch * sy) / 2 - cy * sy) + "' width='" + format_svg_number(iw * sx) +
           "' height='" + format_svg_number(ih * sy) +
           "' href='data:" + core::escape_xml_attribute(json_text_field_or(node, "mime", "image/png")) +
           ";base64,";
    out += data;
    out += "' preserveAspectRatio='none'";
    if (json_text_field_or(node, "interpolation", "") == "nearest")
        out += " image-rendering='optimizeSpeed'";
    out += " />";
    if (!clip.empty())
        out += "</g>";
}

core::Status append_node(std::string& out, const json& node, SvgDefinitions& defs,
                         const AffineTransform& parent);

core::Status group_content(std::string& out, const json& node, const Rewrites& rewrites, SvgDefinitions& defs,
                           const AffineTransform& m) {
    double w = json_number_field(node, key::kWidth, 0), h = json_number_field(node, key::kHeight, 0);
    std::string clip_attribute;
    const json* clip_path = json_object_field(node, key::kClipPath);
    const json* clip = json_object_field(node, key::kClip);
    if (clip_path || clip) {
        std::string id = "clip-" + std::to_string(defs.size());
        std::string shape;
        if (clip_path) {
            std::string_view d = rewrites.clip_d ? std::string_view(*rewrites.clip_d)
                                                 : json_text_field_or(*clip_path, key::kD, "");
            note_path_data(d);
            shape = "<path d=\"" + core::escape_xml_text(d) + "\" clip-rule=\"" +
                    core::escape_xml_text(json_text_field_or(*clip_path, key::kFillRule, "nonzero")) + "\"/>";
        } else {
            shape = "<rect x='" + format_svg_number(json_number_field(*clip, key::kX, 0)) + "' y='" +
                    format_svg_number(json_number_field(*clip, key::kY, 0)) + "' width='" +
                    format_svg_number(json_number_field(*clip, key::kWidth, w)) + "' height='" +
                    format_svg_number(json_number_field(*clip, key::kHeight, h)) + "'/>";
        }
        defs.push_back("<clipPath id='" + id + "' clipPathUnits='userSpaceOnUse'>" + shape + "</clipPath>");
        clip_attribute = " clip-path='url(#" + id + ")'";
    }
    double cw = json_number_field(node, key::kContentWidth, 0),
           ch = json_number_field(node, key::kContentHeight, 0);
    double sx = cw > 0 ? w / cw : 1;
    double sy = ch > 0 ? h / ch : 1;
    AffineTransform child_parent = m * AffineTransform::scale(sx, sy);
    out += "<g transform='scale(";
    put_svg_number(out, sx);
    out += ' ';
    put_svg_number(out, sy);
    out += ")'><g";
    out += clip_attribute;
    out += '>';
    if (const json* children = core::json_array_field(node, key::kChildren)) {
        for (const auto& child : *children)
            QV_TRY(append_node(out, child, defs, child_parent));
    }
    out += "</g></g>";
    return core::ok_status();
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
    const json* positions = core::json_array_field(node, "positions");
    if (positions == nullptr)
        return "";
    // Element i of a list member when it is a number, else the single member, else the fallback.
    auto element_number = [&](const char* list_key, std::size_t i, const char* single_key, double fallback) {
        const json* list = core::json_array_field(node, list_key);
        if (list != nullptr && list->size() > i && (*list)[i].is_number())
            return (*list)[i].get<double>();
        return json_number_field(node, single_key, fallback);
    };
    auto coordinate = [&](std::size_t i) {
        return (*positions)[i].is_number() ? (*positions)[i].get<double>() : 0.0;
    };
    std::string_view marker = json_text_field_or(node, "marker", "circle");
    std::string out;
    for (std::size_t i = 0; 2 * i + 1 < positions->size(); ++i) {
        double x = coordinate(2 * i), y = coordinate(2 * i + 1);
        double size = element_number("markerSizes", i, "markerSize", 2);
        double opacity = element_number("pointOpacities", i, "pointOpacity", 1);
        std::string fill;
        if (const json* fills = core::json_array_field(node, "markerFills");
            fills && fills->size() > i && (*fills)[i].is_string())
            fill = (*fills)[i].get<std::string>();
        else if (auto* s = json_text_field(node, "markerFill"))
            fill = *s;
        else if (auto* s2 = json_text_field(node, "fill"))
            fill = *s2;
        else if (auto* s3 = json_text_field(node, "color"))
            fill = *s3;
        else
            fill = "#000000";
        std::string stroke = json_text_field(node, "stroke")         ? *json_text_field(node, "stroke")
                             : json_text_field(node, "markerStroke") ? *json_text_field(node, "markerStroke")
                                                                     : "none";
        double stroke_width = 0;
        if (stroke != "none")
            stroke_width =
                json_number_field(node, "strokeWidth", json_number_field(node, "markerStrokeWidth", 0));
        double diff = size - stroke_width;
        double r = std::isnan(diff) ? 0 : std::max(diff, 0.0) / 2;
        std::string attrs = "fill=\"" + core::escape_xml_text(fill) + "\" stroke=\"" +
                            core::escape_xml_text(stroke) + "\" stroke-width=\"" +
                            format_number(stroke_width) + "\" opacity=\"" + format_number(opacity) +
                            "\" stroke-linejoin=\"round\"";
        if (marker == "circle") {
            out += "<circle cx='" + format_number(x) + "' cy='" + format_number(y) + "' r='" +
                   format_number(r) + "' " + attrs + "/>";
            continue;
        }
        std::vector<core::Point> v;
        double t = r / 3;
        if (marker == "square")
            v = {{-r, -r}, {r, -r}, {r, r}, {-r, r}};
        else if (marker == "diamond")
            v = {{0, -r}, {r, 0}, {0, r}, {-r, 0}};
        else if (marker == "triangle_down")
            v = {{-r, -r}, {r, -r}, {0, r}};
        else if (marker == "triangle_left")
            v = {{r, -r}, {r, r}, {-r, 0}};
        else if (marker == "triangle_right")
            v = {{-r, -r}, {r, 0}, {-r, r}};
        else if (marker == "plus" || marker == "cross")
            v = {{-t, -r}, {t, -r}, {t, -t}, {r, -t}, {r, t},   {t, t},
                 {t, r},   {-t, r}, {-t, t}, {-r, t}, {-r, -t}, {-t, -t}};
        else if (marker == "star")
            v = star_marker_points(r);
        else
            v = {{0, -r}, {r, r}, {-r, r}};
        std::string d;
        for (std::size_t k = 0; k < v.size(); ++k)
            d += (k == 0 ? "M" : "L") + format_number(v[k].x + x) + " " + format_number(v[k].y + y);
        out += "<path d='" + d + "Z' " + attrs + "/>";
    }
    return out;
}

// The rewrites of exact geometry that apply to the node in the frame `m` it is drawn in.
core::Result<Rewrites> rewrite_geometry(const json& node, std::string_view kind, SvgDefinitions& defs,
                                        const AffineTransform& m) {
    Rewrites rewrites;
    if (const json* clip = json_object_field(node, key::kClipPath);
        clip && json_object_field(*clip, key::kGeometryRecipe)) {
        if (std::fabs(m.determinant()) > 1e-30) {
            core::VectorPath page = core::recipe_to_path(*clip, m, defs.recipes);
            rewrites.clip_d = core::svg_path_data(core::map_path(core::affine_inverse(m), page));
        }
    }
    // A node with endpoint heads rebuilds its path from the recipe while its outlines are evaluated.
    if (kind != "path" || json_object_field(node, key::kEndpointRecipe))
        return rewrites;
    if (json_object_field(node, key::kGeometryRecipe)) {
        double sx = content_scale(node, key::kWidth, key::kIntrinsicWidth, 1);
        double sy = content_scale(node, key::kHeight, key::kIntrinsicHeight, 1);
        AffineTransform n = m * AffineTransform::scale(sx, sy);
        if (std::fabs(n.determinant()) > 1e-30)
            rewrites.d = core::svg_path_data(
                core::map_path(core::affine_inverse(n), core::recipe_to_path(node, n, defs.recipes)));
    }
    const json* outline = json_field(node, key::kOutlineD);
    const json* stroke_style = json_object_field(node, key::kStrokeStyle);
    if ((outline == nullptr || outline->is_null()) && stroke_style) {
        const std::string* compound = json_text_field(*stroke_style, "compound");
        if (compound && (*compound == "double" || *compound == "triple")) {
            auto parsed = core::parse_svg_path_data(path_data(node, rewrites));
            if (!parsed)
                return render_error("无效路径");
            double sx = content_scale(node, key::kWidth, key::kIntrinsicWidth, 1);
            double sy = content_scale(node, key::kHeight, key::kIntrinsicHeight, 1);
            AffineTransform t = m * AffineTransform::scale(sx, sy);
            if (std::fabs(t.determinant()) > 1e-30) {
                QV_TRY_ASSIGN(core::VectorPath outline_path, compound_outline(*parsed, *stroke_style, t));
                rewrites.outline_d =
                    core::svg_path_data(core::map_path(core::affine_inverse(t), outline_path));
            } else {
                rewrites.outline_d = "";
            }
        }
    }
    return rewrites;
}

// The members of a node's placement group.
struct NodeFrame {
    std::string_view id;
    double x = 0, y = 0, width = 0, height = 0, rotation = 0, opacity = 1;
};

NodeFrame frame_of(const json& node) {
    return {json_text_field_or(node, key::kId, ""),   json_number_field(node, key::kX, 0),
            json_number_field(node, key::kY, 0),      json_number_field(node, key::kWidth, 0),
            json_number_field(node, key::kHeight, 0), json_number_field(node, key::kRotation, 0),
            json_number_field(node, key::kOpacity, 1)};
}

NodeFrame frame_of(const core::ShapePath& shape) {
    return {shape.id,
            shape.x.or_else(0),
            shape.y.or_else(0),
            shape.width.or_else(0),
            shape.height.or_else(0),
            shape.rotation.or_else(0),
            shape.opacity.or_else(1)};
}

// The opening tag of a node's placement group.
void open_node_group(std::string& out, const NodeFrame& frame) {
    double w = frame.width, h = frame.height;
    out += "<g data-id=\"";
    core::append_escaped_xml_text(out, frame.id);
    out += "\" opacity=\"";
    put_svg_number(out, frame.opacity);
    out += "\" transform=\"translate(";
    put_svg_number(out, frame.x + w / 2);
    out += ' ';
    put_svg_number(out, frame.y + h / 2);
    out += ") rotate(";
    put_svg_number(out, frame.rotation);
    out += ") translate(";
    put_svg_number(out, -w / 2);
    out += ' ';
    put_svg_number(out, -h / 2);
    out += ")\">";
}

// A typed shape path, as its JSON form would be written: the same rewrites of the recipe geometry and of
// a compound stroke, the same markup.
core::Status append_shape(std::string& out, const core::SceneItem& node, const core::ShapePath& shape,
                          SvgDefinitions& defs, const AffineTransform& parent) {
    AffineTransform m = parent * core::node_local_transform(node);
    auto scale = [](const core::JsonNumber& size, const std::optional<core::JsonNumber>& intrinsic,
                    double size_default) {
        double in = intrinsic ? intrinsic->or_else(0) : 0;
        return in > 0 ? size.or_else(size_default) / in : 1;
    };
    std::optional<std::string> d;
    if (shape.recipe) {
        AffineTransform n = m * AffineTransform::scale(scale(shape.width, shape.intrinsic_width, 1),
                                                       scale(shape.height, shape.intrinsic_height, 1));
        if (std::fabs(n.determinant()) > 1e-30)
            d = core::svg_path_data(core::map_path(core::affine_inverse(n), core::recipe_to_path(shape, n)));
    }
    PathMarkup path;
    path.d = d ? std::string_view(*d) : std::string_view(shape.d);
    std::optional<std::string> outline;
    if (shape.stroke->compound == "double" || shape.stroke->compound == "triple") {
        auto parsed = core::parse_svg_path_data(path.d);
        if (!parsed)
            return render_error("无效路径");
        AffineTransform t = m * AffineTransform::scale(scale(shape.width, shape.intrinsic_width, 1),
                                                       scale(shape.height, shape.intrinsic_height, 1));
        if (std::fabs(t.determinant()) > 1e-30) {
            QV_TRY_ASSIGN(core::VectorPath outline_path,
                          compound_outline(*parsed, core::to_json(*shape.stroke), t));
            outline = core::svg_path_data(core::map_path(core::affine_inverse(t), outline_path));
        } else {
            outline = "";
        }
        path.outline = &*outline;
    }
    path.fill_rule = shape.fill_rule;
    path.sx = scale(shape.width, shape.intrinsic_width, 0);
    path.sy = scale(shape.height, shape.intrinsic_height, 0);

    open_node_group(out, frame_of(shape));
    std::string fill = write_svg_paint(*shape.fill, defs);
    append_path_markup(out, path, fill, svg_stroke_of(*shape.stroke));
    out += "</g>";
    return core::ok_status();
}

core::Status append_node(std::string& out, const json& node, SvgDefinitions& defs,
                         const AffineTransform& parent) {
    std::string_view kind = json_text_field_or(node, key::kKind, "");
    // A PNG with a pixel window: the window is cut out and the node written as if it held only that part.
    if (const json* crop = json_object_field(node, "crop");
        crop != nullptr && kind == "image" && json_text_field_or(node, "mime", "") == "image/png") {
        core::PixelRect window{json_number_field(*crop, "x", 0), json_number_field(*crop, "y", 0),
                               json_number_field(*crop, "width", 0), json_number_field(*crop, "height", 0)};
        QV_TRY_ASSIGN(json asset, core::crop_image_data(json_text_field_or(node, "data", ""), window, "",
                                                        core::Loc{0, 0, 0}));
        json copy = node;
        copy["crop"] = nullptr;
        copy["data"] = std::move(asset["data"]);
        copy["intrinsicWidth"] = std::move(asset["width"]);
        copy["intrinsicHeight"] = std::move(asset["height"]);
        return append_node(out, copy, defs, parent);
    }
    if (kind == "formula") {
        // The wrapper places the formula: its own group stands at the origin.
        json copy = node;
        copy["x"] = 0;
        copy["y"] = 0;
        open_node_group(out, frame_of(node));
        QV_TRY(append_svg_formula(out, copy, defs));
        out += "</g>";
        return core::ok_status();
    }
    AffineTransform m = parent * core::node_local_transform(node);
    QV_TRY_ASSIGN(Rewrites rewrites, rewrite_geometry(node, kind, defs, m));
    if (kind != "rect" && kind != "ellipse" && kind != "path" && kind != "image" && kind != "group" &&
        kind != "points" && kind != "text")
        return render_error("未知 Scene 对象：" + std::string(kind));
    open_node_group(out, frame_of(node));
    if (kind == "text") {
        if (const json* runs = json_field(node, "runs"); runs != nullptr && runs->is_array())
            for (const json& item : *runs)
                QV_TRY(append_svg_text_item(out, item, defs));
    } else if (kind == "rect") {
        rect_content(out, node, defs);
    } else if (kind == "ellipse") {
        ellipse_content(out, node, defs);
    } else if (kind == "path") {
        QV_TRY(path_content(out, node, rewrites, defs, m));
    } else if (kind == "image") {
        append_image(out, node, defs);
    } else if (kind == "group") {
        QV_TRY(group_content(out, node, rewrites, defs, m));
    } else {
        out += points_content(node);
    }
    out += "</g>";
    return core::ok_status();
}

} // namespace

std::string format_svg_number(double value) {
    return value == 0 ? "0" : format_number(value);
}

void append_number(std::string& out, double value) {
    if (std::isfinite(value)) {
        util::append_number(out, value);
        return;
    }
    ++non_finite_count;
    out += '0';
}

std::string format_number(double value) {
    std::string out;
    append_number(out, value);
    return out;
}

std::size_t non_finite_svg_numbers() {
    return non_finite_count;
}

bool note_path_data(std::string_view d) {
    // No command letter of path data contains these; the number writer spells non-finite values so.
    if (d.find("inf") == std::string_view::npos && d.find("NaN") == std::string_view::npos)
        return true;
    ++non_finite_count;
    return false;
}

core::Diagnostic non_finite_svg_error() {
    return render_error("坐标或尺寸不是有限数，无法写入 SVG");
}

std::string wrap_svg_node_group(const json& node, std::string_view content) {
    std::string out;
    open_node_group(out, frame_of(node));
    out += content;
    out += "</g>";
    return out;
}

core::Status append_svg_node(std::string& out, const core::SceneItem& node, SvgDefinitions& defs,
                             const AffineTransform& parent) {
    if (const core::ShapePath* shape = node.shape())
        return append_shape(out, node, *shape, defs, parent);
    return append_node(out, *node.json(), defs, parent);
}

core::Result<std::string> write_svg_node(const json& node, SvgDefinitions& defs,
                                         const AffineTransform& parent) {
    std::string out;
    std::size_t non_finite = non_finite_svg_numbers();
    QV_TRY(append_node(out, node, defs, parent));
    if (non_finite_svg_numbers() != non_finite)
        return non_finite_svg_error();
    return out;
}

} // namespace quivane::render
