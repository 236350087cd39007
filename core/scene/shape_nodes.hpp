#pragma once
// Shape materials (rect, ellipse, line, polyline, polygon, star, ring, arc, sector, path) as "path" scene
// nodes with their exact "geometryRecipe". Curves are cubic pieces at the tolerance 1e-4 mm, built by the
// same rules as the recipe readers of the path kernel.

#include <nlohmann/json_fwd.hpp>

#include "core/engine/interpreter.hpp"
#include "core/model/object.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// Curve tolerance of scene construction, millimetres.
inline constexpr double kShapeTolerance = 1e-4;

// The shape node of a material: a typed shape path (core/model/shape_path.hpp), its heads and caps among its
// endpoint parts, or the JSON form for a free path, for a line of length 0 with heads or caps and when the
// interpreter's services name another endpoint heads step. `width` and `height` are the requested size
// in millimetres, NaN where it is automatic. Diagnostics carry the interpreter's current file and the
// material's location.
Result<SceneItem> build_shape_node(Interpreter& interp, const Object& material, const ArgMap& args,
                                   double width, double height);

} // namespace quivane::core
