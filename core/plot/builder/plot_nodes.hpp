#pragma once
// The small constructors through which every plot part turns geometry in millimetres into scene nodes:
// located labels, polygon and line paths, anchoring and groups. Nodes are drawn in the coordinates of the
// box of the node that will hold them (y down).

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/engine/interpreter.hpp"
#include "core/geometry/vector_path.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// The label's text node; when `call_args` records where its `parameter` argument was written
// (`__arg_locations`), the label points there. `label_args` is not changed.
Result<nlohmann::json> build_located_label(Interpreter& interp, const Value& label, const ArgMap& label_args,
                                           const Object& material, const ArgMap& call_args, double font_size,
                                           std::string_view parameter);

// A path through the points (closed on request) in a box of `width` × `height`, filled even-odd, with a
// plain stroke; its points packed (set_node_polyline) instead of written as "d" when `packed`.
nlohmann::json make_polygon_path_node(std::span<const Point> points, bool closed, nlohmann::json fill,
                                      std::string_view stroke, double width, double height,
                                      double stroke_width, bool packed = false);
// The same path with the given stroke style (a plot layer's, built once for its many shapes).
nlohmann::json make_polygon_path_node(std::span<const Point> points, bool closed, nlohmann::json fill,
                                      double width, double height, nlohmann::json stroke_style,
                                      bool packed = false);

// Lines of at least this many points keep their points packed in their path node rather than as text.
inline constexpr std::size_t kPackedPolylinePoints = 1024;

// Appends the path data of a polyline ("M x,y L x,y ...", " Z" when closed) in the scene's number form.
void append_polyline_data(std::string& d, std::span<const Point> points, bool closed);

// An open two-point path without fill.
nlohmann::json make_line_segment_node(Point from, Point to, std::string_view stroke, double width,
                                      double height, double stroke_width);

// Moves the node so that the point at fractions (fx, fy) of its box lies on (px, py).
void place_node_at_anchor(nlohmann::json& node, double px, double py, double fx, double fy);

// A group of `width` × `height` holding `children` (a JSON array) in order.
nlohmann::json make_group_node(nlohmann::json children, double width, double height);

} // namespace quivane::core
