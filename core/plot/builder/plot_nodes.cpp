/*
 * Turns millimetre geometry and labels into JSON scene nodes. Polygons and line segments all end
 * in the `make_polygon_path_node` overload that takes a finished stroke style; the overload with a
 * colour and a width only builds a plain style for it. Anchoring is a separate, later step that
 * reads the size already stored on the node, so a node needs its width and height before it is
 * placed.
 */
#include "core/plot/builder/plot_nodes.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/model/object.hpp"
#include "core/scene/stroke_style.hpp"
#include "core/text/text_materials.hpp"
#include "core/util/number_text.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/argument_location.hpp"

namespace quivane::core {

using json = nlohmann::json;

Result<json> build_located_label(Interpreter& interp, const Value& label, const ArgMap& label_args,
                                 const Object& material, const ArgMap& call_args, double font_size,
                                 std::string_view parameter) {
    ArgMap located = label_args;
    // A recorded location replaces a `__label_location` already in `label_args`; without one, the
    // copy goes on as it came.
    if (std::optional<Value> where = find_argument_location(call_args, parameter))
        located.insert_or_assign("__label_location", std::move(*where));
    return build_label_text(interp, label, located, material, font_size);
}

void append_polyline_data(std::string& d, std::span<const Point> points, bool closed) {
    // Small shapes (bars, cells, boxes) repeat their coordinates; a long line rarely does.
    if (points.size() > 8) {
        append_polyline_text(d, points.size(), closed, [&](std::size_t i) {
            return std::pair{points[i].x, points[i].y};
        });
        return;
    }
    // Lives outside the loop so that texts can be shared between points: an upright box has eight
    // coordinates but only four different numbers.
    util::RecentNumberTexts recent(util::append_number);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0)
            d += ' ';
        d += i == 0 ? 'M' : 'L';
        recent.append(d, points[i].x);
        d += ',';
        recent.append(d, points[i].y);
    }
    // The points (0,0), (2,0), (2,1) closed give "M0,0 L2,0 L2,1 Z"; with no points the result is
    // a bare "Z", without the leading space.
    if (closed) {
        if (!points.empty())
            d += ' ';
        d += 'Z';
    }
}

json make_polygon_path_node(std::span<const Point> points, bool closed, json fill, double width,
                            double height, json stroke_style, bool packed) {
    // The path data is written straight from the points: a line of a million points makes no path object.
    json node = new_scene_node("path", width, height);
    if (packed) {
        set_node_polyline(node, points.size(), closed, [&](std::size_t i, double& x, double& y) {
            x = points[i].x;
            y = points[i].y;
        });
    } else {
        std::string d;
        append_polyline_data(d, points, closed);
        node["d"] = std::move(d);
    }
    node["fill"] = std::move(fill);
    // Under the even-odd rule a region that the outline encloses twice stays unfilled, whichever
    // way the points run round it.
    node["fillRule"] = "evenodd";
    node["strokeStyle"] = std::move(stroke_style);
    return node;
}

json make_polygon_path_node(std::span<const Point> points, bool closed, json fill, std::string_view stroke,
                            double width, double height, double stroke_width, bool packed) {
    json style = json::object();
    style["cap"] = "butt";
    style["color"] = std::string(stroke);
    style["dash"] = json::array();
    style["dashOffset"] = 0;
    style["join"] = "miter";
    style["miterLimit"] = 4;
    style["width"] = finite_json(stroke_width);
    return make_polygon_path_node(points, closed, std::move(fill), width, height, std::move(style), packed);
}

json make_line_segment_node(Point from, Point to, std::string_view stroke, double width, double height,
                            double stroke_width) {
    // The span refers to this local array, which is enough because the unpacked path text is
    // written before the call returns.
    const Point points[] = {from, to};
    return make_polygon_path_node(points, false, "none", stroke, width, height, stroke_width);
}

void place_node_at_anchor(json& node, double px, double py, double fx, double fy) {
    const double width = json_number_field(node, "width", 0);
    const double height = json_number_field(node, "height", 0);
    // A 20 × 10 node anchored at (50, 30) with fractions 0.5 and 1 gets x = 40 and y = 20, so the
    // middle of its bottom edge lies on the point. Any rotation of the node is not taken into
    // account.
    node["x"] = px - fx * width;
    node["y"] = py - fy * height;
}

json make_group_node(json children, double width, double height) {
    json node = new_scene_node("group", width, height);
    // Anything but an array, null included, becomes an empty list, so `children` is an array in
    // every group made here.
    node["children"] = children.is_array() ? std::move(children) : json::array();
    node["contentWidth"] = finite_json(width);
    node["contentHeight"] = finite_json(height);
    return node;
}

} // namespace quivane::core
