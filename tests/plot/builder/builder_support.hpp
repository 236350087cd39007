/*
 * Builds the inputs that the plot builder tests feed to the code under test, and reads its path
 * output back. Shapes hold points in data units and an axis made here maps them to page
 * millimetres, so a test can work out expected positions by hand. In the other direction, path
 * text is parsed again into straight pieces that can be measured.
 */
#pragma once
// Small makers of values, shapes and axes for the plot builder tests.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/geometry/svg_path.hpp"
#include "core/model/value.hpp"
#include "core/plot/builder/plot_records.hpp"
#include "core/plot/layers/prepared_layer.hpp"
#include "core/plot/scales/plot_axis.hpp"
#include "text/fixture_font_interpreter.hpp"

namespace quivane::core::builder_testing {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

using quivane::test::FixtureFontInterpreter;

// NaN becomes a null item, while infinities stay numbers.
inline Value nums(std::vector<double> values) {
    List items;
    for (double v : values)
        items.push_back(std::isnan(v) ? Value::null() : Value::number(v));
    return Value::list(std::move(items));
}

// A call origin record as the interpreter stores it under `__call_origin`.
inline Value call_origin(std::size_t line, std::size_t column) {
    ArgMap loc{{"line", Value::number(static_cast<double>(line))},
               {"column", Value::number(static_cast<double>(column))},
               {"offset", Value::number(0)}};
    return Value::map({{"loc", Value::map(std::move(loc))}, {"file", Value::text("/layer.qui")}});
}

inline LayerShape closed_shape(std::vector<LayerPoint> points, std::string stroke = "none",
                               nlohmann::json fill = "#336699") {
    PointList list;
    for (const LayerPoint& p : points)
        list.push_back(p);
    return new_layer_shape(std::move(list), true, std::move(fill), stroke, 0.2, 1.0);
}

inline LayerShape marker_shape(double x, double y, std::string marker = "circle",
                               nlohmann::json fill = "#ff0000", std::string stroke = "#000000",
                               double stroke_width = 0.1) {
    // The fill and stroke are needed again for the paint, so they are moved from only in the next
    // statement.
    LayerShape shape = new_layer_shape(PointList{{x, y}}, false, fill, stroke, stroke_width, 1.0);
    shape.paint = make_shape_paint(std::move(fill), std::move(stroke), std::move(marker));
    shape.marker_size = 2.0;
    return shape;
}

// An axis of one segment over [lo, hi] whose page offsets run from `start` to `end`.
inline PlotAxis plain_axis(std::string name, double lo, double hi, double start, double end,
                           ScaleKind scale = ScaleKind::Linear) {
    PlotAxis axis;
    // Read the name before it is moved away below. Any name other than "x" goes on the left.
    axis.side = name == "x" ? "bottom" : "left";
    axis.name = std::move(name);
    axis.scale = scale;
    axis.domain_lo = lo;
    axis.domain_hi = hi;
    // `start` may be larger than `end`: a linear [0, 10] over 50..0 puts the value 2 at 40, since
    // page y runs down.
    axis.segments.push_back({lo, hi, start, end});
    return axis;
}

// The sub-paths of a path's data as (start, end) pairs of move-to + line-to.
struct Segment {
    Point a, b;
};
// Each line-to yields one pair and becomes the start of the next; curves and closing edges yield
// none. Text that does not parse gives an empty list, so a caller that only loops over the result
// checks nothing.
inline std::vector<Segment> line_segments(const std::string& d) {
    std::vector<Segment> out;
    auto path = parse_svg_path_data(d);
    if (!path)
        return out;
    Point start;
    for (const PathElement& e : path->elements) {
        if (e.verb == PathVerb::MoveTo)
            start = e.pts[0];
        else if (e.verb == PathVerb::LineTo) {
            out.push_back({start, e.pts[0]});
            start = e.pts[0];
        }
    }
    return out;
}

} // namespace quivane::core::builder_testing
