#pragma once
// Polar geometry as page polylines: arcs at a page radius, adaptive sampling of (theta, r) segments, whole
// rings with the radar, wrapping and closing rules, and the outline of the plot region. Chords stray at
// most `tolerance` mm from the curve they replace.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "core/geometry/vector_path.hpp"
#include "core/plot/layers/prepared_layer.hpp"
#include "core/plot/projection/projection_record.hpp"

namespace quivane::core {

// Points counted per arc and per sampled segment at most: far beyond what any real size needs, so that a
// huge magnification cannot make the point lists explode.
inline constexpr std::size_t kMaxPolarSamples = std::size_t{1} << 20;

// Points that one caller may still have sampled for it across many segments and rings (a plot's layers):
// once it is spent, segments stop being halved and only their end points are added, so that spans of
// absurd size cannot make the work grow with the number of segments times the per-segment cap. `exceeded`
// records that a halving was refused for want of budget; the caller reports it.
struct SampleBudget {
    std::size_t remaining = 0;
    bool exceeded = false;
};

// Points along the circle of page radius `radius` from angle `start` to `end` (radians before the record's
// direction and zero angle are applied), both ends included: at least three, at most kMaxPolarSamples + 1.
std::vector<Point> polar_arc_points(const ProjectionRecord& record, double radius, double start, double end,
                                    double tolerance);

// Appends the interior samples and the end point (never the start) of the segment (theta0, r0) ->
// (theta1, r1), halving while the midpoint strays more than `tolerance` or a piece spans more than 15
// degrees; at most 28 halvings deep and kMaxPolarSamples points.
void sample_polar_segment(const ProjectionRecord& record, unsigned depth, std::vector<Point>& out,
                          double theta0, double r0, double theta1, double r1, double tolerance,
                          SampleBudget* budget = nullptr);

// Unwraps the angles of `points` in place: each step from one point to the next becomes the shorter way
// round (a half turn at most) in a turn of `period`.
void unwrap_shortest_angles(std::vector<LayerPoint>& points, double period);

// Takes from `budget` the samples that project_polar_ring counts against it for a ring it projected as
// `projected` (radar: nothing; chords: nothing; else one per point after the first) where it projected
// the same points with the budget as without one, which holds while the budget stays above the depth of
// the sampling's stack: true then; false (and the budget as it was) otherwise.
bool take_sample_budget(SampleBudget& budget, std::size_t projected, bool radar,
                        std::string_view interpolation);

// The page points of a ring of (theta, r) data points (radar: category index and value). `wrap`
// "shortest" unwraps the angles (not for bars, histograms and grid layers); `interpolation` "chord" joins
// the points straight; `closed` adds the way back to the first point.
std::vector<Point> project_polar_ring(std::span<const LayerPoint> ring, bool closed, std::string_view layer,
                                      double tolerance, std::string_view wrap, std::string_view interpolation,
                                      const ProjectionRecord& record, SampleBudget* budget = nullptr);

// The outline of the plot region: a disc, a sector, a ring (a second, reversed subpath), an annular sector,
// or for radar records with a "polygon" frame the polygon through the spoke ends.
VectorPath polar_region_boundary(const ProjectionRecord& record, double tolerance);

} // namespace quivane::core
