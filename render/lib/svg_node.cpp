#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/assets/image_asset.hpp"
#include "core/assets/png_codec.hpp"
#include "core/assets/raster_decoders.hpp"
#include "core/assets/svg_sanitize.hpp"
#include "core/assets/xml_escape.hpp"
#include "core/color/color.hpp"
#include "core/color/svg_color.hpp"
#include "core/fonts/text_items.hpp"
#include "core/formula/layout_formula.hpp"
#include "core/geometry/curve.hpp"
#include "core/geometry/endpoint_heads.hpp"
#include "core/geometry/geometry_work.hpp"
#include "core/geometry/recipe_path.hpp"
#include "core/geometry/svg_path.hpp"
#include "core/model/bar_nodes.hpp"
#include "core/model/scene_node.hpp"
#include "core/model/shape_path.hpp"
#include "core/model/shared_image.hpp"
#if __has_include("core/geometry/stroke.hpp")
#include "core/geometry/stroke.hpp"
#define QV_HAVE_STROKE 1
#endif
#include "core/util/base64.hpp"
#include "core/util/number_text.hpp"
#include "core/util/numeric.hpp"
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

core::Diagnostic node_render_error(std::string message) {
    return core::new_diagnostic_owned("E_RENDER", std::move(message), "", core::Loc{0, 0, 0});
}

// An outline that the drawing's budget of geometry work (kDrawingGeometryWork) did not let be made.
core::Diagnostic drawing_work_error() {
    return core::new_diagnostic_owned(
        "E_LIMIT", fmt::format("描边与端点轮廓所需的计算量超过一幅图的上限 {}", kDrawingGeometryWork), "",
        core::Loc{0, 0, 0});
}

// The outline of a double or triple stroke, unless it would cost more than any figure should. Scene
// construction refuses such strokes at their call; a frame that magnifies the node can still get here.
core::Result<core::VectorPath> compound_outline(const core::VectorPath& path, const json& style,
                                                const AffineTransform& t) {
#ifdef QV_HAVE_STROKE
    if (const char* excess = core::stroke_work_excess(core::estimate_stroke_work(path, style, t)))
        return core::new_diagnostic_owned("E_LIMIT", excess, "", core::Loc{0, 0, 0});
    core::VectorPath outline = core::compound_stroke_outline(path, style, t);
    if (core::geometry_work_past_ceiling())
        return drawing_work_error();
    return outline;
#else
    return core::VectorPath{};
#endif
}

// Whether a stroke's numbers may depend on the path it is drawn on (see fit_stroke_to_path).
bool stroke_depends_on_path(const SvgStroke& stroke) {
#ifdef QV_HAVE_STROKE
    return !stroke.dash.empty() || stroke.miter_limit > core::kMaxWrittenMiterLimit;
#else
    (void)stroke;
    return false;
#endif
}

// The stroke as every format draws it on `path` (in its own units, those of its dashes): a pattern of more
// dashes than are drawn is left out (a solid stroke), dash lengths far past the path's length are cut and
// the offset brought within a period, and a miter limit far above what the joins need is lowered, so that
// a PDF, whose numbers have bounds, holds what the SVG and PNG draw.
void fit_stroke_to_path(SvgStroke& stroke, const core::VectorPath& path) {
#ifdef QV_HAVE_STROKE
    if (!stroke.dash.empty())
        core::fit_dashes_to_length(stroke.dash, stroke.dash_offset, core::path_length(path, 1e-6));
    stroke.miter_limit = core::fit_miter_limit(stroke.miter_limit, path);
#else
    (void)stroke;
    (void)path;
#endif
}

// fit_stroke_to_path on the path of the path data `d`; the stroke as it is when `d` does not parse.
void fit_stroke_to_path_data(SvgStroke& stroke, std::string_view d) {
    if (!stroke_depends_on_path(stroke))
        return;
    if (std::optional<core::VectorPath> path = core::parse_svg_path_data(d))
        fit_stroke_to_path(stroke, *path);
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

// Two numbers of a transform's argument list, "a b".
void put_svg_pair(std::string& out, double a, double b) {
    put_svg_number(out, a);
    out += ' ';
    put_svg_number(out, b);
}

// The two factors of a scale(): rounded to significant digits, not to a step of the user unit (see
// util::round_factor).
void put_svg_scale(std::string& out, double sx, double sy) {
    put_svg_pair(out, util::round_factor(sx), util::round_factor(sy));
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

// The node's path data: the rewritten one, its "d" text, or the text of its packed polyline (written into
// `storage`).
std::string_view path_data(const json& node, const Rewrites& rewrites, std::string& storage) {
    return rewrites.d ? std::string_view(*rewrites.d) : core::node_path_data(node, storage);
}

// The node's box, the area its fill covers.
PaintArea box_area(const json& node) {
    return {0, 0, json_number_field(node, key::kWidth, 0), json_number_field(node, key::kHeight, 0)};
}

// The bounds of path data, the area a fill of the path covers, drawn at the content scale sx, sy; nothing
// unless an image fill (which fits its picture in the area) or a hatch for the drawing modules needs it.
std::optional<PaintArea> path_area(std::string_view d, const json& paint, const SvgDefinitions& defs,
                                   double sx, double sy) {
    if (!paint.is_object())
        return std::nullopt;
    std::string_view kind = json_text_field_or(paint, "kind", "");
    const bool image = kind == "imagePaint" || kind == "image_fill" || kind == "image_paint";
    if (!image && !(defs.drawing && (kind == "hatch" || kind == "pattern")))
        return std::nullopt;
    std::optional<core::VectorPath> path = core::parse_svg_path_data(d);
    if (!path)
        return std::nullopt;
    std::optional<core::Rect> bounds = core::path_bounds(*path);
    if (!bounds)
        return std::nullopt;
    return PaintArea{bounds->x0, bounds->y0, bounds->x1, bounds->y1, sx, sy};
}

// The fill and stroke of a rect or ellipse, each after a space, up to the stroke width's value.
void put_box_paints(std::string& out, const SvgPaint& fill, const json& node) {
    append_svg_paint(out, "fill", fill, '\'');
    append_svg_paint(out, "stroke", svg_color_paint(json_text_field_or(node, key::kStroke, "none")), '\'');
    out += " stroke-width='";
}

void rect_content(std::string& out, const json& node, SvgDefinitions& defs) {
    const PaintArea area = box_area(node);
    const SvgPaint fill = write_svg_paint(member_or_null(node, key::kFill), defs, &area);
    out += "<rect width='";
    put_number(out, json_number_field(node, key::kWidth, 0));
    out += "' height='";
    put_number(out, json_number_field(node, key::kHeight, 0));
    out += "' rx='";
    put_svg_number(out, json_number_field(node, "radius", 0));
    out += '\'';
    put_box_paints(out, fill, node);
    put_svg_number(out, json_number_field(node, key::kStrokeWidth, 0));
    out += "'/>";
}

void ellipse_content(std::string& out, const json& node, SvgDefinitions& defs) {
    const PaintArea area = box_area(node);
    const SvgPaint fill = write_svg_paint(member_or_null(node, key::kFill), defs, &area);
    double w = json_number_field(node, key::kWidth, 0), h = json_number_field(node, key::kHeight, 0);
    out += "<ellipse cx='";
    put_number(out, w / 2);
    out += "' cy='";
    put_number(out, h / 2);
    out += "' rx='";
    put_number(out, w / 2);
    out += "' ry='";
    put_number(out, h / 2);
    out += '\'';
    put_box_paints(out, fill, node);
    put_svg_number(out, json_number_field(node, key::kStrokeWidth, 0));
    out += "'/>";
}

// What the markup of a path node is written from, read from either form of the node.
struct PathMarkup {
    std::string_view d;
    const core::NodePolyline* polyline = nullptr; // the points that stand for `d` when set
    std::string_view fill_rule;
    double sx = 1, sy = 1;                // the content scale
    const std::string* outline = nullptr; // the outline of a compound stroke, drawn filled in its place
    const std::string* stroke_attributes = nullptr; // the stroke's attributes written before, if they were
};

// The path data of a packed polyline of finite points as append_svg_path_data writes its text
// (core::node_path_data): each coordinate's display form rounded as a coordinate, which is the rounded
// number's own display form. Written from the numbers at once, without the text in between.
void append_polyline_path_data(std::string& out, const core::NodePolyline& line) {
    out.reserve(out.size() + line.size() * 16 + 2);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (i > 0)
            out += ' ';
        out += i == 0 ? 'M' : 'L';
        util::append_coordinate(out, line.x(i));
        out += ',';
        util::append_coordinate(out, line.y(i));
    }
    if (line.closed()) {
        if (line.size() > 0)
            out += ' ';
        out += 'Z';
    }
}

bool finite_polyline(const core::NodePolyline& line) {
    for (std::size_t k = 0; k < 2 * line.size(); ++k)
        if (!std::isfinite(line.coordinate(k)))
            return false;
    return true;
}

// The content of a path node: the fill paint (its definition first; `fill` holds its attributes), the path,
// and the stroke or the filled outline of a compound stroke in the stroke's colour and opacity.
void append_path_markup(std::string& out, const PathMarkup& path, const std::string& fill,
                        const SvgStroke& stroke) {
    // A content scale of 1 needs no group of its own.
    const bool scaled = path.sx != 1 || path.sy != 1;
    if (scaled) {
        out += "<g transform='scale(";
        put_svg_scale(out, path.sx, path.sy);
        out += ")'>";
    }
    out += "<path d=\"";
    if (path.polyline) {
        append_polyline_path_data(out, *path.polyline);
    } else {
        note_path_data(path.d);
        append_svg_path_data(out, path.d);
    }
    out += '"';
    out += fill;
    // "nonzero" is what a reader assumes.
    if (path.fill_rule != "nonzero") {
        out += " fill-rule=\"";
        core::append_escaped_xml_text(out, path.fill_rule);
        out += '"';
    }
    if (path.outline) {
        out += "/><path d=\"";
        note_path_data(*path.outline);
        append_svg_path_data(out, *path.outline);
        const SvgPaint color = svg_color_paint(stroke.color);
        out += "\" fill=\"";
        out += color.value;
        out += "\" fill-rule=\"evenodd\" fill-opacity=\"";
        if (color.opacity != 1 && std::isfinite(stroke.opacity))
            util::append_number(out, stroke.opacity * color.opacity); // every digit of the colour's alpha
        else
            put_svg_number(out, stroke.opacity);
        out += "\"/>";
    } else {
        if (path.stroke_attributes != nullptr)
            out += *path.stroke_attributes;
        else
            append_svg_stroke_attributes(out, stroke);
        out += "/>";
    }
    if (scaled)
        out += "</g>";
}

// The path data of an outline mapped by `t`, written at once in the form that the path data writer and the
// coordinate rounding of append_svg_path_data give together: every coordinate rounded to six decimals. An
// outline with a point that is not finite goes the long way, which reports it.
void append_outline_data(std::string& out, const core::VectorPath& outline, const AffineTransform& t) {
    std::size_t start = out.size();
    bool first = true;
    for (const core::PathElement& el : outline.elements) {
        if (!first)
            out += ' ';
        first = false;
        switch (el.verb) {
        case core::PathVerb::MoveTo:
            out += 'M';
            break;
        case core::PathVerb::LineTo:
            out += 'L';
            break;
        case core::PathVerb::QuadTo:
            out += 'Q';
            break;
        case core::PathVerb::CubicTo:
            out += 'C';
            break;
        case core::PathVerb::ClosePath:
            out += 'Z';
            break;
        }
        for (int i = 0; i < el.point_count(); ++i) {
            const core::Point p = t.apply(el.pts[i]);
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                out.resize(start);
                std::string d = core::svg_path_data(core::map_path(t, outline));
                note_path_data(d);
                append_svg_path_data(out, d);
                return;
            }
            if (i > 0)
                out += ' ';
            util::append_coordinate(out, p.x);
            out += ',';
            util::append_coordinate(out, p.y);
        }
    }
}

// A node with endpoint heads is drawn entirely from its painted outlines, computed in page space and mapped
// back into the node's local box: no content scale group, no separate fill or stroke.
core::Status endpoint_content(std::string& out, const core::HeadedNode& node, SvgDefinitions& defs,
                              const AffineTransform& m) {
    // Scene construction refuses heads too costly to outline; a frame that magnifies the node can still
    // get here, and only such a frame needs the check again.
    const char* excess =
        core::max_stretch(m) > 1 ? core::endpoint_work_excess(node, m, defs.recipes) : nullptr;
    if (excess != nullptr)
        return core::new_diagnostic_owned("E_LIMIT", excess, "", core::Loc{0, 0, 0});
    auto outlines = core::evaluate_endpoint_heads(node, m, defs.recipes);
    if (core::geometry_work_past_ceiling())
        return drawing_work_error();
    if (!outlines.ok())
        return node_render_error(std::move(outlines).error());
    AffineTransform inverse = core::affine_inverse(m);
    for (const core::PaintedOutline& painted : outlines.value()) {
        out += "<path d=\"";
        append_outline_data(out, painted.outline, inverse);
        out += '"';
        append_svg_paint(out, "fill", svg_color_paint(painted.colour), '"');
        out += " fill-rule=\"nonzero\" opacity=\"";
        put_svg_number(out, painted.opacity);
        out += "\"/>";
    }
    return core::ok_status();
}

core::Status path_content(std::string& out, const json& node, const Rewrites& rewrites, SvgDefinitions& defs,
                          const AffineTransform& m) {
    if (json_object_field(node, key::kEndpointRecipe))
        return endpoint_content(out, node, defs, m);
    const json& paint = member_or_null(node, key::kFill);
    PathMarkup path;
    path.outline = rewrites.outline_d ? &*rewrites.outline_d : json_text_field(node, key::kOutlineD);
    SvgStroke stroke = svg_stroke_of(member_or_null(node, key::kStrokeStyle));
    // A packed polyline is written from its points unless its text is read for something else: the area of
    // a fill that fits to it, a stroke fitted to it, or a point that is not finite (which the text reports).
    std::optional<core::NodePolyline> line = rewrites.d ? std::nullopt : core::node_polyline(node);
    std::string storage;
    if (line && !paint.is_object() && (path.outline || !stroke_depends_on_path(stroke)) &&
        finite_polyline(*line))
        path.polyline = &*line;
    else
        path.d = path_data(node, rewrites, storage);
    path.fill_rule = json_text_field_or(node, key::kFillRule, "nonzero");
    path.sx = content_scale(node, key::kWidth, key::kIntrinsicWidth, 0);
    path.sy = content_scale(node, key::kHeight, key::kIntrinsicHeight, 0);
    std::optional<PaintArea> area = path_area(path.d, paint, defs, path.sx, path.sy);
    const std::string fill =
        svg_paint_attributes("fill", write_svg_paint(paint, defs, area ? &*area : nullptr), '"');
    // The filled outline takes the stroke's colour, black when the style names none.
    if (path.outline && !json_text_field(member_or_null(node, key::kStrokeStyle), "color"))
        stroke.color = "#000000";
    if (!path.outline && !path.polyline)
        fit_stroke_to_path_data(stroke, path.d);
    append_path_markup(out, path, fill, stroke);
    return core::ok_status();
}

// The PNG data of an image drawn without smoothing with each pixel repeated so that one pixel of the result
// covers at most one pixel of the output at `pixels_per_mm` under `m` (the image spanning `width` ×
// `height` of the node's units): the reader's smoothing then only softens the cells' edges. Nothing when
// no magnification is needed or the data is not a PNG of 8-bit samples.
std::optional<std::string> magnified_png(std::string_view data, const AffineTransform& m, double width,
                                         double height, double pixels_per_mm) {
    std::optional<std::string> png = util::base64_decode(data);
    if (!png)
        return std::nullopt;
    core::DecodeResult decoded = core::decode_png(*png);
    if (!decoded.ok() || decoded.value().bit_depth != 8 || decoded.value().width == 0 ||
        decoded.value().height == 0)
        return std::nullopt;
    const core::RasterImage& image = decoded.value();
    // Output pixels along each side of one image pixel (a product that lands a rounding error above a whole
    // number is taken as that number, so that the same cells always get the same factor).
    const double across = std::hypot(m.a, m.b) * width / image.width * pixels_per_mm;
    const double down = std::hypot(m.c, m.d) * height / image.height * pixels_per_mm;
    double kx = std::ceil(across - 1e-6), ky = std::ceil(down - 1e-6);
    if (!(kx >= 1))
        kx = 1;
    if (!(ky >= 1))
        ky = 1;
    // At most 16 million pixels: beyond, the factors shrink together (the edges then soften over part of a
    // cell).
    constexpr double kMaxPixels = 16777216.0;
    const double pixels = kx * ky * image.width * image.height;
    if (pixels > kMaxPixels) {
        const double f = std::sqrt(kMaxPixels / pixels);
        kx = std::max(1.0, std::floor(kx * f));
        ky = std::max(1.0, std::floor(ky * f));
    }
    if (kx == 1 && ky == 1)
        return std::nullopt;
    const auto fx = util::saturating_cast<std::uint32_t>(kx), fy = util::saturating_cast<std::uint32_t>(ky);
    core::RasterImage big;
    big.width = image.width * fx;
    big.height = image.height * fy;
    big.layout = image.layout;
    big.bit_depth = 8;
    const std::size_t bpp = image.bytes_per_pixel();
    big.samples.resize(big.row_bytes() * big.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        std::uint8_t* row = big.samples.data() + std::size_t{y} * fy * big.row_bytes();
        const std::uint8_t* source = image.samples.data() + std::size_t{y} * image.row_bytes();
        std::uint8_t* at = row;
        for (std::uint32_t x = 0; x < image.width; ++x, source += bpp)
            for (std::uint32_t k = 0; k < fx; ++k, at += bpp)
                std::copy(source, source + bpp, at);
        for (std::uint32_t k = 1; k < fy; ++k)
            std::copy(row, row + big.row_bytes(), row + k * big.row_bytes());
    }
    std::string encoded;
    if (!core::encode_png(big, encoded).ok())
        return std::nullopt;
    return util::base64_encode(encoded);
}

// Where an image node's picture stands in its box: the rectangle its whole pixel grid covers, and whether it
// is cut to the box (`w` × `h`) because it is cropped or covers the box.
struct ImageLayout {
    double w = 0, h = 0;   // the node's box
    double iw = 0, ih = 0; // its pixel size
    double sx = 1, sy = 1; // box units per pixel
    double x = 0, y = 0, width = 0, height = 0;
    bool clipped = false;
};

ImageLayout image_layout(const json& node) {
    ImageLayout out;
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
    out.w = w;
    out.h = h;
    out.iw = iw;
    out.ih = ih;
    out.sx = sx;
    out.sy = sy;
    out.x = (w - cw * sx) / 2 - cx * sx;
    out.y = (h - ch * sy) / 2 - cy * sy;
    out.width = iw * sx;
    out.height = ih * sy;
    out.clipped = fit == "cover" || cropped;
    return out;
}

// Whether the Base64 text `text` is the encoding of `bytes`, compared piece by piece without a copy of
// either.
bool base64_of(std::string_view text, std::string_view bytes) {
    if (text.size() != util::base64_length(bytes.size()))
        return false;
    constexpr std::size_t kPiece = 3 * 1024;
    char encoded[util::base64_length(kPiece)];
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        const std::string_view piece = bytes.substr(at, kPiece);
        const std::size_t length = static_cast<std::size_t>(util::write_base64(encoded, piece) - encoded);
        if (text.substr(at / 3 * 4, length) != std::string_view(encoded, length))
            return false;
    }
    return true;
}

} // namespace

// The widest and tallest grid that the drawing library's surfaces take.
constexpr std::uint32_t kMaxSurfaceSide = 32767;

// Reduces an image with a side past kMaxSurfaceSide to a grid that fits, from its straight RGBA pixels
// (`pixel(x, y, out)` gives one): each pixel of the result the mean of a block of whole pixels, their
// colours weighted by their alpha, the blocks as long along each side as that side needs. A side of 40,000
// pixels becomes 20,000, still far more than any device shows of it.
template <class Pixel> void reduce_to_surface(NativeImage& image, Pixel&& pixel) {
    const std::uint32_t w = image.stated_width, h = image.stated_height;
    const std::uint32_t fx = (w + kMaxSurfaceSide - 1) / kMaxSurfaceSide;
    const std::uint32_t fy = (h + kMaxSurfaceSide - 1) / kMaxSurfaceSide;
    const std::uint32_t rw = (w + fx - 1) / fx, rh = (h + fy - 1) / fy;
    image.rgba.assign(std::size_t{rw} * rh * 4, 0);
    std::vector<std::uint64_t> sums(std::size_t{rw} * 5);
    for (std::uint32_t ry = 0; ry < rh; ++ry) {
        std::fill(sums.begin(), sums.end(), 0);
        for (std::uint32_t y = ry * fy; y < std::min(h, (ry + 1) * fy); ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t p[4];
                pixel(x, y, p);
                std::uint64_t* s = &sums[std::size_t{x / fx} * 5];
                s[0] += std::uint64_t{p[0]} * p[3], s[1] += std::uint64_t{p[1]} * p[3];
                s[2] += std::uint64_t{p[2]} * p[3], s[3] += p[3], s[4] += 1;
            }
        std::uint8_t* out = image.rgba.data() + std::size_t{ry} * rw * 4;
        for (std::uint32_t rx = 0; rx < rw; ++rx, out += 4) {
            const std::uint64_t* s = &sums[std::size_t{rx} * 5];
            if (s[3] == 0 || s[4] == 0)
                continue;
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>((s[c] + s[3] / 2) / s[3]);
            out[3] = static_cast<std::uint8_t>((s[3] + s[4] / 2) / s[4]);
        }
    }
    image.width = rw;
    image.height = rh;
}

// Reduces a PNG image with a side past kMaxSurfaceSide (see reduce_to_surface); false when its file cannot
// be decoded or does not hold the size its node states.
bool reduce_png_to_surface(NativeImage& image) {
    core::DecodeResult decoded = core::decode_png(image.png);
    if (!decoded.ok())
        return false;
    const core::RasterImage& raster = decoded.value();
    if (raster.width != image.stated_width || raster.height != image.stated_height)
        return false;
    const std::size_t bpp = raster.bytes_per_pixel(), step = raster.bit_depth / 8;
    const unsigned channels = core::channel_count(raster.layout);
    reduce_to_surface(image, [&](std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
        // The high byte of a 16-bit sample, which is stored first.
        const std::uint8_t* in = raster.samples.data() + std::size_t{y} * raster.row_bytes() + x * bpp;
        auto sample = [&](unsigned c) { return in[c * step]; };
        if (channels <= 2) {
            p[0] = p[1] = p[2] = sample(0);
            p[3] = channels == 2 ? sample(1) : 255;
        } else {
            p[0] = sample(0), p[1] = sample(1), p[2] = sample(2);
            p[3] = channels == 4 ? sample(3) : 255;
        }
    });
    return true;
}

std::shared_ptr<const NativeImage> native_image(NativeCollector& native, std::string_view data,
                                                std::uint32_t width, std::uint32_t height) {
    std::shared_ptr<const NativeImage>* known = nullptr;
    if (core::is_image_handle(data)) {
        known = &native.shared_images[std::tuple{std::string(data), width, height}];
        if (*known)
            return *known;
    }
    core::SharedImageRef hold;
    const std::string_view base64 = core::image_data_text(data, hold);
    std::vector<std::shared_ptr<const NativeImage>>& same =
        native.images[std::hash<std::string_view>{}(base64)];
    for (const auto& image : same)
        if (image->stated_width == width && image->stated_height == height && base64_of(base64, image->png))
            return known != nullptr ? *known = image : image;
    std::optional<std::string> png = util::base64_decode(base64);
    if (!png)
        return nullptr;
    auto image = std::make_shared<NativeImage>();
    image->png = std::move(*png);
    image->width = image->stated_width = width;
    image->height = image->stated_height = height;
    if ((width > kMaxSurfaceSide || height > kMaxSurfaceSide) && !reduce_png_to_surface(*image))
        return nullptr;
    same.push_back(image);
    if (known != nullptr)
        *known = image;
    return image;
}

namespace {

// The bytes of a node's "pixels" member, its size first.
std::string_view pixel_member_bytes(const json& node) {
    const json* member = json_field(node, core::node_key::kPixels);
    if (member == nullptr || !member->is_binary())
        return {};
    const json::binary_t& bytes = member->get_binary();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

std::shared_ptr<const NativeImage> native_pixel_image(NativeCollector& native,
                                                      const core::NodePixels& pixels) {
    const std::string_view bytes(reinterpret_cast<const char*>(pixels.rgba()), pixels.size());
    std::vector<std::shared_ptr<const NativeImage>>& same =
        native.images[std::hash<std::string_view>{}(bytes) ^ pixels.width()];
    const bool reduced = pixels.width() > kMaxSurfaceSide || pixels.height() > kMaxSurfaceSide;
    for (const auto& image : same)
        if (image->stated_width == pixels.width() && image->stated_height == pixels.height() &&
            (reduced
                 ? image->png == bytes
                 : image->png.empty() && std::equal(image->rgba.begin(), image->rgba.end(), pixels.rgba())))
            return image;
    auto image = std::make_shared<NativeImage>();
    image->width = image->stated_width = pixels.width();
    image->height = image->stated_height = pixels.height();
    if (reduced) {
        // Recognised again by its pixels, kept in `png`, which is not drawn.
        image->png.assign(bytes);
        const std::uint8_t* rgba = pixels.rgba();
        const std::size_t row = std::size_t{pixels.width()} * 4;
        reduce_to_surface(*image, [&](std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
            std::copy_n(rgba + y * row + std::size_t{x} * 4, 4, p);
        });
    } else {
        image->rgba.assign(pixels.rgba(), pixels.rgba() + pixels.size());
    }
    same.push_back(image);
    return image;
}

std::string_view ImageDataTexts::of(const json& node) {
    if (core::json_text_field(node, core::node_key::kData) != nullptr || !core::node_pixels(node))
        return core::node_image_data(node, storage_);
    const std::string_view bytes = pixel_member_bytes(node);
    std::vector<std::unique_ptr<Written>>& same = written_[std::hash<std::string_view>{}(bytes)];
    for (const auto& written : same)
        if (std::string_view(reinterpret_cast<const char*>(written->pixels.data()), written->pixels.size()) ==
            bytes)
            return written->text.written;
    auto written = std::make_unique<Written>();
    written->pixels.assign(bytes.begin(), bytes.end());
    core::node_image_data(node, written->text);
    return same.emplace_back(std::move(written))->text.written;
}

std::pair<std::uint32_t, std::uint32_t> png_header_size(std::string_view data) {
    // The signature (8 bytes), the header's length and type (8) and its width and height (8): 24 bytes.
    constexpr std::size_t kHeaderText = util::base64_length(24);
    if (data.size() < kHeaderText)
        return {0, 0};
    const std::optional<std::string> head = util::base64_decode(data.substr(0, kHeaderText));
    if (!head || head->size() != 24 ||
        head->compare(0, 16, std::string_view("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16)) != 0)
        return {0, 0};
    auto big_endian = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v = v << 8 | static_cast<unsigned char>((*head)[at + i]);
        return v;
    };
    return {big_endian(16), big_endian(20)};
}

namespace {

// A PNG image node as the module draws it, or nothing when the markup must carry it (an SVG image, data
// that is not Base64, a size that is not a whole positive number of pixels, a box that is not finite).
// A node that states no pixel size (a plot's raster heat map) has its picture stretched over its box, as
// the markup stretches it; its pixel size is then the one its file's header states.
std::shared_ptr<const NativePicture> native_picture(const json& node, NativeCollector& native) {
    if (json_text_field_or(node, "mime", "image/png") != "image/png" || json_object_field(node, "crop"))
        return nullptr;
    const std::string_view given = json_text_field_or(node, "data", "");
    core::SharedImageRef hold;
    const std::string_view data = core::image_base64_text(given, hold);
    const std::optional<core::NodePixels> grid = core::node_pixels(node);
    const ImageLayout layout = image_layout(node);
    auto pixels = [](double v) {
        return v >= 1 && v <= 4294967295.0 && v == std::floor(v) ? static_cast<std::uint32_t>(v) : 0u;
    };
    std::uint32_t iw = pixels(json_number_field(node, "intrinsicWidth", 0));
    std::uint32_t ih = pixels(json_number_field(node, "intrinsicHeight", 0));
    if (json_field(node, "intrinsicWidth") == nullptr && json_field(node, "intrinsicHeight") == nullptr)
        std::tie(iw, ih) = grid ? std::pair{grid->width(), grid->height()} : png_header_size(data);
    if (iw == 0 || ih == 0 || (grid ? iw != grid->width() || ih != grid->height() : data.empty()) ||
        !std::isfinite(layout.x + layout.y + layout.width + layout.height + layout.w + layout.h))
        return nullptr;
    std::shared_ptr<const NativeImage> image =
        grid ? native_pixel_image(native, *grid) : native_image(native, given, iw, ih);
    if (!image)
        return nullptr;
    auto picture = std::make_shared<NativePicture>();
    picture->image = std::move(image);
    picture->x = layout.x;
    picture->y = layout.y;
    picture->width = layout.width;
    picture->height = layout.height;
    picture->clipped = layout.clipped;
    picture->clip_width = layout.w;
    picture->clip_height = layout.h;
    picture->nearest = json_text_field_or(node, "interpolation", "") == "nearest";
    return picture;
}

// Appends the image markup to `out` directly: the data of a photograph runs to megabytes, and is copied once.
void append_image(std::string& out, const json& node, SvgDefinitions& defs, const AffineTransform& m) {
    const ImageLayout layout = image_layout(node);
    const double w = layout.w, h = layout.h, iw = layout.iw, ih = layout.ih;
    const double sx = layout.sx, sy = layout.sy;
    // Only Base64 may stand unescaped in the markup.
    const std::string_view given = json_text_field_or(node, "data", "");
    core::SharedImageRef hold;
    std::string_view data =
        core::is_image_handle(given) ? core::image_base64_text(given, hold) : defs.image_texts.of(node);
    if (hold == nullptr && !util::is_base64(data))
        data = {};
    std::string clip;
    if (layout.clipped) {
        clip = defs.next_id("clip-");
        defs.push_back("<clipPath id='" + clip + "'><rect width='" + format_number(w) + "' height='" +
                       format_number(h) + "'/></clipPath>");
        out += "<g clip-path='url(#" + clip + ")'>";
    }
    const double x = layout.x, y = layout.y;
    std::string_view mime = json_text_field_or(node, "mime", "image/png");
    const bool nearest = json_text_field_or(node, "interpolation", "") == "nearest";
    // The data written in place of the node's own: the image magnified, or its text in other faces.
    std::optional<std::string> replacement;
    // The drawing modules draw the image's text in the faces the document found for it.
    core::SvgFontFaces faces;
    if (defs.drawing && mime == "image/svg+xml")
        faces = image_font_faces(node);
    if (defs.drawing && mime == "image/svg+xml" &&
        append_nested_svg(out, data, x, y, iw * sx, ih * sy, *defs.drawing, &m, &faces)) {
        if (!clip.empty())
            out += "</g>";
        return;
    }
    if (!faces.empty())
        if (std::optional<std::string> bytes = util::base64_decode(data))
            if (core::Result<std::string> drawn = core::svg_with_font_faces(*bytes, faces); drawn.ok())
                replacement = util::base64_encode(drawn.value());
    if (nearest && mime == "image/png") {
        // Readers that smooth every image whatever the markup says (librsvg among them) still show flat
        // cells when each cell is several pixels, a PNG drawn by this program at its own resolution. An SVG
        // file is shown at 96 CSS pixels per inch, on a double-density screen or zoomed to 200 % at 192
        // device pixels per inch: each cell becomes the smallest whole number of pixels that keeps one
        // stored pixel within one device pixel there. Smoothing then only anti-aliases the cells' edges,
        // as it does a rectangle's; zoomed further it softens each edge over one stored pixel, a fraction
        // of the cell that shrinks as cells grow. Fewer pixels than the 300 per inch of print keep the
        // file small and quick to encode. The PDF module turns smoothing off instead.
        constexpr double kSvgFilePixelsPerMm = 192 / 25.4;
        const double resolution = !defs.drawing ? kSvgFilePixelsPerMm : defs.drawing->pixels_per_mm;
        if (resolution > 0)
            replacement =
                magnified_png(data, m * AffineTransform::translate(x, y), iw * sx, ih * sy, resolution);
        else if (std::optional<std::string> png = util::base64_decode(data))
            defs.drawing->nearest_images.push_back(std::move(*png));
    }
    const std::string_view drawn = replacement ? std::string_view(*replacement) : data;
    const std::string_view key = !replacement && core::is_image_handle(given) ? given : std::string_view();
    if (const std::string shared = defs.shared_image(mime, drawn, key); !shared.empty()) {
        // The picture's one definition, the unit square, scaled to this box.
        out += "<use xlink:href='#" + shared + "' transform='matrix(" + format_svg_number(iw * sx) + " 0 0 " +
               format_svg_number(ih * sy) + " " + format_svg_number(x) + " " + format_svg_number(y) + ")'";
    } else {
        out += "<image x='" + format_svg_number(x) + "' y='" + format_svg_number(y) + "' width='" +
               format_svg_number(iw * sx) + "' height='" + format_svg_number(ih * sy) +
               "' xlink:href='data:" + core::escape_xml_attribute(mime) + ";base64,";
        out += drawn;
        out += "' preserveAspectRatio='none'";
    }
    // Browsers take the attribute's keyword as a hint only; the style property turns smoothing off.
    if (nearest)
        out += " image-rendering='optimizeSpeed' style='image-rendering:pixelated'";
    out += " />";
    if (!clip.empty())
        out += "</g>";
}

core::Status append_node(std::string& out, const json& node, SvgDefinitions& defs,
                         const AffineTransform& parent);
std::optional<NativeClip> native_clip(std::string_view d, std::string_view rule,
                                      const AffineTransform& frame);

core::Status group_content(std::string& out, const json& node, const Rewrites& rewrites, SvgDefinitions& defs,
                           const AffineTransform& m) {
    double w = json_number_field(node, key::kWidth, 0), h = json_number_field(node, key::kHeight, 0);
    std::string clip_attribute;
    const json* clip_path = json_object_field(node, key::kClipPath);
    const json* clip = json_object_field(node, key::kClip);
    // The clip as path data for the PNG module (a rectangle of no positive size has none: left unread).
    std::string native_clip_shape;
    std::string_view native_clip_rule = "nonzero";
    if (clip_path || clip) {
        std::string id = defs.next_id("clip-");
        std::string shape;
        if (clip_path) {
            std::string_view d = rewrites.clip_d ? std::string_view(*rewrites.clip_d)
                                                 : json_text_field_or(*clip_path, key::kD, "");
            note_path_data(d);
            shape = "<path d=\"";
            append_svg_path_data(shape, d);
            shape += "\" clip-rule=\"" +
                     core::escape_xml_text(json_text_field_or(*clip_path, key::kFillRule, "nonzero")) +
                     "\"/>";
            if (defs.native) {
                native_clip_shape = d;
                native_clip_rule = json_text_field_or(*clip_path, key::kFillRule, "nonzero");
            }
        } else {
            double cx = json_number_field(*clip, key::kX, 0), cy = json_number_field(*clip, key::kY, 0);
            double cw = json_number_field(*clip, key::kWidth, w),
                   ch = json_number_field(*clip, key::kHeight, h);
            shape = "<rect x='" + format_svg_number(cx) + "' y='" + format_svg_number(cy) + "' width='" +
                    format_svg_number(cw) + "' height='" + format_svg_number(ch) + "'/>";
            if (defs.native && cw > 0 && ch > 0 && std::isfinite(cx + cy + cw + ch))
                native_clip_shape = "M" + format_number(cx) + " " + format_number(cy) + "H" +
                                    format_number(cx + cw) + "V" + format_number(cy + ch) + "H" +
                                    format_number(cx) + "Z";
        }
        defs.push_back("<clipPath id='" + id + "' clipPathUnits='userSpaceOnUse'>" + shape + "</clipPath>");
        clip_attribute = " clip-path='url(#" + id + ")'";
    }
    double cw = json_number_field(node, key::kContentWidth, 0),
           ch = json_number_field(node, key::kContentHeight, 0);
    double sx = cw > 0 ? w / cw : 1;
    double sy = ch > 0 ? h / ch : 1;
    AffineTransform child_parent = m * AffineTransform::scale(sx, sy);
    const std::size_t start = out.size();
    out += "<g transform='scale(";
    put_svg_scale(out, sx, sy);
    out += ")'>";
    const std::size_t inner = out.size();
    out += "<g";
    out += clip_attribute;
    out += '>';
    NativeCollector* native = defs.native;
    bool clip_known = true;
    if (native) {
        native->open_tag(out.substr(start, inner - start));
        native->open_tag(out.substr(inner));
        if (!clip_attribute.empty()) {
            std::optional<NativeClip> c;
            if (!native_clip_shape.empty())
                c = native_clip(native_clip_shape, native_clip_rule, child_parent);
            clip_known = c.has_value();
            if (c)
                native->push_clip(std::move(*c));
            else
                ++native->unknown_clips;
        }
    }
    if (const json* children = core::json_array_field(node, key::kChildren)) {
        // Every child's markup stands in a placement group of its own, which keeps this group's opacity
        // where it is whether or not the content spills between them.
        for (const auto& child : *children) {
            QV_TRY(append_node(out, child, defs, child_parent));
            QV_TRY(spill_svg_content(out, defs));
        }
    }
    out += "</g></g>";
    if (native) {
        native->close_tags(2);
        if (!clip_attribute.empty()) {
            if (clip_known)
                native->pop_clip();
            else
                --native->unknown_clips;
        }
    }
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

// The vertices of a polygon marker of radius `r` around the origin ("circle" has none).
std::vector<core::Point> marker_polygon(std::string_view marker, double r) {
    double t = r / 3;
    if (marker == "square")
        return {{-r, -r}, {r, -r}, {r, r}, {-r, r}};
    if (marker == "diamond")
        return {{0, -r}, {r, 0}, {0, r}, {-r, 0}};
    if (marker == "triangle_down")
        return {{-r, -r}, {r, -r}, {0, r}};
    if (marker == "triangle_left")
        return {{r, -r}, {r, r}, {-r, 0}};
    if (marker == "triangle_right")
        return {{-r, -r}, {r, 0}, {-r, r}};
    if (marker == "plus" || marker == "cross")
        return {{-t, -r}, {t, -r}, {t, -t}, {r, -t}, {r, t},   {t, t},
                {t, r},   {-t, r}, {-t, t}, {-r, t}, {-r, -t}, {-t, -t}};
    if (marker == "star")
        return star_marker_points(r);
    return {{0, -r}, {r, r}, {-r, r}};
}

// What every marker of a "points" node is drawn with.
struct MarkerValues {
    double x = 0, y = 0, opacity = 1, r = 0;
    std::string_view fill;
};

// The stroke shared by all markers of a node.
struct MarkerStroke {
    std::string_view color = "none";
    double width = 0;
};

MarkerStroke marker_stroke(const json& node) {
    MarkerStroke stroke;
    if (auto* s = json_text_field(node, "stroke"))
        stroke.color = *s;
    else if (auto* s2 = json_text_field(node, "markerStroke"))
        stroke.color = *s2;
    if (stroke.color != "none")
        stroke.width =
            json_number_field(node, "strokeWidth", json_number_field(node, "markerStrokeWidth", 0));
    return stroke;
}

// Calls `visit(values)` for each marker of the node, in order.
template <typename Visit> void for_each_marker(const json& node, const MarkerStroke& stroke, Visit&& visit) {
    const json* positions = core::json_array_field(node, "positions");
    if (positions == nullptr)
        return;
    // Element i of a list member when it is a number, else the single member, else the fallback.
    struct NumberMember {
        const json* list;
        double single;
        double at(std::size_t i) const {
            if (list != nullptr && list->size() > i && (*list)[i].is_number())
                return (*list)[i].get<double>();
            return single;
        }
    };
    NumberMember sizes{core::json_array_field(node, "markerSizes"), json_number_field(node, "markerSize", 2)};
    NumberMember opacities{core::json_array_field(node, "pointOpacities"),
                           json_number_field(node, "pointOpacity", 1)};
    const json* fills = core::json_array_field(node, "markerFills");
    std::string_view single_fill = "#000000";
    if (auto* s = json_text_field(node, "markerFill"))
        single_fill = *s;
    else if (auto* s2 = json_text_field(node, "fill"))
        single_fill = *s2;
    else if (auto* s3 = json_text_field(node, "color"))
        single_fill = *s3;
    auto coordinate = [&](std::size_t i) {
        return (*positions)[i].is_number() ? (*positions)[i].get<double>() : 0.0;
    };
    for (std::size_t i = 0; 2 * i + 1 < positions->size(); ++i) {
        MarkerValues v;
        v.x = coordinate(2 * i);
        v.y = coordinate(2 * i + 1);
        double size = sizes.at(i);
        v.opacity = opacities.at(i);
        if (fills && fills->size() > i && (*fills)[i].is_string())
            v.fill = (*fills)[i].get_ref<const std::string&>();
        else
            v.fill = single_fill;
        double diff = size - stroke.width;
        v.r = std::isnan(diff) ? 0 : std::max(diff, 0.0) / 2;
        visit(v);
    }
}

// The markers of a "points" node appended to `out`. A large scatter writes a hundred bytes a marker for a
// million markers: the document's content goes to its spill between markers (never before the first, so
// that a lone marker stays whole for carry_lone_child_opacity), and is never held whole.
core::Status append_points_content(std::string& out, const json& node, SvgDefinitions& defs) {
    std::string_view marker = json_text_field_or(node, "marker", "circle");
    MarkerStroke stroke = marker_stroke(node);
    core::Status spilled = core::ok_status();
    bool first = true;
    // A translucent colour is split into its opaque colour and an opacity; other texts stand as given.
    auto paint_of = [](std::string_view text) {
        SvgPaint paint = svg_color_paint(text);
        if (paint.opacity == 1)
            paint.value = core::escape_xml_text(text);
        return paint;
    };
    std::string stroke_paint;
    append_svg_paint(stroke_paint, "stroke", paint_of(stroke.color), '"');
    // Markers mostly share their fill: the last one's attributes are kept.
    std::string_view last_fill;
    std::string fill_paint;
    bool have_fill = false;
    // Written straight into the output: a large scatter has a million of these.
    const bool circle = marker == "circle";
    for_each_marker(node, stroke, [&](const MarkerValues& m) {
        if (!spilled.ok())
            return;
        if (!first) {
            spilled = spill_svg_content(out, defs);
            if (!spilled.ok())
                return;
        }
        first = false;
        if (circle) {
            out += "<circle cx='";
            append_number(out, m.x);
            out += "' cy='";
            append_number(out, m.y);
            out += "' r='";
            append_number(out, m.r);
        } else {
            std::vector<core::Point> v = marker_polygon(marker, m.r);
            out += "<path d='";
            for (std::size_t k = 0; k < v.size(); ++k) {
                out += k == 0 ? 'M' : 'L';
                append_number(out, v[k].x + m.x);
                out += ' ';
                append_number(out, v[k].y + m.y);
            }
            out += 'Z';
        }
        out += '\'';
        if (!have_fill || m.fill != last_fill) {
            fill_paint.clear();
            append_svg_paint(fill_paint, "fill", paint_of(m.fill), '"');
            last_fill = m.fill;
            have_fill = true;
        }
        out += fill_paint;
        out += stroke_paint;
        out += " stroke-width=\"";
        append_number(out, stroke.width);
        out += "\" opacity=\"";
        append_number(out, m.opacity);
        out += "\" stroke-linejoin=\"round\"/>";
    });
    return spilled;
}

NativeMatrix native_matrix(const AffineTransform& t) {
    return {t.a, t.b, t.c, t.d, t.e, t.f};
}

bool finite_matrix(const AffineTransform& t) {
    return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) &&
           std::isfinite(t.e) && std::isfinite(t.f);
}

// A colour of marker markup as the reader takes it; nothing for a text the module should not interpret.
std::optional<NativeColor> native_color(std::string_view text) {
    if (text == "none")
        return NativeColor{0, 0, 0, 0};
    auto color = core::parse_svg_color(text);
    if (!color || !(color->alpha >= 0 && color->alpha <= 1))
        return std::nullopt;
    return NativeColor{color->rgb[0] / 255.0, color->rgb[1] / 255.0, color->rgb[2] / 255.0, color->alpha};
}

// The markers of a "points" node as the module draws them, or nothing when the node is written as markup:
// fewer markers than the collector's threshold, or a value the markup would not carry as it stands (a
// number that is not finite, which fails the document, or a colour text the module does not read).
std::optional<NativeMarkerSet> native_marker_set(const json& node, std::size_t min_markers) {
    const json* positions = core::json_array_field(node, "positions");
    if (positions == nullptr || positions->size() / 2 < min_markers)
        return std::nullopt;
    NativeMarkerSet set;
    std::string_view marker = json_text_field_or(node, "marker", "circle");
    set.circle = marker == "circle";
    if (!set.circle)
        for (core::Point p : marker_polygon(marker, 1)) {
            set.shape.push_back(p.x);
            set.shape.push_back(p.y);
        }
    MarkerStroke stroke = marker_stroke(node);
    auto stroke_color = native_color(stroke.color);
    if (!stroke_color || !std::isfinite(stroke.width))
        return std::nullopt;
    set.stroke = *stroke_color;
    set.stroke_width = stroke.width;
    bool sound = true;
    std::unordered_map<std::string_view, std::uint32_t> fill_index; // the texts point into the node
    set.markers.reserve(positions->size() / 2);
    for_each_marker(node, stroke, [&](const MarkerValues& m) {
        if (!sound)
            return;
        if (!(std::isfinite(m.x) && std::isfinite(m.y) && std::isfinite(m.opacity) && std::isfinite(m.r))) {
            sound = false;
            return;
        }
        // A polygon of no size with a stroke is a dot for the reader; the markup keeps it exact.
        if (!set.circle && m.r == 0 && set.stroke.a > 0 && set.stroke_width > 0) {
            sound = false;
            return;
        }
        auto [at, added] = fill_index.try_emplace(m.fill, static_cast<std::uint32_t>(set.fills.size()));
        if (added) {
            auto color = native_color(m.fill);
            if (!color) {
                sound = false;
                return;
            }
            set.fills.push_back(*color);
        }
        const std::uint32_t index = at->second;
        set.markers.push_back({m.x, m.y, m.r, static_cast<float>(std::clamp(m.opacity, 0.0, 1.0)), index});
    });
    if (!sound)
        return std::nullopt;
    return set;
}

// A path as the module's flat path, or nothing when it holds a number that is not finite.
std::optional<NativePath> native_path(const core::VectorPath& parsed) {
    NativePath path;
    path.ops.reserve(parsed.elements.size());
    path.coords.reserve(parsed.elements.size() * 2);
    for (const core::PathElement& e : parsed.elements) {
        int points = e.point_count();
        switch (e.verb) {
        case core::PathVerb::MoveTo:
            path.ops.push_back(kNativeMoveTo);
            break;
        case core::PathVerb::LineTo:
            path.ops.push_back(kNativeLineTo);
            break;
        case core::PathVerb::QuadTo:
            path.ops.push_back(kNativeQuadTo);
            break;
        case core::PathVerb::CubicTo:
            path.ops.push_back(kNativeCubicTo);
            break;
        case core::PathVerb::ClosePath:
            path.ops.push_back(kNativeClose);
            points = 0;
            break;
        }
        for (int k = 0; k < points; ++k) {
            if (!std::isfinite(e.pts[k].x) || !std::isfinite(e.pts[k].y))
                return std::nullopt;
            path.coords.push_back(e.pts[k].x);
            path.coords.push_back(e.pts[k].y);
        }
    }
    return path;
}

// Path data as the module's flat path, or nothing when it does not parse or holds a number that is not
// finite.
std::optional<NativePath> native_path(std::string_view d) {
    auto parsed = core::parse_svg_path_data(d);
    if (!parsed)
        return std::nullopt;
    return native_path(*parsed);
}

// A packed polyline as the module's flat path (the path its text reads as), or nothing when it holds a
// number that is not finite.
std::optional<NativePath> native_polyline(const core::NodePolyline& line) {
    NativePath path;
    path.ops.reserve(line.size() + 1);
    path.coords.resize(2 * line.size());
    for (std::size_t k = 0; k < path.coords.size(); ++k) {
        path.coords[k] = line.coordinate(k);
        if (!std::isfinite(path.coords[k]))
            return std::nullopt;
    }
    if (line.size() > 0) {
        path.ops.push_back(kNativeMoveTo);
        path.ops.resize(line.size(), kNativeLineTo);
        if (line.closed())
            path.ops.push_back(kNativeClose);
    }
    return path;
}

// How large a path node's data is for the collector's threshold: its text, or the text its packed
// polyline would make (at least the 16 bytes of each point's numbers and letters).
std::size_t path_data_bytes(const json& node, const Rewrites& rewrites) {
    if (rewrites.d)
        return rewrites.d->size();
    if (const std::string* d = json_text_field(node, key::kD))
        return d->size();
    if (std::optional<core::NodePolyline> line = core::node_polyline(node))
        return line->size() * 16;
    return 0;
}

// The outline of a rectangle from (x, y), as the reader builds a "rect" element without rounded corners.
NativePath rectangle_path(double x, double y, double w, double h) {
    NativePath rect;
    rect.ops = {kNativeMoveTo, kNativeLineTo, kNativeLineTo, kNativeLineTo, kNativeClose};
    rect.coords = {x, y, x + w, y, x + w, y + h, x, y + h};
    return rect;
}

// A part of a text or formula that its markup strokes, as the module draws it: a missing-glyph box, a
// dashed rule, or a path with a stroke (a frame, a strike). The markup gives each the reader's defaults:
// butt caps, mitred joins, a miter limit of 4. Nothing when the markup must carry it (a number that is not
// finite, a negative width or stroke width, a colour text the module does not read); a part that the reader
// draws nothing of is left out.
enum class StrokedPart { kDrawn, kNothing, kMarkup };
StrokedPart native_stroked_part(const json& item, std::string_view kind, double dx, double dy,
                                std::vector<NativeGlyphRun>& out, NativeRunStore& store) {
    NativeShape shape;
    shape.fill.a = 0;
    double opacity = 1;
    std::optional<NativeColor> stroke;
    if (kind == "box") {
        // <rect fill="none" stroke="colour" stroke-width="…"/>; a side that is not positive draws nothing.
        const double x = json_number_field(item, key::kX, 0), y = json_number_field(item, key::kY, 0);
        const double w = json_number_field(item, key::kWidth, 2),
                     h = json_number_field(item, key::kHeight, 3);
        shape.stroke_width = json_number_field(item, "strokeWidth", 0.15);
        stroke = native_color(core::normalize_color_text(json_text_field_or(item, "color", "#000000")));
        if (!stroke || !std::isfinite(x + y + w + h + shape.stroke_width) || !(shape.stroke_width >= 0))
            return StrokedPart::kMarkup;
        if (!(w > 0 && h > 0))
            return StrokedPart::kNothing;
        shape.path = rectangle_path(x, y, w, h);
    } else if (kind == "rule") {
        // A dashed rule: a line along its top edge stroked as wide as the rule is high, in dashes of three
        // heights and gaps of two.
        const double x = json_number_field(item, key::kX, 0), y = json_number_field(item, key::kY, 0);
        const double w = json_number_field(item, key::kWidth, 0),
                     h = json_number_field(item, key::kHeight, 0.1);
        opacity = json_number_field(item, "opacity", 1);
        stroke = native_color(core::normalize_color_text(json_text_field_or(item, "color", "#000000")));
        if (!stroke || !std::isfinite(x + y + w + h) || !(h >= 0) || !(opacity >= 0 && opacity <= 1))
            return StrokedPart::kMarkup;
        if (!(h > 0) || !std::isfinite(3 * h))
            return StrokedPart::kNothing;
        shape.stroke_width = h;
        shape.dash = {3 * h, 2 * h};
        shape.path.ops = {kNativeMoveTo, kNativeLineTo};
        shape.path.coords = {x, y, x + w, y};
    } else {
        // A path with a stroke, and the fill that its markup gives it.
        opacity = json_number_field(item, "opacity", 1);
        shape.stroke_width = json_number_field(item, "strokeWidth", 0);
        auto fill = native_color(core::normalize_color_text(json_text_field_or(item, "fill", "#000000")));
        stroke = native_color(core::normalize_color_text(json_text_field_or(item, "stroke", "none")));
        if (!fill || !stroke || !std::isfinite(shape.stroke_width) || !(shape.stroke_width >= 0) ||
            !(opacity >= 0 && opacity <= 1))
            return StrokedPart::kMarkup;
        shape.fill = *fill;
        const json* outline = json_field(item, core::kGlyphOutline);
        auto path = outline ? native_path(std::string_view(core::glyph_outline_path_data(*outline)))
                            : native_path(json_text_field_or(item, "d", ""));
        if (!path)
            return StrokedPart::kMarkup;
        shape.path = std::move(*path);
    }
    shape.stroke = *stroke;
    if (!(shape.stroke_width > 0))
        shape.stroke.a = 0;
    if (!(shape.stroke.a > 0) && !(shape.fill.a > 0))
        return StrokedPart::kNothing;
    for (std::size_t i = 0; i + 1 < shape.path.coords.size(); i += 2) {
        shape.path.coords[i] += dx;
        shape.path.coords[i + 1] += dy;
    }
    auto parts = std::make_unique<NativeRunParts>();
    // The element's opacity: in the colours of a part that only fills or only strokes, a group around one
    // that does both (where the stroke covers the fill's edge).
    if (shape.stroke.a > 0 && shape.fill.a > 0) {
        parts->opacity = opacity;
    } else {
        shape.fill.a *= opacity;
        shape.stroke.a *= opacity;
    }
    parts->stroked = std::move(shape);
    out.emplace_back().parts = store.hold(std::move(parts));
    return StrokedPart::kDrawn;
}

// A glyph item's binary "glyphs" holds core::ShapedGlyph records as they lie in memory; a run views them in
// place as NativeGlyph, which has the same members in the same order.
static_assert(sizeof(NativeGlyph) == core::kGlyphRecordBytes &&
              sizeof(core::ShapedGlyph) == sizeof(NativeGlyph));
static_assert(std::is_trivially_copyable_v<NativeGlyph> && std::is_standard_layout_v<NativeGlyph>);
static_assert(offsetof(NativeGlyph, index) == offsetof(core::ShapedGlyph, glyph) &&
              offsetof(NativeGlyph, cluster) == offsetof(core::ShapedGlyph, cluster) &&
              offsetof(NativeGlyph, advance) == offsetof(core::ShapedGlyph, advance) &&
              offsetof(NativeGlyph, x_offset) == offsetof(core::ShapedGlyph, x_offset) &&
              offsetof(NativeGlyph, y_offset) == offsetof(core::ShapedGlyph, y_offset));

// The glyphs that layout shaped a glyph item into (its binary "glyphs", see text_items.hpp), or those a
// node written by hand lists ("glyphs": glyph index, cluster and advance, three integers a glyph, and
// "glyphOffsets": x and y offset, two a glyph), or none when the item carries none or they do not fit its
// content (the module then shapes the content).
// The glyphs of a run whose records are `bytes` (see read_laid_out_glyphs).
void read_glyph_record_bytes(std::span<const std::uint8_t> bytes, NativeGlyphRun& run,
                             NativeRunStore& store) {
    // The records viewed where they lie: layout wrote them with memcpy, which gives the bytes the glyphs
    // they hold (records of the same layout as NativeGlyph, see the assertions above).
    if (bytes.size() % sizeof(NativeGlyph) != 0)
        return;
    const std::size_t count = bytes.size() / sizeof(NativeGlyph);
    std::span<const NativeGlyph> records;
    std::unique_ptr<NativeRunParts> copy;
    if (reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(NativeGlyph) == 0) {
        records = std::span<const NativeGlyph>(reinterpret_cast<const NativeGlyph*>(bytes.data()), count);
    } else { // not where a glyph may lie (no allocator gives such a block): read one by one
        copy = std::make_unique<NativeRunParts>();
        copy->glyphs.resize(count);
        std::memcpy(copy->glyphs.data(), bytes.data(), bytes.size());
        records = copy->glyphs;
    }
    // A cluster begins at a byte of the content.
    for (const NativeGlyph& g : records)
        if (g.cluster >= run.content.size())
            return;
    run.glyphs = records;
    if (copy)
        run.parts = store.hold(std::move(copy));
}

void read_laid_out_glyphs(const json& item, const core::GlyphItemMembers& members, NativeGlyphRun& run,
                          NativeRunStore& store) {
    if (const std::optional<std::span<const std::uint8_t>> binary = members.glyph_record_bytes()) {
        read_glyph_record_bytes(*binary, run, store);
        return;
    }
    const json* glyphs = json_field(item, "glyphs");
    if (glyphs == nullptr || !glyphs->is_array() || glyphs->empty() || glyphs->size() % 3 != 0)
        return;
    const std::size_t count = glyphs->size() / 3;
    const json* offsets = json_field(item, "glyphOffsets");
    if (offsets != nullptr && (!offsets->is_array() || offsets->size() != 2 * count))
        return;
    auto whole = [](const json& value, std::int64_t low, std::int64_t high, std::int64_t& out) {
        if (value.is_number_unsigned()) {
            const auto v = value.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(high))
                return false;
            out = static_cast<std::int64_t>(v);
        } else if (value.is_number_integer()) {
            out = value.get<std::int64_t>();
        } else {
            return false;
        }
        return out >= low && out <= high;
    };
    // A cluster begins at a byte of the content.
    const std::int64_t last_byte =
        static_cast<std::int64_t>(std::min<std::size_t>(run.content.size(), INT32_MAX)) - 1;
    auto parts = std::make_unique<NativeRunParts>();
    std::vector<NativeGlyph>& out = parts->glyphs;
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::int64_t index = 0, cluster = 0, advance = 0, dx = 0, dy = 0;
        if (!whole((*glyphs)[3 * i], 0, UINT32_MAX, index) ||
            !whole((*glyphs)[3 * i + 1], 0, last_byte, cluster) ||
            !whole((*glyphs)[3 * i + 2], INT32_MIN, INT32_MAX, advance))
            return;
        if (offsets != nullptr && (!whole((*offsets)[2 * i], INT32_MIN, INT32_MAX, dx) ||
                                   !whole((*offsets)[2 * i + 1], INT32_MIN, INT32_MAX, dy)))
            return;
        out[i] = NativeGlyph{static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(cluster),
                             static_cast<std::int32_t>(advance), static_cast<std::int32_t>(dx),
                             static_cast<std::int32_t>(dy)};
    }
    run.glyphs = out;
    run.parts = store.hold(std::move(parts));
}

// The run of a glyph item (`glyph` its members) moved by (dx, dy), added to `out`; false when its markup must
// carry it.
bool append_native_glyph_run(const json& item, const core::GlyphItemMembers& glyph, double dx, double dy,
                             std::vector<NativeGlyphRun>& out, NativeCollector& native) {
    const std::optional<std::string_view> face = glyph.text("fontFamily");
    const std::string_view color_text = glyph.text_or("color", "#000000");
    if (!native.run_color_read || color_text != native.run_color_text) {
        native.run_color = native_color(core::normalize_color_text(color_text));
        native.run_color_text = color_text;
        native.run_color_read = true;
    }
    const std::optional<NativeColor>& color = native.run_color;
    if (!face || !color)
        return false;
    NativeGlyphRun& run = out.emplace_back();
    run.face = *face;
    run.content = glyph.text_or("content", "");
    run.x = glyph.number("x", 0) + dx;
    run.baseline = glyph.number("baseline", 0) + dy;
    run.size = glyph.number("fontSize", 3);
    run.color = *color;
    run.right_to_left = glyph.text_or("direction", "") == "rtl";
    read_laid_out_glyphs(item, glyph, run, native.glyph_runs);
    return std::isfinite(run.x) && std::isfinite(run.baseline) && run.size > 0 && std::isfinite(run.size);
}

// The same for a packed glyph item, its members read at once.
bool append_native_packed_run(const core::PackedGlyphFields& glyph, double dx, double dy,
                              std::vector<NativeGlyphRun>& out, NativeCollector& native) {
    if (!native.run_color_read || glyph.color != native.run_color_text) {
        native.run_color = native_color(core::normalize_color_text(glyph.color));
        native.run_color_text = glyph.color;
        native.run_color_read = true;
    }
    const std::optional<NativeColor>& color = native.run_color;
    if (!color)
        return false;
    // A number that is not finite stands for null, which reads as the fallback.
    auto finite_or = [](double value, double fallback) { return std::isfinite(value) ? value : fallback; };
    NativeGlyphRun& run = out.emplace_back();
    run.face = glyph.family;
    run.content = glyph.content;
    run.x = finite_or(glyph.x, 0) + dx;
    run.baseline = finite_or(glyph.baseline, 0) + dy;
    run.size = finite_or(glyph.font_size, 3);
    run.color = *color;
    run.right_to_left = glyph.right_to_left;
    if (!glyph.records.empty())
        read_glyph_record_bytes(glyph.records, run, native.glyph_runs);
    return std::isfinite(run.x) && std::isfinite(run.baseline) && run.size > 0 && std::isfinite(run.size);
}

// The glyph runs of a text node (its "runs") or a formula (its "items") as the module draws them, with the
// outlines, rules, frames and missing-glyph boxes of the formulas among them, or nothing when the node is
// written as markup: an item of another kind (a path with a stroke style, any other node), or a value that
// the markup would not carry as it stands (a number that is not finite, a size that is not positive, a
// colour text the module does not read). With `math_glyphs` (a page) the glyphs of the built-in math faces
// are drawn as glyphs of those faces rather than as their outlines.
bool append_native_text_parts(const json& items, double dx, double dy, std::vector<NativeGlyphRun>& out,
                              int depth, bool math_glyphs, NativeCollector& native) {
    if (!items.is_array() || depth > 8)
        return false;
    for (const json& item : items) {
        // Mostly packed glyph items, whose members are read at once.
        if (!item.is_object()) {
            const std::optional<core::PackedGlyphFields> packed = core::packed_glyph_fields(item);
            if (!packed || !append_native_packed_run(*packed, dx, dy, out, native))
                return false;
            continue;
        }
        const core::GlyphItemMembers members(item);
        const std::string_view kind = members.text_or(key::kKind, "");
        if (kind == "glyph") {
            if (!append_native_glyph_run(item, members, dx, dy, out, native))
                return false;
            continue;
        }
        if (kind == "formula") {
            const json* inner = json_field(item, "items");
            const double x = json_number_field(item, key::kX, 0), y = json_number_field(item, key::kY, 0);
            if (!std::isfinite(x) || !std::isfinite(y) ||
                (inner &&
                 !append_native_text_parts(*inner, dx + x, dy + y, out, depth + 1, math_glyphs, native)))
                return false;
            continue;
        }
        const json* dashed = kind == "rule" ? json_field(item, "dashed") : nullptr;
        if (kind == "box" || (dashed && dashed->is_boolean() && dashed->get<bool>()) ||
            (kind == "path" && json_text_field_or(item, "stroke", "none") != "none")) {
            if (json_field(item, "strokeStyle") ||
                native_stroked_part(item, kind, dx, dy, out, native.glyph_runs) == StrokedPart::kMarkup)
                return false;
            continue;
        }
        if (kind == "path" || kind == "rule") {
            // A math glyph's outline or a solid rule: a fill, at the part's opacity.
            const double opacity = json_number_field(item, "opacity", 1);
            auto color = native_color(core::normalize_color_text(
                json_text_field_or(item, kind == "path" ? "fill" : "color", "#000000")));
            if (!color || !(opacity >= 0 && opacity <= 1))
                return false;
            std::optional<NativePath> path;
            if (kind == "path") {
                if (json_field(item, "strokeStyle"))
                    return false;
                const json* outline = json_field(item, core::kGlyphOutline);
                if (outline && math_glyphs)
                    if (std::optional<core::MathGlyphReference> glyph =
                            core::math_glyph_reference(*outline)) {
                        NativeGlyphRun& run = out.emplace_back();
                        run.math = true;
                        // The face's name as the reference holds it (its first member, a text).
                        run.face = (*outline)[0].get_ref<const std::string&>();
                        auto one = std::make_unique<NativeRunParts>();
                        one->glyphs.push_back(NativeGlyph{glyph->glyph, 0, 0, 0, 0});
                        run.glyphs = one->glyphs;
                        run.parts = native.glyph_runs.hold(std::move(one));
                        run.x = glyph->x + dx;
                        run.baseline = glyph->y + dy;
                        run.size = glyph->em;
                        run.color = *color;
                        run.color.a *= opacity;
                        if (!std::isfinite(run.x) || !std::isfinite(run.baseline))
                            return false;
                        continue;
                    }
                path = outline ? native_path(std::string_view(core::glyph_outline_path_data(*outline)))
                               : native_path(json_text_field_or(item, "d", ""));
            } else {
                const double x = json_number_field(item, key::kX, 0), y = json_number_field(item, key::kY, 0);
                const double w = json_number_field(item, key::kWidth, 0),
                             h = json_number_field(item, key::kHeight, 0);
                if (!std::isfinite(x + y + w + h))
                    return false;
                path = rectangle_path(x, y, w, h);
            }
            if (!path)
                return false;
            for (std::size_t i = 0; i + 1 < path->coords.size(); i += 2) {
                path->coords[i] += dx;
                path->coords[i + 1] += dy;
            }
            NativeGlyphRun& part = out.emplace_back();
            part.color = *color;
            part.color.a *= opacity;
            auto parts = std::make_unique<NativeRunParts>();
            parts->outline = std::move(*path);
            part.parts = native.glyph_runs.hold(std::move(parts));
            continue;
        }
        return false;
    }
    return true;
}

// Whether the document is written for the PDF module, whose page takes glyphs of the math faces.
bool on_page(const SvgDefinitions& defs) {
    return defs.drawing != nullptr && !(defs.drawing->pixels_per_mm > 0);
}

// The runs of a text or formula read into `native.reading_runs`: false (and none) when the node is written as
// markup.
bool read_native_glyph_runs(const json& node, std::string_view list, bool math_glyphs,
                            NativeCollector& native) {
    std::vector<NativeGlyphRun>& out = native.reading_runs;
    out.clear();
    const json* runs = core::json_array_field(node, list);
    if (runs == nullptr)
        return false;
    out.reserve(runs->size());
    const std::size_t held = native.glyph_runs.held_parts();
    if (append_native_text_parts(*runs, 0, 0, out, 0, math_glyphs, native))
        return true;
    out.clear();
    native.glyph_runs.drop_parts_after(held);
    return false;
}

// The clip of a group as the module applies it, or nothing when the module cannot read it.
std::optional<NativeClip> native_clip(std::string_view d, std::string_view rule,
                                      const AffineTransform& frame) {
    if (!finite_matrix(frame))
        return std::nullopt;
    auto path = native_path(d);
    if (!path)
        return std::nullopt;
    NativeClip clip;
    clip.frame = native_matrix(frame);
    clip.even_odd = rule == "evenodd";
    clip.path = std::move(*path);
    return clip;
}

// The fill and stroke of a shape as the module draws them (the path left empty), or nothing when the markup
// must carry them: a paint other than a colour (gradients, hatches, images), a colour text the module does
// not read, a stroke number that is not finite or a dash pattern that the reader would not apply as it
// stands.
// An image paint of a PNG filling `area`, as the module draws it; null when the markup must carry it.
std::shared_ptr<const NativePicture> native_fill_picture(const json& paint, const PaintArea& area,
                                                         NativeCollector& native) {
    const std::string_view kind = json_text_field_or(paint, "kind", "");
    if (!(kind == "imagePaint" || kind == "image_fill" || kind == "image_paint") ||
        json_text_field_or(paint, "mime", "image/png") != "image/png" || native.min_path_bytes == SIZE_MAX)
        return nullptr;
    const std::optional<ImageFillPlacement> placed = image_fill_placement(paint, &area);
    auto pixels = [](double v) {
        return v >= 1 && v <= 4294967295.0 && v == std::floor(v) ? static_cast<std::uint32_t>(v) : 0u;
    };
    const std::uint32_t iw = pixels(json_number_field(paint, "width", 0));
    const std::uint32_t ih = pixels(json_number_field(paint, "height", 0));
    const std::string_view given = json_text_field_or(paint, "data", "");
    core::SharedImageRef hold;
    const std::string_view data = core::image_base64_text(given, hold);
    if (!placed || iw == 0 || ih == 0 || data.empty() ||
        !std::isfinite(placed->x + placed->y + placed->width + placed->height + area.x0 + area.y0))
        return nullptr;
    std::shared_ptr<const NativeImage> image = native_image(native, given, iw, ih);
    if (!image)
        return nullptr;
    auto picture = std::make_shared<NativePicture>();
    picture->image = std::move(image);
    picture->x = area.x0 + placed->x;
    picture->y = area.y0 + placed->y;
    picture->width = placed->width;
    picture->height = placed->height;
    picture->clipped = true;
    picture->clip_x = area.x0;
    picture->clip_y = area.y0;
    picture->clip_width = placed->tile_width;
    picture->clip_height = placed->tile_height;
    return picture;
}

// With `native` and the `area` the fill covers, an image paint of a PNG is the module's too.
std::optional<NativeShape> native_paint(const json& fill, const SvgStroke& stroke, std::string_view fill_rule,
                                        const PaintArea* area = nullptr, NativeCollector* native = nullptr) {
    NativeShape shape;
    if (fill.is_string()) {
        auto color = native_color(svg_color_attribute(fill.get_ref<const std::string&>()));
        if (!color)
            return std::nullopt;
        shape.fill = *color;
    } else if (!fill.is_null()) {
        std::shared_ptr<const NativePicture> picture =
            fill.is_object() && area && native ? native_fill_picture(fill, *area, *native) : nullptr;
        if (!picture)
            return std::nullopt;
        shape.fill = NativeColor{0, 0, 0, 1};
        shape.fill_picture = std::move(picture);
    } else {
        shape.fill.a = 0;
    }
    auto stroke_color = native_color(core::normalize_color_text(stroke.color));
    if (!stroke_color || !(stroke.width >= 0) || !std::isfinite(stroke.width) ||
        !std::isfinite(stroke.opacity) || !(stroke.miter_limit >= 1) || !std::isfinite(stroke.miter_limit))
        return std::nullopt;
    if (stroke.cap == "butt" || stroke.cap == "round" || stroke.cap == "square")
        shape.cap = stroke.cap == "butt" ? 0 : stroke.cap == "round" ? 1 : 2;
    else
        return std::nullopt;
    if (stroke.join == "miter" || stroke.join == "round" || stroke.join == "bevel")
        shape.join = stroke.join == "miter" ? 0 : stroke.join == "round" ? 1 : 2;
    else
        return std::nullopt;
    if (!stroke.dash.empty()) {
        // Lengths that are all finite, none negative and not all zero dash the stroke alike in cairo and the
        // reader; the others are the reader's to interpret.
        double sum = 0;
        for (double v : stroke.dash) {
            if (!(v >= 0) || !std::isfinite(v))
                return std::nullopt;
            sum += v;
        }
        if (!(sum > 0) || !std::isfinite(sum) || !std::isfinite(stroke.dash_offset))
            return std::nullopt;
        shape.dash = stroke.dash;
        shape.dash_offset = stroke.dash_offset;
    }
    shape.stroke = *stroke_color;
    shape.stroke.a *= std::clamp(stroke.opacity, 0.0, 1.0);
    shape.stroke_width = stroke.width;
    shape.miter_limit = stroke.miter_limit;
    shape.even_odd = fill_rule == "evenodd";
    return shape;
}

// A path node as the module draws it, or nothing when it is written as markup: a compound stroke, endpoint
// heads, or a paint or value that the markup must carry (see native_paint).
std::optional<NativeShape> native_path_shape(const json& node, const Rewrites& rewrites,
                                             const SvgDefinitions& defs, double sx, double sy) {
    if (json_object_field(node, key::kEndpointRecipe) || rewrites.outline_d ||
        json_text_field(node, key::kOutlineD))
        return std::nullopt;
    const json& fill = member_or_null(node, key::kFill);
    SvgStroke stroke = svg_stroke_of(member_or_null(node, key::kStrokeStyle));
    // A packed polyline is handed over as its points; its text is written only where a paint's area or a
    // stroke fitted to the path needs the path read (rare for a long data line).
    const std::optional<core::NodePolyline> line = rewrites.d ? std::nullopt : core::node_polyline(node);
    const bool needs_path = stroke_depends_on_path(stroke) || fill.is_object();
    std::string storage;
    const std::string_view d = line && !needs_path ? std::string_view() : path_data(node, rewrites, storage);
    const std::optional<PaintArea> area = path_area(d, fill, defs, sx, sy);
    fit_stroke_to_path_data(stroke, d);
    std::optional<NativeShape> shape =
        native_paint(fill, stroke, json_text_field_or(node, key::kFillRule, "nonzero"),
                     area ? &*area : nullptr, defs.native);
    if (!shape)
        return std::nullopt;
    auto path = line && !needs_path ? native_polyline(*line) : native_path(d);
    if (!path)
        return std::nullopt;
    shape->path = std::move(*path);
    return shape;
}

// The outline of a "rect" node of width `w` and height `h` with corners of radius `r` (the reader's rule:
// at most half of either side), or of an "ellipse" node filling that box, as the reader builds it; nothing
// when the reader draws nothing (a side that is not positive) or a number is not finite.
std::optional<NativePath> box_outline(double w, double h, double r, bool ellipse) {
    if (!(w > 0 && h > 0) || !std::isfinite(w) || !std::isfinite(h) || !std::isfinite(r))
        return std::nullopt;
    // Four quarter arcs as cubic curves, each handle this fraction of its radius long.
    constexpr double k = 0.5522847498307936;
    double rx = ellipse ? w / 2 : std::min(std::max(r, 0.0), w / 2);
    double ry = ellipse ? h / 2 : std::min(std::max(r, 0.0), h / 2);
    NativePath path;
    auto point = [&](std::uint8_t op, std::initializer_list<double> c) {
        path.ops.push_back(op);
        path.coords.insert(path.coords.end(), c);
    };
    if (rx == 0 || ry == 0) {
        point(kNativeMoveTo, {0, 0});
        point(kNativeLineTo, {w, 0});
        point(kNativeLineTo, {w, h});
        point(kNativeLineTo, {0, h});
        point(kNativeClose, {});
        return path;
    }
    const double kx = k * rx, ky = k * ry;
    point(kNativeMoveTo, {rx, 0});
    if (w - rx > rx)
        point(kNativeLineTo, {w - rx, 0});
    point(kNativeCubicTo, {w - rx + kx, 0, w, ry - ky, w, ry});
    if (h - ry > ry)
        point(kNativeLineTo, {w, h - ry});
    point(kNativeCubicTo, {w, h - ry + ky, w - rx + kx, h, w - rx, h});
    if (w - rx > rx)
        point(kNativeLineTo, {rx, h});
    point(kNativeCubicTo, {rx - kx, h, 0, h - ry + ky, 0, h - ry});
    if (h - ry > ry)
        point(kNativeLineTo, {0, ry});
    point(kNativeCubicTo, {0, ry - ky, rx - kx, 0, rx, 0});
    point(kNativeClose, {});
    return path;
}

// A "rect" or "ellipse" node as the module draws it, or nothing when it is written as markup.
std::optional<NativeShape> native_box_shape(const json& node, bool ellipse, NativeCollector* native) {
    SvgStroke stroke;
    stroke.color = json_text_field_or(node, key::kStroke, "none");
    stroke.width = json_number_field(node, key::kStrokeWidth, 0);
    const PaintArea area = box_area(node);
    std::optional<NativeShape> shape =
        native_paint(member_or_null(node, key::kFill), stroke, "nonzero", &area, native);
    if (!shape)
        return std::nullopt;
    auto path = box_outline(json_number_field(node, key::kWidth, 0), json_number_field(node, key::kHeight, 0),
                            ellipse ? 0 : json_number_field(node, "radius", 0), ellipse);
    if (!path)
        return std::nullopt;
    shape->path = std::move(*path);
    return shape;
}

// The size a path of the module would take as path data, for the collector's threshold.
std::size_t native_path_bytes(const NativePath& path) {
    return path.coords.size() * 8;
}

// Items that the module draws split the document wherever they stand. A stretch of markup between two of
// them costs a run that the reader parses with all the definitions, so past this many such runs only large
// items (as many markers or as much path data as below) still split it.
constexpr std::size_t kMaxDrawnRunsForSmallItems = 256;
constexpr std::size_t kLargeMarkerSet = 64;
constexpr std::size_t kLargePathBytes = 65536;

bool may_split(const NativeCollector& native, bool large) {
    return large || native.drawn_runs < kMaxDrawnRunsForSmallItems;
}

// Ends the current stretch of markup at the end of `out` (the document's content) and puts `item` after it.
void split_off(const std::string& out, NativeCollector& native, NativeItem item) {
    const std::size_t from = native.splits.empty() ? 0 : native.splits.back().offset;
    if (svg_markup_draws(std::string_view(out).substr(from)))
        ++native.drawn_runs;
    item.clips = native.current_clips();
    native.splits.push_back({out.size(), native.current_open_tags()});
    native.items.push_back(std::move(item));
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
        // Unmagnified, the stored path data is the outline; a shape's finer outline is built in the node's
        // own frame, so that its text does not depend on where the node stands. Recipes built only in the
        // target frame (fused and polar outlines) are mapped back.
        if (std::fabs(n.determinant()) > 1e-30 && core::recipe_rebuild_needed(n)) {
            const json& recipe = *json_object_field(node, key::kGeometryRecipe);
            if (auto local = core::recipe_node_outline(recipe, core::recipe_tolerance(n)))
                rewrites.d = core::svg_path_data(*local);
            else
                rewrites.d = core::svg_path_data(
                    core::map_path(core::affine_inverse(n), core::recipe_to_path(node, n, defs.recipes)));
        }
    }
    const json* outline = json_field(node, key::kOutlineD);
    const json* stroke_style = json_object_field(node, key::kStrokeStyle);
    if ((outline == nullptr || outline->is_null()) && stroke_style) {
        const std::string* compound = json_text_field(*stroke_style, "compound");
        if (compound && (*compound == "double" || *compound == "triple")) {
            std::string storage;
            auto parsed = core::parse_svg_path_data(path_data(node, rewrites, storage));
            if (!parsed)
                return node_render_error("无效路径");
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

// Read in one pass over the node's members rather than a search for each of the seven: every node of a
// drawing is framed, and a sheet of labels has thousands. A member of another type gives the default, as the
// field readers give it.
NodeFrame frame_of(const json& node) {
    NodeFrame frame;
    if (!node.is_object())
        return frame;
    auto number = [](const json& value, double& out) {
        switch (value.type()) {
        case json::value_t::number_float:
            out = *value.get_ptr<const json::number_float_t*>();
            break;
        case json::value_t::number_integer:
            out = static_cast<double>(*value.get_ptr<const json::number_integer_t*>());
            break;
        case json::value_t::number_unsigned:
            out = static_cast<double>(*value.get_ptr<const json::number_unsigned_t*>());
            break;
        default:
            break;
        }
    };
    // Compared by bytes of a length the switch has settled.
    auto is = [](std::string_view member, std::string_view name) {
        return std::memcmp(member.data(), name.data(), name.size()) == 0;
    };
    // The names told apart by their length first: most members of a node are none of the seven.
    for (const auto& [name, value] : node.get_ref<const json::object_t&>()) {
        const std::string_view member = name;
        switch (member.size()) {
        case key::kId.size():
            if (is(member, key::kId) && value.is_string())
                frame.id = value.get_ref<const std::string&>();
            break;
        case key::kX.size():
            if (is(member, key::kX))
                number(value, frame.x);
            else if (is(member, key::kY))
                number(value, frame.y);
            break;
        case key::kWidth.size():
            if (is(member, key::kWidth))
                number(value, frame.width);
            break;
        case key::kHeight.size():
            if (is(member, key::kHeight))
                number(value, frame.height);
            break;
        case key::kRotation.size():
            if (is(member, key::kRotation))
                number(value, frame.rotation);
            break;
        case key::kOpacity.size():
            if (is(member, key::kOpacity))
                number(value, frame.opacity);
            break;
        default:
            break;
        }
    }
    return frame;
}

// The placement transform of a node framed so (core::node_local_transform of its members).
AffineTransform local_transform_of(const NodeFrame& frame) {
    return core::node_local_transform(frame.x, frame.y, frame.width, frame.height, frame.rotation);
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
// A full opacity and a transform that moves nothing are left out. An unturned node is moved by its position
// as it is (not through its centre and back, which would add rounding that depends on the position); a
// turned one turns about its centre.
void open_node_group(std::string& out, const NodeFrame& frame) {
    double w = frame.width, h = frame.height;
    out += "<g data-id=\"";
    core::append_escaped_xml_text(out, frame.id);
    out += '"';
    if (frame.opacity != 1) {
        out += " opacity=\"";
        put_svg_number(out, frame.opacity);
        out += '"';
    }
    // A centre past the range of numbers keeps the turned form, whose numbers then have no SVG form.
    if (frame.rotation != 0 || !std::isfinite(frame.x + w / 2) || !std::isfinite(frame.y + h / 2)) {
        out += " transform=\"translate(";
        put_svg_pair(out, frame.x + w / 2, frame.y + h / 2);
        out += ") rotate(";
        put_svg_number(out, frame.rotation);
        out += ") translate(";
        put_svg_pair(out, -w / 2, -h / 2);
        out += ")\"";
    } else if (frame.x != 0 || frame.y != 0) {
        out += " transform=\"translate(";
        put_svg_pair(out, frame.x, frame.y);
        out += ")\"";
    }
    out += '>';
}

// A typed shape path, as its JSON form would be written: the same rewrites of the recipe geometry and of
// a compound stroke, the same markup.
core::Status append_shape(std::string& out, const core::SceneItem& node, const core::ShapePath& shape,
                          SvgDefinitions& defs, const AffineTransform& parent) {
    AffineTransform m = parent * core::node_local_transform(node);
    auto scale = [](const core::JsonNumber& size, const core::OptionalNumber& intrinsic,
                    double size_default) {
        double in = intrinsic ? (*intrinsic).or_else(0) : 0;
        return in > 0 ? size.or_else(size_default) / in : 1;
    };
    std::optional<core::VectorPath> local;
    if (shape.recipe) {
        AffineTransform n = m * AffineTransform::scale(scale(shape.width, shape.intrinsic_width, 1),
                                                       scale(shape.height, shape.intrinsic_height, 1));
        // Unmagnified, the stored path data is the outline; magnified, a finer one is built in the node's
        // own frame, so that its text does not depend on where the node stands.
        if (std::fabs(n.determinant()) > 1e-30 && core::recipe_rebuild_needed(n))
            local = core::recipe_node_outline(*shape.recipe, core::recipe_tolerance(n));
    }
    const bool compound = shape.stroke->compound == "double" || shape.stroke->compound == "triple";
    if (NativeCollector* native = defs.native; native && native->active() && !compound) {
        const NodeFrame frame = frame_of(shape);
        const AffineTransform frame_m =
            m * AffineTransform::scale(scale(shape.width, shape.intrinsic_width, 0),
                                       scale(shape.height, shape.intrinsic_height, 0));
        if (frame_m.a * frame_m.d - frame_m.b * frame_m.c != 0 && finite_matrix(frame_m) &&
            std::isfinite(frame.opacity)) {
            std::optional<PaintArea> area;
            if (!shape.fill->is_string() && !shape.fill->is_null())
                area = path_area(local ? std::string_view(core::svg_path_data(*local))
                                       : std::string_view(shape.d),
                                 *shape.fill, defs, scale(shape.width, shape.intrinsic_width, 0),
                                 scale(shape.height, shape.intrinsic_height, 0));
            // The outline from the recipe that wrote the path data (at the same tolerance), rather than
            // from that text parsed again; made when first needed.
            std::optional<core::VectorPath> recipe_outline;
            auto exact = [&]() -> const core::VectorPath* {
                if (local)
                    return &*local;
                if (!shape.recipe)
                    return nullptr;
                if (!recipe_outline)
                    recipe_outline = core::recipe_node_outline(*shape.recipe, core::kRecipeTolerance);
                return &*recipe_outline;
            };
            SvgStroke stroke = svg_stroke_of(*shape.stroke);
            if (stroke_depends_on_path(stroke)) {
                if (const core::VectorPath* path = exact())
                    fit_stroke_to_path(stroke, *path);
                else
                    fit_stroke_to_path_data(stroke, shape.d);
            }
            std::optional<NativeShape> drawn =
                native_paint(*shape.fill, stroke, shape.fill_rule, area ? &*area : nullptr, native);
            std::optional<NativePath> outline;
            if (drawn) {
                const core::VectorPath* path = exact();
                outline = path ? native_path(*path) : native_path(std::string_view(shape.d));
            }
            if (outline && native_path_bytes(*outline) >= native->min_path_bytes &&
                may_split(*native, native_path_bytes(*outline) >= kLargePathBytes)) {
                drawn->path = std::move(*outline);
                NativeItem item;
                item.frame = native_matrix(frame_m);
                item.is_path = true;
                item.set_shape(std::move(*drawn));
                item.opacity = std::clamp(frame.opacity, 0.0, 1.0);
                split_off(out, *native, std::move(item));
                return core::ok_status();
            }
        }
    }
    std::optional<std::string> d;
    if (local)
        d = core::svg_path_data(*local);
    PathMarkup path;
    path.d = d ? std::string_view(*d) : std::string_view(shape.d);
    std::optional<std::string> outline;
    if (compound) {
        auto parsed = core::parse_svg_path_data(path.d);
        if (!parsed)
            return node_render_error("无效路径");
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
    ShapePartsMarkup& kept = defs.shape_parts;
    std::string fill;
    if (shape.fill->is_string()) {
        if (kept.fill != shape.fill) {
            kept.fill_paint = svg_paint_attributes("fill", write_svg_paint(*shape.fill, defs, nullptr), '"');
            kept.fill = shape.fill;
        }
    } else {
        std::optional<PaintArea> area = path_area(path.d, *shape.fill, defs, path.sx, path.sy);
        fill = svg_paint_attributes("fill", write_svg_paint(*shape.fill, defs, area ? &*area : nullptr), '"');
    }
    SvgStroke stroke = svg_stroke_of(*shape.stroke);
    // A stroke drawn as it is fitted to its path is written for this path alone.
    const bool fitted = !path.outline && stroke_depends_on_path(stroke);
    if (fitted)
        fit_stroke_to_path_data(stroke, path.d);
    if (!path.outline) {
        if (kept.stroke != shape.stroke || fitted) {
            const std::size_t unwritten = non_finite_svg_numbers();
            kept.stroke_attributes.clear();
            append_svg_stroke_attributes(kept.stroke_attributes, stroke);
            // A stroke with a number that has no SVG form is written again each time, and counted each time.
            kept.stroke = non_finite_svg_numbers() == unwritten ? shape.stroke : nullptr;
        }
        path.stroke_attributes = &kept.stroke_attributes;
    }
    append_path_markup(out, path, shape.fill->is_string() ? kept.fill_paint : fill, stroke);
    out += "</g>";
    return core::ok_status();
}

void carry_lone_child_opacity(std::string& out, std::size_t start);

// The markup of a bar of the look `look` (a "bars" node, or a polar error bar's cap) around its path data,
// when it is the same for every bar: a colour fill and a stroke that does not follow the path (all a plot's
// bars have), no outline or clip of its own, and a recipe only where it is not rebuilt in the frame
// `frame` that the node is drawn in.
struct SharedBarMarkup {
    std::string open;
    std::string fill;
    std::string stroke_attributes;
    SvgStroke stroke;
    PathMarkup path; // its stroke attributes set where it is used
    // The bar's whole markup before and after its path data, its opacity carried as a lone path node's is.
    std::string before, after;
};

std::optional<SharedBarMarkup> shared_bar_markup(const json& look, SvgDefinitions& defs,
                                                 const AffineTransform& parent) {
    const json& paint = member_or_null(look, key::kFill);
    const json& style = member_or_null(look, key::kStrokeStyle);
    const std::string* compound = json_text_field(style, "compound");
    SharedBarMarkup m;
    m.stroke = svg_stroke_of(style);
    if (defs.native || !paint.is_string() || stroke_depends_on_path(m.stroke) ||
        (compound && (*compound == "double" || *compound == "triple")) ||
        json_field(look, key::kEndpointRecipe) || json_field(look, key::kOutlineD) ||
        json_field(look, key::kClipPath))
        return std::nullopt;
    m.path.sx = content_scale(look, key::kWidth, key::kIntrinsicWidth, 0);
    m.path.sy = content_scale(look, key::kHeight, key::kIntrinsicHeight, 0);
    if (json_field(look, key::kGeometryRecipe)) {
        // Unmagnified, a recipe leaves the stored path data as it is (rewrite_geometry).
        const AffineTransform n =
            parent * core::node_local_transform(look) *
            AffineTransform::scale(content_scale(look, key::kWidth, key::kIntrinsicWidth, 1),
                                   content_scale(look, key::kHeight, key::kIntrinsicHeight, 1));
        if (!(std::fabs(n.determinant()) <= 1e-30 || !core::recipe_rebuild_needed(n)))
            return std::nullopt;
    }
    open_node_group(m.open, frame_of(look));
    m.fill = svg_paint_attributes("fill", write_svg_paint(paint, defs, nullptr), '"');
    append_svg_stroke_attributes(m.stroke_attributes, m.stroke);
    m.path.fill_rule = json_text_field_or(look, key::kFillRule, "nonzero");
    std::string around;
    m.path.stroke_attributes = &m.stroke_attributes;
    append_path_markup(around, m.path, m.fill, m.stroke);
    constexpr std::string_view kData = "<path d=\"";
    std::string sample = m.open + around + "</g>";
    carry_lone_child_opacity(sample, 0);
    const std::size_t split = sample.find(kData) + kData.size();
    m.before = sample.substr(0, split);
    m.after = sample.substr(split);
    return m;
}

// The path nodes that a "bars" node stands for, each written as it would be. In plain markup, the bars of
// one look write the same attributes for every bar: they are made once, and only each bar's path data is
// written (and each cap's, where caps are nodes of their own).
core::Status append_bars(std::string& out, const json& node, const core::NodeBars& bars, SvgDefinitions& defs,
                         const AffineTransform& parent) {
    std::optional<SharedBarMarkup> bar = shared_bar_markup(node, defs, parent);
    std::optional<SharedBarMarkup> cap;
    if (bar && bars.cap_nodes())
        cap = shared_bar_markup(*bars.cap_nodes(), defs, parent);
    if (!bar || (bars.cap_nodes() && !cap)) {
        for (std::size_t i = 0; i < bars.nodes(); ++i)
            QV_TRY(append_node(out, core::bar_path_node(node, bars, i), defs, parent));
        return core::ok_status();
    }
    // A finite coordinate's rounded form is the one that append_svg_path_data makes of its display form.
    core::BarPathWriter writer(util::append_coordinate);
    std::string d;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        bool finite = true;
        for (std::size_t k = 0; k < bars.points(); ++k)
            finite = finite && std::isfinite(bars.x(i, k)) && std::isfinite(bars.y(i, k));
        if (finite) {
            out += bar->before;
            writer.append(out, bars, i);
            out += bar->after;
            for (std::size_t c = 0; cap && c < bars.caps(); ++c) {
                out += cap->before;
                writer.append_cap(out, bars, i, c);
                out += cap->after;
            }
            // Tens of thousands of bars go to the file as they are written rather than held whole.
            QV_TRY(spill_svg_content(out, defs));
            continue;
        }
        if (cap) {
            for (std::size_t k = 0; k < bars.nodes_per_bar(); ++k)
                QV_TRY(append_node(out, core::bar_path_node(node, bars, i * bars.nodes_per_bar() + k), defs,
                                   parent));
            continue;
        }
        d.clear();
        core::append_bar_path_data(d, bars, i);
        bar->path.d = d;
        bar->path.stroke_attributes = &bar->stroke_attributes;
        const std::size_t start = out.size();
        out += bar->open;
        append_path_markup(out, bar->path, bar->fill, bar->stroke);
        out += "</g>";
        carry_lone_child_opacity(out, start);
    }
    return core::ok_status();
}

// Opens a node's group and tells the module's collector, when there is one, of its tag and its opacity.
void open_collected_group(std::string& out, const NodeFrame& frame, NativeCollector* native) {
    const std::size_t start = out.size();
    open_node_group(out, frame);
    if (native) {
        native->open_tag(out.substr(start));
        if (frame.opacity != 1)
            ++native->translucent;
    }
}

void close_collected_group(std::string& out, const NodeFrame& frame, NativeCollector* native) {
    out += "</g>";
    if (native) {
        native->close_tags(1);
        if (frame.opacity != 1)
            --native->translucent;
    }
}

// Markup scanning for carry_lone_child_opacity: the node's markup is this writer's own, so tags are
// well formed, attribute values quoted, and text escaped.

// The index of the '>' that ends the tag opening at `at`, skipping quoted attribute values; npos if none.
std::size_t tag_end(std::string_view s, std::size_t at) {
    char quote = 0;
    for (std::size_t i = at + 1; i < s.size(); ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

// The end (one past) of the element that opens at `at`, or npos when the markup is not a plain element.
std::size_t element_end(std::string_view s, std::size_t at) {
    int depth = 0;
    std::size_t i = at;
    while (i < s.size()) {
        if (s[i] != '<') {
            if (depth == 0)
                return std::string_view::npos; // text beside the element
            ++i;
            continue;
        }
        if (i + 1 < s.size() && (s[i + 1] == '!' || s[i + 1] == '?'))
            return std::string_view::npos;
        const std::size_t end = tag_end(s, i);
        if (end == std::string_view::npos)
            return end;
        if (s[i + 1] == '/')
            --depth;
        else if (s[end - 1] != '/')
            ++depth;
        i = end + 1;
        if (depth == 0)
            return i;
    }
    return std::string_view::npos;
}

std::string_view tag_name(std::string_view tag) {
    std::size_t n = 1;
    while (n < tag.size() && tag[n] != ' ' && tag[n] != '>' && tag[n] != '/')
        ++n;
    return tag.substr(1, n - 1);
}

// The attributes of an opening tag, as (name, value without quotes, offset of the space before the name,
// offset one past the closing quote).
struct TagAttribute {
    std::string_view name, value;
    std::size_t from, to;
};
std::vector<TagAttribute> tag_attributes(std::string_view tag) {
    std::vector<TagAttribute> out;
    std::size_t i = 1 + tag_name(tag).size();
    while (i < tag.size()) {
        if (tag[i] != ' ') {
            ++i;
            continue;
        }
        const std::size_t eq = tag.find('=', i);
        if (eq == std::string_view::npos || eq + 1 >= tag.size())
            break;
        const char quote = tag[eq + 1];
        const std::size_t close = tag.find(quote, eq + 2);
        if (close == std::string_view::npos)
            break;
        out.push_back({tag.substr(i + 1, eq - i - 1), tag.substr(eq + 2, close - eq - 2), i, close + 1});
        i = close + 1;
    }
    return out;
}

// A node's group that holds one element carries its opacity on that element instead (through plain moving
// and scaling groups around it): the picture is the same, since one element's opacity is its own group's,
// and some importers (LibreOffice) apply a group's opacity to its children as well as to the group. A group
// that holds several elements, or a clip, mask or filter on the way, keeps the opacity where it is.
void carry_lone_child_opacity(std::string& out, std::size_t start) {
    const std::string_view s = std::string_view(out).substr(start);
    constexpr std::string_view kOpen = "<g data-id=\"", kClose = "</g>";
    if (!s.starts_with(kOpen) || !s.ends_with(kClose))
        return;
    const std::size_t open_end = tag_end(s, 0);
    if (open_end == std::string_view::npos)
        return;
    const std::vector<TagAttribute> group = tag_attributes(s.substr(0, open_end + 1));
    const TagAttribute* opacity = nullptr;
    for (const TagAttribute& a : group) {
        if (a.name == "opacity")
            opacity = &a;
        else if (a.name != "data-id" && a.name != "transform")
            return;
    }
    if (!opacity)
        return;
    // Down through groups that only move or scale their one element.
    std::size_t from = open_end + 1, to = s.size() - kClose.size();
    for (;;) {
        if (from >= to || s[from] != '<' || element_end(s, from) != to)
            return;
        const std::size_t end = tag_end(s, from);
        const std::string_view tag = s.substr(from, end - from + 1);
        const std::string_view name = tag_name(tag);
        if (name != "g")
            break;
        for (const TagAttribute& a : tag_attributes(tag))
            if (a.name != "transform")
                return;
        if (tag.ends_with("/>"))
            return;
        from = end + 1;
        to -= kClose.size();
    }
    const std::size_t leaf_end = tag_end(s, from);
    const std::string_view leaf = s.substr(from, leaf_end - from + 1);
    static constexpr std::string_view kLeaves[] = {"path", "rect",     "ellipse", "circle", "line",
                                                   "text", "polyline", "polygon", "image",  "use"};
    if (std::find(std::begin(kLeaves), std::end(kLeaves), tag_name(leaf)) == std::end(kLeaves))
        return;
    std::string carried;
    std::size_t replace_from = leaf.ends_with("/>") ? leaf.size() - 2 : leaf.size() - 1,
                replace_to = replace_from;
    carried = " opacity=\"";
    carried += opacity->value;
    carried += '"';
    for (const TagAttribute& a : tag_attributes(leaf))
        if (a.name == "opacity") {
            // Both opacities in one.
            const double own = std::strtod(std::string(a.value).c_str(), nullptr);
            const double outer = std::strtod(std::string(opacity->value).c_str(), nullptr);
            carried = " opacity=\"";
            put_svg_number(carried, own * outer);
            carried += '"';
            replace_from = a.from;
            replace_to = a.to;
        }
    const std::size_t group_from = start + opacity->from, group_to = start + opacity->to;
    out.replace(start + from + replace_from, replace_to - replace_from, carried);
    out.erase(group_from, group_to - group_from);
}

core::Status append_node_markup(std::string& out, const json& node, SvgDefinitions& defs,
                                const AffineTransform& parent);

core::Status append_node(std::string& out, const json& node, SvgDefinitions& defs,
                         const AffineTransform& parent) {
    const std::size_t start = out.size(), spills = defs.spills;
    const std::size_t splits = defs.native ? defs.native->splits.size() : 0;
    QV_TRY(append_node_markup(out, node, defs, parent));
    // Markup split off for the module is not rewritten (its offsets must stay), nor markup whose opening
    // part is already in the file (a long text inside it spilled the content): the group keeps its opacity.
    if ((!defs.native || defs.native->splits.size() == splits) && defs.spills == spills)
        carry_lone_child_opacity(out, start);
    return core::ok_status();
}

core::Status append_node_markup(std::string& out, const json& node, SvgDefinitions& defs,
                                const AffineTransform& parent) {
    std::string_view kind = json_text_field_or(node, key::kKind, "");
    if (kind == core::node_key::kBarsKind)
        if (const std::optional<core::NodeBars> bars = core::node_bars(node))
            return append_bars(out, node, *bars, defs, parent);
    // A PNG with a pixel window: the window is cut out and the node written as if it held only that part.
    if (const json* crop = json_object_field(node, "crop");
        crop != nullptr && kind == "image" && json_text_field_or(node, "mime", "") == "image/png") {
        core::PixelRect window{json_number_field(*crop, "x", 0), json_number_field(*crop, "y", 0),
                               json_number_field(*crop, "width", 0), json_number_field(*crop, "height", 0)};
        QV_TRY_ASSIGN(json asset,
                      core::crop_image_data(defs.image_texts.of(node), window, "", core::Loc{0, 0, 0}));
        json copy = node;
        copy["crop"] = nullptr;
        copy["data"] = std::move(asset["data"]);
        copy["intrinsicWidth"] = std::move(asset["width"]);
        copy["intrinsicHeight"] = std::move(asset["height"]);
        return append_node(out, copy, defs, parent);
    }
    const NodeFrame frame = frame_of(node);
    if (kind == "formula") {
        // Drawn by the module like text: its glyphs, outlines and rules in the node's frame.
        const AffineTransform m = parent * local_transform_of(frame);
        const double opacity = frame.opacity;
        if (NativeCollector* native = defs.native; native && native->active() &&
                                                   native->min_path_bytes != SIZE_MAX && finite_matrix(m) &&
                                                   std::isfinite(opacity) && may_split(*native, false)) {
            if (read_native_glyph_runs(node, "items", on_page(defs), *native)) {
                // A formula that draws nothing (an empty one, only spaces) leaves nothing to read either.
                if (native->reading_runs.empty())
                    return core::ok_status();
                NativeItem item;
                item.frame = native_matrix(m);
                item.opacity = std::clamp(opacity, 0.0, 1.0);
                item.glyphs = native->glyph_runs.keep(native->reading_runs);
                split_off(out, *native, std::move(item));
                return core::ok_status();
            }
        }
        // The wrapper places the formula: its own group stands at the origin.
        json copy = node;
        copy["x"] = 0;
        copy["y"] = 0;
        open_node_group(out, frame);
        QV_TRY(append_svg_formula(out, copy, defs));
        out += "</g>";
        return core::ok_status();
    }
    AffineTransform m = parent * local_transform_of(frame);
    QV_TRY_ASSIGN(Rewrites rewrites, rewrite_geometry(node, kind, defs, m));
    if (kind != "text" && kind != "rect" && kind != "ellipse" && kind != "path" && kind != "image" &&
        kind != "group" && kind != "points")
        return node_render_error("未知 Scene 对象：" + std::string(kind));
    NativeCollector* native = defs.native;
    if ((kind == "points" || kind == "path" || kind == "rect" || kind == "ellipse") && native &&
        native->active() && finite_matrix(m) && std::isfinite(frame.opacity)) {
        std::optional<NativeItem> item;
        if (kind == "points") {
            if (auto set = native_marker_set(node, native->min_markers);
                set && may_split(*native, set->markers.size() >= kLargeMarkerSet)) {
                item.emplace();
                item->frame = native_matrix(m);
                item->set_markers(std::move(*set));
            }
        } else if (kind == "rect" || kind == "ellipse") {
            if (auto shape = native_box_shape(node, kind == "ellipse", native);
                shape && native_path_bytes(shape->path) >= native->min_path_bytes &&
                may_split(*native, false)) {
                item.emplace();
                item->frame = native_matrix(m);
                item->is_path = true;
                item->set_shape(std::move(*shape));
            }
        } else if (const std::size_t bytes = path_data_bytes(node, rewrites);
                   bytes >= native->min_path_bytes && may_split(*native, bytes >= kLargePathBytes)) {
            // The path stands in a group scaled by its content scale; a scale of 0 draws nothing.
            double sx = content_scale(node, key::kWidth, key::kIntrinsicWidth, 0);
            double sy = content_scale(node, key::kHeight, key::kIntrinsicHeight, 0);
            AffineTransform frame_m = m * AffineTransform::scale(sx, sy);
            if (sx != 0 && sy != 0 && finite_matrix(frame_m))
                if (auto shape = native_path_shape(node, rewrites, defs, sx, sy)) {
                    item.emplace();
                    item->frame = native_matrix(frame_m);
                    item->is_path = true;
                    item->set_shape(std::move(*shape));
                }
        }
        if (item) {
            item->opacity = std::clamp(frame.opacity, 0.0, 1.0);
            split_off(out, *native, std::move(*item));
            return core::ok_status();
        }
    }
    // A raster image is always the module's, however many runs the document has: the reader would decode
    // it again in every run, and a PDF would hold a copy for every placement.
    if (kind == "image" && native && native->active() && native->min_path_bytes != SIZE_MAX &&
        finite_matrix(m) && std::isfinite(frame.opacity)) {
        if (std::shared_ptr<const NativePicture> picture = native_picture(node, *native)) {
            NativeItem item;
            item.frame = native_matrix(m);
            item.opacity = std::clamp(frame.opacity, 0.0, 1.0);
            item.picture = std::move(picture);
            split_off(out, *native, std::move(item));
            return core::ok_status();
        }
    }
    // Text, whose every glyph the reader would hand to its text layout (which keeps a cache of fonts that a
    // figure of many font settings thrashes), is shaped and drawn by the module from the document's faces.
    if (kind == "text" && native && native->active() && native->min_path_bytes != SIZE_MAX &&
        finite_matrix(m) && std::isfinite(frame.opacity) && may_split(*native, false)) {
        if (read_native_glyph_runs(node, "runs", on_page(defs), *native)) {
            NativeItem item;
            item.frame = native_matrix(m);
            item.opacity = std::clamp(frame.opacity, 0.0, 1.0);
            item.glyphs = native->glyph_runs.keep(native->reading_runs);
            split_off(out, *native, std::move(item));
            return core::ok_status();
        }
    }
    open_collected_group(out, frame, native);
    auto close_group = [&] { close_collected_group(out, frame, native); };
    if (kind == "text") {
        if (const json* runs = json_field(node, "runs"); runs != nullptr && runs->is_array())
            for (const json& item : *runs) {
                QV_TRY(append_svg_text_item(out, item, defs));
                QV_TRY(spill_svg_content(out, defs));
            }
    } else if (kind == "rect") {
        rect_content(out, node, defs);
    } else if (kind == "ellipse") {
        ellipse_content(out, node, defs);
    } else if (kind == "path") {
        QV_TRY(path_content(out, node, rewrites, defs, m));
    } else if (kind == "image") {
        append_image(out, node, defs, m);
    } else if (kind == "group") {
        QV_TRY(group_content(out, node, rewrites, defs, m));
    } else {
        QV_TRY(append_points_content(out, node, defs));
    }
    close_group();
    return core::ok_status();
}

} // namespace

bool split_off_background(const std::string& out, const nlohmann::json& paint, double width, double height,
                          NativeCollector& native) {
    if (!native.active() || !paint.is_string())
        return false;
    std::optional<NativeShape> shape = native_paint(paint, SvgStroke{}, "nonzero");
    std::optional<NativePath> page = shape ? box_outline(width, height, 0, false) : std::nullopt;
    if (!page || native_path_bytes(*page) < native.min_path_bytes || !may_split(native, false))
        return false;
    shape->path = std::move(*page);
    NativeItem item;
    item.is_path = true;
    item.set_shape(std::move(*shape));
    split_off(out, native, std::move(item));
    return true;
}

bool svg_markup_draws(std::string_view stretch) {
    std::size_t at = 0;
    while (at < stretch.size()) {
        const std::string_view rest = stretch.substr(at);
        if (rest.starts_with("</g>")) {
            at += 4;
            continue;
        }
        if (!(rest.starts_with("<g ") || rest.starts_with("<g>")))
            return true;
        // An opening tag: its end is the first '>' outside a quoted attribute value.
        char quote = 0;
        std::size_t k = 2;
        for (; k < rest.size(); ++k) {
            const char c = rest[k];
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (k == rest.size())
            return true; // not a whole tag: leave it to the reader
        at += k + 1;
    }
    return false;
}

core::Status spill_svg_content(std::string& out, SvgDefinitions& defs) {
    const SvgSpill& spill = defs.spill;
    if (!spill.write || &out != spill.content || out.size() < spill.threshold)
        return core::ok_status();
    if (spill.before)
        QV_TRY(spill.before(defs));
    QV_TRY(spill.write(out));
    out.clear();
    ++defs.spills;
    return core::ok_status();
}

bool append_nested_svg(std::string& out, std::string_view data, double x, double y, double width,
                       double height, DrawingRoad& road, const AffineTransform* frame,
                       const core::SvgFontFaces* faces) {
    std::optional<std::string> bytes = util::base64_decode(data);
    if (!bytes)
        return false;
    const std::string prefix = "qv-image-" + std::to_string(road.nested_documents++) + "-";
    core::Result<core::SanitizedSvg> nested =
        core::nested_svg_markup(*bytes, prefix, faces && !faces->empty() ? faces : nullptr);
    if (!nested.ok())
        return false;
    // The reader misplaces anchored text under a scale that differs between the axes: a document with text
    // is drawn inline only where its units reach the page turned and scaled alike in both directions.
    if (nested.value().text.find("<text") != std::string::npos) {
        if (!frame)
            return false;
        const AffineTransform t =
            *frame * AffineTransform::translate(x, y) *
            AffineTransform::scale(width / nested.value().width, height / nested.value().height);
        const double u = std::hypot(t.a, t.b), v = std::hypot(t.c, t.d);
        if (!(u > 0 && v > 0 && std::fabs(u - v) <= 1e-9 * std::max(u, v) &&
              std::fabs(t.a * t.c + t.b * t.d) <= 1e-9 * u * v))
            return false;
    }
    out += "<svg x='" + format_svg_number(x) + "' y='" + format_svg_number(y) + "' width='" +
           format_svg_number(width) + "' height='" + format_svg_number(height) + "' viewBox='0 0 " +
           format_svg_number(nested.value().width) + " " + format_svg_number(nested.value().height) +
           "' preserveAspectRatio='none'>";
    out += nested.value().text;
    out += "</svg>";
    return true;
}

std::string format_svg_number(double value) {
    return value == 0 ? "0" : format_number(value);
}

namespace {

// The rounded texts of the last few long numbers of path data: a number written again (each coordinate of a
// rectangle's corners comes twice) is not read and rounded anew.
class RecentRoundings {
public:
    const std::string_view* find(std::string_view written) const {
        for (std::size_t i = 0; i < count_; ++i)
            if (entries_[i].written == written)
                return &entries_[i].rounded_view;
        return nullptr;
    }
    void add(std::string_view written, std::string_view rounded) {
        if (rounded.size() > sizeof(Entry::rounded))
            return;
        Entry& entry = entries_[next_];
        entry.written = written;
        rounded.copy(entry.rounded, rounded.size());
        entry.rounded_view = std::string_view(entry.rounded, rounded.size());
        next_ = (next_ + 1) % kEntries;
        count_ = std::max(count_, next_ == 0 ? kEntries : next_);
    }

private:
    static constexpr std::size_t kEntries = 4;
    struct Entry {
        std::string_view written; // in the path data, which outlives the search
        char rounded[32];
        std::string_view rounded_view;
    };
    Entry entries_[kEntries];
    std::size_t count_ = 0, next_ = 0;
};

} // namespace

void append_svg_path_data(std::string& out, std::string_view d) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Most path data holds no number with more than six decimals: it is escaped whole, in one pass, instead
    // of number by number.
    const bool long_fraction = [&] {
        for (std::size_t point = d.find('.'); point != std::string_view::npos;
             point = d.find('.', point + 1)) {
            std::size_t end = point + 1;
            while (end < d.size() && digit(d[end]))
                ++end;
            if (end - point > 7)
                return true;
        }
        return false;
    }();
    if (!long_fraction) {
        core::append_escaped_xml_text(out, d);
        return;
    }
    out.reserve(out.size() + d.size());
    RecentRoundings recent;
    auto starts_number = [&](std::size_t k) {
        const char c = d[k];
        return digit(c) || c == '.' ||
               ((c == '-' || c == '+') && k + 1 < d.size() && (digit(d[k + 1]) || d[k + 1] == '.'));
    };
    std::size_t i = 0;
    while (i < d.size()) {
        std::size_t run = i;
        while (run < d.size() && !starts_number(run))
            ++run;
        if (run > i) {
            core::append_escaped_xml_text(out, d.substr(i, run - i));
            i = run;
            continue;
        }
        const char c = d[i];
        // A number: sign, digits, point, digits; an exponent keeps it as written.
        std::size_t end = i + ((c == '-' || c == '+') ? 1 : 0);
        while (end < d.size() && digit(d[end]))
            ++end;
        std::size_t fraction = 0;
        if (end < d.size() && d[end] == '.') {
            ++end;
            while (end < d.size() && digit(d[end])) {
                ++end;
                ++fraction;
            }
        }
        const bool exponent = end < d.size() && (d[end] == 'e' || d[end] == 'E');
        const std::string_view token = d.substr(i, end - i);
        double value = 0;
        const char* first = token.data() + (token.front() == '+' ? 1 : 0);
        const std::string_view* again = fraction > 6 && !exponent ? recent.find(token) : nullptr;
        if (again != nullptr ||
            (fraction > 6 && !exponent &&
             std::from_chars(first, token.data() + token.size(), value).ec == std::errc())) {
            // The rounded form may begin with a digit where the written one began with a point (".0000001"
            // after "1.5"): a space keeps the two numbers apart.
            if (!out.empty() && (digit(out.back()) || out.back() == '.'))
                out += ' ';
            if (again != nullptr) {
                out += *again;
            } else {
                const std::size_t start = out.size();
                util::append_coordinate(out, value);
                recent.add(token, std::string_view(out).substr(start));
            }
        } else {
            out += token;
        }
        i = end;
    }
}

void append_number(std::string& out, double value) {
    if (std::isfinite(value)) {
        util::append_coordinate(out, value);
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
    return node_render_error("坐标或尺寸不是有限数，无法写入 SVG");
}

std::string wrap_svg_node_group(const json& node, std::string_view content) {
    std::string out;
    open_node_group(out, frame_of(node));
    out += content;
    out += "</g>";
    return out;
}

namespace {

// A typed shape path with endpoint heads, as its JSON form would be written: a path node whose heads are
// never the module's to draw, its group holding the outlines.
core::Status append_headed_shape(std::string& out, const core::SceneItem& node, const core::ShapePath& shape,
                                 SvgDefinitions& defs, const AffineTransform& parent) {
    const AffineTransform m = parent * core::node_local_transform(node);
    const NodeFrame frame = frame_of(shape);
    open_collected_group(out, frame, defs.native);
    QV_TRY(endpoint_content(out, shape, defs, m));
    close_collected_group(out, frame, defs.native);
    return core::ok_status();
}

} // namespace

core::Status append_svg_node(std::string& out, const core::SceneItem& node, SvgDefinitions& defs,
                             const AffineTransform& parent) {
    const core::ShapePath* shape = node.shape();
    if (!shape)
        return append_node(out, *node.json(), defs, parent);
    const std::size_t start = out.size(), spills = defs.spills;
    const std::size_t splits = defs.native ? defs.native->splits.size() : 0;
    QV_TRY(shape->endpoint_parts ? append_headed_shape(out, node, *shape, defs, parent)
                                 : append_shape(out, node, *shape, defs, parent));
    if ((!defs.native || defs.native->splits.size() == splits) && defs.spills == spills)
        carry_lone_child_opacity(out, start);
    return core::ok_status();
}

core::Result<std::string> write_svg_node(const json& node, SvgDefinitions& defs,
                                         const AffineTransform& parent) {
    std::string out;
    std::size_t non_finite = non_finite_svg_numbers();
    // Markup in a string of its own cannot be split around marker sets.
    if (defs.native)
        ++defs.native->suspended;
    core::Status status = append_node(out, node, defs, parent);
    if (defs.native)
        --defs.native->suspended;
    QV_TRY(std::move(status));
    if (non_finite_svg_numbers() != non_finite)
        return non_finite_svg_error();
    return out;
}

} // namespace quivane::render
