/*
 * Measures how far a head at one end of a subpath covers it. Paths are first split into segments
 * with arc lengths; build_head_cut then forms a convex cutter from the head's outline and its
 * drawn region, and trim_distance walks from the head's end to the first stretch outside that
 * cutter. Three frames are in play: the head frame (tip at the origin, x along the end direction),
 * the node frame in which the subpath is measured, and the output frame of the returned hull. The
 * `lengths` and `total` passed around must belong to the same subpath.
 */
#include "core/geometry/path_trim.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include <nlohmann/json.hpp>

#include "core/geometry/boolean_ops.hpp"
#include "core/geometry/head_shapes.hpp"
#include "core/geometry/point_hull.hpp"

namespace quivane::core {

std::vector<SegmentSubpath> split_segment_subpaths(const VectorPath& path) {
    std::vector<SegmentSubpath> out;
    Point current{}, start{};
    SegmentSubpath open;
    // Moves the collected subpath out and puts a fresh one in its place, because a moved-from
    // object must not be relied on to be empty.
    auto finish = [&](bool closed) {
        open.closed = closed;
        out.push_back(std::move(open));
        open = SegmentSubpath{};
    };
    for (const PathElement& el : path.elements) {
        switch (el.verb) {
        case PathVerb::MoveTo:
            if (!open.segments.empty())
                finish(false);
            open.segments.clear();
            start = current = el.pts[0];
            break;
        case PathVerb::LineTo:
        case PathVerb::QuadTo:
        case PathVerb::CubicTo:
            open.segments.push_back(drawing_segment(current, el));
            current = el.end();
            break;
        case PathVerb::ClosePath:
            // The closing line is added just when there is a gap to bridge; otherwise a path
            // already back at its start would gain a segment of practically no length.
            if (distance(current, start) > 1e-12)
                open.segments.push_back(Segment::line(current, start));
            finish(true);
            current = start;
            break;
        }
    }
    if (!open.segments.empty())
        finish(false);
    return out;
}

std::vector<double> segment_lengths(const std::vector<Segment>& segments) {
    std::vector<double> out;
    out.reserve(segments.size());
    for (const Segment& s : segments)
        out.push_back(segment_arc_length(s, 1e-7));
    return out;
}

Point point_at_arc_length(const std::vector<Segment>& segments, const std::vector<double>& lengths,
                          double s) {
    // `s` is reduced by each segment passed. With lengths 10 and 5, s = 12 skips the first segment
    // and lands 2 into the second.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (lengths[i] >= s) {
            // A segment without length keeps t = 0, which avoids searching for a parameter on it.
            double t = 0;
            if (lengths[i] > 0)
                t = segment_param_at_length(segments[i], std::min(lengths[i], std::max(s, 0.0)), 1e-7);
            return segment_point(segments[i], t);
        }
        s -= lengths[i];
    }
    // Reached when `s` exceeds the total, which rounding in the sum of lengths can also cause.
    return segments.empty() ? Point{} : segments.back().end();
}

double trim_distance(const VectorPath& cutter, const SegmentSubpath& subpath,
                     const std::vector<double>& lengths, double total, bool at_start, double tol) {
    if (total <= 1e-12)
        return 0;
    // Curves in the cutter enter as the chord between their end points, so the crossings are exact
    // just for a polygonal cutter, such as the one build_head_cut makes.
    std::vector<std::pair<Point, Point>> edges;
    Point current{}, first{};
    for (const PathElement& el : cutter.elements) {
        switch (el.verb) {
        case PathVerb::MoveTo:
            current = first = el.pts[0];
            break;
        case PathVerb::LineTo:
        case PathVerb::QuadTo:
        case PathVerb::CubicTo:
            edges.emplace_back(current, el.end());
            current = el.end();
            break;
        case PathVerb::ClosePath:
            if (!(current == first))
                edges.emplace_back(current, first);
            current = first;
            break;
        }
    }
    if (edges.empty())
        return 0;
    // The two ends are marks too, so the gaps between neighbouring marks cover the whole subpath
    // even when nothing crosses the cutter.
    std::vector<double> marks{0, total};
    double before = 0;
    for (std::size_t i = 0; i < subpath.segments.size(); ++i) {
        const Segment& seg = subpath.segments[i];
        for (const auto& [a, b] : edges)
            for (const LineHit& hit : segment_line_intersections(seg, a, b)) {
                double t = std::clamp(hit.t, 0.0, 1.0);
                // Crossings are turned into arc lengths from the head's end. On a subpath of
                // length 20 with a crossing 14 from its start, the mark is 14 for a head at the
                // start and 6 for one at the end.
                double l = t <= 0 ? 0 : segment_arc_length(segment_subrange(seg, 0, t), 1e-7);
                marks.push_back(at_start ? before + l : total - (before + l));
            }
        before += lengths[i];
    }
    // A total order keeps the comparison valid for std::sort even if a mark is NaN.
    std::sort(marks.begin(), marks.end(), [](double p, double q) { return std::strong_order(p, q) < 0; });
    std::vector<double> kept;
    // Neighbouring edges of the cutter can both report a crossing at their shared corner; such
    // marks within 1e-9 are merged.
    for (double m : marks)
        if (kept.empty() || !(std::fabs(m - kept.back()) < 1e-9))
            kept.push_back(m);
    // Between two marks the subpath does not cross the cutter's edge, so one midpoint decides for
    // the gap. With marks 0, 6 and 20, the midpoint 3 is inside and 13 outside, which gives 6. A
    // later return into the cutter plays no part.
    for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
        double a = kept[k], b = kept[k + 1];
        // Gaps no longer than the tolerance are passed over, so a tiny excursion along the
        // cutter's edge does not end the trim early.
        if (b - a <= tol)
            continue;
        double m = (a + b) / 2;
        Point q = point_at_arc_length(subpath.segments, lengths, at_start ? m : total - m);
        if (winding_number(cutter, q) == 0)
            return a;
    }
    return total;
}

namespace {

// A convex polygon (MoveTo, LineTo..., ClosePath) cut to an axis-aligned box: the region of their
// intersection, found edge by edge of the box.
VectorPath clip_convex_to_box(const VectorPath& polygon, Rect box) {
    std::vector<Point> pts;
    for (const PathElement& el : polygon.elements)
        if (el.verb == PathVerb::MoveTo || el.verb == PathVerb::LineTo)
            pts.push_back(el.pts[0]);
    // Keeps the part of the polygon on one side of a line: corners inside are copied, and an edge
    // whose ends lie on different sides adds its meeting point. Four such passes, one per side of
    // the box, give the intersection, each working on the result of the one before.
    auto cut = [&](auto inside, auto meet) {
        std::vector<Point> out;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            Point a = pts[i], b = pts[(i + 1) % pts.size()];
            bool ia = inside(a), ib = inside(b);
            if (ia)
                out.push_back(a);
            // The ends differ in side here, so their coordinates across the line differ and the
            // division in `meet` is not by zero.
            if (ia != ib)
                out.push_back(meet(a, b));
        }
        pts = std::move(out);
    };
    auto at_x = [](double x) {
        return [x](Point a, Point b) { return Point{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
    };
    auto at_y = [](double y) {
        return [y](Point a, Point b) { return Point{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
    };
    cut([&](Point p) { return p.x >= box.x0; }, at_x(box.x0));
    cut([&](Point p) { return p.x <= box.x1; }, at_x(box.x1));
    cut([&](Point p) { return p.y >= box.y0; }, at_y(box.y0));
    cut([&](Point p) { return p.y <= box.y1; }, at_y(box.y1));
    VectorPath out;
    if (pts.size() < 3)
        return out;
    out.move_to(pts.front());
    for (std::size_t i = 1; i < pts.size(); ++i)
        out.line_to(pts[i]);
    out.close();
    return out;
}

void append_points(std::vector<Point>& out, const VectorPath& path, double tol) {
    for (const PolygonContour& c : flatten_to_contours(path, tol))
        out.insert(out.end(), c.begin(), c.end());
}

} // namespace

HeadCut build_head_cut(const nlohmann::json& head, const VectorPath& region, HeadPlacement placement,
                       const AffineTransform& to_output, const VectorPath& node_path,
                       const SegmentSubpath& subpath, const std::vector<double>& lengths, double total,
                       bool at_start, double tol) {
    Point u = placement.direction, tip = placement.tip;
    nlohmann::json reference = head;
    std::string_view shape = reference.contains("shape") && reference["shape"].is_string()
                                 ? std::string_view(reference["shape"].get_ref<const std::string&>())
                                 : std::string_view();
    // For these two shapes the hull is built from the outline of a triangle with the same
    // remaining members.
    if (shape == "stealth" || shape == "open")
        reference["shape"] = "triangle";
    std::vector<Point> points;
    append_points(points, head_shape_outline(reference, tol), tol);

    // Maps the head frame to the node frame: the x axis goes to `u`, the y axis to `u` turned by a
    // quarter, and the origin to the tip.
    AffineTransform head_frame{u.x, u.y, -u.y, u.x, tip.x, tip.y};
    AffineTransform to_head_output = to_output * head_frame;
    // The drawn region comes in the output frame and is brought back to the head frame before it
    // joins the points. A nearly singular transform has no usable inverse, so the outline alone
    // counts then.
    if (std::fabs(to_head_output.determinant()) > 1e-30)
        append_points(points, map_path(affine_inverse(to_head_output), region), tol);

    // convex_hull_path sorts and thins its list, and the full set is needed again for the sweep,
    // so the first hull works on a copy.
    std::vector<Point> copy = points;
    VectorPath hull1 = convex_hull_path(copy);
    HeadCut cut;
    cut.at_start = at_start;
    std::optional<Rect> box = path_bounds(hull1);
    if (!box)
        return cut;

    // How far the node path reaches behind the head, in the head frame.
    Point n{-u.y, u.x};
    // This is the inverse of `head_frame`, written out directly; it holds because `u` has unit
    // length.
    AffineTransform into_head{u.x, n.x, u.y, n.y, -dot(tip, u), -dot(tip, n)};
    double reach = box->x0;
    if (std::optional<Rect> behind = path_bounds(map_path(into_head, node_path)))
        reach = behind->x0;
    // Far enough to carry the whole head past the path's rearmost point. With a head from x = -5
    // to 0 and a path reaching back to -100, the sweep is 95 + 5 + 1 = 101, so the copy ends at x
    // = -101.
    double sweep = std::max(box->x0 - reach, 0.0) + box->width() + 1;
    // The count is fixed before the loop, since the list grows while the shifted copies are
    // appended.
    std::size_t count = points.size();
    for (std::size_t i = 0; i < count; ++i)
        points.push_back(points[i] - Point{sweep, 0});
    VectorPath hull2 = convex_hull_path(points);
    // The swept hull is cut off at the head's rear edge; the margins of 1 keep the other three
    // sides of the box from cutting. The trim thus ends at the head, while `cut.hull` keeps the
    // full sweep.
    VectorPath cutter = clip_convex_to_box(hull2, {box->x0, box->y0 - 1, box->x1 + 1, box->y1 + 1});
    cut.hull = map_path(to_head_output, hull2);
    cut.trim = trim_distance(map_path(head_frame, cutter), subpath, lengths, total, at_start, tol);
    return cut;
}

} // namespace quivane::core
