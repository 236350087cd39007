#pragma once
// Stroke outlines: the filled region that a stroked path paints (width, caps, joins, miter limit, dashes),
// for single lines and for double and triple compound lines.

#include <cstddef>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/geometry/boolean_ops.hpp"
#include "core/geometry/vector_path.hpp"

namespace quivane::core {

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

// "round" and "square" select those caps, any other text butt; "round" and "bevel" select those joins, any
// other text miter.
LineCap parse_line_cap(std::string_view text);
LineJoin parse_line_join(std::string_view text);

// More dashes than this in one path would be a pattern far too fine to see; such a path is left undashed.
inline constexpr double kMaxDashes = 200000;

// SVG dashing: lengths alternate on and off starting with on, an odd-length list is used twice over, the
// offset (its euclidean remainder by the period) shifts the start, and the pattern restarts at every
// subpath. Every dash is an open subpath (curves stay curves); an "on" length of 0 gives a zero-length dash.
// A list that is empty, holds a negative or non-finite length or sums to 0, or that would produce more than
// kMaxDashes dashes, leaves the path unchanged.
VectorPath dash_path(const VectorPath& path, const std::vector<double>& dashes, double offset);

// How many dashes `dashes` (read as dash_path reads them) cuts a path of `length` into, counted as
// dash_path counts them before refusing a pattern; 0 for a pattern that dashes nothing (empty, a negative or
// non-finite length, a sum of 0) or a length that is not finite.
double dash_count(double length, const std::vector<double>& dashes);

// A dash pattern and offset as every format draws them on a path of `length` (the same units): cleared (a
// solid stroke) beyond kMaxDashes dashes, as dash_path leaves such a path whole; otherwise, when a length
// of the pattern reaches past twice the path's length or the offset lies beyond one period, the same dashes
// drawn with lengths cut to a little more than twice the path's length and the offset within the (odd
// lists doubled) pattern, numbers that every format can write. A pattern that dashes nothing is left as
// it is.
void fit_dashes_to_length(std::vector<double>& dashes, double& offset, double length);

// The largest miter a join of `path` would need, as a multiple of the stroke's width (1 for a path
// without a join that turns; a join that turns straight back, which no limit mitres, is left out).
double miter_needed(const VectorPath& path);

// A miter limit that draws the joins of `path` as `limit` does, at most kMaxWrittenMiterLimit when the
// path's joins allow it: a limit above every join's need is the same as any other above it.
inline constexpr double kMaxWrittenMiterLimit = 1e6;
double fit_miter_limit(double limit, const VectorPath& path);

// Settings of the polygonal stroker. Round joins are drawn as bevels and round caps as butt caps here;
// stroke_outline adds the round parts as disks.
struct StrokeGeometry {
    double width = 1;
    LineJoin join = LineJoin::Miter;
    double miter_limit = 4;
    LineCap start_cap = LineCap::Butt;
    LineCap end_cap = LineCap::Butt;
    double tolerance = 1e-4;
};

// The stroke as closed outlines whose non-zero union is the painted area: one outline per open subpath (left
// offset, end cap, right offset, start cap) and two per closed subpath (its outer and inner offset loops,
// wound opposite ways so the hole stays open). Outlines may cross themselves and each other; all wind the
// same way where they overlap. Curves are flattened within the tolerance and their inner vertices get round
// joins, so the outline stays within the tolerance of the exact offset curve. A miter longer than
// miter_limit times the width falls back to a bevel.
std::vector<PolygonContour> stroke_contours(const VectorPath& path, const StrokeGeometry& geometry);

// The stroke region of `path` under the "strokeStyle" object `style`, carried through `t` into the output
// frame; MoveTo, LineTo and ClosePath only. Keys: "width" (> 0, else nothing is stroked), "cap", "startCap",
// "endCap", "join", "miterLimit" (4), "dash", "dashOffset". Never fails.
VectorPath stroke_outline(const VectorPath& path, const nlohmann::json& style, const AffineTransform& t);

// The contours whose non-zero union is stroke_outline(path, style, t), before they are united: the
// stroker's outlines and the discs of round caps and joins, turned where needed so that the region of each
// set winds positively, as the outer boundaries of overlay results do. For open subpaths, whose outlines all
// wind alike, they can be pooled with overlay results under the non-zero rule.
std::vector<PolygonContour> stroke_outline_contours(const VectorPath& path, const nlohmann::json& style,
                                                    const AffineTransform& t);

// "compound" "double": the outline at w minus the outline at w/3; "triple": the outline at w minus the one
// at 0.6 w, united with the one at 0.2 w; anything else: the single outline.
VectorPath compound_stroke_outline(const VectorPath& path, const nlohmann::json& style,
                                   const AffineTransform& t);

// What compound_stroke_outline(path, style, t) would cost, counted from the segments before any of the work
// is done. `pieces`: the straight pieces that its curves and its round-join and round-cap disks flatten into,
// over all the outlines that a compound stroke unites (at the tolerance of the output frame, so a curve a
// kilometre long needs millions). `tight`: those pieces that lie on curves bending tighter than the half
// width, and the corners between straight pieces shorter than twice the half width; the offsets there all
// cross one another, so uniting them costs about the square of their number. A stroke a million times wider
// than its curved path counts as infinitely tight: its outline spans so much that the overlay's grid no
// longer resolves the path, and its offsets meet in heaps of coincident points. `parts`: the separate
// outlines (one per dash, else one per drawn subpath) of the largest outline of a compound; parts whose
// boxes meet are sorted out together by the overlay, in time that grows with the square of their number.
// `sweep`: the pieces times the edges that a horizontal line meets on average, which is what the overlay's
// sweep costs (a long, dense zigzag along x meets every edge on every scan line).
struct StrokeWork {
    double pieces = 0;
    double tight = 0;
    double parts = 0;
    double sweep = 0;
};
StrokeWork estimate_stroke_work(const VectorPath& path, const nlohmann::json& style,
                                const AffineTransform& t);

// The budgets of one stroke outline. Past them, rendering would take seconds to minutes; callers report the
// stroke as too complex instead of outlining it. Ordinary figures stay far below them: a double border round
// an ellipse ten metres across needs about 32000 pieces and none of them tight.
inline constexpr double kMaxStrokePieces = 250'000;
inline constexpr double kMaxTightStrokePieces = 1'000;
inline constexpr double kMaxStrokeParts = 30'000;
inline constexpr double kMaxStrokeSweep = 20'000'000;
// nullptr when `work` stays within every budget, else the message that reports the stroke (E_LIMIT).
const char* stroke_work_excess(const StrokeWork& work);

} // namespace quivane::core
