#pragma once
// The stroke of every outline in a scene ("strokeStyle" of a node) and the plain "path" scene node that
// shapes, fused outlines, boxes and plot parts start from.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/geometry/vector_path.hpp"
#include "core/model/shape_path.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// The stroke style from the `line_*` arguments (`line_prefix` set) or the `border_*` arguments, for a
// stroke `width` in millimetres; bare dash lengths are points, px lengths use `dpi`. Never fails.
nlohmann::json build_stroke_style(const ArgMap& args, bool line_prefix, double dpi, double width);
// The same stroke style held as typed fields.
ShapeStroke build_shape_stroke(const ArgMap& args, bool line_prefix, double dpi, double width);

// A "path" node: the path's exact bounding-box size (its minimum is not subtracted), its path data, the
// fill as given, the "nonzero" fill rule and a plain solid stroke of `stroke_color` and `stroke_width` mm.
nlohmann::json build_path_node(VectorPath path, const nlohmann::json& fill, std::string_view stroke_color,
                               double stroke_width);
// The same node with the given "strokeStyle".
nlohmann::json build_path_node(const VectorPath& path, nlohmann::json fill, nlohmann::json stroke_style);

// A JSON number, or null when it is not finite.
nlohmann::json finite_json(double value);

} // namespace quivane::core
