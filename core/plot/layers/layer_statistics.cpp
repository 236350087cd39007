/*
 * Turns argument values into plain vectors of doubles and derives from them the numbers and
 * outlines that layers draw. Entries that cannot be read become NaN instead of being dropped, so
 * an index keeps meaning the same point across parallel series; the filters that feed sorting and
 * extents then leave out what they cannot use. Filled outlines are built by pairs of functions:
 * one walks a..b forwards along one edge, the other appends the opposite edge from b back to a,
 * and together they give one closed ring. Index ranges are half-open and are not checked against
 * the lengths of the series.
 */
#include "core/plot/layers/layer_statistics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/util/numeric.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

namespace {

using util::kInf;
using util::kNaN;

} // namespace

// Gives exactly one output per item: an item that is no number leaves NaN at its index, so the
// result still lines up with the other per-point columns.
std::vector<double> values_to_numbers(const List& items) {
    std::vector<double> out;
    out.reserve(items.size());
    for (const Value& item : items) {
        const Value& v = item.follow_measured();
        out.push_back(v.is_number() ? v.as_number().value : kNaN);
    }
    return out;
}

std::vector<double> lengths_or_nan(const List& items, std::string_view default_unit, double dpi) {
    std::vector<double> out;
    out.reserve(items.size());
    for (const Value& item : items)
        out.push_back(length_to_mm(item, default_unit, dpi).value_or(kNaN));
    return out;
}

std::vector<double> number_list_or_fill(const ArgMap& args, std::string_view key, std::size_t n,
                                        double fallback) {
    const Value* stored = find_attr(args, key);
    // A list is neither padded nor cut to n, so a caller that indexes up to n has to check the
    // size first.
    if (stored != nullptr && stored->is_list())
        return get_number_list_attr(args, key);
    if (stored != nullptr && stored->follow_measured().is_number())
        return std::vector<double>(n, stored->follow_measured().as_number().value);
    return std::vector<double>(n, fallback);
}

double style_length_or(const Interpreter& interp, const ArgMap& args, std::string_view key, double fallback) {
    const Value* stored = find_attr(args, key);
    // The fallback serves twice, for a missing key and for a value that is no length. It is
    // returned as given, so it must already be in millimetres.
    if (stored == nullptr)
        return fallback;
    return length_to_mm(*stored, interp.default_unit, interp.layout_dpi).value_or(fallback);
}

std::vector<double> sorted_finite_values(Series values) {
    std::vector<double> out;
    for (double v : values)
        if (std::isfinite(v))
            out.push_back(v);
    // Total order, so that -0 sorts before +0.
    std::sort(out.begin(), out.end(), [](double a, double b) {
        // Equal values are ordered by sign bit: (-0.0, +0.0) gives true, the reverse and identical
        // values give false, which keeps the order strict as std::sort requires. NaN would break
        // that requirement, but the loop above has already dropped it.
        if (a == b)
            return std::signbit(a) && !std::signbit(b);
        return a < b;
    });
    return out;
}

// The weights only decide which values stay and are not returned. Entries beyond the shorter
// series are ignored.
std::vector<double> finite_pair_values(Series values, Series weights) {
    std::vector<double> out;
    for (std::size_t i = 0; i < values.size() && i < weights.size(); ++i)
        if (std::isfinite(values[i]) && std::isfinite(weights[i]))
            out.push_back(values[i]);
    return out;
}

// NaN fails v > 0 and drops out with zeros and negatives, while positive infinity passes.
std::vector<double> positive_values(Series values) {
    std::vector<double> out;
    for (double v : values)
        if (v > 0)
            out.push_back(v);
    return out;
}

// Infinities take part; only NaN is skipped. Without a usable value the result stays +infinity,
// and max_ignoring_nan gives -infinity, so an empty input shows up as a minimum above its maximum.
double min_ignoring_nan(Series a, Series b) {
    double m = kInf;
    for (Series s : {a, b})
        for (double v : s)
            if (!std::isnan(v) && v < m)
                m = v;
    return m;
}

double max_ignoring_nan(Series a, Series b) {
    double m = -kInf;
    for (Series s : {a, b})
        for (double v : s)
            if (!std::isnan(v) && v > m)
                m = v;
    return m;
}

bool is_strictly_increasing(Series values) {
    // The bound is written i + 1 < size because size() - 1 would wrap around for an empty series.
    // Series of zero or one value count as increasing.
    for (std::size_t i = 0; i + 1 < values.size(); ++i)
        if (values[i] >= values[i + 1])
            return false;
    return true;
}

bool any_infinite(Series a, Series b) {
    for (Series s : {a, b})
        for (double v : s)
            if (std::isinf(v))
                return true;
    return false;
}

std::vector<double> subtract_series(Series a, Series b) {
    // The result has the length of the shorter series. A NaN on either side, or the difference of
    // two equal infinities, gives NaN at that index.
    std::vector<double> out(std::min(a.size(), b.size()));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = a[i] - b[i];
    return out;
}

std::vector<double> add_series(Series a, Series b) {
    std::vector<double> out(std::min(a.size(), b.size()));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = a[i] + b[i];
    return out;
}

std::vector<double> linspace(std::size_t n, double a, double b) {
    // Both short cases must return early: n = 0 has no ends to write below, and n = 1 would make
    // steps zero and divide by it.
    if (n == 0)
        return {};
    if (n == 1)
        return {a};
    std::vector<double> out(n);
    const double span = b - a;
    const double steps = static_cast<double>(n - 1);
    if (std::isfinite(span)) {
        // With n = 5 from 0 to 10, span is 10 and steps is 4, so i = 1 gives 1 · 10 / 4 + 0 = 2.5.
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<double>(i) * span / steps + a;
    } else {
        // Ends of opposite sign near the largest numbers: their difference overflows, their weighted sum
        // does not.
        for (std::size_t i = 0; i < n; ++i) {
            // For a = -1.5e308 and b = 1.5e308 the span is infinite, but at t = 0.5 the two terms
            // are -0.75e308 and 0.75e308 and add up to 0.
            const double t = static_cast<double>(i) / steps;
            out[i] = a * (1 - t) + b * t;
        }
    }
    // (n - 1) · span / (n - 1) + a can round to either side of b; the ends are the given values exactly, so
    // that bins over a sample's range hold its largest value.
    out[0] = a;
    out[n - 1] = b;
    return out;
}

// Sums one Gaussian bump per sample at each grid point and divides by n · bandwidth · √(2π), so
// the curve encloses an area of 1. The work grows with grid size times sample count. The bandwidth
// must be above zero, since both z and the scale depend on it. One sample lying on the grid point
// with bandwidth 1 gives 1 / 2.5066 ≈ 0.399.
std::vector<double> gaussian_kde(Series grid, Series samples, double bandwidth) {
    constexpr double kSqrtTwoPi = 2.5066282746310002;
    std::vector<double> out;
    out.reserve(grid.size());
    const double scale = bandwidth * static_cast<double>(samples.size()) * kSqrtTwoPi;
    for (double x : grid) {
        // Without samples there is no density, but one NaN per grid point keeps the result as long
        // as the grid.
        if (samples.empty()) {
            out.push_back(kNaN);
            continue;
        }
        double sum = -0.0;
        for (double s : samples) {
            const double z = (x - s) / bandwidth;
            sum += std::exp(z * z * -0.5);
        }
        out.push_back(sum / scale);
    }
    return out;
}

// A count of 5 out of a total of 20 in the bin 2..4 gives 0.25 as "probability" and 0.25 / 2 =
// 0.125 as "density"; any other stat keeps the 5. Density reads edges[i + 1], so it needs one edge
// more than there are counts.
std::vector<double> normalize_histogram_counts(Series counts, std::string_view stat, double total,
                                               Series edges) {
    std::vector<double> out;
    out.reserve(counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (stat == "probability")
            out.push_back(counts[i] / total);
        else if (stat == "density")
            out.push_back(counts[i] / total / (edges[i + 1] - edges[i]));
        else
            out.push_back(counts[i]);
    }
    return out;
}

std::vector<double> stacked_extent(Series values, Series baselines, std::size_t a, std::size_t b) {
    std::vector<double> out;
    for (std::size_t i = a; i < b; ++i) {
        const double v = values[i];
        const double base = baselines[i];
        // The value is a height on top of its base: value 3 on base 2 gives 2 and 5, value 3 on
        // base 0 gives just 3, and two zeros give nothing. A NaN base also enters this branch and
        // is passed on, whereas value_baseline_extent drops it.
        if (!(base == 0)) {
            out.push_back(base);
            out.push_back(v + base);
        } else if (!(v == 0)) {
            out.push_back(v);
        }
    }
    return out;
}

std::vector<double> value_baseline_extent(Series values, Series baselines, std::size_t a, std::size_t b) {
    std::vector<double> out;
    for (std::size_t i = a; i < b; ++i) {
        const double v = values[i];
        const double base = baselines[i];
        // Here the value is itself an end position, not a height above the baseline: value 5 with
        // baseline 2 gives 5 and 2. A pair with a part that is not finite is left out whole.
        if (!std::isfinite(v) || !std::isfinite(base) || (v == 0 && base == 0))
            continue;
        out.push_back(v);
        if (base != 0)
            out.push_back(base);
    }
    return out;
}

std::vector<std::uint8_t> valid_point_mask(Series x, Series y, std::string_view kind, Series u, Series s,
                                           Series r, const ErrorEnds* x_err, const ErrorEnds* y_err,
                                           std::size_t a, std::size_t b) {
    std::vector<std::uint8_t> mask;
    mask.reserve(b - a);
    const bool band = kind == "band";
    for (std::size_t i = a; i < b; ++i) {
        // Each further test runs only while the point is still good. An empty s or r and a null
        // error pointer mean that the layer has no such data, and u is read for "band" alone. The
        // mask starts at index a, so the flag of point i is mask[i - a].
        bool ok = std::isfinite(x[i]) && std::isfinite(y[i]);
        if (ok && band)
            ok = std::isfinite(u[i]);
        if (ok && !s.empty())
            ok = std::isfinite(s[i]);
        if (ok && !r.empty())
            ok = std::isfinite(r[i]);
        for (const ErrorEnds* ends : {x_err, y_err})
            if (ok && ends != nullptr)
                ok = std::isfinite(ends->low[i]) && std::isfinite(ends->high[i]);
        mask.push_back(ok ? 1 : 0);
    }
    return mask;
}

PointList zip_points(Series x, Series y, std::size_t a, std::size_t b) {
    PointList points;
    points.reserve(b - a);
    for (std::size_t i = a; i < b; ++i)
        points.push_back({x[i], y[i]});
    return points;
}

void extend_points_reversed(PointList& points, Series x, Series y, std::size_t a, std::size_t b) {
    points.reserve(points.size() + (b - a));
    // The index starts at b and reads i - 1 because an unsigned counter could never drop below a
    // when a is 0. Appended after the forward edge, these points close the ring without crossing
    // it.
    for (std::size_t i = b; i > a; --i)
        points.push_back({x[i - 1], y[i - 1]});
}

// The two curves may swap places along the band. Taking the smaller value here and the larger one
// in extend_band_upper_reversed keeps the edges from crossing. std::fmin returns the other operand
// when one is NaN.
PointList band_lower_points(Series x, Series p, Series q, std::size_t a, std::size_t b) {
    PointList points;
    points.reserve(b - a);
    for (std::size_t i = a; i < b; ++i)
        points.push_back({x[i], std::fmin(p[i], q[i])});
    return points;
}

void extend_band_upper_reversed(PointList& points, Series x, Series p, Series q, std::size_t a,
                                std::size_t b) {
    points.reserve(points.size() + (b - a));
    for (std::size_t i = b; i > a; --i)
        points.push_back({x[i - 1], std::fmax(p[i - 1], q[i - 1])});
}

PointList violin_side_points(Series grid, Series density, std::size_t a, std::size_t b, bool horizontal,
                             double centre, double largest, double width) {
    PointList points;
    points.reserve(b - a);
    for (std::size_t i = a; i < b; ++i) {
        // The density is scaled so that the largest one reaches half the width: density 0.2,
        // largest 0.4, width 0.8 and centre 3 give 2.8 here and 3.2 on the other side. The largest
        // density must not be zero.
        const double offset = density[i] / largest * width * -0.5 + centre;
        points.push_back(horizontal ? LayerPoint{grid[i], offset} : LayerPoint{offset, grid[i]});
    }
    return points;
}

void extend_violin_other_side_reversed(PointList& points, Series grid, Series density, std::size_t a,
                                       std::size_t b, bool horizontal, double centre, double largest,
                                       double width) {
    // Both sides need the same grid range, centre, largest density and width, or the halves no
    // longer mirror each other.
    points.reserve(points.size() + (b - a));
    for (std::size_t i = b; i > a; --i) {
        const double offset = density[i - 1] / largest * width * 0.5 + centre;
        points.push_back(horizontal ? LayerPoint{grid[i - 1], offset} : LayerPoint{offset, grid[i - 1]});
    }
}

PointList bar_rectangle_points(bool horizontal, double c, double w, double start, double end) {
    // The bar reaches w / 2 to each side of c: c = 2 and w = 0.8 give 1.6 and 2.4. The corners are
    // listed in ring order, and start may lie beyond end for a bar that points the other way.
    const double lo = c - w * 0.5;
    const double hi = w * 0.5 + c;
    return horizontal ? PointList{{start, lo}, {start, hi}, {end, hi}, {end, lo}}
                      : PointList{{lo, start}, {hi, start}, {hi, end}, {lo, end}};
}

LayerShape bar_rectangle_shape(bool horizontal, const nlohmann::json& fill, const ArgMap& args,
                               std::string_view default_border, double stroke_width, double opacity, double c,
                               double w, double start, double end) {
    return new_layer_shape(bar_rectangle_points(horizontal, c, w, start, end), true, fill,
                           get_text_attr(args, "border_color", default_border), stroke_width, opacity);
}

LayerShape bar_rectangle_like(const LayerShape& first, bool horizontal, double c, double w, double start,
                              double end) {
    LayerShape shape;
    shape.points = bar_rectangle_points(horizontal, c, w, start, end);
    // Only the paint, stroke width and opacity are taken over; other fields of the shape, such as
    // marker_size, keep their defaults.
    shape.paint = first.paint;
    shape.stroke_width = first.stroke_width;
    shape.opacity = first.opacity;
    shape.closed = true;
    return shape;
}

nlohmann::json f64_slice_to_json_array(Series values) {
    nlohmann::json out = nlohmann::json::array();
    for (double v : values) {
        // JSON has no NaN or infinity; null holds the place, so array indexes still match those of
        // the input.
        if (std::isfinite(v))
            out.push_back(nlohmann::json(static_cast<double>(v)));
        else
            out.push_back(nullptr);
    }
    return out;
}

} // namespace quivane::core
