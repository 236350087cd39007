/*
 * Converts between the grid layers' matrix of values, the rings of the iso-band extraction and the
 * data coordinates that get drawn. Contour building flattens the matrix with a fill for missing
 * values, groups the extracted polygons into rings per level, and maps ring points through the
 * node coordinates. Missing values are NaN in the matrix, and the finite cells are also merged
 * into rectangles that describe where the field has data.
 */
#include "core/plot/layers/grid_operations.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "core/model/result.hpp"

namespace quivane::core {

GridRows value_rows_to_matrix(const List& rows) {
    GridRows out;
    out.reserve(rows.size());
    for (const Value& row : rows) {
        // Added before the row is checked, so a row that is no list stays as an empty one and
        // later rows keep their index.
        std::vector<double>& numbers = out.emplace_back();
        const List* items = row.follow_measured().if_list();
        if (items == nullptr)
            continue;
        numbers.reserve(items->size());
        for (const Value& item : *items) {
            const NumberValue* n = item.follow_measured().if_number();
            numbers.push_back(n != nullptr ? n->value : std::numeric_limits<double>::quiet_NaN());
        }
    }
    return out;
}

// Callers compare the size of the result with rows times columns to tell whether values are
// missing.
std::vector<double> finite_grid_values(const GridRows& rows) {
    std::vector<double> out;
    for (const auto& row : rows)
        for (double v : row)
            if (std::isfinite(v))
                out.push_back(v);
    return out;
}

// The result is row after row, so the value of column i in row j sits at j * cols + i when the
// rows have one length. A fill below the smallest finite value keeps missing nodes under the data.
std::vector<double> flatten_grid_with_fill(const GridRows& rows, double fill) {
    std::vector<double> out;
    std::size_t total = 0;
    for (const auto& row : rows)
        total += row.size();
    out.reserve(total);
    for (const auto& row : rows)
        for (double v : row)
            out.push_back(std::isfinite(v) ? v : fill);
    return out;
}

std::vector<std::vector<IsoRing>> iso_band_rings(const std::vector<std::vector<IsoPolygon>>& levels) {
    std::vector<std::vector<IsoRing>> out;
    out.reserve(levels.size());
    for (const auto& polygons : levels) {
        // A level without polygons still gets its empty entry, so that index k here stays the
        // index of level k.
        auto& rings = out.emplace_back();
        for (const IsoPolygon& polygon : polygons) {
            rings.push_back(polygon.exterior);
            rings.insert(rings.end(), polygon.holes.begin(), polygon.holes.end());
        }
    }
    return out;
}

namespace {

// Node k lies at grid position k + 0.5, and positions beyond the outer nodes are clamped to them.
// With v = {0, 10, 30}, g = 2 gives c = 1.5 and k = 1, hence 10 + 0.5 * 20 = 20.
double grid_to_axis(double g, std::span<const double> v) {
    const std::size_t n = v.size();
    QV_ASSERT(n >= 2, "grid coordinates need at least two nodes");
    // NaN would pass through the clamp, and converting it to an index is undefined.
    if (std::isnan(g))
        return std::numeric_limits<double>::quiet_NaN();
    const double c = std::min(std::max(g - 0.5, 0.0), static_cast<double>(n - 1));
    // The cap at n - 2 keeps v[k + 1] in range at the last node: there the fraction is 1 and the
    // result is v[n - 1].
    const std::size_t k = std::min(static_cast<std::size_t>(std::floor(c)), n - 2);
    return v[k] + (c - static_cast<double>(k)) * (v[k + 1] - v[k]);
}

} // namespace

LayerPoint grid_point_to_data(IsoPoint point, std::span<const double> x, std::span<const double> y) {
    return {grid_to_axis(point.x, x), grid_to_axis(point.y, y)};
}

// The rings of `second` follow those of `first` in one list; a translucent band passes the next
// level's rings here to cut them out of its own.
DataRings rings_to_data_coords(const std::vector<IsoRing>& first, const std::vector<IsoRing>* second,
                               std::span<const double> x, std::span<const double> y) {
    DataRings out;
    out.reserve(first.size() + (second != nullptr ? second->size() : 0));
    auto map_all = [&](const std::vector<IsoRing>& rings) {
        for (const IsoRing& ring : rings) {
            auto& mapped = out.emplace_back();
            mapped.reserve(ring.size());
            for (const IsoPoint& p : ring)
                mapped.push_back(grid_point_to_data(p, x, y));
        }
    };
    map_all(first);
    if (second != nullptr)
        map_all(*second);
    return out;
}

// A cell counts when its four corner nodes are finite. Each row's complete cells are joined into
// runs, and a run with the same columns as one in the row before extends that rectangle instead of
// starting another. With four columns, cells 0 and 1 complete in two successive rows give one
// rectangle from x[0] to x[2] and y[0] to y[2].
std::vector<std::array<double, 4>> finite_cell_rectangles(const GridRows& rows, std::span<const double> x,
                                                          std::span<const double> y) {
    std::vector<std::array<double, 4>> out;
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> previous;
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> current;
    for (std::size_t j = 0; j + 1 < rows.size(); ++j) {
        const auto& low = rows[j];
        const auto& high = rows[j + 1];
        const std::size_t cols = std::min(low.size(), high.size());
        QV_ASSERT(low.size() == high.size(), "grid rows must have one length");
        QV_ASSERT(cols <= x.size() && j + 1 < y.size(), "grid coordinates must cover the grid");
        auto complete = [&](std::size_t i) {
            return std::isfinite(low[i]) && std::isfinite(low[i + 1]) && std::isfinite(high[i]) &&
                   std::isfinite(high[i + 1]);
        };
        current.clear();
        std::size_t i = 0;
        while (i + 1 < cols) {
            if (!complete(i)) {
                ++i;
                continue;
            }
            const std::size_t w = i;
            while (i + 1 < cols && complete(i))
                ++i;
            const std::size_t v = i; // the run covers cells w … v − 1
            // Both ends must match: a run that is wider or narrower than the one before it starts
            // its own rectangle.
            const auto key = std::pair{w, v};
            std::size_t index = 0;
            if (auto found = previous.find(key); found != previous.end()) {
                index = found->second;
                out[index][3] = y[j + 1];
            } else {
                index = out.size();
                out.push_back({x[w], x[v], y[j], y[j + 1]});
            }
            // Indices are kept rather than references, since `out` may reallocate as it grows.
            current.emplace(key, index);
        }
        // Only the row just done is remembered, so a run that returns after a gap starts a new
        // rectangle.
        std::swap(previous, current);
    }
    return out;
}

// Needs at least one ring. The rings left behind keep their order and become the shape's extra
// rings.
std::vector<LayerPoint> pop_first_ring(DataRings& rings) {
    QV_ASSERT(!rings.empty(), "no ring to take");
    std::vector<LayerPoint> first = std::move(rings.front());
    rings.erase(rings.begin());
    return first;
}

// Wraps the extraction's error text in the diagnostic that contour building returns before it has
// added any shape.
Diagnostic iso_band_failure(std::string_view text, std::string_view file, Loc loc) {
    return new_diagnostic_owned("E_PLOT", fmt::format("等值区域计算失败：{}", text), file, loc);
}

} // namespace quivane::core
