#pragma once
// The outline of two fused shapes: the union of their inks, a bridge across the gap between two contact
// points, and, for a round junction, fillets in the concave corners near the contact points. Scene
// construction builds it once when `fuse` is called; `fuse_recipe_to_path` builds it again from the stored
// "fuse" recipe when a frame magnifies the fused node.

#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/geometry/boolean_ops.hpp"
#include "core/geometry/vector_path.hpp"

namespace quivane::core {

// The closest pair between two sets of closed polygons: a point on the first set, one on the second and
// their distance (+infinity when either set has no point). Among equal distances the first found wins:
// earlier polygons and edges of the first set, then earlier polygons of the second, then lower edge
// indices, and for one pair of edges the vertex of the first set before the vertex of the second.
struct ContourPair {
    Point first;
    Point second;
    double distance = 0;
};
ContourPair nearest_contour_points(const std::vector<PolygonContour>& first,
                                   const std::vector<PolygonContour>& second);

// The bridge of a "miter" (butt caps) or "round" (round caps) junction: the segment p0-p1 in the container
// frame stroked `width` wide and carried by `t` into the target frame; empty when the points are at most
// 1e-8 apart or the width is not positive. Round caps are half discs of at most kMaxRoundBridgeSteps chords
// each, so a bridge of any width costs about the same.
inline constexpr int kMaxRoundBridgeSteps = 256;
VectorPath fuse_stroked_bridge(Point p0, Point p1, double width, bool round_caps, const AffineTransform& t);

// The bridge of a "bevel" junction in the container frame: full width between p0 + c·u and p1 - c·u
// (c = min(width/2, d/4), u the unit direction), tapering to points c beyond each contact point.
VectorPath fuse_bevel_bridge(Point p0, Point p1, double width);

// How far from each contact point the fillets of a round junction are kept: half the bridge's width and
// twice the fillet radius, which holds a fillet in the corner between the bridge and a face square to it.
inline double fuse_fillet_reach(double width, double radius) {
    return 2 * radius + width / 2;
}

// The closing of `united` (target frame) by a disc of radius `radius` measured in the container frame,
// kept only within `disc_radius` of p0 and p1 (discs built at `tolerance`), united with `united`.
VectorPath fuse_round_fillets(const VectorPath& united, Point p0, Point p1, double radius, double disc_radius,
                              double tolerance, const AffineTransform& t);

// Null when a band of the fillet radius round `united` (container frame) would stay within the stroke
// budgets, else the message that reports it as too complex (E_LIMIT). The offsets of `fuse_round_fillets`
// cost less than such a band, so an outline within the budgets is closed quickly.
const char* fuse_fillet_work_excess(const VectorPath& united, double radius);

// Whether the round bridge between p0 and p1, `width` wide, holds both inks (in the frame of the points):
// then the union of inks and bridge is the bridge, which has no concave corner to round, and the fillets
// add nothing. False when the points are too close for a bridge. A bridge far wider than the shapes it joins
// would otherwise have its closing traced round its whole outline.
bool fuse_round_bridge_holds(const VectorPath& first, const VectorPath& second, Point p0, Point p1,
                             double width);

// The outline of a "fuse" recipe carried by `t` from the fused node's own frame into the target frame,
// curves at tolerance `tol`. The recipe is one that scene construction wrote: "origin" and "points" must be
// present (a broken recipe is an internal error).
VectorPath fuse_recipe_to_path(const nlohmann::json& recipe, const AffineTransform& t, double tol);

} // namespace quivane::core
