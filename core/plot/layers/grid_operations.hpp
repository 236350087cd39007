#pragma once
// Grid operations of the heat-map and contour layers: reading a matrix of values, the missing-value rules,
// the conversion of extracted iso-band rings (in grid units) to data coordinates, and the rectangles of
// complete cells that a layer with missing values is drawn inside.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/diagnostic.hpp"
#include "core/model/value.hpp"
#include "core/plot/isobands/iso_bands.hpp"
#include "core/plot/layers/prepared_layer.hpp"

namespace quivane::core {

using GridRows = std::vector<std::vector<double>>;
using DataRings = std::vector<std::vector<LayerPoint>>;

// Every row that is a list gives its items as numbers (NaN for an item that is no number); a row that is no
// list gives an empty row.
GridRows value_rows_to_matrix(const List& rows);

// The finite values, row by row, each row in column order.
std::vector<double> finite_grid_values(const GridRows& rows);

// All values row-major, first row first, with every value that is not finite replaced by `fill`.
std::vector<double> flatten_grid_with_fill(const GridRows& rows, double fill);

// Per level one list of rings: each polygon's exterior, then its holes, in order.
std::vector<std::vector<IsoRing>> iso_band_rings(const std::vector<std::vector<IsoPolygon>>& levels);

// A point in grid units (node k at k + 0.5) to data coordinates, through the node coordinates of each
// axis (at least two each): linear between nodes, clamped to the first and last node, NaN stays NaN.
LayerPoint grid_point_to_data(IsoPoint point, std::span<const double> x, std::span<const double> y);

// The rings of `first`, then those of `second` (may be null), mapped by grid_point_to_data.
DataRings rings_to_data_coords(const std::vector<IsoRing>& first, const std::vector<IsoRing>* second,
                               std::span<const double> x, std::span<const double> y);

// Rectangles (x0, x1, y0, y1) covering the cells whose four corner values are finite: runs of complete cells
// band by band, a run of the same columns as one in the band below extending that rectangle upwards.
std::vector<std::array<double, 4>> finite_cell_rectangles(const GridRows& rows, std::span<const double> x,
                                                          std::span<const double> y);

// Removes and returns the first ring (the list must not be empty).
std::vector<LayerPoint> pop_first_ring(DataRings& rings);

// E_PLOT "等值区域计算失败：{text}" at the given file and location.
Diagnostic iso_band_failure(std::string_view text, std::string_view file, Loc loc);

} // namespace quivane::core
