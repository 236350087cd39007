/*
 * Decides whether a plot's drawn data meets a box given in the plot's coordinates, y down. The
 * data test takes each layer through its two axes, turns extents and shapes into page outlines and
 * markers into discs, and stops at the first one that meets the box. Outlines are tested edge by
 * edge, then, if filled, by whether the ring holds the box's centre. The indexed outline puts the
 * same question to stored points, but skips stretches whose bounds rule them out.
 */
#include "core/plot/builder/data_cover.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quivane::core {

namespace {

// The sides belong to the box, so a point exactly on one counts as inside.
bool point_in_box(Point p, const CoverBox& box) {
    return p.x >= box.left && p.x <= box.right && p.y >= box.top && p.y <= box.bottom;
}

// The segment a-b meets the box: clipped against its four sides (Liang and Barsky).
bool segment_meets_box(Point a, Point b, const CoverBox& box) {
    if (point_in_box(a, box) || point_in_box(b, box))
        return true;
    double t0 = 0.0, t1 = 1.0;
    const double dx = b.x - a.x, dy = b.y - a.y;
    // The point a + t(b - a) is within side i when t * p[i] <= q[i]. For a box 0..10 both ways and
    // a segment from (-5, 5) to (15, 5), the left side gives t >= 0.25 and the right t <= 0.75, so
    // a stretch remains and the segment meets the box.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - box.left, box.right - a.x, a.y - box.top, box.bottom - a.y};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this side: no t can change the answer, and dividing by p[i] must be avoided.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        // Equal bounds leave a single point, which still counts as a touch.
        if (t0 > t1)
            return false;
    }
    return true;
}

// Even-odd inside test of a point in a ring.
bool ring_holds(std::span<const Point> ring, Point p) {
    bool inside = false;
    // j trails i by one and starts at the last point, so the closing edge is counted first.
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Point a = ring[i], b = ring[j];
        // The strict comparison on both ends counts a vertex lying on the level once where the
        // ring passes through it, and leaves out horizontal edges, whose division would be by
        // zero.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

// Infinite values (reference lines) reach the ends of the axis.
double clamp_infinite(const PlotAxis& axis, double v) {
    return std::isinf(v) ? (v > 0 ? axis.domain_hi : axis.domain_lo) : v;
}

// Gives nothing when either axis has no offset for the value; callers treat that as a gap in the
// outline.
std::optional<Point> page_point(const PlotAxis& x_axis, const PlotAxis& y_axis, const PlotArea& area,
                                const LayerPoint& p) {
    const std::optional<double> x = axis_value_to_offset(x_axis, clamp_infinite(x_axis, p.x));
    const std::optional<double> y = axis_value_to_offset(y_axis, clamp_infinite(y_axis, p.y));
    if (!x || !y)
        return std::nullopt;
    return Point{area.x + *x, area.y + *y};
}

} // namespace

bool outline_meets_box(std::span<const Point> points, bool closed, bool filled, const CoverBox& box) {
    if (points.empty())
        return false;
    if (points.size() == 1)
        return point_in_box(points[0], box);
    for (std::size_t i = 1; i < points.size(); ++i)
        if (segment_meets_box(points[i - 1], points[i], box))
            return true;
    if (closed && segment_meets_box(points.back(), points.front(), box))
        return true;
    // No edge meets the box: a filled ring either holds it whole or misses it.
    return filled && points.size() > 2 &&
           ring_holds(points, {(box.left + box.right) * 0.5, (box.top + box.bottom) * 0.5});
}

// Cuts the outline into runs of kRun segments and keeps the bounds of each. Neighbouring runs
// share their end point so that no segment falls between them: were kRun 4, ten points would give
// runs over points 0-4, 4-8 and 8-9.
IndexedOutline::IndexedOutline(std::vector<Point> points, bool closed, bool filled)
    : points_(std::move(points)), closed_(closed), filled_(filled) {
    if (points_.size() < 2)
        return;
    const double inf = std::numeric_limits<double>::infinity();
    for (std::size_t start = 0; start + 1 < points_.size(); start += kRun) {
        const std::size_t end = std::min(start + kRun, points_.size() - 1);
        // Inside out at first, so that the first point sets all four sides.
        CoverBox run{inf, inf, -inf, -inf};
        bool finite = true;
        for (std::size_t i = start; i <= end; ++i) {
            const Point p = points_[i];
            finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
            run.left = std::min(run.left, p.x);
            run.right = std::max(run.right, p.x);
            run.top = std::min(run.top, p.y);
            run.bottom = std::max(run.bottom, p.y);
        }
        // A point that is not a number gives segment tests answers that no bound predicts: such a run is
        // always tested.
        if (!finite)
            run = CoverBox{-inf, -inf, inf, inf};
        runs_.push_back(run);
    }
}

bool IndexedOutline::meets_box(const CoverBox& box) const {
    if (points_.size() < 2)
        return outline_meets_box(points_, closed_, filled_, box);
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        const CoverBox& run = runs_[r];
        // A segment that meets the box has its ends' bounds meet it too.
        if (run.right < box.left || run.left > box.right || run.bottom < box.top || run.top > box.bottom)
            continue;
        // Must repeat the constructor's arithmetic, since a run stores only its bounds and not its
        // points.
        const std::size_t start = r * kRun, end = std::min(start + kRun, points_.size() - 1);
        for (std::size_t i = start + 1; i <= end; ++i)
            if (segment_meets_box(points_[i - 1], points_[i], box))
                return true;
    }
    // The closing segment belongs to no run, so it is tested separately here and again starts the
    // parity count below.
    if (closed_ && segment_meets_box(points_.back(), points_.front(), box))
        return true;
    if (!filled_ || points_.size() <= 2)
        return false;
    // The even-odd test of the box's centre, counting only the runs whose points lie on both sides of its
    // level: no segment of another run crosses it.
    const Point p{(box.left + box.right) * 0.5, (box.top + box.bottom) * 0.5};
    auto crosses = [&](Point a, Point b) {
        return (a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x;
    };
    bool inside = crosses(points_.front(), points_.back());
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        const CoverBox& run = runs_[r];
        // Matches the strict comparison in the crossing test: a run whose lowest point lies
        // exactly on the level has no point beyond it and cannot cross.
        if (run.top > p.y || !(run.bottom > p.y))
            continue;
        const std::size_t start = r * kRun, end = std::min(start + kRun, points_.size() - 1);
        for (std::size_t i = start + 1; i <= end; ++i)
            if (crosses(points_[i], points_[i - 1]))
                inside = !inside;
    }
    return inside;
}

// Measures from the centre to the nearest point of the box; an axis on which the centre lies
// within the box adds 0. With a box 0..10 both ways, centre (13, 14) and radius 5, the distances 3
// and 4 give 25 <= 25: touching counts.
bool disc_meets_box(Point centre, double radius, const CoverBox& box) {
    const double dx = std::max({box.left - centre.x, 0.0, centre.x - box.right});
    const double dy = std::max({box.top - centre.y, 0.0, centre.y - box.bottom});
    return dx * dx + dy * dy <= radius * radius;
}

// A fill that is neither null nor the text "none" counts, including one that is not a string.
bool shape_is_filled(const LayerShape& shape) {
    const nlohmann::json& fill = shape.fill();
    return !fill.is_null() && !(fill.is_string() && fill.get_ref<const std::string&>() == "none");
}

bool shape_is_visible(const LayerShape& shape) {
    return shape_is_filled(shape) || (shape.stroke() != "none" && shape.stroke_width > 0);
}

bool cartesian_data_meets_box(std::span<const PreparedLayer> layers, std::span<const PlotAxis> axes,
                              const PlotArea& area, const CoverBox& box) {
    // One buffer reused by extents and shapes, so it is cleared before each of them.
    std::vector<Point> piece;
    for (const PreparedLayer& layer : layers) {
        const PlotAxis* x_axis = find_axis(axes, layer.x_axis);
        const PlotAxis* y_axis = find_axis(axes, layer.y_axis);
        if (x_axis == nullptr || y_axis == nullptr)
            continue;
        if (layer.extent) {
            const auto& e = *layer.extent;
            // The extent holds two x values, then two y values; the corners go round the
            // rectangle, as another order would make its edges cross.
            const LayerPoint corners[] = {{e[0], e[2]}, {e[1], e[2]}, {e[1], e[3]}, {e[0], e[3]}};
            piece.clear();
            for (const LayerPoint& corner : corners)
                if (const std::optional<Point> p = page_point(*x_axis, *y_axis, area, corner))
                    piece.push_back(*p);
            if (piece.size() == 4 && outline_meets_box(piece, true, true, box))
                return true;
        }
        for (const LayerShape& shape : layer.shapes) {
            if (!shape_is_visible(shape))
                continue;
            if (shape.marker()) {
                const std::optional<Point> p = page_point(*x_axis, *y_axis, area, shape.points[0]);
                if (p && disc_meets_box(*p, shape.marker_size * 0.5, box))
                    return true;
                continue;
            }
            // Points outside the axes' domains split the outline into pieces.
            const bool filled = shape_is_filled(shape);
            piece.clear();
            // Once a point is missing, the remaining pieces are tested as open, unfilled lines,
            // because closing them would add an edge between points that are not neighbours. If
            // the third of five points has no place, points 1-2 and 4-5 are tested separately.
            bool whole = true;
            for (const LayerPoint& point : shape.points.view()) {
                if (const std::optional<Point> p = page_point(*x_axis, *y_axis, area, point)) {
                    piece.push_back(*p);
                    continue;
                }
                whole = false;
                // The piece is empty when two missing points follow each other, which the outline
                // test answers with false.
                if (outline_meets_box(piece, false, false, box))
                    return true;
                piece.clear();
            }
            if (outline_meets_box(piece, shape.closed && whole, filled && whole, box))
                return true;
        }
        // These markers are stored apart from the shapes, each with its own diameter.
        for (std::size_t i = 0; i < layer.markers.count(); ++i) {
            const std::optional<Point> p = page_point(*x_axis, *y_axis, area, layer.markers.points[i]);
            if (p && disc_meets_box(*p, layer.markers.size_of(i) * 0.5, box))
                return true;
        }
    }
    return false;
}

} // namespace quivane::core
