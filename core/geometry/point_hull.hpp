#pragma once
// The convex hull of a set of points as a closed polygon.

#include <vector>

#include "core/geometry/vector_path.hpp"

namespace quivane::core {

// The hull vertices as MoveTo, LineTo..., ClosePath, starting at the point with the smallest x (smallest y
// among equals) and turning with a positive cross product (clockwise on a y-down page). Points closer than
// 1e-12 to their sorted predecessor count as one; collinear points are never vertices. No points or a single
// point give the empty path; two distinct points a degenerate two-vertex polygon. The list is consumed
// (sorted and thinned in place).
VectorPath convex_hull_path(std::vector<Point>& points);

} // namespace quivane::core
