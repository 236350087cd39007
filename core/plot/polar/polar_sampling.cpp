#include "core/plot/polar/polar_sampling.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/util/numeric.hpp"

namespace quivane::core {

namespace {

constexpr double kMaxPieceAngle = 0.2617993877991494; // 15 degrees
constexpr unsigned kMaxDepth = 28;

std::size_t radar_index(double theta) {
    return util::saturating_cast<std::size_t>(std::trunc(theta));
}

// A piece of a segment with the page points of its ends, which its halves share with it.
struct Piece {
    double theta0, r0, theta1, r1;
    Point p0, p1;
    unsigned depth;
};

bool skips_wrapping(std::string_view layer) {
    for (std::string_view kind : {"bar", "hist", "heatmap", "contour", "contourf"})
        if (layer == kind)
            return true;
    return false;
}

} // namespace

std::vector<Point> polar_arc_points(const ProjectionRecord& record, double radius, double start, double end,
                                    double tolerance) {
    const double a = start * record.direction + record.theta_zero;
    const double b = end * record.direction + record.theta_zero;
    const double m = std::isnan(radius) || tolerance > radius ? tolerance : radius;
    const double q = std::clamp(tolerance / (2 * m), 0.0, 1.0);
    const double step = 4 * std::asin(std::sqrt(q));
    const double quotient = std::ceil(std::fabs(b - a) / step);
    std::size_t n = std::isnan(quotient) ? 2 : util::saturating_cast<std::size_t>(quotient);
    n = std::clamp<std::size_t>(n, 2, kMaxPolarSamples);
    std::vector<Point> points;
    points.reserve(n + 1);
    for (std::size_t k = 0; k <= n; ++k) {
        const double phi = a + static_cast<double>(k) * (b - a) / static_cast<double>(n);
        points.push_back(
            {record.center.x + radius * std::cos(phi), record.center.y - radius * std::sin(phi)});
    }
    return points;
}

namespace {

// sample_polar_segment with the page point of the segment's start, `start`, known.
void sample_polar_segment_from(const ProjectionRecord& record, unsigned depth, std::vector<Point>& out,
                               Point start, double theta0, double r0, double theta1, double r1,
                               double tolerance, SampleBudget* budget) {
    // The halves wait on a stack (first half on top), so the points come out in order, and the pieces
    // still waiting count against the point budget: a segment never yields more than kMaxPolarSamples.
    const double factor = record.angle_factor();
    const Point end = polar_point_from_projection(record, theta1, r1);
    // A dense line's segments are mostly short enough as they are: the test of the whole segment then
    // appends its end without a stack of pieces (the same test and point as the loop's first round).
    if (depth < kMaxDepth) {
        const Point pm = polar_point_from_projection(record, (theta0 + theta1) / 2, (r0 + r1) / 2);
        const double dev = std::hypot(pm.x - (start.x + end.x) / 2, pm.y - (start.y + end.y) / 2);
        if (!(dev > tolerance || std::fabs(theta1 - theta0) * factor > kMaxPieceAngle)) {
            out.push_back(end);
            if (budget != nullptr && budget->remaining > 0)
                --budget->remaining;
            return;
        }
    }
    std::size_t appended = 0;
    std::vector<Piece> pending{{theta0, r0, theta1, r1, start, end, depth}};
    while (!pending.empty()) {
        const Piece piece = pending.back();
        pending.pop_back();
        const Point p0 = piece.p0, p1 = piece.p1;
        const double tm = (piece.theta0 + piece.theta1) / 2, rm = (piece.r0 + piece.r1) / 2;
        bool split = false;
        Point pm{0, 0};
        if (piece.depth < kMaxDepth) {
            pm = polar_point_from_projection(record, tm, rm);
            const double dev = std::hypot(pm.x - (p0.x + p1.x) / 2, pm.y - (p0.y + p1.y) / 2);
            split = dev > tolerance || std::fabs(piece.theta1 - piece.theta0) * factor > kMaxPieceAngle;
        }
        const bool affordable = budget == nullptr || budget->remaining >= pending.size() + 2;
        if (split && !affordable)
            budget->exceeded = true;
        if (split && affordable && appended + pending.size() + 2 <= kMaxPolarSamples) {
            pending.push_back({tm, rm, piece.theta1, piece.r1, pm, p1, piece.depth + 1});
            pending.push_back({piece.theta0, piece.r0, tm, rm, p0, pm, piece.depth + 1});
            continue;
        }
        out.push_back(p1);
        ++appended;
        if (budget != nullptr && budget->remaining > 0)
            --budget->remaining;
    }
}

} // namespace

void sample_polar_segment(const ProjectionRecord& record, unsigned depth, std::vector<Point>& out,
                          double theta0, double r0, double theta1, double r1, double tolerance,
                          SampleBudget* budget) {
    sample_polar_segment_from(record, depth, out, polar_point_from_projection(record, theta0, r0), theta0, r0,
                              theta1, r1, tolerance, budget);
}

bool take_sample_budget(SampleBudget& budget, std::size_t projected, bool radar,
                        std::string_view interpolation) {
    // A split needs room for the pieces waiting and two more, each of which appends a sample at least, so a
    // budget that holds the ring's samples never runs short on the way; the depth of the stack of pieces
    // (one per halving) is kept to spare.
    constexpr std::size_t kStackRoom = kMaxDepth + 4;
    const std::size_t steps = radar || interpolation == "chord" || projected < 2 ? 0 : projected - 1;
    if (budget.exceeded || budget.remaining < steps || budget.remaining - steps < kStackRoom)
        return false;
    budget.remaining -= steps;
    return true;
}

void unwrap_shortest_angles(std::vector<LayerPoint>& points, double period) {
    const double half = period / 2;
    for (std::size_t k = 1; k < points.size(); ++k) {
        double delta = std::fmod(points[k].x - points[k - 1].x, period);
        if (delta < 0)
            delta += period;
        if (delta > half)
            delta -= period;
        points[k].x = points[k - 1].x + delta;
    }
}

std::vector<Point> project_polar_ring(std::span<const LayerPoint> ring, bool closed, std::string_view layer,
                                      double tolerance, std::string_view wrap, std::string_view interpolation,
                                      const ProjectionRecord& record, SampleBudget* budget) {
    std::vector<Point> out;
    if (record.radar()) {
        // The radar ring goes through the spokes as given: no wrapping, sampling or closing point.
        out.reserve(ring.size());
        for (const LayerPoint& p : ring)
            out.push_back(radar_point_from_projection(record, radar_index(p.x), p.y));
        return out;
    }
    if (ring.empty())
        return out;
    if (ring.size() == 1)
        return {polar_point_from_projection(record, ring[0].x, ring[0].y)};
    const bool chord = interpolation == "chord";
    const bool shortest = wrap == "shortest" && !skips_wrapping(layer);
    const double period = record.period(), half = period / 2;
    std::vector<LayerPoint> points(ring.begin(), ring.end());
    if (shortest)
        unwrap_shortest_angles(points, period);
    if (closed) {
        if (shortest) {
            double w = std::fmod(points.front().x - points.back().x + half, period);
            if (w < 0)
                w += period;
            points.push_back({points.back().x + w - half, points.front().y});
        } else {
            points.push_back(points.front());
        }
    }
    // Each segment (and half of one) ends with its end's page point, which starts the next.
    out.push_back(polar_point_from_projection(record, points[0].x, points[0].y));
    for (std::size_t k = 1; k < points.size(); ++k) {
        const LayerPoint a = points[k - 1], b = points[k];
        if (chord) {
            out.push_back(polar_point_from_projection(record, b.x, b.y));
        } else if (a.y * b.y < 0) {
            // Through the centre exactly: split where the radius crosses zero.
            const double theta_c = a.x - (b.x - a.x) * a.y / (b.y - a.y);
            sample_polar_segment_from(record, 0, out, out.back(), a.x, a.y, theta_c, 0.0, tolerance, budget);
            sample_polar_segment_from(record, 0, out, out.back(), theta_c, 0.0, b.x, b.y, tolerance, budget);
        } else {
            sample_polar_segment_from(record, 0, out, out.back(), a.x, a.y, b.x, b.y, tolerance, budget);
        }
    }
    return out;
}

VectorPath polar_region_boundary(const ProjectionRecord& record, double tolerance) {
    const double f = record.angle_factor();
    const double s = record.theta_start * f, e = record.theta_end * f;
    std::vector<Point> outer;
    if (record.radar() && record.radar_frame == "polygon") {
        for (std::size_t i = 0; i < record.ranges.size(); ++i)
            outer.push_back(radar_point_from_projection(record, i, record.ranges[i][1]));
    } else {
        outer = polar_arc_points(record, record.outer_radius, s, e, tolerance);
    }
    VectorPath path;
    if (outer.empty())
        return path;
    path.move_to(outer.front());
    for (std::size_t i = 1; i < outer.size(); ++i)
        path.line_to(outer[i]);
    const bool full = std::fabs(e - s - 2 * std::numbers::pi) < 1e-8;
    if (record.inner_radius > 0) {
        const std::vector<Point> inner = polar_arc_points(record, record.inner_radius, e, s, tolerance);
        if (full) {
            path.close();
            path.move_to(inner.front());
        }
        for (const Point& p : inner)
            path.line_to(p);
    } else if (!full) {
        path.line_to(record.center);
    }
    path.close();
    return path;
}

} // namespace quivane::core
