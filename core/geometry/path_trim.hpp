#pragma once
// How much of an open subpath lies under a head at one of its ends: the subpath model of the endpoint
// evaluation (segments with their arc lengths), positions by arc length, and the head cut, i.e. the head's
// hull swept backwards along the end direction (which bounds the stroke under the head) and the trim
// distance from the path's end to where the path leaves the head.

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/geometry/curve.hpp"
#include "core/geometry/vector_path.hpp"

namespace quivane::core {

// One subpath as drawn segments, each starting where the previous one ends; a closed one ends with its
// closing line (when its end is farther than 1e-12 from its start).
struct SegmentSubpath {
    std::vector<Segment> segments;
    bool closed = false;
};

// The subpaths of a path. A MoveTo finishes a non-empty subpath as open; ClosePath finishes the current one
// as closed even when it has no segment, and drawing goes on from its start; drawing before any MoveTo
// starts at (0, 0).
std::vector<SegmentSubpath> split_segment_subpaths(const VectorPath& path);

// Arc lengths of the segments (cubics within 1e-7).
std::vector<double> segment_lengths(const std::vector<Segment>& segments);

// The point at arc length `s` from the start: the start for s <= 0, the last end point beyond the total; a
// distance on the joint of two segments gives the end of the earlier one.
Point point_at_arc_length(const std::vector<Segment>& segments, const std::vector<double>& lengths, double s);

// One drawn head's cut of its subpath.
struct HeadCut {
    VectorPath hull;       // swept convex hull of the head, output frame
    double trim = 0;       // arc length from the head's end of the subpath to where the subpath leaves it
    bool at_start = false; // the head sits at the subpath's start
};

// Where the subpath leaves the cutter region (node frame), measured from the head's end: 0 when it starts
// outside, the total length T when it lies wholly inside.
double trim_distance(const VectorPath& cutter, const SegmentSubpath& subpath,
                     const std::vector<double>& lengths, double total, bool at_start, double tol);

// The head's geometry in one place.
struct HeadPlacement {
    Point direction; // u: out of the path, unit length
    Point tip;       // P: the subpath's end point, node frame
};

// The cut of one drawn head: `region` is the head region in the output frame, `node_path` the node's whole
// path (node frame), `to_output` the node-to-output transform.
HeadCut build_head_cut(const nlohmann::json& head, const VectorPath& region, HeadPlacement placement,
                       const AffineTransform& to_output, const VectorPath& node_path,
                       const SegmentSubpath& subpath, const std::vector<double>& lengths, double total,
                       bool at_start, double tol);

} // namespace quivane::core
