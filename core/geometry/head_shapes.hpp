#pragma once
// The outlines of endpoint heads in the head's own frame: the origin at the path's end point, x pointing out
// of the path along the end direction, y turned +90 degrees from x.

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "core/geometry/vector_path.hpp"

namespace quivane::core {

// MoveTo(x0, y0), LineTo(x1, y0), LineTo(x1, y1), LineTo(x0, y1), ClosePath.
VectorPath rect_path(double x0, double y0, double x1, double y1);

// The (length, full width) of a head record's "size": its first two entries, read as numbers; nullopt when
// "size" is not an array that starts with two numbers.
std::optional<Point> head_size(const nlohmann::json& head);

// The outline of a head record ("shape", default "triangle"; "size" = [length along x, full width across]):
// "triangle", "stealth" (back notched to 0.7 of the length) and the open V "open" have their tip at the
// origin; "diamond", "bar" and the ellipse "dot" (cubic arcs within `tol`) are centred on it. Another shape
// name, or a record without a usable "size", gives the empty path.
VectorPath head_shape_outline(const nlohmann::json& head, double tol);

} // namespace quivane::core
