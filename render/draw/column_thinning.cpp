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

// How far the stroke reaches at a vertex.
struct Reach {
    double top = 0, bottom = 0; // device y
    bool tip = false;           // a mitred tip reaches farther up or down than half the width
    bool spike = false;         // a mitred tip reaches past half the width by more than kVisibleSpike
};

// The reach at vertex `v` between the segments from `a` and to `b`: half the width, or for a mitred join that
// is not bevelled, its tip.
Reach reach_at(const ColumnPoint& a, const ColumnPoint& v, const ColumnPoint& b,
               const ThinnedStroke& stroke) {
    const double half = stroke.width / 2;
    Reach r{v.dy - half, v.dy + half};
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
    const double tip = v.dy + my / ml * half / s;
    r.tip = tip < r.top || tip > r.bottom;
    r.spike = half / s - half > kVisibleSpike;
    r.top = std::min(r.top, tip);
    r.bottom = std::max(r.bottom, tip);
    return r;
}

// The reach at vertex `k` of a run, between its own neighbours (half the width at the ends).
Reach reach_of(const std::vector<ColumnPoint>& run, std::size_t k, const ThinnedStroke& stroke) {
    if (k == 0 || k + 1 == run.size()) {
        const double half = stroke.width / 2;
        return {run[k].dy - half, run[k].dy + half};
    }
    return reach_at(run[k - 1], run[k], run[k + 1], stroke);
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
bool append_thinned_run(NativePath& out, const std::vector<ColumnPoint>& run, double columns,
                        const ThinnedStroke& stroke) {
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
        const double column = std::floor(run[i].dx * columns);
        std::size_t j = i, low = i, high = i;
        double lowest = 0, highest = 0;
        bool low_tip = false, high_tip = false;
        for (; j < n && std::floor(run[j].dx * columns) == column; ++j) {
            const Reach r = reach_of(run, j, stroke);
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
                reach_at(run[previous], run[k], run[next], stroke).spike) {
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
    std::vector<ColumnPoint> run;
    bool thinned = false;
    auto flush = [&] {
        thinned |= append_thinned_run(out, run, columns, stroke);
        run.clear();
    };
    const double* c = path.coords.data();
    const double* end = c + path.coords.size();
    for (std::uint8_t op : path.ops) {
        const std::size_t need = native_op_coords(op);
        if (static_cast<std::size_t>(end - c) < need)
            break;
        if (op == kNativeMoveTo)
            flush();
        if (op == kNativeMoveTo || (op == kNativeLineTo && !run.empty())) {
            run.push_back({c[0], c[1], m.xx * c[0] + m.xy * c[1] + m.x0, m.yx * c[0] + m.yy * c[1] + m.y0});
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
