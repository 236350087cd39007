#include "core/plot/isobands/iso_bands.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/model/result.hpp"

namespace quivane::core {

namespace {

// The work happens on a padded lattice of nodes: the field's values at i + 0.5 (i = 0 … cols − 1) plus one
// node on each border (at 0 and at cols) that repeats its neighbour, so that the regions run on to the
// border and close along it. Ring vertices are named by keys, never compared by coordinates while the rings
// are traced: 4 · node + 0 is the crossing on the edge from the node to its right neighbour, 4 · node + 1 the
// crossing on the edge to the node above, 4 · node + 2 the node itself (only border nodes become vertices).
// Every key starts at most one boundary segment, which is what makes tracing a ring a walk through a table.
using Key = std::uint32_t;
constexpr Key kNone = std::numeric_limits<Key>::max();

class Lattice {
public:
    Lattice(std::span<const double> values, std::size_t cols, std::size_t rows)
        : values_(values), cols_(cols), rows_(rows), nx_(cols + 2), ny_(rows + 2) {}

    std::size_t nx() const { return nx_; }
    std::size_t ny() const { return ny_; }
    std::size_t nodes() const { return nx_ * ny_; }

    double value(std::size_t i, std::size_t j) const {
        const std::size_t c = std::min(std::max<std::size_t>(i, 1), cols_) - 1;
        const std::size_t r = std::min(std::max<std::size_t>(j, 1), rows_) - 1;
        return values_[r * cols_ + c];
    }
    double x(std::size_t i) const { return coordinate(i, cols_); }
    double y(std::size_t j) const { return coordinate(j, rows_); }

private:
    static double coordinate(std::size_t k, std::size_t count) {
        if (k == 0)
            return 0.0;
        if (k > count)
            return static_cast<double>(count);
        return static_cast<double>(k) - 0.5;
    }

    std::span<const double> values_;
    std::size_t cols_;
    std::size_t rows_;
    std::size_t nx_;
    std::size_t ny_;
};

// Where the value runs from a to b, the fraction of the way at which it reaches t. Halved operands keep the
// differences of very large finite values finite.
double crossing_fraction(double a, double b, double t) {
    const double s = (t * 0.5 - a * 0.5) / (b * 0.5 - a * 0.5);
    return std::clamp(s, 0.0, 1.0);
}

class LevelTracer {
public:
    explicit LevelTracer(const Lattice& lattice)
        : lat_(lattice), inside_(lattice.nodes()), parent_(lattice.nodes()),
          next_(lattice.nodes() * 4, kNone), polygon_of_(lattice.nodes(), kNone) {}

    std::vector<IsoPolygon> trace(double t) {
        t_ = t;
        starts_.clear();
        classify();
        cell_segments();
        border_segments();
        return assemble();
    }

private:
    Key node(std::size_t i, std::size_t j) const { return static_cast<Key>(j * lat_.nx() + i); }

    Key find(Key n) {
        while (parent_[n] != n) {
            parent_[n] = parent_[parent_[n]];
            n = parent_[n];
        }
        return n;
    }
    void unite(Key a, Key b) {
        a = find(a);
        b = find(b);
        if (a != b)
            parent_[std::max(a, b)] = std::min(a, b);
    }

    void segment(Key from, Key to) {
        QV_ASSERT(next_[from] == kNone, "iso-band key starts two boundary segments");
        next_[from] = to;
        starts_.push_back(from);
    }

    void classify() {
        const std::size_t nx = lat_.nx();
        for (std::size_t j = 0; j < lat_.ny(); ++j)
            for (std::size_t i = 0; i < nx; ++i) {
                const Key n = node(i, j);
                inside_[n] = lat_.value(i, j) >= t_;
                parent_[n] = n;
            }
        for (std::size_t j = 0; j < lat_.ny(); ++j)
            for (std::size_t i = 0; i < nx; ++i) {
                const Key n = node(i, j);
                if (!inside_[n])
                    continue;
                if (i + 1 < nx && inside_[n + 1])
                    unite(n, n + 1);
                if (j + 1 < lat_.ny() && inside_[n + nx])
                    unite(n, static_cast<Key>(n + nx));
            }
    }

    // Inside each cell, the iso segments run from where its counter-clockwise outline leaves the region to
    // where it enters it again, so the region lies on their left.
    void cell_segments() {
        const std::size_t nx = lat_.nx();
        for (std::size_t j = 0; j + 1 < lat_.ny(); ++j)
            for (std::size_t i = 0; i + 1 < nx; ++i) {
                const Key n0 = node(i, j);
                const std::array<Key, 4> corner{n0, n0 + 1, static_cast<Key>(n0 + 1 + nx),
                                                static_cast<Key>(n0 + nx)};
                const std::array<bool, 4> in{inside_[corner[0]] != 0, inside_[corner[1]] != 0,
                                             inside_[corner[2]] != 0, inside_[corner[3]] != 0};
                const int count = in[0] + in[1] + in[2] + in[3];
                if (count == 0 || count == 4)
                    continue;
                // Edges counter-clockwise: bottom, right, top, left.
                const std::array<Key, 4> edge{4 * corner[0], 4 * corner[1] + 1, 4 * corner[3],
                                              4 * corner[0] + 1};
                const bool saddle = count == 2 && in[0] == in[2];
                if (!saddle) {
                    Key exit = kNone;
                    Key entry = kNone;
                    for (int k = 0; k < 4; ++k) {
                        if (in[k] && !in[(k + 1) % 4])
                            exit = edge[k];
                        if (!in[k] && in[(k + 1) % 4])
                            entry = edge[k];
                    }
                    segment(exit, entry);
                    continue;
                }
                const double mean = lat_.value(i, j) * 0.25 + lat_.value(i + 1, j) * 0.25 +
                                    lat_.value(i + 1, j + 1) * 0.25 + lat_.value(i, j + 1) * 0.25;
                const bool joined = mean >= t_;
                if (joined)
                    unite(in[0] ? corner[0] : corner[1], in[0] ? corner[2] : corner[3]);
                for (int k = 0; k < 4; ++k)
                    if (in[k] && !in[(k + 1) % 4])
                        segment(edge[k], edge[(k + (joined ? 1 : 3)) % 4]);
            }
    }

    // The border of the lattice, counter-clockwise, wherever the region touches it.
    void border_segments() {
        const std::size_t nx = lat_.nx();
        const std::size_t ny = lat_.ny();
        auto step = [&](Key a, Key b, Key crossing) {
            if (inside_[a] && inside_[b])
                segment(4 * a + 2, 4 * b + 2);
            else if (inside_[a])
                segment(4 * a + 2, crossing);
            else if (inside_[b])
                segment(crossing, 4 * b + 2);
        };
        for (std::size_t i = 0; i + 1 < nx; ++i)
            step(node(i, 0), node(i + 1, 0), 4 * node(i, 0));
        for (std::size_t j = 0; j + 1 < ny; ++j)
            step(node(nx - 1, j), node(nx - 1, j + 1), 4 * node(nx - 1, j) + 1);
        for (std::size_t i = nx - 1; i > 0; --i)
            step(node(i, ny - 1), node(i - 1, ny - 1), 4 * node(i - 1, ny - 1));
        for (std::size_t j = ny - 1; j > 0; --j)
            step(node(0, j), node(0, j - 1), 4 * node(0, j - 1) + 1);
    }

    IsoPoint point(Key key) const {
        const Key n = key / 4;
        const std::size_t i = n % lat_.nx();
        const std::size_t j = n / lat_.nx();
        switch (key % 4) {
        case 0: {
            const double s = crossing_fraction(lat_.value(i, j), lat_.value(i + 1, j), t_);
            return {lat_.x(i) + s * (lat_.x(i + 1) - lat_.x(i)), lat_.y(j)};
        }
        case 1: {
            const double s = crossing_fraction(lat_.value(i, j), lat_.value(i, j + 1), t_);
            return {lat_.x(i), lat_.y(j) + s * (lat_.y(j + 1) - lat_.y(j))};
        }
        default:
            return {lat_.x(i), lat_.y(j)};
        }
    }

    // The inside node next to a ring vertex: it names the connected part of the region the ring bounds.
    Key inside_node(Key key) const {
        const Key n = key / 4;
        switch (key % 4) {
        case 0:
            return inside_[n] ? n : n + 1;
        case 1:
            return inside_[n] ? n : static_cast<Key>(n + lat_.nx());
        default:
            return n;
        }
    }

    std::vector<IsoPolygon> assemble() {
        struct Traced {
            IsoRing ring;
            Key part;
            bool outer;
        };
        std::vector<Traced> traced;
        for (Key start : starts_) {
            if (next_[start] == kNone)
                continue;
            IsoRing ring;
            Key key = start;
            do {
                QV_ASSERT(key != kNone, "iso-band boundary does not close");
                const IsoPoint p = point(key);
                if (ring.empty() || !(ring.back() == p))
                    ring.push_back(p);
                const Key following = next_[key];
                next_[key] = kNone;
                key = following;
            } while (key != start);
            while (ring.size() > 1 && ring.back() == ring.front())
                ring.pop_back();
            if (ring.size() < 3)
                continue;
            double twice_area = 0.0;
            for (std::size_t k = 0; k < ring.size(); ++k) {
                const IsoPoint& a = ring[k];
                const IsoPoint& b = ring[(k + 1) % ring.size()];
                twice_area += a.x * b.y - b.x * a.y;
            }
            if (twice_area == 0.0)
                continue;
            ring.push_back(ring.front());
            traced.push_back({std::move(ring), find(inside_node(start)), twice_area > 0});
        }

        std::vector<IsoPolygon> polygons;
        for (Traced& t : traced)
            if (t.outer) {
                polygon_of_[t.part] = static_cast<Key>(polygons.size());
                polygons.push_back({std::move(t.ring), {}});
            }
        for (Traced& t : traced) {
            if (t.outer)
                continue;
            if (polygon_of_[t.part] != kNone) {
                polygons[polygon_of_[t.part]].holes.push_back(std::move(t.ring));
            } else {
                // A hole whose outer ring degenerated: even-odd filling treats it alike as a ring of its own.
                polygons.push_back({std::move(t.ring), {}});
            }
        }
        for (const Traced& t : traced)
            polygon_of_[t.part] = kNone;
        return polygons;
    }

    const Lattice& lat_;
    double t_ = 0.0;
    std::vector<std::uint8_t> inside_;
    std::vector<Key> parent_;
    std::vector<Key> next_;
    std::vector<Key> polygon_of_;
    std::vector<Key> starts_;
};

} // namespace

IsoBandAnswer extract_iso_bands(std::span<const double> values, std::size_t cols, std::size_t rows,
                                std::span<const double> thresholds) {
    constexpr double kMaxCellThresholds = 100'000'000;
    IsoBandAnswer answer;
    if (cols == 0 || rows == 0) {
        answer.error = "场为空";
        return answer;
    }
    // Four keys per padded node must fit a key, with one value left for "none".
    constexpr std::size_t kLimit = (std::numeric_limits<Key>::max() - 3) / 4;
    if (cols > kLimit || rows > kLimit || (cols + 2) > kLimit / (rows + 2)) {
        answer.error = "网格过大";
        return answer;
    }
    // The work grows with cells times thresholds; past this it would take seconds, so it is refused.
    if (static_cast<double>(cols + 1) * static_cast<double>(rows + 1) *
            static_cast<double>(thresholds.size()) >
        kMaxCellThresholds) {
        answer.error = "网格单元数与阈值数之积超过 100,000,000";
        return answer;
    }
    if (values.size() != cols * rows) {
        answer.error = "场的数值个数与尺寸不符";
        return answer;
    }
    if (!std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); })) {
        answer.error = "场包含非有限数值";
        return answer;
    }
    if (!std::all_of(thresholds.begin(), thresholds.end(), [](double v) { return std::isfinite(v); })) {
        answer.error = "阈值须为有限数";
        return answer;
    }
    const Lattice lattice(values, cols, rows);
    LevelTracer tracer(lattice);
    answer.levels.reserve(thresholds.size());
    for (double t : thresholds)
        answer.levels.push_back(tracer.trace(t));
    return answer;
}

} // namespace quivane::core
