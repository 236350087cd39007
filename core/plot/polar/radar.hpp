#pragma once
// What is particular to radar plots: the category rule, the per-category ranges and the check of the
// layers' values against them, the polygonal grid rings, and the spokes with their spines, radial labels
// along every spoke, category labels and per-category offset exponents.

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "core/model/result.hpp"
#include "core/plot/polar/polar_layout.hpp"

namespace quivane::core {

// E_PLOT "雷达图需要至少三个唯一类别" unless the plot's `categories` hold at least three distinct display
// texts. Checked before every other option.
Status check_radar_categories(const Interpreter& interp, Loc loc, const ArgMap& plot_args);

// The ranges of the categories: the rows of the plot's `ranges`, else one copy of the common radial domain
// per category; then every layer's values against them. E_PLOT "ranges 须与 categories 等长且递增" unless
// there is one pair lo < hi of finite numbers per category (a text inside `ranges` reads as NaN and is
// refused, so no record carries a non-finite range), "values 须与 categories 等长" with both counts for a
// layer without one value per category, "雷达指标超出范围" with the value and the range for a finite value
// outside its category's range (missing values pass); these two at the layer's `values`.
Result<std::vector<std::array<double, 2>>> radar_ranges(const Interpreter& interp, Loc loc,
                                                        const ArgMap& plot_args,
                                                        std::span<const PreparedLayer> layers,
                                                        std::pair<double, double> common, std::size_t count);

// The values a spoke of its own range [lo, hi] is labelled at: the multiples of a round step (1, 2, 2.5 or
// 5 times a power of ten, the one nearest in ratio to (hi − lo) / count) inside (lo, hi]; the start of the
// range lies at the centre and is not labelled. Nothing for a range that is not finite and increasing.
std::vector<double> radar_spoke_values(double lo, double hi, std::size_t count);

// The page points of the grid ring at common tick v: on every spoke i, in order, the value
// lo_i + f·(hi_i − lo_i) with f = (v − lo)/(hi − lo) of the common domain [lo, hi].
std::vector<Point> radar_polygon_ring(const ProjectionRecord& record, double v, double lo, double hi);

// The grid ring of a radar plot at radial tick v: the polygon without a recipe for the "polygon" frame,
// otherwise a closed circle at page radius `rho` with a closed ring recipe.
nlohmann::json radar_grid_ring(const PolarPass& pass, double v, double rho);

// Per category: the spoke (grid list), its spine, the radial labels along it ("<category>.tick:<value>")
// and the category label ("<category>.label").
Status draw_radar_spokes(PolarPass& pass);

// With the radial `notation` "offset": one "×10ᵉ" per category above its spoke end
// ("<category>.exponent").
Status draw_radar_exponents(PolarPass& pass);

} // namespace quivane::core
