#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/assets/xml_escape.hpp"
#include "core/color/color.hpp"
#include "core/color/svg_color.hpp"
#include "core/model/scene_node.hpp"
#include "core/model/shape_path.hpp"
#include "core/model/shared_image.hpp"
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

// The turn of a hatch's pattern space. The tile draws its lines rising at 45° ("/"), while `angle` is the
// direction of the lines on the page, counter-clockwise from horizontal (0 horizontal, 90 vertical, the
// default 45 the tile's own "/"); SVG turns clockwise on a page whose y runs down.
double hatch_rotation(const json& paint) {
    return 45 - json_number_field(paint, "angle", 45);
}

// The attributes that draw a hatch's lines and dots and its background, each after a space.
struct HatchInk {
    std::string fill;       // dots and lines drawn as bands: fill and fill-opacity
    std::string stroke;     // lines: stroke and stroke-opacity
    std::string background; // the tile's rect: fill and fill-opacity
};

// A point and an axis-aligned box of pattern space.
struct Point2 {
    double x = 0, y = 0;
};
struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Path data of a hatch dot: the disc of radius r about (cx, cy), or, when it spills out of `clip`, only the
// part of it inside `clip`. A dot spills over its own cell when it is wider than the spacing, and nothing
// it paints there changes the picture: any point of a cell is at least as close to that cell's own dot as
// to another, so the cells' dots clipped to their cells cover what the whole dots cover. The drawing
// libraries trace a disc along its whole circumference whatever part of it shows, so a dot millions of
// times larger than the shape it fills would cost them minutes; its part in the box is a box, nothing, or
// the box's edges joined by arcs of the circle.
void append_hatch_dot(std::string& d, double cx, double cy, double r, const Box& clip) {
    auto n = [](double v) { return format_number(v); };
    const bool inside = cx - r >= clip.x0 && cx + r <= clip.x1 && cy - r >= clip.y0 && cy + r <= clip.y1;
    if (inside || !(clip.x1 >= clip.x0 && clip.y1 >= clip.y0)) {
        // A circle as two arcs.
        d += "M" + n(cx - r) + " " + n(cy) + "a" + n(r) + " " + n(r) + " 0 1 0 " + n(2 * r) + " 0a" + n(r) +
             " " + n(r) + " 0 1 0 " + n(-2 * r) + " 0";
        return;
    }
    // The box's corners in the order a reader of y-down coordinates turns through by increasing angle,
    // which is also the direction of SVG's sweep flag 1.
    const std::array<Point2, 4> corners = {Point2{clip.x0, clip.y0}, Point2{clip.x1, clip.y0},
                                           Point2{clip.x1, clip.y1}, Point2{clip.x0, clip.y1}};
    auto in_disc = [&](Point2 p) { return std::hypot(p.x - cx, p.y - cy) <= r; };
    if (std::all_of(corners.begin(), corners.end(), in_disc)) {
        d += "M" + n(clip.x0) + " " + n(clip.y0) + "H" + n(clip.x1) + "V" + n(clip.y1) + "H" + n(clip.x0) +
             "Z";
        return;
    }
    // Each edge's piece inside the disc, in the order of the edges.
    std::vector<std::pair<Point2, Point2>> pieces;
    for (std::size_t k = 0; k < 4; ++k) {
        const Point2 a = corners[k], b = corners[(k + 1) % 4];
        const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        if (!(len > 0)) {
            if (in_disc(a))
                pieces.emplace_back(a, a);
            continue;
        }
        // Along the edge: t from 0 (a) to len (b); the circle meets the edge's line where t = m ± h.
        const double ux = dx / len, uy = dy / len;
        const double m = (cx - a.x) * ux + (cy - a.y) * uy;
        const double off =
            std::fabs((cx - a.x) * uy - (cy - a.y) * ux); // distance of the line from the centre
        if (!(off <= r))
            continue;
        // r² − off² as (r − off)(r + off), which keeps its digits when both are huge and close.
        const double h = std::sqrt((r - off) * (r + off));
        const double t0 = std::max(0.0, m - h), t1 = std::min(len, m + h);
        if (!(t0 <= t1))
            continue;
        pieces.emplace_back(Point2{a.x + t0 * ux, a.y + t0 * uy}, Point2{a.x + t1 * ux, a.y + t1 * uy});
    }
    if (pieces.empty()) {
        // The circle crosses no edge: the disc lies inside the box (handled above) or outside it.
        return;
    }
    const double diagonal = std::hypot(clip.x1 - clip.x0, clip.y1 - clip.y0);
    auto same = [](Point2 p, Point2 q) { return p.x == q.x && p.y == q.y; };
    d += "M" + n(pieces[0].first.x) + " " + n(pieces[0].first.y);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const auto& [from, to] = pieces[k];
        if (!same(from, to))
            d += "L" + n(to.x) + " " + n(to.y);
        const Point2 next = pieces[(k + 1) % pieces.size()].first;
        if (same(to, next))
            continue;
        // The arc inside the box from `to` to `next`. A circle wider than the box's diagonal shows less
        // than half of itself there; a smaller one is measured (its angles are exact enough).
        bool large = false;
        if (!(2 * r > diagonal)) {
            const double ax = to.x - cx, ay = to.y - cy, bx = next.x - cx, by = next.y - cy;
            double turn = std::atan2(ax * by - ay * bx, ax * bx + ay * by);
            if (turn < 0)
                turn += 2 * M_PI;
            large = turn > M_PI;
        }
        d += "A" + n(r) + " " + n(r) + " 0 " + (large ? "1" : "0") + " 1 " + n(next.x) + " " + n(next.y);
    }
    d += "Z";
}

// The hatch of `hatch_definition` in one tile that is the box `tile` of pattern space (at a spacing wider
// than the box): the lines and dots of the grid that cross it, in the tile's own coordinates.
std::optional<std::string> area_hatch_tile(const Box& tile, double s, double lw, double rotation,
                                           std::string_view style, const HatchInk& ink,
                                           const std::string& id) {
    const double ox = tile.x0, oy = tile.y0, tw = tile.x1 - tile.x0, th = tile.y1 - tile.y0;
    if (!(std::isfinite(ox) && std::isfinite(oy) && std::isfinite(tw) && std::isfinite(th) && tw > 0 &&
          th > 0 && std::isfinite(s) && std::isfinite(lw)))
        return std::nullopt;
    auto n = [](double v) { return format_number(v); };
    std::string content;
    if (style == "dots") {
        // Dots about the cell centres (i + ½)·s, (j + ½)·s that reach into the tile; one wider than its cell
        // is cut to it (so only the cells that meet the tile count, however wide the dots), and every dot to
        // the tile.
        const double r = lw / 2;
        const bool wide = r > s / 2;
        const double reach = std::min(r, s / 2);
        content = "<path d='";
        for (double j = std::floor((oy - reach) / s - 0.5); (j + 0.5) * s <= oy + th + reach; ++j)
            for (double i = std::floor((ox - reach) / s - 0.5); (i + 0.5) * s <= ox + tw + reach; ++i) {
                const Box clip{std::max(wide ? i * s - ox : -INFINITY, 0.0),
                               std::max(wide ? j * s - oy : -INFINITY, 0.0),
                               std::min(wide ? (i + 1) * s - ox : INFINITY, tw),
                               std::min(wide ? (j + 1) * s - oy : INFINITY, th)};
                if (clip.x0 <= clip.x1 && clip.y0 <= clip.y1)
                    append_hatch_dot(content, (i + 0.5) * s - ox, (j + 0.5) * s - oy, r, clip);
            }
        content += "'" + ink.fill + "/>";
    } else {
        // The lines x + y = k·s (and x − y = k·s for a cross) of pattern space whose stroke reaches into the
        // tile, where x + y (x − y) runs from `low` to `high`: those that cross it and the nearest one on
        // each side whose stroke reaches it (a line k·s is k·s/√2 from the origin). A farther line's stroke
        // covers no part of the tile that the nearer one's leaves bare, however wide the pen. Each stroke is
        // drawn as the band it covers, cut a unit beyond the tile: a stroke metres wide would take
        // coordinates beyond what the rasteriser holds. The bands turn one way, so that they unite.
        const double pen = lw / std::sqrt(2.0), span = tw + th, r = span + 2;
        std::string d;
        auto bands = [&](double low, double high, double shift, int slope) {
            const double first = std::max(std::ceil((low - pen) / s), std::floor(low / s));
            const double last = std::min(std::floor((high + pen) / s), std::ceil(high / s));
            for (double k = first; k <= last; ++k) {
                // The band shift + b1 ≤ x ± y ≤ shift + b2 in the tile's coordinates, over |y| ≤ r.
                const double c = k * s - shift;
                const double b1 = std::max(c - pen, low - shift - 1),
                             b2 = std::min(c + pen, high - shift + 1);
                if (!(b1 < b2))
                    continue;
                d += "M" + n(b1 + slope * r) + " " + n(-r) + "L" + n(b2 + slope * r) + " " + n(-r) + "L" +
                     n(b2 - slope * r) + " " + n(r) + "L" + n(b1 - slope * r) + " " + n(r) + "Z";
            }
        };
        bands(ox + oy, ox + oy + span, ox + oy, 1); // x + y = b at y = ∓r: x = b ± r
        if (style == "cross")
            bands(ox - oy - th, ox + tw - oy, ox - oy, -1); // x − y = b at y = ∓r: x = b ∓ r
        content = "<path d='" + d + "'" + ink.fill + "/>";
    }
    return "<pattern id='" + id + "' patternUnits='userSpaceOnUse' x='" + n(ox) + "' y='" + n(oy) +
           "' width='" + n(tw) + "' height='" + n(th) + "' patternTransform='rotate(" +
           format_svg_number(rotation) + ")'><rect width='" + n(tw) + "' height='" + n(th) + "'" +
           ink.background + "/>" + content + "</pattern>";
}

// The hatch of `hatch_definition` as one tile over `area`: the same lines, dots and background on the same
// grid of the pattern space, or nothing when the tile would hold too many of them.
std::optional<std::string> whole_hatch_tile(const PaintArea& area, double s, double lw, double rotation,
                                            std::string_view style, const HatchInk& ink,
                                            const std::string& id) {
    // Pattern space is user space turned by −rotation.
    const double radians = -rotation * M_PI / 180, c = std::cos(radians), sn = std::sin(radians);
    double px0 = INFINITY, py0 = INFINITY, px1 = -INFINITY, py1 = -INFINITY;
    for (double x : {area.x0, area.x1})
        for (double y : {area.y0, area.y1}) {
            const double px = c * x - sn * y, py = sn * x + c * y;
            px0 = std::min(px0, px), px1 = std::max(px1, px);
            py0 = std::min(py0, py), py1 = std::max(py1, py);
        }
    // A spacing wider than the area: a tile on the grid would be three cells wide, far larger than the area
    // (and than a drawing surface may be, at a spacing of metres), for the line or dot or two that reach the
    // area. The tile is then the area with a margin of a unit for the smoothing of its edges, and holds
    // those.
    const double margin = 1;
    if (s > std::max(px1 - px0, py1 - py0) + 2 * margin)
        return area_hatch_tile(Box{px0 - margin, py0 - margin, px1 + margin, py1 + margin}, s, lw, rotation,
                               style, ink, id);
    // A margin of one cell, then out to the grid of the small tile.
    const double x0 = std::floor(px0 / s - 1) * s, y0 = std::floor(py0 / s - 1) * s;
    const double nx = std::ceil(px1 / s + 1) - std::floor(px0 / s - 1);
    const double ny = std::ceil(py1 / s + 1) - std::floor(py0 / s - 1);
    if (!(std::isfinite(x0) && std::isfinite(y0) && nx >= 1 && ny >= 1 && nx + ny <= 20000 &&
          (style != "dots" || nx * ny <= 100000)))
        return std::nullopt;
    const double tw = nx * s, th = ny * s;
    auto n = [](double v) { return format_number(v); };
    std::string tile;
    if (style == "dots") {
        // A dot wider than its cell or than the area is drawn only inside both, the area with a margin of
        // its own diagonal around it (in the tile's coordinates).
        const double r = lw / 2, diagonal = std::hypot(px1 - px0, py1 - py0);
        const bool clipped = r > s / 2 || r > diagonal;
        const Box around{px0 - diagonal - x0, py0 - diagonal - y0, px1 + diagonal - x0, py1 + diagonal - y0};
        tile = "<path d='";
        for (double j = 0; j < ny; ++j)
            for (double i = 0; i < nx; ++i) {
                const double cx = (i + 0.5) * s, cy = (j + 0.5) * s;
                const Box clip = clipped
                                     ? Box{std::max(i * s, around.x0), std::max(j * s, around.y0),
                                           std::min((i + 1) * s, around.x1), std::min((j + 1) * s, around.y1)}
                                     : Box{-INFINITY, -INFINITY, INFINITY, INFINITY};
                if (clipped && !(clip.x0 <= clip.x1 && clip.y0 <= clip.y1))
                    continue; // a cell outside the area and its margin
                append_hatch_dot(tile, cx, cy, r, clip);
            }
        tile += "'" + ink.fill + "/>";
    } else {
        // In tile coordinates the lines are x + y = k·s (and x − y = k·s for a cross), as in the small tile.
        std::string d;
        for (double k = 0; k <= nx + ny; ++k)
            d += "M" + n(k * s + s) + " " + n(-s) + "L" + n(k * s - th - s) + " " + n(th + s);
        if (style == "cross")
            for (double k = -ny; k <= nx; ++k)
                d += "M" + n(k * s - s) + " " + n(-s) + "L" + n(k * s + th + s) + " " + n(th + s);
        tile = "<path d='" + d + "' fill='none'" + ink.stroke + " stroke-width='" + n(lw) + "'/>";
    }
    return "<pattern id='" + id + "' patternUnits='userSpaceOnUse' x='" + n(x0) + "' y='" + n(y0) +
           "' width='" + n(tw) + "' height='" + n(th) + "' patternTransform='rotate(" +
           format_svg_number(rotation) + ")'><rect width='" + n(tw) + "' height='" + n(th) + "'" +
           ink.background + "/>" + tile + "</pattern>";
}

// `area` is known to the drawing modules only (`drawing`); what they draw is drawn as the SVG writes it.
std::string hatch_definition(const json& paint, const std::string& id, const PaintArea* area, bool drawing) {
    double s = json_number_field(paint, "spacing", 2);
    if (!(s > 0.001))
        s = 0.001;
    double lw = 0.2;
    lw = json_number_field(paint, "lineWidth", json_number_field(paint, "line_width", lw));
    const SvgPaint color = svg_color_paint(json_text_field_or(paint, "color", "#000000"));
    const HatchInk ink{
        svg_paint_attributes("fill", color), svg_paint_attributes("stroke", color),
        svg_paint_attributes("fill", svg_color_paint(json_text_field_or(paint, "background", "none")))};
    std::string_view style =
        json_text_field_or(paint, "pattern", json_text_field_or(paint, "style", "lines"));

    const double rotation = hatch_rotation(paint);
    if (area)
        if (std::optional<std::string> whole = whole_hatch_tile(*area, s, lw, rotation, style, ink, id))
            return *whole;
    std::string tile;
    auto n = [](double v) { return format_number(v); };
    if (style == "dots" && drawing && lw / 2 > s / 2) {
        // For the drawing modules, a dot wider than the tile is drawn only where the tile shows it.
        tile = "<path d='";
        append_hatch_dot(tile, s / 2, s / 2, lw / 2, Box{0, 0, s, s});
        tile += "'" + ink.fill + "/>";
    } else if (style == "dots") {
        tile = "<circle cx='" + n(s / 2) + "' cy='" + n(s / 2) + "' r='" + n(lw / 2) + "'" + ink.fill + "/>";
    } else {
        std::string d = fmt::format("M{0} {1}L{1} {0}M0 {1}L{1} 0M0 {2}L{2} 0", n(-s), n(s), n(2 * s));
        if (style == "cross")
            d += "M" + n(-s) + " 0L" + n(s) + " " + n(2 * s) + "M0 0L" + n(s) + " " + n(s) + "M0 " + n(-s) +
                 "L" + n(2 * s) + " " + n(s);
        tile = "<path d='" + d + "' fill='none'" + ink.stroke + " stroke-width='" + n(lw) + "'/>";
    }
    return "<pattern id='" + id + "' patternUnits='userSpaceOnUse' width='" + n(s) + "' height='" + n(s) +
           "' patternTransform='rotate(" + format_svg_number(rotation) + ")'><rect width='" + n(s) +
           "' height='" + n(s) + "'" + ink.background + "/>" + tile + "</pattern>";
}

} // namespace

std::optional<ImageFillPlacement> image_fill_placement(const json& paint, const PaintArea* area) {
    const std::string* fit = json_text_field(paint, "fit");
    const bool stretch = fit && *fit == "stretch", cover = fit && *fit == "cover";
    const double iw = json_number_field(paint, "width", 1), ih = json_number_field(paint, "height", 1);
    const double aw = area ? area->x1 - area->x0 : 0, ah = area ? area->y1 - area->y0 : 0;
    const double sx = area ? area->sx : 1, sy = area ? area->sy : 1;
    if (!(area && aw > 0 && ah > 0 && sx > 0 && sy > 0 && std::isfinite(aw * sx) && std::isfinite(ah * sy)))
        return std::nullopt;
    // One tile over the filled area, the picture placed in it in the element's own units. Contain and
    // cover keep the picture's proportions as the area is drawn (its units stretched by sx, sy): the
    // whole picture centred, or the area filled, centred, and what stands outside cut by the tile.
    const double vw = aw * sx, vh = ah * sy;
    double fw = vw, fh = vh;
    if (!stretch && iw > 0 && ih > 0 && std::isfinite(iw) && std::isfinite(ih)) {
        const double k = cover ? std::max(vw / iw, vh / ih) : std::min(vw / iw, vh / ih);
        fw = k * iw;
        fh = k * ih;
    }
    return ImageFillPlacement{(vw - fw) / 2 / sx, (vh - fh) / 2 / sy, fw / sx, fh / sy, aw, ah};
}

namespace {

// The Base64 data of an image paint (core::image_data_text, its image kept in `hold`); empty when it is not
// Base64, as only Base64 text may stand unescaped in the markup.
std::string_view image_fill_data(const json& paint, core::SharedImageRef& hold) {
    return core::image_base64_text(json_text_field_or(paint, "data", ""), hold);
}

// `shared`: the id of the picture's one definition (SvgDefinitions::shared_image), which the pattern then
// refers to; empty to carry the picture in the pattern.
std::string image_fill_definition(const json& paint, const std::string& id, DrawingRoad* drawing,
                                  const PaintArea* area, const std::string& shared) {
    core::SharedImageRef hold;
    const std::string_view data = image_fill_data(paint, hold);
    std::string_view mime = json_text_field_or(paint, "mime", "image/png");
    // The picture over x, y, w, h (in the pattern's units).
    auto picture = [&](double x, double y, double w, double h) {
        if (!shared.empty())
            return "<use xlink:href='#" + shared + "' transform='matrix(" + format_svg_number(w) + " 0 0 " +
                   format_svg_number(h) + " " + format_svg_number(x) + " " + format_svg_number(y) + ")'/>";
        return "<image x='" + format_svg_number(x) + "' y='" + format_svg_number(y) + "' width='" +
               format_svg_number(w) + "' height='" + format_svg_number(h) +
               "' preserveAspectRatio='none' xlink:href='data:" + core::escape_xml_attribute(mime) +
               ";base64," + std::string(data) + "'/>";
    };
    if (const std::optional<ImageFillPlacement> placed = image_fill_placement(paint, area)) {
        const double x = placed->x, y = placed->y, w = placed->width, h = placed->height;
        const double aw = placed->tile_width, ah = placed->tile_height;
        std::string content;
        // For the drawing modules an SVG image without text stands inline, to be drawn as vectors.
        if (!(drawing && mime == "image/svg+xml" && std::isfinite(w) && std::isfinite(h) &&
              append_nested_svg(content, data, x, y, w, h, *drawing, nullptr)))
            content = picture(x, y, w, h);
        return "<pattern id='" + id + "' patternUnits='userSpaceOnUse' x='" + format_svg_number(area->x0) +
               "' y='" + format_svg_number(area->y0) + "' width='" + format_svg_number(aw) + "' height='" +
               format_svg_number(ah) + "'>" + content + "</pattern>";
    }
    // Without a known area, the picture is fitted into the unit square of the bounding box.
    const std::string* fit = json_text_field(paint, "fit");
    const bool stretch = fit && *fit == "stretch", cover = fit && *fit == "cover";
    const double iw = json_number_field(paint, "width", 1), ih = json_number_field(paint, "height", 1);
    const std::string aspect = stretch ? "none" : cover ? "xMidYMid slice" : "xMidYMid meet";
    return "<pattern id='" + id +
           "' width='1' height='1' patternContentUnits='objectBoundingBox'><svg width='1' "
           "height='1' viewBox='0 0 " +
           format_svg_number(iw) + " " + format_svg_number(ih) + "' preserveAspectRatio='" + aspect + "'>" +
           picture(0, 0, iw, ih) + "</svg></pattern>";
}

} // namespace

std::string svg_color_attribute(std::string_view text) {
    return core::escape_xml_attribute(core::normalize_color_text(text));
}

SvgPaint svg_color_paint(std::string_view text) {
    std::string normal = core::normalize_color_text(text);
    if (normal != "none")
        if (std::optional<core::SvgColor> color = core::parse_svg_color(normal);
            color && color->alpha >= 0 && color->alpha < 1)
            return {fmt::format("#{:02x}{:02x}{:02x}", color->rgb[0], color->rgb[1], color->rgb[2]),
                    color->alpha};
    return {core::escape_xml_attribute(normal), 1};
}

void append_svg_paint(std::string& out, std::string_view name, const SvgPaint& paint, char quote,
                      double opacity, bool always_opacity) {
    out += ' ';
    out += name;
    out += '=';
    out += quote;
    out += paint.value;
    out += quote;
    const double product = paint.opacity * opacity;
    if (product == 1 && !always_opacity)
        return;
    // "fill-opacity", "stroke-opacity", "stop-opacity" (of "stop-color").
    out += ' ';
    out += name.ends_with("-color") ? name.substr(0, name.size() - 6) : name;
    out += "-opacity=";
    out += quote;
    // A colour's alpha keeps every digit, so that readers take the very alpha its rgba() text gave.
    out += paint.opacity != 1 && std::isfinite(product) ? util::format_number(product)
                                                        : format_svg_number(product);
    out += quote;
}

std::string svg_paint_attributes(std::string_view name, const SvgPaint& paint, char quote) {
    std::string out;
    append_svg_paint(out, name, paint, quote);
    return out;
}

SvgPaint write_svg_paint(const json& paint, SvgDefinitions& defs, const PaintArea* area) {
    if (paint.is_null())
        return {"none", 1};
    if (paint.is_string())
        return svg_color_paint(paint.get_ref<const std::string&>());
    std::string_view kind = json_text_field_or(paint, "kind", "");
    const bool image = kind == "imagePaint" || kind == "image_fill" || kind == "image_paint";
    // A picture's own definition comes before the pattern that shows it, so that each id still names the
    // index of its definition.
    std::string shared;
    if (image) {
        core::SharedImageRef hold;
        const std::string_view given = json_text_field_or(paint, "data", "");
        shared =
            defs.shared_image(json_text_field_or(paint, "mime", "image/png"), image_fill_data(paint, hold),
                              core::is_image_handle(given) ? given : std::string_view());
    }
    std::string id = defs.next_id("paint-");
    std::string def;
    if (kind == "hatch" || kind == "pattern") {
        def = hatch_definition(paint, id, defs.drawing ? area : nullptr, defs.drawing != nullptr);
    } else if (image) {
        def = image_fill_definition(paint, id, defs.drawing, area, shared);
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
    return {"url(#" + id + ")", 1};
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
    std::string out = "<stop offset='" + format_svg_number(at * 100) + "%'";
    append_svg_paint(out, "stop-color", svg_color_paint(color), '\'', opacity, true);
    return out + "/>";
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
    const std::string color = core::normalize_color_text(stroke.color);
    bool finite = std::isfinite(stroke.width) && std::isfinite(stroke.opacity) &&
                  std::isfinite(stroke.miter_limit) && std::isfinite(stroke.dash_offset);
    for (double d : stroke.dash)
        finite = finite && std::isfinite(d);
    // A stroke that paints nothing is the reader's default: no attribute at all. Numbers without an SVG form
    // are still written, so that they are counted.
    if ((color == "none" || stroke.width == 0) && finite)
        return;
    // Every other attribute only where it differs from what a reader assumes.
    const SvgPaint paint = svg_color_paint(color);
    out += " stroke=\"";
    out += paint.value;
    out += '"';
    if (stroke.width != 1) {
        out += " stroke-width=\"";
        number(stroke.width);
        out += '"';
    }
    // A translucent colour's alpha joins the stroke's opacity. A number without an SVG form is written
    // as it is, so that it is counted.
    const double opacity = std::isfinite(stroke.opacity) ? stroke.opacity * paint.opacity : stroke.opacity;
    if (opacity != 1) {
        out += " stroke-opacity=\"";
        if (paint.opacity != 1 && std::isfinite(opacity))
            util::append_number(out, opacity); // every digit of the colour's alpha, as in append_svg_paint
        else
            number(opacity);
        out += '"';
    }
    if (stroke.cap != "butt") {
        out += " stroke-linecap=\"";
        core::append_escaped_xml_text(out, stroke.cap);
        out += '"';
    }
    if (stroke.join != "miter") {
        out += " stroke-linejoin=\"";
        core::append_escaped_xml_text(out, stroke.join);
        out += '"';
    }
    if (stroke.miter_limit != 4) {
        out += " stroke-miterlimit=\"";
        number(stroke.miter_limit);
        out += '"';
    }
    if (stroke.dash.empty())
        return;
    out += " stroke-dasharray=\"";
    for (std::size_t i = 0; i < stroke.dash.size(); ++i) {
        if (i > 0)
            out += ' ';
        number(stroke.dash[i]);
    }
    out += '"';
    if (stroke.dash_offset != 0) {
        out += " stroke-dashoffset=\"";
        number(stroke.dash_offset);
        out += '"';
    }
}

std::string write_svg_stroke_attributes(const json& style) {
    std::string out;
    append_svg_stroke_attributes(out, svg_stroke_of(style));
    return out;
}

} // namespace quivane::render
