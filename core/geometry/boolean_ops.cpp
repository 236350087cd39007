#include "core/geometry/boolean_ops.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/geometry/clipper/clipper_module.hpp"
#include "core/geometry/curve.hpp"
#include "core/geometry/geometry_work.hpp"
#include "core/util/shared_library.hpp"

namespace quivane::core {
namespace {

namespace cl = ClipperLib;

const clipper::Functions& clipper_functions() {
    static const clipper::Functions* const functions = [] {
        auto entry = reinterpret_cast<const clipper::Functions* (*)()>(
            util::require_program_module(clipper::kModule, clipper::kSymbol));
        return entry();
    }();
    return *functions;
}

// Maps the operands' common bounding box onto an integer grid of about +-2^30 units around its centre, with
// a power-of-two scale so that coordinates on a binary grid stay exact. Within that range Clipper keeps to
// 64-bit arithmetic.
class IntegerGrid {
public:
    template <class Visit> static IntegerGrid fit(Visit&& visit_points) {
        IntegerGrid g;
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        visit_points([&](Point p) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                return;
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        });
        if (!(x0 <= x1))
            return g;
        g.cx_ = x0 / 2 + x1 / 2;
        g.cy_ = y0 / 2 + y1 / 2;
        double half = std::max(x1 / 2 - x0 / 2, y1 / 2 - y0 / 2);
        if (!std::isfinite(half))
            return g;
        int exponent = 1000;
        if (half > 0)
            exponent = std::min(1000, static_cast<int>(std::floor(std::log2((1073741824.0 - 4) / half))));
        g.scale_ = std::ldexp(1.0, exponent);
        // log2 may round up by one ulp near powers of two; step down until the box fits.
        while (half * g.scale_ > 1073741824.0 - 4)
            g.scale_ /= 2;
        g.valid_ = true;
        return g;
    }

    bool valid() const { return valid_; }
    bool usable(Point p) const { return std::isfinite(p.x) && std::isfinite(p.y); }
    cl::IntPoint to_int(Point p) const {
        return cl::IntPoint(static_cast<cl::cInt>(std::llround((p.x - cx_) * scale_)),
                            static_cast<cl::cInt>(std::llround((p.y - cy_) * scale_)));
    }
    double to_int_scale() const { return scale_; }
    Point to_point(const cl::IntPoint& q) const {
        return {static_cast<double>(q.X) / scale_ + cx_, static_cast<double>(q.Y) / scale_ + cy_};
    }

private:
    double cx_ = 0, cy_ = 0, scale_ = 1;
    bool valid_ = false;
};

cl::Paths to_int_paths(const IntegerGrid& grid, const std::vector<PolygonContour>& contours) {
    cl::Paths out;
    out.reserve(contours.size());
    for (const PolygonContour& c : contours) {
        cl::Path path;
        path.reserve(c.size());
        for (Point p : c)
            if (grid.usable(p))
                path.push_back(grid.to_int(p));
        if (path.size() >= 3)
            out.push_back(std::move(path));
    }
    return out;
}

PolygonContour to_contour(const IntegerGrid& grid, const cl::Path& path) {
    PolygonContour c;
    c.reserve(path.size());
    for (const cl::IntPoint& q : path)
        c.push_back(grid.to_point(q));
    return c;
}

cl::ClipType clip_type(BooleanOp op) {
    switch (op) {
    case BooleanOp::Intersection:
        return cl::ctIntersection;
    case BooleanOp::Union:
        return cl::ctUnion;
    case BooleanOp::Difference:
        return cl::ctDifference;
    }
    return cl::ctUnion;
}

} // namespace

std::vector<PolygonContour> flatten_to_contours(const VectorPath& path, double tolerance) {
    std::vector<PolygonContour> out;
    for (Polyline& line : flatten_path(path, tolerance))
        out.push_back(std::move(line.points));
    return out;
}

OverlayResult overlay_contours(const std::vector<PolygonContour>& subject,
                               const std::vector<PolygonContour>& clip, BooleanOp op, FillRule rule) {
    return overlay_contours(subject, rule, clip, rule, op);
}

namespace {

// Groups of contours whose boxes (on the grid) neither overlap nor touch the boxes of any other group: the
// overlay of each group is independent of the others. Found by a sweep over the boxes sorted by their left
// edge; nullopt when the contours form one group, or when the boxes overlap so much that the sweep would
// cost more than the overlay saves. The groups come in the order of their first contour.
std::optional<std::vector<std::vector<std::size_t>>>
separate_groups(const std::vector<const cl::Path*>& paths) {
    std::size_t n = paths.size();
    struct Box {
        cl::cInt x0, y0, x1, y1;
    };
    std::vector<Box> boxes(n);
    for (std::size_t i = 0; i < n; ++i) {
        Box b{paths[i]->front().X, paths[i]->front().Y, paths[i]->front().X, paths[i]->front().Y};
        for (const cl::IntPoint& q : *paths[i]) {
            b.x0 = std::min(b.x0, q.X);
            b.x1 = std::max(b.x1, q.X);
            b.y0 = std::min(b.y0, q.Y);
            b.y1 = std::max(b.y1, q.Y);
        }
        boxes[i] = b;
    }
    std::vector<std::size_t> parent(n);
    for (std::size_t i = 0; i < n; ++i)
        parent[i] = i;
    auto find = [&](std::size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return boxes[a].x0 < boxes[b].x0; });
    std::vector<std::size_t> active;
    std::size_t budget = 64 * n, spent = 0;
    for (std::size_t i : order) {
        const Box& b = boxes[i];
        std::size_t kept = 0;
        for (std::size_t j : active) {
            if (boxes[j].x1 < b.x0)
                continue; // left behind by the sweep
            active[kept++] = j;
            if (boxes[j].y0 <= b.y1 && b.y0 <= boxes[j].y1)
                parent[find(j)] = find(i);
        }
        active.resize(kept);
        active.push_back(i);
        spent += kept + 1;
        if (spent > budget)
            return std::nullopt;
    }
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> group_of(n, SIZE_MAX);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t root = find(i);
        if (group_of[root] == SIZE_MAX) {
            group_of[root] = groups.size();
            groups.emplace_back();
        }
        groups[group_of[root]].push_back(i);
    }
    if (groups.size() < 2)
        return std::nullopt;
    return groups;
}

// The visits of an overlay's sweep to the edges it holds, counted without running it: for every edge, the
// vertices whose height falls within its span (each a scanbeam across which the edge is active). Crossings
// add scanbeams of their own, which this leaves out: outlines that all overlap one another cost the sweep
// about the square of their number, and this counts that much of it.
std::uint64_t sweep_visits(const cl::Paths& first, const cl::Paths& second) {
    std::vector<cl::cInt> heights;
    for (const cl::Paths* paths : {&first, &second})
        for (const cl::Path& path : *paths)
            for (const cl::IntPoint& q : path)
                heights.push_back(q.Y);
    std::sort(heights.begin(), heights.end());
    std::uint64_t visits = 0;
    for (const cl::Paths* paths : {&first, &second})
        for (const cl::Path& path : *paths)
            for (std::size_t k = 0; k < path.size(); ++k) {
                const cl::cInt a = path[k].Y, b = path[k + 1 < path.size() ? k + 1 : 0].Y;
                visits += static_cast<std::uint64_t>(
                    std::upper_bound(heights.begin(), heights.end(), std::max(a, b)) -
                    std::lower_bound(heights.begin(), heights.end(), std::min(a, b)));
            }
    return visits;
}

// Sweep visits that count as one unit of geometry work (see geometry_work.hpp): with the edges that the
// library adds and the crossings it sorts, a visit costs about what a quadrature does (the ink of 1,000
// overlapping curves, some 31 million visits, took 4.4 s).
constexpr std::uint64_t kSweepVisitsPerUnit = 1;

// Below this many contours one pass of the overlay is cheap whatever their layout.
constexpr std::size_t kSeparateFrom = 256;

// Below this many points one pass of the overlay is cheap along either axis.
constexpr std::size_t kExchangeFrom = 4096;

std::size_t point_count(const cl::Paths& paths) {
    std::size_t n = 0;
    for (const cl::Path& p : paths)
        n += p.size();
    return n;
}

cl::Path exchanged_axes(const cl::Path& path) {
    cl::Path out;
    out.reserve(path.size());
    for (const cl::IntPoint& q : path)
        out.emplace_back(q.Y, q.X);
    return out;
}

cl::Paths exchanged_axes(const cl::Paths& paths) {
    cl::Paths out;
    out.reserve(paths.size());
    for (const cl::Path& p : paths)
        out.push_back(exchanged_axes(p));
    return out;
}

} // namespace

OverlayResult overlay_contours(const std::vector<PolygonContour>& subject, FillRule subject_rule,
                               const std::vector<PolygonContour>& clip, FillRule clip_rule, BooleanOp op) {
    OverlayResult result;
    IntegerGrid grid = IntegerGrid::fit([&](auto&& visit) {
        for (const auto& c : subject)
            for (Point p : c)
                visit(p);
        for (const auto& c : clip)
            for (Point p : c)
                visit(p);
    });
    if (!grid.valid())
        return result;
    cl::Paths subj = to_int_paths(grid, subject);
    cl::Paths clp = to_int_paths(grid, clip);
    if (subj.empty() && (op != BooleanOp::Union || clp.empty()))
        return result;
    auto fill = [](FillRule rule) { return rule == FillRule::EvenOdd ? cl::pftEvenOdd : cl::pftNonZero; };
    auto run = [&](const cl::Paths& s, const cl::Paths& c) {
        if (s.empty() && (op != BooleanOp::Union || c.empty()))
            return;
        if (c.empty() && op == BooleanOp::Intersection)
            return;
        // The sweep runs along y. Many pieces in a row along a line close to the x axis (the dashes of a
        // long, nearly level stroke) all stand across the same scan lines, and each line meets every one
        // of them: the sweep's cost then grows with their number times the line's length. With x and y
        // exchanged, which is exact on the grid, the same pieces follow one another along the sweep. The
        // exchanged operands are overlaid when that costs far less; the result is exchanged back, each
        // contour reversed, so that it winds as the overlay's own results do.
        std::uint64_t visits = 0;
        bool exchanged = false;
        cl::Paths es, ec;
        if (point_count(s) + point_count(c) >= kExchangeFrom) {
            visits = sweep_visits(s, c);
            es = exchanged_axes(s);
            ec = exchanged_axes(c);
            const std::uint64_t across = sweep_visits(es, ec);
            exchanged = across < visits / 4;
            if (exchanged)
                visits = across;
        } else if (geometry_work_watched()) {
            visits = sweep_visits(s, c);
        }
        // The overlay's work counts in the thread's geometry work; under a ceiling of work (a query's or a
        // drawing's), an overlay past it is not run: the caller refuses it.
        if (!spend_geometry_work(visits / kSweepVisitsPerUnit))
            return;
        std::vector<cl::Paths> shapes;
        if (exchanged)
            clipper_functions().overlay(es, ec, clip_type(op), fill(subject_rule), fill(clip_rule), shapes);
        else
            clipper_functions().overlay(s, c, clip_type(op), fill(subject_rule), fill(clip_rule), shapes);
        for (cl::Paths& paths : shapes) {
            OverlayShape shape;
            shape.reserve(paths.size());
            for (cl::Path& path : paths) {
                if (exchanged) {
                    path = exchanged_axes(path);
                    std::reverse(path.begin(), path.end());
                }
                shape.push_back(to_contour(grid, path));
            }
            result.push_back(std::move(shape));
        }
    };
    // Many contours far apart (a fine dash pattern) cost the sweep of one pass about the square of their
    // number: groups that cannot meet are overlaid one by one instead, with the same grid and the same
    // result.
    std::optional<std::vector<std::vector<std::size_t>>> groups;
    if (subj.size() + clp.size() >= kSeparateFrom) {
        std::vector<const cl::Path*> all;
        all.reserve(subj.size() + clp.size());
        for (const cl::Path& p : subj)
            all.push_back(&p);
        for (const cl::Path& p : clp)
            all.push_back(&p);
        groups = separate_groups(all);
    }
    if (!groups) {
        run(subj, clp);
        return result;
    }
    for (const std::vector<std::size_t>& group : *groups) {
        cl::Paths s, c;
        for (std::size_t i : group) {
            if (i < subj.size())
                s.push_back(std::move(subj[i]));
            else
                c.push_back(std::move(clp[i - subj.size()]));
        }
        run(s, c);
    }
    return result;
}

VectorPath polygons_to_path(const OverlayResult& shapes) {
    VectorPath out;
    for (const OverlayShape& shape : shapes)
        for (const PolygonContour& c : shape) {
            if (c.empty())
                continue;
            out.move_to(c.front());
            for (std::size_t i = 1; i < c.size(); ++i)
                out.line_to(c[i]);
            out.close();
        }
    return out;
}

VectorPath path_boolean(const VectorPath& first, const VectorPath& second, BooleanOp op) {
    return polygons_to_path(overlay_contours(flatten_to_contours(first, 1e-4),
                                             flatten_to_contours(second, 1e-4), op, FillRule::EvenOdd));
}

VectorPath path_round_offset(const VectorPath& path, double delta, double tolerance) {
    const std::vector<PolygonContour> contours = flatten_to_contours(path, tolerance);
    const double reach = std::fabs(delta);
    if (!std::isfinite(reach) || !(tolerance > 0))
        return {};
    // The grid holds the grown region too.
    IntegerGrid grid = IntegerGrid::fit([&](auto&& visit) {
        for (const auto& c : contours)
            for (Point p : c) {
                visit(p - Point{reach, reach});
                visit(p + Point{reach, reach});
            }
    });
    if (!grid.valid())
        return {};
    const cl::Paths paths = to_int_paths(grid, contours);
    if (paths.empty())
        return {};
    const double scale = grid.to_int_scale();
    // Each vertex is visited a few times and each corner adds at most a half turn of arc points.
    std::uint64_t points = 0;
    for (const cl::Path& p : paths)
        points += p.size();
    if (geometry_work_watched() && !spend_geometry_work(4 * points))
        return {};
    std::vector<cl::Paths> shapes;
    if (!clipper_functions().offset_round(paths, delta * scale, std::max(tolerance * scale, 0.25), shapes))
        return {};
    OverlayResult result;
    for (const cl::Paths& shape : shapes) {
        OverlayShape out;
        out.reserve(shape.size());
        for (const cl::Path& contour : shape)
            out.push_back(to_contour(grid, contour));
        result.push_back(std::move(out));
    }
    return polygons_to_path(result);
}

std::vector<std::vector<Point>> clip_segments_to_region(const std::vector<LineSegment>& segments,
                                                        const std::vector<PolygonContour>& contours) {
    std::vector<std::vector<Point>> out;
    IntegerGrid grid = IntegerGrid::fit([&](auto&& visit) {
        for (const auto& s : segments) {
            visit(s.first);
            visit(s.second);
        }
        for (const auto& c : contours)
            for (Point p : c)
                visit(p);
    });
    if (!grid.valid())
        return out;
    cl::Paths region = to_int_paths(grid, contours);
    if (region.empty())
        return out;
    cl::Paths lines;
    for (const auto& s : segments) {
        if (!grid.usable(s.first) || !grid.usable(s.second))
            continue;
        cl::IntPoint a = grid.to_int(s.first), b = grid.to_int(s.second);
        if (a == b)
            continue;
        lines.push_back({a, b});
    }
    if (lines.empty())
        return out;
    cl::Paths pieces;
    if (!clipper_functions().clip_lines(lines, region, pieces))
        return out;

    // Even-odd inside test on the grid; -1 when the point lies on a boundary.
    auto inside = [&](const cl::IntPoint& p) {
        int parity = 0;
        for (const cl::Path& ring : region) {
            int r = clipper_functions().point_in_polygon(p, ring);
            if (r < 0)
                return -1;
            parity ^= r;
        }
        return parity;
    };
    // A piece is kept when the region lies on both of its sides. Pieces are tested at their midpoint, and
    // pieces running along the boundary are tested a few grid units to either side.
    auto keep_piece = [&](const cl::IntPoint& a, const cl::IntPoint& b) {
        double mx = (static_cast<double>(a.X) + static_cast<double>(b.X)) / 2;
        double my = (static_cast<double>(a.Y) + static_cast<double>(b.Y)) / 2;
        cl::IntPoint m(static_cast<cl::cInt>(std::llround(mx)), static_cast<cl::cInt>(std::llround(my)));
        int r = inside(m);
        if (r >= 0)
            return r == 1;
        double dx = static_cast<double>(b.X - a.X), dy = static_cast<double>(b.Y - a.Y);
        double len = std::hypot(dx, dy);
        if (!(len > 0))
            return false;
        double nx = -dy / len * 8, ny = dx / len * 8;
        cl::IntPoint p1(static_cast<cl::cInt>(std::llround(mx + nx)),
                        static_cast<cl::cInt>(std::llround(my + ny)));
        cl::IntPoint p2(static_cast<cl::cInt>(std::llround(mx - nx)),
                        static_cast<cl::cInt>(std::llround(my - ny)));
        return inside(p1) == 1 && inside(p2) == 1;
    };
    for (const cl::Path& piece : pieces) {
        std::vector<Point> current;
        for (std::size_t i = 0; i + 1 < piece.size(); ++i) {
            if (keep_piece(piece[i], piece[i + 1])) {
                if (current.empty())
                    current.push_back(grid.to_point(piece[i]));
                current.push_back(grid.to_point(piece[i + 1]));
            } else if (!current.empty()) {
                out.push_back(std::move(current));
                current.clear();
            }
        }
        if (!current.empty())
            out.push_back(std::move(current));
    }
    return out;
}

} // namespace quivane::core
