// Grid kinds: heat maps, contour lines and filled contours over a rectangular field `z`.

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "core/engine/operators.hpp"
#include "core/plot/colors/color_scale.hpp"
#include "core/plot/isobands/iso_bands.hpp"
#include "core/plot/layers/grid_operations.hpp"
#include "core/plot/layers/layer_kinds.hpp"
#include "core/plot/layers/layer_statistics.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

namespace {

bool has_nan(Series values) {
    return std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
}

// Coordinates of one axis: the given list, or `count` evenly spaced values over a..b when it is absent or
// empty. A NaN item would become a NaN cell edge or grid node, so it is refused like a decreasing pair.
Result<std::vector<double>> grid_coordinates(const LayerFrame& frame, const ArgMap& args,
                                             std::string_view key, std::size_t count, double a, double b) {
    std::vector<double> values = get_number_list_attr(args, key);
    if (values.empty())
        values = linspace(count, a, b);
    if (values.size() != count || !is_strictly_increasing(values) || has_nan(values))
        return frame.error("E_PLOT", "网格坐标须递增并与矩阵匹配");
    return values;
}

// One colour paint per distinct colour, shared by the shapes that use it.
class PaintCache {
public:
    PaintCache(std::string stroke) : stroke_(std::move(stroke)) {}
    ShapePaintRef fill(const std::string& color) {
        auto found = paints_.find(color);
        if (found == paints_.end())
            found = paints_.emplace(color, make_shape_paint(nlohmann::json(color), stroke_)).first;
        return found->second;
    }

private:
    std::string stroke_;
    std::map<std::string, ShapePaintRef, std::less<>> paints_;
};

// One drawn cell of a heat map: its paint (null when the value is missing) and whether it hides what lies
// beneath it.
struct HeatCell {
    ShapePaintRef paint;
    bool covers = false;
};

// The cells are drawn row after row, each row from left to right. Two cells that only abut would each
// smooth their shared edge against the background, which would show through as a light seam; so a run of
// equal cells is one shape, and each shape reaches halfway into a neighbour drawn after it (the next cell
// of its row, the cells of the next row and the one diagonally between) when that neighbour hides it.
// The overlap is a share of the neighbour, not a device pixel, so that it stays hidden at any scale.
// Along the map's own edge the neighbour's edge is smoothed against the background, and a reach beneath it
// would tint that smoothing with the cell underneath (a darker fringe one pixel wide): there the reach
// tapers from nothing at the edge to its full share a share of the cell further in, so that only the
// corner where a seam meets the edge keeps a trace of it. Translucent cells keep their bounds, so that no
// cell shows through another.
void build_heatmap(double opacity, PreparedLayer& layer, const GridRows& z, Series x, Series y) {
    const std::size_t rows = z.size();
    const bool upper = get_text_attr(layer.options, "origin", "lower") == "upper";
    PaintCache paints("none");
    const CompiledColorScale scale(*layer.color_scale);
    const auto row_cells = [&](std::size_t j) {
        std::vector<HeatCell> cells(z[j].size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const double v = z[j][i];
            if (!std::isfinite(v))
                continue;
            cells[i].paint = paints.fill(scale.text(v));
            const auto rgba = scale.rgba(v);
            cells[i].covers = opacity >= 1 && rgba && (*rgba)[3] == 255;
        }
        return cells;
    };
    constexpr double kReach = 0.5; // the share of a later neighbour that a cell reaches into
    std::vector<HeatCell> next = rows > 0 ? row_cells(0) : std::vector<HeatCell>{};
    for (std::size_t j = 0; j < rows; ++j) {
        const std::vector<HeatCell> cells = std::move(next);
        next = j + 1 < rows ? row_cells(j + 1) : std::vector<HeatCell>{};
        const std::size_t r = upper ? rows - 1 - j : j;
        // The edge shared with the next row drawn, and how far beyond it a cell may reach.
        const double far = upper ? y[r + 1] : y[r];
        const double near = upper ? y[r] : y[r + 1];
        const double beyond = j + 1 < rows ? near + kReach * ((upper ? y[r - 1] : y[r + 2]) - near) : near;
        const auto hidden_above = [&](std::size_t i) { return i < next.size() && next[i].covers; };
        for (std::size_t a = 0; a < cells.size();) {
            if (!cells[a].paint) {
                ++a;
                continue;
            }
            const bool up = hidden_above(a);
            std::size_t b = a + 1;
            while (b < cells.size() && cells[b].paint == cells[a].paint && hidden_above(b) == up)
                ++b;
            const bool right = b < cells.size() && cells[b].covers;
            const double x0 = x[a];
            const double x1 = x[b];
            const double x1_reach = right ? x1 + kReach * (x[b + 1] - x1) : x1;
            const double y1 = up ? beyond : near;
            // How far from the map's edge a reach tapers: along the first and last rows, and the first and
            // last columns.
            const double row_taper = kReach * (near - far);
            PointList points;
            const auto add = [&](double px, double py) {
                if (points.empty() || points[points.size() - 1] != LayerPoint{px, py})
                    points.push_back({px, py});
            };
            add(x0, far);
            if (right && j == 0) {
                add(x1, far);
                add(x1_reach, far + row_taper);
            } else {
                add(x1_reach, far);
            }
            if (right && up && !hidden_above(b)) {
                // The diagonal neighbour does not hide the corner: the shape steps back round it.
                add(x1_reach, near);
                add(x1, near);
                add(x1, y1);
            } else if (right && j + 1 == rows) {
                add(x1_reach, near - row_taper);
                add(x1, near);
            } else if (up && b == cells.size()) {
                add(x1, near);
                add(x1 - kReach * (x1 - x[b - 1]), y1);
            } else {
                add(x1_reach, y1);
            }
            if (up && a == 0) {
                add(x0 + kReach * (x[1] - x0), y1);
                add(x0, near);
            } else {
                add(x0, y1);
            }
            LayerShape shape;
            shape.points = std::move(points);
            shape.paint = cells[a].paint;
            shape.stroke_width = 0.0;
            shape.opacity = opacity;
            shape.closed = true;
            layer.shapes.push_back(std::move(shape));
            a = b;
        }
    }
}

Status build_contours(const LayerFrame& frame, PreparedLayer& layer, const GridRows& z, Series finite,
                      std::size_t cols, Series x, Series y) {
    const ArgMap& args = layer.options;
    QV_TRY_ASSIGN(auto levels, require_number_column(frame.interp, args, "levels", frame.loc));
    // A NaN level (a `null` item) would reach the extraction as a threshold; refuse it with the order check.
    if (!is_strictly_increasing(levels) || has_nan(levels))
        return frame.error("E_PLOT", "levels 须严格递增");

    const auto [lo, hi] = *finite_min_max(finite);
    const double fill = lo - std::max(std::abs(hi - lo), 1.0);
    const std::vector<double> field = flatten_grid_with_fill(z, fill);
    IsoBandAnswer answer = extract_iso_bands(field, cols, z.size(), levels);
    if (!answer.ok())
        return iso_band_failure(answer.error, frame.interp.current_file, frame.loc);
    const auto rings = iso_band_rings(answer.levels);
    answer.levels.clear();

    if (frame.kind == "contourf") {
        // Each band takes the colour of its middle; the band above the last level reaches the largest
        // value. The colour bar reads the same edges (`_band_edges`) to show the bands' colours.
        std::vector<double> edges(levels.begin(), levels.end());
        edges.push_back(std::max(hi, levels.back()));
        List edge_values;
        for (double edge : edges)
            edge_values.push_back(Value::number(edge));
        insert_attr(*layer.color_scale, "_band_edges", Value::list(std::move(edge_values)));
        // Opaque bands are drawn cumulatively: each fills the whole region at or above its level and the
        // bands above cover it. Two bands that shared an edge would each smooth it against what lies
        // beneath, and the background would show through as a light seam between them. Translucent
        // bands keep their holes, so that no band shows through another.
        const bool cumulative = frame.opacity >= 1;
        for (std::size_t k = 0; k < levels.size(); ++k) {
            const bool holed = !cumulative && k + 1 < levels.size();
            DataRings mapped = rings_to_data_coords(rings[k], holed ? &rings[k + 1] : nullptr, x, y);
            if (mapped.empty())
                continue;
            const std::vector<LayerPoint> first = pop_first_ring(mapped);
            PointList points;
            points.reserve(first.size());
            for (const LayerPoint& p : first)
                points.push_back(p);
            LayerShape shape =
                new_layer_shape(std::move(points), true,
                                nlohmann::json(band_middle_color(*layer.color_scale, edges[k], edges[k + 1])),
                                "none", 0.0, frame.opacity);
            if (!mapped.empty())
                shape.extra_rings = std::make_shared<const DataRings>(std::move(mapped));
            layer.shapes.push_back(std::move(shape));
        }
        return ok_status();
    }

    // Lines: the edges along the outer frame of the field's values only close the regions at the border.
    // An explicit colour wins over the colour scale, which colours each level otherwise.
    const bool by_level = !frame.color_given && find_attr(args, "color_scale") != nullptr;
    const double right = static_cast<double>(cols) - 0.5;
    const double top = static_cast<double>(z.size()) - 0.5;
    auto on_frame = [&](const IsoPoint& p, const IsoPoint& q) {
        return (p.x <= 0.5 && q.x <= 0.5) || (p.x >= right && q.x >= right) || (p.y <= 0.5 && q.y <= 0.5) ||
               (p.y >= top && q.y >= top);
    };
    for (std::size_t k = 0; k < levels.size(); ++k) {
        const std::string color =
            by_level ? map_value_to_color(*layer.color_scale, levels[k]) : frame.line_color;
        const ShapePaintRef paint = make_shape_paint("none", color);
        const auto add_line = [&](PointList points, bool closed) {
            LayerShape shape;
            shape.points = std::move(points);
            shape.paint = paint;
            shape.stroke_width = frame.line_width;
            shape.opacity = frame.opacity;
            shape.closed = closed;
            layer.shapes.push_back(std::move(shape));
        };
        for (const IsoRing& ring : rings[k]) {
            // One polyline per run of edges off the frame, so that the stroke joins at every vertex; a ring
            // that never touches the frame is one closed line. The walk starts after a frame edge when
            // there is one, so that no run is cut in two at the ring's first point.
            const std::size_t edges = ring.size() < 2 ? 0 : ring.size() - 1;
            std::size_t start = 0;
            bool touches = false;
            for (std::size_t s = 0; s < edges; ++s)
                if (on_frame(ring[s], ring[s + 1])) {
                    start = s + 1;
                    touches = true;
                    break;
                }
            if (!touches) {
                if (edges < 2)
                    continue;
                PointList points;
                points.reserve(edges);
                for (std::size_t s = 0; s < edges; ++s)
                    points.push_back(grid_point_to_data(ring[s], x, y));
                add_line(std::move(points), true);
                continue;
            }
            PointList run;
            for (std::size_t step = 0; step < edges; ++step) {
                const std::size_t s = (start + step) % edges;
                if (on_frame(ring[s], ring[s + 1])) {
                    if (run.size() >= 2)
                        add_line(std::move(run), false);
                    run = PointList();
                    continue;
                }
                if (run.empty())
                    run.push_back(grid_point_to_data(ring[s], x, y));
                run.push_back(grid_point_to_data(ring[s + 1], x, y));
            }
            if (run.size() >= 2)
                add_line(std::move(run), false);
        }
    }
    return ok_status();
}

} // namespace

Status build_grid_layer(const LayerFrame& frame, PreparedLayer& layer) {
    const ArgMap& args = layer.options;
    const bool heatmap = frame.kind == "heatmap";

    // 1, 2. The matrix.
    GridRows z;
    if (const Value* stored = find_attr(args, "z"))
        if (const List* rows = stored->follow_measured().if_list()) {
            // A flat list of numbers is a common slip: its rows are no lists, and each would read as empty.
            for (std::size_t r = 0; r < rows->size(); ++r)
                if (!(*rows)[r].follow_measured().is_list())
                    return frame.error("E_PLOT",
                                       fmt::format("z 需要按行排列的矩阵（列表的列表，如 [[1, 2], [3, 4]]），"
                                                   "第 {} 行为{}",
                                                   r + 1, describe_given_value((*rows)[r])));
            z = value_rows_to_matrix(*rows);
        }
    const std::size_t rows = z.size();
    std::size_t cols = rows == 0 ? 0 : z[0].size();
    if (cols == 0)
        return frame.error("E_PLOT",
                           rows == 0 ? "需要非空矩形矩阵：z 没有行" : "需要非空矩形矩阵：z 的第 1 行为空");
    for (std::size_t r = 1; r < rows; ++r)
        if (z[r].size() != cols)
            return frame.error("E_PLOT",
                               fmt::format("需要非空矩形矩阵：z 的第 {} 行有 {} 个值，第 1 行有 {} 个", r + 1,
                                           z[r].size(), cols));
    if (!heatmap && (rows == 1 || cols == 1))
        return frame.error("E_PLOT", "等高线需要至少 2×2 的矩阵");

    // 3, 4. Extent and coordinates: heat-map cells span whole units, contour nodes sit on whole units.
    const double span_cols = static_cast<double>(heatmap ? cols : cols - 1);
    const double span_rows = static_cast<double>(heatmap ? rows : rows - 1);
    std::array<double, 4> extent{0.0, span_cols, 0.0, span_rows};
    if (const std::vector<double> given = get_number_list_attr(args, "extent"); given.size() == 4)
        std::copy(given.begin(), given.end(), extent.begin());
    const std::size_t nodes_x = heatmap ? cols + 1 : cols;
    const std::size_t nodes_y = heatmap ? rows + 1 : rows;
    QV_TRY_ASSIGN(auto x,
                  grid_coordinates(frame, args, heatmap ? "x_edges" : "x", nodes_x, extent[0], extent[1]));
    QV_TRY_ASSIGN(auto y,
                  grid_coordinates(frame, args, heatmap ? "y_edges" : "y", nodes_y, extent[2], extent[3]));

    // 5. A periodic polar field closes around the circle.
    if (!heatmap && frame.polar() && get_bool_attr(args, "periodic", false)) {
        x.push_back(x[0] + frame.turn());
        for (auto& row : z)
            row.push_back(row[0]);
        ++cols;
    }

    // 6, 7. Extent of the record, missing values.
    layer.extent = std::array<double, 4>{x.front(), x.back(), y.front(), y.back()};
    const std::vector<double> finite = finite_grid_values(z);
    if (finite.empty())
        return frame.error("E_DATA", "没有有效网格数据");
    const bool missing = finite.size() < rows * cols;
    if (missing)
        frame.warn("网格包含缺失采样点；缺失单元及其相邻插值区域留空");

    // 8. Colour scale.
    if (!layer.color_scale) {
        auto [lo, hi] = *finite_min_max(finite);
        if (lo == hi) {
            lo -= 0.5;
            hi += 0.5;
        }
        ColorScale scale;
        insert_attr(scale, "vmin", Value::number(find_number_attr(args, "vmin").value_or(lo)));
        insert_attr(scale, "vmax", Value::number(find_number_attr(args, "vmax").value_or(hi)));
        const Value* cmap = find_attr(args, "cmap");
        insert_attr(scale, "cmap", cmap != nullptr ? *cmap : Value::text("viridis"));
        layer.color_scale = std::move(scale);
    }

    // A colour scale given without its ends takes them from the data.
    fill_auto_color_range(*layer.color_scale, finite);

    // 9. A logarithmic scale needs positive data.
    if (get_text_attr(*layer.color_scale, "norm", "linear") == "log" &&
        std::any_of(finite.begin(), finite.end(), [](double v) { return !(v > 0); }))
        return frame.error("E_PLOT", "对数颜色数据必须为正");

    // 10. By kind.
    if (heatmap) {
        // The cells of a raster heat map are left for the plot to build should it not draw the image.
        if (get_text_attr(args, "mode", "raster") == "raster" && !frame.polar() && !frame.radar() &&
            find_attr(args, "x_edges") == nullptr && find_attr(args, "y_edges") == nullptr)
            layer.deferred_cells = PreparedLayer::HeatmapCells{std::move(x), std::move(y), frame.opacity};
        else
            build_heatmap(frame.opacity, layer, z, x, y);
    } else {
        QV_TRY(build_contours(frame, layer, z, finite, cols, x, y));
    }

    if (missing) {
        const bool deferred = layer.deferred_cells.has_value();
        layer.regions = finite_cell_rectangles(z, deferred ? layer.deferred_cells->x : x,
                                               deferred ? layer.deferred_cells->y : y);
        if (layer.regions->empty()) {
            layer.shapes.clear();
            layer.deferred_cells.reset();
        }
    }
    return ok_status();
}

void expand_heatmap_cells(PreparedLayer& layer) {
    if (!layer.deferred_cells)
        return;
    const PreparedLayer::HeatmapCells cells = std::move(*layer.deferred_cells);
    layer.deferred_cells.reset();
    GridRows z;
    if (const Value* stored = find_attr(layer.options, "z"))
        if (const List* rows = stored->follow_measured().if_list())
            z = value_rows_to_matrix(*rows);
    if (z.empty() || !layer.color_scale)
        return;
    build_heatmap(cells.opacity, layer, z, cells.x, cells.y);
}

} // namespace quivane::core
