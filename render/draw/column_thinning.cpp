#include "render/draw/column_thinning.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace quivane::render {

namespace {

// Past this width (device pixels) the joins of a dense line's extremes show whatever their kind.
constexpr double kWideStroke = 1.5;
// A mitred tip that reaches past half the width by more than this (device pixels) shows.
constexpr double kVisibleSpike = 0.5;

struct ColumnPoint {
    double x, y;   // in the path's units
    double dx, dy; // on the device
};

// A run's vertices read in place from the path's coordinates, each put on the device when it is asked for:
// a copy of a line of a million vertices with their device positions took 32 MB and, grown as it was read,
// as much again in copies, where putting a vertex on the device again costs four products.
struct RunPoints {
    const double* xy = nullptr; // two numbers per vertex
    std::size_t n = 0;
    NativeMatrix m;

    std::size_t size() const { return n; }
    ColumnPoint operator[](std::size_t k) const {
        const double x = xy[2 * k], y = xy[2 * k + 1];
        return {x, y, m.xx * x + m.xy * y + m.x0, m.yx * x + m.yy * y + m.y0};
    }
};

// Vertices per block of a run that may take a column frame of its own.
constexpr std::size_t kFrameBlock = 128;

// The frame of a block's columns: they lie across the unit vector (c, s), and the reach is measured along
// them, along (-s, c). The device's own frame, (1, 0), has columns of device x and measures the reach in
// device y; the blocks that keep it share it, so a column may run on from one into the next.
struct ColumnFrame {
    double c = 1, s = 0;
    std::size_t id = 0; // 0 for the device's own frame, else one more than the block's index

    double along(const ColumnPoint& p) const { return id == 0 ? p.dx : c * p.dx + s * p.dy; }
    double across(const ColumnPoint& p) const { return id == 0 ? p.dy : c * p.dy - s * p.dx; }
    double across(double vx, double vy) const { return id == 0 ? vy : c * vy - s * vx; }
};

// A block whose segments' length is this many times the size of its box folds back and forth over itself
// (a noisy curve); a block of a smoother line keeps the device's columns.
constexpr double kFoldedBlock = 8;

// The column changes between consecutive vertices of run[b, e) in `frame`.
std::size_t column_changes(const RunPoints& run, std::size_t b, std::size_t e, const ColumnFrame& frame,
                           double columns) {
    std::size_t changes = 0;
    double previous = std::floor(frame.along(run[b]) * columns);
    for (std::size_t k = b + 1; k < e; ++k) {
        const double column = std::floor(frame.along(run[k]) * columns);
        changes += !(column == previous);
        previous = column;
    }
    return changes;
}

// The column frame of the block of kFrameBlock vertices of the run that starts at vertex `b`. Device columns
// suit a line whose segments mostly run up and down (a noisy series over x); a noisy line whose segments run
// sideways or aslant (a noisy closed curve around a centre) crosses device columns at almost every vertex. A
// block that changes device column at a quarter of its steps or more and folds over itself takes columns
// across the direction its segments mostly take (the principal axis of their vectors) where those meet fewer
// than half the column changes that device columns meet. A column is a narrow strip in any frame, so the
// extremes it keeps cover what its vertices' strokes covered the same way.
ColumnFrame block_frame(const RunPoints& run, std::size_t b, double columns) {
    if (!(b + 2 < run.size()))
        return {};
    const std::size_t e = std::min(run.size(), b + kFrameBlock);
    // A block whose vertices mostly stay in their device column (a noisy series over x) keeps it.
    const std::size_t device_changes = column_changes(run, b, e, ColumnFrame{}, columns);
    if (device_changes < (e - b) / 4)
        return {};
    double sxx = 0, syy = 0, sxy = 0, length = 0;
    ColumnPoint last = run[b];
    double x0 = last.dx, x1 = x0, y0 = last.dy, y1 = y0;
    for (std::size_t k = b + 1; k < e; ++k) {
        const ColumnPoint p = run[k];
        const double vx = p.dx - last.dx, vy = p.dy - last.dy;
        sxx += vx * vx, syy += vy * vy, sxy += vx * vy;
        length += std::sqrt(vx * vx + vy * vy);
        x0 = std::min(x0, p.dx), x1 = std::max(x1, p.dx);
        y0 = std::min(y0, p.dy), y1 = std::max(y1, p.dy);
        last = p;
    }
    if (!std::isfinite(sxx + syy + sxy) || !(length > kFoldedBlock * std::hypot(x1 - x0, y1 - y0)))
        return {};
    // The segments' main direction, at angle t: the columns run along it, across (sin t, -cos t).
    const double t = std::atan2(2 * sxy, sxx - syy) / 2;
    const ColumnFrame own{std::sin(t), -std::cos(t), b / kFrameBlock + 1};
    if (2 * column_changes(run, b, e, own, columns) < device_changes)
        return own;
    return {};
}

// A run's vertices with the frame of each block, each frame settled when the scan first reaches its block,
// so that the run is read once, in order, while its blocks are still in the cache.
class FramedRun {
public:
    FramedRun(const RunPoints& points, double columns, std::vector<ColumnFrame>& frames)
        : points(points), columns_(columns), frames_(frames) {
        frames_.assign((points.size() + kFrameBlock - 1) / kFrameBlock, ColumnFrame{});
    }

    const ColumnFrame& frame(std::size_t k) {
        const std::size_t block = k / kFrameBlock;
        for (; ready_ <= block; ++ready_)
            frames_[ready_] = block_frame(points, ready_ * kFrameBlock, columns_);
        return frames_[block];
    }

    const RunPoints& points;

private:
    double columns_;
    std::vector<ColumnFrame>& frames_; // sized once: references to frames stay valid
    std::size_t ready_ = 0;
};

// How far the stroke reaches at a vertex.
struct Reach {
    double top = 0, bottom = 0; // along the column
    bool tip = false;           // a mitred tip reaches farther up or down than half the width
    bool spike = false;         // a mitred tip reaches past half the width by more than kVisibleSpike
};

// The reach at vertex `v` between the segments from `a` and to `b`, along the columns of `frame`: half the
// width, or for a mitred join that is not bevelled, its tip.
Reach reach_at(const ColumnPoint& a, const ColumnPoint& v, const ColumnPoint& b, const ColumnFrame& frame,
               const ThinnedStroke& stroke) {
    const double half = stroke.width / 2;
    const double at = frame.across(v);
    Reach r{at - half, at + half};
    if (!stroke.mitred)
        return r;
    double ax = v.dx - a.dx, ay = v.dy - a.dy;
    double bx = b.dx - v.dx, by = b.dy - v.dy;
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    if (!(la > 0 && lb > 0))
        return r;
    ax /= la, ay /= la, bx /= lb, by /= lb;
    // The sine of half the angle between the two segments; the tip lies half the width over it from the
    // vertex, outwards along the bisector, unless that passes the miter limit (a bevel, within the width).
    const double s = std::sqrt(std::max(0.0, (1 + ax * bx + ay * by) / 2));
    if (!(s > 0) || 1 / s > stroke.miter_limit)
        return r;
    const double mx = ax - bx, my = ay - by, ml = std::hypot(mx, my);
    if (!(ml > 0))
        return r;
    const double tip = at + frame.across(mx, my) / ml * half / s;
    r.tip = tip < r.top || tip > r.bottom;
    r.spike = half / s - half > kVisibleSpike;
    r.top = std::min(r.top, tip);
    r.bottom = std::max(r.bottom, tip);
    return r;
}

// The reach at vertex `k` of a run, between its own neighbours (half the width at the ends).
Reach reach_of(FramedRun& run, std::size_t k, const ThinnedStroke& stroke) {
    const RunPoints& p = run.points;
    if (k == 0 || k + 1 == p.size()) {
        const double half = stroke.width / 2, at = run.frame(k).across(p[k]);
        return {at - half, at + half};
    }
    return reach_at(p[k - 1], p[k], p[k + 1], run.frame(k), stroke);
}

void append_point(NativePath& out, std::uint8_t op, const ColumnPoint& p) {
    out.ops.push_back(op);
    out.coords.push_back(p.x);
    out.coords.push_back(p.y);
}

// A mitred join between new neighbours (the vertices between them left out) may stick out where no join of
// the line did: its old neighbours come back, until no new join sticks out. Past this many rounds the run
// stays whole.
constexpr int kJoinRounds = 16;

// Appends the run (a move and its lines) thinned; false when every vertex stays.
bool append_thinned_run(NativePath& out, FramedRun& framed, double columns, const ThinnedStroke& stroke) {
    const RunPoints& run = framed.points;
    const std::size_t n = run.size();
    if (n == 0)
        return false;
    std::vector<char> keep(n, 0);
    auto add = [&](std::size_t k, bool valid) {
        if (valid && k < n)
            keep[k] = 1;
    };
    add(1, n > 1);
    add(n - 2, n > 1);
    const bool wide = stroke.width > kWideStroke;
    for (std::size_t i = 0; i < n;) {
        const ColumnFrame& frame = framed.frame(i);
        const double column = std::floor(frame.along(run[i]) * columns);
        std::size_t j = i, low = i, high = i;
        double lowest = 0, highest = 0;
        bool low_tip = false, high_tip = false;
        for (; j < n && framed.frame(j).id == frame.id && std::floor(frame.along(run[j]) * columns) == column;
             ++j) {
            const Reach r = reach_of(framed, j, stroke);
            if (j == i || r.top < lowest)
                lowest = r.top, low = j, low_tip = r.tip;
            if (j == i || r.bottom > highest)
                highest = r.bottom, high = j, high_tip = r.tip;
            // A long mitred tip may reach sideways past the column, beyond what the neighbouring columns
            // cover: it stays with the segments that shape it.
            if (r.spike) {
                add(j - 1, j > 0);
                add(j, true);
                add(j + 1, true);
            }
        }
        // A column that is not a number (a point too far off) keeps its one vertex.
        if (j == i)
            j = i + 1;
        add(i, true);
        add(j - 1, true);
        add(low, true);
        add(high, true);
        // The neighbours of an extreme whose mitred tip sticks out, and of both extremes of a wide stroke,
        // whose joins show: the joins there stay the same.
        const bool low_join = low_tip || wide, high_join = high_tip || wide;
        add(low - 1, low_join && low > 0);
        add(low + 1, low_join);
        add(high - 1, high_join && high > 0);
        add(high + 1, high_join);
        i = j;
    }
    bool settled = !stroke.mitred;
    for (int round = 0; !settled && round < kJoinRounds; ++round) {
        settled = true;
        std::size_t previous = 0;
        for (std::size_t k = 1; k + 1 < n; ++k) {
            if (!keep[k])
                continue;
            std::size_t next = k + 1;
            while (!keep[next])
                ++next;
            if ((previous + 1 != k || next != k + 1) &&
                reach_at(run[previous], run[k], run[next], framed.frame(k), stroke).spike) {
                settled &= keep[k - 1] && keep[k + 1];
                keep[k - 1] = keep[k + 1] = 1;
            }
            previous = k;
        }
    }
    if (!settled)
        std::fill(keep.begin(), keep.end(), 1);
    append_point(out, kNativeMoveTo, run[0]);
    std::size_t kept = 1;
    for (std::size_t k = 1; k < n; ++k)
        if (keep[k]) {
            append_point(out, kNativeLineTo, run[k]);
            ++kept;
        }
    return kept < n;
}

} // namespace

double pen_width_on_device(double width, const NativeMatrix& m) {
    // The singular values s1 >= s2 of the 2x2 part: s1^2 + s2^2 is the sum of the squares, s1 s2 = |det|.
    const double half_sum = (m.xx * m.xx + m.xy * m.xy + m.yx * m.yx + m.yy * m.yy) / 2;
    const double det = std::fabs(m.xx * m.yy - m.xy * m.yx);
    const double largest =
        std::sqrt(half_sum + std::sqrt(std::max(0.0, (half_sum - det) * (half_sum + det))));
    return largest > 0 ? std::fabs(width) * det / largest : 0;
}

int thinning_columns_per_pixel(double width) {
    if (!(width > 0.375))
        return 8;
    return std::clamp(static_cast<int>(std::ceil(3 / width)), 2, 8);
}

std::optional<NativePath> thin_dense_columns(const NativePath& path, const NativeMatrix& m,
                                             const ThinnedStroke& stroke) {
    if (!(stroke.width >= kThinnestThinnedPen))
        return std::nullopt;
    const double columns = thinning_columns_per_pixel(stroke.width);
    NativePath out;
    out.ops.reserve(path.ops.size());
    out.coords.reserve(path.coords.size());
    std::vector<ColumnFrame> frames;
    bool thinned = false;
    // The run under way: a move and the lines after it, whose coordinates follow one another in the path.
    RunPoints run{nullptr, 0, m};
    auto flush = [&] {
        FramedRun framed(run, columns, frames);
        thinned |= append_thinned_run(out, framed, columns, stroke);
        run.n = 0;
    };
    const double* c = path.coords.data();
    const double* end = c + path.coords.size();
    for (std::uint8_t op : path.ops) {
        const std::size_t need = native_op_coords(op);
        if (static_cast<std::size_t>(end - c) < need)
            break;
        if (op == kNativeMoveTo) {
            flush();
            run.xy = c;
            run.n = 1;
        } else if (op == kNativeLineTo && run.n > 0) {
            ++run.n;
        } else {
            flush();
            out.ops.push_back(op);
            out.coords.insert(out.coords.end(), c, c + need);
        }
        c += need;
    }
    flush();
    if (!thinned)
        return std::nullopt;
    return out;
}

} // namespace quivane::render
