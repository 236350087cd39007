#pragma once
// Shape materials (rect, ellipse, line, polyline, polygon, star, ring, arc, sector, path) as "path" scene
// nodes with their exact "geometryRecipe". Curves are cubic pieces at the tolerance 1e-4 mm, built by the
// same rules as the recipe readers of the path kernel.

#include <nlohmann/json.hpp>

#include "core/engine/interpreter.hpp"
#include "core/model/object.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// Curve tolerance of scene construction, millimetres.
inline constexpr double kShapeTolerance = 1e-4;

// The shape node of a material. `width` and `height` are the requested size in millimetres, NaN where it
// is automatic. Diagnostics carry the interpreter's current file and the material's location.
Result<nlohmann::json> build_shape_node(Interpreter& interp, const Object& material, const ArgMap& args,
                                        double width, double height);

// The endpoint heads and caps of open outlines live with another module, which installs its step once at
// start-up. The step receives the node built so far (with "strokeStyle", and "zeroAngle" for a line of
// length 0) and returns it completed with its "endpointRecipe". Until a step is installed, a shape that
// asks for heads or caps fails with E_STROKE, and a line of length 0 keeps its point box.
using EndpointHeadsStep = Result<nlohmann::json> (*)(Interpreter& interp, nlohmann::json node,
                                                     const ArgMap& args, Loc loc);
void install_endpoint_heads_step(EndpointHeadsStep step);

} // namespace quivane::core
