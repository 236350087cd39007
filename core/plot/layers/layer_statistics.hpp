#pragma once
// Numeric and geometric helpers shared by the layer kinds: reading per-point numbers, filters over series,
// series arithmetic, kernel density, histogram heights, value-axis extents and outlines.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/engine/interpreter.hpp"
#include "core/model/value.hpp"
#include "core/plot/layers/prepared_layer.hpp"

namespace quivane::core {

using Series = std::span<const double>;

std::vector<double> values_to_numbers(const List& items);
std::vector<double> lengths_or_nan(const List& items, std::string_view default_unit, double dpi);
// A list under the key as numbers (any length); a Number repeated n times; else the default n times.
std::vector<double> number_list_or_fill(const ArgMap& args, std::string_view key, std::size_t n,
                                        double fallback);
double style_length_or(const Interpreter& interp, const ArgMap& args, std::string_view key, double fallback);

std::vector<double> sorted_finite_values(Series values);
std::vector<double> finite_pair_values(Series values, Series weights);
std::vector<double> positive_values(Series values);
double min_ignoring_nan(Series a, Series b = {});
double max_ignoring_nan(Series a, Series b = {});
// False when some consecutive pair has a[i] >= a[i + 1]; a pair with a NaN is no violation.
bool is_strictly_increasing(Series values);
bool any_infinite(Series a, Series b = {});

std::vector<double> subtract_series(Series a, Series b);
std::vector<double> add_series(Series a, Series b);
std::vector<double> linspace(std::size_t n, double a, double b);
std::vector<double> gaussian_kde(Series grid, Series samples, double bandwidth);
std::vector<double> normalize_histogram_counts(Series counts, std::string_view stat, double total,
                                               Series edges);

std::vector<double> stacked_extent(Series values, Series baselines, std::size_t a, std::size_t b);
std::vector<double> value_baseline_extent(Series values, Series baselines, std::size_t a, std::size_t b);

struct ErrorEnds {
    Series low;
    Series high;
};
// One flag per index of a..b: the point can be drawn.
std::vector<std::uint8_t> valid_point_mask(Series x, Series y, std::string_view kind, Series u, Series s,
                                           Series r, const ErrorEnds* x_err, const ErrorEnds* y_err,
                                           std::size_t a, std::size_t b);

PointList zip_points(Series x, Series y, std::size_t a, std::size_t b);
void extend_points_reversed(PointList& points, Series x, Series y, std::size_t a, std::size_t b);
PointList band_lower_points(Series x, Series p, Series q, std::size_t a, std::size_t b);
void extend_band_upper_reversed(PointList& points, Series x, Series p, Series q, std::size_t a,
                                std::size_t b);
PointList violin_side_points(Series grid, Series density, std::size_t a, std::size_t b, bool horizontal,
                             double centre, double largest, double width);
void extend_violin_other_side_reversed(PointList& points, Series grid, Series density, std::size_t a,
                                       std::size_t b, bool horizontal, double centre, double largest,
                                       double width);
LayerShape bar_rectangle_shape(bool horizontal, const nlohmann::json& fill, const ArgMap& args,
                               std::string_view default_border, double stroke_width, double opacity, double c,
                               double w, double start, double end);
// The corners of that rectangle.
PointList bar_rectangle_points(bool horizontal, double c, double w, double start, double end);
// A further bar of a layer, with the paint, line width and opacity of its `first` (made by
// bar_rectangle_shape): the many bars of a layer share one paint.
LayerShape bar_rectangle_like(const LayerShape& first, bool horizontal, double c, double w, double start,
                              double end);

// One JSON floating-point number per value (1 is written 1.0), null for values that are not finite.
nlohmann::json f64_slice_to_json_array(Series values);

} // namespace quivane::core
