// Series kinds (line, step, area, band, ECDF, reference lines), scatter layers, error bars and the markers
// that every series kind may carry.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "core/color/color.hpp"
#include "core/color/svg_color.hpp"
#include "core/plot/colors/color_scale.hpp"
#include "core/plot/layers/layer_kinds.hpp"
#include "core/plot/layers/layer_statistics.hpp"
#include "core/util/number_text.hpp"
#include "core/util/numeric.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/argument_location.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

using util::kInf;
using util::kNaN;
// Three points at 72 to the inch, in millimetres: 3 × 25.4 / 72 ≈ 1.058.
constexpr double kDefaultMarkerMm = 3.0 * 25.4 / 72.0;

// Per-point sizes and opacities are held only when given as lists; otherwise `size` and `opacity` hold the
// one value of every point.
struct MarkerOptions {
    std::string marker;
    std::vector<double> sizes;
    std::vector<double> opacities;
    double size = kDefaultMarkerMm;
    double opacity = 1.0;
    std::vector<double> c;
    bool has_c = false;
    std::vector<std::string> fills; // `marker_fill` given as a list: one colour per point
};

// Reads the marker keys of a layer with `n` points and rejects the combinations that `add_markers`
// could not draw. Once it succeeds, the size, opacity and fill lists, where given, hold exactly
// `n` values, so `add_markers` may index them by point number without a check.
Result<MarkerOptions> read_marker_options(const LayerFrame& frame, PreparedLayer& layer, std::size_t n) {
    const ArgMap& args = layer.options;
    MarkerOptions out;
    // Scatter layers show circles unless told otherwise; the other kinds default to "none", on
    // which `add_markers` returns at once.
    out.marker = get_text_attr(args, "marker", frame.kind == "scatter" ? "circle" : "none");
    const Value* size = find_attr(args, "marker_size");
    if (size != nullptr && size->is_list()) {
        out.sizes = lengths_or_nan(size->as_list(), frame.interp.default_unit, frame.interp.layout_dpi);
    } else if (size != nullptr) {
        // A length that cannot be converted leaves the default size in place instead of failing
        // the layer.
        out.size = length_to_mm(*size, frame.interp.default_unit, frame.interp.layout_dpi).value_or(out.size);
    }
    const Value* opacity = find_attr(args, "opacity");
    const bool opacity_list = opacity != nullptr && opacity->is_list();
    if (opacity_list)
        out.opacities = number_list_or_fill(args, "opacity", n, frame.opacity);
    else
        out.opacity = opacity != nullptr && opacity->follow_measured().is_number()
                          ? opacity->follow_measured().as_number().value
                          : frame.opacity;
    // Presence of the key is recorded apart from the numbers, since `c` may be given and still
    // yield an empty list. The checks below depend on whether it was given, the length check on
    // whether it holds values.
    out.has_c = find_attr(args, "c") != nullptr;
    out.c = get_number_list_attr(args, "c");
    // The range is filled into the layer's own scale from the whole list, before invalid points
    // are known. It has to happen before `add_markers`, which compiles that scale to turn values
    // into colours.
    if (out.has_c && layer.color_scale)
        fill_auto_color_range(*layer.color_scale, out.c);

    if (out.has_c && !layer.color_scale)
        return frame.error("E_PLOT", "c 需要 color_scale");
    if (frame.kind == "scatter" && layer.color_scale && !out.has_c)
        return frame.error("E_PLOT", "散点 color_scale 需要 c 数据");
    if (out.has_c && find_attr(args, "marker_fill") != nullptr)
        return frame.error("E_PLOT", "c 与 marker_fill 不同时指定");
    // Zero and negative values have no logarithm. A NaN passes this test, because `NaN <= 0` is
    // false, so a missing colour value does not raise this error.
    if (layer.color_scale && get_text_attr(*layer.color_scale, "norm", "linear") == "log")
        for (double v : out.c)
            if (v <= 0)
                return frame.error("E_PLOT", "对数颜色值须为正");
    const Value* fill = find_attr(args, "marker_fill");
    const bool fill_list = fill != nullptr && fill->follow_measured().is_list();
    if (fill_list)
        for (const Value& item : fill->follow_measured().as_list())
            out.fills.push_back(value_to_text(item));
    const bool size_list = size != nullptr && size->is_list();
    // Each per-point list of another length than the data, named as the document wrote it.
    std::string mismatched;
    std::string_view first_key;
    // Collects the mismatches instead of stopping at the first, so one message reports them
    // together. With 5 data points, 3 sizes and 4 colour values, the text names `marker_size` with
    // 3 and `c` with 4, while `first_key` stays `marker_size` and decides which argument the
    // diagnostic points to. The view stays valid because the keys passed in are string literals.
    auto note = [&](bool given, std::string_view key, std::size_t count) {
        if (!given || count == n)
            return;
        if (mismatched.empty())
            first_key = key;
        mismatched += fmt::format("{}{} 有 {} 个值", mismatched.empty() ? "" : "，", key, count);
    };
    note(size_list, "marker_size", out.sizes.size());
    note(opacity_list, "opacity", out.opacities.size());
    // An empty `c` is not counted as a mismatch; `add_markers` then looks up NaN in the scale for
    // the points it lacks.
    note(!out.c.empty(), "c", out.c.size());
    note(fill_list, "marker_fill", out.fills.size());
    if (!mismatched.empty())
        return relocate_diagnostic_to_argument(
            frame.error("E_PLOT",
                        fmt::format("逐点尺寸、透明度、颜色需要等长数组：数据有 {} 个点，{}", n, mismatched)),
            args, first_key);
    return out;
}

// Tells whether a marker with this fill would be invisible without a border: "none", nearly
// transparent, or close to white. A fill that is not a string, or text that does not parse as a
// colour, counts as not open and so keeps the given border.
bool open_marker_fill(const nlohmann::json& fill) {
    if (!fill.is_string())
        return false;
    const std::string& text = fill.get_ref<const std::string&>();
    if (text == "none")
        return true;
    // Named colours have channels from 0 to 255, parsed ones from 0 to 1. The two limits agree
    // closely, as 0.98 × 255 = 249.9, so a near-white gets the same answer by either route.
    if (const auto named = css_named_color(text))
        return (*named)[0] >= 250 && (*named)[1] >= 250 && (*named)[2] >= 250;
    auto color = parse_color(text);
    if (!color.ok())
        return false;
    const std::array<double, 4>& c = color->rgba;
    return c[3] < 1e-9 || (c[0] >= 0.98 && c[1] >= 0.98 && c[2] >= 0.98);
}

// One marker per valid point; markers of equal fill share one paint record, and sizes and opacities are kept
// per marker only when they differ.
void add_markers(const LayerFrame& frame, PreparedLayer& layer, const MarkerOptions& options, Series x,
                 Series y, const std::vector<std::uint8_t>& valid) {
    if (options.marker == "none")
        return;
    const ArgMap& args = layer.options;
    // Without a border colour of their own, markers are drawn without a border, except open ones (no fill,
    // a transparent or a white one), which would vanish: they get a border in the layer's line colour.
    const bool border_given = find_attr(args, "marker_border_color") != nullptr;
    const std::string given_border = get_text_attr(args, "marker_border_color", "none");
    // A border colour set by the document wins even for open fills. Otherwise `given_border` is
    // "none", and open fills alone switch to the line colour.
    const auto border_for = [&](const nlohmann::json& fill) {
        return border_given || !open_marker_fill(fill) ? given_border : frame.line_color;
    };
    LayerMarkers& markers = layer.markers;
    markers.stroke_width = style_length_or(frame.interp, args, "marker_border_width", frame.line_width);
    // Maps colour text to its index in `markers.paints`. Fills of red, blue, red give two paints
    // and the indices 0, 1, 0. The comparison is by text, so two spellings of one colour get
    // separate paints.
    std::map<std::string, std::uint32_t, std::less<>> mapped;
    // Per-point colours come from the colour scale or from a list of fills.
    const bool per_point = layer.color_scale || !options.fills.empty();
    // With a single colour there is one paint and `paint_index` stays empty; a reader of the
    // markers has to take that as the first paint for all points.
    if (!per_point) {
        const Value* marker_fill = find_attr(args, "marker_fill");
        nlohmann::json fill =
            marker_fill != nullptr ? value_to_json(*marker_fill) : nlohmann::json(layer.color);
        std::string border = border_for(fill);
        markers.paints.push_back(make_shape_paint(std::move(fill), std::move(border), options.marker));
    }
    // The mask holds 0 or 1, so its sum is the number of markers and serves to reserve the arrays
    // below.
    std::size_t count = 0;
    for (std::uint8_t flag : valid)
        count += flag;
    markers.points.reserve(count);
    if (per_point)
        markers.paint_index.reserve(count);
    // A value is stored once while every valid point has the same one (bit for bit: a NaN differs).
    const auto uniform = [&](const std::vector<double>& values) {
        // An empty list means one value was given for the layer, which is uniform by definition.
        // Invalid points are passed over, so a differing size on a skipped point does not force a
        // list.
        if (values.empty())
            return true;
        const double* first = nullptr;
        for (std::size_t i = 0; i < valid.size(); ++i) {
            if (!valid[i])
                continue;
            if (first == nullptr)
                first = &values[i];
            else if (!(values[i] == *first) || std::signbit(values[i]) != std::signbit(*first))
                return false;
        }
        return true;
    };
    const bool one_size = uniform(options.sizes);
    const bool one_opacity = uniform(options.opacities);
    if (!one_size)
        markers.sizes.reserve(count);
    if (!one_opacity)
        markers.opacities.reserve(count);
    bool first = true;
    std::optional<CompiledColorScale> scale;
    if (layer.color_scale)
        scale.emplace(*layer.color_scale);
    for (std::size_t i = 0; i < valid.size(); ++i) {
        if (!valid[i])
            continue;
        markers.points.push_back({x[i], y[i]});
        if (per_point) {
            // `options.c` may be empty, hence the bounds test; the fills were checked to have one
            // entry per data point. Both are indexed by the original point number `i`, not by the
            // position among valid points.
            std::string color =
                scale ? scale->text(i < options.c.size() ? options.c[i] : kNaN) : options.fills[i];
            auto found = mapped.find(color);
            if (found == mapped.end()) {
                // The index must be taken before the push, when the current size is the position
                // that the new paint will get.
                const auto index = static_cast<std::uint32_t>(markers.paints.size());
                nlohmann::json fill(color);
                std::string border = border_for(fill);
                markers.paints.push_back(
                    make_shape_paint(std::move(fill), std::move(border), options.marker));
                found = mapped.emplace(std::move(color), index).first;
            }
            markers.paint_index.push_back(found->second);
        }
        // The single size and opacity come from the first valid point, not from element 0, which
        // may belong to a skipped one. They are set even when the per-marker lists are filled as
        // well.
        if (first) {
            markers.size = options.sizes.empty() ? options.size : options.sizes[i];
            markers.opacity = options.opacities.empty() ? options.opacity : options.opacities[i];
            first = false;
        }
        if (!one_size)
            markers.sizes.push_back(options.sizes[i]);
        if (!one_opacity)
            markers.opacities.push_back(options.opacities[i]);
    }
}

// Absolute positions of the error bar ends, not distances from the data: a value of 5 with an
// error of 1 is held as 4 and 6.
struct ErrorColumn {
    std::vector<double> low;
    std::vector<double> high;
};

// The error ends of `xerr` or `yerr` around a column; nothing when the key is absent.
Result<std::optional<ErrorColumn>> read_errors(const LayerFrame& frame, const ArgMap& args,
                                               std::string_view key, Series column) {
    const Value* stored = find_attr(args, key);
    if (stored == nullptr)
        return std::optional<ErrorColumn>{};
    const std::size_t n = column.size();
    std::vector<double> lower;
    std::vector<double> upper;
    const Value& value = stored->follow_measured();
    // A first element that is itself a list marks the asymmetric form. `[[1, 2], [3, 4]]` gives
    // lower errors 1, 2 and upper errors 3, 4, while `[1, 2]` uses the same numbers on both sides.
    // An empty list takes the symmetric path.
    if (value.is_list() && !value.as_list().empty() && value.as_list()[0].follow_measured().is_list()) {
        const List& pair = value.as_list();
        if (pair.size() != 2 || !pair[1].follow_measured().is_list())
            return frame.error("E_PLOT", "非对称误差需要两个数组");
        lower = values_to_numbers(pair[0].follow_measured().as_list());
        upper = values_to_numbers(pair[1].follow_measured().as_list());
    } else {
        lower = number_list_or_fill(args, key, n, 0.0);
        upper = lower;
    }
    // Lengths are checked before the subtraction and addition below pair the errors with the
    // column. A NaN error is not negative and passes here; it makes the bar's ends NaN, and those
    // ends are later handed to the validity mask.
    for (const auto* errors : {&lower, &upper}) {
        if (errors->size() != n)
            return relocate_diagnostic_to_argument(
                frame.error("E_PLOT",
                            fmt::format("误差不能为负，且长度必须匹配：{} 有 {} 个值，数据有 {} 个值", key,
                                        errors->size(), n)),
                args, key);
        for (std::size_t i = 0; i < errors->size(); ++i)
            if ((*errors)[i] < 0)
                return relocate_diagnostic_to_argument(
                    frame.error("E_PLOT", fmt::format("误差不能为负，且长度必须匹配：{}[{}] = {}", key, i,
                                                      util::format_number((*errors)[i]))),
                    args, key);
    }
    ErrorColumn ends{subtract_series(column, lower), add_series(column, upper)};
    // Finite inputs can still overflow: 1.7e308 + 0.2e308 exceeds the largest double and becomes
    // infinite.
    if (any_infinite(ends.low, ends.high))
        return frame.error("E_PLOT", "误差范围溢出");
    return std::optional<ErrorColumn>{std::move(ends)};
}

// `start`, when not NaN, is where the first step rises (or falls) from: 0 for a distribution, 1 for its
// complement.
PointList staircase(Series x, Series y, std::size_t a, std::size_t b, std::string_view where, double start) {
    // Works on the run of points `a` to `b`, `b` excluded, which must hold at least one point
    // because `x[a]` is read at once. From (0,1) to (2,3), "post" goes through (2,1), "mid"
    // through (1,1) and (1,3), and any other value of `where` through (0,3).
    PointList points;
    // "mid" adds up to three points per data point and the other modes two; the extra one is for
    // the optional start.
    points.reserve((b - a) * (where == "mid" ? 3 : 2) + 1);
    if (!std::isnan(start))
        points.push_back({x[a], start});
    points.push_back({x[a], y[a]});
    for (std::size_t i = a + 1; i < b; ++i) {
        const LayerPoint p{x[i - 1], y[i - 1]};
        const LayerPoint q{x[i], y[i]};
        if (where == "post") {
            points.push_back({q.x, p.y});
        } else if (where == "mid") {
            const double m = (p.x + q.x) * 0.5;
            points.push_back({m, p.y});
            points.push_back({m, q.y});
        } else {
            points.push_back({p.x, q.y});
        }
        points.push_back(q);
    }
    return points;
}

} // namespace

// A band passes its lower edge in the place of `y`; its upper edge is read later, in
// `build_series_from_columns`.
Status build_series_layer(const LayerFrame& frame, PreparedLayer& layer) {
    QV_TRY_ASSIGN(auto x, require_number_column(frame.interp, layer.options, "x", frame.loc));
    QV_TRY_ASSIGN(auto y, require_number_column(frame.interp, layer.options,
                                                frame.kind == "band" ? "lower" : "y", frame.loc));
    return build_series_from_columns(frame, layer, std::move(x), std::move(y));
}

// Common path of the series kinds, also used by `build_ecdf_layer` with columns it has computed.
// Lists are read and checked first, then one validity mask is made from them, and shapes and
// markers are both drawn from that mask, so a gap in the line and a skipped marker fall on the
// same point.
Status build_series_from_columns(const LayerFrame& frame, PreparedLayer& layer, std::vector<double> x,
                                 std::vector<double> y) {
    const ArgMap& args = layer.options;
    const std::string_view kind = frame.kind;
    const bool band = kind == "band";
    const bool area = kind == "area";
    const bool ecdf = kind == "ecdf";
    if (x.size() != y.size()) {
        // Named as the document wrote them: polar layers give theta and r, radar layers one value per
        // category, bands their lower edge.
        const std::string_view first = frame.polar() ? "theta" : frame.radar() ? "categories" : "x";
        const std::string_view second = frame.polar() ? "r" : frame.radar() ? "values" : band ? "lower" : "y";
        return frame.error("E_PLOT", fmt::format("{}/{} 数据长度不匹配：{} 有 {} 个值，{} 有 {} 个值", first,
                                                 second, first, x.size(), second, y.size()));
    }
    const std::size_t n = x.size();
    if (area || ecdf)
        layer.reference_values = y;
    // The complement 1 − F falls from 1, which the axis must reach.
    const bool complementary = ecdf && get_bool_attr(args, "complementary", false);
    if (complementary)
        layer.reference_values->push_back(1.0);

    std::vector<double> upper;
    if (band) {
        QV_TRY_ASSIGN(upper, require_number_column(frame.interp, args, "upper", frame.loc));
        if (upper.size() != n)
            return relocate_diagnostic_to_argument(
                frame.error(
                    "E_PLOT",
                    fmt::format("填充带数组长度不匹配或 lower 大于 upper：lower 有 {} 个值，upper 有 {} 个值",
                                n, upper.size())),
                args, "upper");
        // The comparison is false when either edge is NaN, so missing values are not reported as
        // crossed edges and are left to the mask.
        for (std::size_t i = 0; i < n; ++i)
            if (y[i] > upper[i])
                return relocate_diagnostic_to_argument(
                    frame.error(
                        "E_PLOT",
                        fmt::format(
                            "填充带数组长度不匹配或 lower 大于 upper：lower[{}] = {} 大于 upper[{}] = {}", i,
                            util::format_number(y[i]), i, util::format_number(upper[i]))),
                    args, "upper");
    }
    std::vector<double> baseline;
    // Radar areas do not read `baseline`; the vector stays empty for them and reaches the mask
    // that way.
    if (area && !frame.radar()) {
        baseline = number_list_or_fill(args, "baseline", n, 0.0);
        if (baseline.size() != n)
            return relocate_diagnostic_to_argument(
                frame.error("E_PLOT", fmt::format("baseline 必须与 y 等长：baseline 有 {} 个值，y 有 {} 个值",
                                                  baseline.size(), n)),
                args, "baseline");
        // One exact zero in the baseline is enough to tie the layer to the zero of the y axis. The
        // reference values are then replaced by an extent computed from both the curve and its
        // baseline.
        if (std::find(baseline.begin(), baseline.end(), 0.0) != baseline.end()) {
            layer.baseline_axis = AxisDirection::Y;
            layer.reference_values = value_baseline_extent(y, baseline, 0, n);
        }
    }
    std::optional<ErrorColumn> x_err;
    std::optional<ErrorColumn> y_err;
    if (kind == "errorbar") {
        if (find_attr(args, "xerr") == nullptr && find_attr(args, "yerr") == nullptr)
            return frame.error("E_PLOT", "errorbar 至少需要 xerr 或 yerr");
        QV_TRY_ASSIGN(x_err, read_errors(frame, args, "xerr", x));
        QV_TRY_ASSIGN(y_err, read_errors(frame, args, "yerr", y));
    }
    QV_TRY_ASSIGN(auto markers, read_marker_options(frame, layer, n));

    ErrorEnds x_ends;
    ErrorEnds y_ends;
    if (x_err)
        x_ends = {x_err->low, x_err->high};
    if (y_err)
        y_ends = {y_err->low, y_err->high};
    // One flag per point, 1 for a point that can be drawn. Error ends are passed by pointer, with
    // null for a direction that has no errors.
    const std::vector<std::uint8_t> valid = valid_point_mask(
        x, y, kind, upper, baseline, markers.c, x_err ? &x_ends : nullptr, y_err ? &y_ends : nullptr, 0, n);
    bool any_valid = false;
    bool any_invalid = false;
    // The conditional picks which of the two flags to set, so one pass finds out whether valid and
    // invalid points occur.
    for (std::uint8_t flag : valid)
        (flag ? any_valid : any_invalid) = true;
    // Also catches empty columns, for which the mask has no entries. From here on at least one run
    // of points exists.
    if (!any_valid)
        return frame.error("E_PLOT", "图层没有有效数据");
    if (any_invalid) {
        frame.warn("图层包含缺失数据点；折线断开，散点跳过");
        if (area && frame.radar())
            frame.warn("雷达图缺失值：断线并跳过封闭面积");
    }

    if (kind == "errorbar") {
        // Each bar is an open shape of two points. The `detail` value tells the directions apart:
        // 1 for x errors, 2 for y errors. All segments share one paint record.
        const auto segment = [&](LayerPoint a, LayerPoint b, std::uint64_t detail,
                                 const ShapePaintRef& paint) {
            LayerShape shape;
            shape.points = PointList{a, b};
            shape.paint = paint;
            shape.stroke_width = frame.line_width;
            shape.opacity = frame.opacity;
            shape.detail = detail;
            layer.shapes.push_back(std::move(shape));
        };
        const ShapePaintRef paint = make_shape_paint("none", frame.line_color);
        const auto valid_count = static_cast<std::size_t>(std::count(valid.begin(), valid.end(), 1));
        layer.shapes.reserve(layer.shapes.size() + (x_err ? valid_count : 0) + (y_err ? valid_count : 0));
        if (x_err)
            for (std::size_t i = 0; i < n; ++i)
                if (valid[i])
                    segment({x_err->low[i], y[i]}, {x_err->high[i], y[i]}, 1, paint);
        if (y_err)
            for (std::size_t i = 0; i < n; ++i)
                if (valid[i])
                    segment({x[i], y_err->low[i]}, {x[i], y_err->high[i]}, 2, paint);
    } else if (kind != "scatter") {
        // Read here for all line-like kinds, but used by steps and distributions alone.
        const std::string where = get_text_attr(args, "where", "post");
        // A line's `fill` paints the region below the curve down to 0 (`zero_baseline`, the default), or
        // the region that the curve closes on itself; a radar line is a closed ring and is filled inside.
        const Value* line_fill = kind == "line" ? find_attr(args, "fill") : nullptr;
        const bool fill_line = line_fill != nullptr && value_to_text(*line_fill) != "none";
        const bool closed_option = get_bool_attr(args, "closed", frame.radar());
        // A closed polar curve bounds its own region: a line's fill and an area fill the closed outline,
        // the wedge from the last angle back to the first included.
        const bool polar_ring = frame.polar() && closed_option;
        const bool fill_to_zero =
            fill_line && !frame.radar() && !polar_ring && get_bool_attr(args, "zero_baseline", true);
        if (fill_to_zero)
            layer.baseline_axis = AxisDirection::Y; // the axis reaches 0, as under an area
        // A radar area with a gap cannot enclose its region, so its pieces are left open and
        // unfilled.
        const bool radar_area_broken = area && frame.radar() && any_invalid;
        const bool filled = band || (area && !frame.radar()) || (area && frame.radar() && !any_invalid);
        const std::string stroke =
            band || area ? get_text_attr(args, "border_color", "none") : frame.line_color;
        // Cuts the data into runs of neighbouring valid points, and each run becomes its own
        // shape. Flags 1, 1, 0, 1 give the runs [0, 2) and [3, 4). As `valid[a]` holds when `b`
        // starts, `b` ends beyond `a` and the loop moves on.
        for (std::size_t a = 0; a < n;) {
            if (!valid[a]) {
                ++a;
                continue;
            }
            std::size_t b = a;
            while (b < n && valid[b])
                ++b;
            PointList points;
            if (kind == "step" || ecdf) {
                points = staircase(x, y, a, b, where,
                                   !ecdf           ? std::numeric_limits<double>::quiet_NaN()
                                   : complementary ? 1.0
                                                   : 0.0);
            } else if (band) {
                points = zip_points(x, y, a, b);
                // Lower edge forwards and upper edge backwards make one outline that does not
                // cross itself. Lower values 1, 2 and upper values 4, 5 at x = 0, 1 give (0,1),
                // (1,2), (1,5), (0,4).
                extend_points_reversed(points, x, upper, a, b);
            } else if (area && polar_ring) {
                points = zip_points(x, y, a, b);
            } else if (area && !frame.radar()) {
                // A NaN baseline counts as the value itself.
                std::vector<double> base(baseline);
                // Works on a copy, since the original NaNs are still tested further down. Setting
                // the baseline to the value gives the area no height at that point.
                for (std::size_t i = a; i < b; ++i)
                    if (std::isnan(base[i]))
                        base[i] = y[i];
                points = band_lower_points(x, y, base, a, b);
                extend_band_upper_reversed(points, x, y, base, a, b);
            } else {
                points = zip_points(x, y, a, b);
            }
            const bool closed = ((band || area) && !radar_area_broken) || (!band && !area && closed_option);
            // The fill is a separate closed shape without a stroke, so the sides down to 0 are not
            // outlined. A curve (1,2), (3,4) becomes (1,0), (1,2), (3,4), (3,0). The points are
            // copied here and must be, because the curve's own shape takes them over next.
            if (fill_line) {
                PointList region;
                region.reserve(points.size() + 2);
                if (fill_to_zero)
                    region.push_back(LayerPoint{x[a], 0.0});
                for (const LayerPoint& p : points)
                    region.push_back(p);
                if (fill_to_zero)
                    region.push_back(LayerPoint{x[b - 1], 0.0});
                layer.shapes.push_back(
                    new_layer_shape(std::move(region), true, frame.fill, "none", 0.0, frame.opacity));
            }
            LayerShape shape =
                new_layer_shape(std::move(points), closed, filled ? frame.fill : nlohmann::json("none"),
                                stroke, frame.line_width, frame.opacity);
            // The inner edge is needed if some baseline value in this run is neither 0 nor NaN. A
            // baseline of zero radius shrinks to the centre and bounds nothing.
            if (area && polar_ring &&
                std::any_of(baseline.begin() + static_cast<std::ptrdiff_t>(a),
                            baseline.begin() + static_cast<std::ptrdiff_t>(b),
                            [](double v) { return v != 0 && !std::isnan(v); })) {
                // The closed baseline, run backwards, is the region's inner edge.
                std::vector<LayerPoint> inner;
                // Testing before decrementing visits `b - 1` down to `a` and stops without the
                // unsigned index wrapping, even when `a` is 0.
                for (std::size_t i = b; i-- > a;)
                    inner.push_back(LayerPoint{x[i], std::isnan(baseline[i]) ? y[i] : baseline[i]});
                shape.extra_rings =
                    std::make_shared<const std::vector<std::vector<LayerPoint>>>(1, std::move(inner));
            }
            layer.shapes.push_back(std::move(shape));
            a = b;
        }
        if (ecdf)
            layer.baseline_axis = AxisDirection::Y;
    }
    // Markers take the original columns, so a step or a distribution has them at its data points
    // and not at the added corners.
    add_markers(frame, layer, markers, x, y, valid);
    return ok_status();
}

// Turns raw values into the corner points of a distribution and hands them to the common path.
// Missing values leave the count as well as the curve, so the shares refer to the finite values.
Status build_ecdf_layer(const LayerFrame& frame, PreparedLayer& layer) {
    QV_TRY_ASSIGN(auto values,
                  require_number_column(frame.interp, layer.options, "values", frame.loc, frame.kind));
    const std::vector<double> s = sorted_finite_values(values);
    if (s.empty())
        return frame.error("E_PLOT", "ECDF 没有有效数据");
    if (s.size() < values.size())
        frame.warn("ECDF 排除缺失值");
    const std::size_t n = s.size();
    std::vector<double> x;
    std::vector<double> y;
    for (std::size_t i = 1; i <= n; ++i) {
        // Equal values give one point, at the last of them, where the share is complete. Sorted
        // values 1, 1, 2, 3 give (1, 0.5), (2, 0.75), (3, 1). Testing `i == n` first keeps `s[i]`
        // from being read past the end.
        if (i == n || !(s[i - 1] == s[i])) {
            x.push_back(s[i - 1]);
            y.push_back(static_cast<double>(i) / static_cast<double>(n));
        }
    }
    // The complementary distribution: the share of values above x.
    if (get_bool_attr(layer.options, "complementary", false))
        for (double& share : y)
            share = 1.0 - share;
    return build_series_from_columns(frame, layer, std::move(x), std::move(y));
}

// Draws one straight line at a fixed finite value, without going through the validity mask or the
// markers.
Status build_reference_line_layer(const LayerFrame& frame, PreparedLayer& layer) {
    const bool horizontal_line = frame.kind == "hline";
    const Value* stored = find_attr(layer.options, horizontal_line ? "y" : "x");
    if (stored == nullptr || !stored->follow_measured().is_number() ||
        !std::isfinite(stored->follow_measured().as_number().value))
        return frame.error("E_PLOT", "参考线需要有限值");
    const double v = stored->follow_measured().as_number().value;
    // The ends are infinite along the line, so it has no length of its own; code that takes
    // extents from shapes or draws them has to expect infinite coordinates.
    PointList points = horizontal_line ? PointList{{-kInf, v}, {kInf, v}} : PointList{{v, -kInf}, {v, kInf}};
    layer.shapes.push_back(
        new_layer_shape(std::move(points), false, "none", frame.line_color, frame.line_width, frame.opacity));
    return ok_status();
}

} // namespace quivane::core
