#pragma once
// Region combination: filled outlines are flattened into polygon contours, combined by the polygon overlay
// engine (Clipper, on an integer grid fitted to the operands) and turned back into polygonal paths whose
// holes wind opposite to their outer boundaries.

#include <utility>
#include <vector>

#include "core/geometry/vector_path.hpp"

namespace quivane::core {

// The numeric codes are part of the interface.
enum class BooleanOp { Intersection = 2, Union = 3, Difference = 4 };

enum class FillRule { EvenOdd, NonZero };

// An implicitly closed ring of points; the first point is not repeated at the end.
using PolygonContour = std::vector<Point>;
// One shape of an overlay result: the outer boundary first, then its holes.
using OverlayShape = std::vector<PolygonContour>;
using OverlayResult = std::vector<OverlayShape>;

// Flattens the path (curves within `tolerance`) into one contour per subpath; open subpaths count as closed.
std::vector<PolygonContour> flatten_to_contours(const VectorPath& path, double tolerance);

// The region that `op` selects from the subject set and the clip set, each read under `rule`. Outer
// boundaries and holes wind in opposite directions; no contour repeats its first point or keeps collinear or
// coincident consecutive vertices. Vertices lie within about 2^-30 times half the larger side of the
// operands' common bounding box of the exact answer. Non-finite points are ignored.
OverlayResult overlay_contours(const std::vector<PolygonContour>& subject,
                               const std::vector<PolygonContour>& clip, BooleanOp op, FillRule rule);

// The same with a rule of its own for each set: the region that `op` selects from the subject set read under
// `subject_rule` and the clip set read under `clip_rule`. Overlay results wind consistently, so several of
// them pooled as one set under the non-zero rule read as their union.
OverlayResult overlay_contours(const std::vector<PolygonContour>& subject, FillRule subject_rule,
                               const std::vector<PolygonContour>& clip, FillRule clip_rule, BooleanOp op);

// MoveTo, LineTo..., ClosePath for every contour of every shape, in order.
VectorPath polygons_to_path(const OverlayResult& shapes);

// Both paths flattened at 1e-4 and read under the even-odd rule; `Difference` is first minus second.
VectorPath path_boolean(const VectorPath& first, const VectorPath& second, BooleanOp op);

// The region of `path`, a boolean result (outer boundaries and holes wound oppositely), grown by `delta`:
// every point within `delta` of it added, or for a negative `delta` every point within -`delta` of its
// outside removed; the corners it passes round are arcs within `tolerance` of their circles. Polygonal
// like `path_boolean`; empty when nothing is left.
VectorPath path_round_offset(const VectorPath& path, double delta, double tolerance);

// The pieces of the straight segments that lie inside the even-odd region of `contours`: pieces outside and
// pieces running along the region's boundary (region on one side only) are dropped. Pieces meeting end to
// end may come back chained into one polyline.
using LineSegment = std::pair<Point, Point>;
std::vector<std::vector<Point>> clip_segments_to_region(const std::vector<LineSegment>& segments,
                                                        const std::vector<PolygonContour>& contours);

} // namespace quivane::core
