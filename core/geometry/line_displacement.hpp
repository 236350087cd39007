#pragma once
// The displacement of a `line` material from its start to its end, and the exact box of an elliptical arc.

#include "core/geometry/curve.hpp"
#include "core/geometry/vector_path.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

// (dx, dy) in millimetres from `length` and `angle` (degrees, or a Number in "rad") or from `dx` and `dy`.
// Diagnostics carry the context's file and `loc`.
Result<Point> resolve_line_displacement(const UnitContext& units, const ArgMap& args, Loc loc);

// The axis-aligned box of the arc p(θ) = c + Rot(rotation)·(a·cos θ, b·sin θ) for θ from `start` over the
// signed `sweep` (radians). Never fails.
Rect elliptical_arc_bounds(Point centre, double a, double b, double start, double sweep, double rotation);

} // namespace quivane::core
