// Sample-statistics kinds: bars, histograms, box plots and violins.

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/engine/operators.hpp"
#include "core/plot/layers/layer_kinds.hpp"
#include "core/plot/layers/layer_statistics.hpp"
#include "core/plot/layers/plot_options.hpp"
#include "core/util/number_text.hpp"
#include "core/util/numeric.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/argument_location.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

// Bars grow along this axis, so baselines and sticky values are recorded on it: X when the bars
// lie horizontally, Y otherwise.
AxisDirection value_axis(const LayerFrame& frame) {
    return frame.horizontal ? AxisDirection::X : AxisDirection::Y;
}

// Turns equally long lists of positions, values and baselines into one rectangle per complete row.
// A value is a length measured from its baseline, not an end coordinate: baseline 2 and value 3
// give a bar from 2 to 5, which is how stacked bars are expressed.
Status build_bar(const LayerFrame& frame, PreparedLayer& layer, const std::vector<double>& values) {
    const ArgMap& args = layer.options;
    QV_TRY_ASSIGN(auto positions, require_number_column(frame.interp, args, "positions", frame.loc));
    const std::size_t n = values.size();
    const std::vector<double> baseline = number_list_or_fill(args, "baseline", n, 0.0);
    // The loop below indexes all three lists with one counter, so a length mismatch has to stop
    // here.
    if (positions.size() != n || baseline.size() != n)
        return frame.error(
            "E_PLOT", fmt::format("柱位置、数值和 baseline 必须等长：位置 {} 个，数值 {} 个，baseline {} 个",
                                  positions.size(), n, baseline.size()));
    double width = 0.0;
    if (frame.polar()) {
        // The second fallback equals 20 × π / 180, so a bar without `angle_width` covers the same
        // share of the circle whether a full turn is 360 or 2π.
        const double fallback = frame.turn() == 360.0 ? 20.0 : 0.3490658503988659;
        width = find_number_attr(args, "angle_width").value_or(fallback);
    } else {
        width = get_number_attr(args, "data_width", 0.8);
    }
    // Written as a negation so that a NaN width is refused too; `width <= 0` would let it through.
    if (!(width > 0))
        return frame.error("E_PLOT", "柱宽必须大于零");
    if (frame.polar() && width > frame.turn())
        return frame.error("E_PLOT", "角宽不能超过一周");
    // One baseline of exactly zero is enough to mark the value axis. If every bar floats or is
    // stacked above zero, `baseline_axis` stays unset.
    if (std::find(baseline.begin(), baseline.end(), 0.0) != baseline.end())
        layer.baseline_axis = value_axis(frame);
    layer.reference_values = stacked_extent(values, baseline, 0, n);
    layer.sticky_axis = value_axis(frame);
    // Index of the first bar added here, counted from whatever the layer already holds. That bar
    // later serves as the pattern for the others.
    const std::size_t first = layer.shapes.size();
    layer.shapes.reserve(first + n);
    for (std::size_t i = 0; i < n; ++i) {
        // A row with a missing position, value or baseline leaves no bar, and its baseline is kept
        // out of the sticky values as well.
        if (!std::isfinite(positions[i]) || !std::isfinite(values[i]) || !std::isfinite(baseline[i]))
            continue;
        layer.sticky_values.push_back(baseline[i]);
        // The first bar drawn is built from the options and the rest are derived from it. The test
        // looks at the shape count and not at `i`, because leading rows may be skipped: with
        // positions NaN, 1, 2 the pattern is built at i = 1.
        if (layer.shapes.size() == first)
            layer.shapes.push_back(bar_rectangle_shape(frame.horizontal, frame.fill, args, frame.line_color,
                                                       frame.line_width, frame.opacity, positions[i], width,
                                                       baseline[i], baseline[i] + values[i]));
        else
            layer.shapes.push_back(bar_rectangle_like(layer.shapes[first], frame.horizontal, positions[i],
                                                      width, baseline[i], baseline[i] + values[i]));
    }
    // `std::unique` removes only neighbouring duplicates, hence the sort first. Baselines 0, 2, 0
    // become 0, 2.
    std::sort(layer.sticky_values.begin(), layer.sticky_values.end());
    layer.sticky_values.erase(std::unique(layer.sticky_values.begin(), layer.sticky_values.end()),
                              layer.sticky_values.end());
    return ok_status();
}

// Works in two passes over the samples: the first finds their count and ends so that automatic
// edges can be laid out, the second adds each sample's weight to its bin. Both passes skip the
// same rows, those with a non-finite value or weight. Polar samples arrive already wrapped into
// one turn by build_sample_layer.
Status build_hist(const LayerFrame& frame, PreparedLayer& layer, const std::vector<double>& values) {
    const ArgMap& args = layer.options;
    const std::size_t n = values.size();
    std::vector<double> weights = number_list_or_fill(args, "weights", n, 1.0);
    if (weights.size() != n)
        return frame.error("E_PLOT", "weights 须与 values 等长");
    if (std::any_of(weights.begin(), weights.end(), [](double w) { return !std::isfinite(w); }))
        frame.warn("直方图排除缺失权重");
    // The automatic edges span the kept samples: their count and ends are all that is needed of them.
    std::size_t kept = 0;
    // These zeros are placeholders; the `kept == 0` tests below replace both with the first
    // complete sample.
    double smallest = 0.0, largest = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = values[i];
        if (!std::isfinite(v) || !std::isfinite(weights[i]))
            continue;
        // Of equal ends (-0 and 0), the first one met is the low end and the last one met the high end.
        if (kept == 0 || v < smallest)
            smallest = v;
        if (kept == 0 || v >= largest)
            largest = v;
        ++kept;
    }
    // Beyond this point `smallest` and `largest` are real sample values, which the automatic edges
    // rely on.
    if (kept == 0)
        return frame.error("E_PLOT", "直方图没有有效观测值及权重");

    std::vector<double> edges;
    const Value* given_bins = find_attr(args, "bins");
    // A list means bin edges, anything else a bin count. An empty list also counts as explicit
    // edges and is refused by the later check for at least two edges.
    const bool explicit_edges = given_bins != nullptr && given_bins->is_list();
    if (explicit_edges) {
        edges = get_number_list_attr(args, "bins");
    } else {
        // A count that is no number at all is as wrong as a fractional one.
        const double count =
            find_attr(args, "bins") == nullptr ? 10.0 : find_number_attr(args, "bins").value_or(0.0);
        // The default of 10 passes this test, so a failure implies that `bins` was given and the
        // lookup in the message has something to describe. NaN fails the first comparison.
        if (!(count >= 1 && count <= 100000 && std::trunc(count) == count))
            return relocate_diagnostic_to_argument(
                frame.error("E_PLOT", fmt::format("bins 需要 1 到 100000 的整数，收到{}",
                                                  describe_given_value(*find_attr(args, "bins")))),
                args, "bins");
        double lo = smallest;
        double hi = largest;
        // On a polar plot the bins divide the theta axis rather than the span of the samples, so
        // equal angles get equal bins wherever the data lie. Without a range that is 0 to one full
        // turn.
        if (frame.polar()) {
            const std::vector<double> range =
                get_number_list_attr(axis_object_options(frame.plot_args, "theta"), "range");
            lo = !range.empty() ? range[0] : 0.0;
            hi = range.size() > 1 ? range[1] : frame.turn();
        }
        // There is one more edge than there are bins: 10 bins need 11 edges.
        const std::size_t edge_count = util::saturating_cast<std::size_t>(count) + 1;
        // Equal samples get a range around them; so do samples too close together for the numbers between
        // them to hold the edges of that many bins (neighbouring floating-point values, integers beyond
        // 2^53, subnormals), since no edge list could tell them apart anyway.
        const auto widen = [&] {
            // Halving before adding keeps the middle finite for very large ends. The padding is 5
            // % of the middle but at least 0.5: samples all equal to 3 get 2.5 to 3.5, samples all
            // equal to 100 get 95 to 105. The outer min and max let the range grow but not shrink,
            // and the inner ones hold it within finite doubles.
            const double middle = lo * 0.5 + hi * 0.5;
            const double pad = std::max(std::fabs(middle) * 0.05, 0.5);
            lo = std::min(lo, std::max(middle - pad, std::numeric_limits<double>::lowest()));
            hi = std::max(hi, std::min(middle + pad, std::numeric_limits<double>::max()));
        };
        // Finite edges, strictly increasing, whose widths are finite numbers too.
        const auto usable = [](const std::vector<double>& list) {
            // The negated comparison also rejects NaN edges. The width needs its own test because
            // two finite edges, such as -1e308 and 1e308, can differ by more than a double can
            // hold.
            for (std::size_t i = 0; i + 1 < list.size(); ++i)
                if (!(list[i] < list[i + 1]) || !std::isfinite(list[i + 1] - list[i]))
                    return false;
            return true;
        };
        if (lo == hi)
            widen();
        edges = linspace(edge_count, lo, hi);
        // Cartesian ranges get a second attempt after widening. A polar range comes from the axis,
        // so it is not stretched here and an unusable one goes on to the error below.
        if (!frame.polar() && !usable(edges)) {
            widen();
            edges = linspace(edge_count, lo, hi);
        }
        if (!usable(edges))
            return relocate_diagnostic_to_argument(
                frame.error("E_PLOT", fmt::format("样本范围无法分成 {} 个有限宽度的等宽分箱（宽度超出数值"
                                                  "范围）；请增加 bins 或写出分箱边界列表",
                                                  util::format_number(count))),
                args, "bins");
    }
    // A NaN edge (a missing item of an explicit list) would make a bin that cannot be drawn.
    const bool nan_edge = std::any_of(edges.begin(), edges.end(), [](double e) { return std::isnan(e); });
    // Explicit edges have not been through `usable`, so their count and order are checked here,
    // before `front`, `back` and the bin count depend on them.
    if (edges.size() < 2 || nan_edge || !is_strictly_increasing(edges))
        return frame.error("E_PLOT", "分箱边界必须严格递增");
    weights = number_list_or_fill(args, "weights", n, 1.0);
    // A NaN weight is not below zero, so missing weights pass this test and their samples are
    // skipped in the counting loop.
    if (weights.size() != n || std::any_of(weights.begin(), weights.end(), [](double w) { return w < 0; }))
        return frame.error("E_PLOT", "weights 须非负并与 values 等长");

    const std::size_t bins = edges.size() - 1;
    std::vector<double> counts(bins, 0.0);
    double total = 0.0;
    std::size_t excluded = 0;
    // The bin of a sample: edges[k] <= v < edges[k + 1], the last bin closed on both sides. Evenly spaced
    // edges (the automatic ones) give it by one division, checked against the edges themselves; any other
    // sample is searched for.
    const double first_edge = edges.front(),
                 per_unit = static_cast<double>(bins) / (edges.back() - first_edge);
    // Expects a sample between the first and last edge, which the counting loop ensures. With
    // edges 0, 1, 10 there are 2 bins and `per_unit` is 0.2: sample 2 guesses bin 0, fails the
    // check against edge 1, and the search finds bin 1.
    const auto bin_of = [&](double v) {
        const double guess = std::floor((v - first_edge) * per_unit);
        if (guess >= 0 && guess < static_cast<double>(bins)) {
            const auto k = static_cast<std::size_t>(guess);
            // Rounding in the division can land a sample next to an edge in the neighbouring bin,
            // so the guess counts only if the stored edges agree.
            if (edges[k] <= v && (k + 1 == bins || v < edges[k + 1]))
                return k;
        }
        const auto above = std::upper_bound(edges.begin(), edges.end(), v);
        // A sample equal to the last edge has no edge above it, so the search yields `bins`; the
        // minimum brings it back into the closed last bin.
        return std::min<std::size_t>(static_cast<std::size_t>(above - edges.begin()) - 1, bins - 1);
    };
    for (std::size_t i = 0; i < n; ++i) {
        const double v = values[i];
        if (!std::isfinite(v) || !std::isfinite(weights[i]))
            continue;
        // Samples outside the edges are counted for the warning and the statistics but add nothing
        // to `total`. Missing samples were skipped above and are not part of `excluded`.
        if (v < edges.front() || v > edges.back()) {
            ++excluded;
            continue;
        }
        counts[bin_of(v)] += weights[i];
        total += weights[i];
    }
    // Fails when every included weight is zero, when all samples fell outside the edges, or when
    // the sum overflowed to infinity, before the total is used for normalizing.
    if (!(std::isfinite(total) && total > 0))
        return frame.error("E_PLOT", "直方图纳入的样本总权重必须大于零");
    // Automatic edges span the samples, so only explicit edges or a polar plot's theta range leave some out.
    if (excluded > 0)
        push_warning_once_owned(frame.interp, "W_PLOT_MISSING",
                                explicit_edges ? fmt::format("{} 个样本超出显式分箱范围", excluded)
                                               : fmt::format("{} 个样本超出 theta 轴范围", excluded),
                                frame.loc);
    const std::vector<double> heights =
        normalize_histogram_counts(counts, get_text_attr(args, "stat", "count"), total, edges);
    const std::size_t first = layer.shapes.size();
    layer.shapes.reserve(first + bins);
    for (std::size_t i = 0; i < bins; ++i) {
        // Halves first: the sum of two edges near the largest numbers would overflow.
        const double centre = edges[i] * 0.5 + edges[i + 1] * 0.5, span = edges[i + 1] - edges[i];
        // No bin is skipped, so here the pattern bar is simply the first one. Empty bins also get
        // a shape, which keeps shapes, counts and heights in step.
        if (i == 0)
            layer.shapes.push_back(bar_rectangle_shape(frame.horizontal, frame.fill, args, frame.line_color,
                                                       frame.line_width, frame.opacity, centre, span, 0.0,
                                                       heights[i]));
        else
            layer.shapes.push_back(
                bar_rectangle_like(layer.shapes[first], frame.horizontal, centre, span, 0.0, heights[i]));
    }
    layer.baseline_axis = value_axis(frame);
    layer.sticky_axis = value_axis(frame);
    layer.sticky_values = {0.0};
    layer.reference_values = positive_values(heights);
    layer.statistics = nlohmann::json::object();
    layer.statistics["edges"] = f64_slice_to_json_array(edges);
    layer.statistics["counts"] = f64_slice_to_json_array(counts);
    layer.statistics["heights"] = f64_slice_to_json_array(heights);
    // The total goes through the list conversion as a one-element span, so it is written by the
    // same rules as the counts beside it.
    layer.statistics["total"] = f64_slice_to_json_array(std::span<const double>(&total, 1))[0];
    layer.statistics["excluded"] = excluded;
    return ok_status();
}

// Linear interpolation between the two nearest samples. `s` must be sorted and not empty, since
// `size() - 1` would wrap around. For 1, 2, 3, 4 and f = 0.25, p is 0.75 and the result 1 + 0.75 ×
// (2 − 1) = 1.75. A whole p makes both indices equal and returns that sample.
double quantile(const std::vector<double>& s, double f) {
    const double p = f * static_cast<double>(s.size() - 1);
    const auto k0 = static_cast<std::size_t>(std::floor(p));
    const auto k1 = static_cast<std::size_t>(std::ceil(p));
    return s[k0] + (p - static_cast<double>(k0)) * (s[k1] - s[k0]);
}

// JSON has no number for NaN or infinity, so such a statistic is stored as null.
nlohmann::json finite_or_null(double v) {
    return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr);
}

// A line of two points, not closed, no fill.
LayerShape line_shape(LayerPoint a, LayerPoint b, bool horizontal, std::string_view stroke, double width,
                      double opacity) {
    // Callers give points as (position, value); a horizontal layer has its values along x, so the
    // coordinates change places here and callers need not care.
    if (horizontal) {
        std::swap(a.x, a.y);
        std::swap(b.x, b.y);
    }
    return new_layer_shape(PointList{a, b}, false, "none", stroke, width, opacity);
}

// Takes the finite samples in ascending order, at least one of them, as build_sample_layer
// prepares them; the quantiles, the whisker scans and `front`/`back` all depend on that. The
// quartile statistics are shared, then the kind decides between the box and the violin.
Status build_box_or_violin(const LayerFrame& frame, PreparedLayer& layer, const std::vector<double>& s) {
    const ArgMap& args = layer.options;
    const std::size_t n = s.size();
    const double q1 = quantile(s, 0.25);
    const double median = quantile(s, 0.5);
    const double q3 = quantile(s, 0.75);
    const double whisker = find_number_attr(args, "whisker").value_or(1.5);
    // Whiskers reach at most this far beyond the box. For 1, 2, 3, 4, 100 the quartiles are 2 and
    // 4, so r is 3 and the limits are -1 and 7: the whiskers end at the samples 1 and 4, and 100
    // is an outlier.
    const double r = (q3 - q1) * whisker;
    double lower = q1;
    for (double v : s)
        if (v >= q1 - r) {
            // An interpolated quartile can lie below the first sample within reach. For 0, 10, 10,
            // 10 q1 is 7.5 and the limit 3.75, so the first match is 10; the minimum keeps the
            // whisker end at 7.5 instead of inside the box.
            lower = std::min(q1, v);
            break;
        }
    double upper = q3;
    // Counts down from n and reads `s[i - 1]`, because an unsigned index cannot go below zero to
    // end the loop.
    for (std::size_t i = n; i > 0; --i)
        if (s[i - 1] <= q3 + r) {
            upper = std::max(q3, s[i - 1]);
            break;
        }
    // Measured against the whisker ends, so each sample is either covered by the box and whiskers
    // or listed here. The list keeps the ascending order.
    std::vector<double> outliers;
    for (double v : s)
        if (v < lower || v > upper)
            outliers.push_back(v);
    layer.statistics = nlohmann::json::object();
    layer.statistics["q1"] = finite_or_null(q1);
    layer.statistics["median"] = finite_or_null(median);
    layer.statistics["q3"] = finite_or_null(q3);
    layer.statistics["lower"] = finite_or_null(lower);
    layer.statistics["upper"] = finite_or_null(upper);
    layer.statistics["outliers"] = f64_slice_to_json_array(outliers);
    const double position = find_number_attr(args, "position").value_or(0.0);
    const double width = find_number_attr(args, "data_width").value_or(0.8);
    const bool horizontal = frame.horizontal;

    if (frame.kind == "boxplot") {
        // The box's border: the given one, else a line that shows against the box and the page, since the
        // line colour of a default layer is the fill colour itself. The whiskers, caps and outliers, on
        // the page beside the box, continue its border; the median, over the box, follows one rule for
        // every fill.
        const std::string border =
            get_text_attr(args, "border_color", outline_against_fill(frame.line_color, frame.fill));
        // The box is pushed before the median and whiskers, so that those follow it in the shape
        // list.
        layer.shapes.push_back(bar_rectangle_shape(horizontal, frame.fill, args, border, frame.line_width,
                                                   frame.opacity, position, width, q1, q3));
        const std::string median_color =
            get_text_attr(args, "median_color", median_line_color(frame.line_color, frame.fill));
        const double median_width =
            style_length_or(frame.interp, args, "median_line_width", frame.line_width);
        layer.shapes.push_back(line_shape({position - width / 2, median}, {position + width / 2, median},
                                          horizontal, median_color, median_width, frame.opacity));
        const std::string whisker_color = get_text_attr(args, "whisker_color", border);
        const double whisker_width =
            style_length_or(frame.interp, args, "whisker_line_width", frame.line_width);
        const auto whisker_line = [&](LayerPoint a, LayerPoint b) {
            layer.shapes.push_back(line_shape(a, b, horizontal, whisker_color, whisker_width, frame.opacity));
        };
        // Two whiskers, then their caps. A cap reaches a quarter of the box width to each side,
        // half as wide as the box: with width 0.8 the box spans ±0.4 and the caps ±0.2. Without
        // samples beyond a quartile the whisker has zero length.
        whisker_line({position, lower}, {position, q1});
        whisker_line({position, q3}, {position, upper});
        whisker_line({position - width / 4, lower}, {position + width / 4, lower});
        whisker_line({position - width / 4, upper}, {position + width / 4, upper});
        // Turning `outliers` off hides the markers only; the statistics above still list the
        // values.
        if (get_bool_attr(args, "outliers", true) && !outliers.empty()) {
            const Value* fill = find_attr(args, "outlier_fill");
            // One paint record is shared by all outlier markers of the layer, so it is made once
            // outside the loop.
            const ShapePaintRef paint =
                make_shape_paint(fill != nullptr ? value_to_json(*fill) : nlohmann::json(border),
                                 get_text_attr(args, "outlier_border_color", "none"),
                                 get_text_attr(args, "outlier_marker", "circle"));
            const double border_width =
                style_length_or(frame.interp, args, "outlier_border_width", frame.line_width);
            const double size = style_length_or(frame.interp, args, "outlier_size", 1.0);
            for (double v : outliers) {
                LayerShape shape;
                // Outliers do not pass through line_shape, so the swap for horizontal layers is
                // done here.
                shape.points.push_back(horizontal ? LayerPoint{v, position} : LayerPoint{position, v});
                shape.paint = paint;
                shape.stroke_width = border_width;
                shape.marker_size = size;
                shape.opacity = frame.opacity;
                layer.shapes.push_back(std::move(shape));
            }
        }
        return ok_status();
    }

    // Violin.
    // A count: a fraction, or a value that is no number, is refused rather than cut or passed over.
    std::size_t points = 128;
    // Remembers whether `points` was a whole number, since the conversion below drops the
    // fraction: 50.5 becomes 50 and would otherwise pass the range check.
    bool whole = true;
    if (find_attr(args, "points") != nullptr) {
        const std::optional<double> given = find_number_attr(args, "points");
        whole = given.has_value() && std::trunc(*given) == *given;
        if (given)
            points = util::saturating_cast<std::size_t>(std::trunc(*given));
    }
    // The default of 128 passes, so reaching the message implies that `points` was given.
    if (!whole || points < 2 || points > 10000)
        return relocate_diagnostic_to_argument(
            frame.error("E_PLOT", fmt::format("points 须为 2 到 10000 的整数，收到{}",
                                              describe_given_value(*find_attr(args, "points")))),
            args, "points");
    double mean = 0.0;
    for (double v : s)
        mean += v;
    mean /= static_cast<double>(n);
    double squares = 0.0;
    for (double v : s)
        squares += (v - mean) * (v - mean);
    // Divides by n − 1, the sample standard deviation. A single sample gives 0 / 0, a NaN that the
    // test on the bandwidth below catches.
    const double sigma = std::sqrt(squares / static_cast<double>(n - 1));
    // The default bandwidth is Scott's rule, sigma × n^(−1/5): with sigma 2 and 32 samples it is 2
    // × 0.5 = 1.
    const double bandwidth =
        find_number_attr(args, "bandwidth").value_or(sigma * std::pow(static_cast<double>(n), -0.2));
    double half = width / 4;
    std::string median_color = frame.line_color;
    // Without a positive bandwidth or any spread there is no density to draw. The layer then has
    // the median line alone, at full width, and its statistics lack `bandwidth`, `positions` and
    // `density`.
    if (!(std::isfinite(bandwidth) && bandwidth > 0) || s.front() == s.back()) {
        frame.warn("样本不足或为常量，小提琴图仅显示中位数");
        half = width / 2;
    } else {
        // The grid runs from the smallest to the largest sample, so the body ends at the data
        // instead of tapering beyond it.
        const std::vector<double> grid = linspace(points, s.front(), s.back());
        const std::vector<double> density = gaussian_kde(grid, s, bandwidth);
        const double largest = max_ignoring_nan(density);
        PointList outline =
            violin_side_points(grid, density, 0, grid.size(), horizontal, position, largest, width);
        // Appends the other side to the same point list, so both sides form one outline that is
        // closed as a single shape.
        extend_violin_other_side_reversed(outline, grid, density, 0, grid.size(), horizontal, position,
                                          largest, width);
        layer.shapes.push_back(new_layer_shape(std::move(outline), true, frame.fill, frame.line_color,
                                               frame.line_width, frame.opacity));
        // With a body drawn, the median lies on top of the fill and needs a colour that shows
        // against it; without one it keeps the layer's line colour.
        median_color = contrasting_line_color(frame.line_color, frame.fill);
        layer.statistics["bandwidth"] = finite_or_null(bandwidth);
        layer.statistics["positions"] = f64_slice_to_json_array(grid);
        layer.statistics["density"] = f64_slice_to_json_array(density);
    }
    layer.shapes.push_back(line_shape({position - half, median}, {position + half, median}, horizontal,
                                      median_color, frame.line_width, frame.opacity));
    return ok_status();
}

// No finite value at all is an error; some missing ones are left out with a warning.
Status check_finite_count(const LayerFrame& frame, std::size_t finite, std::size_t given) {
    if (finite == 0)
        return frame.error("E_DATA", "统计图没有有效数据");
    if (finite < given)
        frame.warn("图层包含缺失值，将排除");
    return ok_status();
}

} // namespace

// Entry point for the four kinds. It reads `values`, wraps polar histogram angles, checks that
// something finite remains, and hands bars and histograms the list in its given order, since rows
// must still match positions and weights. Box plots and violins get a sorted copy without missing
// values.
Status build_sample_layer(const LayerFrame& frame, PreparedLayer& layer) {
    QV_TRY_ASSIGN(auto values,
                  require_number_column(frame.interp, layer.options, "values", frame.loc, frame.kind));
    if (frame.kind == "hist" && frame.polar()) {
        const std::vector<double> range =
            get_number_list_attr(axis_object_options(frame.plot_args, "theta"), "range");
        // The same start of range as build_hist uses for its edges; the two must agree, or wrapped
        // samples would miss the bins.
        const double lo = !range.empty() ? range[0] : 0.0;
        const double turn = frame.turn();
        for (double& v : values) {
            // Brings each angle into one turn starting at `lo`. `std::fmod` keeps the sign of its
            // first argument, so negative remainders get a turn added: with lo 0 and turn 360, 370
            // becomes 10 and -30 becomes 330. Infinite values turn into NaN and are left out later
            // like other missing ones.
            double wrapped = std::fmod(v - lo, turn);
            if (wrapped < 0)
                wrapped += turn;
            v = wrapped + lo;
        }
    }
    // Bars and histograms need only the count of finite values here; box plots and violins their order.
    if (frame.kind == "bar" || frame.kind == "hist") {
        const auto finite = static_cast<std::size_t>(
            std::count_if(values.begin(), values.end(), [](double v) { return std::isfinite(v); }));
        QV_TRY(check_finite_count(frame, finite, values.size()));
        return frame.kind == "bar" ? build_bar(frame, layer, values) : build_hist(frame, layer, values);
    }
    const std::vector<double> sorted = sorted_finite_values(values);
    // Comparing with the original length shows whether sorting dropped missing values. An empty
    // list must stop here, before any quantile is taken.
    QV_TRY(check_finite_count(frame, sorted.size(), values.size()));
    return build_box_or_violin(frame, layer, sorted);
}

} // namespace quivane::core
